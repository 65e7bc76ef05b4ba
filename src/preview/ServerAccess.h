// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScriptStart.h"
#include "core/ServerKind.h"

#include <QString>

// What keeps a web server from running a script, from the modes of the script and of the
// folders on its way below the folder served as /cgi-bin/, whose own mode is the host's
// (POSIX modes; Windows servers do not look at them). The server walks down the folders as its own user, who needs each
// of them open to others (else 403). A server that runs scripts as its own user needs the script executable and
// readable by others; suEXEC runs it as its owner and refuses a script, or a script's folder, that the group or others
// may write (500).
struct ServerAccess
{
    enum class Denial { None, FolderClosed, NotExecutable, NotReadable, Writable, FolderWritable };

    Denial denial = Denial::None;
    QString path;         // the script or the folder concerned
    bool ownerMay = true; // NotExecutable: the owner may run it, only the server's user may not

    static ServerAccess of(const QString &scriptFile, const QString &cgiFolder, ServerKind kind);

    // 403 for a folder the server cannot enter, else 500.
    int status() const;
    // What the server would answer and log, why, and the fix, as for a start the system refuses.
    StartRefusal refusal() const;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The folder a web server maps to /cgi-bin/ for a script, and the script's path under it, so
// that a script in a subfolder answers at its address on the server (/cgi-bin/sub/form.cgi)
// and its links to the other scripts of the application lead to them: the CGI-BIN folder of
// the settings where the script lies under it; else the nearest folder above the script named
// "cgi-bin"; else the script's own folder.
struct CgiBinFolder
{
    QString folder;     // canonical
    QString scriptPath; // "sub/form.cgi": '/' between the steps, not encoded

    // `cgiBinDir` may be empty (no CGI-BIN folder set).
    static CgiBinFolder of(const QString &scriptFile, const QString &cgiBinDir);
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ServerKind.h"
#include "platform/TextEncoding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>

// What makes a script fail on a web server while "perl -c" and "perl FILE" pass it: its "#!"
// line, line ends and byte-order mark, its file's mode, its header block (the script run once
// as a server runs it), modules and files that newer Perls no longer find, and a printed charset
// that is not the file's. Each finding has its line where it has one, a Russian explanation of
// what the server would do, and the one-step fix where there is one.
struct ServerFinding
{
    enum class Fix { None, LineEndsToLf, RemoveByteOrderMark, SetShebang, MakeExecutable };

    QString code; // what was found, for the tests: "shebang-cr", "bom", "not-executable", ...
    int line = 0; // from 1; 0 where the finding has no line
    QString text;
    Fix fix = Fix::None;
    // Said, but not counted as found: what would fail only on a server the check cannot tell
    // (a "#!" line of Windows while the server's perl is not named).
    bool note = false;
};

struct ServerCheckInput
{
    QByteArray text;   // the pane's text, UTF-8
    QByteArray styles; // the Perl lexer's style of each byte of `text`; empty when the pane has no lexer
    TextEncoding encoding = TextEncoding::Utf8; // the document's, as it is saved
    QString scriptFile;                         // the file on disk, or empty for a document never saved
    QString documentRoot;
    QString serverPerl = QStringLiteral("/usr/bin/perl");
    bool serverPerlNamed = false; // the user named the server's perl: a "#!" naming another is reported
                                  // (one of Windows, a drive or a .exe, as a 500 on a POSIX server)
    bool runScript = true;        // run the script once (GET, no query) to see its header block
    QString cgiBinFolder;
    ServerKind serverKind = ServerKind::OwnUser; // whom the server runs scripts as
    int timeLimit = 10 * 1000;
};

// The whole check; it runs perl and the script, so call it off the window's thread. `stop`
// ends a run of the script early.
QList<ServerFinding> checkForServer(const ServerCheckInput &input, const std::atomic_bool &stop);

// The findings that need only the text, the file's mode and the file system.
QList<ServerFinding> checkTextAndMode(const ServerCheckInput &input);

// The modules the script loads at its start (use, require at file scope) and those it may load
// later or do without (a require in a function or in an eval block: optional), with the "use
// lib" folders; from the lexer's
// styles (none without them). $FindBin::Bin in "use lib" is `scriptFolder` (the server's, for a
// check on the host).
struct ScriptNeeds
{
    struct Module
    {
        QByteArray name;
        int line = 0;
        bool optional = false;
    };
    QList<Module> modules;
    QByteArrayList libs;
    bool libUnknown = false;
};
ScriptNeeds scriptNeeds(const ServerCheckInput &input, const QString &scriptFolder);

// The "#!" line the SetShebang fix writes for `firstLine` (without its line end): the server's
// perl with the switches of the line it replaces.
QByteArray serverShebang(const QByteArray &firstLine, const QString &serverPerl);

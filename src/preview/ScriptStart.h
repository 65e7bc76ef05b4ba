// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CgiRunner.h"
#include "core/ServerKind.h"

#include <QProcessEnvironment>
#include <QString>

// How Preview starts a script. As a web server does, by default: the script file itself is
// executed, so the system reads its "#!" line (on Windows the program that line names, a Unix
// path such as /usr/bin/perl standing for the perl.exe findPerl() finds), with the variables a
// server gives. Or the lenient way of older versions, "perl FILE" with the program's whole
// environment, which runs scripts a server would refuse.
enum class RunStyle { AsServer, AsPerlFile };

struct ScriptRunSettings
{
    RunStyle style = RunStyle::AsServer;
    QString cgiBinFolder; // where findPerl() looks first on Windows
    ServerKind kind = ServerKind::OwnUser; // whose modes a run as a server needs (see ServerAccess)
};

// serverBaseEnvironment() for a server's run, the program's own environment for "perl FILE".
QProcessEnvironment baseEnvironment(RunStyle style);

// What starts for `scriptFile` with the environment `environment` (the meta-variables over
// baseEnvironment()). Throws a Failure when perl cannot be found for a run that needs it, and
// a CgiStartFailure where the system would refuse the script before it starts (Windows: no
// "#!" line, or an interpreter that is not there).
CgiLaunch scriptLaunch(const ScriptRunSettings &settings, const QString &scriptFile,
                       const QProcessEnvironment &environment);

// Why the system refused to start `scriptFile` as a server would, in Russian: what the server
// would have answered and written to its log (with the system's own words), the cause found in
// the file, and the fix.
struct StartRefusal
{
    QString serverSays; // "500 Internal Server Error; в журнале сервера: ..."
    QString cause;
    QString fix;
    // The three as one paragraph each, for the page and the panel.
    QString text() const;
};
StartRefusal explainRefusal(const CgiStartFailure &failure, const QString &scriptFile);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PublishTarget.h"
#include "perl/PerlMessages.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <atomic>

class PublishQuestions;

// Check for server asked of the host itself, over an SSH exec channel of the publish target's
// account: the "#!" interpreter there, the server's perl and its version, the modules the
// script needs at its start, "perl -c" of the pane's text run in the remote CGI folder (the
// text on its standard input: nothing is written on the server), the remote folder's and the
// published file's owner and mode. Every word of every command is quoted for a POSIX shell.
// An account that runs no commands (ForceCommand internal-sftp) is told apart, so that the
// caller falls back to the check on this machine.
class RemoteCheck
{
public:
    struct Module
    {
        QByteArray name;
        int line = 0;
        bool optional = false; // a require inside a block: the script may do without it
    };

    struct Input
    {
        PublishTarget target;
        QString knownHosts;
        QString password; // the one this run already knows for the target, if any
        QString scriptName; // the file's name in the remote folder
        QByteArray text;    // the script as the server would get it
        // From the "#!" line: the interpreter (empty without one) and perl's switches after it
        // ("perl" of "/usr/bin/env perl" left out); `viaEnv` when the line names env.
        QByteArray interpreter;
        QByteArrayList switches;
        bool viaEnv = false;
        QList<Module> modules;
        QByteArrayList libs; // "use lib" folders
        // The server runs scripts as their owner (suEXEC), not as its own user: which modes
        // the folder and the file need follows from it.
        bool runsAsOwner = false;
        int seconds = 10;
    };

    struct Finding
    {
        QString code; // "interpreter-missing", "module", "module-optional", "folder-mode", ...
        int line = 0;
        QString text;
    };

    enum class Outcome { Checked, CommandsRefused, Failed };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString message; // Failed: why; CommandsRefused: what the server did
        QString perlPath;
        QString perlVersion;
        QList<Finding> findings;
        bool syntaxRan = false;
        bool syntaxOk = false;
        QList<PerlMessage> syntax; // perl -c's messages; file "-" is the pane's text
        QString password;
        bool passwordRejected = false;
    };

    static Result run(const Input &input, PublishQuestions &questions, const std::atomic_bool &stop);

    // The shell text of each command, for the tests that look at what is sent.
    static QByteArray interpreterCommand(const QByteArray &interpreter);
    static QByteArray modulesCommand(const QString &folder, const QByteArray &perl, const QByteArrayList &libs,
                                     const QList<Module> &modules);
    static QByteArray syntaxCommand(const QString &folder, const QByteArray &perl, const QByteArrayList &switches);
    static QByteArray modesCommand(const QString &folder, const QString &file);
};

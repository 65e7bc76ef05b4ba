// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDeadlineTimer>

struct ssh_session_struct;

// One command run on the server over an SSH exec channel of a logged-in session: `input` on
// its standard input (then its end), its standard output and error read until it ends or the
// deadline passes. The command string goes through the account's login shell, so its words
// are quoted with ShellQuote; nothing but the words given is sent.
class SshExec
{
public:
    struct Result
    {
        bool ran = false;     // the channel opened and the server took the command
        bool finished = false; // it ended before the deadline
        int exitStatus = -1;
        QByteArray output;
        QByteArray errors;
        QString failure; // why it did not run, in libssh's words
    };

    // `shellCode` is already shell text (quoted words and operators); most callers give words.
    static Result run(ssh_session_struct *session, const QByteArray &shellCode, const QByteArray &input,
                      QDeadlineTimer deadline);
    static Result runWords(ssh_session_struct *session, const QByteArrayList &words, const QByteArray &input,
                           QDeadlineTimer deadline);
};

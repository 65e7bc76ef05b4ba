// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

// A script's first line as the system reads it when the script file itself is executed: the
// kernel on Linux (binfmt_script) takes what follows "#!" up to a blank or tab as the
// interpreter and the rest of the line, trimmed, as one argument. A CR before the line's LF is
// part of the line, and so of the interpreter's name or of the argument.
struct ShebangLine
{
    bool byteOrderMark = false; // a UTF-8 byte-order mark comes first
    bool present = false;       // the file starts with "#!" (after the mark, when there is one)
    bool endsInCr = false;      // the first line ends in CR LF or CR
    QByteArray interpreter;     // as written, a CR at its end included
    QByteArray argument;        // the rest of the line, trimmed of blanks and tabs, or empty

    // The interpreter and argument without a final CR.
    QByteArray cleanInterpreter() const;
    QByteArray cleanArgument() const;
    // The argument's words ("-w -T" is two), for interpreters that take switches apart.
    QList<QByteArray> switches() const;

    // The first line of `head` (the file's first bytes; 1 KB is plenty).
    static ShebangLine read(const QByteArray &head);
    // The first bytes of the file at `path`; an unreadable file gives an empty head.
    static QByteArray headOf(const QString &path);
};

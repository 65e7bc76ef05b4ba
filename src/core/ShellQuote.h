// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Words for a POSIX shell: a command sent over an SSH exec channel is one string that the
// account's login shell reads, so every word of it that comes from a name (a folder, a file,
// a module) is quoted, and the shell sees it as one word whatever it holds.
class ShellQuote
{
public:
    // 'word', each ' inside written as '\'' (nothing is special between single quotes).
    static QByteArray word(const QByteArray &text);
    // The words quoted and joined by blanks.
    static QByteArray command(const QByteArrayList &words);
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// The number (from 1) of the line that holds the byte at `offset` of `text`: LF, CR LF and a
// lone CR each end a line. For messages that name a line, so a plain count will do.
inline qsizetype lineNumberAt(const QByteArray &text, qsizetype offset)
{
    qsizetype line = 1;
    for (qsizetype i = 0; i < offset; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    return line;
}

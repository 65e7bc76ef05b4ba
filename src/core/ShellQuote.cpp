// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellQuote.h"

// Wraps each word in single quotes and joins the words by blanks: it's comes out as 'it'\''s', and
// an empty word as '', which still keeps its place.
QByteArray ShellQuote::word(const QByteArray &text)
{
    QByteArray quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

QByteArray ShellQuote::command(const QByteArrayList &words)
{
    QByteArrayList quoted;
    quoted.reserve(words.size());
    for (const QByteArray &w : words)
        quoted << word(w);
    return quoted.join(' ');
}

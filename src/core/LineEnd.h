// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <optional>

// The line end a document uses: a loaded document keeps its own; a new one takes the
// platform's (a CR before the line end of a script's #! line stops it running on Unix).
enum class LineEnd { Lf, CrLf, Cr };

LineEnd platformLineEnd();

// The style of the first line end of a text that comes in pieces (a CR at the end of one
// piece may meet its LF at the start of the next), or `fallback` when it has none.
class LineEndDetector
{
public:
    void feed(const char *data, qsizetype size);
    LineEnd result(LineEnd fallback) const;

private:
    std::optional<LineEnd> m_found;
    bool m_crAtEnd = false;
};

// The bytes of a line end.
QByteArray lineEndBytes(LineEnd lineEnd);

struct LineLength
{
    qsizetype line;  // from 1
    qsizetype bytes; // without its line end
};

// The first line of `text` longer than `limit` bytes, if any. LF, CR LF and a lone CR each
// end a line.
std::optional<LineLength> firstLineLongerThan(const QByteArray &text, qsizetype limit);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/LineEnd.h"

#include "core/LineNumber.h"

#include <algorithm>

// Takes a text's line end style from its first line end alone, and finds the first line over a
// byte limit. A detector is fed the pieces in order and asked at the end, because a CR that closes
// a piece stays undecided until the next byte arrives.
LineEnd platformLineEnd()
{
#ifdef _WIN32
    return LineEnd::CrLf;
#else
    return LineEnd::Lf;
#endif
}

void LineEndDetector::feed(const char *data, qsizetype size)
{
    // An empty piece is skipped so that a waiting CR is not settled by a byte that is not there.
    if (m_found || size == 0)
        return;
    if (m_crAtEnd) {
        m_found = data[0] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
        return;
    }
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            m_found = LineEnd::Lf;
            return;
        }
        if (data[i] == '\r') {
            if (i + 1 == size)
                m_crAtEnd = true;
            else
                m_found = data[i + 1] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
            return;
        }
    }
}

LineEnd LineEndDetector::result(LineEnd fallback) const
{
    if (m_found)
        return *m_found;
    return m_crAtEnd ? LineEnd::Cr : fallback;
}

QByteArray lineEndBytes(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::CrLf:
        return QByteArrayLiteral("\r\n");
    case LineEnd::Cr:
        return QByteArrayLiteral("\r");
    case LineEnd::Lf:
        break;
    }
    return QByteArrayLiteral("\n");
}

namespace {

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

} // namespace

std::optional<LineLength> firstLineLongerThan(const QByteArray &text, qsizetype limit)
{
    const char *const begin = text.constData();
    const char *const end = begin + text.size();
    // Hop from the last line end within reach to the next: a step covers about `limit` bytes
    // and looks back over only the end of a line.
    for (const char *start = begin; end - start > limit;) {
        const char *last = start + limit;
        while (last >= start && !isLineEnd(*last))
            --last;
        if (last < start) {
            const char *stop = std::find_if(start + limit, end, isLineEnd);
            return LineLength{lineNumberAt(text, start - begin), stop - start};
        }
        start = last + 1;
    }
    return std::nullopt;
}

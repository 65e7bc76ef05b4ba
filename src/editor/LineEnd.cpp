/*
 * Turns line ends into bytes, recognises their style in a text and finds a line too long, working
 * on raw bytes throughout. A CR directly before an LF counts with it as one line end, so detection
 * and line counting agree.
 */
#include "LineEnd.h"

#include <algorithm>
#include <cstring>

LineEnd platformLineEnd()
{
#ifdef _WIN32
    return LineEnd::CrLf;
#else
    return LineEnd::Lf;
#endif
}

LineEnd detectLineEnd(const QByteArray &text, LineEnd fallback)
{
    const char *data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '\n')
            return LineEnd::Lf;
        // A CR that is the last byte of `text` counts as Cr, as no LF follows it here.
        if (data[i] == '\r')
            return i + 1 < size && data[i + 1] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
    }
    return fallback;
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

std::optional<LineLength> firstLineLongerThan(const QByteArray &text, qsizetype limit)
{
    const char *const end = text.constData() + text.size();
    const auto next = [end](const char *from, char c) {
        const void *found = std::memchr(from, c, std::size_t(end - from));
        return found ? static_cast<const char *>(found) : end;
    };
    // The next LF and the next CR, each looked for again only once passed: memchr speed.
    const char *lf = next(text.constData(), '\n');
    const char *cr = next(text.constData(), '\r');
    qsizetype line = 1;
    for (const char *start = text.constData();; ++line) {
        if (lf < start)
            lf = next(start, '\n');
        if (cr < start)
            cr = next(start, '\r');
        const char *stop = std::min(lf, cr);
        if (stop - start > limit)
            return LineLength{line, stop - start};
        // Tested after the length, so a last line without a line end is measured too.
        if (stop == end)
            return std::nullopt;
        start = stop + (*stop == '\r' && stop + 1 < end && stop[1] == '\n' ? 2 : 1);
    }
}

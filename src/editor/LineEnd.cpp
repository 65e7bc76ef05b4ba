#include "LineEnd.h"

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

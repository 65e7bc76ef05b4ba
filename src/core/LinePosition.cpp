// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinePosition.h"

#include <QStringList>

#include <limits>

namespace {

// Reads a typed line and optional column, then brings them within a text. One bad part refuses the
// whole input, and a missing column stays 1. Parsing knows no text length, so 0 and huge numbers
// pass it and are settled by clampedTo().
std::optional<qint64> parseNumber(const QString &text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Tested before multiplying, as signed overflow is undefined; once at the maximum, further
        // digits keep it there.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            value = std::numeric_limits<qint64>::max();
        else
            value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<LinePosition> LinePosition::parse(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 2)
        return std::nullopt;
    const auto line = parseNumber(parts[0]);
    if (!line)
        return std::nullopt;
    LinePosition position;
    position.line = *line;
    if (parts.size() == 2) {
        const auto column = parseNumber(parts[1]);
        if (!column)
            return std::nullopt;
        position.column = *column;
    }
    return position;
}

LinePosition LinePosition::clampedTo(qint64 lineCount) const
{
    LinePosition clamped = *this;
    clamped.line = qBound<qint64>(1, line, qMax<qint64>(1, lineCount));
    clamped.column = qMax<qint64>(1, column);
    return clamped;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// A place asked for in the Go to line field: "строка" or "строка:столбец", both counted from 1.
struct LinePosition
{
    qint64 line = 1;
    qint64 column = 1;

    // Blanks around the numbers are allowed; anything else than digits is not. A number too
    // large to hold is as large as can be, to be brought within the text.
    static std::optional<LinePosition> parse(const QString &text);

    // The same brought within a text of `lineCount` lines (line 0 is the first line).
    LinePosition clampedTo(qint64 lineCount) const;
};

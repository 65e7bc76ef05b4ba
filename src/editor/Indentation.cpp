// SPDX-License-Identifier: GPL-3.0-or-later
#include "Indentation.h"

#include <QMap>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The column after `c` at `column`.
int columnAfter(char c, int column)
{
    return c == '\t' ? (column / Indentation::kTabWidth + 1) * Indentation::kTabWidth : column + 1;
}

int columnsOf(QByteArrayView blanks)
{
    int column = 0;
    for (const char c : blanks)
        column = columnAfter(c, column);
    return column;
}

} // namespace

Indentation Indentation::tabs()
{
    return Indentation(true, kTabWidth);
}

Indentation Indentation::spaces(int width)
{
    return Indentation(false, qBound(1, width, kWidestLevel));
}

std::optional<Indentation> Indentation::foundIn(QByteArrayView text)
{
    QByteArrayView sample = text.first(qMin(text.size(), kSample));
    if (sample.size() < text.size()) {
        // Whole lines only: a line cut short could show any indentation.
        qsizetype end = sample.size();
        while (end > 0 && sample[end - 1] != '\n' && sample[end - 1] != '\r')
            --end;
        sample = sample.first(end);
    }
    int tabLines = 0, spaceLines = 0;
    QMap<int, int> steps; // a step's width, how often it was seen
    int previousColumns = 0;
    bool previousSpaces = true; // indented with spaces alone, or not at all
    qsizetype start = 0;
    while (start < sample.size() && tabLines + spaceLines < kSampleLines) {
        qsizetype end = start;
        while (end < sample.size() && sample[end] != '\n' && sample[end] != '\r')
            ++end;
        const QByteArrayView line = sample.sliced(start, end - start);
        start = end + (end + 1 < sample.size() && sample[end] == '\r' && sample[end + 1] == '\n' ? 2 : 1);
        const QByteArrayView blanks = leadingBlanks(line);
        if (blanks.size() == line.size())
            continue; // an empty line says nothing of the level
        const bool spacesOnly = !blanks.contains('\t');
        if (!blanks.isEmpty())
            ++(blanks[0] == '\t' ? tabLines : spaceLines);
        const int columns = columnsOf(blanks);
        const int step = columns - previousColumns;
        if (spacesOnly && previousSpaces && step > 0 && step <= kWidestLevel)
            ++steps[step];
        previousColumns = columns;
        previousSpaces = spacesOnly;
    }
    if (tabLines + spaceLines == 0)
        return std::nullopt;
    if (tabLines > spaceLines)
        return tabs();
    int common = 0, seen = 0;
    for (auto step = steps.cbegin(); step != steps.cend(); ++step) {
        if (step.value() > seen) { // in rising order: the narrower of two as common stays
            common = step.key();
            seen = step.value();
        }
    }
    return common > 0 ? spaces(common) : Indentation();
}

QByteArray Indentation::level() const
{
    return m_tabs ? QByteArray(1, '\t') : QByteArray(m_width, ' ');
}

QByteArrayView Indentation::leadingBlanks(QByteArrayView line)
{
    qsizetype end = 0;
    while (end < line.size() && isBlank(line[end]))
        ++end;
    return line.first(end);
}

bool Indentation::opensBlock(QByteArrayView line)
{
    qsizetype end = line.size();
    while (end > 0 && (isBlank(line[end - 1]) || line[end - 1] == '\r' || line[end - 1] == '\n'))
        --end;
    line = line.first(end);
    if (line.sliced(leadingBlanks(line).size()).startsWith('#'))
        return false; // a comment, or code put out of use
    // Any brace followed by nothing, or by blanks and a comment: "{ # the loop". A '#' right
    // after the brace is more often code than a comment (s{a}{#}).
    for (qsizetype brace = line.lastIndexOf('{'); brace >= 0; brace = line.first(brace).lastIndexOf('{')) {
        qsizetype after = brace + 1;
        while (after < line.size() && isBlank(line[after]))
            ++after;
        if (after == line.size() || (after > brace + 1 && line[after] == '#'))
            return true;
    }
    return false;
}

QByteArray Indentation::afterEnter(QByteArrayView line) const
{
    const QByteArrayView blanks = leadingBlanks(line);
    return opensBlock(line) ? deeper(blanks) : blanks.toByteArray();
}

QByteArray Indentation::deeper(QByteArrayView indentation) const
{
    return indentation.toByteArray() + level();
}

QByteArray Indentation::shallower(QByteArrayView indentation) const
{
    const int target = qMax(0, columnsOf(indentation) - width());
    QByteArray kept;
    int column = 0;
    for (const char c : indentation) {
        const int next = columnAfter(c, column);
        if (next > target)
            break;
        kept += c;
        column = next;
    }
    while (m_tabs && columnAfter('\t', column) <= target) {
        kept += '\t';
        column = columnAfter('\t', column);
    }
    kept += QByteArray(target - column, ' ');
    return kept;
}

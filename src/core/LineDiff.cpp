// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineDiff.h"

#include <QList>

#include <vector>

namespace LineDiff {

namespace {

constexpr int kContext = 3;
// Past this many cells the middle that differs is shown as all removed and all added, rather
// than worked out line by line (which costs their product in time and memory).
constexpr qint64 kLargestTable = 4'000'000;

QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            lines.append(text.mid(start, i - start + 1));
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QString shown(const QByteArray &line)
{
    QByteArray bare = line;
    while (bare.endsWith('\n') || bare.endsWith('\r'))
        bare.chop(1);
    return QString::fromUtf8(bare);
}

struct Step
{
    char mark; // ' ', '-', '+'
    qsizetype before, after; // line indexes (the one that applies)
};

// The steps that turn a[from..) into b[from..), the common start and end already cut off.
std::vector<Step> middleSteps(const QList<QByteArray> &a, const QList<QByteArray> &b, qsizetype first,
                              qsizetype aEnd, qsizetype bEnd)
{
    const qsizetype n = aEnd - first, m = bEnd - first;
    std::vector<Step> steps;
    if (n * m > kLargestTable) {
        for (qsizetype i = 0; i < n; ++i)
            steps.push_back({'-', first + i, 0});
        for (qsizetype j = 0; j < m; ++j)
            steps.push_back({'+', 0, first + j});
        return steps;
    }
    // Longest common subsequence, from the end.
    std::vector<int> table((n + 1) * (m + 1), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int & { return table[i * (m + 1) + j]; };
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = a[first + i] == b[first + j] ? at(i + 1, j + 1) + 1 : qMax(at(i + 1, j), at(i, j + 1));
    qsizetype i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[first + i] == b[first + j]) {
            steps.push_back({' ', first + i, first + j});
            ++i, ++j;
        } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
            steps.push_back({'-', first + i, first + j});
            ++i;
        } else {
            steps.push_back({'+', first + i, first + j});
            ++j;
        }
    }
    return steps;
}

} // namespace

QString unified(const QByteArray &before, const QByteArray &after, const QString &beforeName, const QString &afterName)
{
    const QList<QByteArray> a = linesOf(before), b = linesOf(after);
    qsizetype first = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first])
        ++first;
    qsizetype aEnd = a.size(), bEnd = b.size();
    while (aEnd > first && bEnd > first && a[aEnd - 1] == b[bEnd - 1])
        --aEnd, --bEnd;

    std::vector<Step> steps;
    for (qsizetype k = qMax<qsizetype>(0, first - kContext); k < first; ++k)
        steps.push_back({' ', k, k});
    const std::vector<Step> middle = middleSteps(a, b, first, aEnd, bEnd);
    steps.insert(steps.end(), middle.begin(), middle.end());
    for (qsizetype k = 0; k < kContext && aEnd + k < a.size(); ++k)
        steps.push_back({' ', aEnd + k, bEnd + k});

    QString out = QStringLiteral("--- %1\n+++ %2\n").arg(beforeName, afterName);
    if (middle.empty())
        return out + QStringLiteral("(отличий нет)\n");
    // One hunk: the differing middle with its context (the steps in between are unchanged).
    const qsizetype start = qMax<qsizetype>(0, first - kContext); // the same line in both
    qsizetype aCount = 0, bCount = 0;
    QString body;
    for (const Step &step : steps) {
        if (step.mark != '+')
            ++aCount;
        if (step.mark != '-')
            ++bCount;
        const QByteArray &line = step.mark == '+' ? b[step.after] : a[step.before];
        body += QLatin1Char(step.mark) + shown(line) + QLatin1Char('\n');
    }
    out += QStringLiteral("@@ -%1,%2 +%3,%4 @@\n").arg(start + 1).arg(aCount).arg(start + 1).arg(bCount);
    return out + body;
}

} // namespace LineDiff

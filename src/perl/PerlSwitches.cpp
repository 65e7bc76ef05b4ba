// SPDX-License-Identifier: GPL-3.0-or-later
#include "PerlSwitches.h"

#include <QRegularExpression>

QStringList taintSwitches(const QByteArray &firstLine)
{
    if (!firstLine.startsWith("#!"))
        return {};
    // Only the switches after the interpreter's name count, as perl reads them: clusters
    // such as "-wT" included, but not a "-T" inside a path.
    const QString line = QString::fromUtf8(firstLine).section(QLatin1Char('\n'), 0, 0).trimmed();
    const qsizetype perl = line.indexOf(QLatin1String("perl"));
    if (perl < 0)
        return {};
    static const QRegularExpression cluster(QStringLiteral("(?:^|\\s)-([A-Za-z]+)"));
    bool upper = false;
    bool lower = false;
    for (auto it = cluster.globalMatch(line.mid(perl)); it.hasNext();) {
        const QString letters = it.next().captured(1);
        upper = upper || letters.contains(QLatin1Char('T'));
        lower = lower || letters.contains(QLatin1Char('t'));
    }
    if (upper)
        return {QStringLiteral("-T")};
    if (lower)
        return {QStringLiteral("-t")};
    return {};
}

QStringList syntaxCheckArguments(const QByteArray &firstLine)
{
    return QStringList{QStringLiteral("-c"), QStringLiteral("-w")} + taintSwitches(firstLine)
           + QStringList{QStringLiteral("-")};
}

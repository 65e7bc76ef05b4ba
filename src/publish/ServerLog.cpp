// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerLog.h"

#include "SftpFiles.h"

#include "core/Failure.h"

#include <QFileInfo>
#include <QRegularExpression>

QStringList ServerLog::usualPlaces()
{
    return {QStringLiteral("logs/error.log"), QStringLiteral("logs/error_log"), QStringLiteral("log/error.log")};
}

ServerLog::Mark ServerLog::mark(SftpFiles &files, const QString &named)
{
    Mark mark;
    const QStringList places = named.isEmpty() ? usualPlaces() : QStringList{named};
    QStringList problems;
    for (const QString &place : places) {
        const QString shown = place.startsWith(QLatin1Char('/')) ? place : QStringLiteral("~/") + place;
        try {
            const std::optional<SftpFiles::Attributes> there = files.stat(place);
            if (!there) {
                problems << QStringLiteral("%1 нет").arg(shown);
                continue;
            }
            // Opened now, so that a log the account cannot read is said before the upload.
            files.readFrom(place, there->stamp.size, 0);
            mark.path = place;
            mark.shownPath = shown;
            mark.offset = there->stamp.size;
            mark.found = true;
            mark.guessed = named.isEmpty();
            return mark;
        } catch (const Failure &failure) {
            problems << failure.description();
        }
    }
    mark.problem = problems.join(QStringLiteral("; "));
    return mark;
}

QByteArray ServerLog::since(SftpFiles &files, const Mark &mark, qsizetype most)
{
    if (!mark.found)
        return {};
    quint64 from = mark.offset;
    if (const std::optional<SftpFiles::Attributes> now = files.stat(mark.path); now && now->stamp.size < from)
        from = 0;
    return files.readFrom(mark.path, from, most);
}

QList<ServerLog::Line> ServerLog::linesAbout(const QByteArray &log, const QString &remotePath)
{
    QList<Line> lines;
    const QString name = QFileInfo(remotePath).fileName();
    // A folder given relative to the account's home ("public_html/cgi-bin") is named in full by
    // the server's log: any absolute path that ends in it is the script's.
    const QString path = remotePath.startsWith(QLatin1Char('/'))
                             ? QRegularExpression::escape(remotePath)
                             : QStringLiteral("/\\S*/") + QRegularExpression::escape(remotePath);
    const QRegularExpression names(path);
    const QRegularExpression at(QStringLiteral(" at %1 line (\\d+)[.,]").arg(path));
    for (const QByteArray &bytes : log.split('\n')) {
        const QString text = QString::fromUtf8(bytes).trimmed();
        // The full path, or Apache's "…before headers: x.cgi" that names the file alone.
        if (!names.match(text).hasMatch() && !text.endsWith(QStringLiteral(": ") + name))
            continue;
        Line line{text, 0};
        if (const QRegularExpressionMatch match = at.match(text); match.hasMatch())
            line.line = match.captured(1).toInt();
        lines.append(line);
    }
    return lines;
}

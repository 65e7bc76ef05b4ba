// SPDX-License-Identifier: GPL-3.0-or-later
#include "PerlMessages.h"

#include "platform/TextEncoding.h"

#include <QFile>
#include <QRegularExpression>

namespace {

const QString kNear = QStringLiteral(", near \"");

// Whether the quoted text after ", near "" is still open at the end of `text`.
bool nearStillOpen(const QString &text)
{
    const qsizetype near = text.indexOf(kNear);
    if (near < 0)
        return false;
    const QString quoted = text.mid(near + kNear.size());
    // The closing quote is the last character of a line (perl ends the message there).
    return !(quoted.endsWith(QLatin1Char('"')) || quoted.contains(QLatin1String("\"\n")));
}

void locate(PerlMessage &message)
{
    // The place stands before a "near" text, which may itself hold " at ... line ".
    QString head = message.text.section(QLatin1Char('\n'), 0, 0);
    const qsizetype near = head.indexOf(kNear);
    if (near >= 0)
        head.truncate(near);
    // Greedy at the start: the last " at " is the one that names the place.
    // After the place perl may name the last input read: ", <STDIN> line 1." or "chunk 1".
    static const QRegularExpression place(
        QStringLiteral("^(.*) at (.+?) line (\\d+)(?:, <[^>]*> (?:line|chunk) \\d+)?\\.?$"));
    const QRegularExpressionMatch match = place.match(head.trimmed());
    if (!match.hasMatch())
        return;
    message.file = match.captured(2);
    message.line = match.captured(3).toInt();
}

} // namespace

QList<PerlMessage> parsePerlMessages(const QString &output)
{
    QList<PerlMessage> messages;
    bool open = false;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QString text = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
        const bool continues = !messages.isEmpty() && (open || (!text.isEmpty() && text.front().isSpace()));
        if (continues) {
            messages.last().text += QLatin1Char('\n') + text;
        } else {
            if (text.trimmed().isEmpty())
                continue;
            messages.append(PerlMessage{text, QString(), 0});
        }
        open = nearStillOpen(messages.last().text);
    }
    for (PerlMessage &message : messages)
        locate(message);
    return messages;
}

QString decodePerlOutput(const QByteArray &bytes, const QString &scriptPath)
{
    if (isValidUtf8(bytes.constData(), bytes.size()))
        return QString::fromUtf8(bytes);
    const auto decode = [](const QByteArray &part) {
        return QString::fromUtf8(decodeToUtf8(part, TextEncoding::Ansi));
    };
    // The system hands perl its arguments in the encoding of file names (UTF-8 here, the
    // ANSI code page on Windows, where decoding as ANSI gives the path back anyway).
    const QByteArray path = scriptPath.isEmpty() ? QByteArray() : QFile::encodeName(scriptPath);
    if (path.isEmpty() || !bytes.contains(path))
        return decode(bytes);
    QString text;
    qsizetype from = 0;
    for (qsizetype at = bytes.indexOf(path); at >= 0; at = bytes.indexOf(path, from)) {
        text += decode(bytes.mid(from, at - from)) + scriptPath;
        from = at + path.size();
    }
    return text + decode(bytes.mid(from));
}

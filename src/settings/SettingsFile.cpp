// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsFile.h"

#include "core/AppState.h"
#include "core/Failure.h"
#include "platform/ExecutableFolder.h"
#include "platform/PrivateFolder.h"
#include "platform/SafeFileWriter.h"
#include "platform/TextEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kLineCount = 3;

// The runtime's own words for reading past the end of a file.
const QString kInputPastEnd = QStringLiteral("Input past end of file");

QString *settingAt(AppState &state, int line)
{
    QString *fields[kLineCount] = {&state.ServerDir, &state.CgiBinDir, &state.BrowserCommand};
    return fields[line];
}

} // namespace

SettingsFile::SettingsFile(QString folder) : m_path(joinNative(folder, QStringLiteral("Korvel.ini")))
{}

QVector<QByteArray> SettingsFile::splitLines(const QByteArray &bytes, int limit)
{
    QVector<QByteArray> lines;
    qsizetype pos = 0;
    while (lines.size() < limit && pos < bytes.size()) {
        qsizetype end = bytes.indexOf('\r', pos);
        if (end < 0)
            end = bytes.size();
        lines.append(bytes.mid(pos, end - pos));
        pos = end + 1;
        if (pos < bytes.size() && bytes[pos] == '\n')
            ++pos;
    }
    return lines;
}

void SettingsFile::LoadSettings(AppState &state) const
{
    // A pipe's open waits for a writer, for good; a device or a folder is no settings file.
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile())
        throw Failure(QStringLiteral("%1:\nэто не обычный файл, а папка, устройство, канал или сокет.")
                          .arg(QDir::toNativeSeparators(m_path)));
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) // the system's words, and which file it was
        throw Failure(file.errorString() + QLatin1Char('\n') + m_path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(file.errorString());
    file.close();

    const TextEncoding encoding = detectEncoding(bytes);
    const QVector<QByteArray> lines = splitLines(bytes, kLineCount);
    for (int i = 0; i < kLineCount; ++i) {
        if (i >= lines.size())
            throw Failure(kInputPastEnd);
        *settingAt(state, i) = QString::fromUtf8(decodeToUtf8(lines[i], encoding));
    }
}

void SettingsFile::StoreSettings(const AppState &state) const
{
    const TextEncoding encoding = systemEncoding();
    QByteArray bytes;
    for (const QString *value : {&state.ServerDir, &state.CgiBinDir, &state.BrowserCommand}) {
        bytes += encodeFromUtf8(value->toUtf8(), encoding);
        bytes += "\r\n";
    }
    // The user's configuration folder may not be there before the first store.
    makePrivateFolder(QFileInfo(m_path).absolutePath());
    SafeFileWriter::write(m_path, bytes, SafeFileWriter::InPlace::Refused);
}

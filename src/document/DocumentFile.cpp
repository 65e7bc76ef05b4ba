#include "DocumentFile.h"

#include "platform/Failure.h"
#include "platform/SafeFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace DocumentFile {

Content read(const QString &path)
{
    if (QFileInfo(path).isDir())
        throw Failure(QString::fromLocal8Bit(std::strerror(EISDIR)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(file.errorString());

    const TextEncoding encoding = detectEncoding(bytes);
    const LineEnd lineEnd = detectLineEnd(bytes, platformLineEnd());
    return {decodeToUtf8(bytes, encoding), encoding, lineEnd};
}

QByteArray bytesFor(const QByteArray &paneUtf8, LineEnd lineEnd, TextEncoding encoding)
{
    QByteArray text = paneUtf8;
    if (!text.endsWith('\n') && !text.endsWith('\r'))
        text += lineEndBytes(lineEnd);
    return encodeFromUtf8(text, encoding);
}

void write(const QString &path, const QByteArray &paneUtf8, LineEnd lineEnd, TextEncoding encoding)
{
    SafeFileWriter::write(path, bytesFor(paneUtf8, lineEnd, encoding), SafeFileWriter::InPlace::Allowed);
}

} // namespace DocumentFile

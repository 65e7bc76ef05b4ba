#include "DocumentFile.h"

#include "platform/Failure.h"
#include "platform/SafeFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace DocumentFile {

namespace {

// The file's bytes as far as it reached when it was opened: a file that grows while it is
// read (a log being written) gives what it held then, not whatever it grows to.
QByteArray readWhole(QFile &file)
{
    QByteArray bytes(file.size(), Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
        if (n < 0)
            throw Failure(file.errorString());
        if (n == 0)
            break; // it shrank meanwhile
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

} // namespace

Content read(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw Failure(QString::fromLocal8Bit(std::strerror(EISDIR)));
    // A device or a pipe would block the program or never end.
    if (info.exists() && !info.isFile())
        throw Failure(QStringLiteral("Это не обычный файл, а устройство, канал или сокет."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(file.errorString());
    const QByteArray bytes = readWhole(file);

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

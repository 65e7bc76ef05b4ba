// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentFile.h"

#include "core/Failure.h"
#include "platform/AnsiCodePage.h"
#include "platform/FileStamp.h"
#include "platform/PiecesAhead.h"
#include "platform/SafeFileWriter.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>


namespace DocumentFile {

namespace {

// Thrown inside a read that finds the file shorter, or rewritten, before it is done.
struct ChangedWhileRead
{};

// A file read with no change in between is the file; any change, growth too, may be another
// program's rewrite in progress (`cat new > file` empties the file first, then writes it).
void checkUnchanged(QFile &file, const QString &path, const FileStamp &opened)
{
    if (FileStamp::of(file) != opened || FileStamp::at(path) != opened)
        throw ChangedWhileRead();
}

// How long a file must stay as it is to count as written whole, and how long a read waits for
// that before it gives up.
constexpr qint64 kQuietNs = 100 * 1000 * 1000;
constexpr qint64 kSettleLimitMs = 2000;

// Waits until the file at `path` has stayed as it is for kQuietNs: a file written just now, or
// seen changing, may be in the middle of a rewrite. False when it keeps changing.
bool waitUntilSettled(const QString &path, bool seenChanging)
{
    FileStamp last = FileStamp::at(path);
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000 * 1000;
    // The quiet time of a file nobody saw change counts from when it was last written.
    qint64 quietBefore = seenChanging ? 0 : qBound<qint64>(0, now - last.modifiedNs, kQuietNs);
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    quiet.start();
    while (quietBefore + quiet.nsecsElapsed() < kQuietNs) {
        if (total.elapsed() > kSettleLimitMs)
            return false;
        QThread::msleep(10);
        const FileStamp current = FileStamp::at(path);
        if (current != last) {
            last = current;
            quietBefore = 0;
            quiet.restart();
        }
    }
    return true;
}

void openForReading(QFile &file)
{
    const QFileInfo info(file.fileName());
    if (info.isDir())
        throw Failure(QString::fromLocal8Bit(std::strerror(EISDIR)));
    // A device or a pipe would block the program or never end.
    if (info.exists() && !info.isFile())
        throw Failure(QStringLiteral("Это не обычный файл, а устройство, канал или сокет."));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(file.errorString());
}

qint64 readSome(QFile &file, char *into, qint64 most)
{
    const qint64 n = file.read(into, most);
    if (n < 0)
        throw Failure(file.errorString());
    return n;
}

// What is read first, to know the encoding early.
constexpr qsizetype kFirstRead = 64 * 1024;

// The 8-bit code page is decoded this much at a time into one buffer, which stays in the
// processor's cache between decoding and being handed on.
constexpr qsizetype kDecodePiece = 64 * 1024;

// About how long the UTF-8 form of a file of `size` bytes in the code page is, from `sample`:
// a byte past ASCII takes two bytes (a few, three); a little more so that the pane's buffer
// need not grow, which would copy the whole text and hold it twice meanwhile.
qint64 ansiUtf8Estimate(const char *sample, qsizetype sampleSize, qint64 size)
{
    qsizetype high = 0;
    qsizetype i = 0;
    for (; sampleSize - i >= 8; i += 8) { // eight bytes at a time: their high bits, summed
        std::uint64_t word;
        std::memcpy(&word, sample + i, 8);
        high += qsizetype((((word >> 7) & 0x0101010101010101ull) * 0x0101010101010101ull) >> 56);
    }
    for (; i < sampleSize; ++i)
        high += static_cast<unsigned char>(sample[i]) >> 7;
    const qint64 scaled = sampleSize >= size
                              ? high
                              : qint64(double(high) * double(size) / double(qMax<qsizetype>(sampleSize, 1)));
    return size + scaled + scaled / 16 + size / 64 + 64;
}

// Hands `bytes` in the code page to the sink as UTF-8, a piece at a time through `decoded`.
void pourAnsi(const char *bytes, qsizetype size, QByteArray &decoded, const TextSink &sink)
{
    for (qsizetype at = 0; at < size;) {
        const qsizetype n = qMin(size - at, kDecodePiece);
        const std::size_t written = ansicp::toUtf8(bytes + at, std::size_t(n), decoded.data());
        sink.append(decoded.constData(), qsizetype(written));
        at += n;
    }
}

// The rest of the file, from where it has been read to `size`, in the 8-bit code page;
// `block` holds the `have` bytes read last, not yet given to the sink.
Loaded readRestAnsi(QFile &file, qint64 total, qint64 size, QByteArray &block, qsizetype have,
                    LineEndDetector &lineEnds, const TextSink &sink, qsizetype piece)
{
    QByteArray decoded(3 * qMin(piece + 4, kDecodePiece), Qt::Uninitialized);
    lineEnds.feed(block.constData(), have);
    pourAnsi(block.constData(), have, decoded, sink);
    while (total < size) {
        const qint64 n = readSome(file, block.data(), qMin<qint64>(piece, size - total));
        if (n == 0)
            throw ChangedWhileRead(); // it shrank meanwhile
        total += n;
        lineEnds.feed(block.constData(), n);
        pourAnsi(block.constData(), n, decoded, sink);
    }
    return {{TextEncoding::Ansi, lineEnds.result(platformLineEnd())}, FileStamp()};
}

// The file again from its start, in the 8-bit code page, up to `size` bytes.
Loaded readAnsi(QFile &file, qint64 size, const TextSink &sink, QByteArray &block, qsizetype piece)
{
    if (!file.seek(0))
        throw Failure(file.errorString());
    const qint64 n = readSome(file, block.data(), qMin<qint64>(piece, size));
    if (n == 0 && size > 0)
        throw ChangedWhileRead();
    sink.restart(ansiUtf8Estimate(block.constData(), n, size));
    LineEndDetector lineEnds;
    return readRestAnsi(file, n, size, block, n, lineEnds, sink, piece);
}

Loaded readOnce(const QString &path, const TextSink &sink, qsizetype piece)
{
    QFile file(path);
    openForReading(file);
    // As far as it reached when it was opened; whether it changed meanwhile is checked at the end.
    const FileStamp opened = FileStamp::of(file);
    const qint64 size = opened.size;
    // No buffer longer than the file: a small file's open is mostly touching fresh memory.
    piece = qsizetype(qBound<qint64>(1, size, piece));
    // A piece and the start of a sequence the last one left unfinished (at most 3 bytes).
    QByteArray block(piece + 4, Qt::Uninitialized);
    qsizetype carried = 0;
    bool ascii = true; // all the sink has been given is ASCII
    bool started = false;
    LineEndDetector lineEnds;
    // Not UTF-8 after all. When all the sink has is ASCII, it is the same in the code page and
    // the rest follows it; else the sink starts over. The sink starts only once the first
    // piece is known, so a file that shows the code page there pours nothing twice.
    const auto notUtf8 = [&](qint64 total, qsizetype have) {
        Loaded loaded;
        if (ascii) {
            if (!started) { // a whole piece, for a better guess at the letters
                for (qint64 n = 1; n > 0 && have < piece && total < size; total += n, have += qsizetype(n))
                    n = readSome(file, block.data() + have, qMin<qint64>(piece - have, size - total));
                sink.restart(ansiUtf8Estimate(block.constData(), have, size));
            }
            loaded = readRestAnsi(file, total, size, block, have, lineEnds, sink, piece);
        } else {
            loaded = readAnsi(file, size, sink, block, piece);
        }
        checkUnchanged(file, path, opened);
        loaded.stamp = opened;
        return loaded;
    };
    for (qint64 total = 0; total < size;) {
        // A short first read: the sink, which may have a large document to make, starts as
        // soon as the encoding is known.
        const qint64 most = total == 0 ? qMin(piece, kFirstRead) : piece;
        const qint64 n = readSome(file, block.data() + carried, qMin<qint64>(most, size - total));
        if (n == 0)
            throw ChangedWhileRead();
        total += n;
        const qsizetype have = carried + n;
        const Utf8Scan scan = scanUtf8(block.constData(), have);
        if (scan.valid < have && !scan.unfinished)
            return notUtf8(total, have);
        if (!started) {
            sink.restart(size);
            started = true;
        }
        ascii = ascii && scan.ascii;
        lineEnds.feed(block.constData(), scan.valid);
        sink.append(block.constData(), scan.valid);
        carried = have - scan.valid;
        std::memmove(block.data(), block.constData() + scan.valid, std::size_t(carried));
    }
    if (carried > 0) // ends inside a sequence
        return notUtf8(size, carried);
    if (!started)
        sink.restart(0);
    checkUnchanged(file, path, opened);
    return {{ascii ? systemEncoding() : TextEncoding::Utf8, lineEnds.result(platformLineEnd())}, opened};
}

} // namespace

Loaded read(const QString &path, const TextSink &sink, qsizetype piece)
{
    // Once more when it changed while it was read, once it has stayed as it is for a moment:
    // a save by another program is over by then. Never what a read saw change.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!waitUntilSettled(path, attempt > 0))
            break;
        try {
            return readOnce(path, sink, piece);
        } catch (const ChangedWhileRead &) {}
    }
    throw Failure(QStringLiteral("Файл %1 менялся, пока его читали, и прочитать его целиком не удалось. "
                                 "Откройте его, когда он перестанет меняться.")
                      .arg(QDir::toNativeSeparators(path)));
}

Content read(const QString &path)
{
    Content content;
    const Loaded loaded = read(path, {[&](qint64 bytes) {
                                          content.utf8.clear();
                                          content.utf8.reserve(bytes);
                                      },
                                      [&](const char *utf8, qsizetype size) { content.utf8.append(utf8, size); }});
    content.encoding = loaded.form.encoding;
    content.lineEnd = loaded.form.lineEnd;
    return content;
}

QByteArray bytesFor(const QByteArray &paneUtf8, LineEnd lineEnd, TextEncoding encoding)
{
    QByteArray text = paneUtf8;
    if (!text.endsWith('\n') && !text.endsWith('\r'))
        text += lineEndBytes(lineEnd);
    return encodeFromUtf8(text, encoding);
}

QString saveFailureText(const QString &path, const QString &reason)
{
    return QStringLiteral("Не удалось сохранить файл %1:\n%2").arg(QDir::toNativeSeparators(path), reason);
}

namespace {

// Pieces of the pane's text are encoded this long at a time: small enough to stay in the
// processor's cache between encoding and writing, large enough for few system calls.
constexpr qsizetype kEncodePiece = 1024 * 1024;
// UTF-8 goes out of the pane's buffer as it is, in pieces this long. Not longer: on a machine
// that held a 100 MB text in the program, an 8 MB write took 26 ms where eight 1 MB ones took
// 4 (the whole save 300 ms against 90).
constexpr qsizetype kWritePiece = 1024 * 1024;
// Threads that encode the next pieces of the code page while the last are written.
constexpr int kEncodeHelpers = 3;
// Threads that check the next pieces of UTF-8 while the last are written: one keeps ahead.
constexpr int kCheckHelpers = 1;

// Where each piece of `utf8` about `piece` bytes long starts, and its end last: on a
// character's start.
std::vector<qsizetype> pieceStarts(const QByteArray &utf8, qsizetype piece)
{
    std::vector<qsizetype> starts{0};
    while (starts.back() < utf8.size())
        starts.push_back(characterBoundaryBefore(utf8, qMin(utf8.size(), starts.back() + piece)));
    return starts;
}

// The file's bytes as bytesFor() gives them, made while they are written: UTF-8 straight from
// the pane's buffer, the 8-bit code page encoded a piece at a time.
SafeFileWriter::Pieces piecesFor(const QByteArray &paneUtf8, LineEnd lineEnd, TextEncoding encoding,
                                 const std::function<void(int)> &progress)
{
    const QByteArray tail = paneUtf8.endsWith('\n') || paneUtf8.endsWith('\r') ? QByteArray() : lineEndBytes(lineEnd);
    const qint64 size = paneUtf8.size() + tail.size();
    const auto report = [progress, size](qint64 done) {
        if (progress)
            progress(int(done * 100 / qMax<qint64>(size, 1)));
    };
    if (encoding == TextEncoding::Utf8 && paneUtf8.size() <= 2 * kWritePiece) {
        encodeFromUtf8(paneUtf8, encoding); // throws its Failure when the text is no UTF-8
        return {size, [&paneUtf8, tail, report](const SafeFileWriter::Pieces::Put &put) {
                    const qsizetype first = paneUtf8.size() / 2;
                    put(paneUtf8.constData(), first);
                    put(paneUtf8.constData() + first, paneUtf8.size() - first);
                    report(paneUtf8.size());
                    put(tail.constData(), tail.size());
                }};
    }
    if (encoding == TextEncoding::Utf8) {
        return {size, [&paneUtf8, tail, report](const SafeFileWriter::Pieces::Put &put) {
                    // Out of the pane's buffer as it is, in pieces, each checked to be UTF-8 by a
                    // helper while the last are written: checked first, 100 MB took a sixth of
                    // the save.
                    const std::vector<qsizetype> starts = pieceStarts(paneUtf8, kWritePiece);
                    const auto piece = [&](qsizetype index) {
                        return QByteArray::fromRawData(paneUtf8.constData() + starts[size_t(index)],
                                                       starts[size_t(index) + 1] - starts[size_t(index)]);
                    };
                    PiecesAhead::run(
                        qsizetype(starts.size()) - 1, 0, kCheckHelpers,
                        [&](qsizetype index, char *) {
                            encodeFromUtf8(piece(index), TextEncoding::Utf8); // throws when it is none
                            return qsizetype(0);
                        },
                        [&](qsizetype index, const char *, qsizetype) {
                            const QByteArray bytes = piece(index);
                            put(bytes.constData(), bytes.size());
                            report(starts[size_t(index) + 1]);
                        });
                    put(tail.constData(), tail.size());
                }};
    }
    return {size, [&paneUtf8, tail, report](const SafeFileWriter::Pieces::Put &put) {
                // The pane's buffer stays as it is until the save is over: the helpers read it.
                const std::vector<qsizetype> starts = pieceStarts(paneUtf8, kEncodePiece);
                PiecesAhead::run(
                    qsizetype(starts.size()) - 1, qMin<qsizetype>(paneUtf8.size(), kEncodePiece), kEncodeHelpers,
                    [&](qsizetype index, char *out) {
                        return encodePartToAnsi(paneUtf8, starts[size_t(index)], starts[size_t(index) + 1], out);
                    },
                    [&](qsizetype index, const char *data, qsizetype size) {
                        put(data, size);
                        report(starts[size_t(index) + 1]);
                    });
                put(tail.constData(), tail.size()); // a line end is ASCII in the code page too
            }};
}

} // namespace

void write(const QString &path, const QByteArray &paneUtf8, LineEnd lineEnd, TextEncoding encoding,
           const std::function<void(int)> &progress)
{
    try {
        SafeFileWriter::write(path, piecesFor(paneUtf8, lineEnd, encoding, progress), SafeFileWriter::InPlace::Allowed);
    } catch (const Failure &failure) {
        throw Failure(saveFailureText(path, failure.description()));
    }
}

} // namespace DocumentFile

// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoveryCopy.h"

#include "core/Failure.h"
#ifdef Q_OS_WIN
#include "platform/WindowsFileReplace.h"
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>

namespace {

// Turns a recovery copy into the bytes of its file and back, and takes the size and SHA-256 by
// which a file on disk is known again. The writer and the reader share the magic line and the name
// tables below, so a change to one of those strings makes copies already on disk unreadable.
// Reading checks the header first, then the body's length and its hash, and throws a Failure at
// the first thing that does not fit, so a caller gets a whole copy or none.
const QByteArray kMagic = QByteArrayLiteral("Korvel recovery 1");

// Hex rather than raw bytes, because the result goes into a header line, where a raw hash could
// hold a line end.
QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Values are one line each: anything else in them (a path may hold a line end) is escaped.
QByteArray escaped(const QString &value)
{
    // The listed characters stay readable in the header; a percent sign is not among them, so it
    // is escaped too and decoding is exact. A path "a%b" followed by a line end is written as
    // "a%25b%0A".
    return value.toUtf8().toPercentEncoding(QByteArrayLiteral("/\\:. ~"));
}

template <typename E> struct Names
{
    E value;
    const char *name;
};

constexpr Names<RecoveryCopy::State> kStates[] = {{RecoveryCopy::State::Live, "live"},
                                                  {RecoveryCopy::State::Discarded, "discarded"},
                                                  {RecoveryCopy::State::Offered, "offered"}};
constexpr Names<RecoveryCopy::Kind> kKinds[] = {{RecoveryCopy::Kind::Text, "text"},
                                                {RecoveryCopy::Kind::Journal, "journal"}};
constexpr Names<TextEncoding> kEncodings[] = {{TextEncoding::Utf8, "utf-8"}, {TextEncoding::Ansi, "ansi"}};
constexpr Names<LineEnd> kLineEnds[] = {{LineEnd::Lf, "lf"}, {LineEnd::CrLf, "crlf"}, {LineEnd::Cr, "cr"}};

// A value missing from its table gives an empty name, which valueOf() refuses when the copy is
// read. A new enumerator therefore needs its entry in the table.
template <typename E, size_t N> QByteArray nameOf(const Names<E> (&names)[N], E value)
{
    for (const auto &entry : names)
        if (entry.value == value)
            return entry.name;
    return QByteArray();
}

// Never returns, which lets valueOf() end on a call to it without a return value.
[[noreturn]] void badCopy(const QString &why)
{
    throw Failure(QStringLiteral("копия повреждена: %1").arg(why));
}

// The inverse of nameOf(): names match exactly, case included, and an unknown one throws instead
// of falling back to a default.
template <typename E, size_t N> E valueOf(const Names<E> (&names)[N], const QByteArray &name, const char *field)
{
    for (const auto &entry : names)
        if (name == entry.name)
            return entry.value;
    badCopy(QStringLiteral("неизвестное значение поля %1").arg(QLatin1String(field)));
}

// Negative numbers pass, and must: a missing file has disk-size -1.
qint64 number(const QByteArray &text, const char *field)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        badCopy(QStringLiteral("поле %1 не число").arg(QLatin1String(field)));
    return value;
}

} // namespace

// A file that cannot be opened or read to its end gives the default print, size -1 with an empty
// hash. Size and hash are filled in only after the whole read has succeeded, so a partial read
// never passes for a fingerprint.
DiskFingerprint DiskFingerprint::of(const QString &path)
{
    DiskFingerprint print;
#ifdef Q_OS_WIN
    // Read so that a save of the file meanwhile may still replace it.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    std::wstring error;
    if (!winfile::readShared(QDir::toNativeSeparators(path).toStdWString(),
                             [&](const char *data, unsigned long length) {
                                 hash.addData(QByteArrayView(data, qsizetype(length)));
                                 // Counted from the same chunks that are hashed, so the size and
                                 // the hash describe the same bytes.
                                 size += length;
                             },
                             error))
        return print;
    print.size = size;
    print.sha256 = hash.result().toHex();
    return print;
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return print;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return print;
    print.size = file.size();
    print.sha256 = hash.result().toHex();
    return print;
#endif
}

// Gives the same print as of() gives for a file with these bytes, so the two can be compared
// without a read from disk.
DiskFingerprint DiskFingerprint::ofBytes(const QByteArray &bytes)
{
    return {bytes.size(), sha256Hex(bytes)};
}

QByteArray encodeRecoveryCopy(const RecoveryCopy &copy)
{
    QByteArray out;
    // Room for the header beside the body, to spare the body a second copy; a longer header only
    // makes the array grow.
    out.reserve(copy.body.size() + 512);
    const auto field = [&out](const char *name, const QByteArray &value) {
        out += name;
        out += ": ";
        out += value;
        out += '\n';
    };
    out += kMagic + '\n';
    field("state", nameOf(kStates, copy.state));
    field("path", escaped(copy.path));
    field("encoding", nameOf(kEncodings, copy.encoding));
    field("line-end", nameOf(kLineEnds, copy.lineEnd));
    field("disk-size", QByteArray::number(copy.disk.size));
    // Empty when there was no file to fingerprint; the line is still written, because the reader
    // demands every field.
    field("disk-sha256", copy.disk.sha256);
    field("base-length", QByteArray::number(copy.baseLength));
    // Written in UTC, so the moment stays the same when the time zone changes before the copy is
    // read.
    field("time", copy.time.toUTC().toString(Qt::ISODateWithMs).toLatin1());
    field("kind", nameOf(kKinds, copy.kind));
    field("body-size", QByteArray::number(copy.body.size()));
    field("body-sha256", sha256Hex(copy.body));
    out += '\n';
    out += copy.body;
    return out;
}

RecoveryCopy decodeRecoveryCopy(const QByteArray &bytes)
{
    // The first blank line ends the header. No value can hold a line end, so an earlier one cannot
    // occur, and blank lines in the body do no harm.
    const qsizetype headerEnd = bytes.indexOf("\n\n");
    if (!bytes.startsWith(kMagic + '\n') || headerEnd < 0)
        badCopy(QStringLiteral("нет заголовка"));
    QMap<QByteArray, QByteArray> fields;
    const QList<QByteArray> lines = bytes.left(headerEnd).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Split at the first ": " only, so a path that holds the same two characters stays whole.
        // For "path: /a: b" the value is "/a: b".
        const qsizetype colon = lines[i].indexOf(": ");
        if (colon < 0)
            badCopy(QStringLiteral("строка заголовка без значения"));
        fields.insert(lines[i].left(colon), lines[i].mid(colon + 2));
    }
    // Fields are looked up by name, so their order in the header is free and unknown ones are
    // ignored; a missing one throws.
    const auto need = [&fields](const char *name) {
        const auto found = fields.constFind(QByteArray(name));
        if (found == fields.constEnd())
            badCopy(QStringLiteral("нет поля %1").arg(QLatin1String(name)));
        return *found;
    };
    RecoveryCopy copy;
    copy.state = valueOf(kStates, need("state"), "state");
    copy.path = QString::fromUtf8(QByteArray::fromPercentEncoding(need("path")));
    copy.encoding = valueOf(kEncodings, need("encoding"), "encoding");
    copy.lineEnd = valueOf(kLineEnds, need("line-end"), "line-end");
    copy.disk.size = number(need("disk-size"), "disk-size");
    copy.disk.sha256 = need("disk-sha256");
    copy.baseLength = number(need("base-length"), "base-length");
    copy.time = QDateTime::fromString(QString::fromLatin1(need("time")), Qt::ISODateWithMs);
    if (!copy.time.isValid())
        badCopy(QStringLiteral("неверное время"));
    copy.kind = valueOf(kKinds, need("kind"), "kind");
    const qint64 size = number(need("body-size"), "body-size");
    const qsizetype bodyStart = headerEnd + 2;
    // Both too few and too many bytes are refused: with body-size 10, a body of 7 or of 12 bytes
    // fails here, before anything is hashed.
    if (bytes.size() - bodyStart != size)
        badCopy(QStringLiteral("текст обрезан: %1 байт из %2").arg(bytes.size() - bodyStart).arg(size));
    copy.body = bytes.mid(bodyStart);
    if (sha256Hex(copy.body) != need("body-sha256"))
        badCopy(QStringLiteral("контрольная сумма текста не совпадает"));
    return copy;
}

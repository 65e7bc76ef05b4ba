// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoveryCopy.h"

#include "core/Failure.h"
#include "platform/ContentHash.h"
#ifdef Q_OS_WIN
#include "platform/WindowsFileReplace.h"
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <vector>

namespace {

// Turns a recovery copy into bytes and back, and tells whether a script on disk is still the one
// the copy was made from. encodeRecoveryCopy() writes a header of one-line fields, a blank line
// and the raw body; decodeRecoveryCopy() reads them back and throws a Failure when a needed field,
// the body's length or its checksum is wrong. DiskFingerprint::of() hashes a file and adds its
// stamp only if the file held still, and describes() compares a file with such a fingerprint,
// cheapest test first.
const QByteArray kMagic = QByteArrayLiteral("Korvel recovery 1");

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// "device file-number size modified-ns", as FileStamp holds them.
QByteArray stampText(const FileStamp &stamp)
{
    return QByteArray::number(stamp.device) + ' ' + QByteArray::number(stamp.fileId) + ' '
           + QByteArray::number(stamp.size) + ' ' + QByteArray::number(stamp.modifiedNs);
}

// Values are one line each: anything else in them (a path may hold a line end) is escaped.
QByteArray escaped(const QString &value)
{
    // The percent sign is escaped as well, so decoding gives back the exact path: a line end
    // becomes %0A and a literal % becomes %25. No path can therefore put a blank line into the
    // header and end it early.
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
// read back. A new enum value therefore needs its row in the table before it is written.
template <typename E, size_t N> QByteArray nameOf(const Names<E> (&names)[N], E value)
{
    for (const auto &entry : names)
        if (entry.value == value)
            return entry.name;
    return QByteArray();
}

// Marked noreturn so that functions that return a value, such as valueOf(), may end in it.
[[noreturn]] void badCopy(const QString &why)
{
    throw Failure(QStringLiteral("копия повреждена: %1").arg(why));
}

template <typename E, size_t N> E valueOf(const Names<E> (&names)[N], const QByteArray &name, const char *field)
{
    for (const auto &entry : names)
        if (name == entry.name)
            return entry.value;
    badCopy(QStringLiteral("неизвестное значение поля %1").arg(QLatin1String(field)));
}

qint64 number(const QByteArray &text, const char *field)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        badCopy(QStringLiteral("поле %1 не число").arg(QLatin1String(field)));
    return value;
}

// Device and file numbers may use all 64 bits: 9223372036854775808 is read here, while number()
// would refuse it as out of range.
quint64 unsignedNumber(const QByteArray &text, const char *field)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (!ok)
        badCopy(QStringLiteral("поле %1 не число").arg(QLatin1String(field)));
    return value;
}

// A file is read this much at a time for its fingerprint: few system calls, and a buffer that
// stays in the processor's cache.
constexpr qint64 kHashPiece = 1024 * 1024;

// How long a file must have gone unwritten for its stamp to stand for its bytes: a write in the
// same tick of the file system's clock (FAT's is two seconds) would leave the stamp as it was.
constexpr qint64 kStampSettledNs = 2'000'000'000LL;

qint64 nowNs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

// The pieces of a file hashed with the fingerprint's hash, and counted.
class Hasher
{
public:
    explicit Hasher(DiskFingerprint::Hash hash) : m_hash(hash), m_sha(QCryptographicHash::Sha256) {}
    void add(const char *data, qsizetype size)
    {
        if (m_hash == DiskFingerprint::Hash::Sha256)
            m_sha.addData(QByteArrayView(data, size));
        else
            m_xxh.add(data, size);
        // Counts the bytes actually read; of() compares this with the size in the stamp.
        m_size += size;
    }
    qint64 size() const { return m_size; }
    QByteArray hex() const { return m_hash == DiskFingerprint::Hash::Sha256 ? m_sha.result().toHex() : m_xxh.hex(); }

private:
    DiskFingerprint::Hash m_hash;
    ContentHash m_xxh;
    QCryptographicHash m_sha;
    qint64 m_size = 0;
};

} // namespace

// An empty result stands alike for a path that is no regular file, a failed read and a stop. A
// caller that passes `stop` has to look at it before using the answer, as RecoveryCheck::run()
// does after describes().
DiskFingerprint DiskFingerprint::of(const QString &path, Hash hash, const std::atomic<bool> *stop)
{
    // A pipe or a device would never end, or not hold still.
    if (!QFileInfo(path).isFile())
        return {};
    const auto stopped = [stop] { return stop && stop->load(); };
    Hasher hasher(hash);
    // Taken before the first read, so that a write during the read cannot count as settled.
    const qint64 started = nowNs();
    FileStamp before, after;
#ifdef Q_OS_WIN
    // Read so that a save of the file meanwhile may still replace it.
    before = FileStamp::at(path);
    std::wstring error;
    // Returning false from the callback ends the read early. stopped() is asked once more
    // afterwards, so that a file cut short by a stop gets no fingerprint, whatever readShared()
    // returned.
    if (!winfile::readShared(QDir::toNativeSeparators(path).toStdWString(),
                             [&](const char *data, unsigned long length) {
                                 hasher.add(data, qsizetype(length));
                                 return !stopped();
                             },
                             error)
        || stopped())
        return {};
    after = FileStamp::at(path);
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    try {
        before = FileStamp::of(file);
        std::vector<char> piece(kHashPiece);
        for (;;) {
            const qint64 n = file.read(piece.data(), kHashPiece);
            // An error or a stop drops what was hashed so far, as the digest of a part would
            // otherwise pass for that of the whole file.
            if (n < 0 || stopped())
                return {};
            if (n == 0)
                break;
            hasher.add(piece.data(), qsizetype(n));
        }
        after = FileStamp::of(file);
    } catch (const Failure &) {
        return {};
    }
    // A save may put a new file under this name while the old one is still open here. Emptying
    // `after` makes the test below fail, so the new file's stamp is not tied to the old file's
    // bytes.
    if (FileStamp::at(path) != after) // the name is another file's now
        after = FileStamp();
#endif
    DiskFingerprint print;
    print.size = hasher.size();
    print.hash = hash;
    print.digest = hasher.hex();
    // The stamp is kept only if it was the same before and after the read, agrees with the bytes
    // counted and is more than two seconds old. For a read started at second 10, a file modified
    // at 7.9 keeps its stamp and one modified at 8.5 does not; the latter is known by its size and
    // digest alone.
    if (before.exists && before == after && before.size == print.size && before.modifiedNs < started - kStampSettledNs)
        print.stamp = before;
    return print;
}

DiskFingerprint DiskFingerprint::ofBytes(const QByteArray &bytes)
{
    DiskFingerprint print;
    print.size = bytes.size();
    print.digest = ContentHash::hexOf(bytes);
    return print;
}

bool DiskFingerprint::describes(const QString &path, const std::atomic<bool> *stop) const
{
    const FileStamp now = FileStamp::at(path);
    // A negative size records that there was no file, which holds only as long as there still is
    // none.
    if (!now.exists)
        return size < 0;
    if (size < 0)
        return false;
    // An equal stamp settles it without reading the file, which is what keeps the check quick for
    // large scripts.
    if (stamp.exists && stamp == now)
        return true;
    // Another size means other bytes, so a file grown from 100 to 101 bytes is told apart without
    // being hashed.
    if (now.size != size)
        return false;
    // Hashed with the kind the fingerprint was made with, since digests of two different hashes
    // never compare. A stop makes this false, which then says nothing about the file.
    return of(path, hash, stop) == *this;
}

QByteArray encodeRecoveryCopy(const RecoveryCopy &copy)
{
    QByteArray out;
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
    // The field's name tells which hash made the digest; the decoder picks the kind by looking for
    // that name.
    field(copy.disk.hash == DiskFingerprint::Hash::Sha256 ? "disk-sha256" : "disk-xxh3-128", copy.disk.digest);
    if (copy.disk.stamp.exists)
        field("disk-stamp", stampText(copy.disk.stamp));
    field("base-length", QByteArray::number(copy.baseLength));
    field("time", copy.time.toUTC().toString(Qt::ISODateWithMs).toLatin1());
    field("kind", nameOf(kKinds, copy.kind));
    field("body-size", QByteArray::number(copy.body.size()));
    field("body-xxh3-128", ContentHash::hexOf(copy.body));
    out += '\n';
    out += copy.body;
    return out;
}

RecoveryCopy decodeRecoveryCopy(const QByteArray &bytes)
{
    // The first blank line ends the header, so the body may hold blank lines of its own. The first
    // line is compared with its line end, so one that merely begins like kMagic is refused.
    const qsizetype headerEnd = bytes.indexOf("\n\n");
    if (!bytes.startsWith(kMagic + '\n') || headerEnd < 0)
        badCopy(QStringLiteral("нет заголовка"));
    QMap<QByteArray, QByteArray> fields;
    const QList<QByteArray> lines = bytes.left(headerEnd).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Only the first ": " splits the line, as a path may hold another: "path: /a: b" gives the
        // value "/a: b".
        const qsizetype colon = lines[i].indexOf(": ");
        if (colon < 0)
            badCopy(QStringLiteral("строка заголовка без значения"));
        // A name that occurs twice keeps its last value, and one that the code below does not ask
        // for is ignored.
        fields.insert(lines[i].left(colon), lines[i].mid(colon + 2));
    }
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
    if (fields.contains("disk-xxh3-128")) {
        copy.disk.digest = fields.value("disk-xxh3-128");
    } else { // written by an earlier version
        copy.disk.hash = DiskFingerprint::Hash::Sha256;
        copy.disk.digest = need("disk-sha256");
    }
    if (fields.contains("disk-stamp")) {
        const QList<QByteArray> parts = fields.value("disk-stamp").split(' ');
        if (parts.size() != 4)
            badCopy(QStringLiteral("неверное поле disk-stamp"));
        copy.disk.stamp.exists = true;
        copy.disk.stamp.device = unsignedNumber(parts[0], "disk-stamp");
        copy.disk.stamp.fileId = unsignedNumber(parts[1], "disk-stamp");
        copy.disk.stamp.size = number(parts[2], "disk-stamp");
        copy.disk.stamp.modifiedNs = number(parts[3], "disk-stamp");
    }
    copy.baseLength = number(need("base-length"), "base-length");
    copy.time = QDateTime::fromString(QString::fromLatin1(need("time")), Qt::ISODateWithMs);
    if (!copy.time.isValid())
        badCopy(QStringLiteral("неверное время"));
    copy.kind = valueOf(kKinds, need("kind"), "kind");
    const qint64 size = number(need("body-size"), "body-size");
    const qsizetype bodyStart = headerEnd + 2;
    // The length has to match exactly, so extra bytes are refused like missing ones. With the
    // header ending at 300 the body starts at 302, and a body-size of 1000 needs 1302 bytes in
    // all.
    if (bytes.size() - bodyStart != size)
        badCopy(QStringLiteral("текст обрезан: %1 байт из %2").arg(bytes.size() - bodyStart).arg(size));
    copy.body = bytes.mid(bodyStart);
    // A copy without the xxh3 field has to carry a SHA-256 one; need() refuses a copy that has
    // neither.
    const bool sums = fields.contains("body-xxh3-128") ? ContentHash::hexOf(copy.body) == fields.value("body-xxh3-128")
                                                       : sha256Hex(copy.body) == need("body-sha256");
    if (!sums)
        badCopy(QStringLiteral("контрольная сумма текста не совпадает"));
    return copy;
}

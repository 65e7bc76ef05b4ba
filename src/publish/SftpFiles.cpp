// SPDX-License-Identifier: GPL-3.0-or-later
#include "SftpFiles.h"

#include "SshLibrary.h"

#include "core/Failure.h"

#include <fcntl.h>

namespace {

// The SFTP status codes in words, for the server's side of a failure.
QString statusText(int code)
{
    switch (code) {
    case SSH_FX_OK:
        // The empty text tells errorText() that SFTP has no complaint, so it uses the session's
        // message alone.
        return QString();
    case SSH_FX_EOF:
        return QStringLiteral("конец файла");
    case SSH_FX_NO_SUCH_FILE:
        return QStringLiteral("нет такого файла или папки");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("нет прав");
    case SSH_FX_FAILURE:
        return QStringLiteral("отказ сервера");
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        return QStringLiteral("соединение потеряно");
    case SSH_FX_FILE_ALREADY_EXISTS:
        return QStringLiteral("файл уже есть");
    case SSH_FX_WRITE_PROTECT:
        return QStringLiteral("только для чтения");
    case SSH_FX_NO_MEDIA:
        return QStringLiteral("нет носителя");
    default:
        return QStringLiteral("код SFTP %1").arg(code);
    }
}

QByteArray remote(const QString &path)
{
    return path.toUtf8();
}

} // namespace

SftpFiles::SftpFiles(ssh_session_struct *session) : m_session(session), m_sftp(libssh().sftp_new(session))
{
    // Without an SFTP session there is no SFTP status to ask for, so the words come from the SSH
    // session; errorText() works only once m_sftp exists.
    if (m_sftp == nullptr)
        throw Failure(
            QStringLiteral("Сервер не открыл SFTP: %1").arg(QString::fromUtf8(libssh().ssh_get_error(m_session))));
    if (libssh().sftp_init(m_sftp) != SSH_OK)
        throw Failure(QStringLiteral("Сервер не открыл SFTP: %1").arg(errorText()));
}

SftpFiles::~SftpFiles()
{
    // The open handle belongs to the SFTP session, so it is closed before that session is freed.
    closeFile();
    libssh().sftp_free(m_sftp);
}

QString SftpFiles::errorText() const
{
    // Joins two sources: the SFTP status in words and libssh's own message, the latter in brackets
    // when both are there. Both describe the latest call, so this should be asked for before
    // another request is made.
    const QString status = statusText(libssh().sftp_get_error(m_sftp));
    const QString said = QString::fromUtf8(libssh().ssh_get_error(m_session));
    if (status.isEmpty())
        return said;
    if (said.isEmpty())
        return status;
    return status + QStringLiteral(" (") + said + QLatin1Char(')');
}

std::optional<SftpFiles::Attributes> SftpFiles::attributes(sftp_attributes attributes, const QString &path)
{
    // A null result means that the request failed. Only "no such file" becomes an empty answer; a
    // denied folder or a lost connection throws, so callers never take those for absence.
    if (attributes == nullptr) {
        if (libssh().sftp_get_error(m_sftp) == SSH_FX_NO_SUCH_FILE)
            return std::nullopt;
        throw Failure(QStringLiteral("Не удалось узнать о %1 на сервере: %2").arg(path, errorText()));
    }
    Attributes result;
    // The 64-bit time is used when the server filled it in; zero there means falling back to the
    // 32-bit field.
    result.stamp = RemoteStamp{attributes->size, attributes->mtime64 ? attributes->mtime64 : attributes->mtime};
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644
    // becomes 0644.
    result.permissions = attributes->permissions & 07777;
    result.isFolder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    result.isLink = attributes->type == SSH_FILEXFER_TYPE_SYMLINK;
    // The structure is ours to free once its values are copied, so nothing may read it after this.
    libssh().sftp_attributes_free(attributes);
    return result;
}

std::optional<SftpFiles::Attributes> SftpFiles::stat(const QString &path)
{
    return attributes(libssh().sftp_stat(m_sftp, remote(path).constData()), path);
}

std::optional<SftpFiles::Attributes> SftpFiles::lstat(const QString &path)
{
    return attributes(libssh().sftp_lstat(m_sftp, remote(path).constData()), path);
}

void SftpFiles::createNew(const QString &path)
{
    // There is one upload handle at a time; one left from an earlier file is closed before m_file
    // is overwritten.
    closeFile();
    // O_EXCL is SFTP's SSH_FXF_EXCL: the server creates the name or fails; it never opens what
    // is there, nor follows a link there.
    m_file = libssh().sftp_open(m_sftp, remote(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (m_file == nullptr)
        throw Failure(QStringLiteral("Не удалось создать %1 на сервере: %2").arg(path, errorText()));
}

void SftpFiles::write(const char *data, qsizetype size)
{
    // The server may take less than was offered, so the rest is sent again from where it stopped.
    // Zero counts as a failure too, otherwise the loop would never end.
    while (size > 0) {
        const ssize_t written = libssh().sftp_write(m_file, data, size_t(size));
        if (written <= 0)
            throw Failure(QStringLiteral("Передача прервалась: %1").arg(errorText()));
        data += written;
        size -= written;
    }
}

void SftpFiles::finish(quint64 size, unsigned mode)
{
    // Size, mode, flush and close go in this order because each needs the handle still open. A
    // throw before the close leaves m_file set, and closeFile() releases it later.
    sftp_attributes written = libssh().sftp_fstat(m_file);
    if (written == nullptr)
        throw Failure(QStringLiteral("Не удалось узнать размер переданного файла: %1").arg(errorText()));
    const quint64 has = written->size;
    libssh().sftp_attributes_free(written);
    if (has != size)
        throw Failure(QStringLiteral("На сервере %1 байт вместо %2: файл не заменён.").arg(has).arg(size));
    setOpenFileMode(mode);
    // The flush is skipped where the extension is not offered; where it is offered, a failed flush
    // fails the upload.
    if (libssh().sftp_extension_supported(m_sftp, "fsync@openssh.com", "1") && libssh().sftp_fsync(m_file) != SSH_OK)
        throw Failure(QStringLiteral("Сервер не записал файл на диск: %1").arg(errorText()));
    // m_file is cleared before the close is tried, so that a failed close is not followed by a
    // second one on the same handle from closeFile().
    sftp_file file = m_file;
    m_file = nullptr;
    if (libssh().sftp_close(file) != SSH_OK)
        throw Failure(QStringLiteral("Сервер не закрыл файл: %1").arg(errorText()));
}

void SftpFiles::closeFile()
{
    if (m_file != nullptr)
        libssh().sftp_close(m_file);
    m_file = nullptr;
}

void SftpFiles::replace(const QString &from, const QString &to, bool &atomic)
{
    // Set before anything is renamed, so the caller knows which way was taken even when this
    // throws.
    atomic = libssh().sftp_extension_supported(m_sftp, "posix-rename@openssh.com", "1") != 0;
    if (atomic) {
        posixRename(from, to);
        return;
    }
    // Plain SFTP v3 rename refuses an existing target: the old one goes first.
    if (stat(to) && libssh().sftp_unlink(m_sftp, remote(to).constData()) != SSH_OK)
        throw Failure(QStringLiteral("Не удалось убрать старый %1: %2").arg(to, errorText()));
    if (libssh().sftp_rename(m_sftp, remote(from).constData(), remote(to).constData()) != SSH_OK)
        throw Failure(QStringLiteral("Не удалось переименовать %1 в %2: %3").arg(from, to, errorText()));
}

namespace {

void addUint32(QByteArray &packet, quint32 value)
{
    // SFTP numbers go most significant byte first: 0x01020304 is sent as 01 02 03 04.
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    packet.append(bytes, 4);
}

void addString(QByteArray &packet, const QByteArray &text)
{
    // The length counts bytes, not characters, and no terminating zero follows: "abc" becomes 00
    // 00 00 03 61 62 63.
    addUint32(packet, quint32(text.size()));
    packet.append(text);
}

quint32 uint32At(const QByteArray &packet, qsizetype at)
{
    // Fewer than four bytes left reads as 0 instead of running past the end; statusRequest()
    // relies on this when an answer carries no message.
    if (at + 4 > packet.size())
        return 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(packet.constData() + at);
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | quint32(bytes[3]);
}

// A request's type and id, the start of its body.
constexpr quint32 kRequestId = 0x4b6f7276; // any id: only statusRequest reads the answer
QByteArray requestBody(quint8 type)
{
    QByteArray body;
    // The packet's length is not part of the body; statusRequest() puts it in front once the
    // fields are complete.
    body.append(char(type));
    addUint32(body, kRequestId);
    return body;
}

} // namespace

// libssh 0.10 has no call for OpenSSH's posix-rename (its sftp_rename is SFTP v3's, which
// refuses an existing target), so the request is written on the SFTP channel here.
void SftpFiles::posixRename(const QString &from, const QString &to)
{
    constexpr quint8 kExtended = 200;
    QByteArray body = requestBody(kExtended);
    addString(body, QByteArrayLiteral("posix-rename@openssh.com"));
    addString(body, remote(from));
    addString(body, remote(to));
    // The two arguments fill %1 and %2, which leaves %3 as the lowest marker for the reason that
    // statusRequest() fills in.
    statusRequest(body, QStringLiteral("Не удалось заменить %1 на %2: %3").arg(to, from));
}

// SFTP's FSETSTAT, the mode given through the open file's handle: libssh 0.10 sets a mode by
// name only, and a name may have been made to lead elsewhere since the file was created.
void SftpFiles::setOpenFileMode(unsigned mode)
{
    constexpr quint8 kFsetstat = 10;
    constexpr quint32 kPermissionsFlag = 0x00000004; // SSH_FILEXFER_ATTR_PERMISSIONS
    QByteArray body = requestBody(kFsetstat);
    // The handle is an opaque byte string that may contain zeros, so its length is taken from
    // libssh and not from a terminator. The file must still be open.
    const auto *handle = static_cast<const char *>(libssh().ssh_string_data(m_file->handle));
    addString(body, QByteArray(handle, qsizetype(libssh().ssh_string_len(m_file->handle))));
    // The flags say which attributes follow. With this one alone the server expects a single
    // number, the mode, and leaves size, owner and times as they are.
    addUint32(body, kPermissionsFlag);
    addUint32(body, mode);
    statusRequest(body, QStringLiteral("Не удалось задать права %1 переданному файлу: %2").arg(QString::number(mode, 8)));
}

// Every request before it has been answered (libssh's calls wait for their answers), so the
// next packet on the channel is this one's status.
void SftpFiles::statusRequest(const QByteArray &body, const QString &failed)
{
    constexpr quint8 kStatus = 101;
    QByteArray packet;
    // The length leaves out its own four bytes. For a mode request with a 4-byte handle the body
    // is 1 + 4 + 8 + 4 + 4 = 21 bytes, and the packet 25.
    addUint32(packet, quint32(body.size()));
    packet.append(body);
    for (qsizetype sent = 0; sent < packet.size();) {
        const int written = libssh().ssh_channel_write(m_sftp->channel, packet.constData() + sent,
                                                       uint32_t(packet.size() - sent));
        if (written <= 0)
            throw Failure(failed.arg(QString::fromUtf8(libssh().ssh_get_error(m_session))));
        sent += written;
    }
    // Returns exactly `count` bytes or throws, since the channel may deliver an answer in pieces.
    // The time limit applies to each wait, not to the whole answer.
    const auto read = [&](qsizetype count) {
        QByteArray bytes(count, Qt::Uninitialized);
        for (qsizetype got = 0; got < count;) {
            const int n = libssh().ssh_channel_read_timeout(m_sftp->channel, bytes.data() + got, uint32_t(count - got),
                                                            0, kAnswerMs);
            if (n <= 0)
                throw Failure(failed.arg(n == 0 ? QStringLiteral("сервер не ответил")
                                                : QString::fromUtf8(libssh().ssh_get_error(m_session))));
            got += n;
        }
        return bytes;
    };
    const quint32 length = uint32At(read(4), 0);
    // The smallest status is 9 bytes: type 1, id 4, code 4. The upper bound is checked before the
    // buffer is allocated, so a garbled length cannot ask for gigabytes.
    if (length < 9 || length > 256 * 1024)
        throw Failure(failed.arg(QStringLiteral("непонятный ответ сервера")));
    const QByteArray answer = read(length);
    // Offsets in the answer: type at 0, id at 1, code at 5, message length at 9, message text from
    // 13.
    if (quint8(answer[0]) != kStatus || uint32At(answer, 1) != kRequestId)
        throw Failure(failed.arg(QStringLiteral("непонятный ответ сервера")));
    const quint32 code = uint32At(answer, 5);
    if (code == SSH_FX_OK)
        return;
    // In a 9-byte answer this reads 0, so the message is empty and only the status words are
    // shown.
    const quint32 said = uint32At(answer, 9);
    const QString message = QString::fromUtf8(answer.mid(13, qsizetype(said)));
    throw Failure(failed.arg(statusText(int(code))
                             + (message.isEmpty() ? QString() : QStringLiteral(" (") + message + QLatin1Char(')'))));
}

void SftpFiles::removeQuietly(const QString &path)
{
    // Closes the upload's handle before its name is removed. The result of the removal is ignored,
    // so the failure that led here stays the one reported.
    closeFile();
    libssh().sftp_unlink(m_sftp, remote(path).constData());
}

QByteArray SftpFiles::readFrom(const QString &path, quint64 offset, qsizetype most)
{
    // This ends any upload in progress, so a read must not come between createNew() and finish().
    // The reading itself uses a local handle, which every way out has to close.
    closeFile();
    sftp_file file = libssh().sftp_open(m_sftp, remote(path).constData(), O_RDONLY, 0);
    if (file == nullptr)
        throw Failure(QStringLiteral("Не удалось открыть %1 на сервере: %2").arg(path, errorText()));
    const auto closed = [&] { libssh().sftp_close(file); };
    if (libssh().sftp_seek64(file, offset) != 0) {
        closed();
        throw Failure(QStringLiteral("Не удалось перейти к байту %1 в %2: %3").arg(offset).arg(path, errorText()));
    }
    QByteArray bytes;
    char buffer[32 * 1024];
    // With `most` at 0 nothing is read and only the opening is tested, which is how
    // ServerLog::mark() learns whether the log is readable.
    while (bytes.size() < most) {
        // The last piece is cut to what is still wanted: for 40000 bytes the first request asks
        // for 32768 and, if that came in full, the next for 7232.
        const ssize_t n = libssh().sftp_read(file, buffer, size_t(qMin<qsizetype>(sizeof buffer, most - bytes.size())));
        if (n < 0) {
            closed();
            throw Failure(QStringLiteral("Не удалось прочитать %1 на сервере: %2").arg(path, errorText()));
        }
        if (n == 0)
            break;
        bytes.append(buffer, qsizetype(n));
    }
    closed();
    return bytes;
}

QByteArray SftpFiles::readAll(const QString &path, quint64 atMost)
{
    // One byte past the most: a file that has it is too long.
    const QByteArray bytes = readFrom(path, 0, qsizetype(qMin<quint64>(atMost, quint64(1) << 40)) + 1);
    // With a limit of 100, up to 101 bytes are asked for: 100 pass and 101 throw. The cap on the
    // request keeps the conversion to a signed size and the added one from overflowing.
    if (quint64(bytes.size()) > atMost)
        throw Failure(QStringLiteral("Не удалось прочитать %1 на сервере: больше %2 байт").arg(path).arg(atMost));
    return bytes;
}

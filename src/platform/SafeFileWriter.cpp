// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafeFileWriter.h"

#include "DiskWrite.h"
#include "KillPoint.h"
#include "OldContentCopy.h"
#include "core/Failure.h"

#include "SaveTemporary.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <optional>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include "WindowsError.h"
#include "WindowsFileReplace.h"
#include <QDir>
#include <windows.h>
#endif

namespace SafeFileWriter {
namespace {

struct ExistingFile
{
    bool exists = false;
    bool severalLinks = false;
#ifdef Q_OS_UNIX
    struct stat status
    {};
#endif
};

// How the replacing write failed, when the way it failed decides what comes next.
enum class Refusal {
    None,
    Folder, // the folder takes no temporary file
    Mode,   // the temporary file cannot take the old file's mode
};

#ifdef Q_OS_UNIX
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
#endif

// Where the bytes really go: the final target of a symbolic link, else the path itself.
QString resolveTarget(const QString &path)
{
    QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    return info.symLinkTarget(); // a dangling link: create what it points to
}

ExistingFile inspect(const QString &target)
{
    ExistingFile file;
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(target);
    if (::stat(name.constData(), &file.status) != 0) {
        // Only a file that is not there is a new one; a folder that cannot be searched says
        // nothing about the file, and must not be taken for "not there".
        if (errno != ENOENT)
            throw Failure(systemText(errno));
        return file;
    }
    file.exists = true;
    file.severalLinks = S_ISREG(file.status.st_mode) && file.status.st_nlink > 1;
    if (::access(name.constData(), W_OK) != 0)
        throw Failure(systemText(errno));
#else
    const QFileInfo info(target);
    file.exists = info.exists();
    // In Windows' own words, as every other failure there is told.
    if (file.exists && !info.isWritable())
        throw Failure(QString::fromStdWString(winerr::message(ERROR_ACCESS_DENIED)));
    if (file.exists && info.isFile()) {
        // NTFS has hard links too: replacing the file would part it from its other names.
        std::wstring error;
        const unsigned long links = winfile::linkCount(QDir::toNativeSeparators(target).toStdWString(), error);
        if (links == 0)
            throw Failure(QString::fromStdWString(error));
        file.severalLinks = links > 1;
    }
#endif
    return file;
}

// Writes all of `bytes` from the file's start, in two halves with the kill point `half` between.
void writeAll(QFileDevice &file, const QByteArray &bytes, const char *half)
{
    const qsizetype first = bytes.size() / 2;
    DiskWrite::writeAt(file, 0, bytes.constData(), first);
    killPoint(half);
    DiskWrite::writeAt(file, first, bytes.constData() + first, bytes.size() - first);
}

// The pieces from the file's start, with the kill point `half` after the piece that reaches
// half of their size; gives how many bytes were written.
qint64 writeAll(QFileDevice &file, const Pieces &pieces, const char *half)
{
    qint64 written = 0;
    bool halfPassed = false;
    pieces.pour([&](const char *data, qsizetype size) {
        DiskWrite::writeAt(file, written, data, size);
        DiskWrite::startWriteBack(file, written, size);
        written += size;
        if (!halfPassed && written >= pieces.size / 2) {
            halfPassed = true;
            killPoint(half);
        }
    });
    if (!halfPassed)
        killPoint(half);
    return written;
}

// A whole buffer as pieces: its two halves.
Pieces halvesOf(const QByteArray &bytes)
{
    return {bytes.size(), [&bytes](const Pieces::Put &put) {
                const qsizetype first = bytes.size() / 2;
                put(bytes.constData(), first);
                put(bytes.constData() + first, bytes.size() - first);
            }};
}

#ifdef Q_OS_UNIX
// The old file's owner and group, as far as the process may give them: losing the owner is
// normal (only root may give a file away), and so is the group of which the user is no member.
void giveOldOwner(int fd, const ExistingFile &old)
{
    if (::fchown(fd, old.status.st_uid, old.status.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), old.status.st_gid);
}

// The old file's mode (the executable bit of a CGI script above all), given last, so that the
// temporary file is never executable while it is written; after the owner, since chown clears
// the set-id bits. A mode the new file does not take sets `refusal`.
void giveOldMode(int fd, const ExistingFile &old, Refusal *refusal)
{
    const mode_t mode = old.status.st_mode & 07777;
    const int changed = ::fchmod(fd, mode);
    const int error = errno;
    struct stat now
    {};
    if (changed == 0 && ::fstat(fd, &now) == 0 && (now.st_mode & 0777) == (mode & 0777))
        return;
    *refusal = Refusal::Mode;
    throw Failure(QStringLiteral("Новый файл не получает права старого (%1), а без них сценарий мог бы "
                                 "перестать запускаться, поэтому старый файл не заменён: %2")
                      .arg(QString::number(mode & 0777, 8),
                           changed == 0 ? QString::number(now.st_mode & 0777, 8) : systemText(error)));
}
#endif

#ifdef Q_OS_WIN
// Windows gives a new file the rights of its folder, as for any file saved there; the replace
// is written through to the disk before it returns.
void writeReplacing(const QString &target, const Pieces &bytes, const ExistingFile &, Refusal *refusal)
{
    // A plain QFile with a fresh name, not QTemporaryFile: its close() keeps the handle open,
    // without delete sharing, and the replace below would meet a sharing violation.
    SaveTemporary::removeLeftFor(target);
    const QString stem = SaveTemporary::stemFor(target);
    QFile file;
    for (;;) {
        file.setFileName(stem + QString::number(QRandomGenerator::global()->generate(), 36));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (!file.exists()) {
            *refusal = Refusal::Folder;
            throw Failure(file.errorString());
        }
    }
    try {
        writeAll(file, bytes, "half-written");
        DiskWrite::syncFile(file);
        file.close();
        killPoint("temporary-written");
        std::wstring error;
        if (!winfile::replaceWriteThrough(QDir::toNativeSeparators(file.fileName()).toStdWString(),
                                          QDir::toNativeSeparators(target).toStdWString(), error))
            throw Failure(QString::fromStdWString(error));
    } catch (const Failure &) {
        file.close();
        file.remove();
        throw;
    }
    killPoint("replaced");
}
#else
// The old file, held open across the rename that unlinks it: freeing a large file's blocks
// took the rename 30 ms per 100 MB, which the save then waits for. Let go on a thread of its
// own, where the last close frees them while the user goes on.
// The old files' closes under way, each on a thread of its own, joined once it has ended (at
// the next close) or at finishReleases().
class LateCloses
{
public:
    static LateCloses &instance()
    {
        static LateCloses closes;
        return closes;
    }
    ~LateCloses() { finish(); }

    void close(int fd)
    {
        auto done = std::make_shared<std::atomic_bool>(false);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto at = m_closes.begin(); at != m_closes.end();) {
            if (*at->done) {
                at->thread.join();
                at = m_closes.erase(at);
            } else {
                ++at;
            }
        }
        m_closes.push_back({std::thread([fd, done] {
                                ::close(fd);
                                *done = true;
                            }),
                            done});
    }

    void finish()
    {
        std::vector<Close> closes;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            closes.swap(m_closes);
        }
        for (Close &close : closes)
            close.thread.join();
    }

private:
    struct Close
    {
        std::thread thread;
        std::shared_ptr<std::atomic_bool> done;
    };
    std::mutex m_mutex;
    std::vector<Close> m_closes;
};

class OldFileHold
{
public:
    explicit OldFileHold(const QString &target, const ExistingFile &old)
        : m_fd(old.exists && S_ISREG(old.status.st_mode)
                   ? ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                   : -1)
    {}
    ~OldFileHold()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OldFileHold(const OldFileHold &) = delete;
    OldFileHold &operator=(const OldFileHold &) = delete;

    void releaseLater()
    {
        if (m_fd < 0)
            return;
        LateCloses::instance().close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The new file, written beside the old one: with no name at all where the file system can
// make one so (O_TMPFILE), else under a hidden name of SaveTemporary's, held locked while it is
// written so that no other save takes it for one a killed save left. Owner-only until the
// rename (a new script's mode is the umask's, never executable before it is whole).
class NewFileBeside
{
public:
    NewFileBeside(const QString &target, bool replacing) : m_target(target)
    {
        const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
        const mode_t mode = replacing ? 0600 : 0666;
#ifdef O_TMPFILE
        m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#endif
        if (m_fd >= 0) {
            (void)::flock(m_fd, LOCK_EX | LOCK_NB); // for the moment it has a name, below
            return;
        }
        const QString stem = SaveTemporary::stemFor(target);
        for (;;) {
            m_name = stem + QString::number(QRandomGenerator::global()->generate64(), 36);
            m_fd = ::open(QFile::encodeName(m_name).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
            if (m_fd >= 0)
                break;
            if (errno != EEXIST)
                throw Failure(systemText(errno));
        }
        (void)::flock(m_fd, LOCK_EX | LOCK_NB);
    }
    ~NewFileBeside()
    {
        if (m_fd >= 0) {
            if (!m_name.isEmpty())
                ::unlink(QFile::encodeName(m_name).constData());
            ::close(m_fd);
        }
    }
    NewFileBeside(const NewFileBeside &) = delete;
    NewFileBeside &operator=(const NewFileBeside &) = delete;

    int handle() const { return m_fd; }

    // Puts the written file in the target's place in one step: a file with no name is given a
    // hidden one first, then renamed over the target.
    void replaceTarget()
    {
        if (m_name.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
            const QString stem = SaveTemporary::stemFor(m_target);
            for (;;) {
                m_name = stem + QString::number(QRandomGenerator::global()->generate64(), 36);
                if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(m_name).constData(),
                             AT_SYMLINK_FOLLOW) == 0)
                    break;
                const int error = errno;
                if (error != EEXIST) {
                    m_name.clear();
                    throw Failure(systemText(error));
                }
            }
        }
        if (::rename(QFile::encodeName(m_name).constData(), QFile::encodeName(m_target).constData()) != 0)
            throw Failure(systemText(errno));
        m_name.clear(); // it is the target now
    }

private:
    QString m_target;
    QString m_name; // empty while the file has none
    int m_fd = -1;
};

void writeReplacing(const QString &target, const Pieces &bytes, const ExistingFile &old, Refusal *refusal)
{
    OldFileHold oldFile(target, old);
    SaveTemporary::removeLeftFor(target);
    std::optional<NewFileBeside> made;
    try {
        made.emplace(target, old.exists);
    } catch (const Failure &) {
        *refusal = Refusal::Folder;
        throw;
    }
    QFile file;
    if (!file.open(made->handle(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        throw Failure(file.errorString());
    if (old.exists)
        giveOldOwner(made->handle(), old);
    writeAll(file, bytes, "half-written");
    DiskWrite::syncFile(file);
    killPoint("temporary-written");
    if (old.exists)
        giveOldMode(made->handle(), old, refusal);
    made->replaceTarget();
    killPoint("replaced");
    // The rename itself: else a power cut right after a reported save may bring the old back.
    DiskWrite::syncFolder(QFileInfo(target).absolutePath());
    oldFile.releaseLater();
}
#endif

// Puts the old content back after a failed write in place; the text to add to the failure's:
// nothing when it is back, else where it still is.
QString restore(const QString &target, const QByteArray &oldContent, const QString &copy)
{
    QFile file(target);
    try {
        if (!file.open(QIODevice::WriteOnly))
            throw Failure(file.errorString());
        writeAll(file, oldContent, "half-restored");
        DiskWrite::truncate(file, oldContent.size());
        DiskWrite::syncFile(file);
    } catch (const Failure &failure) {
        return QStringLiteral("\n\nСтарое содержимое вернуть в файл не удалось (%1); оно сохранено в %2")
            .arg(failure.description(), copy);
    }
    OldContentCopy::remove(copy);
    return QString();
}

// Over a complete, synced copy of the old content, which goes only once the new is synced:
// whatever moment the program dies at, the old content exists whole, in the file or the copy.
void writeInPlace(const QString &target, const Pieces &bytes)
{
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite))
        throw Failure(file.errorString());
    const QByteArray oldContent = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(file.errorString());
    const QString copy = OldContentCopy::write(target, oldContent);
    killPoint("copy-written");
    try {
        const qint64 written = writeAll(file, bytes, "half-written-in-place");
        killPoint("written-in-place");
        DiskWrite::truncate(file, written);
        DiskWrite::syncFile(file);
    } catch (const Failure &failure) {
        file.close();
        throw Failure(failure.description() + restore(target, oldContent, copy));
    }
    killPoint("synced-in-place");
    file.close();
    OldContentCopy::remove(copy);
}

} // namespace

void write(const QString &path, const QByteArray &bytes, InPlace inPlace)
{
    write(path, halvesOf(bytes), inPlace);
}

void write(const QString &path, const Pieces &bytes, InPlace inPlace)
{
    const QString target = resolveTarget(path);
    const ExistingFile old = inspect(target);
    const bool mayWriteInPlace = inPlace == InPlace::Allowed && old.exists;
    if (old.severalLinks && mayWriteInPlace) {
        writeInPlace(target, bytes);
        return;
    }
    Refusal refusal = Refusal::None;
    try {
        writeReplacing(target, bytes, old, &refusal);
    } catch (const Failure &) {
        // In place, the file keeps its folder's refusal out of the way, and its own mode.
        if (refusal == Refusal::None || !mayWriteInPlace)
            throw;
        writeInPlace(target, bytes);
    }
}

void finishReleases()
{
#ifndef Q_OS_WIN
    LateCloses::instance().finish();
#endif
}

} // namespace SafeFileWriter

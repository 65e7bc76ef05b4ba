#include "SafeFileWriter.h"

#include "core/Failure.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace SafeFileWriter {
namespace {

struct ExistingFile
{
    bool exists = false;
    bool severalLinks = false;
#ifdef Q_OS_UNIX
    struct stat status {};
#endif
};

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
    if (::stat(QFile::encodeName(target).constData(), &file.status) == 0) {
        file.exists = true;
        file.severalLinks = S_ISREG(file.status.st_mode) && file.status.st_nlink > 1;
    }
#else
    file.exists = QFileInfo::exists(target);
#endif
    return file;
}

// Writes all of `bytes` and flushes them; false (with the device's error text kept by the
// caller) on a short write or a failed flush, which Qt 6.4's commit() would not notice.
bool writeAll(QFileDevice &device, const QByteArray &bytes)
{
    return device.write(bytes) == bytes.size() && device.flush();
}

void giveOldAttributes(QSaveFile &file, const ExistingFile &old)
{
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    ::fchmod(fd, old.status.st_mode & 07777);
    // The owner can only be given by a privileged process; the group by members of it.
    if (::fchown(fd, old.status.st_uid, old.status.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), old.status.st_gid);
    // A set-id bit is cleared by chown: set the mode again.
    ::fchmod(fd, old.status.st_mode & 07777);
#else
    // Windows gives a new file the rights of its folder, as for any file saved there.
    Q_UNUSED(file);
    Q_UNUSED(old);
#endif
}

void writeReplacing(const QString &target, const QByteArray &bytes, const ExistingFile &old,
                    bool *folderRefused)
{
    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        *folderRefused = true;
        throw Failure(file.errorString());
    }
    if (old.exists)
        giveOldAttributes(file, old);
    if (!writeAll(file, bytes)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Failure(reason);
    }
    if (!file.commit())
        throw Failure(file.errorString());
}

void restore(const QString &target, const QByteArray &oldContent)
{
    QFile file(target);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        writeAll(file, oldContent);
}

void writeInPlace(const QString &target, const QByteArray &bytes)
{
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite))
        throw Failure(file.errorString());
    const QByteArray oldContent = file.readAll();
    if (!file.seek(0) || !writeAll(file, bytes) || !file.resize(bytes.size())) {
        const QString reason = file.errorString();
        file.close();
        restore(target, oldContent);
        throw Failure(reason);
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        restore(target, oldContent);
        throw Failure(reason);
    }
}

} // namespace

void write(const QString &path, const QByteArray &bytes, InPlace inPlace)
{
    const QString target = resolveTarget(path);
    const ExistingFile old = inspect(target);
    const bool mayWriteInPlace = inPlace == InPlace::Allowed && old.exists;
    if (old.severalLinks && mayWriteInPlace) {
        writeInPlace(target, bytes);
        return;
    }
    bool folderRefused = false;
    try {
        writeReplacing(target, bytes, old, &folderRefused);
    } catch (const Failure &) {
        if (!(folderRefused && mayWriteInPlace && QFileInfo(target).isWritable()))
            throw;
        writeInPlace(target, bytes);
    }
}

} // namespace SafeFileWriter

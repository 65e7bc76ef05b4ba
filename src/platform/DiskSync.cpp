/*
 * Forces a file's content, and separately the folder entries that name it, to the disk, and turns
 * a system error into a Failure. The two functions share no state, and syncing one does not stand
 * in for the other.
 */
#include "DiskSync.h"

#include "core/Failure.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#else
#include <io.h>
#endif

namespace DiskSync {
namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

void syncFile(QFileDevice &file)
{
    // Qt's own buffer has to reach the system first, since the sync below covers only what the
    // system already holds.
    if (!file.flush())
        throw Failure(file.errorString());
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0)
        throw Failure(systemText(errno));
#else
    if (::_commit(file.handle()) != 0)
        throw Failure(systemText(errno));
#endif
}

void syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(systemText(errno));
    const int result = ::fsync(fd);
    // Saved at once, because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder (EINVAL): their renames are as safe as they get.
    if (result != 0 && error != EINVAL)
        throw Failure(systemText(error));
#else
    Q_UNUSED(folder);
#endif
}

} // namespace DiskSync

// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiskWrite.h"

#include "core/Failure.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#else
#include "WindowsError.h"
#include <io.h>
#include <windows.h>
#endif

namespace DiskWrite {
#ifdef Q_OS_UNIX
namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace
#endif

void writeAt(QFileDevice &file, qint64 offset, const char *data, qint64 size)
{
#ifdef Q_OS_UNIX
    if (!file.flush())
        throw Failure(file.errorString());
    const int fd = file.handle();
    while (size > 0) {
        // At most 1 GB at a time, which every system takes in one call.
        const ssize_t n = ::pwrite(fd, data, size_t(qMin<qint64>(size, 1 << 30)), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // a short write is followed by one that says why
            throw Failure(systemText(n < 0 ? errno : EIO));
        data += n;
        offset += n;
        size -= n;
    }
#else
    if (!file.seek(offset) || file.write(data, size) != size || !file.flush())
        throw Failure(file.errorString());
#endif
}

void truncate(QFileDevice &file, qint64 size)
{
#ifdef Q_OS_UNIX
    if (!file.flush())
        throw Failure(file.errorString());
    if (::ftruncate(file.handle(), off_t(size)) != 0)
        throw Failure(systemText(errno));
#else
    if (!file.resize(size))
        throw Failure(file.errorString());
#endif
}

void startWriteBack(QFileDevice &file, qint64 offset, qint64 size)
{
#ifdef Q_OS_LINUX
    // Only a wish: a failure to write shows at the sync.
    (void)::sync_file_range(file.handle(), off64_t(offset), off64_t(size), SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(size);
#endif
}

void syncFile(QFileDevice &file)
{
    if (!file.flush())
        throw Failure(file.errorString());
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0)
        throw Failure(systemText(errno));
#else
    // Through the handle the file is open with: a second handle by name would be refused while
    // a temporary file is open without sharing.
    const HANDLE handle = HANDLE(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle))
        throw Failure(QString::fromStdWString(winerr::message(GetLastError())));
#endif
}

void syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(systemText(errno));
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder (EINVAL): their renames are as safe as they get.
    if (result != 0 && error != EINVAL)
        throw Failure(systemText(error));
#else
    Q_UNUSED(folder);
#endif
}

} // namespace DiskWrite

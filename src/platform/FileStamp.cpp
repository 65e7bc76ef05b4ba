// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileStamp.h"

#include "core/Failure.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#else
#include "WindowsError.h"

#include <io.h>
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Both of() and at() build their stamps here, so stamps of an unchanged file compare equal
// whichever way they were taken.
FileStamp fromStatus(const struct stat &status)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = quint64(status.st_dev);
    stamp.fileId = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    // Seconds are widened to 64 bits before the multiplication: 5 s and 20 ns give 5000000020.
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return stamp;
}
#else
// On failure the stamp is left as it was and GetLastError() still holds the reason, which of()
// reports.
bool fromHandle(HANDLE handle, FileStamp &stamp)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    stamp.exists = true;
    stamp.device = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 4294967298.
    stamp.fileId = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // In 100 ns units: ten units past the start of 1970 become 1000 ns below.
    const qint64 written =
        qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
    // FILETIME counts 100 ns from 1601; the stamp counts from 1970, as on Unix.
    stamp.modifiedNs = (written - 116444736000000000LL) * 100;
    return true;
}
#endif

} // namespace

FileStamp FileStamp::of(QFile &file)
{
#ifdef Q_OS_UNIX
    struct stat status
    {};
    // The handle stays with the file that was opened, even if its path has since been given to
    // another one.
    if (::fstat(file.handle(), &status) != 0)
        throw Failure(QString::fromLocal8Bit(std::strerror(errno)));
    return fromStatus(status);
#else
    // From the open handle: a rewrite in the same millisecond as the read (QFileInfo's
    // resolution) would otherwise pass for no change.
    FileStamp stamp;
    if (!fromHandle(HANDLE(_get_osfhandle(file.handle())), stamp))
        throw Failure(QString::fromStdWString(winerr::message(GetLastError())));
    return stamp;
#endif
}

FileStamp FileStamp::at(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status
    {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return fromStatus(status);
#else
    // Opened for its attributes alone, sharing everything: another program's open is not hindered.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    FileStamp stamp;
    if (!fromHandle(handle, stamp))
        stamp = {};
    CloseHandle(handle);
    return stamp;
#endif
}

bool FileStamp::sameFile(const QString &a, const QString &b)
{
    // Comes before the comparison of text, so that two empty paths are not taken for one file.
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Equal paths are the same without a look at the disk, even when no file is there.
    if (a == b)
        return true;
    const FileStamp first = at(a);
    const FileStamp second = at(b);
    // Two missing files have equal default stamps, hence the checks of exists. Size and time are
    // left out, since a write between the two calls may change them.
    return first.exists && second.exists && first.device == second.device && first.fileId == second.fileId;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveTemporary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace SaveTemporary {

namespace {
const QString kMark = QStringLiteral(".korvel-save-");
}

QString stemFor(const QString &target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + kMark;
}

bool isTemporaryOf(const QString &fileName, const QString &target)
{
    const QString start = QLatin1Char('.') + QFileInfo(target).fileName() + kMark;
    return fileName.size() > start.size() && fileName.startsWith(start);
}

int removeLeftFor(const QString &target)
{
    const QDir folder = QFileInfo(target).absoluteDir();
    const QString pattern = QLatin1Char('.') + QFileInfo(target).fileName() + kMark + QLatin1Char('*');
    int removed = 0;
    for (const QString &name : folder.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isTemporaryOf(name, target))
            continue;
        const QString path = folder.filePath(name);
#ifdef Q_OS_UNIX
        // A save in progress, in this program or another, holds its temporary locked.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        // Closed before the unlink: no save reopens a name it did not make, and a file still
        // open when it is unlinked stays in sight on FUSE (as .fuse_hidden…) until closed.
        ::close(fd);
        removed += !held && ::unlink(QFile::encodeName(path).constData()) == 0 ? 1 : 0;
#else
        // Windows: a temporary being written is open without delete sharing, and stays.
        removed += QFile::remove(path) ? 1 : 0;
#endif
    }
    return removed;
}

} // namespace SaveTemporary

// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifndef _WIN32
#include <cerrno>
#include <sys/stat.h>
#endif

bool makePrivateFolder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return true;
#ifdef _WIN32
    return QDir().mkpath(path); // under the user's profile, which others may not enter
#else
    // Each missing folder on the way is made with mode 0700 at once, whatever the umask (000
    // would make a mkpath's folders everyone's, and another user could swap what they hold);
    // folders that are there already stay as they are.
    QStringList missing;
    for (QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo(at).exists();
         at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (at == QFileInfo(at).path())
            break;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(path).isDir();
#endif
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExecutableFolder.h"

#include <QCoreApplication>
#include <QDir>

QString executableFolder()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString joinNative(const QString &folderGiven, const QString &fileName)
{
    // A folder may come with Qt's forward slashes (as QTemporaryDir gives it on Windows).
    const QString folder = QDir::toNativeSeparators(folderGiven);
    const QString separator = QDir::separator();
    if (folder.endsWith(separator))
        return folder + fileName;
    return folder + separator + fileName;
}

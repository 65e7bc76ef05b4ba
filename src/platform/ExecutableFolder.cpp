#include "ExecutableFolder.h"

#include <QCoreApplication>
#include <QDir>

QString executableFolder()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString joinNative(const QString &folder, const QString &fileName)
{
    const QString separator = QDir::separator();
    if (folder.endsWith(separator))
        return folder + fileName;
    return folder + separator + fileName;
}

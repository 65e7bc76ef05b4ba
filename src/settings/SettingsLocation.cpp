// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsLocation.h"

#include "platform/ExecutableFolder.h"
#include "settings/UserSettings.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

bool sameFolder(const QString &a, const QString &b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// A new file can be made in it by this user (the settings file is written beside, then
// renamed over, so the folder must take new files).
bool userMayWriteIn(const QString &folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return true;
#else
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
#endif
}

} // namespace

QString settingsFolder(const SettingsPlaces &places)
{
    if (QFileInfo::exists(joinNative(places.programFolder, QStringLiteral("Korvel.ini"))))
        return places.programFolder;
    if (userMayWriteIn(places.programFolder) && !sameFolder(places.programFolder, places.systemProgramFolder))
        return places.programFolder;
    return places.userFolder;
}

QString settingsFolder(const QString &programFolder)
{
#ifdef Q_OS_WIN
    // The installer puts the program in a folder of the user's own.
    return programFolder;
#else
    return settingsFolder({programFolder, UserSettings::folder(), QStringLiteral(KORVEL_INSTALL_BINDIR)});
#endif
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserSettings.h"

#include "platform/ExecutableFolder.h"
#include "platform/PrivateFolder.h"
#include "platform/UserFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace UserSettings {

// Works out where the user's configuration file lives and opens it as an INI store. folder and
// path only compute names; open alone touches the disk, making the folder before QSettings is
// given the path.
QString folder()
{
    return userFolder("APPDATA", QStringLiteral("Roaming"), "XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString path()
{
    return joinNative(folder(), QStringLiteral("korvel.conf"));
}

std::unique_ptr<QSettings> open()
{
    makePrivateFolder(folder());
    return std::make_unique<QSettings>(path(), QSettings::IniFormat);
}

} // namespace UserSettings

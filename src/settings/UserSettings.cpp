#include "UserSettings.h"

#include "platform/ExecutableFolder.h"
#include "platform/UserFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace UserSettings {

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
    const QString dir = folder();
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return std::make_unique<QSettings>(path(), QSettings::IniFormat);
}

} // namespace UserSettings

#include "UserSettings.h"

#include "platform/ExecutableFolder.h"
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace UserSettings {

QString folder()
{
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/AppData/Roaming");
    return joinNative(base, QStringLiteral("Korvel"));
#else
    // XDG: a relative XDG_CONFIG_HOME is invalid and must be ignored.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return joinNative(base, QStringLiteral("korvel"));
#endif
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

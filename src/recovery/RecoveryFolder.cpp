#include "RecoveryFolder.h"

#include "core/Failure.h"
#include "platform/ExecutableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace RecoveryFolder {

QString path()
{
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/AppData/Local");
    return joinNative(joinNative(base, QStringLiteral("Korvel")), QStringLiteral("recovery"));
#else
    // XDG: a relative XDG_CACHE_HOME is invalid and must be ignored.
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return joinNative(joinNative(base, QStringLiteral("korvel")), QStringLiteral("recovery"));
#endif
}

void ensure(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() && !QDir().mkpath(folder))
        throw Failure(QStringLiteral("Не удалось создать папку %1.").arg(QDir::toNativeSeparators(folder)));
#ifndef Q_OS_WIN
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // The folder may hold another user's reach (a shared cache folder): its copies are the
    // owner's alone, whatever it was made with.
    QFile::Permissions now = QFile::permissions(folder);
    now &= ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    if (now != ownerOnly && !QFile::setPermissions(folder, ownerOnly))
        throw Failure(QStringLiteral("Не удалось закрыть папку %1 от других пользователей.")
                          .arg(QDir::toNativeSeparators(folder)));
#endif // on Windows %LOCALAPPDATA% is the user's own already
}

} // namespace RecoveryFolder

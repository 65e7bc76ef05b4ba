// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoveryFolder.h"

#include "core/Failure.h"
#include "platform/ExecutableFolder.h"
#include "platform/PrivateFolder.h"
#include "platform/UserFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace RecoveryFolder {

QString path()
{
    return joinNative(userFolder("LOCALAPPDATA", QStringLiteral("Local"), "XDG_CACHE_HOME", QStringLiteral(".cache")),
                      QStringLiteral("recovery"));
}

void ensure(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() && !makePrivateFolder(folder))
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

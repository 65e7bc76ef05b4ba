// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserFolder.h"

#include "ExecutableFolder.h"

#include <QDir>

// Builds the path of the program's per-user folder from an environment variable, or from a folder
// under the home directory when the variable gives nothing usable. A variable set to an empty
// string counts as unset. Each platform's build uses its own pair of parameters and ignores the
// other.
QString userFolder(const char *windowsVariable, const QString &windowsFallback, const char *xdgVariable,
                   const QString &xdgFallback)
{
#ifdef Q_OS_WIN
    Q_UNUSED(xdgVariable);
    Q_UNUSED(xdgFallback);
    QString base = qEnvironmentVariable(windowsVariable);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/AppData/") + windowsFallback;
    return joinNative(base, QStringLiteral("Korvel"));
#else
    Q_UNUSED(windowsVariable);
    Q_UNUSED(windowsFallback);
    QString base = qEnvironmentVariable(xdgVariable);
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QLatin1Char('/') + xdgFallback;
    return joinNative(base, QStringLiteral("korvel"));
#endif
}

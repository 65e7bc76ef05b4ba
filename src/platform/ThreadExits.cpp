// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThreadExits.h"

#include <QRegularExpression>
#include <QtGlobal>

void keepThreadExitsSafe()
{
#if defined(Q_OS_WIN) && defined(__MINGW32__)
    // Qt reads the switch once, at the first expression it compiles: compiled here, so that
    // the programs Korvel starts do not inherit the switch.
    const char *const name = "QT_ENABLE_REGEXP_JIT";
    const bool wasSet = qEnvironmentVariableIsSet(name);
    const QByteArray was = qgetenv(name);
    qputenv(name, "0");
    QRegularExpression(QStringLiteral("^$")).optimize();
    if (wasSet)
        qputenv(name, was);
    else
        qunsetenv(name);
#endif
}

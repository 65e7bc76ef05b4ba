// SPDX-License-Identifier: GPL-3.0-or-later
#include "KillPoint.h"

#include <QByteArray>
#include <QtGlobal>

#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

void killPoint(const char *step)
{
#ifndef KORVEL_KILL_POINTS
    Q_UNUSED(step); // a program built without tests has no such hook
#else
    static const QByteArray wanted = qgetenv("KORVEL_KILL_AT");
    if (wanted.isEmpty() || wanted != step)
        return;
#ifdef Q_OS_UNIX
    ::kill(::getpid(), SIGKILL);
#else
    std::abort();
#endif
#endif
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStandardPaths>
#include <QtTest>

// Tests that run scripts need a perl. Debian's is part of the Linux setup, and its absence
// there is a fault; the Windows suite under Wine has no Windows perl (Strawberry Perl) to run,
// so there those tests skip and the rest of the preview, the server's HTTP side, still runs.
#ifdef _WIN32
#define SKIP_WITHOUT_PERL()                                                                                            \
    do {                                                                                                               \
        if (QStandardPaths::findExecutable(QStringLiteral("perl")).isEmpty())                                          \
            QSKIP("no Windows perl on PATH to run the scripts");                                                       \
    } while (false)
#else
#define SKIP_WITHOUT_PERL()                                                                                            \
    do {                                                                                                               \
    } while (false)
#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtTest>

// A test that needs a program the machine lacks (sshd, chromium): outside CI it skips, saying
// which package brings it; in CI (CI=true) that is a failure, so that a suite which lost a part
// of its machine cannot stay green by skipping what the part would have tested.
#define SKIP_OR_FAIL_MISSING(message)                                                                                  \
    do {                                                                                                               \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                                       \
            QFAIL(qPrintable(QStringLiteral("missing in CI: ") + (message)));                                         \
        QSKIP(qPrintable(message));                                                                                    \
    } while (false)

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A per-user folder of the program's, in the platform's own notation: on Windows
// %<windowsVariable>%\Korvel (the user's profile's AppData\<windowsFallback> when unset);
// elsewhere $<xdgVariable>/korvel, or ~/<xdgFallback>/korvel when the variable is unset or
// relative (which XDG says to ignore).
QString userFolder(const char *windowsVariable, const QString &windowsFallback, const char *xdgVariable,
                   const QString &xdgFallback);

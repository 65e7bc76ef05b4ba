// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#ifdef _WIN32
#include "platform/WindowsError.h"

#include <windows.h>
#endif

// The system's own words for a file that is not there, as the program shows them.
inline QString fileNotFoundText()
{
#ifdef _WIN32
    return QString::fromStdWString(winerr::message(ERROR_FILE_NOT_FOUND));
#else
    return QStringLiteral("No such file or directory");
#endif
}

// The system's own words for a file that may not be written.
inline QString accessDeniedText()
{
#ifdef _WIN32
    return QString::fromStdWString(winerr::message(ERROR_ACCESS_DENIED));
#else
    return QStringLiteral("Permission denied");
#endif
}

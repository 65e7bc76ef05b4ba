// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The folder that holds the running program, in the platform's own notation.
QString executableFolder();

// `folder` and `fileName` joined with the platform's separator.
QString joinNative(const QString &folder, const QString &fileName);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// A window's icon drawn for the program, in the sizes the program is built with for a window
// (src/CMakeLists.txt).
QIcon programIcon(const QString &name);

// A picture drawn for the program.
QPixmap programPicture(const QString &name);

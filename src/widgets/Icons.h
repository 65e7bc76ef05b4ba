// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// An icon drawn for the program, from its pictures in every size they come in.
QIcon programIcon(const QString &name);

// A picture drawn for the program.
QPixmap programPicture(const QString &name);

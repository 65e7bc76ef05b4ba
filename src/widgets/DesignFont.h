// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

// "MS Sans Serif", the font the program's windows were laid out in, at `pointSize`. Where it
// is missing, a sans-serif of about its width takes its place, so that texts fit their boxes.
QFont designFont(qreal pointSize);

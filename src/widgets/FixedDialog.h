// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Qt>

// The frame of the program's dialogs: a title with a close box, no minimise or maximise
// button, and a size that the user cannot change.
inline constexpr Qt::WindowFlags kFixedDialogFrame = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                                                     | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

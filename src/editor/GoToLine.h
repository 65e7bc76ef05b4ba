// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LinePosition.h"

class QsciScintillaBase;

// Puts the caret at `place` in `pane`, brought within the text (a column past the line's end
// is its end; columns count characters, not bytes). A line out of sight comes to the middle of
// the view, with the text before it above; a line in sight stays where it is.
void goToLine(QsciScintillaBase &pane, LinePosition place);

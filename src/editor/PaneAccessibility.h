// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// QScintilla's accessibility support counts the characters from the start of the text up to
// the caret on every keystroke, caret move and repaint: a fifth of a second each at the end of
// a 20 MB script, even when no assistive technology listens. So while none is active the
// editor pane is described by the plain widget interface and does not report each inserted or
// deleted piece of text; QScintilla's full support comes back as soon as one becomes active.
namespace PaneAccessibility {

// Puts the rule in place, once for every pane.
void install();
// Whether assistive technology listens: then the panes report every change of their text
// (EditorPane::updateChangeNotifications()).
bool listening();

} // namespace PaneAccessibility

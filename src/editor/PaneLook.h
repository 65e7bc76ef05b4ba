// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>

class QsciLexerPerl;
class QsciScintilla;

// How the editor pane looks: one font for the text, every syntax style and the line numbers;
// colour in the letters on a plain background; a line number margin and nothing else in it.
namespace PaneLook {

// The family the system draws `font` in: the first of its families that the system has, or the
// one Qt falls back to when it has none of them.
QString shownFamily(const QFont &font);

// Scintilla takes a font by its first family alone: the one of the design font's list that
// the system has (without "MS Sans Serif", Wine made the pane a serif).
QFont font();

// The background of a brace and the one that matches it, next to the caret; and of a brace
// that matches none, as the lexer's errors.
QColor matchedBrace();
QColor unmatchedBrace();

// Gives `pane` and its `lexer` the look. It sets folding off, which sets the modification
// notifications afresh: the pane sets its own after.
void apply(QsciScintilla &pane, QsciLexerPerl &lexer);

} // namespace PaneLook

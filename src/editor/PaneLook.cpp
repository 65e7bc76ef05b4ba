// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaneLook.h"

#include "widgets/DesignFont.h"

#include <Qsci/qsciscintilla.h>
#include <Qsci/qscilexerperl.h>

#include <QColor>
#include <QFontDatabase>
#include <QFontInfo>

namespace PaneLook {

QString shownFamily(const QFont &font)
{
#ifndef Q_OS_WIN
    // Read from the font database, the answer costs no font of its own and no search for
    // stand-ins of the families the system lacks: a millisecond of every start. On Windows a
    // name can also stand for another through the registry's substitutes, which the database's
    // list leaves out: there Qt's own match decides.
    // A family that more than one foundry makes is listed as "Family [Foundry]".
    QStringList installed = QFontDatabase::families();
    for (QString &name : installed)
        name = name.section(QStringLiteral(" ["), 0, 0);
    for (const QString &family : font.families())
        for (const QString &name : std::as_const(installed))
            if (name.compare(family, Qt::CaseInsensitive) == 0)
                return name;
#endif
    return QFontInfo(font).family();
}

QFont font()
{
    QFont font = designFont(12);
    font.setFamilies({shownFamily(font)});
    return font;
}

QColor matchedBrace()
{
    return QColor(0xCC, 0xDD, 0xFF); // the caret line's blue, deeper
}

QColor unmatchedBrace()
{
    return QColor(0xFF, 0xE0, 0xE0); // the lexer's errors' paper
}

void apply(QsciScintilla &pane, QsciLexerPerl &lexer)
{
    const QFont font = PaneLook::font();
    lexer.setDefaultFont(font);
    lexer.setFont(font); // every style, so no style turns bold or italic
    // Colour is in the letters; backgrounds stay plain but for documentation and errors.
    lexer.setPaper(Qt::white);
    lexer.setPaper(QColor(0xEE, 0xF7, 0xEE), QsciLexerPerl::POD);
    lexer.setPaper(QColor(0xFF, 0xE0, 0xE0), QsciLexerPerl::Error);
    // The default style is blanks to the lexer, and all of a text shown plain or not yet
    // coloured: black reads better there than the lexer's grey.
    lexer.setColor(Qt::black, QsciLexerPerl::Default);
    pane.setFont(font);
    pane.setMarginsFont(font);

    pane.setMarginLineNumbers(0, true);
    pane.setMarginsBackgroundColor(QColor(0xF0, 0xF0, 0xF0));
    pane.setMarginsForegroundColor(QColor(0x80, 0x80, 0x80));
    pane.setMarginWidth(1, 0);
    pane.setFolding(QsciScintilla::NoFoldStyle);
    // QScintilla shows annotations by default, and then every switch of document measures
    // each line's annotations: 35 of the 47 ms that showing a loaded 100 MB document took.
    // The program has none.
    pane.setAnnotationDisplay(QsciScintilla::AnnotationHidden);

    pane.setCaretLineVisible(true);
    pane.setCaretLineBackgroundColor(QColor(0xF5, 0xF8, 0xFF));
    pane.setCaretWidth(2);
    // A brace beside the caret and its partner stand out from the caret line; the letters keep
    // the font and take the plain text's black, or an error's red.
    pane.setMatchedBraceBackgroundColor(matchedBrace());
    pane.setMatchedBraceForegroundColor(Qt::black);
    pane.setUnmatchedBraceBackgroundColor(unmatchedBrace());
    pane.setUnmatchedBraceForegroundColor(QColor(0xB0, 0x00, 0x00));
    pane.setBraceMatching(QsciScintilla::SloppyBraceMatch);
    pane.setTabWidth(4);
    pane.setWrapMode(QsciScintilla::WrapNone);
    // The horizontal scroll bar appears once a line is wider than the pane, not before.
    pane.SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1UL);
    pane.SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1UL);
    pane.setFrameShape(QFrame::NoFrame);
}

} // namespace PaneLook

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "core/FileDialog.h"
#include "editor/BackgroundLoad.h"
#include "editor/EditorPane.h"
#include "editor/Indentation.h"
#include "editor/PaneLook.h"
#include "editor/ScintillaDocument.h"
#include "editor/ScintillaLoader.h"
#include "support/GatedSource.h"
#include "support/ScriptedDialogs.h"
#include "widgets/DesignFont.h"

#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexerperl.h>

#include <QAccessible>
#include <QPointer>
#include <QSemaphore>
#include <QtTest>

#include <memory>

// Drives the editor pane from outside, with key presses, Scintilla messages and loads, and
// compares the bytes, caret, undo history and document references that result. Each test builds
// its own pane, so the tests share no text. What they do share is the application's accessibility
// switch, which the tests that turn it on turn off again. The background loads use a source held
// by a gate: a test looks at the pane while the load cannot end, then opens the gate and waits for
// the end.
class tst_editor : public QObject
{
    Q_OBJECT

private slots:
    void bytesGoInAndOutUnchanged_data();
    void bytesGoInAndOutUnchanged();
    void enterInsertsTheDocumentsLineEnd_data();
    void enterInsertsTheDocumentsLineEnd();
    void undoCannotBringBackTheOldDocument();
    void levelIsTheFilesOwn_data();
    void levelIsTheFilesOwn();
    void lineIndentationFromALevel_data();
    void lineIndentationFromALevel();
    void typingKeepsTheIndentation_data();
    void typingKeepsTheIndentation();
    void enterWithItsIndentationIsOneUndoStep();
    void tabShiftsTheSelectedLines_data();
    void tabShiftsTheSelectedLines();
    void matchingBracesAreMarked_data();
    void matchingBracesAreMarked();
    void lineNumbersKeepUpWithTyping_data();
    void lineNumbersKeepUpWithTyping();
    void firstLineLongerThanALimit_data();
    void firstLineLongerThanALimit();
    void perlColoursInOneFont();
    void paneFamilyIsTheOneQtWouldDraw_data();
    void paneFamilyIsTheOneQtWouldDraw();
    void largeTextIsColouredInTheBackground();
    void hugeTextIsPlainWithoutStyleBytes();
    void abandonedLoadBringsBackTheText_data();
    void abandonedLoadBringsBackTheText();
    void backgroundLoadShowsOnlyAWholeShowableText_data();
    void backgroundLoadShowsOnlyAWholeShowableText();
    void cancelledLoadLeavesThePaneAsItWas_data();
    void cancelledLoadLeavesThePaneAsItWas();
    void firstScreenShowsWhileTheRestComesIn();
    void cancelAtTheFirstScreenBringsBackTheText_data();
    void cancelAtTheFirstScreenBringsBackTheText();
    void documentHandleIsOneReference();
    void loadsLetGoOfTheDocumentsTheyReplace_data();
    void loadsLetGoOfTheDocumentsTheyReplace();
    void backgroundLoadLetsGoOfItsDocuments_data();
    void backgroundLoadLetsGoOfItsDocuments();
    void releasedKeysLeaveTheRestBound();
    void fullAccessibilityOnlyWhileAssistiveTechnologyListens();
    void editsAreReportedLoadsAreNot_data();
    void editsAreReportedLoadsAreNot();
    void fileDialogKeepsItsFolderAndAnswer();
    void blankNameMeansNothingChosen_data();
    void blankNameMeansNothingChosen();
};

void tst_editor::bytesGoInAndOutUnchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // The length is given because a QByteArray made from the literal alone would stop at the first
    // NUL: a, NUL, b, NUL, NUL, c and LF are 7 bytes.
    QTest::newRow("NUL bytes") << QByteArray("a\0b\0\0c\n", 7);
    // The pane is told LF, and yet the CR LF, the lone CR and the CR CR LF must come back as they
    // are: the document's line end governs what Enter inserts, not what was loaded.
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\rd\r\r\n");
    QTest::newRow("Cyrillic") << QByteArray("print \"Привет, мир\";\n");
    QTest::newRow("BOM kept") << QByteArray("\xEF\xBB\xBF#!/usr/bin/perl\n");
}

void tst_editor::bytesGoInAndOutUnchanged()
{
    QFETCH(QByteArray, bytes);
    EditorPane pane;
    // Another text goes in first, so that in the empty row too the load has something to replace.
    pane.replaceAll("something else", LineEnd::Lf);
    pane.replaceAll(bytes, LineEnd::Lf);
    QCOMPARE(pane.bytes(), bytes);
}

void tst_editor::enterInsertsTheDocumentsLineEnd_data()
{
    QTest::addColumn<int>("lineEnd");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("LF") << int(LineEnd::Lf) << QByteArray("ab\n");
    QTest::newRow("CR LF") << int(LineEnd::CrLf) << QByteArray("ab\r\n");
    QTest::newRow("CR") << int(LineEnd::Cr) << QByteArray("ab\r");
}

void tst_editor::enterInsertsTheDocumentsLineEnd()
{
    QFETCH(int, lineEnd);
    QFETCH(QByteArray, expected);
    EditorPane pane;
    pane.replaceAll("ab", LineEnd(lineEnd));
    // The caret goes behind the text first, so that Enter adds the line end after "ab" and not in
    // front of it.
    pane.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClick(&pane, Qt::Key_Return);
    QCOMPARE(pane.bytes(), expected);
    QCOMPARE(int(pane.lineEnd()), lineEnd);
}

// Each row crosses a change in the number of digits: 98 + 3 = 101 lines, 997 + 5 = 1002, and 1003
// - 5 = 998, where the margin has to become narrower again. A negative count stands for lines
// taken away.
void tst_editor::lineNumbersKeepUpWithTyping_data()
{
    QTest::addColumn<int>("linesBefore");
    QTest::addColumn<int>("enters");
    QTest::newRow("past 99") << 98 << 3;
    QTest::newRow("past 999") << 997 << 5;
    QTest::newRow("back under 1000") << 1003 << -5;
}

// The margin holds the last line's number whole after typing, as after a load.
void tst_editor::lineNumbersKeepUpWithTyping()
{
    QFETCH(int, linesBefore);
    QFETCH(int, enters);
    EditorPane pane;
    pane.resize(400, 300);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // The last line has no line end, so the text has exactly linesBefore lines; with an end it
    // would count one more, empty line.
    pane.replaceAll(QByteArray("x\n").repeated(linesBefore - 1) + "x", LineEnd::Lf);
    pane.setFocus();
    pane.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    for (int i = 0; i < qAbs(enters); ++i) {
        if (enters > 0) {
            QTest::keyClick(pane.viewport(), Qt::Key_Return);
        } else {
            // Two presses take one line away: the first deletes its "x", the second the line end
            // before it.
            QTest::keyClick(pane.viewport(), Qt::Key_Backspace);
            QTest::keyClick(pane.viewport(), Qt::Key_Backspace);
        }
    }
    // Lets through what the pane may have put off to the event loop before its margin is measured.
    QCoreApplication::processEvents();
    const int lines = pane.lines();
    QCOMPARE(lines, linesBefore + enters);

    // A fresh pane that loads the same bytes gives the width to expect, so the test needs no
    // number of pixels of its own.
    EditorPane loaded;
    loaded.replaceAll(pane.bytes(), LineEnd::Lf);
    QCOMPARE(pane.marginWidth(0), loaded.marginWidth(0));
    // Being as wide as a loaded pane's margin is not enough if both are too narrow: the last
    // line's number must fit with room to spare.
    const int digitsWidth = pane.fontMetrics().horizontalAdvance(QString::number(lines));
    QVERIFY2(pane.marginWidth(0) > digitsWidth, qPrintable(QString::number(pane.marginWidth(0))));
}

void tst_editor::firstLineLongerThanALimit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line"); // 0: none is longer
    QTest::addColumn<int>("bytes");
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    // A line of exactly four bytes is not longer than the limit of 4, whichever line end follows
    // it.
    QTest::newRow("all at the limit") << QByteArray("abcd\nefgh\r\nijkl\rmnop") << 0 << 0;
    QTest::newRow("LF") << QByteArray("ab\nabcde\nabcdef\n") << 2 << 5;
    // The lines are "ab", an empty one and "abcdefg". Were CR and LF counted apart, the long line
    // would be the fifth and not the third.
    QTest::newRow("CR LF counts as one line end") << QByteArray("ab\r\n\r\nabcdefg") << 3 << 7;
    QTest::newRow("lone CRs end lines") << QByteArray("a\rb\rc\rabcde\r") << 4 << 5;
    // The reverse order is no pair: LF ends "ab", CR ends an empty line, and the long line is the
    // third.
    QTest::newRow("LF CR is two line ends") << QByteArray("ab\n\rabcde") << 3 << 5;
    QTest::newRow("one long line without an end") << QByteArray(50, 'x') << 1 << 50;
}

void tst_editor::firstLineLongerThanALimit()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(int, bytes);
    const auto found = firstLineLongerThan(text, 4);
    QCOMPARE(found.has_value(), line != 0);
    if (found) {
        QCOMPARE(found->line, qsizetype(line));
        QCOMPARE(found->bytes, qsizetype(bytes));
    }
}

// The text from before a load must be out of reach. Undo directly after the load does nothing, and
// undo after a new edit goes back to the loaded text and no further, although keys were typed
// before the load.
void tst_editor::undoCannotBringBackTheOldDocument()
{
    EditorPane pane;
    QTest::keyClicks(&pane, "typed");
    pane.replaceAll("loaded", LineEnd::Lf);
    QVERIFY(!pane.isUndoAvailable());
    pane.undo();
    QCOMPARE(pane.bytes(), QByteArray("loaded"));
    pane.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(&pane, "!");
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane.bytes(), QByteArray("loaded"));
}

namespace {

// Turns a level into the word the tables use, so that a failed comparison prints something
// readable: "none", "tabs" or the number of spaces.
QString levelName(const std::optional<Indentation> &level)
{
    if (!level)
        return QStringLiteral("none");
    return level->usesTabs() ? QStringLiteral("tabs") : QString::number(level->width());
}

// The way back from the tables' words. It knows "tabs" and numbers only: "none" would become a
// level of 0 spaces, so it must not be passed here.
Indentation levelNamed(const QString &name)
{
    return name == QLatin1String("tabs") ? Indentation::tabs() : Indentation::spaces(name.toInt());
}

// Puts `marked` in the pane with the caret at '|' and the anchor at '^' (at the caret when
// there is none).
void putMarked(EditorPane &pane, QByteArray marked, LineEnd lineEnd)
{
    // The '^' goes out before the '|' is looked for, so that the caret's index does not count it:
    // in "^ab|" the caret is at 2. The text must hold a '|'.
    const qsizetype anchorMark = marked.indexOf('^');
    if (anchorMark >= 0)
        marked.remove(anchorMark, 1);
    const qsizetype caret = marked.indexOf('|');
    marked.remove(caret, 1);
    pane.replaceAll(marked, lineEnd);
    // SCI_SETSEL takes the anchor first and the caret second, so a '^' behind the '|' gives a
    // selection made backwards.
    pane.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(anchorMark >= 0 ? anchorMark : caret),
                       static_cast<long>(caret));
}

// Real key presses: '\n' is Enter, the rest typed as they are.
void type(EditorPane &pane, const QByteArray &keys)
{
    // One key at a time, so that the pane can indent after each Enter and move a closing brace
    // back before the next key arrives.
    for (const char key : keys) {
        if (key == '\n')
            QTest::keyClick(&pane, Qt::Key_Return);
        else
            QTest::keyClicks(&pane, QString(QLatin1Char(key)));
    }
}

} // namespace

void tst_editor::levelIsTheFilesOwn_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("level");
    QTest::newRow("tabs") << QByteArray("sub a {\n\tmy $x;\n\tif ($x) {\n\t\tprint;\n\t}\n}\n") << "tabs";
    QTest::newRow("two spaces") << QByteArray("sub a {\n  my $x;\n  if ($x) {\n    print;\n  }\n}\n") << "2";
    QTest::newRow("four spaces, CR LF")
        << QByteArray("sub a {\r\n    my $x;\r\n    if ($x) {\r\n        print;\r\n    }\r\n}\r\n") << "4";
    QTest::newRow("three spaces, CR") << QByteArray("if (1) {\r   a();\r   if (2) {\r      b();\r   }\r}\r") << "3";
    QTest::newRow("no line indented") << QByteArray("print 1;\n\nprint 2;\n") << "none";
    QTest::newRow("empty") << QByteArray() << "none";
    // The blank lines hold eight spaces and a tab. If they counted, they would suggest another
    // level than the two spaces that the lines with code have.
    QTest::newRow("blank lines say nothing")
        << QByteArray("sub a {\n  a();\n        \n  b();\n\t\n  if (1) {\n    c();\n  }\n}\n") << "2";
    // The argument aligned under the call is a step of 2 columns that occurs once, while the step
    // of 4 occurs twice, into the sub and into the if. The commoner step wins.
    QTest::newRow("alignment is rarer than the level")
        << QByteArray("sub a {\n    a(1,\n      2);\n    b();\n    if (1) {\n        c();\n    }\n}\n")
        << "4";
    // Five lines begin with a tab and one with spaces, so the single odd line does not decide.
    QTest::newRow("more lines with tabs than with spaces")
        << QByteArray("sub a {\n\ta();\n\tb();\n  c();\n\tif (1) {\n\t\td();\n\t}\n}\n") << "tabs";
    QTest::newRow("more lines with spaces than with tabs")
        << QByteArray("sub a {\n  a();\n  b();\n\tc();\n  if (1) {\n    d();\n  }\n}\n") << "2";
    // What comes after the sample is not read, nor a line that the sample's end cuts.
    QTest::newRow("only the start of a large text")
        << QByteArray("x();\n").repeated(Indentation::kSample / 5 + 1) + QByteArray("if (1) {\n\tx();\n}\n").repeated(100)
        << "none";
    // The '#' line and its LF take kSample - 3 bytes, which leaves room for "  y" only. The sample
    // thus ends within the indented line, and a line that is not whole gives no level.
    QTest::newRow("a line cut by the sample's end")
        << QByteArray(Indentation::kSample - 4, '#') + "\n  y();\n" << "none";
    // There are three times as many lines with spaces as with tabs, but the tab lines come first
    // and fill the count of lines that is looked at.
    QTest::newRow("the first indented lines")
        << "sub a {\n" + QByteArray("\tx();\n").repeated(Indentation::kSampleLines)
               + QByteArray("  if (1) {\n    y();\n  }\n").repeated(Indentation::kSampleLines)
        << "tabs";
}

void tst_editor::levelIsTheFilesOwn()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, level);
    QCOMPARE(levelName(Indentation::foundIn(text)), level);
    // The pane's level, and four spaces when the text shows none.
    EditorPane pane;
    // The same texts once more, through the pane: it must take the level over with each load, or
    // its own where the text has none.
    pane.replaceAll(text, LineEnd::Lf);
    QCOMPARE(levelName(pane.indentation()), level == QLatin1String("none") ? QStringLiteral("4") : level);
}

void tst_editor::lineIndentationFromALevel_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("change"); // afterEnter, deeper or shallower
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");
    // What is expected is the indentation alone, the blanks to put at the start of a line, and not
    // the line with them.
    QTest::newRow("a statement keeps it") << "4" << "afterEnter" << QByteArray("    x();") << QByteArray("    ");
    QTest::newRow("a brace adds a level") << "4" << "afterEnter" << QByteArray("    if (1) {") << QByteArray("        ");
    QTest::newRow("blanks after the brace") << "4" << "afterEnter" << QByteArray("    if (1) {  \t") << QByteArray("        ");
    QTest::newRow("a comment after the brace") << "2" << "afterEnter" << QByteArray("  for (@a) { # each")
                                               << QByteArray("    ");
    QTest::newRow("a comment line's brace") << "4" << "afterEnter" << QByteArray("    # if ($debug) {")
                                            << QByteArray("    ");
    // The brace is not the last thing on its line, so it opens no block. The line has no
    // indentation of its own, and the result is empty.
    QTest::newRow("a brace in a string") << "4" << "afterEnter" << QByteArray("my %h = ('{' => 1);") << QByteArray();
    // The "#" stands directly behind a brace with no blank between them, so it begins no comment
    // and the line ends in "}", which adds no level.
    QTest::newRow("a hash after the brace is code") << "2" << "afterEnter" << QByteArray("  s{a}{#}") << QByteArray("  ");
    QTest::newRow("tabs, a brace") << "tabs" << "afterEnter" << QByteArray("\tsub a {") << QByteArray("\t\t");
    QTest::newRow("mixed blanks kept") << "4" << "afterEnter" << QByteArray("\t  x();") << QByteArray("\t  ");
    QTest::newRow("a blank line keeps its blanks") << "4" << "afterEnter" << QByteArray("   ") << QByteArray("   ");
    QTest::newRow("two spaces deeper") << "2" << "deeper" << QByteArray("  ") << QByteArray("    ");
    QTest::newRow("a tab deeper") << "tabs" << "deeper" << QByteArray("\t") << QByteArray("\t\t");
    QTest::newRow("four spaces shallower") << "4" << "shallower" << QByteArray("        ") << QByteArray("    ");
    QTest::newRow("less than a level") << "4" << "shallower" << QByteArray("  ") << QByteArray();
    QTest::newRow("none") << "4" << "shallower" << QByteArray() << QByteArray();
    QTest::newRow("a tab shallower") << "tabs" << "shallower" << QByteArray("\t\t") << QByteArray("\t");
    // The level is a tab, but the line has eight spaces. It loses four columns and stays in
    // spaces, as its blanks were.
    QTest::newRow("spaces in a tab file keep theirs") << "tabs" << "shallower" << QByteArray("        ")
                                                      << QByteArray("    ");
    // The result is that of a tab four columns wide: a level of two spaces off it leaves two
    // columns, written as spaces.
    QTest::newRow("a tab in a two-space file") << "2" << "shallower" << QByteArray("\t") << QByteArray("  ");
    // The level goes from the front here: the tab is gone and the two spaces behind it, which may
    // align something, are left.
    QTest::newRow("a tab and two spaces") << "tabs" << "shallower" << QByteArray("\t  ") << QByteArray("  ");
}

void tst_editor::lineIndentationFromALevel()
{
    QFETCH(QString, level);
    QFETCH(QString, change);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    const Indentation indentation = levelNamed(level);
    // A change that is neither of the two names is taken as shallower, so a misspelt word in the
    // table would test the wrong method.
    const QByteArray result = change == QLatin1String("afterEnter") ? indentation.afterEnter(line)
                              : change == QLatin1String("deeper")   ? indentation.deeper(line)
                                                                    : indentation.shallower(line);
    QCOMPARE(result, expected);
}

void tst_editor::typingKeepsTheIndentation_data()
{
    QTest::addColumn<QByteArray>("text"); // the caret at '|'
    QTest::addColumn<int>("lineEnd");
    QTest::addColumn<QByteArray>("keys"); // '\n' is Enter
    QTest::addColumn<QByteArray>("expected");
    const int lf = int(LineEnd::Lf);
    // The new line gets the indentation of the line before it and one level more: one tab and the
    // brace make two tabs. The closing brace that was there already keeps its place.
    QTest::newRow("tabs, after a brace") << QByteArray("sub a {\n\tif (1) {|\n\t}\n}\n") << lf << QByteArray("\n")
                                         << QByteArray("sub a {\n\tif (1) {\n\t\t\n\t}\n}\n");
    QTest::newRow("two spaces, after a brace") << QByteArray("sub a {\n  if (1) {|\n  }\n}\n") << lf << QByteArray("\n")
                                               << QByteArray("sub a {\n  if (1) {\n    \n  }\n}\n");
    QTest::newRow("four spaces, after a brace")
        << QByteArray("sub a {\n    if (1) {|\n    }\n}\n") << lf << QByteArray("\n")
        << QByteArray("sub a {\n    if (1) {\n        \n    }\n}\n");
    QTest::newRow("a statement's indentation") << QByteArray("sub a {\n    x();|\n}\n") << lf << QByteArray("\ny();")
                                               << QByteArray("sub a {\n    x();\n    y();\n}\n");
    QTest::newRow("a brace and a comment") << QByteArray("sub a {\n  if (1) { # c|\n  }\n}\n") << lf << QByteArray("\n")
                                           << QByteArray("sub a {\n  if (1) { # c\n    \n  }\n}\n");
    QTest::newRow("a commented-out brace") << QByteArray("sub a {\n    # if (1) {|\n}\n") << lf << QByteArray("\n")
                                           << QByteArray("sub a {\n    # if (1) {\n    \n}\n");
    // The typed keys hold no blanks, so all the indentation in the result is the pane's. After "if
    // (1) {" it goes from 4 to 8 spaces, and the "}" typed first on its line brings that line back
    // to 4.
    QTest::newRow("a closing brace goes back")
        << QByteArray("sub a {\n    x();|\n}\n") << lf << QByteArray("\nif (1) {\nz();\n}")
        << QByteArray("sub a {\n    x();\n    if (1) {\n        z();\n    }\n}\n");
    QTest::newRow("tabs, a closing brace goes back")
        << QByteArray("sub a {\n\tx();|\n}\n") << lf << QByteArray("\nif (1) {\nz();\n}")
        << QByteArray("sub a {\n\tx();\n\tif (1) {\n\t\tz();\n\t}\n}\n");
    // Only a brace that comes first on its line moves it. Behind "y(); " it leaves the four spaces
    // alone.
    QTest::newRow("a brace after text stays") << QByteArray("sub a {\n    x();|\n}\n") << lf << QByteArray("\ny(); }")
                                              << QByteArray("sub a {\n    x();\n    y(); }\n}\n");
    QTest::newRow("no level in the file: four spaces") << QByteArray("if (1) {|\n}\n") << lf << QByteArray("\n")
                                                       << QByteArray("if (1) {\n    \n}\n");
    // Nothing stands before the caret, so there is no indentation to carry over. The new line must
    // not add any either, or the line pushed down would have eight spaces.
    QTest::newRow("at the start of a line") << QByteArray("sub a {\n|    x();\n}\n") << lf << QByteArray("\n")
                                            << QByteArray("sub a {\n\n    x();\n}\n");
    // Enter gives the new line four spaces, two of the line and two for the brace, and the typed
    // "}" takes two away again. The inserted line end is CR LF like the rest of the text.
    QTest::newRow("CR LF stays CR LF") << QByteArray("sub a {\r\n  if (1) {|\r\n  }\r\n}\r\n") << int(LineEnd::CrLf)
                                       << QByteArray("\n}") << QByteArray("sub a {\r\n  if (1) {\r\n  }\r\n  }\r\n}\r\n");
    QTest::newRow("CR stays CR") << QByteArray("sub a {\r  if (1) {|\r  }\r}\r") << int(LineEnd::Cr) << QByteArray("\n")
                                 << QByteArray("sub a {\r  if (1) {\r    \r  }\r}\r");
}

void tst_editor::typingKeepsTheIndentation()
{
    QFETCH(QByteArray, text);
    QFETCH(int, lineEnd);
    QFETCH(QByteArray, keys);
    QFETCH(QByteArray, expected);
    EditorPane pane;
    // The text goes in with its marks taken out, so the keys begin at the marked caret.
    putMarked(pane, text, LineEnd(lineEnd));
    type(pane, keys);
    QCOMPARE(pane.bytes(), expected);
}

// Enter makes two changes here, the line end and the four spaces behind it. They have to be one
// undo step: otherwise the first Ctrl+Z would take back the blanks only and leave an empty line.
void tst_editor::enterWithItsIndentationIsOneUndoStep()
{
    EditorPane pane;
    const QByteArray text("sub a {\r\n    x();\r\n}\r\n");
    putMarked(pane, "sub a {\r\n    x();|\r\n}\r\n", LineEnd::CrLf);
    QTest::keyClick(&pane, Qt::Key_Return);
    QCOMPARE(pane.bytes(), QByteArray("sub a {\r\n    x();\r\n    \r\n}\r\n"));
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane.bytes(), text);
}

void tst_editor::tabShiftsTheSelectedLines_data()
{
    QTest::addColumn<QByteArray>("text"); // the anchor at '^', the caret at '|'
    QTest::addColumn<bool>("back");       // Shift+Tab
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("four spaces") << QByteArray("sub a {\n^    x();\n    y();|\n}\n") << false
                                 << QByteArray("sub a {\n        x();\n        y();\n}\n");
    QTest::newRow("tabs") << QByteArray("sub a {\n^\tx();\n\ty();|\n}\n") << false
                          << QByteArray("sub a {\n\t\tx();\n\t\ty();\n}\n");
    // The empty line lies within the selection but gets no blanks, so that shifting a block leaves
    // none at the end of a line.
    QTest::newRow("an empty line stays empty") << QByteArray("sub a {\n^  x();\n\n  y();|\n}\n") << false
                                               << QByteArray("sub a {\n    x();\n\n    y();\n}\n");
    QTest::newRow("caret before anchor, parts of lines") << QByteArray("sub a {\n  x|();\n  y(^);\n}\n") << false
                                                         << QByteArray("sub a {\n    x();\n    y();\n}\n");
    // Even a selection within one line shifts the whole line. Otherwise Tab would replace the
    // selected "()" with blanks.
    QTest::newRow("a selection in one line") << QByteArray("sub a {\n  x^()|;\n}\n") << false
                                             << QByteArray("sub a {\n    x();\n}\n");
    // The caret stands at the very start of the third line, so nothing of that line is selected
    // and it stays where it is.
    QTest::newRow("whole lines leave the next") << QByteArray("sub a {\n^  x();\n  y();\n|  z();\n}\n") << false
                                                << QByteArray("sub a {\n    x();\n    y();\n  z();\n}\n");
    // Each line goes back a level of its own: 8 spaces become 4, and 4 become none. The line above
    // the selection is left alone.
    QTest::newRow("back, four spaces") << QByteArray("sub a {\n    w();\n^        x();\n    y();|\n}\n") << true
                                       << QByteArray("sub a {\n    w();\n    x();\ny();\n}\n");
    // The file's level is four spaces, but this line has only two: it loses what it has and none
    // of its code.
    QTest::newRow("back, less than a level") << QByteArray("sub a {\n    w();\n^  x();|\n}\n") << true
                                             << QByteArray("sub a {\n    w();\nx();\n}\n");
    QTest::newRow("back, tabs") << QByteArray("sub a {\n^\t\tx();|\n\ty();\n}\n") << true
                                << QByteArray("sub a {\n\tx();\n\ty();\n}\n");
    QTest::newRow("back, CR LF") << QByteArray("sub a {\r\n^  x();\r\n    y();|\r\n}\r\n") << true
                                 << QByteArray("sub a {\r\nx();\r\n  y();\r\n}\r\n");
    QTest::newRow("back, nothing selected: the caret's line")
        << QByteArray("sub a {\n    x();\n        y|();\n}\n") << true << QByteArray("sub a {\n    x();\n    y();\n}\n");
    // The caret's line has no indentation to lose, so the text stays as it was, and nothing else
    // may be deleted in its place.
    QTest::newRow("back, at no indentation") << QByteArray("sub a {\n    x();\n}|\n") << true
                                             << QByteArray("sub a {\n    x();\n}\n");
    // Scintilla's own Tab, in the file's level: to the next stop in spaces where the file is
    // indented with spaces, a tab where with tabs; in the indentation the line a level deeper.
    QTest::newRow("nothing selected, spaces") << QByteArray("sub a {\n    x();|\n}\n") << false
                                              << QByteArray("sub a {\n    x();    \n}\n");
    QTest::newRow("nothing selected, in the indentation") << QByteArray("sub a {\n    |x();\n}\n") << false
                                                          << QByteArray("sub a {\n        x();\n}\n");
    QTest::newRow("nothing selected, tabs") << QByteArray("sub a {\n\tx();|\n}\n") << false
                                            << QByteArray("sub a {\n\tx();\t\n}\n");
    QTest::newRow("nothing selected, two spaces") << QByteArray("sub a {\n  |x();\n}\n") << false
                                                  << QByteArray("sub a {\n    x();\n}\n");
}

void tst_editor::tabShiftsTheSelectedLines()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, back);
    QFETCH(QByteArray, expected);
    EditorPane pane;
    // The marked text itself tells which line end to load it with; the rows have either CR LF
    // throughout or LF throughout.
    putMarked(pane, text, LineEnd(text.contains("\r\n") ? LineEnd::CrLf : LineEnd::Lf));
    const QByteArray before = pane.bytes();
    // Qt reports Shift+Tab as the key Backtab with Shift held, so the press is sent in that form.
    if (back)
        QTest::keyClick(&pane, Qt::Key_Backtab, Qt::ShiftModifier);
    else
        QTest::keyClick(&pane, Qt::Key_Tab);
    QCOMPARE(pane.bytes(), expected);
    // A row that changes nothing has no step for Ctrl+Z to take back.
    if (expected == before)
        return;
    // All the shifted lines are one step, however many the selection covers.
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier); // one step back
    QCOMPARE(pane.bytes(), before);
}

void tst_editor::matchingBracesAreMarked_data()
{
    QTest::addColumn<QByteArray>("text"); // the caret at '|'
    QTest::addColumn<bool>("matched");
    QTest::addColumn<bool>("unmatched");
    // The caret between a brace and the text next to it marks the pair on either side: behind the
    // opening brace here, before the closing one in the next row.
    QTest::newRow("after an opening brace") << QByteArray("if (1) {| x(); }") << true << false;
    QTest::newRow("before a closing brace") << QByteArray("if (1) { x(); |}") << true << false;
    QTest::newRow("away from braces") << QByteArray("if (1) { |x; }") << false << false;
    QTest::newRow("a brace without its partner") << QByteArray("if (1) {| x();") << false << true;
}

// As the pane draws them.
void tst_editor::matchingBracesAreMarked()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, matched);
    QFETCH(bool, unmatched);
    const QColor paper = Qt::white;
    // The test finds the marks by their colour alone, so the matched colour must be neither the
    // paper nor the colour of an unmatched brace.
    QVERIFY(PaneLook::matchedBrace() != paper && PaneLook::matchedBrace() != PaneLook::unmatchedBrace());
    EditorPane pane;
    pane.resize(400, 120);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    putMarked(pane, text, LineEnd::Lf);
    // Looks for one pixel of exactly this colour in a picture of the viewport. It goes by what is
    // painted and not by the state that Scintilla reports, so the pane has to be shown first.
    const auto drawn = [&](const QColor &colour) {
        const QImage image = pane.viewport()->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    const auto marks = [&] { return qMakePair(drawn(PaneLook::matchedBrace()), drawn(PaneLook::unmatchedBrace())); };
    // The marks may come only after an update of the view, so this runs the event loop until both
    // answers fit the row.
    QTRY_COMPARE(marks(), qMakePair(matched, unmatched));
    // And it stays so: not merely a state on the way.
    QCoreApplication::processEvents();
    QCOMPARE(marks(), qMakePair(matched, unmatched));
    // The brace keeps the pane's font.
    QCOMPARE(pane.SendScintilla(QsciScintillaBase::SCI_STYLEGETBOLD, long(QsciScintillaBase::STYLE_BRACELIGHT)), 0L);
    QCOMPARE(pane.SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, long(QsciScintillaBase::STYLE_BRACELIGHT)),
             long(EditorPane::paneFont().pointSize()));
}

void tst_editor::perlColoursInOneFont()
{
    EditorPane pane;
    auto *perl = qobject_cast<QsciLexerPerl *>(pane.lexer());
    QVERIFY(perl);
    const QFont expected = EditorPane::paneFont();
    // The styles differ in colour only: one family and one size for all, none of them bold or
    // italic.
    for (int style : {QsciLexerPerl::Default, QsciLexerPerl::Comment, QsciLexerPerl::Keyword,
                      QsciLexerPerl::DoubleQuotedString, QsciLexerPerl::Scalar, QsciLexerPerl::Regex}) {
        const QFont font = perl->font(style);
        QCOMPARE(font.family(), expected.family());
        QCOMPARE(font.pointSize(), 12);
        QVERIFY(!font.bold() && !font.italic());
    }
    QVERIFY(perl->color(QsciLexerPerl::Keyword) != perl->color(QsciLexerPerl::Comment));
    QVERIFY(pane.marginLineNumbers(0));
    QVERIFY(pane.marginWidth(0) > 0);
}

// The family is read from the font database's list; Qt's own match of the whole font is the
// answer it must give (fonts-dejavu-core and fonts-liberation2 are installed).
void tst_editor::paneFamilyIsTheOneQtWouldDraw_data()
{
    QTest::addColumn<QStringList>("families");
    QTest::newRow("the design font") << designFont(12).families();
    // The order of the list counts: the missing family is passed over, and of the two installed
    // ones the first must be taken.
    QTest::newRow("missing ones before two installed")
        << QStringList{QStringLiteral("Korvel Missing Sans"), QStringLiteral("DejaVu Serif"),
                       QStringLiteral("Liberation Sans")};
    QTest::newRow("in other letter case") << QStringList{QStringLiteral("liberation SANS")};
    // No family of the list exists, so the name must be that of the font Qt falls back to, not one
    // that was asked for.
    QTest::newRow("none installed: Qt's stand-in")
        << QStringList{QStringLiteral("Korvel Missing Sans"), QStringLiteral("Korvel Missing Serif")};
}

void tst_editor::paneFamilyIsTheOneQtWouldDraw()
{
    QFETCH(QStringList, families);
    QFont font = designFont(12);
    // Only the families are replaced; the size and the other properties stay those of the design
    // font, as they take part in Qt's match too.
    font.setFamilies(families);
    const QString family = PaneLook::shownFamily(font);
    QCOMPARE(family, QFontInfo(font).family());
    QVERIFY(!family.startsWith(QLatin1String("Korvel Missing")));
}

void tst_editor::largeTextIsColouredInTheBackground()
{
    EditorPane pane;
    pane.resize(600, 400);
    pane.show();
    QByteArray large;
    // Goes on until the text is longer than the limit, so that it is one of those coloured in the
    // background.
    while (large.size() <= EditorPane::kBackgroundColourFrom)
        large += "my $x = 1; # comment\n";
    pane.replaceAll(large, LineEnd::Lf);
    QVERIFY(qobject_cast<QsciLexerPerl *>(pane.lexer()));
    QCOMPARE(pane.bytes(), large);
    const auto styleOfLast = [&pane] {
        // The text ends in "comment" and LF. The last byte is the LF, at length - 1, so length - 2
        // is the last letter of the comment.
        const long last = pane.SendScintilla(QsciScintillaBase::SCI_GETLENGTH) - 2;
        return pane.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(last));
    };
    // Far out of view, coloured without being shown.
    QTRY_COMPARE(styleOfLast(), long(QsciLexerPerl::Comment));
    // Documentation opened at the top makes the rest of it documentation: coloured again after
    // the keys.
    pane.setCursorPosition(0, 0);
    QTest::keyClicks(&pane, "=pod");
    QTest::keyClick(&pane, Qt::Key_Return);
    QTRY_COMPARE(styleOfLast(), long(QsciLexerPerl::POD));

    // After the large text a small one goes in, and the lexer's font must still be the pane's.
    pane.replaceAll("my $x;\n", LineEnd::Lf);
    QCOMPARE(pane.lexer()->font(QsciLexerPerl::Keyword).family(), EditorPane::paneFont().family());
}

namespace {

// Perl lines with CR LF ends, a little over `bytes` long.
QByteArray script(qsizetype bytes)
{
    QByteArray text;
    // The loop goes past `bytes` by one line at the most, which is 22 bytes with its CR LF, so 64
    // more are enough for the text to grow without a new allocation.
    text.reserve(bytes + 64);
    while (text.size() <= bytes)
        text += "my $x = 1; # comment\r\n";
    return text;
}

// A pane that had `before`, "ab" typed at its start and the caret on line 300 with line 280 at
// the top, loading a text over the plain size in the background, held once its first screen
// shows: read only, typing changes nothing.
struct HeldAtTheFirstScreen
{
    // `before` must have more than 300 lines, or the caret and the scroll position could not be
    // where the tests look for them. The pane is kept by reference and must outlive this object.
    HeldAtTheFirstScreen(EditorPane &pane, const QByteArray &before) : pane(pane)
    {
        pane.resize(600, 400);
        pane.show();
        pane.replaceAll(before, LineEnd::Lf);
        QTest::keyClicks(&pane, "ab");
        pane.SendScintilla(QsciScintillaBase::SCI_GOTOLINE, 300UL);
        // This comes after SCI_GOTOLINE, which scrolls the caret into view and would undo a top
        // line set earlier.
        pane.SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 280UL);
        // The caret and the text are noted before the load starts, for from the first screen on
        // the pane shows another document.
        caret = pane.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        typed = pane.bytes();
        load = pane.loadInBackground(gated.source(), EditorPane::kPlainFrom * 2, QStringLiteral("big.pl"));
    }

    // The first screen shows, and only it.
    bool shown() const
    {
        if (!QTest::qWaitFor([this] { return pane.showsFirstScreen(); }, 20000))
            return false;
        // The screen must be a true beginning of the source's text, cut at the end of a line, and
        // smaller than what the source has already given. The keys typed in between must leave it
        // as it was.
        const QByteArray screen = pane.bytes();
        QTest::keyClicks(&pane, "zz");
        return screen.size() > 1000 && screen.size() < gated.first.size() && gated.first.startsWith(screen)
               && screen.endsWith('\n') && pane.isReadOnly() && pane.bytes() == screen;
    }

    EditorPane &pane;
    // `first` is what the source gives at once and `rest` what it holds back until the gate is
    // released, so the load cannot end while a test looks at the first screen.
    GatedSource gated{script(EditorPane::kPlainFrom), "1;\n"};
    QByteArray typed;
    long caret = 0;
    // A QPointer, because the load is deleted once its worker has ended; the tests wait for it to
    // become null.
    QPointer<BackgroundLoad> load;
};

} // namespace

void tst_editor::hugeTextIsPlainWithoutStyleBytes()
{
    EditorPane pane;
    pane.resize(600, 400);
    pane.show();
    const QByteArray huge = script(EditorPane::kPlainFrom);
    pane.replaceAll(huge, LineEnd::CrLf);
    QVERIFY(pane.isPlain());
    QVERIFY(pane.SendScintilla(QsciScintillaBase::SCI_GETDOCUMENTOPTIONS)
            & QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
    QVERIFY(pane.isUtf8());
    QCOMPARE(pane.bytes(), huge);
    QVERIFY(!pane.isUndoAvailable());
    // The two letters are one undo step and the Enter another, so two presses of Ctrl+Z bring the
    // loaded text back. The Enter also shows that a plain text gets its document's CR LF.
    QTest::keyClicks(&pane, "ab");
    QTest::keyClick(&pane, Qt::Key_Return);
    QVERIFY(pane.bytes().startsWith("ab\r\nmy $x"));
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane.bytes(), huge);

    // A small text after a huge one needs style bytes again, so the pane has to leave the plain
    // document, not just fill it anew.
    pane.replaceAll("my $x; # small\n", LineEnd::Lf);
    QVERIFY(!pane.isPlain());
    // Colours the whole text at once, -1 being its end, so there is no waiting for the background.
    // Position 9 is the "s" of "small", behind the "#" at 7.
    pane.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    QCOMPARE(pane.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 9UL), long(QsciLexerPerl::Comment));
    pane.replaceAll(huge, LineEnd::CrLf);
    QVERIFY(pane.isPlain()); // and the pane goes with a plain document shown
}

void tst_editor::abandonedLoadBringsBackTheText_data()
{
    QTest::addColumn<bool>("hugeBefore");
    QTest::addColumn<bool>("hugeLoaded");
    QTest::addColumn<bool>("afterShowing"); // refused once the new text was in the pane
    // Two kinds of text before, two kinds loaded and two moments of failure make eight rows, with
    // names such as "huge over small, shown".
    for (bool hugeBefore : {false, true})
        for (bool hugeLoaded : {false, true})
            for (bool afterShowing : {false, true})
                QTest::addRow("%s over %s%s", hugeLoaded ? "huge" : "small", hugeBefore ? "huge" : "small",
                              afterShowing ? ", shown" : "")
                    << hugeBefore << hugeLoaded << afterShowing;
}

void tst_editor::abandonedLoadBringsBackTheText()
{
    QFETCH(bool, hugeBefore);
    QFETCH(bool, hugeLoaded);
    QFETCH(bool, afterShowing);
    const QByteArray before = hugeBefore ? script(EditorPane::kPlainFrom) : QByteArray("before\r\n");
    QByteArray loaded = hugeLoaded ? script(EditorPane::kPlainFrom + 100) : QByteArray("loaded\n");
    // Shown, a line too long to show is found; otherwise the source itself fails halfway.
    if (afterShowing)
        loaded += QByteArray(EditorPane::kLongestLine + 1, 'x');
    EditorPane pane;
    pane.replaceAll(before, LineEnd::CrLf);
    // The load asks the given function for the text: restart() announces the size, append() hands
    // over bytes, and the value returned is the line end. An exception from the function, or a
    // refusal afterwards, comes out of load() as a Failure.
    QVERIFY_THROWS_EXCEPTION(Failure, pane.load([&](const TextSink &sink) {
        sink.restart(loaded.size());
        sink.append(loaded.constData(), loaded.size());
        if (!afterShowing)
            throw Failure(QStringLiteral("read error"));
        return LineEnd::Lf;
    }));
    QCOMPARE(pane.bytes(), before);
    // The source may have returned LF by then, but a refused load must not leave that behind:
    // Enter would insert the wrong line end into the text brought back.
    QCOMPARE(int(pane.lineEnd()), int(LineEnd::CrLf));
    QCOMPARE(pane.isPlain(), hugeBefore);
}

void tst_editor::backgroundLoadShowsOnlyAWholeShowableText_data()
{
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QString>("readFailure"); // the source's, where it would give the rest
    // What the load ends in: its failure (empty: none), and the pane's text, kind and line end.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<int>("lineEnd");
    // Longer than the plain size by itself, so that a load that succeeds always ends in a plain
    // document, whatever `rest` adds.
    const QByteArray first = script(EditorPane::kPlainFrom);
    const QByteArray tooLong = QByteArray(EditorPane::kLongestLine + 1, 'x') + "\r\n";
    QTest::newRow("whole") << QByteArray("1;\r\n") << QString() << QString() << first + "1;\r\n" << true
                           << int(LineEnd::CrLf);
    // The long line comes last, after the beginning of the text could already be shown. The
    // refusal must still bring back the old text with its LF.
    QTest::newRow("a line too long at its end") << tooLong << QString() << QStringLiteral("слишком длинная")
                                                << QByteArray("mine\n") << false << int(LineEnd::Lf);
    QTest::newRow("the source fails halfway") << QByteArray() << QStringLiteral("read error")
                                              << QStringLiteral("read error") << QByteArray("mine\n") << false
                                              << int(LineEnd::Lf);
}
void tst_editor::backgroundLoadShowsOnlyAWholeShowableText()
{
    QFETCH(QByteArray, rest);
    QFETCH(QString, readFailure);
    QFETCH(QString, failure);
    QFETCH(QByteArray, shown);
    QFETCH(bool, plain);
    QFETCH(int, lineEnd);
    EditorPane pane;
    pane.resize(600, 400);
    pane.show();
    pane.replaceAll("mine\n", LineEnd::Lf);
    GatedSource gated{script(EditorPane::kPlainFrom), rest};
    gated.failure = readFailure;
    BackgroundLoad *load = pane.loadInBackground(gated.source(), gated.size(), QStringLiteral("big.pl"));
    // The gate is still shut, so the load cannot end before both spies listen.
    QSignalSpy finished(load, &BackgroundLoad::finished);
    QSignalSpy failed(load, &BackgroundLoad::failed);
    QVERIFY(pane.isLoading());
    QVERIFY(pane.isReadOnly());
    // No events have run since the load began, so the pane still has its old text, though already
    // read only.
    QCOMPARE(pane.bytes(), QByteArray("mine\n"));
    gated.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(!pane.isLoading(), 20000);
    QVERIFY(!pane.isReadOnly());
    // Exactly one of the two signals comes, and it comes once.
    QCOMPARE(finished.size(), failure.isEmpty() ? 1 : 0);
    QCOMPARE(failed.size(), failure.isEmpty() ? 0 : 1);
    const QString said = failed.isEmpty() ? QString() : failed.at(0).at(0).toString();
    // Each string contains the empty one, so in a row without a failure this passes; there the
    // counts above are the test.
    QVERIFY2(said.contains(failure), qPrintable(said));
    QCOMPARE(pane.bytes(), shown);
    QCOMPARE(pane.isPlain(), plain);
    QCOMPARE(int(pane.lineEnd()), lineEnd);
    QVERIFY(!pane.isUndoAvailable());
    QCOMPARE(pane.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 0L);
}

void tst_editor::cancelledLoadLeavesThePaneAsItWas_data()
{
    QTest::addColumn<bool>("hugeBefore");
    QTest::newRow("a coloured text shown") << false;
    QTest::newRow("a plain text shown") << true;
}

// Cancelled, the pane shows its text with its caret, line ends and undo history, editable, at
// once, and the worker that goes on meanwhile changes nothing when it ends.
void tst_editor::cancelledLoadLeavesThePaneAsItWas()
{
    QFETCH(bool, hugeBefore);
    EditorPane pane;
    pane.resize(600, 400);
    pane.show();
    const QByteArray before = hugeBefore ? script(EditorPane::kPlainFrom) : QByteArray("before\r\n");
    pane.replaceAll(before, LineEnd::CrLf);
    // Gives the text an undo history and moves the caret to 2, so that both have something to
    // lose.
    QTest::keyClicks(&pane, "ab");
    const QByteArray typed = pane.bytes();
    QCOMPARE(typed, "ab" + before);
    GatedSource gated{script(EditorPane::kPlainFrom), "1;\n"};
    QPointer<BackgroundLoad> load = pane.loadInBackground(gated.source(), EditorPane::kPlainFrom * 2,
                                                          QStringLiteral("big.pl"));
    QSignalSpy cancelled(load.data(), &BackgroundLoad::cancelled);
    QTest::keyClicks(&pane, "zz"); // read only meanwhile
    // Cancelling takes effect within the call: the signal has been sent and the pane is free
    // before any event is handled, while the worker still waits at the gate.
    load->cancel();
    QCOMPARE(cancelled.size(), 1);
    QVERIFY(!pane.isLoading());
    // The worker goes on only now, with the pane already in use again. What it still delivers must
    // not reach the pane.
    gated.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(load.isNull(), 20000); // the worker has ended and the load is gone
    QCOMPARE(pane.bytes(), typed);
    QCOMPARE(pane.isPlain(), hugeBefore);
    QCOMPARE(int(pane.lineEnd()), int(LineEnd::CrLf));
    // The caret is still behind the "ab", so the "c" typed next has to give "abc".
    QCOMPARE(pane.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 2L);
    QTest::keyClicks(&pane, "c");
    QCOMPARE(pane.bytes(), "abc" + before);
    QVERIFY(pane.isUndoAvailable());
    // Undoes as many steps as there are, so the test does not depend on how the typed letters were
    // joined into steps.
    while (pane.isUndoAvailable())
        pane.undo();
    QCOMPARE(pane.bytes(), before); // the history of the text, no more and no less
}

void tst_editor::firstScreenShowsWhileTheRestComesIn()
{
    EditorPane pane;
    HeldAtTheFirstScreen held(pane, QByteArray("before;\n").repeated(500));
    QVERIFY(held.shown());
    held.gated.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(!pane.isLoading(), 20000);
    QVERIFY(!pane.showsFirstScreen());
    // The first screen was only a part of the text. In the end the pane must hold all that the
    // source gave, once and in order, with nothing of the first screen left over or doubled.
    QCOMPARE(pane.bytes(), held.gated.first + held.gated.rest);
    QVERIFY(!pane.isReadOnly());
    QVERIFY(!pane.isUndoAvailable());
}

void tst_editor::cancelAtTheFirstScreenBringsBackTheText_data()
{
    QTest::addColumn<bool>("hugeBefore");
    QTest::newRow("cancelled over a coloured text") << false;
    QTest::newRow("cancelled over a plain text") << true;
}

void tst_editor::cancelAtTheFirstScreenBringsBackTheText()
{
    QFETCH(bool, hugeBefore);
    EditorPane pane;
    const QByteArray before = hugeBefore ? script(EditorPane::kPlainFrom) : QByteArray("before;\n").repeated(500);
    HeldAtTheFirstScreen held(pane, before);
    QVERIFY(held.shown());
    // Unlike a cancel before anything is shown, the pane has to change documents here. The caret
    // and the scroll position belong to the view, so they must be put back as well as the text.
    held.load->cancel();
    QVERIFY(!pane.showsFirstScreen());
    held.gated.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(held.load.isNull(), 20000);
    QCOMPARE(pane.bytes(), held.typed);
    QCOMPARE(pane.isPlain(), hugeBefore);
    QVERIFY(!pane.isReadOnly());
    QCOMPARE(pane.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), held.caret);
    QCOMPARE(pane.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE), 280L);
    // One step takes the typed "ab" away, so the old document came back with its history and not
    // as a copy of its text.
    pane.undo();
    QCOMPARE(pane.bytes(), before);
}

namespace {

// How many references Scintilla counts on a document, read through the loader interface that
// every Scintilla document also is: a reference added and let go of again gives the count.
class References
{
public:
    // Makes a loader only to measure how far its ILoader part lies from the address that Scintilla
    // uses for the document; the document goes at the end of the constructor. The view is kept by
    // reference and must outlive this object.
    explicit References(QsciScintillaBase &scintilla) : m_scintilla(scintilla)
    {
        OwnedLoader loader = createLoader(scintilla, 0, QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
        // Read before the loader is moved from, for afterwards it holds no address.
        const auto *asLoader = reinterpret_cast<const char *>(loader.get());
        const ScintillaDocument document = documentOf(scintilla, std::move(loader));
        m_loaderOffset = asLoader - static_cast<const char *>(document.get());
    }
    // SCI_ADDREFDOCUMENT adds one, and Release() takes it off and returns what is left, so the
    // count ends as it was. Some other reference must be held during the call: a document whose
    // last one is gone no longer exists.
    int operator()(void *document) const
    {
        m_scintilla.SendScintilla(QsciScintillaBase::SCI_ADDREFDOCUMENT, 0UL, document);
        return reinterpret_cast<ILoader *>(static_cast<char *>(document) + m_loaderOffset)->Release();
    }
    int ofShown() const { return (*this)(shown(m_scintilla)); }
    // Scintilla gives the address without adding a reference, so asking does not disturb the
    // count.
    static void *shown(QsciScintillaBase &view) { return view.SendScintillaPtrResult(QsciScintillaBase::SCI_GETDOCPOINTER); }

private:
    QsciScintillaBase &m_scintilla;
    std::ptrdiff_t m_loaderOffset = 0;
};

} // namespace

void tst_editor::documentHandleIsOneReference()
{
    QsciScintillaBase view;
    const References references(view);
    // A new document begins with one reference, and the handle owns it.
    ScintillaDocument made = createDocument(view, 100, QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
    QVERIFY(made);
    void *document = made.get();
    QCOMPARE(references(document), 1);
    view.SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, document);
    QCOMPARE(references(document), 2); // the view's own

    // A move hands the reference over and leaves the old handle empty; the count stays at 2.
    ScintillaDocument moved = std::move(made);
    QVERIFY(!made);
    QCOMPARE(moved.get(), document);
    QCOMPARE(references(document), 2);
    // Unlike a move, this adds a reference of its own, which makes 3: the view's, that of `moved`
    // and this one.
    ScintillaDocument shared = ScintillaDocument::shownIn(view);
    QCOMPARE(shared.get(), document);
    QCOMPARE(references(document), 3);

    // Given another, a handle lets go of the one it held.
    ScintillaDocument other = createDocument(view, 0, QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
    void *otherDocument = other.get();
    // adopt() takes over a reference without adding one. `other` already owns the only one there
    // is, so the next line adds the one that keepOther will let go of; without it the document
    // would be released once too often.
    const ScintillaDocument keepOther = ScintillaDocument::adopt(view, otherDocument);
    view.SendScintilla(QsciScintillaBase::SCI_ADDREFDOCUMENT, 0UL, otherDocument); // keepOther's
    // `shared` gives up the first document, from 3 to 2, and takes over the reference of `other`.
    // The second document then has that one and keepOther's.
    shared = std::move(other);
    QCOMPARE(references(document), 2);
    QCOMPARE(references(otherDocument), 2);
    moved.reset();
    QVERIFY(!moved);
    QCOMPARE(references(document), 1); // the view's, which keeps it shown
    {
        const ScintillaDocument loaderDocument =
            documentOf(view, createLoader(view, 10, QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE));
        QCOMPARE(references(loaderDocument.get()), 1); // the loader's reference, taken over
    }
}

void tst_editor::loadsLetGoOfTheDocumentsTheyReplace_data()
{
    QTest::addColumn<bool>("plainBefore");
    QTest::addColumn<QByteArray>("loaded");
    QTest::addColumn<bool>("kept"); // the loaded text is shown, not the one before
    // Over the plain size and with a last line too long to show, so it is refused as a plain text.
    const QByteArray tooLong = script(EditorPane::kPlainFrom) + QByteArray(EditorPane::kLongestLine + 1, 'x');
    QTest::newRow("small over plain") << true << QByteArray("small\n") << true;
    QTest::newRow("plain over plain") << true << script(EditorPane::kPlainFrom) << true;
    QTest::newRow("plain over small") << false << script(EditorPane::kPlainFrom) << true;
    QTest::newRow("refused over plain") << true << tooLong << false;
    QTest::newRow("refused over small") << false << tooLong << false;
}

// The pane keeps a reference to its own coloured document and to what a load in progress needs;
// a document it no longer shows it lets go of, also when a load was refused.
void tst_editor::loadsLetGoOfTheDocumentsTheyReplace()
{
    QFETCH(bool, plainBefore);
    QFETCH(QByteArray, loaded);
    QFETCH(bool, kept);
    EditorPane pane;
    const References references(pane);
    // The document a new pane starts with is its own coloured one, to which it comes back for each
    // small text.
    void *home = References::shown(pane);
    QCOMPARE(references(home), 2); // the view's and the pane's own
    pane.replaceAll(plainBefore ? script(EditorPane::kPlainFrom) : QByteArray("small\n"), LineEnd::CrLf);
    // With a handle of its own the test can still count the references after the pane has let the
    // document go.
    ScintillaDocument before = ScintillaDocument::shownIn(pane); // ours, to count on
    // A refused load throws. The Failure is swallowed because the checks below tell both outcomes
    // apart by `kept`.
    try {
        pane.load([&](const TextSink &sink) {
            sink.restart(loaded.size());
            sink.append(loaded.constData(), loaded.size());
            return LineEnd::Lf;
        });
    } catch (const Failure &) {
    }
    // Worked through for the count below: "small over plain" leaves 1, the test's own. "plain over
    // small" leaves 2, as `before` is the pane's own document. "refused over small" leaves 3, as
    // it is shown as well.
    QCOMPARE(References::shown(pane) == before.get(), !kept);
    // Ours, the view's if it is shown, the pane's if it is the pane's own.
    QCOMPARE(references(before.get()), 1 + int(!kept) + int(before.get() == home));
    before.reset(); // the last reference to a document let go of: the document goes
    // With a plain text shown, the pane's own document has the pane's reference only; shown, it
    // has the view's too. A plain document that is shown has just the view's.
    QCOMPARE(references(home), pane.isPlain() ? 1 : 2);
    QCOMPARE(references.ofShown(), pane.isPlain() ? 1 : 2);
}

void tst_editor::backgroundLoadLetsGoOfItsDocuments_data()
{
    QTest::addColumn<bool>("plainBefore");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("kept");
    const QByteArray tooLong = QByteArray(EditorPane::kLongestLine + 1, 'x');
    QTest::newRow("over plain, finished") << true << QByteArray("1;\n") << false << true;
    QTest::newRow("over small, finished") << false << QByteArray("1;\n") << false << true;
    QTest::newRow("over plain, cancelled") << true << QByteArray("1;\n") << true << false;
    QTest::newRow("over small, cancelled") << false << QByteArray("1;\n") << true << false;
    QTest::newRow("over plain, refused") << true << tooLong << false << false;
}

// However a background load ends, its first screen and its loader go, and the document shown
// before goes once another is shown in its place.
void tst_editor::backgroundLoadLetsGoOfItsDocuments()
{
    QFETCH(bool, plainBefore);
    QFETCH(QByteArray, rest);
    QFETCH(bool, cancel);
    QFETCH(bool, kept);
    EditorPane pane;
    pane.resize(600, 400);
    pane.show();
    const References references(pane);
    void *home = References::shown(pane);
    pane.replaceAll(plainBefore ? script(EditorPane::kPlainFrom) : QByteArray("small\n"), LineEnd::CrLf);
    ScintillaDocument before = ScintillaDocument::shownIn(pane);
    GatedSource gated{script(EditorPane::kPlainFrom), rest};
    // The gate keeps the load from ending before the documents of its middle stage have been
    // counted.
    QPointer<BackgroundLoad> load = pane.loadInBackground(gated.source(), gated.size(), QStringLiteral("big.pl"));
    QTRY_VERIFY_WITH_TIMEOUT(pane.showsFirstScreen(), 20000);
    // Held so that the first screen's document can be counted after the load: 1 then means that
    // the pane, the view and the load have all let go of it.
    ScintillaDocument firstScreen = ScintillaDocument::shownIn(pane);
    QCOMPARE(references(before.get()), 2 + int(before.get() == home)); // ours and the pane's, no view's
    // The cancel comes before the gate is opened, or the load might end by itself first.
    if (cancel)
        load->cancel();
    gated.gate->release();
    // The load has to be gone, not merely finished, before counting, as it may hold references as
    // long as it lives.
    QTRY_VERIFY_WITH_TIMEOUT(load.isNull(), 20000);
    QCOMPARE(References::shown(pane) != before.get(), kept);
    QCOMPARE(references(firstScreen.get()), 1); // ours alone
    QCOMPARE(references(before.get()), 1 + int(!kept) + int(before.get() == home));
    firstScreen.reset();
    before.reset();
    QCOMPARE(references(home), pane.isPlain() ? 1 : 2);
    QCOMPARE(references.ofShown(), pane.isPlain() ? 1 : 2);
}

void tst_editor::releasedKeysLeaveTheRestBound()
{
    EditorPane pane;
    // The key and its modifiers as one int, the form that boundTo() takes.
    const int ctrlA = QKeySequence(Qt::CTRL | Qt::Key_A)[0].toCombined();
    const int ctrlX = QKeySequence(Qt::CTRL | Qt::Key_X)[0].toCombined();
    const int ctrlZ = QKeySequence(Qt::CTRL | Qt::Key_Z)[0].toCombined();
    // Ctrl+A must be bound at first, or finding it unbound later would prove nothing.
    QVERIFY(pane.standardCommands()->boundTo(ctrlA));
    pane.releaseKeys({QKeySequence(Qt::CTRL | Qt::Key_A), QKeySequence(Qt::CTRL | Qt::Key_X)});
    QVERIFY(!pane.standardCommands()->boundTo(ctrlA));
    QVERIFY(!pane.standardCommands()->boundTo(ctrlX));
    // A key that was not named keeps its command, so undo still works in the pane.
    QVERIFY(pane.standardCommands()->boundTo(ctrlZ));
}

// QScintilla's accessible text costs a count of the whole text on each keystroke; it is there
// only while something listens, and then completely.
void tst_editor::fullAccessibilityOnlyWhileAssistiveTechnologyListens()
{
    EditorPane pane;
    pane.replaceAll("print 1;\n", LineEnd::Lf);
    const auto textChanges = [&] { return pane.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK); };
    // Only the notifications that come before a change, which QScintilla's accessibility code
    // does not read: no insertions or deletions reach it.
    const long beforeChanges = QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE;
    // The switch belongs to the whole application, so the test first makes sure that it starts
    // from the state without a listener.
    QVERIFY(!QAccessible::isActive());
    QAccessibleInterface *plain = QAccessible::queryAccessibleInterface(&pane);
    QVERIFY(plain);
    QCOMPARE(plain->role(), QAccessible::EditableText);
    QVERIFY(!plain->textInterface());
    QCOMPARE(textChanges(), beforeChanges);

    QAccessible::setActive(true);
    // The interface is asked for anew after each change of the switch, since the pane answers with
    // a different one; the earlier pointer is not used again.
    QAccessibleInterface *full = QAccessible::queryAccessibleInterface(&pane);
    QVERIFY(full && full->textInterface());
    QCOMPARE(full->textInterface()->text(0, 5), QStringLiteral("print"));
    QCOMPARE(textChanges(), long(QsciScintillaBase::SC_MODEVENTMASKALL));
    // A pane made while something listens must have the full notifications from the start, not
    // only one that lives through the change.
    EditorPane second;
    QCOMPARE(second.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK), long(QsciScintillaBase::SC_MODEVENTMASKALL));

    QAccessible::setActive(false);
    QVERIFY(!QAccessible::queryAccessibleInterface(&pane)->textInterface());
    QCOMPARE(textChanges(), beforeChanges);
    // Typing still works after the way back, with the notifications cut down again.
    QTest::keyClicks(&pane, "x");
    QCOMPARE(pane.bytes(), QByteArray("xprint 1;\n"));
}

void tst_editor::editsAreReportedLoadsAreNot_data()
{
    // An edit is written as a sign, a position and what changed: "+0 a" is "a" inserted at 0, "-0
    // 1" is one byte removed at 0.
    QTest::addColumn<QString>("keys"); // typed at the start; "<" a Backspace, "u" Ctrl+Z, "s" selects a word
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("typing") << "ab" << false << QStringList{"+0 a", "+1 b"} << QByteArray("abprint 1;\n");
    QTest::newRow("backspace") << "x<" << false << QStringList{"+0 x", "-0 1"} << QByteArray("print 1;\n");
    // One Ctrl+Z takes back both letters, but each removal is reported, the last letter first: one
    // byte at 1, then one at 0.
    QTest::newRow("undo") << "xyu" << false << QStringList{"+0 x", "+1 y", "-1 1", "-0 1"} << QByteArray("print 1;\n");
    // Typing over the selected "print" is two edits in this order, five bytes removed at 0 and
    // then "z" inserted there. A listener that applies them in turn gets the pane's text.
    QTest::newRow("over a selection") << "sz" << false << QStringList{"-0 5", "+0 z"} << QByteArray("z 1;\n");
    QTest::newRow("assistive technology listening") << "ab" << true << QStringList{"+0 a", "+1 b"}
                                                    << QByteArray("abprint 1;\n");
}

void tst_editor::editsAreReportedLoadsAreNot()
{
    QFETCH(QString, keys);
    QFETCH(bool, listening);
    QFETCH(QStringList, edits);
    QFETCH(QByteArray, text);
    EditorPane pane;
    QStringList seen;
    connect(&pane, &EditorPane::textEdited, &pane,
            [&](qint64 position, qint64 removed, const char *inserted, qint64 length) {
                // The inserted text comes as a pointer and a length, so it is copied into a string
                // at once and not kept as a pointer.
                seen << (removed > 0 ? QStringLiteral("-%1 %2").arg(position).arg(removed)
                                     : QStringLiteral("+%1 %2").arg(position).arg(QString::fromUtf8(inserted, length)));
            });
    // The listener is connected already, so both ways of loading are seen to report nothing. They
    // also leave the same nine bytes for the keys to work on.
    pane.replaceAll("print 1;\n", LineEnd::Lf);
    pane.load([](const TextSink &sink) {
        sink.restart(9);
        sink.append("print 1;\n", 9);
        return LineEnd::Lf;
    });
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char(','))));
    QAccessible::setActive(listening);
    for (const QChar key : keys) {
        if (key == QLatin1Char('<'))
            QTest::keyClick(&pane, Qt::Key_Backspace);
        else if (key == QLatin1Char('u'))
            QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
        else if (key == QLatin1Char('s'))
            pane.SendScintilla(QsciScintillaBase::SCI_SETSEL, 0UL, 5L);
        else
            QTest::keyClicks(&pane, QString(key));
    }
    // Edits may still be held back at this point, so they are asked for before the list is
    // compared.
    pane.reportPendingEdits();
    // Turned off before the comparisons, because a failing QCOMPARE returns at once and would
    // leave the switch on for the tests that follow.
    QAccessible::setActive(false);
    QCOMPARE(seen, edits);
    QCOMPARE(pane.bytes(), text);
}

void tst_editor::fileDialogKeepsItsFolderAndAnswer()
{
    ScriptedDialogs dialogs;
    // The first argument is the answer that the dialog gives, the second the folder in which it
    // must open.
    dialogs.expectOpenDialog(QStringLiteral("/srv/a.cgi"), QStringLiteral("/srv"))
        .expectSaveDialog(QString(), QStringLiteral("/srv"));
    FileDialog dialog(dialogs);
    dialog.setInitDir(QStringLiteral("/srv"));
    dialog.ShowOpen();
    QCOMPARE(dialog.FileName(), QStringLiteral("/srv/a.cgi"));
    QVERIFY(!dialog.nothingChosen());
    // The empty answer must replace the name chosen before; otherwise a cancelled save would go to
    // the file opened earlier. The folder set once holds for this second dialog too.
    dialog.ShowSave();
    QCOMPARE(dialog.FileName(), QString());
    QVERIFY(dialog.nothingChosen());
    VERIFY_SCRIPT_DONE(dialogs);
}

void tst_editor::blankNameMeansNothingChosen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("nothing");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks") << "   " << true;
    QTest::newRow("name with blanks around it") << "  a.cgi " << false;
    // What counts is the part behind the last separator. Here it is blank, so no file was named
    // although the string is not empty.
    QTest::newRow("folder and blanks") << "/srv/cgi-bin/   " << true;
    QTest::newRow("Windows folder and blanks") << "C:\\cgi-bin\\  " << true;
    // The blanks are the name of a folder in the middle of the path; the last part is a real name.
    QTest::newRow("folder of blanks, then a name") << "/srv/  /a.cgi" << false;
}

void tst_editor::blankNameMeansNothingChosen()
{
    QFETCH(QString, name);
    QFETCH(bool, nothing);
    ScriptedDialogs dialogs;
    dialogs.expectSaveDialog(name);
    FileDialog dialog(dialogs);
    dialog.ShowSave();
    // The name comes back as it was given, with its blanks; only the question whether something
    // was chosen looks past them.
    QCOMPARE(dialog.FileName(), name);
    QCOMPARE(dialog.nothingChosen(), nothing);
}

// The panes are widgets, so the tests need the application object that this macro makes before it
// runs them.
QTEST_MAIN(tst_editor)
#include "tst_editor.moc"

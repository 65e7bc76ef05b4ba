// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmMain.h"
#include "editor/BackgroundLoad.h"
#include "editor/EditorPane.h"
#include "editor/GoToLine.h"
#include "find/FindBar.h"
#include "find/GoToLineBar.h"
#include "find/PaneSearch.h"
#include "find/ReplaceAllRun.h"
#include "output/OutputPanel.h"
#include "support/GatedSource.h"
#include "support/MainWindowFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSemaphore>
#include <QtTest>

// Checks searching, replacing and going to a line in the editor, from the bare pane up to the keys
// pressed in a shown window. Qt Test runs the private slots as tests, and a slot whose name ends
// in _data fills the table of rows its test is then run with. The lower tests put a PaneSearch or
// a ReplaceAllRun on a pane of their own; the upper ones start a main window through shownWith()
// and drive its bars with key clicks. The class has no fields, so a test takes nothing over from
// the one before. Positions and selections are byte offsets into UTF-8 text, so a Cyrillic letter
// counts as two. What a stepped run or a layout does later is waited for with spies and the QTRY
// macros, which keep the event loop turning.
class tst_find : public QObject
{
    Q_OBJECT

private slots:
    void replaceAllIsOneUndoStep_data();
    void replaceAllIsOneUndoStep();
    void replaceAllInStepsIsOneUndoStep_data();
    void replaceAllInStepsIsOneUndoStep();
    void cancelledReplaceAllLeavesTheTextAsItWas();
    void cancelWhileReplacingTakesBackWhatWentIn_data();
    void cancelWhileReplacingTakesBackWhatWentIn();
    void replaceAllLetsTheWindowTakeEvents();
    void replaceAllSettledWhileReplacingFinishes();
    void replaceAllWaitsForALoad();
    void replaceOnlyTheSelectedMatch();
    void goToClampsToTheText_data();
    void goToClampsToTheText();
    void marksOnlyAroundTheView();
    void goToBringsALineOutOfSightToTheMiddle_data();
    void goToBringsALineOutOfSightToTheMiddle();
    void barOpensWithTheCaretsWordAndCounts();
    void typingSelectsAndMarksAsItGoes();
    void findKeysInTheBarAndWithItClosed();
    void findNextWithNoSearchOpensTheBar();
    void invalidExpressionIsShownNotSearched();
    void barTakesItsRowAndGivesItBack();
    void barsAreMadeWhenFirstWanted();
    void barsAndPanelNeverCoverTheText_data();
    void barsAndPanelNeverCoverTheText();
    void replaceAllFromTheBar();
    void goToLineBar();
    void countOfAHugeScriptGoesInSteps();
    void contextMenuOffersTheSearchCommands();
};

namespace {

// SendScintilla is overloaded on its argument types. The fixed types here choose the overload for
// two numbers, whatever integers the caller has at hand.
long sci(EditorPane &pane, unsigned int message, unsigned long w = 0, long l = 0)
{
    return pane.SendScintilla(message, w, l);
}

// Gives the start and the end in text order, wherever the caret is, so a match reads the same
// whichever way it was reached.
QPair<long, long> selection(EditorPane &pane)
{
    return {sci(pane, QsciScintillaBase::SCI_GETSELECTIONSTART), sci(pane, QsciScintillaBase::SCI_GETSELECTIONEND)};
}

// An indicator's value is zero where it is not drawn, so any other value means the byte at
// `position` is marked.
bool marked(EditorPane &pane, int indicator, long position)
{
    return sci(pane, QsciScintillaBase::SCI_INDICATORVALUEAT, indicator, position) != 0;
}

// A started, shown main window with `text` in the pane and the caret at `caret`.
frmMain &shownWith(MainWindowFixture &fixture, const QByteArray &text, long caret = 0)
{
    // The fixture hands out a reference, so the window is used only while the caller's fixture is
    // in scope.
    frmMain &window = fixture.started();
    window.show();
    // Focus and key tests need an active window. A desktop that does not activate it gives a
    // warning here, to explain the failed checks that may follow.
    if (!QTest::qWaitForWindowActive(&window))
        qWarning("the window did not become active");
    window.pane()->replaceAll(text, LineEnd::Lf);
    window.pane()->setFocus();
    // The caret comes after the text, because the position has to exist before it can be gone to.
    sci(*window.pane(), QsciScintillaBase::SCI_GOTOPOS, caret);
    return window;
}

} // namespace

void tst_find::replaceAllIsOneUndoStep_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("count");
    // "print $a" has no "my" before it and must stay, so two of the three variables are replaced;
    // the CR LF ends must come through untouched.
    QTest::newRow("CR LF script, groups")
        << QByteArray("my $a = 1;\r\nmy $b = 2;\r\nprint $a;\r\n") << "my \\$(\\w)" << true << "our $\\1"
        << QByteArray("our $a = 1;\r\nour $b = 2;\r\nprint $a;\r\n") << 2;
    // The three words differ only in case, so all of them go. The replacement is shorter in bytes
    // than the match, which shifts each later match while the pass is on.
    QTest::newRow("Cyrillic, case folded")
        << QByteArray("Привет, ПРИВЕТ!\nпривет") << "привет" << false << "Пока" << QByteArray("Пока, Пока!\nПока") << 3;
}

void tst_find::replaceAllIsOneUndoStep()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, pattern);
    QFETCH(bool, regex);
    QFETCH(QString, replacement);
    QFETCH(QByteArray, expected);
    QFETCH(int, count);
    EditorPane pane;
    pane.replaceAll(text, LineEnd::CrLf);
    PaneSearch search(pane);
    // Of the three flags the second asks for whole words and the third for a regular expression;
    // with the first one false, letter case is ignored.
    QCOMPARE(search.replaceAll(SearchPattern(pattern, {false, false, regex}), replacement), count);
    QCOMPARE(pane.bytes(), expected);
    pane.undo();
    QCOMPARE(pane.bytes(), text);
    // Nothing is left to undo after one step, which shows two things: the replacements were one
    // group, and loading the text was not itself an undoable step.
    QVERIFY(!pane.isUndoAvailable());
    pane.redo();
    QCOMPARE(pane.bytes(), expected);
}

namespace {

// A script of many lines, `print` in every one, the Cyrillic between them in UTF-8.
QByteArray manyLines(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "print \"строка " + QByteArray::number(i) + "\";\r\n";
    return text;
}

// Waits for `run` to end; gives whether it finished and how many it replaced.
qint64 waitFor(ReplaceAllRun &run)
{
    // The spy hears only what is emitted after it is made, so call this before the event loop has
    // had a chance to end the run.
    QSignalSpy finished(&run, &ReplaceAllRun::finished);
    if (!finished.wait(20000))
        return -1;
    return finished.first().first().toLongLong();
}

} // namespace

void tst_find::replaceAllInStepsIsOneUndoStep_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<qsizetype>("stepBytes");
    // Seven bytes hardly hold the five of "print", so many matches lie across the end of a step
    // and must be neither lost nor counted twice.
    QTest::newRow("a word, steps inside lines") << "print" << false << "say" << qsizetype(7);
    // Each match starts in one line and ends in the next. Of 400 lines the last has no "print"
    // after it, which makes 399 matches.
    QTest::newRow("groups across the line ends") << "(\\d+)\";\r\n(print)" << true << "\\2 \\1" << qsizetype(64);
    // The replacement is longer than the match, so the text grows as it goes in and the places
    // found earlier in the old text no longer fit the new one.
    QTest::newRow("Cyrillic, longer than the match") << "строка" << false << "очень длинная строка" << qsizetype(1000);
    QTest::newRow("one step, the program's sizes") << "print" << false << "" << qsizetype(0);
    // Matches many lines apart go in as pieces within lines, as do those that take a line end.
    QTest::newRow("far apart, within lines") << "строка (\\d*)37\"" << true << "№\\1-37\"" << qsizetype(4096);
    // Only numbers with a digit before the final 7 match: 17, 27 and so on to 397, which is 39 of
    // the 400 lines. The line end is part of the match and is not put back, so each of these lines
    // is joined to the next.
    QTest::newRow("far apart, joining lines") << "(\\d)7\";\\r\\n" << true << "\\17; " << qsizetype(4096);
}

// The same text and count as one pass gives, whatever the steps; undo brings the text back
// whole in one step, redo the new one.
void tst_find::replaceAllInStepsIsOneUndoStep()
{
    QFETCH(QString, pattern);
    QFETCH(bool, regex);
    QFETCH(QString, replacement);
    QFETCH(qsizetype, stepBytes);
    const QByteArray text = manyLines(400);
    const SearchPattern search(pattern, {false, false, regex});
    EditorPane onePass;
    onePass.replaceAll(text, LineEnd::CrLf);
    // The expected text and count come from the one-pass replacement, so the rows need no results
    // of their own.
    const qint64 expectedCount = PaneSearch(onePass).replaceAll(search, replacement);
    // Guards the test itself: with a pattern that matched nothing, both panes would be equal
    // without any work done.
    QVERIFY(expectedCount > 1);

    EditorPane pane;
    pane.replaceAll(text, LineEnd::CrLf);
    // The run begins with its construction, and its steps are taken while waitFor() turns the
    // event loop.
    ReplaceAllRun run(pane, search, replacement, stepBytes);
    QCOMPARE(waitFor(run), expectedCount);
    QCOMPARE(pane.bytes(), onePass.bytes());
    // The pane is read only and busy while a run is on; both must be lifted when it ends, or the
    // user could not type again.
    QVERIFY(!pane.isReadOnly());
    QVERIFY(!pane.isBusy());
    pane.undo();
    QCOMPARE(pane.bytes(), text);
    QVERIFY(!pane.isUndoAvailable());
    pane.redo();
    QCOMPARE(pane.bytes(), onePass.bytes());
}

// Cancelled while it searches, at any step: not a byte changed, nothing to undo, the pane as
// it was.
void tst_find::cancelledReplaceAllLeavesTheTextAsItWas()
{
    const QByteArray text = manyLines(300);
    EditorPane pane;
    pane.replaceAll(text, LineEnd::CrLf);
    const SearchPattern search(QStringLiteral("print"), {});
    // The three runs share one pane, so each also shows that the one before left nothing behind.
    // The text is about 8000 bytes; at 100 bytes a step, even the fifth step is early in the
    // search.
    for (int stepsBefore : {0, 1, 5}) {
        ReplaceAllRun run(pane, search, QStringLiteral("say"), 100);
        QSignalSpy cancelled(&run, &ReplaceAllRun::cancelled);
        int steps = 0;
        // Gathers the checks made inside the signal handler, where a failed QVERIFY would leave
        // only the lambda and let the test go on.
        bool busyMeanwhile = true;
        const auto cancelNow = [&] {
            // isApplying() must still be false: these cancels have to come while matches are being
            // looked for, before any text has changed.
            busyMeanwhile = busyMeanwhile && pane.isReadOnly() && pane.isBusy() && !run.isApplying();
            run.cancel();
        };
        connect(&run, &ReplaceAllRun::progress, &pane, [&] {
            // The counter is raised before it is compared, so it starts at 1 and a `stepsBefore`
            // of 0 never matches here; that case is cancelled below instead.
            if (++steps == stepsBefore)
                cancelNow();
        });
        // Cancelled before the event loop has run at all, so the pane has to be read only and busy
        // from the run's construction on.
        if (stepsBefore == 0)
            cancelNow();
        QTRY_COMPARE(cancelled.size(), 1);
        QVERIFY(busyMeanwhile);
        QVERIFY(!run.isRunning());
        QCOMPARE(pane.bytes(), text);
        QVERIFY(!pane.isUndoAvailable());
        QVERIFY(!pane.isModified());
        QVERIFY(!pane.isReadOnly());
        QVERIFY(!pane.isBusy());
    }
}

void tst_find::cancelWhileReplacingTakesBackWhatWentIn_data()
{
    // Rows with 0 cancel on the applying signal and those with 3 on the third progress signal of
    // the replacing part. Each is run with and without an edit of the user's, because taking the
    // pieces back must stop short of that edit.
    QTest::addColumn<int>("piecesIn"); // steps of pieces in before the cancel
    QTest::addColumn<bool>("editedBefore");
    QTest::newRow("before the first piece") << 0 << false;
    QTest::newRow("before the first piece, after an edit") << 0 << true;
    QTest::newRow("halfway") << 3 << false;
    QTest::newRow("halfway, after an edit") << 3 << true;
}

// Cancelled once the text has started to change: the text and its saved state are as before
// the run; the user's own edit before it is still the next undo, and no redo brings a part of
// the replacement back where nothing was there to undo.
void tst_find::cancelWhileReplacingTakesBackWhatWentIn()
{
    QFETCH(int, piecesIn);
    QFETCH(bool, editedBefore);
    const QByteArray loaded = manyLines(300);
    EditorPane pane;
    pane.replaceAll(loaded, LineEnd::CrLf);
    if (editedBefore) {
        // Puts the caret at the start, so the three bytes go in before the first line and it
        // begins with "my print". Sent directly and not through sci(), as SCI_ADDTEXT takes a
        // pointer to the text as its second argument.
        pane.SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, 0);
        pane.SendScintilla(QsciScintillaBase::SCI_ADDTEXT, 3, "my ");
    }
    // Taken after the edit: a cancel has to return to this text, not to the one loaded.
    const QByteArray before = pane.bytes();
    ReplaceAllRun run(pane, SearchPattern(QStringLiteral("print"), {}), QStringLiteral("say"), 100);
    QSignalSpy cancelled(&run, &ReplaceAllRun::cancelled);
    QByteArray halfway;
    int steps = 0;
    const auto cancelNow = [&] {
        // Keeps the text as it is at the moment of the cancel, since afterwards nothing would show
        // whether any piece had gone in.
        halfway = pane.bytes();
        run.cancel();
    };
    // This signal comes when the search is over and before the first piece goes in, which the
    // comparison of `halfway` below confirms.
    connect(&run, &ReplaceAllRun::applying, &pane, [&] {
        if (piecesIn == 0)
            cancelNow();
    });
    connect(&run, &ReplaceAllRun::progress, &pane, [&] {
        // Progress is reported during the search too. Thanks to the order of the two conditions,
        // only the steps that change text are counted.
        if (run.isApplying() && ++steps == piecesIn)
            cancelNow();
    });
    QTRY_COMPARE_WITH_TIMEOUT(cancelled.size(), 1, 20000);
    QCOMPARE(halfway == before, piecesIn == 0); // the cancel came with part of it in, or none
    QCOMPARE(pane.bytes(), before);
    QCOMPARE(pane.isModified(), editedBefore);
    QVERIFY(!pane.isReadOnly());
    QVERIFY(!pane.isBusy());
    // A redo is ruled out only where the user had made no edit; with one, this check lets either
    // state pass.
    QVERIFY(!pane.isRedoAvailable() || editedBefore);
    QCOMPARE(pane.isUndoAvailable(), editedBefore);
    if (!editedBefore)
        return;
    // With the user's edit taken back as well, the pane reaches the text as loaded and must count
    // as unmodified again.
    pane.undo();
    QCOMPARE(pane.bytes(), loaded);
    QVERIFY(!pane.isModified());
}

// Between its steps the window's own events come: a timer of the window fires while it runs.
void tst_find::replaceAllLetsTheWindowTakeEvents()
{
    EditorPane pane;
    pane.replaceAll(manyLines(200), LineEnd::CrLf);
    ReplaceAllRun run(pane, SearchPattern(QStringLiteral("print"), {}), QStringLiteral("say"), 50);
    int ticksWhileRunning = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &pane, [&] {
        if (run.isRunning())
            ++ticksWhileRunning;
    });
    // A timer of zero fires whenever the event loop comes round. A run that did all its work in
    // one go would leave no room for two ticks; here some 5300 bytes are taken 50 at a time.
    tick.start(0);
    QSignalSpy applying(&run, &ReplaceAllRun::applying);
    QCOMPARE(waitFor(run), 200);
    QCOMPARE(applying.size(), 1);
    QVERIFY2(ticksWhileRunning >= 2, qPrintable(QString::number(ticksWhileRunning)));
}

// The program must go on at once (the window closes): settled while it replaces, the whole
// text is replaced, still one step of undo.
void tst_find::replaceAllSettledWhileReplacingFinishes()
{
    const QByteArray text = manyLines(300);
    EditorPane pane;
    pane.replaceAll(text, LineEnd::CrLf);
    ReplaceAllRun run(pane, SearchPattern(QStringLiteral("print"), {}), QStringLiteral("say"), 200);
    QSignalSpy applying(&run, &ReplaceAllRun::applying);
    QSignalSpy finished(&run, &ReplaceAllRun::finished);
    // Returns with the search done and the replacing begun, the state in which the pane has to be
    // settled.
    QVERIFY(applying.wait(20000));
    pane.settleLongChange();
    // Nothing turns the event loop between the two lines, so the signal must have been emitted
    // inside settleLongChange() itself.
    QCOMPARE(finished.size(), 1);
    // Each of the 300 lines has one "print"; the count covers the pieces put in before the
    // settling as well as those put in by it.
    QCOMPARE(finished.first().first().toLongLong(), 300);
    QVERIFY(!pane.bytes().contains("print"));
    QVERIFY(!pane.isBusy());
    pane.undo();
    QCOMPARE(pane.bytes(), text);
}

// While a large file comes in, the pane shows its start read only: Replace all does nothing.
void tst_find::replaceAllWaitsForALoad()
{
    EditorPane pane;
    // A small text comes first, so that the bar has a pattern and a replacement set before the
    // load begins.
    pane.replaceAll("print 1;\n", LineEnd::Lf);
    FindBar bar(pane);
    bar.openReplace();
    bar.findField()->setText(QStringLiteral("print"));
    bar.replaceField()->setText(QStringLiteral("say"));
    // The line is 9 bytes long, and the division rounds down, so the one repeat added takes each
    // half past kPlainFrom by itself.
    const QByteArray half = QByteArray("print 2;\n").repeated(EditorPane::kPlainFrom / 9 + 1);
    const GatedSource gated{half, half, std::make_shared<QSemaphore>(), LineEnd::Lf};
    // Opens the gate if a check below leaves the test early, so that the load is not left waiting.
    // The guard is declared after the pane and so runs before the pane is destroyed; its copy of
    // the pointer keeps the semaphore alive.
    const auto noHang = qScopeGuard([gate = gated.gate] { gate->release(); });
    const QPointer<BackgroundLoad> load = pane.loadInBackground(gated.source(), gated.size(), QStringLiteral("big.pl"));
    QTRY_VERIFY_WITH_TIMEOUT(pane.showsFirstScreen(), 10000);
    bar.replaceAll();
    // Not even a run was created, so none can start once the load is over.
    QVERIFY(!bar.replaceAllRun());
    QVERIFY(pane.isReadOnly());
    gated.gate->release();
    // The QPointer becomes null when the load object is deleted, which is taken as the sign that
    // the load has ended.
    QTRY_VERIFY_WITH_TIMEOUT(load.isNull(), 20000);
    // Both halves are there and still say "print": the refused command was not kept for later.
    QCOMPARE(pane.bytes(), half + half);
}

void tst_find::replaceOnlyTheSelectedMatch()
{
    EditorPane pane;
    pane.replaceAll("foo food foo", LineEnd::Lf);
    PaneSearch search(pane);
    // Whole words only, so the "foo" at 4 inside "food" is passed over.
    const SearchPattern pattern(QStringLiteral("foo"), {false, true, false});
    // The caret is on no match: Replace only finds the first one.
    QVERIFY(!search.replace(pattern, QStringLiteral("bar")));
    QCOMPARE(pane.bytes(), QByteArray("foo food foo"));
    QCOMPARE(selection(pane), qMakePair(0L, 3L));
    // Now the match at 0 is selected, so it is replaced and the next one is selected. "bar" is as
    // long as "foo", so that match is still at 9.
    QVERIFY(search.replace(pattern, QStringLiteral("bar")));
    QCOMPARE(pane.bytes(), QByteArray("bar food foo"));
    QCOMPARE(selection(pane), qMakePair(9L, 12L)); // "food" is no whole word
}

void tst_find::goToClampsToTheText_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("position");
    // Lines start at 0, 8 and 18 bytes; "ёжик" has two bytes a letter.
    QTest::newRow("line") << 2 << 1 << 8;
    // Lines and columns count from one, and columns count letters: column 3 has two letters before
    // it, so 8 + 2 * 2 = 12.
    QTest::newRow("column in Cyrillic") << 2 << 3 << 12;
    // The four letters end at 8 + 8 = 16. The caret stops there, before the CR LF, and does not
    // run on into the next line.
    QTest::newRow("column past the line's end") << 2 << 99 << 16;
    QTest::newRow("line past the end") << 99 << 1 << 18;
    // Zero is below the first line and column, and is taken as 1.
    QTest::newRow("zero") << 0 << 0 << 0;
    QTest::newRow("last line, past its end") << 3 << 50 << 21;
}

void tst_find::goToClampsToTheText()
{
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, position);
    EditorPane pane;
    pane.replaceAll("my $x;\r\nёжик\r\nend", LineEnd::CrLf);
    goToLine(pane, {line, column});
    QCOMPARE(sci(pane, QsciScintillaBase::SCI_GETCURRENTPOS), long(position));
}

enum class Scroll { None, LineInTheMiddle, ToTheStart };
// Lets the enum be a column of the test table, whose cells are stored by their meta type.
Q_DECLARE_METATYPE(Scroll)

void tst_find::goToBringsALineOutOfSightToTheMiddle_data()
{
    // `firstShown` counts lines from zero, as Scintilla does, while `line` counts from one. So 100
    // and 101 name the same line in the second row.
    QTest::addColumn<long>("firstShown");
    QTest::addColumn<int>("line");
    QTest::addColumn<Scroll>("scroll");
    QTest::newRow("in sight") << 100L << 105 << Scroll::None;
    QTest::newRow("the first line in sight") << 100L << 101 << Scroll::None;
    QTest::newRow("below the view") << 0L << 3000 << Scroll::LineInTheMiddle;
    QTest::newRow("just below the view") << 100L << 160 << Scroll::LineInTheMiddle;
    QTest::newRow("above the view") << 3000L << 1000 << Scroll::LineInTheMiddle;
    QTest::newRow("near the start") << 3000L << 2 << Scroll::ToTheStart;
}

// The go-to bar's and the output panel's links' one rule: the view moves only for a line out of
// sight, which then has the lines before it above, not the view's edge.
void tst_find::goToBringsALineOutOfSightToTheMiddle()
{
    QFETCH(long, firstShown);
    QFETCH(int, line);
    QFETCH(Scroll, scroll);
    EditorPane pane;
    pane.resize(400, 300);
    pane.show();
    // The view must really be on screen, so that the count of lines it holds is that of its final
    // size.
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.replaceAll(QByteArray("x = 1;\n").repeated(5000), LineEnd::Lf);
    sci(pane, QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, firstShown);
    const long shown = sci(pane, QsciScintillaBase::SCI_LINESONSCREEN);
    QVERIFY(shown > 5 && shown < 50);
    goToLine(pane, {line, 3});
    const long caretLine = sci(pane, QsciScintillaBase::SCI_LINEFROMPOSITION, sci(pane, QsciScintillaBase::SCI_GETCURRENTPOS));
    QCOMPARE(caretLine, long(line - 1));
    QCOMPARE(sci(pane, QsciScintillaBase::SCI_GETCOLUMN, sci(pane, QsciScintillaBase::SCI_GETCURRENTPOS)), 2L);
    const long expected = scroll == Scroll::None            ? firstShown
                          : scroll == Scroll::LineInTheMiddle ? caretLine - shown / 2
                                                              : 0L;
    QCOMPARE(sci(pane, QsciScintillaBase::SCI_GETFIRSTVISIBLELINE), expected);
}

void tst_find::marksOnlyAroundTheView()
{
    EditorPane pane;
    pane.resize(400, 300);
    pane.show();
    pane.replaceAll(QByteArray("x = 1;\n").repeated(5000), LineEnd::Lf);
    PaneSearch search(pane);
    search.markVisible(SearchPattern(QStringLiteral("x"), {}));
    // Each line is 7 bytes and starts with its "x", so the match of line n, counted from zero, is
    // at 7 * n. The byte after it is a space and must stay unmarked.
    QVERIFY(marked(pane, search.indicator(), 0));
    QVERIFY(!marked(pane, search.indicator(), 1));
    QVERIFY(marked(pane, search.indicator(), 7 * 50));
    QVERIFY(!marked(pane, search.indicator(), 7 * 4000));
    goToLine(pane, {4000, 1});
    search.markVisible(SearchPattern(QStringLiteral("x"), {}));
    QVERIFY(marked(pane, search.indicator(), 7 * 3999));
    // Marking anew also removes the marks of the earlier view, so they do not pile up as the user
    // scrolls.
    QVERIFY(!marked(pane, search.indicator(), 0));
    search.clearMarks();
    QVERIFY(!marked(pane, search.indicator(), 7 * 3999));
}

void tst_find::barOpensWithTheCaretsWordAndCounts()
{
    MainWindowFixture fixture;
    // The lines start at 0, 10, 19 and 27, so the caret at 12 is inside the second "print".
    // "printer" is the fourth match, as whole words are not asked for.
    frmMain &window = shownWith(fixture, "print $x;\nprint 1;\n# print\nprinter\n", 12);
    // findBar() makes the bar if there is none yet, so it can be looked at here before any key has
    // opened it.
    FindBar &bar = *window.findBar();
    QVERIFY(bar.isHidden());
    QTest::keyClick(window.pane(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar.isVisible());
    QVERIFY(!bar.isReplaceShown());
    QCOMPARE(bar.findField()->text(), QStringLiteral("print"));
    QVERIFY(bar.findField()->hasFocus());
    // The word at the caret is the match shown, second of four.
    QCOMPARE(selection(*window.pane()), qMakePair(10L, 15L));
    QCOMPARE(bar.status()->text(), QStringLiteral("2 из 4"));

    bar.closeBar();
    // Lines and columns count from zero here: columns 2 to 7 of the third line are bytes 21 to 26.
    window.pane()->setSelection(2, 2, 2, 7); // "print" of the comment, selected
    QTest::keyClick(window.pane(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(bar.isReplaceShown());
    QCOMPARE(selection(*window.pane()), qMakePair(21L, 26L));
    QCOMPARE(bar.status()->text(), QStringLiteral("3 из 4"));
}

void tst_find::typingSelectsAndMarksAsItGoes()
{
    MainWindowFixture fixture;
    frmMain &window = shownWith(fixture, "alpha beta\nalphabet\nALPHA\n", 0);
    FindBar &bar = *window.findBar();
    QTest::keyClick(window.pane(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(bar.findField()->text(), QStringLiteral("alpha"));
    QTest::keyClick(bar.findField(), Qt::Key_Backspace); // the seed was selected: gone
    QTest::keyClicks(bar.findField(), "phab");
    // The only "phab" is inside "alphabet", which starts at 11, so it begins at 13.
    QCOMPARE(selection(*window.pane()), qMakePair(13L, 17L));
    QCOMPARE(bar.status()->text(), QStringLiteral("1 из 1"));
    const int indicator = bar.indicator();
    QVERIFY(marked(*window.pane(), indicator, 13));
    QVERIFY(!marked(*window.pane(), indicator, 2));

    bar.findField()->setText(QStringLiteral("alpha"));
    // The match at 0 is selected again, not the one at 20 that comes next after the last selection
    // at 13: a changed pattern does not go on from the previous match.
    QCOMPARE(bar.status()->text(), QStringLiteral("1 из 3"));
    QVERIFY(marked(*window.pane(), indicator, 22));
    bar.matchCase()->setChecked(true);
    // "ALPHA" at 20 drops out, and its mark with it; asking for whole words then drops "alphabet"
    // too.
    QCOMPARE(bar.status()->text(), QStringLiteral("1 из 2"));
    QVERIFY(!marked(*window.pane(), indicator, 22));
    bar.wholeWord()->setChecked(true);
    QCOMPARE(bar.status()->text(), QStringLiteral("1 из 1"));
    QTest::keyClicks(bar.findField(), "x");
    QCOMPARE(bar.status()->text(), QStringLiteral("Не найдено"));
    QVERIFY(!marked(*window.pane(), indicator, 0));
}

void tst_find::findKeysInTheBarAndWithItClosed()
{
    MainWindowFixture fixture;
    frmMain &window = shownWith(fixture, "a x b x c x\n", 0);
    FindBar &bar = *window.findBar();
    QTest::keyClick(window.pane(), Qt::Key_F, Qt::ControlModifier);
    // The bar opened with "a", the word at the caret, selected in its field, so typing replaces
    // it.
    QTest::keyClicks(bar.findField(), "x");
    QCOMPARE(selection(*window.pane()), qMakePair(2L, 3L));
    QTest::keyClick(bar.findField(), Qt::Key_Return);
    QCOMPARE(selection(*window.pane()), qMakePair(6L, 7L));
    QCOMPARE(bar.status()->text(), QStringLiteral("2 из 3"));
    QTest::keyClick(bar.findField(), Qt::Key_F3);
    QCOMPARE(selection(*window.pane()), qMakePair(10L, 11L));
    QTest::keyClick(bar.findField(), Qt::Key_Enter);
    QCOMPARE(selection(*window.pane()), qMakePair(2L, 3L));
    // After the match at 10 there is none, so the search goes round to the one at 2, and the
    // status says that it began again from the start.
    QCOMPARE(bar.status()->text(), QStringLiteral("1 из 3 · с начала"));
    QTest::keyClick(bar.findField(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(selection(*window.pane()), qMakePair(10L, 11L));
    QCOMPARE(bar.status()->text(), QStringLiteral("3 из 3 · с конца"));

    QTest::keyClick(bar.findField(), Qt::Key_Escape);
    QVERIFY(bar.isHidden());
    QVERIFY(window.pane()->hasFocus());
    // Closing the bar takes its marks away but keeps the pattern, which F3 goes on using below
    // with the bar still hidden.
    QVERIFY(!marked(*window.pane(), bar.indicator(), 2));
    QTest::keyClick(window.pane(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(selection(*window.pane()), qMakePair(6L, 7L));
    QTest::keyClick(window.pane(), Qt::Key_F3);
    QCOMPARE(selection(*window.pane()), qMakePair(10L, 11L));
    QVERIFY(bar.isHidden());
}

// F3 before any search opens the bar on the word at the caret, as Ctrl+F does.
void tst_find::findNextWithNoSearchOpensTheBar()
{
    MainWindowFixture fixture;
    frmMain &window = shownWith(fixture, "my $total = 1;\nprint $total;\n", 5);
    FindBar &bar = *window.findBar();
    QTest::keyClick(window.pane(), Qt::Key_F3);
    QVERIFY(bar.isVisible());
    QCOMPARE(bar.findField()->text(), QStringLiteral("total"));
    QVERIFY(bar.findField()->hasFocus());
    QCOMPARE(bar.status()->text(), QStringLiteral("1 из 2"));
    QTest::keyClick(bar.findField(), Qt::Key_F3);
    // The opening already selected the first "total", at 4, so F3 pressed in the field moves on to
    // the second.
    QCOMPARE(selection(*window.pane()), qMakePair(22L, 27L));
}

void tst_find::invalidExpressionIsShownNotSearched()
{
    MainWindowFixture fixture;
    frmMain &window = shownWith(fixture, "f(x) f(y)\n", 0);
    FindBar &bar = *window.findBar();
    QTest::keyClick(window.pane(), Qt::Key_F, Qt::ControlModifier);
    bar.regex()->setChecked(true);
    bar.findField()->setText(QStringLiteral("f("));
    QVERIFY2(bar.status()->text().startsWith(QStringLiteral("Ошибка в выражении")), qPrintable(bar.status()->text()));
    // The selection is compared with itself and not with fixed numbers: what matters is that
    // Return does not move it while the expression is invalid.
    const auto before = selection(*window.pane());
    QTest::keyClick(bar.findField(), Qt::Key_Return);
    QCOMPARE(selection(*window.pane()), before);
    bar.regex()->setChecked(false); // the same text, plain, is found
    QCOMPARE(bar.status()->text(), QStringLiteral("1 из 2"));
    QCOMPARE(selection(*window.pane()), qMakePair(0L, 2L));
}

void tst_find::barTakesItsRowAndGivesItBack()
{
    MainWindowFixture fixture;
    frmMain &window = shownWith(fixture, "text\n");
    const QRect pane = inWindow(*window.pane());
    QTest::keyClick(window.pane(), Qt::Key_F, Qt::ControlModifier);
    FindBar &bar = *window.findBar();
    QCOMPARE(inWindow(*window.pane()).y(), pane.y());
    QVERIFY(window.pane()->height() < pane.height());
    // QRect::bottom() is the last row inside the rectangle, so the bar starts one below it and
    // ends at the window's height less 1.
    QCOMPARE(inWindow(bar).top(), inWindow(*window.pane()).bottom() + 1);
    QCOMPARE(inWindow(bar).bottom(), window.height() - 1);
    window.resize(window.size() + QSize(30, 40));
    QTRY_COMPARE(inWindow(bar).bottom(), window.height() - 1);
    QCOMPARE(inWindow(bar).top(), inWindow(*window.pane()).bottom() + 1);
    QTest::keyClick(bar.findField(), Qt::Key_Escape);
    // The pane must get back its first size plus what the window grew by meanwhile, not the size
    // it had when the bar opened.
    QCOMPARE(inWindow(*window.pane()), QRect(pane.topLeft(), pane.size() + QSize(30, 40)));
}

void tst_find::barsAndPanelNeverCoverTheText_data()
{
    // The names are those of the window's commands, except "panel", which is shown by a call of
    // its own.
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("find bar") << QStringList{"mnFind"};
    QTest::newRow("replace bar") << QStringList{"mnReplace"};
    QTest::newRow("go-to bar") << QStringList{"mnGoToLine"};
    QTest::newRow("output panel") << QStringList{"panel"};
    QTest::newRow("output panel, then go-to bar") << QStringList{"panel", "mnGoToLine"};
}

// Whatever shows under the pane takes its room from the pane, also once the window's layout has
// run (it placed the pane over the bars before): the caret at the end of a long text stays in view.
void tst_find::barsAndPanelNeverCoverTheText()
{
    QFETCH(QStringList, shown);
    MainWindowFixture fixture;
    QByteArray text;
    for (int i = 1; i <= 2000; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    frmMain &window = shownWith(fixture, text);
    for (const QString &what : shown) {
        if (what == QLatin1String("panel"))
            window.outputPanel().reveal();
        else
            window.command(qPrintable(what))->trigger();
        // Lets the layout run after each item, so that the next one is placed in a settled window.
        QCoreApplication::processEvents();
    }
    EditorPane &pane = *window.pane();
    sci(pane, QsciScintillaBase::SCI_DOCUMENTEND);
    QCoreApplication::processEvents();
    const QRect paneRect = inWindow(pane);
    int under = 0;
    // The two calls may make a bar that the row did not ask for; it is hidden and so is passed
    // over.
    for (QWidget *widget : QList<QWidget *>{window.findBar(), window.goToLineBar(), &window.outputPanel()}) {
        if (!widget->isVisible())
            continue;
        ++under;
        QVERIFY2(!paneRect.intersects(inWindow(*widget)), widget->metaObject()->className());
    }
    // Without this count the loop would also pass if nothing at all had been shown.
    QCOMPARE(under, int(shown.size()));
    const long caretLine =
        sci(pane, QsciScintillaBase::SCI_LINEFROMPOSITION, sci(pane, QsciScintillaBase::SCI_GETCURRENTPOS));
    const long first = sci(pane, QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const long onScreen = sci(pane, QsciScintillaBase::SCI_LINESONSCREEN);
    QVERIFY(caretLine >= first && caretLine < first + onScreen);
    // The lines the pane counts as on screen end above whatever is under it.
    const int shownHeight = int(onScreen * sci(pane, QsciScintillaBase::SCI_TEXTHEIGHT, caretLine));
    QVERIFY(shownHeight <= pane.height());
}

// A start makes none of the bars: each comes with its command, the first time.
void tst_find::barsAreMadeWhenFirstWanted()
{
    MainWindowFixture fixture;
    frmMain &window = shownWith(fixture, "one\ntwo\n", 4);
    // Looked up with findChild() because findBar() and goToLineBar() would make the bars, and so
    // spoil what is tested.
    QVERIFY(!window.findChild<FindBar *>());
    QVERIFY(!window.findChild<GoToLineBar *>());
    QTest::keyClick(window.pane(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(window.findChild<GoToLineBar *>() && window.findChild<GoToLineBar *>()->isVisible());
    QVERIFY(!window.findChild<FindBar *>());
    QTest::keyClick(window.findChild<GoToLineBar *>()->field(), Qt::Key_Escape);
    QTest::keyClick(window.pane(), Qt::Key_F3);
    FindBar *bar = window.findChild<FindBar *>();
    QVERIFY(bar && bar->isVisible()); // F3 with nothing searched yet opens it on the caret's word
    QCOMPARE(selection(*window.pane()), qMakePair(4L, 7L));
    QTest::keyClick(bar->findField(), Qt::Key_Escape);
    QTest::keyClick(window.pane(), Qt::Key_F, Qt::ControlModifier);
    // The second opening has to reuse the hidden bar: still one child, and still the one `bar`
    // points to.
    QCOMPARE(window.findChildren<FindBar *>().size(), 1);
    QVERIFY(bar->isVisible());
}

void tst_find::replaceAllFromTheBar()
{
    MainWindowFixture fixture;
    frmMain &window = shownWith(fixture, "$a = 1;\n$b = $a;\n", 0);
    FindBar &bar = *window.findBar();
    QTest::keyClick(window.pane(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(bar.isReplaceShown());
    bar.regex()->setChecked(true);
    bar.findField()->setText(QStringLiteral("\\$(\\w)"));
    QTest::keyClick(bar.findField(), Qt::Key_Tab);
    QVERIFY(bar.replaceField()->hasFocus());
    // The group is the one letter after the sign, so "$a" becomes "$aa" and "$b" becomes "$bb".
    QTest::keyClicks(bar.replaceField(), "$\\1\\1");
    QTest::keyClick(bar.replaceField(), Qt::Key_Return, Qt::ControlModifier);
    // The replacing goes in steps through the event loop, so both the text and the status are
    // waited for.
    QTRY_COMPARE(window.pane()->bytes(), QByteArray("$aa = 1;\n$bb = $aa;\n"));
    // The pattern also matches the new text, as "$a" is still the start of "$aa". So three matches
    // remain beside the three replaced.
    QTRY_COMPARE(bar.status()->text(), QStringLiteral("1 из 3 · заменено: 3"));
    QTest::keyClick(window.pane(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window.pane()->bytes(), QByteArray("$a = 1;\n$b = $a;\n"));

    // The count follows the text, also when nothing of the pattern is left.
    bar.regex()->setChecked(false);
    // With expressions off, the "$" is an ordinary character and needs no backslash.
    bar.findField()->setText(QStringLiteral("$b"));
    QCOMPARE(bar.status()->text(), QStringLiteral("1 из 1"));
    bar.replaceField()->setText(QStringLiteral("$c"));
    QTest::keyClick(bar.replaceField(), Qt::Key_Enter, Qt::ControlModifier);
    QTRY_COMPARE(window.pane()->bytes(), QByteArray("$a = 1;\n$c = $a;\n"));
    QTRY_COMPARE(bar.status()->text(), QStringLiteral("Не найдено · заменено: 1"));
}

void tst_find::goToLineBar()
{
    MainWindowFixture fixture;
    frmMain &window = shownWith(fixture, "one\ntwo\nthree\n", 5);
    GoToLineBar &bar = *window.goToLineBar();
    QTest::keyClick(window.pane(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(bar.isVisible());
    // The caret at 5 is in "two", so the bar offers that line's number.
    QCOMPARE(bar.field()->text(), QStringLiteral("2"));
    QVERIFY(bar.field()->hasFocus());
    QTest::keyClicks(bar.field(), "x");
    QTest::keyClick(bar.field(), Qt::Key_Return);
    // Text that is no line number keeps the bar open with a note, so the user can correct it in
    // place.
    QVERIFY(bar.isVisible());
    QVERIFY(bar.note()->text().startsWith(QStringLiteral("Введите номер строки")));
    bar.field()->setText(QStringLiteral("3:3"));
    QTest::keyClick(bar.field(), Qt::Key_Return);
    QVERIFY(bar.isHidden());
    QVERIFY(window.pane()->hasFocus());
    QCOMPARE(sci(*window.pane(), QsciScintillaBase::SCI_GETCURRENTPOS), 10L);
    QTest::keyClick(window.pane(), Qt::Key_G, Qt::ControlModifier);
    QTest::keyClick(bar.field(), Qt::Key_Escape);
    QVERIFY(bar.isHidden());
    QCOMPARE(sci(*window.pane(), QsciScintillaBase::SCI_GETCURRENTPOS), 10L);
}

// A script several steps long: the bar shows the first match at once and counts on while the
// window takes events; the count it reaches is the whole text's.
void tst_find::countOfAHugeScriptGoesInSteps()
{
    MainWindowFixture fixture;
    const QByteArray line("my $x = \"строка\"; # x\n");
    // Each line is 28 bytes with one match in it, so the text is about three steps long and
    // `lines` is also the count expected at the end.
    const qsizetype lines = 3 * FindBar::kStepBytes / line.size();
    frmMain &window = shownWith(fixture, line.repeated(lines), 0);
    QVERIFY(window.pane()->isPlain());
    FindBar &bar = *window.findBar();
    QTest::keyClick(window.pane(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(bar.findField(), Qt::Key_Backspace);
    bar.findField()->setText(QStringLiteral("строка")); // keyClicks takes ASCII only
    // Checked before the event loop turns again, so the first match must have been selected while
    // the text was being set. It follows 9 bytes and is 12 long.
    QCOMPARE(selection(*window.pane()), qMakePair(9L, 21L));
    QVERIFY(bar.isCounting());
    QVERIFY(bar.status()->text().startsWith(QStringLiteral("найдено ")));
    QTRY_VERIFY_WITH_TIMEOUT(!bar.isCounting(), 20000);
    QCOMPARE(bar.status()->text(), QStringLiteral("1 из %1").arg(lines));
}

void tst_find::contextMenuOffersTheSearchCommands()
{
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    // The menu belongs to the caller, so the pointer deletes it when the test ends.
    std::unique_ptr<QMenu> menu(window.pane()->createContextMenu());
    QList<QAction *> items = menu->actions();
    QVERIFY(items.size() > 5);
    const QList<QAction *> search = {window.command("mnFind"), window.command("mnReplace"),
                                     window.command("mnFindNext"), window.command("mnFindPrevious"),
                                     window.command("mnGoToLine")};
    // Each of the last items is the menu bar's command: its caption (in the system's language,
    // English here) with its key, and what it does.
    const QList<QAction *> offered = items.mid(items.size() - search.size());
    for (int i = 0; i < search.size(); ++i) {
        QCOMPARE(offered[i]->text(),
                 search[i]->text() + QLatin1Char('\t') + search[i]->shortcut().toString(QKeySequence::NativeText));
        // The item in the menu is an action of its own, with the key in its caption, so triggering
        // it must pass on to the window's command, and just once.
        QSignalSpy triggered(search[i], &QAction::triggered);
        offered[i]->trigger();
        QCOMPARE(triggered.count(), 1);
    }
    QVERIFY(items[items.size() - search.size() - 1]->isSeparator());
    // QScintilla's own items come first, as they were.
    QVERIFY(items.first()->text().contains(QStringLiteral("Undo")));
}

// Gives the program its main function. The moc output is included after it because the class with
// Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(tst_find)
#include "tst_find.moc"

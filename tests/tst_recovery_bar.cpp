// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmMain.h"
#include "core/Caption.h"
#include "editor/EditorPane.h"
#include "platform/ExecutableFolder.h"
#include "platform/ProcessSignals.h"
#include "recovery/RecoveryBar.h"
#include "recovery/RecoveryCommands.h"
#include "widgets/TextDifferences.h"
#include "recovery/RecoveryKeeper.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDialog.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

// Several tests script this question, so its wording is kept in one place.
const QString kSaveChanges = QStringLiteral("Сохранить изменения?");

// A file that cannot be opened gives an empty array, as an empty file does, and does not fail the
// test by itself.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(KORVEL_TEST_DATA "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each fixture has a recovery folder of its own, so a run that was "killed" and the one after it
// never share copies. This only builds the path: a test that puts files there before the program
// starts creates the folder first.
QString recoveryFolder(const MainWindowFixture &f)
{
    return f.file(QStringLiteral("recovery"));
}

// The pattern has to match the whole name, so the "*.korvel.base" files kept beside journals are
// not counted. A folder that does not exist gives an empty list too, and "no copies" holds in
// either case.
QStringList copies(const MainWindowFixture &f)
{
    return QDir(recoveryFolder(f)).entryList({QStringLiteral("*.korvel")}, QDir::Files);
}

// What a killed run leaves: its copies as they were last written, and no live lock.
void leaveCopiesOf(frmMain &window, const MainWindowFixture &from, const MainWindowFixture &to)
{
    // Has the copy written now instead of when it is due, then completes the pending writes, so
    // that the listing below finds finished files. The window must still be alive here. A QVERIFY
    // that fails in this helper marks the test as failed but returns only from the helper.
    window.recoveryKeeper().writeNow();
    window.recoveryKeeper().finishWrites();
    QVERIFY(QDir().mkpath(recoveryFolder(to)));
    // With what a journal's edits were made to, where it was kept.
    for (const QString &name : QDir(recoveryFolder(from)).entryList({QStringLiteral("*.korvel"), QStringLiteral("*.korvel.base")}, QDir::Files))
        QVERIFY(QFile::copy(joinNative(recoveryFolder(from), name), joinNative(recoveryFolder(to), name)));
}

// A script long enough to be kept as a journal of its edits.
QByteArray journaledScript()
{
    // 22 bytes in UTF-8: each of the six Cyrillic letters takes two.
    const QByteArray line = QByteArray("print \"строка\";\n");
    // The division drops a remainder of up to 21 bytes; the two extra lines make up for it and put
    // the script past the limit by more than a line. With a limit of 100, 100 / 22 + 2 is 6 lines,
    // or 132 bytes.
    return line.repeated(RecoveryKeeper::kJournalFrom / line.size() + 2);
}

// Gives an empty string for a hidden bar, so a check of how the message starts also fails when no
// bar is up. isHidden() reports whether the bar itself was hidden, not whether it is on the
// screen, so this works in tests that never show the window.
QString shownText(const RecoveryBar &bar)
{
    return bar.isHidden() ? QString() : bar.message()->text();
}

} // namespace

// Scripts the answers to a command's questions, as a row gives them.
using Answering = std::function<void(MainWindowFixture &)>;
// Lets a test table hold the function as a column and QFETCH read it back. The macro has to stand
// at global scope, which is why the alias is outside the unnamed namespace.
Q_DECLARE_METATYPE(Answering)

class tst_recovery_bar : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared. A slot whose name ends in
    // _data is not a test: it fills the table for the test of the same name, which then runs once
    // for each row.
    void noCopyNoBar();
    void offerComesOnceTheCopiesAreChecked();
    void restoreBringsTheTextBackUnsaved_data();
    void restoreBringsTheTextBackUnsaved();
    void restoreAsksAboutTextTypedMeanwhile();
    void scriptChangedSinceIsNotWrittenOverUnasked();
    void largeScriptIsRecoveredFromItsEdits();
    void largeScriptsEditsSurviveAChangeOnDisk_data();
    void largeScriptsEditsSurviveAChangeOnDisk();
    void discardAsksFirst_data();
    void discardAsksFirst();
    void closingTheBarKeepsTheCopy();
    void differencesShowTheChanges();
    void severalCopiesOneAfterAnother();
    void unreadableCopyIsShownWithItsPath();
    void textLeftAtExitIsOfferedOnce();
    void savedOrReplacedTextLeavesNoCopy_data();
    void savedOrReplacedTextLeavesNoCopy();
    void textLeftAtTerminationIsOfferedAsFound();
    void typingIsCopiedWithoutBeingAsked();
    void copiesThatCannotBeWrittenAreSaidOnce();
};

void tst_recovery_bar::noCopyNoBar()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    window.show();
    QVERIFY(window.recoveryBar()->isHidden());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: in a window 600 high, a
    // pane that fills it down to the edge has its bottom at 599. No strip is left for the hidden
    // bar.
    QCOMPARE(inWindow(*window.pane()).bottom() + 1, window.height());
    VERIFY_SCRIPT_DONE(f.dialogs);
}

// The start does not look at the copies on the window's thread: Load() returns with the window
// ready and no bar, and the offer comes once the check, on a thread of its own, has reported.
void tst_recovery_bar::offerComesOnceTheCopiesAreChecked()
{
    // Two fixtures stand for two runs: what the first leaves is carried into the folder of the
    // second. The script lies in the second one's folder from the start, so the path recorded in
    // the copy is still right when that run looks for it.
    MainWindowFixture killed, next;
    next.writeFile(QStringLiteral("a.cgi"), "print 1;\n");
    {
        frmMain &window = killed.started();
        window.document().OpenPath(next.file(QStringLiteral("a.cgi")), DocumentCommands::SaveQuestion::Skip);
        QTest::keyClicks(window.pane(), "# ");
        leaveCopiesOf(window, killed, next);
    }
    // create() leaves the call of Load() to the test, so the state between Load() and the end of
    // the check can be looked at. The other tests use started().
    next.writeSettings(QByteArrayLiteral("srv\r\ncgi/\r\nbrowser \r\n"));
    frmMain &window = next.create();
    window.Load();
    QVERIFY(window.recoveryBar()->isHidden()); // nothing of the check has reached the window yet
    QVERIFY(window.recovery().checking());
    window.show();
    // Waiting here runs the event loop, which is what lets the result of the check reach the
    // window.
    QTRY_VERIFY_WITH_TIMEOUT(!window.recoveryBar()->isHidden(), 30000);
    QVERIFY(!window.recovery().checking());
    QVERIFY2(shownText(*window.recoveryBar()).startsWith(QStringLiteral("Найден несохранённый текст %1 от ")
                                                              .arg(QDir::toNativeSeparators(next.file("a.cgi")))),
             qPrintable(shownText(*window.recoveryBar())));
    QTest::mouseClick(window.recoveryBar()->restoreButton(), Qt::LeftButton);
    QCOMPARE(window.pane()->bytes(), QByteArray("# print 1;\n"));
    VERIFY_SCRIPT_DONE(next.dialogs);
}

void tst_recovery_bar::restoreBringsTheTextBackUnsaved_data()
{
    QTest::addColumn<QString>("name"); // of the file open when the run was killed; empty: never saved
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<QString>("typed");
    // The name the bar and the caption show ("{file}": the file's path), the caption's form,
    // the file Save writes (its name in the folder) and the bytes it writes.
    QTest::addColumn<QString>("shownAs");
    // Held as an int, which Qt's meta-type system knows already; the test casts it back to
    // CaptionForm.
    QTest::addColumn<int>("captionForm");
    QTest::addColumn<QString>("savedAs");
    QTest::addColumn<QByteArray>("saved");
    const int opened = int(CaptionForm::BlankColon);
    // The keys go in before the first character, so "# x" and "print 1;" join into one line. The
    // text already ends with a line end and gets no second one when saved.
    QTest::newRow("UTF-8, LF") << "a.cgi" << QByteArray("print 1;\n") << "# x" << "{file}" << opened << "a.cgi"
                               << QByteArray("# xprint 1;\n");
    const QByteArray cp1251 = fixture(QStringLiteral("cp1251-crlf.cgi"));
    // The expected bytes are the fixture's own with two put in front: the save must keep both the
    // encoding and the CR LF line ends of the file.
    QTest::newRow("Windows-1251, CR LF") << "b.cgi" << cp1251 << "# " << "{file}" << opened << "b.cgi" << "# " + cp1251;
    // With no file there is nothing to take line ends from, so the save is expected to close the
    // last line with the platform's own.
    QTest::newRow("never saved") << "" << QByteArray() << "new text" << "неназван.cgi" << int(CaptionForm::ColonBlank)
                                 << "saved.cgi" << "new text" + lineEndBytes(platformLineEnd());
}
// Takes a text through the whole round: typed in one run, offered and restored in the next, then
// saved. It must come back byte for byte, still count as unsaved, and leave no copy once Save has
// written it.
void tst_recovery_bar::restoreBringsTheTextBackUnsaved()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, onDisk);
    QFETCH(QString, typed);
    QFETCH(QString, shownAs);
    QFETCH(int, captionForm);
    QFETCH(QString, savedAs);
    QFETCH(QByteArray, saved);
    MainWindowFixture killed, next;
    // Empty for a text never saved. That row's shown name has no "{file}" in it, so the
    // replacement below leaves it alone.
    const QString path = name.isEmpty() ? QString() : QDir::toNativeSeparators(next.file(name));
    QByteArray text;
    {
        frmMain &window = killed.started();
        if (!name.isEmpty()) {
            next.writeFile(name, onDisk);
            window.document().OpenPath(path, DocumentCommands::SaveQuestion::Skip);
        }
        QTest::keyClicks(window.pane(), typed);
        // Taken before the copy is made; this is what the restored pane is compared with.
        text = window.pane()->bytes();
        leaveCopiesOf(window, killed, next);
    }
    const QStringList left = copies(next);
    QCOMPARE(left.size(), 1);

    frmMain &window = next.started();
    window.show();
    RecoveryBar *bar = window.recoveryBar();
    const QString shownName = QString(shownAs).replace(QStringLiteral("{file}"), path);
    QVERIFY2(shownText(*bar).startsWith(QStringLiteral("Найден несохранённый текст %1 от ").arg(shownName)),
             qPrintable(shownText(*bar)));
    QVERIFY(!bar->restoreButton()->isHidden());
    // The file is as the killed run saw it, so the bar must not warn of a change on disk.
    QVERIFY2(!shownText(*bar).contains(QStringLiteral("изменился")), qPrintable(shownText(*bar)));
    // The pane shrinks: nothing of the text is under the bar.
    QCOMPARE(inWindow(*window.pane()).bottom() + 1, inWindow(*bar).top());
    // The bar takes the bottom of the window, directly below the pane.
    QCOMPARE(inWindow(*bar).bottom() + 1, window.height());
    // The offer alone puts nothing into the pane; only the click does.
    QVERIFY(window.pane()->bytes().isEmpty());

    QTest::mouseClick(bar->restoreButton(), Qt::LeftButton);
    QCOMPARE(window.pane()->bytes(), text);
    QCOMPARE(window.windowTitle(), captionText(CaptionForm(captionForm), shownName));
    QVERIFY(bar->isHidden());
    QCOMPARE(inWindow(*window.pane()).bottom() + 1, window.height());
    QVERIFY(window.recoveryKeeper().hasUnsavedChanges());
    // The text is this run's copy now; the one it came from is gone.
    QCOMPARE(copies(next), QStringList{window.recoveryKeeper().id() + QStringLiteral(".korvel")});

    const QString savedPath = next.file(savedAs);
    if (savedAs != name) // a text never saved asks for its name
        next.dialogs.expectSaveDialog(savedPath);
    window.command("mnSave")->trigger();
    QFile file(savedPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
    // The copy is dropped through the keeper's pending work, so that has to finish before the
    // folder is looked at.
    window.recoveryKeeper().finishWrites();
    QCOMPARE(copies(next), QStringList());
    VERIFY_SCRIPT_DONE(next.dialogs);
}

// Restoring replaces what is in the pane, so text typed since the start has to go through the save
// question first. Here the answer is yes and a name is given: the typed text lands in its own
// file, and only then does the recovered one take its place.
void tst_recovery_bar::restoreAsksAboutTextTypedMeanwhile()
{
    MainWindowFixture killed, next;
    {
        frmMain &window = killed.started();
        QTest::keyClicks(window.pane(), "kept");
        leaveCopiesOf(window, killed, next);
    }
    frmMain &window = next.started();
    QTest::keyClicks(window.pane(), "typed meanwhile");
    // Both answers are set up before the click, in the order they will be asked for, because the
    // dialogs come up while the click is being handled.
    next.dialogs.expectQuestion(kSaveChanges, true).expectSaveDialog(next.file(QStringLiteral("meanwhile.cgi")));
    QTest::mouseClick(window.recoveryBar()->restoreButton(), Qt::LeftButton);
    VERIFY_SCRIPT_DONE(next.dialogs);
    // The saved file ends with a line end that was not typed, while the restored text below comes
    // back without one: restoring adds nothing.
    QCOMPARE(next.readFile(QStringLiteral("meanwhile.cgi")), QByteArray("typed meanwhile") + lineEndBytes(platformLineEnd()));
    QCOMPARE(window.pane()->bytes(), QByteArray("kept"));
    QVERIFY(window.recoveryBar()->isHidden());
}

// Another program rewrites the script between the two runs. The bar has to say so, the restored
// text must be the killed run's and not a mix with the new file, and Save must ask before writing.
// The answer is no, so the file stays as the other program left it.
void tst_recovery_bar::scriptChangedSinceIsNotWrittenOverUnasked()
{
    MainWindowFixture killed, next;
    next.writeFile(QStringLiteral("c.cgi"), "print 1;\n");
    const QString path = QDir::toNativeSeparators(next.file(QStringLiteral("c.cgi")));
    {
        frmMain &window = killed.started();
        window.document().OpenPath(path, DocumentCommands::SaveQuestion::Skip);
        QTest::keyClicks(window.pane(), "# ");
        leaveCopiesOf(window, killed, next);
    }
    next.writeFile(QStringLiteral("c.cgi"), "print 'another program';\n");
    frmMain &window = next.started();
    QVERIFY2(shownText(*window.recoveryBar()).contains(QStringLiteral("Файл на диске изменился")),
             qPrintable(shownText(*window.recoveryBar())));
    // The warning after the path and the time is on the screen, not cut at the window's edge.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QLabel &message = *window.recoveryBar()->message();
    // Measures how high the message would be when wrapped to the label's present width; 10000 only
    // leaves the height unbounded. The label has its real width only after layout, hence the wait
    // for the window above.
    const QRect needed = message.fontMetrics().boundingRect(QRect(0, 0, message.width(), 10000), Qt::TextWordWrap,
                                                           message.text());
    QVERIFY2(needed.height() <= message.height() && window.recoveryBar()->geometry().bottom() < window.height(),
             qPrintable(QStringLiteral("%1 px needed, %2 shown").arg(needed.height()).arg(message.height())));
    QTest::mouseClick(window.recoveryBar()->restoreButton(), Qt::LeftButton);
    QCOMPARE(window.pane()->bytes(), QByteArray("# print 1;\n"));
    next.dialogs.expectQuestion(
        QStringLiteral("Файл %1 изменён другой программой после открытия. Записать поверх?").arg(path), false);
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(next.dialogs);
    QCOMPARE(next.readFile(QStringLiteral("c.cgi")), QByteArray("print 'another program';\n"));
}

// A script past the size where edits are kept instead of the text: the copy is a few bytes,
// and the text comes back from the file on disk and the edits.
void tst_recovery_bar::largeScriptIsRecoveredFromItsEdits()
{
    MainWindowFixture killed, next;
    const QByteArray large = journaledScript();
    next.writeFile(QStringLiteral("large.cgi"), large);
    const QString path = QDir::toNativeSeparators(next.file(QStringLiteral("large.cgi")));
    QByteArray text;
    {
        frmMain &window = killed.started();
        window.document().OpenPath(path, DocumentCommands::SaveQuestion::Skip);
        // A script this long goes on loading after OpenPath() returns, so the caption and the
        // typing have to wait for the end of it.
        QTRY_VERIFY_WITH_TIMEOUT(!window.document().isLoading(), 60000);
        QCOMPARE(window.windowTitle(), captionText(CaptionForm::BlankColon, path));
        // The edits cover an insertion at the start, one at the very end and a deletion: "exit;"
        // loses its last character, and the text ends in "exit" with no line end.
        QTest::keyClicks(window.pane(), "# top");
        window.pane()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClicks(window.pane(), "exit;");
        QTest::keyClick(window.pane(), Qt::Key_Backspace);
        text = window.pane()->bytes();
        leaveCopiesOf(window, killed, next);
    }
    const QStringList left = copies(next);
    QCOMPARE(left.size(), 1);
    // The size tells the two kinds of copy apart: a copy with the whole script in it would be far
    // larger than 4096 bytes.
    QVERIFY2(QFileInfo(joinNative(recoveryFolder(next), left.first())).size() < 4096, "the edits, not the text");

    frmMain &window = next.started();
    QTest::mouseClick(window.recoveryBar()->restoreButton(), Qt::LeftButton);
    QCOMPARE(window.pane()->bytes(), text);
    QCOMPARE(window.windowTitle(), captionText(CaptionForm::BlankColon, path));
    // This run goes on with the same journal: its own copy is as small.
    const QStringList own = copies(next);
    QCOMPARE(own, QStringList{window.recoveryKeeper().id() + QStringLiteral(".korvel")});
    QVERIFY(QFileInfo(joinNative(recoveryFolder(next), own.first())).size() < 4096);
    // Saved, and saved again at once while the file just written is read for its fingerprint
    // (each save of a text this long ends off the window's thread).
    const auto saved = [&] { return !window.document().current().isBusy(); };
    window.command("mnSave")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(saved(), 60000);
    QTest::keyClicks(window.pane(), "!");
    window.command("mnSave")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(saved(), 60000);
    // The line end added on saving goes to the file and not to the pane. It is a plain LF because
    // the script's own lines end that way, whatever the platform.
    QCOMPARE(next.readFile(QStringLiteral("large.cgi")), window.pane()->bytes() + "\n"); // the text ends "exit"
    window.recoveryKeeper().finishWrites();
    QCOMPARE(copies(next), QStringList());
    VERIFY_SCRIPT_DONE(next.dialogs);
}

// The unsaved edits of a large script come back whatever became of the file on disk after
// they were made: another program added to it, or a save in place was killed half-way.
void tst_recovery_bar::largeScriptsEditsSurviveAChangeOnDisk_data()
{
    QTest::addColumn<bool>("cutShort"); // else appended to
    QTest::newRow("another program appended") << false;
    QTest::newRow("cut short, as by a killed save in place") << true;
}

// The edits only make sense against the text they were made to, and by the next start the file on
// disk is no longer that text. The copies therefore include the ".korvel.base" file where there is
// one, and the restored text must equal the killed run's exactly.
void tst_recovery_bar::largeScriptsEditsSurviveAChangeOnDisk()
{
    QFETCH(bool, cutShort);
    MainWindowFixture killed, next;
    const QByteArray large = journaledScript();
    next.writeFile(QStringLiteral("large.cgi"), large);
    const QString path = QDir::toNativeSeparators(next.file(QStringLiteral("large.cgi")));
    QByteArray text;
    {
        frmMain &window = killed.started();
        window.document().OpenPath(path, DocumentCommands::SaveQuestion::Skip);
        QTRY_VERIFY_WITH_TIMEOUT(!window.document().isLoading(), 60000);
        QTest::keyClicks(window.pane(), "# top");
        text = window.pane()->bytes();
        // The copy is written before the file is changed, so its edits belong to the script as it
        // was opened.
        window.recoveryKeeper().writeNow();
        window.recoveryKeeper().finishWrites();
        // Either half of the script is gone or a line has been added at its end. In both cases the
        // edits can no longer simply be applied to the file.
        next.writeFile(QStringLiteral("large.cgi"), cutShort ? large.left(large.size() / 2) : large + "print 2;\n");
        leaveCopiesOf(window, killed, next);
    }
    QVERIFY2(QFileInfo(joinNative(recoveryFolder(next), copies(next).value(0))).size() < 4096, "the edits, not the text");

    frmMain &window = next.started();
    QVERIFY2(shownText(*window.recoveryBar()).contains(QStringLiteral("Файл на диске изменился")),
             qPrintable(shownText(*window.recoveryBar())));
    QTest::mouseClick(window.recoveryBar()->restoreButton(), Qt::LeftButton);
    QCOMPARE(window.pane()->bytes(), text);
    QVERIFY(window.recoveryBar()->isHidden());
    // Nothing is written over the file that changed without a question.
    next.dialogs.expectQuestion(QStringLiteral("Файл %1 изменён другой программой после открытия. Записать поверх?").arg(path), true);
    window.command("mnSave")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window.document().current().isBusy(), 60000); // written off the window's thread
    QCOMPARE(next.readFile(QStringLiteral("large.cgi")), text);
    VERIFY_SCRIPT_DONE(next.dialogs);
}

void tst_recovery_bar::discardAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// The copy is the last trace of the text, so it goes only after a yes. After a no, both the file
// and the offer stay. Either way nothing gets into the pane.
void tst_recovery_bar::discardAsksFirst()
{
    QFETCH(bool, yes);
    MainWindowFixture killed, next;
    {
        frmMain &window = killed.started();
        QTest::keyClicks(window.pane(), "thrown away");
        leaveCopiesOf(window, killed, next);
    }
    // The question names the copy by its full path, so the path is worked out before the program
    // starts. value(0) gives an empty string for an empty list, where first() would assert.
    const QString copy = joinNative(recoveryFolder(next), copies(next).value(0));
    frmMain &window = next.started();
    next.dialogs.expectQuestion(QStringLiteral("Отбросить несохранённый текст? Копия будет удалена: %1").arg(copy), yes);
    QTest::mouseClick(window.recoveryBar()->discardButton(), Qt::LeftButton);
    VERIFY_SCRIPT_DONE(next.dialogs);
    // The two outcomes are opposites: after "yes" the copy is gone and the bar hidden, after "no"
    // the copy exists and the bar stays.
    QCOMPARE(QFileInfo::exists(copy), !yes);
    QCOMPARE(window.recoveryBar()->isHidden(), yes);
    QVERIFY(window.pane()->bytes().isEmpty());
}

void tst_recovery_bar::closingTheBarKeepsTheCopy()
{
    MainWindowFixture killed, next;
    {
        frmMain &window = killed.started();
        QTest::keyClicks(window.pane(), "for later");
        leaveCopiesOf(window, killed, next);
    }
    const QStringList left = copies(next);
    {
        frmMain &window = next.started();
        QVERIFY(!window.recoveryBar()->isHidden());
        // The button is found by its object name, so renaming it in the bar breaks this test and
        // the others that look for it.
        QTest::mouseClick(window.recoveryBar()->findChild<QToolButton *>(QStringLiteral("recoverLater")), Qt::LeftButton);
        QVERIFY(window.recoveryBar()->isHidden());
    }
    // Closing the bar decides nothing: the same file is still there, and the next start offers it
    // again.
    QCOMPARE(copies(next), left);
    frmMain &again = next.started();
    QVERIFY(shownText(*again.recoveryBar()).startsWith(QStringLiteral("Найден несохранённый текст неназван.cgi")));
    VERIFY_SCRIPT_DONE(next.dialogs);
}

void tst_recovery_bar::differencesShowTheChanges()
{
    MainWindowFixture killed, next;
    next.writeFile(QStringLiteral("d.cgi"), "print 1;\nprint 2;\n");
    {
        frmMain &window = killed.started();
        window.document().OpenPath(next.file(QStringLiteral("d.cgi")), DocumentCommands::SaveQuestion::Skip);
        QTest::keyClicks(window.pane(), "# ");
        leaveCopiesOf(window, killed, next);
    }
    frmMain &window = next.started();
    QString shown;
    // Has to be set up before the click: the dialog is modal, and the click does not return until
    // this function has closed it. The text is copied out because the dialog may be gone by the
    // time it is checked.
    const auto wait = onModalDialog<TextDifferences>([&](TextDifferences *dialog) {
        shown = dialog->view()->toPlainText();
        QVERIFY(dialog->view()->isReadOnly());
        dialog->reject();
    });
    QTest::mouseClick(window.recoveryBar()->differencesButton(), Qt::LeftButton);
    VERIFY_MODAL_DONE(wait);
    // The file's line is marked with "-", the recovered one with "+", and a line equal in both
    // with a blank. Only the first line was edited, so "print 2;" has to appear as unchanged.
    QVERIFY2(shown.contains(QStringLiteral("\n-print 1;\n+# print 1;\n print 2;\n")), qPrintable(shown));
    QVERIFY(shown.startsWith(QStringLiteral("--- на диске: %1\n").arg(QDir::toNativeSeparators(next.file("d.cgi")))));
    QVERIFY(!window.recoveryBar()->isHidden()); // still offered
    QCOMPARE(copies(next).size(), 1);
    VERIFY_SCRIPT_DONE(next.dialogs);
}

// Two killed runs leave a copy each in one folder. Settling the first offer must bring up the
// second by itself, and settling that one must hide the bar.
void tst_recovery_bar::severalCopiesOneAfterAnother()
{
    MainWindowFixture first, second, next;
    next.writeFile(QStringLiteral("named.cgi"), "named\n");
    {
        frmMain &window = first.started();
        QTest::keyClicks(window.pane(), "untitled text");
        leaveCopiesOf(window, first, next);
    }
    {
        frmMain &window = second.started();
        window.document().OpenPath(next.file(QStringLiteral("named.cgi")), DocumentCommands::SaveQuestion::Skip);
        QTest::keyClicks(window.pane(), "more ");
        leaveCopiesOf(window, second, next);
    }
    QCOMPARE(copies(next).size(), 2);
    frmMain &window = next.started();
    RecoveryBar *bar = window.recoveryBar();
    // The order of the offers is not fixed, so both messages are collected and looked at only
    // after sorting.
    QStringList offered{shownText(*bar)};
    next.dialogs.expectQuestion(QString(), true);
    QTest::mouseClick(bar->discardButton(), Qt::LeftButton);
    offered << shownText(*bar);
    QTest::mouseClick(bar->restoreButton(), Qt::LeftButton);
    QVERIFY(bar->isHidden());
    // Both messages begin alike up to the name. A path starts with a character that sorts before
    // the Cyrillic "неназван.cgi", so the named script comes first.
    offered.sort();
    QVERIFY2(offered[0].contains(QDir::toNativeSeparators(next.file(QStringLiteral("named.cgi")))), qPrintable(offered[0]));
    QVERIFY2(offered[1].contains(QStringLiteral("неназван.cgi")), qPrintable(offered[1]));
    // Which text ends up in the pane depends on which copy was offered first and discarded. "more
    // " was typed in front of "named", hence "more named".
    QVERIFY(window.pane()->bytes() == "untitled text" || window.pane()->bytes() == "more named\n");
    // The discarded copy is deleted and the restored one replaced by this run's own, so one file
    // is left of the two.
    QCOMPARE(copies(next), QStringList{window.recoveryKeeper().id() + QStringLiteral(".korvel")});
    VERIFY_SCRIPT_DONE(next.dialogs);
}

// A copy that cannot be read still has to be shown, with its path, so that the user can look at
// the file. With no text to bring back or compare, Restore and Differences are hidden; Discard
// stays, and closing the bar keeps the file.
void tst_recovery_bar::unreadableCopyIsShownWithItsPath()
{
    MainWindowFixture f;
    QVERIFY(QDir().mkpath(recoveryFolder(f)));
    const QString copy = joinNative(recoveryFolder(f), QStringLiteral("0123456789abcdef0123456789abcdef.korvel"));
    f.writeFile(QStringLiteral("recovery/0123456789abcdef0123456789abcdef.korvel"), QByteArray(300, '\0'));
    frmMain &window = f.started();
    RecoveryBar *bar = window.recoveryBar();
    QVERIFY2(shownText(*bar).contains(copy), qPrintable(shownText(*bar)));
    QVERIFY(bar->restoreButton()->isHidden());
    QVERIFY(bar->differencesButton()->isHidden());
    QVERIFY(!bar->discardButton()->isHidden());
    QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("recoverLater")), Qt::LeftButton);
    QVERIFY(bar->isHidden());
    QVERIFY(QFileInfo::exists(copy));
    VERIFY_SCRIPT_DONE(f.dialogs);
}

// A text the user declined to save at exit is kept all the same, but offered at one start only and
// in different words. If nothing is chosen in that run, its copy is gone by the start after it.
void tst_recovery_bar::textLeftAtExitIsOfferedOnce()
{
    MainWindowFixture exited, next, after;
    {
        frmMain &window = exited.started();
        QTest::keyClicks(window.pane(), "said no");
        exited.dialogs.expectQuestion(kSaveChanges, false);
        // Counts the requests to exit: the command must lead to exactly one.
        QSignalSpy ends(&window, &frmMain::exitRequested);
        window.command("mnExit")->trigger();
        QCOMPARE(ends.count(), 1);
        VERIFY_SCRIPT_DONE(exited.dialogs);
        exited.window.reset(); // the program ends
    }
    QCOMPARE(copies(exited).size(), 1);
    QVERIFY(QDir().mkpath(recoveryFolder(next)));
    // Copied by hand, since leaveCopiesOf() needs a live window and this one has already ended.
    // The copy has to be the one the exit itself left behind.
    for (const QString &name : copies(exited))
        QVERIFY(QFile::copy(joinNative(recoveryFolder(exited), name), joinNative(recoveryFolder(next), name)));
    {
        frmMain &window = next.started();
        QVERIFY2(shownText(*window.recoveryBar()).startsWith(QStringLiteral("Текст, не сохранённый при выходе: неназван.cgi от ")),
                 qPrintable(shownText(*window.recoveryBar())));
    } // nothing chosen
    // Ends the run without an answer to the offer, which uses up the single chance.
    next.window.reset();
    frmMain &again = next.started();
    QVERIFY(again.recoveryBar()->isHidden());
    QCOMPARE(copies(next), QStringList());
    VERIFY_SCRIPT_DONE(next.dialogs);
}

// SIGTERM (a logout, a shutdown) ends the program without a question, and the text typed last,
// before any copy of it was due, comes back at the next start as text found unsaved.
void tst_recovery_bar::textLeftAtTerminationIsOfferedAsFound()
{
#ifndef Q_OS_UNIX
    QSKIP("SIGTERM is POSIX's");
#else
    MainWindowFixture ended, next;
    {
        frmMain &window = ended.started();
        QSignalSpy ends(&window, &frmMain::exitRequested);
        // Connects the signal to the window for this test; the default action is put back below so
        // that later tests are not affected.
        ProcessSignals::onTermination(&window, [&window] { window.endFromOutside(); });
        QTest::keyClicks(window.pane(), "typed last");
        // Shows that the copy found after the end was written by the ending itself and not by the
        // regular copying.
        QCOMPARE(copies(ended), QStringList()); // no copy was due yet
        ::raise(SIGTERM);
        // The signal is acted on through the event loop, so the request to exit has to be waited
        // for.
        QTRY_COMPARE(ends.count(), 1);
        VERIFY_SCRIPT_DONE(ended.dialogs); // nothing asked
        ended.window.reset(); // the program ends
    }
    ::signal(SIGTERM, SIG_DFL);
    QCOMPARE(copies(ended).size(), 1);
    QVERIFY(QDir().mkpath(recoveryFolder(next)));
    for (const QString &name : copies(ended))
        QVERIFY(QFile::copy(joinNative(recoveryFolder(ended), name), joinNative(recoveryFolder(next), name)));
    frmMain &window = next.started();
    QVERIFY2(shownText(*window.recoveryBar()).startsWith(QStringLiteral("Найден несохранённый текст неназван.cgi от ")),
             qPrintable(shownText(*window.recoveryBar())));
    QFile copy(joinNative(recoveryFolder(next), copies(next).first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // In the file the text comes last, after a blank line, and without any line end added to it.
    QVERIFY(copy.readAll().endsWith("\n\ntyped last"));
#endif
}

void tst_recovery_bar::savedOrReplacedTextLeavesNoCopy_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Answering>("answer"); // the command's questions, answered
    // Saving a text that already has a file asks nothing, so there is no answer to set up.
    QTest::newRow("Save") << "mnSave" << Answering([](MainWindowFixture &) {});
    // The answers are functions that take the fixture because the table is built before the test
    // has made one.
    QTest::newRow("New") << "mnNew" << Answering([](MainWindowFixture &f) {
        f.dialogs.expectQuestion(QStringLiteral("Создание нового файла приведет к потере старого! Точно создать новый?"),
                                 true);
    });
    // Two answers in order: no to saving the text, then the file to open in its place.
    QTest::newRow("Open") << "mnOpen" << Answering([](MainWindowFixture &f) {
        f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("other.cgi")));
    });
}

void tst_recovery_bar::savedOrReplacedTextLeavesNoCopy()
{
    QFETCH(QString, command);
    QFETCH(Answering, answer);
    MainWindowFixture f;
    f.writeFile(QStringLiteral("a.cgi"), "a\n");
    f.writeFile(QStringLiteral("other.cgi"), "other\n");
    frmMain &window = f.started();
    window.document().OpenPath(f.file(QStringLiteral("a.cgi")), DocumentCommands::SaveQuestion::Skip);
    QTest::keyClicks(window.pane(), "typed ");
    window.recoveryKeeper().writeNow();
    window.recoveryKeeper().finishWrites();
    // Makes sure there was a copy to begin with; otherwise the empty folder at the end would prove
    // nothing.
    QCOMPARE(copies(f).size(), 1);
    // The questions come up while the command runs, so the answers must be in place before it is
    // triggered.
    answer(f);
    window.command(command.toLatin1().constData())->trigger();
    window.recoveryKeeper().finishWrites();
    QCOMPARE(copies(f), QStringList());
    QVERIFY(!window.recoveryKeeper().hasUnsavedChanges());
    VERIFY_SCRIPT_DONE(f.dialogs);
}

void tst_recovery_bar::typingIsCopiedWithoutBeingAsked()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    QTest::keyClicks(window.pane(), "print 'hi';");
    // Nothing here asks for a write: the copy has to come from the program's own timing, and the
    // wait is long enough for that.
    QTRY_COMPARE_WITH_TIMEOUT(copies(f).size(), 1, 30000);
    QFile copy(joinNative(recoveryFolder(f), copies(f).first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(copy.readAll().endsWith("\n\nprint 'hi';"));
}

void tst_recovery_bar::copiesThatCannotBeWrittenAreSaidOnce()
{
    MainWindowFixture f;
    // A plain file has the folder's name, so the folder can be neither created nor written to.
    f.writeFile(QStringLiteral("recovery"), "a file where the folder would be");
    frmMain &window = f.started();
    RecoveryBar *bar = window.recoveryBar();
    QVERIFY(bar->isHidden());
    QTest::keyClicks(window.pane(), "a");
    window.recoveryKeeper().writeNow();
    window.recoveryKeeper().finishWrites();
    // The failure reaches the bar through the event loop, so it may show only some time after the
    // write has ended.
    QTRY_VERIFY(!bar->isHidden());
    QVERIFY2(shownText(*bar).startsWith(QStringLiteral("Копия несохранённого текста не записана")), qPrintable(shownText(*bar)));
    // No copy exists, so there is nothing to discard.
    QVERIFY(bar->discardButton()->isHidden());
    QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("recoverLater")), Qt::LeftButton);
    QTest::keyClicks(window.pane(), "bc");
    // Fails for the same reason as the first write. The events are then run so that a second
    // message would have its chance to appear, and the bar must stay closed.
    window.recoveryKeeper().writeNow();
    window.recoveryKeeper().finishWrites();
    QCoreApplication::processEvents();
    QVERIFY(bar->isHidden());
    // Failed copying and the message about it leave the typing itself untouched.
    QCOMPARE(window.pane()->bytes(), QByteArray("abc"));
    VERIFY_SCRIPT_DONE(f.dialogs);
}

// Supplies main() with the application object and runs the tests. The .moc file has to be included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_recovery_bar)
#include "tst_recovery_bar.moc"

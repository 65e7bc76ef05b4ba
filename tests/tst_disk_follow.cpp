// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmMain.h"
#include "document/DiskChangeBar.h"
#include "document/DiskFollow.h"
#include "document/ProgressRow.h"
#include "editor/BackgroundLoad.h"
#include "editor/EditorPane.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDialog.h"
#include "support/PacedWriter.h"
#include "widgets/TextDifferences.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>

namespace {

// Long enough for a loaded machine to hear of a change and read the file; the waits end as
// soon as what they wait for is there.
constexpr int kWaitMs = 20000;

QString barText(const DiskChangeBar &bar)
{
    return bar.isHidden() ? QString() : bar.message()->text();
}

// Another program's save: the new text written beside the file, then renamed over it.
bool replaceByRename(const QString &path, const QByteArray &bytes)
{
    const QString beside = path + QStringLiteral(".new");
    QFile file(beside);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
           && (file.close(), QFile::remove(path)) && QFile::rename(beside, path);
}

void openIn(frmMain &window, const QString &path)
{
    window.document().OpenPath(path, DocumentCommands::SaveQuestion::Skip);
    QTRY_VERIFY_WITH_TIMEOUT(!window.document().current().isLoading(), kWaitMs);
    QCOMPARE(window.document().current().path(), QDir::toNativeSeparators(path));
}

// Waits until the window has heard of a change to the file and looked at it.
bool heardOf(QSignalSpy &checks)
{
    return checks.wait(kWaitMs) || !checks.isEmpty();
}

} // namespace

class tst_disk_follow : public QObject
{
    Q_OBJECT

private slots:
    void unsavedlessTextFollowsTheFile_data();
    void unsavedlessTextFollowsTheFile();
    void rereadKeepsThePlaceAndCanBeTakenBack();
    void unsavedEditsAreKeptAndTheBarOffersTheChoices();
    void keptTextIsNotAskedAboutAgainForTheSameVersion();
    void removedFileIsSaidAndItsTextStays();
    void ownSavesRaiseNothing_data();
    void ownSavesRaiseNothing();
    void largeFileIsReadAgainInTheBackground();
};

// An open of a file another program is still writing shows what was there; what comes after
// follows, so the pane ends with the whole file however the writer went about it.
void tst_disk_follow::unsavedlessTextFollowsTheFile_data()
{
    QTest::addColumn<QByteArray>("before"); // what the writer has put there when the file is opened
    QTest::addColumn<QByteArray>("after");  // all it wrote in the end
    QTest::addColumn<bool>("byRename");
    const QByteArray whole = "#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\n\";\nprint 1;\n";
    QTest::newRow("emptied, then written") << QByteArray() << whole << false;
    QTest::newRow("written in two halves") << whole.left(20) << whole << false;
    QTest::newRow("rewritten shorter") << whole << whole.left(16) << false;
    QTest::newRow("replaced by a rename") << whole.left(16) << whole << true;
    QTest::newRow("another encoding") << QByteArray("print 1;\n") << QByteArray("print \"\xCF\xF0\xE8\xE2\xE5\xF2\";\r\n") << false;
}

void tst_disk_follow::unsavedlessTextFollowsTheFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, byRename);
    MainWindowFixture f;
    frmMain &window = f.started();
    const QString path = f.file(QStringLiteral("s.cgi"));
    PacedWriter writer(path);
    QVERIFY(writer.empty());
    QVERIFY(writer.add(before));
    openIn(window, path);
    QCOMPARE(window.pane()->bytes(), before);

    if (byRename) {
        writer.close(); // the writer is done: Windows renames over no file still open
        QVERIFY(replaceByRename(path, after));
    }
    else
        QVERIFY(writer.rewrite(after));
    const QByteArray expected =
        after.startsWith("print \"\xCF") ? QByteArray("print \"Привет\";\r\n") : after; // read as Windows-1251
    QTRY_COMPARE_WITH_TIMEOUT(window.pane()->bytes(), expected, kWaitMs);
    QVERIFY(!window.document().current().isModified());
    QVERIFY(window.diskChangeBar()->isHidden());
    QVERIFY2(window.progressRow()->label()->text().contains(QStringLiteral("прочитан заново")),
             qPrintable(window.progressRow()->label()->text()));
    // The file as it is now is the one a save writes over without asking.
    QTest::keyClicks(window.pane(), "#");
    window.document().Save();
    QCOMPARE(f.readFile(QStringLiteral("s.cgi")).left(1), QByteArray("#"));
    VERIFY_SCRIPT_DONE(f.dialogs);
}

void tst_disk_follow::rereadKeepsThePlaceAndCanBeTakenBack()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    window.show();
    QByteArray text;
    for (int line = 1; line <= 300; ++line)
        text += "print " + QByteArray::number(line) + ";\n";
    f.writeFile(QStringLiteral("s.cgi"), text);
    openIn(window, f.file(QStringLiteral("s.cgi")));
    EditorPane &pane = *window.pane();
    pane.setCursorPosition(150, 3);
    pane.setFirstVisibleLine(140);

    f.writeFile(QStringLiteral("s.cgi"), "# a new first line\n" + text);
    QTRY_VERIFY_WITH_TIMEOUT(pane.bytes().startsWith("# a new"), kWaitMs);
    int line = 0, column = 0;
    pane.getCursorPosition(&line, &column);
    QCOMPARE(line, 150);
    QCOMPARE(column, 3);
    QCOMPARE(pane.firstVisibleLine(), 140);
    QVERIFY2(window.progressRow()->label()->text().contains(QStringLiteral("Ctrl+Z вернёт прежний текст")),
             qPrintable(window.progressRow()->label()->text()));

    pane.undo();
    QCOMPARE(pane.bytes(), text);
    QVERIFY(window.document().current().isModified()); // the file on disk has the new line
    VERIFY_SCRIPT_DONE(f.dialogs);
}

void tst_disk_follow::unsavedEditsAreKeptAndTheBarOffersTheChoices()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    window.show();
    const QString path = f.file(QStringLiteral("s.cgi"));
    f.writeFile(QStringLiteral("s.cgi"), "print 1;\n");
    openIn(window, path);
    QTest::keyClicks(window.pane(), "# mine ");

    f.writeFile(QStringLiteral("s.cgi"), "print 2;\n");
    DiskChangeBar &bar = *window.diskChangeBar();
    QTRY_VERIFY_WITH_TIMEOUT(!bar.isHidden(), kWaitMs);
    QVERIFY2(barText(bar).startsWith(QStringLiteral("Файл изменён другой программой")), qPrintable(barText(bar)));
    QVERIFY(barText(bar).contains(QDir::toNativeSeparators(path)));
    QVERIFY(!bar.rereadButton()->isHidden() && !bar.differencesButton()->isHidden() && !bar.keepButton()->isHidden());
    QCOMPARE(window.pane()->bytes(), QByteArray("# mine print 1;\n"));
    QVERIFY(window.document().current().isModified());
    // The bar sits under the pane, which gave it the room.
    QCOMPARE(inWindow(*window.pane()).bottom() + 1, inWindow(bar).top());

    QString shown;
    const auto wait = onModalDialog<TextDifferences>([&](TextDifferences *dialog) {
        shown = dialog->view()->toPlainText();
        dialog->reject();
    });
    QTest::mouseClick(bar.differencesButton(), Qt::LeftButton);
    VERIFY_MODAL_DONE(wait);
    QVERIFY2(shown.contains(QStringLiteral("-print 2;\n+# mine print 1;\n")), qPrintable(shown));
    QVERIFY(!bar.isHidden());

    QTest::mouseClick(bar.rereadButton(), Qt::LeftButton);
    QCOMPARE(window.pane()->bytes(), QByteArray("print 2;\n"));
    QVERIFY(bar.isHidden());
    QVERIFY(!window.document().current().isModified());
    window.pane()->undo(); // the text typed comes back
    QCOMPARE(window.pane()->bytes(), QByteArray("# mine print 1;\n"));
    VERIFY_SCRIPT_DONE(f.dialogs);
}

void tst_disk_follow::keptTextIsNotAskedAboutAgainForTheSameVersion()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    const QString path = f.file(QStringLiteral("s.cgi"));
    f.writeFile(QStringLiteral("s.cgi"), "print 1;\n");
    openIn(window, path);
    QTest::keyClicks(window.pane(), "# mine ");
    DiskChangeBar &bar = *window.diskChangeBar();

    f.writeFile(QStringLiteral("s.cgi"), "print 2;\n");
    QTRY_VERIFY_WITH_TIMEOUT(!bar.isHidden(), kWaitMs);
    QTest::mouseClick(bar.keepButton(), Qt::LeftButton);
    QVERIFY(bar.isHidden());
    window.diskFollow().check(); // the window gets the keyboard back: same version, nothing to say
    QVERIFY(bar.isHidden());
    QCOMPARE(window.pane()->bytes(), QByteArray("# mine print 1;\n"));

    f.writeFile(QStringLiteral("s.cgi"), "print 3;\n"); // another version is said again
    QTRY_VERIFY_WITH_TIMEOUT(!bar.isHidden(), kWaitMs);
    // A save still asks before it writes over another program's file, and then writes the text.
    f.dialogs.expectQuestion(QStringLiteral("Файл %1 изменён другой программой после открытия. Записать поверх?")
                                 .arg(QDir::toNativeSeparators(path)),
                             true);
    window.document().Save();
    QCOMPARE(f.readFile(QStringLiteral("s.cgi")), QByteArray("# mine print 1;\n"));
    QTRY_VERIFY_WITH_TIMEOUT(bar.isHidden(), kWaitMs);
    VERIFY_SCRIPT_DONE(f.dialogs);
}

void tst_disk_follow::removedFileIsSaidAndItsTextStays()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    const QString path = f.file(QStringLiteral("s.cgi"));
    f.writeFile(QStringLiteral("s.cgi"), "print 1;\n");
    openIn(window, path);

    QVERIFY(QFile::rename(path, f.file(QStringLiteral("moved.cgi"))));
    DiskChangeBar &bar = *window.diskChangeBar();
    QTRY_VERIFY_WITH_TIMEOUT(!bar.isHidden(), kWaitMs);
    QVERIFY2(barText(bar).contains(QStringLiteral("удалён или переименован другой программой")), qPrintable(barText(bar)));
    QVERIFY(bar.rereadButton()->isHidden() && bar.differencesButton()->isHidden() && !bar.keepButton()->isHidden());
    QCOMPARE(window.pane()->bytes(), QByteArray("print 1;\n"));

    // The save asks, as for any change another program made, and writes the text there again.
    f.dialogs.expectQuestion(QStringLiteral("Файл %1 изменён другой программой после открытия. Записать поверх?")
                                 .arg(QDir::toNativeSeparators(path)),
                             true);
    window.document().Save();
    QCOMPARE(f.readFile(QStringLiteral("s.cgi")), QByteArray("print 1;\n"));
    QTRY_VERIFY_WITH_TIMEOUT(bar.isHidden(), kWaitMs);
    VERIFY_SCRIPT_DONE(f.dialogs);
}

void tst_disk_follow::ownSavesRaiseNothing_data()
{
    QTest::addColumn<bool>("hardLinked"); // saved in place
    QTest::newRow("replaced by the save") << false;
    QTest::newRow("written in place") << true;
}

void tst_disk_follow::ownSavesRaiseNothing()
{
    QFETCH(bool, hardLinked);
    MainWindowFixture f;
    frmMain &window = f.started();
    const QString path = f.file(QStringLiteral("s.cgi"));
    f.writeFile(QStringLiteral("s.cgi"), "print 1;\n");
    if (hardLinked)
        std::filesystem::create_hard_link(path.toStdWString(), f.file(QStringLiteral("other.cgi")).toStdWString());
    openIn(window, path);
    QSignalSpy checks(&window.diskFollow().watch(), &DiskWatch::mayHaveChanged);
    QVERIFY(checks.isValid());

    QTest::keyClicks(window.pane(), "# mine ");
    window.document().Save();
    QVERIFY(heardOf(checks));
    QVERIFY(window.diskChangeBar()->isHidden());
    QVERIFY(window.progressRow()->label()->text().isEmpty() || window.progressRow()->isHidden());
    QCOMPARE(window.pane()->bytes(), QByteArray("# mine print 1;\n"));
    QVERIFY(!window.document().current().isModified());
    VERIFY_SCRIPT_DONE(f.dialogs);
}

// Past the size read in the background, another program's version comes in as a new open
// does, and the note says that Ctrl+Z cannot bring back the text before.
void tst_disk_follow::largeFileIsReadAgainInTheBackground()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    const QByteArray line = "print 'a line long enough to make a large script quickly, with no meaning';\n";
    QByteArray text;
    while (text.size() <= EditorPane::kPlainFrom)
        text += line;
    f.writeFile(QStringLiteral("big.cgi"), text);
    openIn(window, f.file(QStringLiteral("big.cgi")));
    window.pane()->setCursorPosition(1000, 0);

    f.writeFile(QStringLiteral("big.cgi"), "# new\n" + text);
    QTRY_VERIFY_WITH_TIMEOUT(window.pane()->bytes().startsWith("# new\n") && !window.document().current().isLoading(),
                             kWaitMs);
    QCOMPARE(window.pane()->length(), int(text.size() + 6));
    int caretLine = 0, column = 0;
    window.pane()->getCursorPosition(&caretLine, &column);
    QCOMPARE(caretLine, 1000);
    QTRY_VERIFY2_WITH_TIMEOUT(window.progressRow()->label()->text().contains(QStringLiteral("Ctrl+Z не вернуть")),
                              qPrintable(window.progressRow()->label()->text()), kWaitMs);
    QVERIFY(!window.document().current().isModified());
    VERIFY_SCRIPT_DONE(f.dialogs);
}

QTEST_MAIN(tst_disk_follow)
#include "tst_disk_follow.moc"

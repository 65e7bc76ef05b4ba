// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmMain.h"
#include "document/ProgressRow.h"
#include "editor/EditorPane.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QtTest>

namespace {

constexpr int kWaitMs = 60000;

// A script long enough to be saved off the window's thread.
QByteArray longScript()
{
    const QByteArray line = "print \"a line of a long script\";\n";
    return line.repeated(int(DocumentCommands::kBackgroundSaveFrom / line.size()) + 2);
}

// `text` written to long.cgi, opened, and "# " typed at its start.
bool openAndType(MainWindowFixture &f, frmMain &window, const QByteArray &text)
{
    f.writeFile(QStringLiteral("long.cgi"), text);
    window.document().OpenPath(f.file(QStringLiteral("long.cgi")), DocumentCommands::SaveQuestion::Skip);
    if (!QTest::qWaitFor([&] { return !window.document().current().isBusy(); }, kWaitMs))
        return false;
    QTest::keyClicks(window.pane(), "# ");
    return true;
}

bool saving(frmMain &window)
{
    return window.document().current().activity() == Document::Activity::Saving;
}

} // namespace

// Ctrl+S of a long script: written off the window's thread, and nothing typed meanwhile is lost
// or counted as saved.
class tst_background_save : public QObject
{
    Q_OBJECT

private slots:
    void typingDuringTheSaveIsKeptUnsaved();
    void exitWaitsForTheSave();
    void failedSaveIsReportedAndKeepsTheTyping();
};

void tst_background_save::typingDuringTheSaveIsKeptUnsaved()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    const QByteArray text = longScript();
    QVERIFY(openAndType(f, window, text));

    window.command("mnSave")->trigger();
    // Under way until the window next takes its events: the keys come in meanwhile.
    QVERIFY(saving(window));
    QTest::keyClicks(window.pane(), "typed");
    QTest::keyClick(window.pane(), Qt::Key_Return);
    QCOMPARE(window.pane()->bytes(), "# " + text); // kept, not in the text the save reads
    window.command("mnSave")->trigger();           // a second Ctrl+S waits its turn
    QVERIFY2(window.progressRow()->label()->text().contains(QStringLiteral("дождитесь конца сохранения")),
             qPrintable(window.progressRow()->label()->text()));

    QTRY_VERIFY_WITH_TIMEOUT(!saving(window), kWaitMs);
    QCOMPARE(f.readFile(QStringLiteral("long.cgi")), "# " + text);
    QCOMPARE(window.pane()->bytes(), "# typed\n" + text);
    QVERIFY(window.document().current().isModified());
    window.command("mnSave")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!saving(window), kWaitMs);
    QCOMPARE(f.readFile(QStringLiteral("long.cgi")), "# typed\n" + text);
    QVERIFY(!window.document().current().isModified());
    VERIFY_SCRIPT_DONE(f.dialogs);
}

void tst_background_save::exitWaitsForTheSave()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    const QByteArray text = longScript();
    QVERIFY(openAndType(f, window, text));
    window.command("mnSave")->trigger();
    QVERIFY(saving(window));

    f.dialogs.expectQuestion(QStringLiteral("Сохранить изменения?"), false);
    QVERIFY(window.document().Exit());
    QCOMPARE(f.readFile(QStringLiteral("long.cgi")), "# " + text);
    VERIFY_SCRIPT_DONE(f.dialogs);
}

void tst_background_save::failedSaveIsReportedAndKeepsTheTyping()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    // A Windows-1251 script, and a letter typed that the code page lacks: found as the save
    // writes, the save fails, and the file stays as it was.
    const QByteArray line = "print \"\xCF\xF0\xE8\xE2\xE5\xF2\";\n";
    const QByteArray text = line.repeated(int(DocumentCommands::kBackgroundSaveFrom / line.size()) + 2);
    f.writeFile(QStringLiteral("long.cgi"), text);
    window.document().OpenPath(f.file(QStringLiteral("long.cgi")), DocumentCommands::SaveQuestion::Skip);
    QTRY_VERIFY_WITH_TIMEOUT(!window.document().current().isBusy(), kWaitMs);
    QCOMPARE(window.document().current().encoding(), TextEncoding::Ansi);
    window.pane()->insertAt(QStringLiteral("# \u00FC "), 0, 0);

    window.command("mnSave")->trigger();
    QVERIFY(saving(window));
    QTest::keyClicks(window.pane(), "x");
    f.dialogs.expectFailureReport();
    QTRY_VERIFY_WITH_TIMEOUT(!saving(window), kWaitMs);
    VERIFY_SCRIPT_DONE(f.dialogs);
    const QString report = f.dialogs.calls().last().text;
    QVERIFY2(report.contains(QStringLiteral("long.cgi")) && report.contains(QStringLiteral("\u00FC")), qPrintable(report));
    QCOMPARE(f.readFile(QStringLiteral("long.cgi")), text);
    QVERIFY(window.pane()->bytes().startsWith("x# \xC3\xBC "));
    QVERIFY(window.document().current().isModified());
}

QTEST_MAIN(tst_background_save)
#include "tst_background_save.moc"

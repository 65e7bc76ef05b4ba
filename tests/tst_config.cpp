// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/RunCommand.h"
#include "settings/frmOpt.h"
#include "support/FormChild.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDialog.h"
#include "widgets/CentreOnOwner.h"
#include "widgets/Twips.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Selects the old text first, so the first key typed replaces it. An empty `text` sends no key and
// would leave the old text in the box.
void type(QLineEdit *box, const QString &text)
{
    box->selectAll();
    QTest::keyClicks(box, text);
}

} // namespace

// A way a person ends the dialog, as a row gives it.
using Closing = std::function<void(frmOpt &)>;
// Lets a test table hold a Closing: QtTest keeps each cell as a QVariant, and QFETCH takes it out
// again by type.
Q_DECLARE_METATYPE(Closing)

class tst_config : public QObject
{
    Q_OBJECT

private slots:
    void dialogAsDesigned();
    // QtTest runs a slot named `X_data` before `X` and then calls `X` once for each row, so the
    // two names must stay in step.
    void okStoresWhatWasTyped_data();
    void okStoresWhatWasTyped();
    void okWithUnchangedBoxesRewritesTheSameBytes();
    void cancelKeepsTheOldValues_data();
    void cancelKeepsTheOldValues();
    void failedWriteIsReportedAndKept();
    void runUsesTheNewValuesAtOnce();
    void newCgiBinWaitsForTheNextSaveAs();
    void dialogFrameCentredOnTheOwnersFrame_data();
    void dialogFrameCentredOnTheOwnersFrame();
};

// Builds the dialog directly and uses show(), which returns at once, so the checks can run in line
// without a modal handler.
void tst_config::dialogAsDesigned()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    SettingsFile settings(f.folder.path());
    // A separate AppState for the dialog to work on, so the window's own is not the one handed
    // over.
    AppState shown = window.state();
    frmOpt dialog(shown, settings, f.dialogs, &window);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Form2"));
    // A twip is 1/1440 inch: at 96 dpi, 15 twips make a pixel and 4680 by 2100 is 312 by 140
    // pixels.
    QCOMPARE(dialog.size(), twipsSize(4680, 2100));
    QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(!dialog.windowIcon().isNull());
    QCOMPARE(formChild<QLabel>(dialog, "Label5")->text(), QStringLiteral("Дирректория сервера"));
    QCOMPARE(formChild<QLabel>(dialog, "Label6")->text(), QStringLiteral("CGI-BIN дирректория"));
    QCOMPARE(formChild<QLabel>(dialog, "Label4")->text(), QStringLiteral("Бровзер"));
    QCOMPARE(formChild<QLineEdit>(dialog, "Text1")->geometry(), twipsRect(1845, 15, 2685, 285));
    QCOMPARE(formChild<QLineEdit>(dialog, "Text3")->geometry(), twipsRect(1815, 675, 2715, 300));
    QCOMPARE(formChild<QFrame>(dialog, "Line5")->geometry().top(), twips(660));
    QCOMPARE(formChild<QPushButton>(dialog, "Command1")->text(), QStringLiteral("&OK"));
    QCOMPARE(formChild<QPushButton>(dialog, "Command2")->text(), QStringLiteral("&Cancel"));
    QVERIFY(formChild<QPushButton>(dialog, "Command1")->isDefault());
    QCOMPARE(formChild<QLineEdit>(dialog, "Text1")->text(), QStringLiteral("srv"));
    QCOMPARE(formChild<QLineEdit>(dialog, "Text2")->text(), QStringLiteral("cgi/"));
    // The blank at the end belongs to the value. The run command joins the browser and the address
    // with nothing between them, so trimming it would run the two together.
    QCOMPARE(formChild<QLineEdit>(dialog, "Text3")->text(), QStringLiteral("browser "));
    // Every label fits its text.
    for (QLabel *label : {formChild<QLabel>(dialog, "Label5"), formChild<QLabel>(dialog, "Label6"),
                          formChild<QLabel>(dialog, "Label4")})
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
}

void tst_config::okStoresWhatWasTyped_data()
{
    QTest::addColumn<Closing>("close");
    QTest::newRow("OK clicked") << Closing([](frmOpt &dialog) {
        QTest::mouseClick(formChild<QPushButton>(dialog, "Command1"), Qt::LeftButton);
    });
    // The key goes to a text box, not to the button: a line edit passes Return on to the dialog,
    // which presses its default button, Command1.
    QTest::newRow("Enter") << Closing([](frmOpt &dialog) {
        QTest::keyClick(formChild<QLineEdit>(dialog, "Text3"), Qt::Key_Return);
    });
}

void tst_config::okStoresWhatWasTyped()
{
    QFETCH(Closing, close);
    MainWindowFixture f;
    frmMain &window = f.started();
    // The handler is set up before the command is triggered, because trigger() returns only after
    // the modal dialog has ended; code placed after it could no longer type into the boxes.
    const auto modal = onModalDialog<frmOpt>([close](frmOpt *dialog) {
        type(formChild<QLineEdit>(*dialog, "Text1"), QStringLiteral(" /var/www "));
        type(formChild<QLineEdit>(*dialog, "Text2"), QStringLiteral("\"/usr/lib/cgi-bin/\""));
        type(formChild<QLineEdit>(*dialog, "Text3"), QStringLiteral("firefox, --new-tab "));
        close(*dialog);
    });
    window.command("mnConf")->trigger();
    VERIFY_MODAL_DONE(modal);
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.state().ServerDir, QStringLiteral(" /var/www "));
    QCOMPARE(window.state().CgiBinDir, QStringLiteral("\"/usr/lib/cgi-bin/\""));
    QCOMPARE(window.state().BrowserCommand, QStringLiteral("firefox, --new-tab "));
    // One line for each value, in the order server folder, CGI-BIN folder, browser, each ended
    // with CR LF. Blanks, quotes and the comma are written as typed, with no trimming or escaping.
    QCOMPARE(f.settingsBytes(), QByteArray(" /var/www \r\n\"/usr/lib/cgi-bin/\"\r\nfirefox, --new-tab \r\n"));
    // A closed dialog must not stay behind as a child of the window, or each use of the command
    // would add one more.
    QVERIFY(!window.findChild<frmOpt *>());
}

void tst_config::okWithUnchangedBoxesRewritesTheSameBytes()
{
    MainWindowFixture f;
    const QByteArray bytes("  a, \"b\"\r\n/cgi/\r\n\r\n");
    frmMain &window = f.started(bytes);
    // The file is changed after the window has read its settings. If OK skipped the write because
    // no box was edited, "something else" would still be there; finding `bytes` again shows that
    // all three values were written, the empty third one included.
    f.writeSettings("something else\r\n\r\n\r\n");
    const auto modal = onModalDialog<frmOpt>([](frmOpt *dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    window.command("mnConf")->trigger();
    VERIFY_MODAL_DONE(modal);
    QCOMPARE(f.settingsBytes(), bytes);
}

void tst_config::cancelKeepsTheOldValues_data()
{
    QTest::addColumn<Closing>("close");
    QTest::newRow("Cancel clicked") << Closing([](frmOpt &dialog) {
        QTest::mouseClick(formChild<QPushButton>(dialog, "Command2"), Qt::LeftButton);
    });
    QTest::newRow("Esc") << Closing([](frmOpt &dialog) {
        QTest::keyClick(formChild<QLineEdit>(dialog, "Text1"), Qt::Key_Escape);
    });
    // close() takes the path of the title bar's close box, which must discard the edits just as
    // Cancel does.
    QTest::newRow("close box") << Closing([](frmOpt &dialog) { dialog.close(); });
}

void tst_config::cancelKeepsTheOldValues()
{
    QFETCH(Closing, close);
    MainWindowFixture f;
    frmMain &window = f.started();
    const QByteArray before = f.settingsBytes();
    const auto modal = onModalDialog<frmOpt>([close](frmOpt *dialog) {
        type(formChild<QLineEdit>(*dialog, "Text1"), QStringLiteral("edited"));
        type(formChild<QLineEdit>(*dialog, "Text3"), QStringLiteral("edited too"));
        close(*dialog);
    });
    window.command("mnConf")->trigger();
    VERIFY_MODAL_DONE(modal);
    QCOMPARE(window.state().ServerDir, QStringLiteral("srv"));
    QCOMPARE(window.state().BrowserCommand, QStringLiteral("browser "));
    QCOMPARE(f.settingsBytes(), before);

    // Opens the dialog a second time: its boxes must be filled from the kept state, not from the
    // edits thrown away. Both texts are joined with "|" so that one comparison covers them.
    QString shown;
    const auto again = onModalDialog<frmOpt>([&shown](frmOpt *dialog) {
        shown = formChild<QLineEdit>(*dialog, "Text1")->text() + QLatin1Char('|')
                + formChild<QLineEdit>(*dialog, "Text3")->text();
        // Ends the dialog, without which trigger() below would not return.
        dialog->reject();
    });
    window.command("mnConf")->trigger();
    VERIFY_MODAL_DONE(again);
    QCOMPARE(shown, QStringLiteral("srv|browser "));
}

void tst_config::failedWriteIsReportedAndKept()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    QFile::remove(f.settingsPath());
    // A folder now stands where the settings file was, so writing the file fails. The old file has
    // to be removed first, as mkpath() cannot make a folder over it, and the subfolder keeps the
    // new one from being empty.
    QVERIFY(QDir(f.folder.path()).mkpath(QStringLiteral("Korvel.ini/blocked")));
    f.dialogs.expectMessage(QString(), MessageStyle::OkQuestion);
    const auto modal = onModalDialog<frmOpt>([](frmOpt *dialog) {
        type(formChild<QLineEdit>(*dialog, "Text3"), QStringLiteral("new browser "));
        QTest::keyClick(formChild<QLineEdit>(*dialog, "Text3"), Qt::Key_Return);
    });
    window.command("mnConf")->trigger();
    VERIFY_MODAL_DONE(modal);
    VERIFY_SCRIPT_DONE(f.dialogs);
    QVERIFY(f.dialogs.calls().last().text.contains(QStringLiteral("Korvel.ini")));
    // The new value stays in use for this session although it did not reach the disk, and the
    // dialog closes all the same.
    QCOMPARE(window.state().BrowserCommand, QStringLiteral("new browser "));
    QVERIFY(!window.findChild<frmOpt *>());
}

void tst_config::runUsesTheNewValuesAtOnce()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    const auto modal = onModalDialog<frmOpt>([](frmOpt *dialog) {
        type(formChild<QLineEdit>(*dialog, "Text2"), QStringLiteral("/new/cgi-bin/"));
        type(formChild<QLineEdit>(*dialog, "Text3"), QStringLiteral("newbrowser "));
        QTest::keyClick(formChild<QLineEdit>(*dialog, "Text3"), Qt::Key_Return);
    });
    window.command("mnConf")->trigger();
    VERIFY_MODAL_DONE(modal);
    window.command("mnRun")->trigger();
    QCOMPARE(f.processes.starts.size(), 1);
    // The browser text, the CGI-BIN folder and "perl.exe?" with the document's name follow each
    // other directly: "newbrowser " + "/new/cgi-bin/" + the rest.
    QCOMPARE(f.processes.starts[0].commandLine, QStringLiteral("newbrowser /new/cgi-bin/perl.exe?неназван.cgi"));
}

void tst_config::newCgiBinWaitsForTheNextSaveAs()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    const auto modal = onModalDialog<frmOpt>([](frmOpt *dialog) {
        type(formChild<QLineEdit>(*dialog, "Text2"), QStringLiteral("/new/"));
        QTest::keyClick(formChild<QLineEdit>(*dialog, "Text2"), Qt::Key_Return);
    });
    window.command("mnConf")->trigger();
    VERIFY_MODAL_DONE(modal);
    // The file dialog keeps the folder it had at the start, though the state already holds
    // "/new/". A later save-as hands the new one over, as openStartsWhereTheLastSaveAsWas() in
    // tst_document.cpp checks.
    QCOMPARE(window.fileDialog().InitDir(), QStringLiteral("cgi/"));
}

// Needs only the class declaration above, so the test functions defined after it still run.
QTEST_MAIN(tst_config)
void tst_config::dialogFrameCentredOnTheOwnersFrame_data()
{
    QTest::addColumn<QRect>("ownerFrame");
    QTest::addColumn<QRect>("ownerClient");
    QTest::addColumn<QSize>("dialogClient");
    QTest::newRow("no frames") << QRect(0, 0, 400, 300) << QRect(0, 0, 400, 300) << QSize(200, 100);
    // The owner's frame adds 2 pixels in width (479 - 477) and 25 in height (354 - 329), so the
    // dialog's frame is 314 by 165.
    QTest::newRow("title bar and borders") << QRect(49, 78, 479, 354) << QRect(50, 98, 477, 329) << QSize(312, 140);
    // The dialog's frame is 302 wide against the owner's 102, so it has to start near x = 10 +
    // (102 - 302) / 2 = -90. A position held at zero or above would fail this row.
    QTest::newRow("dialog larger than its owner")
        << QRect(10, 10, 102, 82) << QRect(11, 30, 100, 61) << QSize(300, 200);
}

// The dialog's frame, as large as its client plus the owner's borders, shares the owner
// frame's centre.
void tst_config::dialogFrameCentredOnTheOwnersFrame()
{
    QFETCH(QRect, ownerFrame);
    QFETCH(QRect, ownerClient);
    QFETCH(QSize, dialogClient);
    const QPoint topLeft = centredFramePosition(ownerFrame, ownerClient, dialogClient);
    const QRect dialogFrame(topLeft, dialogClient + (ownerFrame.size() - ownerClient.size()));
    // One pixel of difference is allowed because the spare room can be odd: 479 - 314 leaves 165
    // pixels, which whole pixels cannot split evenly.
    QVERIFY(qAbs(dialogFrame.center().x() - ownerFrame.center().x()) <= 1);
    QVERIFY(qAbs(dialogFrame.center().y() - ownerFrame.center().y()) <= 1);
}

#include "tst_config.moc"

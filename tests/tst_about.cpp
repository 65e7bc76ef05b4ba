// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/GetKeyValue.h"
#include "about/StartSysInfo.h"
#include "about/frmAbout.h"
#include "support/FormChild.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDialog.h"
#include "widgets/Twips.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// startSysInfo shows the order in which the two keys are tried: the PATH value of this one first,
// then the MSINFO value of the location key below, which holds a folder and not a command.
const char *const kMsinfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
const char *const kLocationKey = "SOFTWARE\\Microsoft\\Shared Tools Location";

// Copies by length and not up to the first zero, so a row such as "\x2a\x00\x00\x00" reaches the
// fake registry as four bytes, and a counted final zero stays part of the data.
std::vector<unsigned char> bytes(const QByteArray &data)
{
    return std::vector<unsigned char>(data.begin(), data.end());
}

} // namespace

// Tests the registry lookup, the start of the system information tool and the About dialog built
// on them. Qt Test runs the private slots in turn and calls a slot's "_data" partner first, whose
// rows it then goes through one by one. Registry, process starter and message boxes are replaced
// by fakes that a test fills before the call and inspects after it; the last test goes through the
// main window's own menu command.
class tst_about : public QObject
{
    Q_OBJECT

private slots:
    void getKeyValue_data();
    void getKeyValue();
    void startSysInfo_data();
    void startSysInfo();
    void dialogTexts();
    void enterAndEscClose_data();
    void enterAndEscClose();
    void menuShowsTheDialog();
};

// "type" is the registry's type number: 1 is REG_SZ, 3 REG_BINARY, 4 REG_DWORD. "present" says
// whether the value is put in the registry at all, "read" is the result wanted from GetKeyValue,
// and "text" what it must leave in the string.
void tst_about::getKeyValue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QByteArray>("text");

    // The path has 14 characters, so a length of 15 takes in the literal's closing zero. The next
    // row stores the same 14 without it, and both must give the same text.
    QTest::newRow("REG_SZ, final zero counted")
        << 1 << QByteArray("C:\\Tools\\x.exe", 15) << true << true << QByteArray("C:\\Tools\\x.exe");
    QTest::newRow("REG_SZ, final zero not counted")
        << 1 << QByteArray("C:\\Tools\\x.exe") << true << true << QByteArray("C:\\Tools\\x.exe");
    QTest::newRow("REG_SZ, empty") << 1 << QByteArray("", 1) << true << true << QByteArray();
    QTest::newRow("REG_SZ, ANSI bytes kept")
        << 1 << QByteArray("C:\\\xcf\xf0\xee\xe3", 8) << true << true << QByteArray("C:\\\xcf\xf0\xee\xe3");
    // The four bytes are a little-endian number: 2a 00 00 00 is 0x2a, 42 in decimal. The row after
    // it has the top bit set and must come out as 4294967295, not as -1.
    QTest::newRow("REG_DWORD as decimal") << 4 << QByteArray("\x2a\x00\x00\x00", 4) << true << true << QByteArray("42");
    QTest::newRow("REG_DWORD, all bits") << 4 << QByteArray("\xff\xff\xff\xff", 4) << true << true
                                         << QByteArray("4294967295");
    QTest::newRow("REG_BINARY: read, no text") << 3 << QByteArray("\x01\x02", 2) << true << true << QByteArray();
    QTest::newRow("missing key") << 1 << QByteArray() << false << false << QByteArray();
    // These two rows fix the limit from both sides: 1023 letters and a zero make 1024 bytes, which
    // are still read whole, while 1025 bytes make the call fail and leave an empty string, not a
    // shortened one.
    QTest::newRow("fills the buffer") << 1 << (QByteArray(1023, 'a') + '\0') << true << true << QByteArray(1023, 'a');
    QTest::newRow("longer than the buffer") << 1 << QByteArray(1025, 'a') << true << false << QByteArray();
}

void tst_about::getKeyValue()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, present);
    QFETCH(bool, read);
    QFETCH(QByteArray, text);

    FakeRegistry registry;
    if (present)
        registry.set(kMsinfoKey, "PATH", static_cast<unsigned long>(type), bytes(data));
    // The string starts with old text, so a row that expects an empty result also proves that the
    // call cleared it, on failure too. For REG_BINARY it starts empty, so that row says only that
    // no text was added.
    std::string value = "left over";
    if (type == 3)
        value.clear();
    QCOMPARE(GetKeyValue(registry, kHkeyLocalMachine, kMsinfoKey, "PATH", value), read);
    QCOMPARE(QByteArray::fromStdString(value), text);
    // Exactly one open, and with read access only: asking for more could be refused to a user
    // without administrator rights.
    QCOMPARE(registry.accesses, std::vector<unsigned long>{kKeyRead});
    // A key that was opened has handle 1 here and must be closed once. With the key missing, the
    // close is still expected, with handle 0.
    QCOMPARE(registry.closed, std::vector<RegistryKey>{present ? 1u : 0u});
}

void tst_about::startSysInfo_data()
{
    // The registry as the row sets it up: the tool's folder under the location key (and the
    // tool in it), the PATH value of the msinfo key as text, or of another type.
    QTest::addColumn<bool>("folderKey");
    QTest::addColumn<bool>("toolInFolder");
    QTest::addColumn<QString>("pathText");
    QTest::addColumn<bool>("pathBinary");
    // What is started: the tool in the folder, or a command line (none when both are empty).
    QTest::addColumn<bool>("startsTool");
    QTest::addColumn<QString>("startsCommand");
    QTest::addColumn<bool>("message");
    QTest::addColumn<int>("opened");

    QTest::newRow("neither key") << false << false << "" << false << false << "" << true << 2;
    QTest::newRow("first missing, folder without the tool") << true << false << "" << false << false << "" << true << 2;
    QTest::newRow("first missing, folder with the tool") << true << true << "" << false << true << "" << false << 2;
    QTest::newRow("first key names the command") << false << false << "msinfo32 /report" << false << false << "msinfo32 /report" << false << 1;
    // The PATH value is there but binary, so it is read with success and gives no text. The empty
    // command line is refused and the message shown, though the folder does hold the tool: one key
    // opened, not two.
    QTest::newRow("first key of another type: empty command, second not tried") << true << true << "" << true << false << "" << true << 1;
}

void tst_about::startSysInfo()
{
    QFETCH(bool, folderKey);
    QFETCH(bool, toolInFolder);
    QFETCH(QString, pathText);
    QFETCH(bool, pathBinary);
    QFETCH(bool, startsTool);
    QFETCH(QString, startsCommand);
    QFETCH(bool, message);
    QFETCH(int, opened);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString tool = QDir::toNativeSeparators(folder.filePath(QStringLiteral("MSINFO32.EXE")));
    FakeRegistry registry;
    if (folderKey)
        registry.setText(kLocationKey, "MSINFO",
                         QFile::encodeName(QDir::toNativeSeparators(folder.path())).toStdString());
    if (toolInFolder) {
        // An empty file is enough, since the row only needs the tool to be there.
        QFile file(tool);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (!pathText.isEmpty())
        registry.setText(kMsinfoKey, "PATH", pathText.toStdString());
    if (pathBinary)
        registry.set(kMsinfoKey, "PATH", kRegBinary, {1, 2, 3});

    ScriptedDialogs dialogs;
    if (message)
        dialogs.expectMessage(kSysInfoUnavailable, MessageStyle::Ok);

    // Refuses an empty command line, as the system does.
    struct RefusingEmpty : RecordingProcessStarter
    {
        void start(const QString &commandLine, ShowStyle style) override
        {
            // Set anew on each call, so that a refusal does not carry over to a later command line
            // that is not empty.
            failWith = commandLine.trimmed().isEmpty() ? QStringLiteral("nothing to start") : QString();
            RecordingProcessStarter::start(commandLine, style);
        }
    } starter;
    StartSysInfo(registry, starter, dialogs);

    VERIFY_SCRIPT_DONE(dialogs);
    QCOMPARE(int(registry.accesses.size()), opened);
    QStringList expected;
    // The path is wanted in quotes, because a folder name may hold blanks that would otherwise
    // split the command line.
    if (startsTool)
        expected << QLatin1Char('"') + tool + QLatin1Char('"');
    if (!startsCommand.isEmpty())
        expected << startsCommand;
    QStringList started; // an empty command line is refused, so it starts nothing
    for (const auto &start : starter.starts) {
        if (!start.commandLine.isEmpty())
            started << start.commandLine;
        QCOMPARE(start.style, ShowStyle::Normal);
    }
    QCOMPARE(started, expected);
}

void tst_about::dialogTexts()
{
    FakeRegistry registry;
    RecordingProcessStarter processes;
    ScriptedDialogs dialogs;
    frmAbout about(registry, processes, dialogs, nullptr);
    about.show();
    QCOMPARE(about.windowTitle(), QStringLiteral("About Korvel"));
    QCOMPARE(formChild<QLabel>(about, "lblTitle")->text(), QStringLiteral("Korvel"));
    // The first check ties the label to the version that the build passes in, the second to a
    // fixed number. A new version therefore needs the second one changed with it.
    QCOMPARE(formChild<QLabel>(about, "lblVersion")->text(),
             QStringLiteral("Version %1").arg(QStringLiteral(KORVEL_VERSION)));
    QCOMPARE(formChild<QLabel>(about, "lblVersion")->text(), QStringLiteral("Version 1.0.0"));
    QVERIFY(formChild<QLabel>(about, "lblDescription")
                ->text()
                .startsWith(QStringLiteral("Эта программа является редактором для Perl скриптов")));
    QVERIFY(!formChild<QLabel>(about, "lblDisclaimer")->text().isEmpty());
    QCOMPARE(about.size(), twipsSize(5730, 5625));
    QCOMPARE(formChild<QPushButton>(about, "cmdOK")->geometry(), twipsRect(4380, 75, 1260, 345));
    QCOMPARE(formChild<QPushButton>(about, "cmdSysInfo")->text(), QStringLiteral("&System Info..."));
    QCOMPARE(formChild<QLabel>(about, "lblTitle")->palette().color(QPalette::WindowText), QColor(199, 193, 192));
    QCOMPARE(about.palette().color(QPalette::Window), QColor(Qt::black));
    QVERIFY(formChild<QPushButton>(about, "cmdOK")->isDefault());

    // Linux has no registry: the button ends in the message.
    dialogs.expectMessage(kSysInfoUnavailable, MessageStyle::Ok);
    // The registry is still empty here, so both lookups fail and StartSysInfo falls through to the
    // message scripted above. The dialog has to stay open after it.
    QTest::mouseClick(formChild<QPushButton>(about, "cmdSysInfo"), Qt::LeftButton);
    VERIFY_SCRIPT_DONE(dialogs);
    QVERIFY(about.isVisible());
}

void tst_about::enterAndEscClose_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void tst_about::enterAndEscClose()
{
    QFETCH(int, key);
    FakeRegistry registry;
    RecordingProcessStarter processes;
    ScriptedDialogs dialogs;
    frmAbout about(registry, processes, dialogs, nullptr);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // The key goes to the dialog itself and not to a button, so it is the dialog's own handling of
    // its default button and of Esc that closes it.
    QTest::keyClick(&about, Qt::Key(key));
    QVERIFY(!about.isVisible());
    VERIFY_SCRIPT_DONE(dialogs);
}

void tst_about::menuShowsTheDialog()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    QString caption;
    bool modal = false;
    // Set up before the command is triggered, because trigger() does not return while the modal
    // dialog is open. The callback only notes what it sees and closes the dialog; the checks
    // follow once control is back here.
    const auto wait = onModalDialog<frmAbout>([&](frmAbout *about) {
        caption = about->windowTitle();
        modal = about->isModal();
        about->accept();
    });
    window.command("mnAbout")->trigger();
    VERIFY_MODAL_DONE(wait);
    QCOMPARE(caption, QStringLiteral("About Korvel"));
    QVERIFY(modal);
    // The dialog must be gone after it closes, not kept as a hidden child, or each use of the
    // command would add another.
    QVERIFY(!window.findChild<frmAbout *>());
}

// The test class is defined in this .cpp file, so the code that moc makes for its Q_OBJECT has to
// be included at the end of it.
QTEST_MAIN(tst_about)
#include "tst_about.moc"

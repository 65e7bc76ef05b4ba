// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AppState.h"
#include "core/Failure.h"
#include "document/Document.h"
#include "editor/EditorPane.h"
#include "platform/ProcessStarter.h"
#include "run/RunCommand.h"
#include "support/MainWindowFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QtTest>

namespace {

#ifdef _WIN32
// Tests the Run command from the text it builds to the process it starts. The command line is
// first checked as a plain string, then through the main window with a recording starter that
// launches nothing, and last with the system's starter and a small program that writes down the
// arguments it receives. The rule behind these tests is that the browser setting is split into
// words while the address after it stays one argument. Failed starts are checked both as the
// user's message and as the Failure thrown by the starter.
const QString kExecutableSuffix = QStringLiteral(".exe");
#else
const QString kExecutableSuffix;
#endif

} // namespace

class tst_run : public QObject
{
    Q_OBJECT

private slots:
    void buildRunCommand_data();
    void buildRunCommand();
    void runStartsMaximizedWithoutSaving();
    void unstartableCommandIsReported_data();
    void unstartableCommandIsReported();
    void browserReceivesTheAddressAsOneArgument_data();
    void browserReceivesTheAddressAsOneArgument();
    void systemStarterRefuses_data();
    void systemStarterRefuses();
};

// The line is browser setting, CGI folder, "perl.exe?" and path joined with nothing between them.
// A blank or slash in the result therefore comes from the settings: "browser", "dir" and "file"
// give "browserdirperl.exe?file".
void tst_run::buildRunCommand_data()
{
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("cgiBin");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("line");
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("all settings empty") << "" << "" << "/srv/a.cgi" << "perl.exe?/srv/a.cgi";
    QTest::newRow("blank and slash from the settings")
        << "firefox " << "http://localhost/cgi-bin/" << "/srv/a.cgi" << "firefox http://localhost/cgi-bin/perl.exe?/srv/a.cgi";
    QTest::newRow("nothing added between the pieces") << "browser" << "dir" << "file" << "browserdirperl.exe?file";
    QTest::newRow("untitled") << "b " << "c/" << "неназван.cgi" << "b c/perl.exe?неназван.cgi";
    // The joined line gets no quotes of its own, even with blanks in the path. The quotes here
    // belong to the browser setting.
    QTest::newRow("Cyrillic and blanks kept")
        << "\"C:\\Program Files\\Браузер\\b.exe\" " << "C:\\Apache\\cgi-bin\\" << "C:\\Мои скрипты\\тест 1.cgi"
        << "\"C:\\Program Files\\Браузер\\b.exe\" C:\\Apache\\cgi-bin\\perl.exe?C:\\Мои скрипты\\тест 1.cgi";
    // clang-format on
}

void tst_run::buildRunCommand()
{
    QFETCH(QString, browser);
    QFETCH(QString, cgiBin);
    QFETCH(QString, path);
    QFETCH(QString, line);
    AppState state;
    // Set to a word that would stand out: the server's folder must not find its way into the line.
    state.ServerDir = QStringLiteral("ignored");
    state.BrowserCommand = browser;
    state.CgiBinDir = cgiBin;
    QCOMPARE(RunCommand::BuildRunCommand(state, path), line);
}

void tst_run::runStartsMaximizedWithoutSaving()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("a.cgi"), "print 1;\n");
    nameAsOpened(window, f.file(QStringLiteral("a.cgi")));
    // Makes the pane differ from the file, so that a save hidden in Run would be seen in the
    // file's bytes at the end.
    window.pane()->replaceAll("typed, not saved", LineEnd::Lf);
    window.command("mnRun")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.processes.starts.size(), 1);
    // The start is recorded both as one line and as its two parts. The blank after "browser" stays
    // with the program part, since it belongs to the setting, and the argument begins with the CGI
    // folder.
    QCOMPARE(f.processes.starts[0].commandLine,
             QStringLiteral("browser cgi/perl.exe?") + f.file(QStringLiteral("a.cgi")));
    QVERIFY(f.processes.starts[0].withArgument);
    QCOMPARE(f.processes.starts[0].programLine, QStringLiteral("browser "));
    QCOMPARE(f.processes.starts[0].argument, QStringLiteral("cgi/perl.exe?") + f.file(QStringLiteral("a.cgi")));
    QCOMPARE(f.processes.starts[0].style, ShowStyle::Maximized);
    QCOMPARE(f.readFile(QStringLiteral("a.cgi")), QByteArray("print 1;\n"));
}

void tst_run::unstartableCommandIsReported_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("shown"); // the address as the message shows it
    QTest::newRow("plain") << "" << "cgi/perl.exe?неназван.cgi";
    // The path depends on the fixture's temporary folder, so the row holds %1 and the test fills
    // it in. The blank in the name is what calls for the quotes.
    QTest::newRow("a blank in the path, quoted as it was started") << "my script.cgi"
                                                                  << "\"cgi/perl.exe?%1\"";
}

void tst_run::unstartableCommandIsReported()
{
    QFETCH(QString, script);
    QFETCH(QString, shown);
    const QString reason = QStringLiteral("No such file or directory");
    MainWindowFixture f;
    frmMain &window = f.started();
    if (!script.isEmpty()) {
        nameAsOpened(window, f.file(script));
        shown = shown.arg(f.file(script));
    }
    // Makes the recording starter fail with this reason, which has to come out unchanged at the
    // end of the message.
    f.processes.failWith = reason;
    f.dialogs.expectMessage(QStringLiteral("Не удалось запустить браузер:\nbrowser %1\n\n").arg(shown) + reason,
                            MessageStyle::OkQuestion);
    window.command("mnRun")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    // A failed start must leave the window usable.
    QVERIFY(window.isEnabled());
#ifndef _WIN32
    // The line shown splits into the very words started: the address stays one argument.
    QCOMPARE(QProcess::splitCommand(QStringLiteral("browser ") + shown),
             QProcess::splitCommand(f.processes.starts[0].programLine) << f.processes.starts[0].argument);
#endif
}

void tst_run::browserReceivesTheAddressAsOneArgument_data()
{
    QTest::addColumn<QString>("path");
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("plain") << "/srv/cgi/a.cgi";
    QTest::newRow("blank") << "/srv/my scripts/a b.cgi";
    QTest::newRow("blanks at the ends") << " /srv/a.cgi ";
    QTest::newRow("tab") << "/srv/a\tb.cgi";
    QTest::newRow("double quotes") << "/srv/\"quoted\" name.cgi";
    QTest::newRow("single quote and backslash") << "/srv/it's a\\b.cgi";
    QTest::newRow("Cyrillic") << "/srv/Мои скрипты/тест 1.cgi";
    // If a shell read this name, any of the three touch commands could create the trap file. $IFS
    // stands in for the blank between the command and its operand, and %1 becomes the trap's path.
    QTest::newRow("shell's characters") << "/srv/x;touch$IFS%1;`touch$IFS%1`$(touch$IFS%1)'q'&&|>*.cgi";
    // clang-format on
}

// The real starter and a recording program in the browser's place, in a folder with a blank
// in its name: the browser setting is split as a command line, the address after it is one
// argument, exactly as it is, and no shell ever sees it.
void tst_run::browserReceivesTheAddressAsOneArgument()
{
    QFETCH(QString, path);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Мой браузер")));
    const QString recorder = folder.filePath(QStringLiteral("Мой браузер/browser") + kExecutableSuffix);
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/record_args") + kExecutableSuffix,
                        recorder));
    // The recorder is started like a browser, so its owner must be allowed to execute it.
    QVERIFY(QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString trap = folder.filePath(QStringLiteral("pwned"));

    AppState state;
    // The quotes keep the program's path in one word despite the blank in its folder. The trailing
    // blank ends the option, so the address that follows is not joined to --new-window.
    state.BrowserCommand = QLatin1Char('"') + recorder + QStringLiteral("\" --new-window ");
    state.CgiBinDir = QStringLiteral("http://localhost/cgi-bin/");
    Document document;
    // arg() is called just for the row that has a %1, because Qt warns when there is no place
    // marker to fill.
    document.nameRead(path.contains(QLatin1String("%1")) ? path.arg(trap) : path, {TextEncoding::Utf8, LineEnd::Lf},
                      FileStamp());
    SystemProcessStarter starter;
    ScriptedDialogs dialogs;
    RunCommand(state, document, starter, dialogs).Run();
    VERIFY_SCRIPT_DONE(dialogs);

    // The browser runs on its own after Run returns, so the test waits for the recorder's file,
    // which appears beside the program under its name with ".args" added.
    QTRY_VERIFY(QFile::exists(recorder + QStringLiteral(".args")));
    QFile args(recorder + QStringLiteral(".args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    const QList<QByteArray> received = args.readAll().split('\0');
    QCOMPARE(received.size(), 3); // two arguments, each ended by a NUL
    QCOMPARE(received[0], QByteArray("--new-window"));
    // Compared with the document's path and not with the row's, which may still contain %1.
    QCOMPARE(QString::fromUtf8(received[1]), QStringLiteral("http://localhost/cgi-bin/perl.exe?") + document.path());
    QVERIFY2(!QFile::exists(trap), "no shell ran the file name");
}

void tst_run::systemStarterRefuses_data()
{
    QTest::addColumn<QString>("commandLine");
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("empty browser setting, empty rest") << "";
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("no such program") << "/nonexistent/browser perl.exe?a.cgi";
    // clang-format on
}

void tst_run::systemStarterRefuses()
{
    QFETCH(QString, commandLine);
    SystemProcessStarter starter;
    try {
        starter.start(commandLine, ShowStyle::Maximized);
        // Reached when start() returns normally, which is the failure being tested for. Only a
        // Failure is caught, so an exception of another type would not pass as a refusal.
        QFAIL("the command cannot be started");
    } catch (const Failure &failure) {
        QVERIFY(!failure.description().isEmpty());
    }
}

QTEST_MAIN(tst_run)
#include "tst_run.moc"

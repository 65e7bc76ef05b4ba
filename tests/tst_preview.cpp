// SPDX-License-Identifier: GPL-3.0-or-later
// Preview and Check syntax through the real main window: the real pane, the real server
// reached by real HTTP requests, Debian's perl; only the browser start and the dialogs are
// recorded and scripted.
#include "app/PaneLayout.h"
#include "editor/EditorPane.h"
#include "output/OutputPanel.h"
#include "perl/PerlLocator.h"
#include "support/MainWindowFixture.h"
#include "support/MarkedProcess.h"
#include "support/PerlAtHand.h"
#include "support/PreviewVisit.h"
#include "syntax/SyntaxCheck.h"
#include "syntax/SyntaxMarkers.h"

#include <QMenuBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QToolTip>
#include <QtTest>

#include <httplib.h>

#include <thread>

namespace {

// The status stays 0 when no answer came at all, which no HTTP response uses, so a test can tell a
// missing answer from a refusal.
struct Page
{
    int status = 0;
    std::string body;
};

// What a browser does with the page it was started on: goes to the address in it, hands
// in the one-time key, keeps the cookie, follows the server's page on.
Page browse(const QString &page, const QString &address = QString())
{
    // An address given directly wins and the page is not read, so a test can try an address again
    // after its page has been removed. A refusal at the entrance is returned as it is, since there
    // is no cookie to go on with.
    const PreviewVisit visit = PreviewVisit::enter(address.isEmpty() ? PreviewVisit::addressInPage(page) : address);
    if (visit.status != 200)
        return {visit.status, {}};
    const auto res = visit.follow();
    return res ? Page{res->status, res->body} : Page{};
}

// Clicks the panel's first link as a person would.
void clickFirstLink(OutputPanel &panel)
{
    // The document is walked block by block and fragment by fragment, because the link is a
    // property of a fragment's character format and not a widget of its own.
    for (QTextBlock block = panel.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorHref().isEmpty())
                continue;
            QTextCursor cursor(panel.document());
            // One position past the fragment's start lies within the link's text. The panel is
            // scrolled before cursorRect() is asked, as the rectangle is relative to the visible
            // part and would be outdated after scrolling.
            cursor.setPosition(it.fragment().position() + 1);
            panel.ensureCursorVisible();
            QTest::mouseClick(panel.viewport(), Qt::LeftButton, Qt::NoModifier, panel.cursorRect(cursor).center());
            return;
        }
    }
    QFAIL("the panel has no link");
}

// PATH without perl for as long as it lives.
struct NoPerlOnPath
{
    // The members are initialized before the constructor's body runs, so `saved` holds the old
    // PATH by the time it is replaced. The destructor restores it before the temporary folder is
    // removed.
    QTemporaryDir empty;
    QByteArray saved = qgetenv("PATH");
    NoPerlOnPath() { qputenv("PATH", empty.path().toLocal8Bit()); }
    ~NoPerlOnPath() { qputenv("PATH", saved); }
};

// The desktop's opener lists what it is asked to open in `opened` and answers `opens`.
void desktopOpens(frmMain &window, QList<QUrl> &opened, bool opens)
{
    // The list is captured by reference and filled whenever a page is handed over, so it must live
    // as long as the window may call the opener. The answer is captured by value.
    window.preview().setDesktopOpener([&opened, opens](const QUrl &url) {
        opened.append(url);
        return opens;
    });
}

// A CGI script prints its headers, an empty line and then the body; the two \n after the content
// type make that empty line.
const QByteArray kSaysOpened = "#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\nopened\";\n";

} // namespace

// Each test builds its own MainWindowFixture with its own folder, so no test depends on what
// another one left. Many of them start with SKIP_WITHOUT_PERL, and the ones that must not reach
// perl do without it.
class tst_preview : public QObject
{
    Q_OBJECT

private slots:
    void previewSavesThenStartsTheBrowser();
    void subfolderScriptGetsItsServerAddress();
    void desktopBrowserGetsThePage_data();
    void desktopBrowserGetsThePage();
    void browserThatCannotOpenIsExplained_data();
    void browserThatCannotOpenIsExplained();
    void previewAfterACancelledSaveRunsNothing();
    void previewAfterAFailedSaveRunsNothing();
    void dyingScriptLinksToItsLine();
    void linkKeepsItsFile_data();
    void linkKeepsItsFile();
    void windowAnswersWhileAScriptRuns();
    void perlMissingIsReported_data();
    void perlMissingIsReported();
    void panelSharesTheAreaAndEscapeHidesIt();
    void syntaxCheck_data();
    void syntaxCheck();
    void markerShowsItsMessage();
    void warningsAreMarkedApartFromErrors_data();
    void warningsAreMarkedApartFromErrors();
    void checkOfAWindows1251Script();
    void checkRunsOnlyWhenAsked();
    void endlessCheckIsStopped();
    void checkEndsWhatBeginBlocksStart_data();
    void checkEndsWhatBeginBlocksStart();

private:
    // A window with `text` in the pane as the file `name` (executable) was opened, with the
    // settings' browser line `browser`.
    frmMain &opened(MainWindowFixture &f, const QString &name, const QByteArray &text,
                    const QByteArray &browser = "browser ");
    // The dialogs asked what they were to ask, and nothing was started or shown.
    void ranNothing(MainWindowFixture &f, frmMain &window);
};

frmMain &tst_preview::opened(MainWindowFixture &f, const QString &name, const QByteArray &text,
                             const QByteArray &browser)
{
    QDir(f.folder.path()).mkpath(QStringLiteral("www"));
    // The settings are written as lines ending in CR LF: the web root, the CGI-BIN folder and the
    // browser's command. The window is started with them, so they cannot be changed by writing
    // them later.
    frmMain &window = f.started(f.file(QStringLiteral("www")).toUtf8() + "\r\ncgi/\r\n" + browser + "\r\n");
    f.writeFile(name, text);
    // Previewed as a server runs it: the file is executed, so it is made executable as on upload.
    QFile::setPermissions(f.file(name), QFile::permissions(f.file(name)) | QFile::ExeOwner | QFile::ExeGroup
                                            | QFile::ExeOther);
    // The pane gets the file's name first and its text after, without going through the Open
    // command, so no dialog has to be scripted here.
    nameAsOpened(window, f.file(name));
    window.pane()->replaceAll(text, LineEnd::Lf);
    return window;
}

void tst_preview::previewSavesThenStartsTheBrowser()
{
    SKIP_WITHOUT_PERL();
    MainWindowFixture f;
    frmMain &window = opened(f, QStringLiteral("a.cgi"), "on disk\n");
    // The pane now differs from the disk, where the file still says "on disk". Only a Preview that
    // saves before it runs the script can give the answer "saved first" below.
    window.pane()->replaceAll("#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\nsaved first\";\n", LineEnd::Lf);
    QVERIFY(window.outputPanel().isHidden());
    window.command("mnPreview")->trigger();
    // The dialog script is empty, so this checks that the file was saved without a question; it
    // already had a name.
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.readFile(QStringLiteral("a.cgi")),
             QByteArray("#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\nsaved first\";\n"));
    QCOMPARE(f.processes.starts.size(), 1);
    QCOMPARE(f.processes.starts[0].style, ShowStyle::Maximized);
    QVERIFY(f.processes.starts[0].withArgument);
    // The page goes after the command with a blank between, as Windows joins the two.
    QCOMPARE(f.processes.starts[0].programLine, QStringLiteral("browser "));
    // The browser gets a page, not the address: the address is in the page, which only the
    // user may read, in a folder only the user may enter.
    const QString handed = QDir::fromNativeSeparators(f.processes.starts[0].argument);
    QVERIFY2(!handed.contains(QStringLiteral("/.korvel/enter/")), qPrintable(handed));
    const QString address = PreviewVisit::addressInPage(handed);
    QVERIFY2(address.startsWith(window.preview().server().origin() + QStringLiteral("/.korvel/enter/")),
             qPrintable(address));
#ifndef Q_OS_WIN
    // Neither the group nor others have any right to the page or its folder.
    QCOMPARE(QFile::permissions(handed) & 0x00FF, QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(QFileInfo(handed).path()) & 0x00FF, QFileDevice::Permissions());
#endif
    QVERIFY(!window.outputPanel().isHidden());
    const PreviewVisit visit = PreviewVisit::enter(address);
    const auto page = visit.follow();
    QVERIFY(page);
    QCOMPARE(page->status, 200);
    QCOMPARE(page->body, std::string("saved first"));
    // The page holds a one-time key, so it has no use after the entrance and must not stay on the
    // disk.
    QVERIFY2(!QFile::exists(handed), "the page is removed once used");
    // The request line is written to the panel through the event loop, after the answer has
    // already reached this test, so it is waited for. The same holds for the next one.
    QTRY_VERIFY(window.outputPanel().toPlainText().contains(QStringLiteral("GET /cgi-bin/a.cgi → 200")));
    // A query's percent signs show as they were sent.
    QVERIFY(visit.get("/cgi-bin/a.cgi?to=%2F%31"));
    QTRY_VERIFY2(window.outputPanel().toPlainText().contains(QStringLiteral("GET /cgi-bin/a.cgi?to=%2F%31 → 200 (")),
                 qPrintable(window.outputPanel().toPlainText()));

    // Each Preview gives a new address, and a new cookie secret; the old ones are spent.
    window.command("mnPreview")->trigger();
    QCOMPARE(f.processes.starts.size(), 2);
    const QString second = f.processes.starts[1].argument;
    QVERIFY(second != f.processes.starts[0].argument);
    // The first address was used once above, so it is refused with 403, while the second Preview's
    // page still lets its visitor in.
    QCOMPARE(browse(QString(), address).status, 403);
    QCOMPARE(browse(second).status, 200);
}

void tst_preview::subfolderScriptGetsItsServerAddress()
{
    SKIP_WITHOUT_PERL();
    MainWindowFixture f;
    QDir(f.folder.path()).mkpath(QStringLiteral("www"));
    QDir(f.folder.path()).mkpath(QStringLiteral("scripts/shop"));
    // The settings' CGI-BIN folder is what the server maps to /cgi-bin/.
    frmMain &window = f.started(f.file(QStringLiteral("www")).toUtf8() + "\r\n"
                                + f.file(QStringLiteral("scripts")).toUtf8() + "\r\nbrowser \r\n");
    for (const auto &[name, text] :
         {std::pair{QStringLiteral("scripts/index.cgi"), kSaysOpened},
          std::pair{QStringLiteral("scripts/shop/cart.cgi"),
                    QByteArray("#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\n$ENV{SCRIPT_NAME}\";\n")}}) {
        f.writeFile(name, text);
        QFile::setPermissions(f.file(name), QFile::permissions(f.file(name)) | QFile::ExeOwner | QFile::ExeGroup
                                                | QFile::ExeOther);
    }
    nameAsOpened(window, f.file(QStringLiteral("scripts/shop/cart.cgi")));
    window.pane()->replaceAll(f.readFile(QStringLiteral("scripts/shop/cart.cgi")), LineEnd::Lf);
    window.command("mnPreview")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.processes.starts.size(), 1);
    const PreviewVisit visit = PreviewVisit::enter(PreviewVisit::addressInPage(f.processes.starts[0].argument));
    // scripts/shop/cart.cgi lies at shop/cart.cgi inside the CGI-BIN folder, and the server puts
    // that folder at /cgi-bin/. The script prints SCRIPT_NAME, so the body shows that perl was
    // told the same address as the browser.
    QCOMPARE(visit.target, std::string("/cgi-bin/shop/cart.cgi"));
    const auto page = visit.follow();
    QVERIFY(page);
    QCOMPARE(page->body, std::string("/cgi-bin/shop/cart.cgi"));
    // A link to a script of the folder's root leads to it.
    const auto root = visit.get("/cgi-bin/index.cgi");
    QVERIFY(root);
    QCOMPARE(root->body, std::string("opened"));
}

void tst_preview::desktopBrowserGetsThePage_data()
{
    QTest::addColumn<QByteArray>("browser"); // the settings file's third line
    QTest::newRow("empty: the desktop's default browser") << QByteArray("");
    // A line of blanks must count as empty. Taken literally it would be a command without a
    // program's name.
    QTest::newRow("blanks only: the desktop's default browser") << QByteArray("  ");
}
void tst_preview::desktopBrowserGetsThePage()
{
    SKIP_WITHOUT_PERL();
    QFETCH(QByteArray, browser);
    MainWindowFixture f;
    frmMain &window = opened(f, QStringLiteral("a.cgi"), kSaysOpened, browser);
    QList<QUrl> opened;
    desktopOpens(window, opened, true);
    window.command("mnPreview")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    // The configured way and the desktop's way exclude each other: nothing may be started as a
    // process when the desktop is asked, or the user would get two browsers.
    QCOMPARE(f.processes.starts.size(), 0);
    QCOMPARE(opened.size(), 1);
    // The desktop's browser gets the same page a configured one would, and gets in with it.
    QVERIFY(opened[0].isLocalFile());
    const Page page = browse(opened[0].toLocalFile());
    QCOMPARE(page.status, 200);
    QCOMPARE(page.body, std::string("opened"));
}
void tst_preview::browserThatCannotOpenIsExplained_data()
{
    QTest::addColumn<QByteArray>("browser");   // the settings file's third line
    QTest::addColumn<QString>("startFailure"); // the system's, when the browser is started
    QTest::addColumn<int>("started");
    QTest::addColumn<int>("askedTheDesktop");
    QTest::addColumn<QString>("names"); // in the report, with where to set the browser
    QTest::newRow("empty, and the desktop cannot open it") << QByteArray("") << QString() << 0 << 1 << QString();
    // The start is recorded even though it fails, hence 1 in `started`. The desktop is not asked
    // in its place: a browser that was set but cannot start is reported and not silently replaced.
    QTest::newRow("a program that cannot start") << QByteArray("/no/such/browser ")
                                                 << QStringLiteral("Нет такого файла или каталога") << 1 << 0
                                                 << QStringLiteral("/no/such/browser");
}
void tst_preview::browserThatCannotOpenIsExplained()
{
    SKIP_WITHOUT_PERL();
    QFETCH(QByteArray, browser);
    QFETCH(QString, startFailure);
    QFETCH(int, started);
    QFETCH(int, askedTheDesktop);
    QFETCH(QString, names);
    MainWindowFixture f;
    frmMain &window = opened(f, QStringLiteral("a.cgi"), kSaysOpened, browser);
    QList<QUrl> opened;
    desktopOpens(window, opened, false);
    // The failure is set before the trigger, because the start happens during it. An empty text,
    // as in the first row, leaves starts succeeding, but there no process is started.
    f.processes.failWith = startFailure;
    f.dialogs.expectFailureReport();
    window.command("mnPreview")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.processes.starts.size(), started);
    QCOMPARE(opened.size(), askedTheDesktop);
    const QString text = f.dialogs.calls().last().text;
    // An empty `names` is contained in any text, so the first row checks only that the report
    // tells where the browser is set.
    QVERIFY2(text.contains(QStringLiteral("Options → Configuration")) && text.contains(QStringLiteral("браузер"))
                 && text.contains(names),
             qPrintable(text));
    // The page that no browser will read is not left behind.
    const QString page = started ? f.processes.starts[0].argument : opened[0].toLocalFile();
    QVERIFY(!page.isEmpty());
    QVERIFY2(!QFile::exists(page), qPrintable(page));
}

void tst_preview::previewAfterACancelledSaveRunsNothing()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    window.pane()->replaceAll("print 1;\n", LineEnd::Lf);
    // An empty path stands for a dialog that was cancelled. The text has no file name yet, so
    // Preview has to ask for one before it can save.
    f.dialogs.expectSaveDialog(QString());
    window.command("mnPreview")->trigger();
    ranNothing(f, window);
}
void tst_preview::previewAfterAFailedSaveRunsNothing()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    window.pane()->replaceAll("print 1;\n", LineEnd::Lf);
    // The folder does not exist, so writing fails after a name was chosen. The failure is reported
    // once, and Preview must stop there and not run an unsaved script.
    f.dialogs.expectSaveDialog(f.file(QStringLiteral("no/such/folder/a.cgi")));
    f.dialogs.expectFailureReport();
    window.command("mnPreview")->trigger();
    ranNothing(f, window);
}
// The server counts too: it must not be running when there is nothing to show. The panel stays
// hidden, since there is no output to read.
void tst_preview::ranNothing(MainWindowFixture &f, frmMain &window)
{
    VERIFY_SCRIPT_DONE(f.dialogs);
    QVERIFY(f.processes.starts.isEmpty());
    QVERIFY(!window.preview().server().isRunning());
    QVERIFY(window.outputPanel().isHidden());
}

void tst_preview::dyingScriptLinksToItsLine()
{
    SKIP_WITHOUT_PERL();
    MainWindowFixture f;
    // $n is 0, so the script dies on its fifth line before it has printed any header, and the
    // server answers with status 500.
    frmMain &window = opened(f, QStringLiteral("dies.cgi"), "#!/usr/bin/perl\nuse strict;\n\nmy $n = 0;\ndie \"no luck\" unless $n;\n");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.command("mnPreview")->trigger();
    QCOMPARE(f.processes.starts.size(), 1);
    QCOMPARE(browse(f.processes.starts[0].argument).status, 500);
    OutputPanel &panel = window.outputPanel();
    QTRY_COMPARE(panel.linkedLines(), QList<int>{5});
    QVERIFY(
        panel.toPlainText().contains(QStringLiteral("no luck at %1 line 5.").arg(f.file(QStringLiteral("dies.cgi")))));
    window.pane()->setCursorPosition(0, 0);
    QSignalSpy chosen(&panel, &OutputPanel::lineChosen);
    clickFirstLink(panel);
    QCOMPARE(chosen.count(), 1);
    int line = -1;
    int index = -1;
    window.pane()->getCursorPosition(&line, &index);
    QCOMPARE(line, 4);
    QCOMPARE(index, 0);
}

void tst_preview::linkKeepsItsFile_data()
{
    QTest::addColumn<bool>("open");            // the answer to "open it?"
    QTest::addColumn<QStringList>("thenAsked"); // the questions after it, answered No
    QTest::addColumn<QString>("shown");         // the file the pane shows after
    // Opening the link's file replaces the one shown, which brings the usual question about
    // saving. It is answered No, so b.cgi is not written.
    QTest::newRow("opened when asked") << true << QStringList{"Сохранить изменения?"} << "a.cgi";
    QTest::newRow("not opened") << false << QStringList() << "b.cgi";
}

// A link of a check of one script, clicked once another is shown, leads to its own file: the
// caret never jumps in the file shown; the link's file is offered to be opened.
void tst_preview::linkKeepsItsFile()
{
    SKIP_WITHOUT_PERL();
    QFETCH(bool, open);
    QFETCH(QStringList, thenAsked);
    QFETCH(QString, shown);
    MainWindowFixture f;
    frmMain &window = opened(f, QStringLiteral("a.cgi"), "print 1;\nprint 2 +;\nprint 3;\n");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy done(&window.syntaxCheck(), &SyntaxCheck::finished);
    window.command("mnCheck")->trigger();
    QTRY_COMPARE(done.count(), 1);
    OutputPanel &panel = window.outputPanel();
    QVERIFY(!panel.linkedLines().isEmpty());
    const int line = panel.linkedLines().first();
    QVERIFY(line >= 2);
    // The second file has five lines, so a caret jump inside the wrong file would be possible and
    // would be noticed.
    f.writeFile(QStringLiteral("b.cgi"), QByteArray("print 'b';\n").repeated(5));
    window.document().OpenPath(f.file(QStringLiteral("b.cgi")), DocumentCommands::SaveQuestion::Skip);
    QCOMPARE(window.document().current().path(), f.file(QStringLiteral("b.cgi")));
    window.pane()->setCursorPosition(0, 0);

    f.dialogs.expectQuestion(QStringLiteral("Строка %1 относится к файлу %2, а он сейчас не открыт. Открыть его?")
                                 .arg(line)
                                 .arg(QDir::toNativeSeparators(f.file(QStringLiteral("a.cgi")))),
                             open);
    // The questions are queued in the order they are expected. When the first is answered No the
    // list is empty, and any further question would not fit the script.
    for (const QString &question : std::as_const(thenAsked))
        f.dialogs.expectQuestion(question, false);
    clickFirstLink(panel);
    VERIFY_SCRIPT_DONE(f.dialogs);
    int caretLine = -1;
    int index = -1;
    window.pane()->getCursorPosition(&caretLine, &index);
    QCOMPARE(window.document().current().path(), f.file(shown));
    // On the link's line of the file opened; where it was in the file kept.
    QCOMPARE(caretLine, open ? line - 1 : 0);
    // The text shown equals its file on disk in both cases, so following a link changes nothing in
    // either file.
    QCOMPARE(window.pane()->bytes(), f.readFile(shown));
}

void tst_preview::windowAnswersWhileAScriptRuns()
{
    SKIP_WITHOUT_PERL();
    MainWindowFixture f;
    frmMain &window = opened(f, QStringLiteral("slow.cgi"), "#!/usr/bin/perl\nprint STDERR \"waiting\\n\"; sleep 1 while 1;\n");
    // The limit is in milliseconds: 3000 gives the "дольше 3 с" (longer than 3 s) checked below.
    // The script never ends by itself, so only the limit can end the request.
    window.preview().server().setTimeLimit(3000);
    window.command("mnPreview")->trigger();
    QCOMPARE(f.processes.starts.size(), 1);
    std::atomic<int> status{0};
    // browse() blocks until the answer comes, so it runs on a thread of its own while this one
    // types. The status is atomic because one thread writes it and the other reads it.
    std::thread browser([&] { status = browse(f.processes.starts[0].argument).status; });
    // While the script runs, the window takes keys.
    window.pane()->setFocus();
    QTest::keyClicks(window.pane(), "typed");
    QVERIFY(window.pane()->bytes().startsWith("typed"));
    // A status of 0 means that the request is still open, so the keys above really were taken
    // while the script ran.
    QCOMPARE(status.load(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(status.load(), 504, 20000);
    browser.join();
    QTRY_VERIFY(window.outputPanel().toPlainText().contains(QStringLiteral("дольше 3 с")));
    // What the script wrote to its error output before it was stopped must still reach the panel;
    // it is often the only hint at where a script hangs.
    QVERIFY(window.outputPanel().toPlainText().contains(QStringLiteral("waiting")));
}

void tst_preview::perlMissingIsReported_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Preview") << "mnPreview";
    QTest::newRow("Check syntax") << "mnCheck";
}

void tst_preview::perlMissingIsReported()
{
    QFETCH(QString, action);
    MainWindowFixture f;
    frmMain &window = opened(f, QStringLiteral("a.cgi"), "print 1;\n");
    // PATH is replaced after the window has started and before the action, so perl has to be
    // looked for at the moment it is needed. The expected text is built under the same PATH, to
    // list the same folders.
    NoPerlOnPath noPerl;
    f.dialogs.expectMessage(perlMissingText(perlFolders(window.state().CgiBinDir)), MessageStyle::OkQuestion);
    window.findChild<QAction *>(action)->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    // This checks the text itself. The comparison above takes its expected words from the same
    // function and would accept an empty message.
    QVERIFY(perlMissingText(perlFolders(QString())).contains(QStringLiteral("perl")));
    QVERIFY(f.processes.starts.isEmpty());
    QVERIFY(!window.syntaxCheck().isRunning());
}

void tst_preview::panelSharesTheAreaAndEscapeHidesIt()
{
    SKIP_WITHOUT_PERL();
    MainWindowFixture f;
    frmMain &window = opened(f, QStringLiteral("a.cgi"), "print 1;\n");
    window.show();
    // The test ends with a check of the keyboard focus, and a widget has focus only in an active
    // window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const int menu = window.menuBar()->height();
    QCOMPARE(inWindow(*window.pane()), paneGeometry(window.size(), menu));
    OutputPanel &panel = window.outputPanel();
    QSignalSpy done(&window.syntaxCheck(), &SyntaxCheck::finished);
    window.command("mnCheck")->trigger();
    QTRY_COMPARE(done.count(), 1);
    QVERIFY(panel.isVisible());
    // The expected places come from the same layout functions for the window's current size, so
    // the test holds for any font or menu height. The line after them adds what those functions
    // could get wrong: the pane must stay the larger part.
    const PaneAreas shared = paneAreas(window.size(), menu, true);
    QCOMPARE(inWindow(*window.pane()), shared.pane);
    QCOMPARE(inWindow(panel), shared.panel);
    QVERIFY(shared.pane.height() > shared.panel.height() && shared.panel.height() > 0);
    window.resize(window.width() + 40, window.height() + 90);
    // The layout follows the resize event, which may arrive later, so the first comparison waits.
    // The pane is laid out along with the panel and is compared directly.
    QTRY_COMPARE(inWindow(panel), paneAreas(window.size(), menu, true).panel);
    QCOMPARE(inWindow(*window.pane()), paneAreas(window.size(), menu, true).pane);

    panel.setFocus();
    QTest::keyClick(&panel, Qt::Key_Escape);
    QVERIFY(panel.isHidden());
    QCOMPARE(inWindow(*window.pane()), paneGeometry(window.size(), menu));
    // Hiding the panel takes the focus from it. It has to return to the pane, so that typing can
    // go on without a click.
    QTRY_VERIFY(window.pane()->hasFocus());
}

void tst_preview::syntaxCheck_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("marked");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("alsoSays"); // "{file}" stands for the script's path
    QTest::newRow("syntax OK") << QByteArray("#!/usr/bin/perl\nuse strict;\nprint \"ok\";\n") << QList<int>()
                               << "syntax OK" << "";
    QTest::newRow("a syntax error") << QByteArray("#!/usr/bin/perl\nmy $x = 1;\nmy $y = $x +;\nprint 2;\n")
                                    << QList<int>{3} << "ошибки" << "{file} had compilation errors";
    QTest::newRow("several errors") << QByteArray("use strict;\n$a1 = 1;\n\n$b2 = 2;\n") << QList<int>{2, 4}
                                    << "ошибки" << "{file} had compilation errors";
    QTest::newRow("a warning in a script that compiles")
        << QByteArray("my @a = (1);\nmy $n = @a[0];\n") << QList<int>{2} << "syntax OK" << "";
    QTest::newRow("-T on the #! line is copied to perl's command line")
        << QByteArray("#!/usr/bin/perl -wT\nprint 1;\n") << QList<int>() << "syntax OK" << "";
    QTest::newRow("the script's folder is the working directory")
        << QByteArray("use lib '.';\nuse KorvelLocalModule;\nprint 1;\n") << QList<int>() << "syntax OK" << "";
}

void tst_preview::syntaxCheck()
{
    SKIP_WITHOUT_PERL();
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, marked);
    QFETCH(QString, heading);
    QFETCH(QString, alsoSays);
    MainWindowFixture f;
    frmMain &window = opened(f, QStringLiteral("c.cgi"), "print 'on disk, not checked';\n");
    f.writeFile(QStringLiteral("KorvelLocalModule.pm"), "package KorvelLocalModule;\n1;\n");
    // The file on disk has a different text without errors. Checking the disk would leave the rows
    // with expected marks empty.
    window.pane()->replaceAll(text, LineEnd::Lf); // unsaved: the pane's text is what is checked
    QSignalSpy done(&window.syntaxCheck(), &SyntaxCheck::finished);
    window.command("mnCheck")->trigger();
    QTRY_COMPARE(done.count(), 1);
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.syntaxCheck().markers().markedLines(), marked);
    OutputPanel &panel = window.outputPanel();
    QVERIFY(!panel.isHidden());
    QVERIFY2(panel.toPlainText().contains(heading), qPrintable(panel.toPlainText()));
    // Marks in the margin and links in the panel must name the same lines, as they are two views
    // of one result.
    QCOMPARE(panel.linkedLines(), marked);
    // Perl's "-" (the standard input it read) is shown as the script's name.
    QVERIFY2(!panel.toPlainText().contains(QStringLiteral("- had compilation errors")), qPrintable(panel.toPlainText()));
    // replace() changes the fetched copy in place, which is used only here. Where the row gives an
    // empty text the check is always met.
    QVERIFY2(panel.toPlainText().contains(alsoSays.replace(QStringLiteral("{file}"), f.file(QStringLiteral("c.cgi")))),
             qPrintable(panel.toPlainText()));
    for (int line : marked) {
        QVERIFY(panel.toPlainText().contains(
            QStringLiteral(" at %1 line %2").arg(f.file(QStringLiteral("c.cgi"))).arg(line)));
        QVERIFY(!window.syntaxCheck().markers().textAt(line).isEmpty());
    }
    // A check must not save: the file still has its old text although the pane's was checked.
    QCOMPARE(f.readFile(QStringLiteral("c.cgi")), QByteArray("print 'on disk, not checked';\n"));
}

void tst_preview::markerShowsItsMessage()
{
    SKIP_WITHOUT_PERL();
    MainWindowFixture f;
    frmMain &window = opened(f, QStringLiteral("m.cgi"), "use strict;\nprint 1;\n$undeclared = 2;\n");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy done(&window.syntaxCheck(), &SyntaxCheck::finished);
    window.command("mnCheck")->trigger();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(window.syntaxCheck().markers().markedLines(), QList<int>{3});
    // The mouse rests on the mark in the margin beside line 3.
    EditorPane &pane = *window.pane();
    const int y = static_cast<int>(pane.SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0,
                                                      pane.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, 2)))
                  + 3;
    // Horizontally the point is in the middle of the marks' margin, counted after the width of
    // margin 0 to its left.
    const QPoint inMargin(pane.marginWidth(0) + pane.marginWidth(SyntaxMarkers::kMargin) / 2, y);
    QHelpEvent hover(QEvent::ToolTip, inMargin, pane.viewport()->mapToGlobal(inMargin));
    // The tooltip event is sent directly, so the test need not wait for the mouse to rest and does
    // not depend on where the pointer is.
    QCoreApplication::sendEvent(pane.viewport(), &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QStringLiteral("$undeclared")), qPrintable(QToolTip::text()));
    // Edits above the mark carry it along.
    pane.insertAt(QStringLiteral("\n"), 0, 0);
    QCOMPARE(window.syntaxCheck().markers().markedLines(), QList<int>{4});
    pane.insertAt(QStringLiteral("# "), 2, 0); // the line above: the mark stays
    QCOMPARE(window.syntaxCheck().markers().markedLines(), QList<int>{4});
    // An edit of the marked line takes its mark away: what it said may no longer be so.
    pane.insertAt(QStringLiteral("our "), 3, 0);
    QCOMPARE(window.syntaxCheck().markers().markedLines(), QList<int>());
    // -1 means that the line has no marker, so the sign in the margin is gone as well and not only
    // the message.
    QCOMPARE(window.syntaxCheck().markers().markerAt(4), -1);
}

void tst_preview::warningsAreMarkedApartFromErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("marker");
    QTest::newRow("a warning in a script that compiles")
        << QByteArray("my @a = (1);\nmy $n = @a[0];\nprint $n;\n") << SyntaxMarkers::kWarningMarker;
    QTest::newRow("a syntax error") << QByteArray("my $x = 1;\nmy $y = $x +;\n") << SyntaxMarkers::kMarker;
}

void tst_preview::warningsAreMarkedApartFromErrors()
{
    SKIP_WITHOUT_PERL();
    QFETCH(QByteArray, text);
    QFETCH(int, marker);
    MainWindowFixture f;
    frmMain &window = opened(f, QStringLiteral("w.cgi"), text);
    QSignalSpy done(&window.syntaxCheck(), &SyntaxCheck::finished);
    window.command("mnCheck")->trigger();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(window.syntaxCheck().markers().markedLines(), QList<int>{2});
    QCOMPARE(window.syntaxCheck().markers().markerAt(2), marker);
}

void tst_preview::checkOfAWindows1251Script()
{
    SKIP_WITHOUT_PERL();
    // Perl quotes the script's own bytes: a Windows-1251 script's message is in 1251.
    MainWindowFixture f;
    // The bytes are written as escapes because this source is UTF-8. They spell "Ошибка в строке",
    // and die() inside BEGIN makes perl print them during the check.
    const QByteArray script("my $n = 1;\nBEGIN { die \"\xCE\xF8\xE8\xE1\xEA\xE0 \xE2 \xF1\xF2\xF0\xEE\xEA\xE5\" }\n");
    f.writeFile(QStringLiteral("w1251.cgi"), script);
    frmMain &window = f.started();
    f.dialogs.expectQuestion(QStringLiteral("Сохранить изменения?"), false);
    // The file goes through the real Open command, since its encoding is found while it is read.
    // opened() would put the bytes into the pane as they are.
    f.dialogs.expectOpenDialog(f.file(QStringLiteral("w1251.cgi")));
    window.command("mnOpen")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    // The pane holds UTF-8 whatever the file's encoding, so this shows that the text was decoded.
    // Perl's message then has to be read in the file's encoding, or the panel would show other
    // letters.
    QVERIFY(window.pane()->bytes().contains("Ошибка в строке"));
    QSignalSpy done(&window.syntaxCheck(), &SyntaxCheck::finished);
    window.command("mnCheck")->trigger();
    QTRY_COMPARE(done.count(), 1);
    OutputPanel &panel = window.outputPanel();
    QVERIFY2(panel.toPlainText().contains(
                 QStringLiteral("Ошибка в строке at %1 line 2.").arg(f.file(QStringLiteral("w1251.cgi")))),
             qPrintable(panel.toPlainText()));
    QCOMPARE(window.syntaxCheck().markers().markedLines(), QList<int>{2});
    QVERIFY(window.syntaxCheck().markers().textAt(2).contains(QStringLiteral("Ошибка в строке")));
}

void tst_preview::checkRunsOnlyWhenAsked()
{
    SKIP_WITHOUT_PERL();
    // perl -c runs BEGIN blocks: the trap file shows whether perl compiled the script.
    MainWindowFixture f;
    const QString trap = f.file(QStringLiteral("compiled"));
    // Opening with '>' creates the file even if nothing is written, so its existence alone tells
    // that the BEGIN block has run.
    const QByteArray script = "BEGIN { open my $f, '>', '" + trap.toUtf8() + "' }\nprint 1;\n";
    f.writeFile(QStringLiteral("begin.cgi"), script);
    frmMain &window = f.started();
    f.dialogs.expectQuestion(QStringLiteral("Сохранить изменения?"), false);
    f.dialogs.expectOpenDialog(f.file(QStringLiteral("begin.cgi")));
    window.command("mnOpen")->trigger();
    // Saving follows opening in the same window, so the checks below cover both. The final check
    // proves the trap works: without it a trap that never fires would let the test pass.
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.pane()->bytes(), script);
    QVERIFY2(!window.syntaxCheck().isRunning(), "opening and saving start no check");
    QVERIFY2(!QFile::exists(trap), "opening and saving do not compile the script");
    QSignalSpy done(&window.syntaxCheck(), &SyntaxCheck::finished);
    window.command("mnCheck")->trigger();
    QTRY_COMPARE(done.count(), 1);
    QVERIFY(QFile::exists(trap));
}

void tst_preview::endlessCheckIsStopped()
{
    SKIP_WITHOUT_PERL();
    MainWindowFixture f;
    frmMain &window = opened(f, QStringLiteral("e.cgi"), "BEGIN { sleep 1 while 1 }\n");
    // The limit of 500 ms is far below the 10 seconds waited for later, so a check that ends in
    // time was ended by the limit.
    window.syntaxCheck().setTimeLimit(500);
    QSignalSpy done(&window.syntaxCheck(), &SyntaxCheck::finished);
    window.command("mnCheck")->trigger();
    // The trigger returns while perl is still running. If it waited for the result, the typing
    // below could not happen during the check.
    QVERIFY(window.syntaxCheck().isRunning());
    window.pane()->setFocus();
    QTest::keyClicks(window.pane(), "x");
    QVERIFY(window.pane()->bytes().startsWith("x"));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QVERIFY(!window.syntaxCheck().isRunning());
    // The panel has to say that the check was stopped ("остановлена"), since perl itself gave no
    // verdict that could be shown.
    QVERIFY(window.outputPanel().toPlainText().contains(QStringLiteral("остановлена")));
}

void tst_preview::checkEndsWhatBeginBlocksStart_data()
{
    QTest::addColumn<QByteArray>("after"); // what perl does once the child has written itself down
    QTest::addColumn<QString>("heading");
    // An empty `after` lets the BEGIN block finish, so perl ends by itself and the check succeeds.
    // In the other row perl sleeps for good, and the limit has to end both perl and its child.
    QTest::newRow("perl compiles the rest and ends") << QByteArray() << "syntax OK";
    QTest::newRow("the time limit stops perl") << QByteArray("sleep 1 while 1;") << "остановлена";
}

// A BEGIN block runs at the check; a child it starts in a session of its own ends with the
// check, as the check ends when perl does, not when the child lets go of perl's output.
void tst_preview::checkEndsWhatBeginBlocksStart()
{
#ifndef Q_OS_LINUX
    QSKIP("the processes are looked up in /proc");
#endif
    QFETCH(QByteArray, after);
    QFETCH(QString, heading);
    MainWindowFixture f;
    const QString mark = f.file(QStringLiteral("descendant.pid"));
    // The child leaves perl's session with setsid(), so ending perl's process group would not
    // reach it. It then writes its mark and sleeps forever. The parent looks every 0.02 seconds
    // for the mark's file, so the check cannot end before the child is known.
    const QByteArray script = "use POSIX ();\nBEGIN {\n" + kPerlMark + "  if (!fork()) { POSIX::setsid(); mark('"
                              + mark.toUtf8() + "'); sleep 1 while 1 }\n"
                              "  select(undef, undef, undef, 0.02) until -e '" + mark.toUtf8() + "';\n  " + after
                              + "\n}\nprint 1;\n";
    frmMain &window = opened(f, QStringLiteral("forks.cgi"), script);
    // 2000 ms has to be long enough for the child to start and write its mark, as the test reads
    // it afterwards. The other row keeps the usual limit, because there perl ends without it.
    window.syntaxCheck().setTimeLimit(after.isEmpty() ? SyntaxCheck::kTimeLimit : 2000);
    QSignalSpy done(&window.syntaxCheck(), &SyntaxCheck::finished);
    window.command("mnCheck")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QVERIFY2(window.outputPanel().toPlainText().contains(heading), qPrintable(window.outputPanel().toPlainText()));
    const MarkedProcess child = MarkedProcess::readFrom(mark);
    // An empty mark would mean that no child was recorded, and "not running" would then prove
    // nothing.
    QVERIFY(!child.isEmpty());
    // A process that has been told to end may take a moment to disappear, so its end is waited for
    // and not checked once.
    QTRY_VERIFY2(!child.running(), qPrintable(QStringLiteral("process %1 outlived the check").arg(child.pid)));
}

// Unlike a guiless main, this one creates a full QApplication, which the windows, menus and
// tooltips of these tests need.
QTEST_MAIN(tst_preview)
#include "tst_preview.moc"

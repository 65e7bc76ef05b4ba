// SPDX-License-Identifier: GPL-3.0-or-later
// Check for server in the real main window: what it finds from the pane's text as the Perl
// lexer styles it, and its fixes, judged by the file's bytes and mode on disk after Save.
#include "editor/EditorPane.h"
#include "output/OutputPanel.h"
#include "preview/PreviewCommand.h"
#include "preview/RunStyleChoice.h"
#include "preview/ServerKindChoice.h"
#include "publish/PublishTarget.h"
#include "settings/UserSettings.h"
#include "support/MainWindowFixture.h"
#include "support/PreviewVisit.h"
#include "syntax/ServerCheckCommand.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QTextBlock>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Gives the permission bits with setuid, setgid and sticky (mask 07777) and drops the file type
// bits, so the result compares directly with a mode such as 0755. A failed stat gives 0, so a
// missing file fails a comparison with a real mode instead of matching it.
mode_t modeOf(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The href of the panel's first link with `scheme`, or empty.
// The panel's links of `scheme`, first to last, each once.
QStringList links(const OutputPanel &panel, const QString &scheme)
{
    // Walks the text block by block and fragment by fragment, because Qt keeps a link as the
    // character format of a fragment. One link may be split over several fragments, and the
    // contains() test keeps it from being counted more than once.
    QStringList found;
    for (QTextBlock block = panel.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            // The colon is part of the match, so "line" takes "line:..." but not a longer scheme
            // that merely begins with the same letters.
            if (href.startsWith(scheme + QLatin1Char(':')) && !found.contains(href))
                found << href;
        }
    }
    return found;
}

// Opens the panel's context menu as a right click does and triggers its item `name` once it
// shows; gives that item's caption, or an empty one when the menu has no such item.
QString chooseInPanelMenu(OutputPanel &panel, const QString &name)
{
    // The caption is returned straight after sendEvent, so the item has to be found while that
    // call is still running. That is why a timer looks for the menu and why it is started before
    // the event is sent.
    QString caption;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &panel, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // Ticks that come before the popup is up find nothing and leave the timer running for
        // another try 10 ms later.
        if (!menu)
            return;
        // Stopped before the action is triggered, so that an event loop run by the action cannot
        // let the timer fire into this lambda again.
        poll.stop();
        for (QAction *action : menu->actions()) {
            if (action->objectName() == name) {
                caption = action->text();
                // The mark makes a checkable item's text differ from its plain caption, so a
                // caller that compares captions also proves the item has no check mark.
                if (action->isCheckable())
                    caption += QStringLiteral(" [checkable]");
                action->trigger();
            }
        }
        // Outside the loop, so a menu without the named item is closed too and the caller gets the
        // empty caption.
        menu->close();
    });
    poll.start(10);
    const QPoint at(10, 10);
    // The event carries the same point twice, in viewport and in screen coordinates; it goes to
    // the viewport, the widget that receives mouse events in a scroll area.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, panel.viewport()->mapToGlobal(at));
    QApplication::sendEvent(panel.viewport(), &click);
    return caption;
}

// value(0) gives an empty string for an empty list, where first() would assert, so a caller can
// test for a missing link with isEmpty().
QString firstLink(const OutputPanel &panel, const QString &scheme)
{
    return links(panel, scheme).value(0);
}

} // namespace

// Every test builds its own MainWindowFixture, writes a script into its folder and compares what
// the check reports with the codes it expects. QtTest runs the private slots in the order
// declared; a slot with a "_data" partner runs once for each row of that partner, with a new
// fixture each time.
class tst_server_check : public QObject
{
    Q_OBJECT

private slots:
    void findsFromCodeOnly_data();
    void findsFromCodeOnly();
    void fixes_data();
    void fixes();
    void windowsShebang_data();
    void windowsShebang();
    void lineEndFixHoldsForTheSave();
    void modeFixAsksFirst();
    void publishTargetsServerKindCounts();
    void lenientRunIsAnItemOfThePanelsMenu();
    void serverKindIsAnItemOfThePanelsMenu();

private:
    // Declared outside the slots section, so QtTest does not take it for a test.
    frmMain &checked(MainWindowFixture &f, const QString &name, const QByteArray &bytes, mode_t mode);
};

// Sets the stage for most tests: starts the window, writes the script, gives it its mode, opens it
// and runs the check to its end. The mode is set by chmod after the write because chmod takes the
// bits as given, without the umask that applies to a newly created file. The caller reads the
// result from serverCheck().findings() and from the output panel.
frmMain &tst_server_check::checked(MainWindowFixture &f, const QString &name, const QByteArray &bytes, mode_t mode)
{
    frmMain &window = f.started();
    f.writeFile(name, bytes);
    ::chmod(QFile::encodeName(f.file(name)).constData(), mode);
    window.document().OpenPath(f.file(name), DocumentCommands::SaveQuestion::Skip);
    // Connected before the command is triggered, so that no emission is missed. The wait ends at
    // the next finished signal or after 60 seconds.
    QSignalSpy done(&window.serverCheck(), &ServerCheckCommand::finished);
    window.command("mnServerCheck")->trigger();
    done.wait(60000);
    return window;
}

// Line numbers in "found" count the "#!" line put before the script: in the first row the missing
// module is on the script's second line and so is expected as "module@3". Rows with an empty
// "found" hold the same words where Perl does not run them, or code that is in order.
void tst_server_check::findsFromCodeOnly_data()
{
    QTest::addColumn<QByteArray>("script"); // after "#!/usr/bin/perl\n"
    QTest::addColumn<QString>("found");     // the findings' codes and lines
    QTest::addColumn<QString>("says");      // the panel's count of them

    QTest::newRow("use of a missing module") << QByteArray("use strict;\nuse Local::NotInstalled;\n")
                                             << "module@3" << "найдено: 1";
    QTest::newRow("the same in POD") << QByteArray("\n=pod\n\nuse Local::NotInstalled;\n\n=cut\n\nprint 1;\n") << "" << "ничего не найдено";
    // The text holds both a missing module and a require without "./", so it would give two
    // findings if the here-document were read as code.
    QTest::newRow("the same in a here-document")
        << QByteArray("print <<END;\nuse Local::NotInstalled;\nrequire \"lib.pl\";\nEND\n") << "" << "ничего не найдено";
    QTest::newRow("the same in a string") << QByteArray("my $s = \"use Local::NotInstalled;\";\n") << "" << "ничего не найдено";
    QTest::newRow("the same in a comment") << QByteArray("# use Local::NotInstalled;\n") << "" << "ничего не найдено";
    QTest::newRow("installed modules and pragmas") << QByteArray("use strict;\nuse warnings;\nuse File::Basename;\n") << "" << "ничего не найдено";
    // $FindBin::Bin is the script's own folder, so the module resolves to mylib/Mine/Helper.pm,
    // which the test writes there. Finding it takes following the use lib line, not only perl's
    // built-in folders.
    QTest::newRow("a module in a use lib folder")
        << QByteArray("use FindBin;\nuse lib \"$FindBin::Bin/mylib\";\nuse Mine::Helper;\n") << "" << "ничего не найдено";
    // lib.pl does lie beside the script. The finding is about the lookup: a name without "./" is
    // searched for in @INC, and since Perl 5.26 that list no longer holds the current folder by
    // default.
    QTest::newRow("require of a file beside the script") << QByteArray("require \"lib.pl\";\n") << "require-dot@2" << "найдено: 1";
    QTest::newRow("do of a file beside the script") << QByteArray("do 'lib.pl';\n") << "require-dot@2" << "найдено: 1";
    QTest::newRow("require with ./") << QByteArray("require \"./lib.pl\";\n") << "" << "ничего не найдено";
    // The four high bytes form valid UTF-8, which contradicts the charset the header announces.
    QTest::newRow("charset=windows-1251 from a UTF-8 file")
        << QByteArray("print \"Content-Type: text/html; charset=windows-1251\\n\\n\xD0\xB4\xD0\xB0\";\n")
        << "charset@2" << "найдено: 1";
    QTest::newRow("charset=utf-8 from a UTF-8 file")
        << QByteArray("print \"Content-Type: text/html; charset=utf-8\\n\\n\xD0\xB4\xD0\xB0\";\n") << "" << "ничего не найдено";
    // E4 followed by E0 cannot be UTF-8, so here the announced utf-8 is the wrong one. The charset
    // is also given in another form, as an argument of header() and not inside a header string.
    QTest::newRow("charset=utf-8 from a Windows-1251 file")
        << QByteArray("print $q->header(-charset => 'utf-8'), \"\xE4\xE0\";\n") << "charset@2" << "найдено: 1";
    // Only a module the script needs at its start makes the server answer 500; one loaded in an
    // eval, or in a function, is a note.
    QTest::newRow("a module required in eval") << QByteArray("my $ok = eval { require Local::NotInstalled; 1 };\n")
                                               << "module-optional@2" << "найдено: 1";
    // BEGIN runs while the script is compiled, yet the eval inside it still catches the failure,
    // so the module stays optional.
    QTest::newRow("in eval, in BEGIN") << QByteArray("BEGIN {\n    eval { require Local::NotInstalled } }\n")
                                       << "module-optional@3" << "найдено: 1";
    // The die after the eval turns the caught failure back into a fatal one, so the module counts
    // as needed at the start. The next row does the same with "||", a different operator for the
    // lexer.
    QTest::newRow("in eval, or die") << QByteArray("eval { require Local::NotInstalled; 1 } or die \"no module\";\n")
                                     << "module@2" << "найдено: 1";
    QTest::newRow("in eval, || die") << QByteArray("eval { require Local::NotInstalled; 1 } || die;\n") << "module@2"
                                     << "найдено: 1";
    QTest::newRow("a module required in a function")
        << QByteArray("sub fast {\n    require Local::NotInstalled;\n}\n") << "module-deferred@3" << "найдено: 1";
    // The prototype, the nested hash braces and the subscripts all close before the require. Only
    // the function's own brace may still be open there, otherwise the code would be "module" and
    // not "module-deferred".
    QTest::newRow("in a function with a prototype and a hash")
        << QByteArray("sub fast($) { my %h = (a => {}); $h{a}{b} = 1;\n    require Local::NotInstalled;\n}\n")
        << "module-deferred@3" << "найдено: 1";
    QTest::newRow("in an anonymous function") << QByteArray("my $later = sub { require Local::NotInstalled };\n")
                                              << "module-deferred@2" << "найдено: 1";
    // Both rules apply here, and the eval wins over the function: the note is "module-optional".
    QTest::newRow("in eval in a function") << QByteArray("sub f { eval { require Local::NotInstalled; 1 } }\n")
                                           << "module-optional@2" << "найдено: 1";
    // Perl carries out "use" at compile time wherever it stands, so the enclosing function does
    // not defer it.
    QTest::newRow("used in a function: at the start all the same")
        << QByteArray("sub f {\n    use Local::NotInstalled;\n}\n") << "module@3" << "найдено: 1";
    QTest::newRow("required after a function and a hash")
        << QByteArray("sub f { my %h = (a => 1); $h{a} }\nmy %g; $g{x} = 1;\nrequire Local::NotInstalled;\n")
        << "module@4" << "найдено: 1";
    QTest::newRow("/usr/bin/env perl -w") << QByteArray("#!/usr/bin/env perl -w\n") << "env-switches@1" << "найдено: 1";
}

void tst_server_check::findsFromCodeOnly()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, found);
    QFETCH(QString, says);
    MainWindowFixture f;
    f.writeFile(QStringLiteral("lib.pl"), "1;\n");
    QVERIFY(QDir(f.folder.path()).mkpath(QStringLiteral("mylib/Mine")));
    f.writeFile(QStringLiteral("mylib/Mine/Helper.pm"), "package Mine::Helper; 1;\n");
    QDir(f.file(QStringLiteral("config"))).mkpath(QStringLiteral("korvel"));
    // Written before checked() starts the window.
    f.writeFile(QStringLiteral("config/korvel/korvel.conf"), "[ServerCheck]\nRunScript=false\n");
    const QByteArray bytes = script.startsWith("#!") ? script : "#!/usr/bin/perl\n" + script;
    frmMain &window = checked(f, QStringLiteral("s.cgi"), bytes, 0755);
    QStringList codes;
    for (const ServerFinding &finding : window.serverCheck().findings())
        codes << QStringLiteral("%1@%2").arg(finding.code).arg(finding.line);
    // The whole list is compared, so an extra finding or note fails the row just as a missing one
    // does, and the order counts too.
    QCOMPARE(codes.join(QLatin1Char(',')), found);
    // Each is listed, its line a link.
    const QString panel = window.outputPanel().toPlainText();
    QVERIFY2(panel.contains(says), qPrintable(panel));
    QStringList lineLinks;
    for (const QString &finding : found.split(QLatin1Char(','), Qt::SkipEmptyParts))
        lineLinks << OutputPanel::lineLink(window.document().current().path(), finding.section(QLatin1Char('@'), 1).toInt());
    QCOMPARE(links(window.outputPanel(), QStringLiteral("line")), lineLinks);
}

// Each row changes one thing about the "#!" line or the line ends and keeps the body, so comparing
// whole files also shows that a fix touches nothing else.
void tst_server_check::fixes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("code"); // the finding whose fix is applied
    QTest::addColumn<QByteArray>("after"); // on disk after Save

    const QByteArray body = "print \"Content-Type: text/plain\\n\\nok\\n\";\n";
    QByteArray crlf = "#!/usr/bin/perl\n" + body;
    // Replaces real line feeds only. The "\\n" sequences inside the Perl string are a backslash
    // and a letter, so the script's output text stays the same.
    crlf.replace("\n", "\r\n");
    QTest::newRow("CR LF to LF") << crlf << "shebang-cr" << "#!/usr/bin/perl\n" + body;
    // With the mark in front, the file no longer begins with the two bytes "#!" by which the
    // kernel knows a script.
    QTest::newRow("byte-order mark removed") << "\xEF\xBB\xBF#!/usr/bin/perl\n" + body << "bom"
                                             << "#!/usr/bin/perl\n" + body;
    // Only the path is replaced; "-wT" has to survive, since dropping it would change how the
    // script runs.
    QTest::newRow("#! to the server's perl, switches kept")
        << "#!/opt/nowhere/perl -wT\n" + body << "interpreter-missing" << "#!/usr/bin/perl -wT\n" + body;
    QTest::newRow("#! added") << body << "no-shebang" << "#!/usr/bin/perl\n" + body;
}

void tst_server_check::fixes()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, code);
    QFETCH(QByteArray, after);
    MainWindowFixture f;
    frmMain &window = checked(f, QStringLiteral("fix.cgi"), before, 0755);
    const QList<ServerFinding> &findings = window.serverCheck().findings();
    // Stays -1 when the expected code is not among the findings; the check below then fails with
    // the panel's text as its message.
    int index = -1;
    for (int i = 0; i < findings.size(); ++i) {
        if (findings[i].code == code)
            index = i;
    }
    QVERIFY2(index >= 0, qPrintable(window.outputPanel().toPlainText()));
    // The finding's link, as the panel shows it, applies the fix to the pane, unsaved.
    const QString link = firstLink(window.outputPanel(), QLatin1String(ServerCheckCommand::kFixScheme));
    QVERIFY(!link.isEmpty());
    // Keeps the link up to its first dot and puts the wanted finding's index after it, so a first
    // link ending in ".0" becomes one ending in ".2" for index 2. This way the fix under test is
    // followed even when another finding's link comes first in the panel.
    emit window.outputPanel().anchorClicked(QUrl(link.section(QLatin1Char('.'), 0, 0) + QLatin1Char('.')
                                                 + QString::number(index)));
    // The fix must reach the pane alone: its bytes are the new ones and it counts as modified,
    // while the file on disk still has the old ones.
    QCOMPARE(window.pane()->bytes(), after);
    QVERIFY(window.pane()->isModified());
    QCOMPARE(f.readFile(QStringLiteral("fix.cgi")), before);
    // One undo step gives the text back.
    window.pane()->undo();
    QCOMPARE(window.pane()->bytes(), before);
    // Brings the fix back, so that the second check and the save below work on the fixed text.
    window.pane()->redo();
    // Checked again before the save, the script runs as saved, and the panel says so.
    QSignalSpy again(&window.serverCheck(), &ServerCheckCommand::finished);
    window.command("mnServerCheck")->trigger();
    QVERIFY(again.wait(60000));
    QVERIFY(window.outputPanel().toPlainText().contains(QStringLiteral("правки в окне ещё не сохранены")));
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.readFile(QStringLiteral("fix.cgi")), after);
    // Saving must leave the execute bits as they were, or a script that has just been repaired
    // would stop running.
    QCOMPARE(modeOf(f.file(QStringLiteral("fix.cgi"))), mode_t(0755));
}

// "says" holds several texts separated by "|", and each has to appear in the panel. The two rows
// with %DIR%/perl.exe differ only in whether the server's perl is named: named, the line is a
// finding with a fix; not named, it is a note without one.
void tst_server_check::windowsShebang_data()
{
    QTest::addColumn<QByteArray>("firstLine"); // %DIR%: the script's folder, where perl.exe is
    QTest::addColumn<QString>("serverPerl");   // the user's ServerCheck/ServerPerl; empty: not named
    QTest::addColumn<QString>("found");        // the findings' codes and lines, notes too
    QTest::addColumn<QString>("says");         // the panel's count, and what it shows of them
    QTest::addColumn<QByteArray>("fixed");     // the first line after the first fix; empty: none

    QTest::newRow("a drive, the server's perl named")
        << QByteArray("#!C:/Strawberry/perl/bin/perl.exe -w") << "/usr/bin/perl" << "windows-shebang@1"
        << "найдено: 1|путь Windows, а perl сервера — /usr/bin/perl|ответит 500" << QByteArray("#!/usr/bin/perl -w");
    // The path keeps its backslashes and lower-case drive in the message, and the fix takes the
    // server's perl from the setting, here /usr/local/bin/perl, while "-T" is kept.
    QTest::newRow("a lower-case drive and backslashes")
        << QByteArray("#!c:\\Perl\\bin\\perl -T") << "/usr/local/bin/perl" << "windows-shebang@1"
        << "найдено: 1|«c:\\Perl\\bin\\perl»" << QByteArray("#!/usr/local/bin/perl -T");
    QTest::newRow("a .exe that is here, the server's perl named")
        << QByteArray("#!%DIR%/perl.exe") << "/usr/bin/perl" << "windows-shebang@1" << "найдено: 1"
        << QByteArray("#!/usr/bin/perl");
    QTest::newRow("a .exe that is here, the server's perl not named")
        << QByteArray("#!%DIR%/perl.exe") << "" << "windows-shebang-note@1"
        << "ничего не найдено|Заметка: строка 1: Строка #! называет|путь Windows|ServerPerl" << QByteArray();
    QTest::newRow("the server's perl named, and named on the line")
        << QByteArray("#!/usr/bin/perl") << "/usr/bin/perl" << "" << "ничего не найдено" << QByteArray();
}

// A "#!" line that only Windows runs, judged against the server's perl when the user named it.
void tst_server_check::windowsShebang()
{
    QFETCH(QByteArray, firstLine);
    QFETCH(QString, serverPerl);
    QFETCH(QString, found);
    QFETCH(QString, says);
    QFETCH(QByteArray, fixed);
    MainWindowFixture f;
    // A stand-alone executable file under that name, so that in the %DIR% rows the interpreter on
    // the "#!" line exists here and the line cannot be reported as a missing one.
    f.writeFile(QStringLiteral("perl.exe"), "#!/bin/sh\n");
    QVERIFY(QFile::setPermissions(f.file(QStringLiteral("perl.exe")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QDir(f.file(QStringLiteral("config"))).mkpath(QStringLiteral("korvel"));
    QByteArray settings = "[ServerCheck]\nRunScript=false\n";
    // For an empty value the key is left out altogether, which is the "not named" case and not a
    // key with an empty value.
    if (!serverPerl.isEmpty())
        settings += "ServerPerl=" + serverPerl.toUtf8() + "\n";
    f.writeFile(QStringLiteral("config/korvel/korvel.conf"), settings);
    // Done here because the fixture's folder is known only at run time; rows without the
    // placeholder are unchanged.
    firstLine.replace("%DIR%", QFile::encodeName(f.folder.path()));
    const QByteArray body = "\nprint \"Content-Type: text/plain\\n\\nok\\n\";\n";
    frmMain &window = checked(f, QStringLiteral("w.cgi"), firstLine + body, 0755);
    QStringList codes;
    for (const ServerFinding &finding : window.serverCheck().findings())
        codes << QStringLiteral("%1@%2").arg(finding.code).arg(finding.line);
    QCOMPARE(codes.join(QLatin1Char(',')), found);
    const QString panel = window.outputPanel().toPlainText();
    // Checked part by part, so a failure names the text that is missing.
    for (const QString &part : says.split(QLatin1Char('|')))
        QVERIFY2(panel.contains(part), qPrintable(part + QStringLiteral(" not in: ") + panel));
    const QStringList fixLinks = links(window.outputPanel(), QLatin1String(ServerCheckCommand::kFixScheme));
    // A row that expects no fix also proves that the panel offers none.
    QCOMPARE(fixLinks.size(), fixed.isEmpty() ? 0 : 1);
    if (fixed.isEmpty())
        return;
    emit window.outputPanel().anchorClicked(QUrl(fixLinks.first()));
    // The body begins with the line feed that ends the first line, so this shows that only the
    // first line was replaced.
    QCOMPARE(window.pane()->bytes(), fixed + body);
}

// After the line ends were made LF, a save that ends the text adds an LF, not the CR LF the
// file was read with.
void tst_server_check::lineEndFixHoldsForTheSave()
{
    // The last line has no line end, which gives the save one to add; the file's only CR LF is the
    // one after the "#!" line.
    const QByteArray crlf = "#!/usr/bin/perl\r\nprint 1;";
    MainWindowFixture f;
    frmMain &window = checked(f, QStringLiteral("fix.cgi"), crlf, 0755);
    const QList<ServerFinding> &findings = window.serverCheck().findings();
    const auto fix = std::find_if(findings.begin(), findings.end(),
                                  [](const ServerFinding &found) { return found.code == QLatin1String("shebang-cr"); });
    QVERIFY2(fix != findings.end(), qPrintable(window.outputPanel().toPlainText()));
    // Followed in the panel, the link says what it did and is a link no more.
    OutputPanel &panel = window.outputPanel();
    // The link is looked up by its visible caption, so the wording the user sees is tested along
    // with it. When no piece matches, the QUrl stays default-constructed and isValid() is false.
    QUrl link;
    for (QTextBlock block = panel.document()->begin(); block.isValid(); block = block.next())
        for (auto piece = block.begin(); !piece.atEnd(); ++piece)
            if (piece.fragment().charFormat().isAnchor() && piece.fragment().text() == QStringLiteral("[Преобразовать концы строк в LF]"))
                link = QUrl(piece.fragment().charFormat().anchorHref());
    QVERIFY2(link.isValid(), qPrintable(panel.toHtml()));
    emit panel.anchorClicked(link);
    QCOMPARE(window.pane()->bytes(), QByteArray("#!/usr/bin/perl\nprint 1;"));
    QVERIFY2(panel.toPlainText().contains(QStringLiteral("[сделано: концы строк теперь LF; Ctrl+Z вернёт прежние]")),
             qPrintable(panel.toPlainText()));
    // The old address must be gone from the panel, so the same fix cannot be followed a second
    // time.
    QVERIFY(!panel.toHtml().contains(link.toString()));
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    // The added last byte is a bare LF: the pane has to carry the new line end into the save.
    QCOMPARE(f.readFile(QStringLiteral("fix.cgi")), QByteArray("#!/usr/bin/perl\nprint 1;\n"));
}

// The server a script goes to is its folder's publish target's: the mode a server of the
// script's owner (suEXEC) runs is not a finding there, whatever the panel's menu says.
void tst_server_check::publishTargetsServerKindCounts()
{
    const QByteArray script = "#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\nok\\n\";\n";
    // Reduces the findings to their codes, so both halves of the test ask the same question.
    const auto codes = [](frmMain &window) {
        QStringList found;
        for (const ServerFinding &finding : window.serverCheck().findings())
            found << finding.code;
        return found;
    };
    {
        // The counterpart without a publish target: mode 0700 gives others no execute bit and is
        // reported. The inner scope ends this fixture before the second one is built.
        MainWindowFixture f;
        frmMain &window = checked(f, QStringLiteral("own.cgi"), script, 0700);
        QVERIFY2(codes(window).contains(QStringLiteral("not-executable")), qPrintable(codes(window).join(QLatin1Char(','))));
    }
    MainWindowFixture f;
    f.started();
    PublishTarget target;
    target.host = QStringLiteral("127.0.0.1");
    target.port = 1; // nothing listens: the host is not reached, the local check speaks
    target.user = QStringLiteral("ivan");
    target.remoteFolder = QStringLiteral("/home/ivan/cgi-bin");
    target.serverKind = ServerKind::ScriptOwner;
    PublishTargets::save(*UserSettings::open(), f.folder.path(), target);
    // Shows that the panel menu's choice is still the other kind, so the missing finding below can
    // come only from the publish target's serverKind.
    QCOMPARE(ServerKindChoice::current(), ServerKind::OwnUser);
    frmMain &window = checked(f, QStringLiteral("owner.cgi"), script, 0700);
    QVERIFY2(!codes(window).contains(QStringLiteral("not-executable")), qPrintable(codes(window).join(QLatin1Char(','))));
}

// Mode 0666 is wrong in two ways at once, not executable and writable by all, and the one change
// to 0755 settles both. The loop runs the answer No first and then Yes, each with a new window and
// file.
void tst_server_check::modeFixAsksFirst()
{
    const QByteArray script = "#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\nok\\n\";\n";
    for (const bool yes : {false, true}) {
        MainWindowFixture f;
        frmMain &window = checked(f, QStringLiteral("m.cgi"), script, 0666);
        QStringList codes;
        for (const ServerFinding &finding : window.serverCheck().findings())
            codes << finding.code;
        // The order is checked as well, because applyFix(0) below relies on "not-executable" being
        // the first finding.
        QCOMPARE(codes, QStringList({"not-executable", "writable"}));
        // An unsaved edit shows whether the fix saved the pane: it must be on disk after Yes and
        // absent after No.
        window.pane()->append(QStringLiteral("# edited\n"));
        // Announced before applyFix, since the question comes up while that call is running.
        f.dialogs.expectQuestion(
            QStringLiteral("Сделать файл m.cgi исполняемым (режим 755: запись только владельцу) и сохранить его?"), yes);
        // The return value tells whether the fix was carried out; refusing the question gives
        // false and leaves mode and bytes as they were.
        QCOMPARE(window.serverCheck().applyFix(0), yes);
        VERIFY_SCRIPT_DONE(f.dialogs);
        QCOMPARE(modeOf(f.file(QStringLiteral("m.cgi"))), mode_t(yes ? 0755 : 0666));
        QCOMPARE(f.readFile(QStringLiteral("m.cgi")), yes ? script + "# edited\n" : script);
    }
}

// One script with mode 0644 is previewed twice. Between the two runs only the menu item is chosen,
// so the change from 500 to 200 is due to the run style alone.
void tst_server_check::lenientRunIsAnItemOfThePanelsMenu()
{
    // A script that is not executable: the server refuses it, "perl FILE" runs it.
    MainWindowFixture f;
    QDir(f.folder.path()).mkpath(QStringLiteral("www"));
    frmMain &window = f.started("www\r\ncgi/\r\nbrowser \r\n");
    const QByteArray script = "#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\nlenient\";\n";
    f.writeFile(QStringLiteral("l.cgi"), script);
    ::chmod(QFile::encodeName(f.file(QStringLiteral("l.cgi"))).constData(), 0644);
    window.document().OpenPath(f.file(QStringLiteral("l.cgi")), DocumentCommands::SaveQuestion::Skip);
    // Runs the preview as a browser would: takes the argument of the process started last, reads
    // the address from the page it names and follows it. No answer gives 0, which is not an HTTP
    // status and so matches neither expected value.
    const auto preview = [&] {
        window.command("mnPreview")->trigger();
        const QString handed = QDir::fromNativeSeparators(f.processes.starts.last().argument);
        const PreviewVisit visit = PreviewVisit::enter(PreviewVisit::addressInPage(handed));
        const auto res = visit.follow();
        return res ? res->status : 0;
    };
    QCOMPARE(preview(), 500);
    // Retried for a while, because the server's message may reach the panel later than the
    // response reaches the visit.
    QTRY_VERIFY(window.outputPanel().toPlainText().contains(QStringLiteral("Permission denied")));

    // The panel's context menu, as a right click opens it; its item is chosen once it shows.
    window.show();
    OutputPanel &panel = window.outputPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Set only after the item was found and triggered, so a menu without it fails the test below.
    bool chosen = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        for (QAction *action : menu->actions()) {
            if (action->objectName() == QLatin1String("mnRunAsPerlFile")) {
                QCOMPARE(action->text(), QString::fromUtf8(RunStyleChoice::kCaption));
                // The item must start unchecked; triggering it then turns the lenient run on, not
                // off.
                QVERIFY(action->isCheckable() && !action->isChecked());
                action->trigger();
                chosen = true;
            }
        }
        menu->close();
    });
    // Started before the event is sent, since the menu has to be answered while sendEvent is still
    // running.
    poll.start(10);
    const QPoint at(10, 10);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, panel.viewport()->mapToGlobal(at));
    QApplication::sendEvent(panel.viewport(), &click);
    QVERIFY(chosen);
    QCOMPARE(RunStyleChoice::current(), RunStyle::AsPerlFile);
    QCOMPARE(preview(), 200);
}

// Switches the kind to the script's owner and back on one file, and compares the preview's answer
// with the check's findings, which have to agree on whether the script runs.
void tst_server_check::serverKindIsAnItemOfThePanelsMenu()
{
    // Executable by its owner alone: a server of its own user refuses it, suEXEC runs it.
    MainWindowFixture f;
    QDir(f.folder.path()).mkpath(QStringLiteral("www"));
    frmMain &window = f.started("www\r\ncgi/\r\nbrowser \r\n");
    f.writeFile(QStringLiteral("k.cgi"), "#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\nkind\";\n");
    ::chmod(QFile::encodeName(f.file(QStringLiteral("k.cgi"))).constData(), 0744);
    window.document().OpenPath(f.file(QStringLiteral("k.cgi")), DocumentCommands::SaveQuestion::Skip);
    const auto preview = [&] {
        window.command("mnPreview")->trigger();
        const QString handed = QDir::fromNativeSeparators(f.processes.starts.last().argument);
        const auto res = PreviewVisit::enter(PreviewVisit::addressInPage(handed)).follow();
        return res ? res->status : 0;
    };
    // Runs the check again in the same window and joins the codes, so an empty string means
    // nothing was found.
    const auto check = [&] {
        QSignalSpy done(&window.serverCheck(), &ServerCheckCommand::finished);
        window.command("mnServerCheck")->trigger();
        done.wait(60000);
        QStringList codes;
        for (const ServerFinding &finding : window.serverCheck().findings())
            codes << finding.code;
        return codes.join(QLatin1Char(','));
    };
    QCOMPARE(ServerKindChoice::current(), ServerKind::OwnUser);
    QCOMPARE(preview(), 500);
    QTRY_VERIFY(window.outputPanel().toPlainText().contains(QStringLiteral("Permission denied: exec of")));
    QCOMPARE(check(), QStringLiteral("not-executable"));

    window.show();
    // The panel's menu is a popup, so the window has to be on screen before it is asked for.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The caption names the kind in force, without a check mark; choosing it takes the other.
    QCOMPARE(chooseInPanelMenu(window.outputPanel(), QStringLiteral("mnServerKind")),
             ServerKindChoice::caption(ServerKind::OwnUser));
    QCOMPARE(ServerKindChoice::current(), ServerKind::ScriptOwner);
    QCOMPARE(preview(), 200);
    // With the owner's execute bit set and no write bit for group or others, mode 0744 suits this
    // kind, and the finding is gone.
    QCOMPARE(check(), QString());
    // suEXEC refuses what the group or others may write.
    ::chmod(QFile::encodeName(f.file(QStringLiteral("k.cgi"))).constData(), 0775);
    // 0775 adds the group's write bit to what was allowed a moment ago, which is enough to turn
    // 200 into 500.
    QCOMPARE(preview(), 500);
    QTRY_VERIFY(window.outputPanel().toPlainText().contains(QStringLiteral("file is writable by others")));

    QCOMPARE(chooseInPanelMenu(window.outputPanel(), QStringLiteral("mnServerKind")),
             ServerKindChoice::caption(ServerKind::ScriptOwner));
    QCOMPARE(ServerKindChoice::current(), ServerKind::OwnUser);
    // 0775 gives others read and execute (5), where 0744 gave them read only (4), so the kind that
    // refused the script at the start now runs it.
    QCOMPARE(preview(), 200);
}

// QTEST_MAIN supplies main() with a QApplication, which the widgets need. The .moc include after
// it is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_server_check)
#include "tst_server_check.moc"

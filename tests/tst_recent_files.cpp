// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/RecentFiles.h"
#include "document/RecentMenu.h"
#include "editor/EditorPane.h"
#include "settings/UserSettings.h"
#include "support/MainWindowFixture.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <functional>

namespace {

// The scripted dialogs compare this text with the question the window asks. The second argument of
// expectQuestion() is the answer: true for Yes, false for No.
const QString kSaveChanges = QStringLiteral("Сохранить изменения?");

// The list as the File menu shows it once opened: the captions after the menu's own five
// items, or "no separator" when the separator is missing where there are some.
QStringList shownList(frmMain &window)
{
    QMenu *file = window.findChild<QMenu *>(QStringLiteral("mnFile"));
    emit file->aboutToShow(); // as the menu reads the store when it opens
    // Taken after the signal, since its handlers change the menu's actions and actions() returns a
    // list of its own: one taken earlier would show the menu before the store was read.
    const QList<QAction *> actions = file->actions();
    QStringList shown;
    // Counting from 0, the own items are 0 to 4, the separator is 5 and the captions start at 6.
    // Without a separator the first caption would sit at 5, where the loop below passes it by, so
    // the words "no separator" take its place in the result.
    if (actions.size() > 5 && !actions[5]->isSeparator())
        shown << QStringLiteral("no separator");
    for (qsizetype i = 6; i < actions.size(); ++i)
        shown << actions[i]->text();
    return shown;
}

// What shownList() should return for these paths, in the same order. The index is zero-based while
// the digit shown is one more: the first path gets "&1", the second "&2".
QStringList captions(const QStringList &paths)
{
    QStringList shown;
    for (int i = 0; i < paths.size(); ++i)
        shown << RecentFiles::caption(i, QDir::toNativeSeparators(paths[i]));
    return shown;
}

// Replaces the stored list without going through a window, so a test can set the order it starts
// from. The window under test sees it when its File menu next opens.
void storeList(const QStringList &paths)
{
    const auto store = UserSettings::open();
    RecentFiles(paths).save(*store);
    // QSettings may hold changes back for a while; sync() writes them out now, before the window's
    // own store object is asked for the list.
    store->sync();
}

// Opens the store anew at each call, so a test compares what was really saved, not a list that the
// window keeps in memory.
QStringList storedList()
{
    return RecentFiles::load(*UserSettings::open()).paths();
}

// A way of putting the file `path` in the window, as a row gives it.
using Using = std::function<void(MainWindowFixture &f, const QString &path)>;

} // namespace

// Lets a function be a cell of a test table, for addColumn<Using>() and QFETCH. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace that holds the
// alias.
Q_DECLARE_METATYPE(Using)

class tst_recent_files : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs functions by name: the one ending in _data fills a table, then its partner runs
    // once for each row. Renaming one without the other breaks the pair, and QFETCH finds no data.
    void listKeepsEachPathOnceNewestFirst_data();
    void listKeepsEachPathOnceNewestFirst();
    void captionNumbersThePath_data();
    void captionNumbersThePath();
    void storeKeepsThePathsExactly();
    void eachWayOfUsingAScriptPutsItFirst_data();
    void eachWayOfUsingAScriptPutsItFirst();
    void fileMenuKeepsItsItemsAndEndsWithTheList();
    void choosingOneOpensItAsOpenDoes_data();
    void choosingOneOpensItAsOpenDoes();
    void mnemonicChoosesFromTheMenu();
    void missingOneIsSaidAndRemoved();
};

void tst_recent_files::listKeepsEachPathOnceNewestFirst_data()
{
    QTest::addColumn<QStringList>("steps"); // "+PATH" adds, "-PATH" removes
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("newest first") << QStringList{"+/a", "+/b", "+/c"} << QStringList{"/c", "/b", "/a"};
    QTest::newRow("again: first, once") << QStringList{"+/a", "+/b", "+/a"} << QStringList{"/a", "/b"};
    // Nine are added and eight stay: "/1", the oldest, falls off the end.
    QTest::newRow("eight at most")
        << QStringList{"+/1", "+/2", "+/3", "+/4", "+/5", "+/6", "+/7", "+/8", "+/9"}
        << QStringList{"/9", "/8", "/7", "/6", "/5", "/4", "/3", "/2"};
    QTest::newRow("removed") << QStringList{"+/a", "+/b", "+/c", "-/b"} << QStringList{"/c", "/a"};
    QTest::newRow("removing one not there") << QStringList{"+/a", "-/x"} << QStringList{"/a"};
    // Eight entries less "/8" make seven, so "/9" brings them back to eight and "/1" is not pushed
    // out. A list that counted additions instead of entries would lose it.
    QTest::newRow("room again after a removal")
        << QStringList{"+/1", "+/2", "+/3", "+/4", "+/5", "+/6", "+/7", "+/8", "-/8", "+/9"}
        << QStringList{"/9", "/7", "/6", "/5", "/4", "/3", "/2", "/1"};
    // Windows' file names ignore letter case: there the two are one entry, the newer spelling.
    // And Windows' two separators are one; elsewhere a backslash is a letter of a name.
#ifdef Q_OS_WIN
    const QStringList slashes{"C:\\cgi\\a.cgi"};
#else
    // The two spellings name different files here, so both stay, the one added last in front.
    const QStringList slashes{"C:\\cgi/a.cgi", "C:/cgi\\a.cgi"};
#endif
    QTest::newRow("separators") << QStringList{"+C:/cgi\\a.cgi", "+C:\\cgi/a.cgi"} << slashes;
    // Both spellings come down to /srv/cgi/a.cgi: the "." and the doubled slash go from the first,
    // "x/.." from the second. The second addition therefore finds the first one and makes no new
    // entry.
    QTest::newRow("a path made plain") << QStringList{"+/srv/./cgi//a.cgi", "+/srv/x/../cgi/a.cgi"}
                                       << QStringList{"/srv/cgi/a.cgi"};
#ifdef Q_OS_WIN
    const QStringList added{"C:\\cgi\\A.cgi", "C:\\cgi\\b.cgi"};
    const QStringList removed{"C:\\cgi\\b.cgi"};
#else
    // Where letter case counts, A.cgi and a.cgi are two files: three additions give three entries,
    // and removing C:\CGI\A.CGI finds nothing to remove.
    const QStringList added{"C:\\cgi\\A.cgi", "C:\\cgi\\b.cgi", "C:\\cgi\\a.cgi"};
    const QStringList removed{"C:\\cgi\\b.cgi", "C:\\cgi\\a.cgi"};
#endif
    QTest::newRow("letter case") << QStringList{"+C:\\cgi\\a.cgi", "+C:\\cgi\\b.cgi", "+C:\\cgi\\A.cgi"} << added;
    QTest::newRow("letter case, removed") << QStringList{"+C:\\cgi\\a.cgi", "+C:\\cgi\\b.cgi", "-C:\\CGI\\A.CGI"}
                                          << removed;
}

// Plays the steps on an empty list. The first character picks the call and the rest is the path;
// whatever does not begin with "+" is taken as a removal, so a row must not leave its sign out.
void tst_recent_files::listKeepsEachPathOnceNewestFirst()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    RecentFiles recent;
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('+')))
            recent.add(step.mid(1));
        else
            recent.remove(step.mid(1));
    }
    QStringList native; // "/a" is "\\a" on Windows
    for (const QString &path : std::as_const(expected))
        native << QDir::toNativeSeparators(path);
    QCOMPARE(recent.paths(), native);
    // Read from a store that holds more, or the same twice, it is the same list.
    QCOMPARE(RecentFiles(expected + expected).paths(), native);
}

void tst_recent_files::captionNumbersThePath_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("caption");
    QTest::newRow("first") << 0 << "/srv/cgi-bin/a.cgi" << "&1 /srv/cgi-bin/a.cgi";
    QTest::newRow("eighth") << 7 << "C:\\cgi-bin\\a b.cgi" << "&8 C:\\cgi-bin\\a b.cgi";
    // In a menu's text a single "&" marks the next character as the mnemonic and "&&" shows one
    // ampersand. Those of the path are doubled, while the one before the number stays single, so
    // the key is still 3.
    QTest::newRow("an ampersand stays a letter") << 2 << "/srv/R&D/a&.cgi" << "&3 /srv/R&&D/a&&.cgi";
    // A path may hold what looks like a place marker of QString::arg(). Another arg() call made
    // after the path went in would replace its "%1"; the caption must carry it unchanged.
    QTest::newRow("a percent sign") << 1 << "/srv/%1 %2.cgi" << "&2 /srv/%1 %2.cgi";
}

void tst_recent_files::captionNumbersThePath()
{
    QFETCH(int, index);
    QFETCH(QString, path);
    QFETCH(QString, caption);
    QCOMPARE(RecentFiles::caption(index, path), caption);
}

// The paths hold characters that mean something in an INI file: comma, quotation mark, backslash,
// "=", ";" and "#", besides letters outside ASCII. Each has to come back the same, and a key of
// another part of the program must outlive each save.
void tst_recent_files::storeKeepsThePathsExactly()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("korvel.conf"));
    QStringList paths;
    for (const char *path : {"/srv/cgi-bin/a, b.cgi", "C:\\Мои скрипты\\\"x\".cgi", "/srv/=;#.cgi", "/srv/one"})
        paths << QDir::toNativeSeparators(QString::fromUtf8(path));
    {
        // The braces matter: the destructor of QSettings writes what is pending, so the file is
        // complete before the next block opens it.
        QSettings store(file, QSettings::IniFormat);
        store.setValue(QStringLiteral("preview/mode"), QStringLiteral("kept"));
        RecentFiles(paths).save(store);
    }
    {
        const QSettings store(file, QSettings::IniFormat);
        QCOMPARE(RecentFiles::load(store).paths(), paths);
    }
    // Four stored paths are followed by one, then by none. Entries left over from the longer list
    // must not be read back with the shorter one.
    for (const QStringList &few : {paths.mid(3), QStringList()}) {
        {
            QSettings store(file, QSettings::IniFormat);
            RecentFiles(few).save(store);
        }
        const QSettings store(file, QSettings::IniFormat);
        QCOMPARE(RecentFiles::load(store).paths(), few);
        QCOMPARE(store.value(QStringLiteral("preview/mode")).toString(), QStringLiteral("kept")); // the rest stays
    }
}

void tst_recent_files::eachWayOfUsingAScriptPutsItFirst_data()
{
    QTest::addColumn<Using>("use");
    QTest::addColumn<bool>("first"); // false: the list stays as it was
    // The answers are lined up before the action is triggered, because the dialogs are asked for
    // while trigger() runs: first the question, answered No, then the file to open.
    const Using opened = [](MainWindowFixture &f, const QString &path) {
        f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(path);
        f.window->command("mnOpen")->trigger();
    };
    const Using savedAs = [](MainWindowFixture &f, const QString &path) {
        QFile::remove(path);
        f.dialogs.expectSaveDialog(path);
        f.window->command("mnSaveAs")->trigger();
    };
    const Using saved = [](MainWindowFixture &f, const QString &path) {
        nameAsOpened(*f.window, path);
        f.window->pane()->replaceAll("print 2;\n", LineEnd::Lf);
        f.window->command("mnSave")->trigger();
    };
    // A drop reaches a widget as two events, the enter that offers the data and the drop itself,
    // both sent to the pane's viewport. sendEvent() returns once the event is handled, so the mime
    // data on the stack outlives its use.
    const Using dropped = [](MainWindowFixture &f, const QString &path) {
        f.dialogs.expectQuestion(kSaveChanges, false);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.window->pane()->viewport(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.window->pane()->viewport(), &drop);
    };
    // The list is laid out like argv, with the program's name first and the script after it. No
    // question is lined up here, unlike for Open and for a drop.
    const Using givenAtTheStart = [](MainWindowFixture &f, const QString &path) {
        f.window->openFromCommandLine({QStringLiteral("korvel"), path});
    };
    const Using largeOpened = [](MainWindowFixture &f, const QString &path) {
        // One repeat is 9 bytes, and the division rounds down, so the extra repeat takes the file
        // past kPlainFrom. With a limit of 100 it would be 100 / 9 + 1 = 12 repeats, 108 bytes.
        f.writeFile(QFileInfo(path).fileName(), QByteArray("print 1;\n").repeated(EditorPane::kPlainFrom / 9 + 1));
        f.window->openFromCommandLine({QStringLiteral("korvel"), path});
        // The read goes on after openFromCommandLine() returns. Without this wait the caller would
        // compare the list while the file is still loading.
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->document().isLoading(), 60000);
    };
    // An empty path from the open dialog stands for Cancel. The text was already given up with No,
    // yet no script was used, so the list keeps its order.
    const Using openCancelled = [](MainWindowFixture &f, const QString &) {
        f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(QString());
        f.window->command("mnOpen")->trigger();
    };
    // The file goes after the list was stored, so its entry is there while the open fails. A
    // failed open from the command line leaves that entry in place; choosing it in the menu takes
    // it out, as missingOneIsSaidAndRemoved() checks.
    const Using missingGiven = [](MainWindowFixture &f, const QString &path) {
        QFile::remove(path);
        f.dialogs.expectFailureReport();
        f.window->openFromCommandLine({QStringLiteral("korvel"), path});
    };
    QTest::newRow("opened") << opened << true;
    QTest::newRow("saved as") << savedAs << true;
    QTest::newRow("saved") << saved << true;
    QTest::newRow("dropped") << dropped << true;
    QTest::newRow("given on the command line") << givenAtTheStart << true;
    QTest::newRow("large, read in the background") << largeOpened << true;
    QTest::newRow("open cancelled") << openCancelled << false;
    QTest::newRow("missing, given on the command line") << missingGiven << false;
}

// Whichever way a script came, it is first in the list, in the store and in the menu.
void tst_recent_files::eachWayOfUsingAScriptPutsItFirst()
{
    QFETCH(Using, use);
    QFETCH(bool, first);
    MainWindowFixture f;
    frmMain &window = f.started();
    // The test's own store, never the user's.
    QVERIFY2(QDir::cleanPath(UserSettings::path()).startsWith(QDir::cleanPath(f.folder.path())),
             qPrintable(UserSettings::path()));
    const QString path = QDir::toNativeSeparators(f.file(QStringLiteral("a b.cgi")));
    const QString other = QDir::toNativeSeparators(f.file(QStringLiteral("other.cgi")));
    f.writeFile(QStringLiteral("a b.cgi"), "print 1;\n");
    // The script under test starts second, so a row that should bring it to the front has a
    // visible effect: {other, path} becomes {path, other}. Were it first already, a window that
    // did nothing would pass.
    storeList({other, path});
    use(f, path);
    VERIFY_SCRIPT_DONE(f.dialogs);
    const QStringList expected = first ? QStringList{path, other} : QStringList{other, path};
    QCOMPARE(storedList(), expected);
    QCOMPARE(shownList(window), captions(expected));
}

void tst_recent_files::fileMenuKeepsItsItemsAndEndsWithTheList()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    QMenu *file = window.findChild<QMenu *>(QStringLiteral("mnFile"));
    // Reads the first five actions anew at each call, to compare them before and after the list
    // grows. PortableText spells shortcuts alike on each platform and in each language.
    const auto ownItems = [&] {
        QStringList items;
        for (QAction *action : file->actions().mid(0, 5))
            items << action->objectName() + QLatin1Char(' ') + action->text() + QLatin1Char(' ')
                         + action->shortcut().toString(QKeySequence::PortableText);
        return items;
    };
    const QStringList own{"mnOpen &Open Ctrl+O", "mnSave &Save Ctrl+S", "mnSaveAs Save &as Ctrl+A",
                          "mnNew &New Ctrl+N", "mnExit &Exit Ctrl+X"};
    // Empty: the menu's own items alone, no separator.
    QCOMPARE(shownList(window), QStringList());
    QCOMPARE(file->actions().size(), 5);
    QCOMPARE(ownItems(), own);

    QStringList opened;
    for (int i = 1; i <= 9; ++i) {
        const QString name = QStringLiteral("%1.cgi").arg(i);
        f.writeFile(name, "1;\n");
        opened.prepend(QDir::toNativeSeparators(f.file(name)));
        window.openFromCommandLine({QStringLiteral("korvel"), f.file(name)});
    }
    VERIFY_SCRIPT_DONE(f.dialogs);
    // Nine scripts were opened, and prepend() keeps the newest in front, so the eight shown are
    // 9.cgi down to 2.cgi.
    QCOMPARE(shownList(window), captions(opened.mid(0, 8)));
    QCOMPARE(ownItems(), own);
    QVERIFY(file->actions().at(5)->isSeparator());
    QCOMPARE(file->actions().size(), 5 + 1 + 8);
    // Another window, or the next start: the same list.
    auto next = std::make_unique<frmMain>(frmMainSeams{f.dialogs, f.dialogs, f.processes, f.registry, f.folder.path()});
    QCOMPARE(shownList(*next), captions(opened.mid(0, 8)));
}

void tst_recent_files::choosingOneOpensItAsOpenDoes_data()
{
    QTest::addColumn<QStringList>("answers"); // to the save question, then the save dialog
    QTest::addColumn<bool>("opens");
    QTest::newRow("not saved") << QStringList{"No"} << true;
    QTest::newRow("saved first") << QStringList{"Yes", "saved.cgi"} << true;
    QTest::newRow("save cancelled") << QStringList{"Yes", ""} << false;
}

void tst_recent_files::choosingOneOpensItAsOpenDoes()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, opens);
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("a.cgi"), "print 1;\r\n");
    f.writeFile(QStringLiteral("b.cgi"), "print 2;\n");
    const QString a = QDir::toNativeSeparators(f.file(QStringLiteral("a.cgi")));
    const QString b = QDir::toNativeSeparators(f.file(QStringLiteral("b.cgi")));
    storeList({b, a});
    window.pane()->replaceAll("typed", LineEnd::Lf);
    window.pane()->setModified(true);
    f.dialogs.expectQuestion(kSaveChanges, answers[0] == QLatin1String("Yes"));
    // A row with one answer said No, so no save dialog is due. An empty second answer is a
    // cancelled dialog; otherwise it is the name to save under.
    if (answers.size() > 1)
        f.dialogs.expectSaveDialog(answers[1].isEmpty() ? QString() : f.file(answers[1]));
    // This also opens the menu, which makes the items for the stored paths. Item names count from
    // 1, so with {b, a} stored mnRecent2 below stands for a.cgi.
    QVERIFY(shownList(window).size() == 2);
    window.command("mnRecent2")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    // Cancelling the save cancels the open as well: the typed text, the title and the stored order
    // all stay as they were.
    if (!opens) {
        QCOMPARE(window.pane()->bytes(), QByteArray("typed"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Korvel: неназван.cgi"));
        QCOMPARE(storedList(), (QStringList{b, a}));
        return;
    }
    QCOMPARE(window.pane()->bytes(), QByteArray("print 1;\r\n"));
    QCOMPARE(window.document().current().path(), a);
    QCOMPARE(window.windowTitle(), QStringLiteral("Korvel :") + a);
    QStringList expected{a, b};
    if (answers.size() > 1) { // the text saved under its name first, then the one opened
        QCOMPARE(f.readFile(answers[1]), QByteArray("typed") + lineEndBytes(platformLineEnd()));
        // Saving puts saved.cgi in front of {b, a}, then opening a.cgi moves that one to the
        // front: {a, saved, b}. Hence the place 1 in {a, b}.
        expected.insert(1, QDir::toNativeSeparators(f.file(answers[1])));
    }
    QCOMPARE(storedList(), expected);
    QCOMPARE(shownList(window), captions(expected));
}

// Alt+F opens the File menu, which reads the list; the item's number chooses it.
void tst_recent_files::mnemonicChoosesFromTheMenu()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList paths;
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("%1.cgi").arg(i);
        // Each file's text is its own number, so the bytes in the pane tell which of the three was
        // opened.
        f.writeFile(name, QByteArray::number(i) + ";\n");
        paths << QDir::toNativeSeparators(f.file(name));
    }
    storeList(paths); // written meanwhile, as by another window
    QMenu *file = window.findChild<QMenu *>(QStringLiteral("mnFile"));
    f.dialogs.expectQuestion(kSaveChanges, false);
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(file->isVisible());
    QCOMPARE(file->actions().size(), 5 + 1 + 3);
    // The key goes to the menu itself, which is the open popup. "3" is the mnemonic of the third
    // caption, "&3".
    QTest::keyClick(file, Qt::Key_3);
    QTRY_COMPARE(window.document().current().path(), paths[2]);
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.pane()->bytes(), QByteArray("3;\n"));
    QCOMPARE(storedList(), (QStringList{paths[2], paths[0], paths[1]}));
}

void tst_recent_files::missingOneIsSaidAndRemoved()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    const QString gone = QDir::toNativeSeparators(f.file(QStringLiteral("gone.cgi")));
    storeList({gone});
    window.pane()->replaceAll("shown", LineEnd::Lf);
    // Said before anything is asked: there is nothing to open.
    f.dialogs.expectMessage(QStringLiteral("Файл %1 не найден. Он убран из списка последних файлов.").arg(gone),
                            MessageStyle::Ok);
    QCOMPARE(shownList(window), captions({gone}));
    window.command("mnRecent1")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(storedList(), QStringList());
    QCOMPARE(window.pane()->bytes(), QByteArray("shown"));
    QCOMPARE(window.document().current().path(), kUntitledName);
    // The list empty, the separator goes too.
    QMenu *file = window.findChild<QMenu *>(QStringLiteral("mnFile"));
    // Counted before shownList() sends aboutToShow again: the entry and the separator must go as
    // soon as the file is found missing, not at the menu's next opening.
    QCOMPARE(file->actions().size(), 5);
    QCOMPARE(shownList(window), QStringList());
}

// The tests make real windows, so they need the QApplication that this macro sets up in a widgets
// build.
QTEST_MAIN(tst_recent_files)
#include "tst_recent_files.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PaneLayout.h"
#include "app/SystemTranslations.h"
#include "app/frmMain.h"
#include "core/Caption.h"
#include "core/CommandLine.h"
#include "document/Document.h"
#include "document/ProgressRow.h"
#include "find/FindBar.h"
#include "find/GoToLineBar.h"
#include "editor/EditorPane.h"
#include "output/OutputPanel.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDialog.h"
#include "support/SystemTexts.h"
#include "widgets/Icons.h"
#include "widgets/QtFileDialogBackend.h"
#include "widgets/QtMessageBoxes.h"
#include "widgets/Twips.h"

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBlock>
#include <QtTest>

#include <memory>

#include <functional>

// What a person does in the file dialog once a question of its own is answered.
using AfterTheAnswer = std::function<void(QFileDialog *)>;
// QFETCH and addColumn carry values in a QVariant, which takes a type of the test's own only once
// it is declared to the metatype system.
Q_DECLARE_METATYPE(AfterTheAnswer)

class tst_app : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name and runs them in this order. A slot ending in _data is no
    // test: it fills the table for its namesake, which then runs once a row.
    void commandLine_data();
    void commandLine();
    void startUp_data();
    void startUp();
    void startWithAPathAndNoSettingsReportsOnce();
    void panelsAreMadeWhenFirstUsed();
    void iconsAreTheirPictures_data();
    void iconsAreTheirPictures();
    void captionForms_data();
    void captionForms();
    void captionFollowsTheDocument();
    void captionShowsBracketsAsTheyAre();
    void menuBar();
    void menuKeysWinInThePane_data();
    void menuKeysWinInThePane();
    void paneKeepsItsEditingKeys();
    void windowGeometry_data();
    void windowGeometry();
    void paneFollowsTheWindowOneForOne_data();
    void paneFollowsTheWindowOneForOne();
    void tinyWindowLeavesAnEmptyPane();
    void paneGeometryRule_data();
    void paneGeometryRule();
    void panelLinesStayPlainAfterALinkIsClicked();
    void panelIsClearedFromItsMenu();
    void contextMenuSpeaksTheSystemsLanguage_data();
    void contextMenuSpeaksTheSystemsLanguage();
    void questionIsAnsweredOnlyByItsButtons_data();
    void questionIsAnsweredOnlyByItsButtons();
    void saveDialogAsksBeforeReplacing_data();
    void saveDialogAsksBeforeReplacing();
};

// The settings are the file's three lines in order: server folder, CGI folder, browser command.
// The last column is the folder the file dialog starts in.
void tst_app::startUp_data()
{
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("initDir");

    QTest::newRow("no settings file") << false << QByteArray() << QStringList{"", "", ""} << fileNotFoundText() << "";
    // The third line is missing, so the read fails there. The two lines already read are kept, yet
    // the dialog's folder stays unset.
    QTest::newRow("two lines") << true << QByteArray("/srv\r\n/srv/cgi-bin/\r\n")
                               << QStringList{"/srv", "/srv/cgi-bin/", ""} << "Input past end of file"
                               << "";
    // The last line has no line end and finishes in a blank; both are accepted, and the blank
    // stays part of the command.
    QTest::newRow("three lines") << true << QByteArray("/srv\r\n/srv/cgi-bin/\r\nfirefox ")
                                 << QStringList{"/srv", "/srv/cgi-bin/", "firefox "} << ""
                                 << "/srv/cgi-bin/";
}

void tst_app::startUp()
{
    QFETCH(bool, hasFile);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, settings);
    QFETCH(QString, failure);
    QFETCH(QString, initDir);

    MainWindowFixture fixture;
    if (hasFile)
        fixture.writeSettings(bytes);
    else // the system's words for a missing file, then which file it looked for
        failure += QLatin1Char('\n') + fixture.settingsPath();
    // The report is announced before the window loads, as Load() is what reads the settings. A row
    // without a failure announces nothing.
    if (!failure.isEmpty())
        fixture.dialogs.expectFailureReport(failure);
    frmMain &window = fixture.create();
    window.Load();

    // Checked first, so that a missing report is not hidden behind a failure of the values below.
    VERIFY_SCRIPT_DONE(fixture.dialogs);
    QCOMPARE(window.windowTitle(), QStringLiteral("Korvel: неназван.cgi"));
    QCOMPARE(window.state().UntitledName, QStringLiteral("неназван.cgi"));
    QCOMPARE(window.document().current().path(), QStringLiteral("неназван.cgi"));
    QCOMPARE(window.state().ServerDir, settings[0]);
    QCOMPARE(window.state().CgiBinDir, settings[1]);
    QCOMPARE(window.state().BrowserCommand, settings[2]);
    QCOMPARE(window.fileDialog().InitDir(), initDir);
    // Whatever went wrong with the settings, the program starts with an empty untitled document.
    QVERIFY(window.pane()->bytes().isEmpty());
}

// A path on the command line and no settings file: the missing file is reported once, and the
// script opens all the same.
void tst_app::startWithAPathAndNoSettingsReportsOnce()
{
    // No settings are written, so Load() meets the missing file before the path is opened.
    MainWindowFixture fixture;
    fixture.writeFile(QStringLiteral("s.cgi"), "print 1;\n");
    fixture.dialogs.expectFailureReport();
    frmMain &window = fixture.create();
    window.Load();
    // The list has the program's name in front, as a real command line does.
    window.openFromCommandLine({QStringLiteral("korvel"), fixture.file(QStringLiteral("s.cgi"))});
    // Lets work that was queued during the start run, so that a second report would be counted
    // below.
    QCoreApplication::processEvents();
    VERIFY_SCRIPT_DONE(fixture.dialogs);
    QCOMPARE(fixture.dialogs.calls().size(), 1);
    // The document names its path with the system's separators, while the fixture's path may have
    // forward slashes.
    QCOMPARE(window.document().current().path(), QDir::toNativeSeparators(fixture.file(QStringLiteral("s.cgi"))));
}

// A start makes no output panel nor find or go-to bar. The output panel, made when first
// asked for, is hidden and takes its old place in the focus chain, next to the text.
void tst_app::panelsAreMadeWhenFirstUsed()
{
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The search is by type among the window's children. Asking through outputPanel() would make
    // the very object whose absence is checked.
    QVERIFY(!window.findChild<OutputPanel *>());
    QVERIFY(!window.findChild<FindBar *>());
    QVERIFY(!window.findChild<GoToLineBar *>());

    const QRect pane = window.pane()->geometry();
    OutputPanel &panel = window.outputPanel();
    QCOMPARE(window.findChildren<OutputPanel *>().size(), 1);
    // Asking again gives the same panel, not a second one.
    QCOMPARE(&window.outputPanel(), &panel);
    QVERIFY(panel.isHidden());
    // A panel that is made but hidden takes no room from the pane.
    QCOMPARE(window.pane()->geometry(), pane);
    QList<QWidget *> chain;
    // The focus chain is a ring, so the walk starts after the pane and ends on coming back to it.
    for (QWidget *widget = window.pane()->nextInFocusChain(); widget != window.pane(); widget = widget->nextInFocusChain())
        chain.append(widget);
    // indexOf() gives -1 for a widget that is not in the chain, and -1 would pass the comparison
    // that follows; so presence is checked first.
    QVERIFY(chain.indexOf(&panel) >= 0);
    QVERIFY(chain.indexOf(&panel) < chain.indexOf(window.progressRow()));

    panel.reveal();
    QVERIFY(panel.isVisible());
    QVERIFY(window.pane()->height() < pane.height());
    // QRect::bottom() is the last row inside, so the panel that touches the pane starts one pixel
    // below it.
    QCOMPARE(panel.geometry().top(), window.pane()->geometry().bottom() + 1);
}

// The icons are compiled in as raw pixels made from the pictures at build time: every size is
// there, pixel for pixel as an icon made from the picture holds it, and the main window shows the program's.
void tst_app::iconsAreTheirPictures_data()
{
    QTest::addColumn<QString>("name");
    // In ascending order, because the whole list is compared with the icon's own.
    QTest::addColumn<QList<int>>("sizes");
#ifdef Q_OS_WIN
    QTest::newRow("program") << "korvel" << QList<int>{16, 32, 48, 256};
#else
    QTest::newRow("program") << "korvel" << QList<int>{16, 32, 48}; // what X11 window managers draw
#endif
    QTest::newRow("settings") << "settings" << QList<int>{16, 32, 48};
}

void tst_app::iconsAreTheirPictures()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, sizes);
    const QIcon icon = programIcon(name);
    QList<QSize> expected;
    for (int size : sizes)
        expected.append(QSize(size, size));
    // Comparing the lists, not looking up each size, also catches a size too many.
    QCOMPARE(icon.availableSizes(), expected);
    for (int size : sizes) {
        // For "korvel" and 16 this names korvel-16.png in the resources folder that the build
        // passes in.
        const QString picture = QStringLiteral(KORVEL_RESOURCES "/%1-%2.png").arg(name).arg(size);
        const QImage drawn(picture);
        // A picture that cannot be loaded fails here by name, before a comparison with an empty
        // image.
        QVERIFY2(!drawn.isNull(), qPrintable(picture));
        // The picture takes the same way through a QPixmap as the icon's, so that both images come
        // back in the pixmap's format and only the pixels can differ.
        QCOMPARE(icon.pixmap(size).toImage(), QPixmap::fromImage(drawn).toImage()); // as an icon holds it
    }
    // Only the program's own icon is shown by the main window; the other row ends with the picture
    // check.
    if (name == QLatin1String("korvel")) {
        MainWindowFixture fixture;
        const QIcon shown = fixture.create().windowIcon();
        QCOMPARE(shown.availableSizes(), expected);
        QCOMPARE(shown.pixmap(sizes.last()).toImage(), icon.pixmap(sizes.last()).toImage());
    }
}

void tst_app::captionForms_data()
{
    // The form travels as an int, which QVariant holds without a declaration, and is cast back in
    // the test.
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("caption");
    // The two forms differ only in the side of the colon on which the blank stands.
    QTest::newRow("after save-as") << int(CaptionForm::ColonBlank) << "/srv/a.cgi"
                                   << "Korvel: /srv/a.cgi";
    QTest::newRow("after open") << int(CaptionForm::BlankColon) << "/srv/a.cgi"
                                << "Korvel :/srv/a.cgi";
    QTest::newRow("untitled") << int(CaptionForm::ColonBlank) << "неназван.cgi"
                              << "Korvel: неназван.cgi";
}

void tst_app::captionForms()
{
    QFETCH(int, form);
    QFETCH(QString, path);
    QFETCH(QString, caption);
    QCOMPARE(captionText(CaptionForm(form), path), caption);
}

// The caption follows the document as the commands name it: opened, saved under a name, new.
void tst_app::captionFollowsTheDocument()
{
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    Document &document = window.document().current();
    // Opening and saving name the same path here, so only the form of the caption can change
    // between the two checks.
    document.nameRead(QStringLiteral("/srv/a.cgi"), {TextEncoding::Utf8, LineEnd::Lf}, FileStamp());
    QCOMPARE(window.windowTitle(), QStringLiteral("Korvel :/srv/a.cgi"));
    document.nameSaved(QStringLiteral("/srv/a.cgi"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Korvel: /srv/a.cgi"));
    // Losing the name brings back the untitled caption, with no trace of the path before it.
    document.nameUntitled({TextEncoding::Utf8, LineEnd::Lf});
    QCOMPARE(window.windowTitle(), QStringLiteral("Korvel: неназван.cgi"));
}

// Qt takes "[*]" in a window title as the place for its mark of unsaved changes and drops it from
// what is shown. A path with these characters must still appear whole.
void tst_app::captionShowsBracketsAsTheyAre()
{
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    // The native window behind windowHandle() exists only once the window has been shown.
    window.show();
    nameAsOpened(window, QStringLiteral("/srv/[*]x.cgi"));
    // The native window's title is compared, as it is what the user sees; windowTitle() gives the
    // text before Qt has dealt with the placeholder.
    QCOMPARE(window.windowHandle()->title(), QStringLiteral("Korvel :/srv/[*]x.cgi"));
}

void tst_app::menuBar()
{
    MainWindowFixture fixture;
    frmMain &window = fixture.started();

    struct Item
    {
        QString name, caption, key;
    };
    // An empty list of items marks an entry that is a command itself and opens no menu. An empty
    // key means that the item has no shortcut. The order counts, for the menus and for their
    // items.
    const QList<QPair<QString, QList<Item>>> expected = {
        {"&File",
         {{"mnOpen", "&Open", "Ctrl+O"},
          {"mnSave", "&Save", "Ctrl+S"},
          {"mnSaveAs", "Save &as", "Ctrl+A"},
          {"mnNew", "&New", "Ctrl+N"},
          {"mnExit", "&Exit", "Ctrl+X"}}},
        {"&Execute",
         {{"mnRun", "&Run", "F5"},
          {"mnPreview", "&Preview", "Ctrl+F5"},
          {"mnCheck", "Check &syntax", "Ctrl+F7"},
          {"mnServerCheck", "Check for ser&ver", "Ctrl+Shift+F7"},
          {"mnPublish", "P&ublish", "Ctrl+F6"},
          {"mnPublishTarget", "Publish &target...", ""}}},
        {"&Options",
         {{"mnConf", "&Configuration", "F2"},
          // The conversions of the new document's form come after the program's own item.
          {"mnLineEnds",
           platformLineEnd() == LineEnd::CrLf ? "&Line ends: CR LF -> LF" : "&Line ends: LF -> CR LF", ""},
          {"mnEncoding",
           systemEncoding() == TextEncoding::Utf8
               ? "&Encoding: UTF-8 -> " + encodingName(TextEncoding::Ansi)
               : "&Encoding: " + encodingName(TextEncoding::Ansi) + " -> UTF-8",
           ""}}},
        {"&About", {}},
        {"&Search",
         {{"mnFind", "&Find", "Ctrl+F"},
          {"mnReplace", "&Replace", "Ctrl+H"},
          {"mnFindNext", "Find &next", "F3"},
          {"mnFindPrevious", "Find &previous", "Shift+F3"},
          {"mnGoToLine", "&Go to line", "Ctrl+G"}}},
    };
    const QList<QAction *> top = window.menuBar()->actions();
    // Equal sizes come first: the loop indexes both lists with one counter.
    QCOMPARE(top.size(), expected.size());
    for (int i = 0; i < top.size(); ++i) {
        QCOMPARE(top[i]->text(), expected[i].first);
        QVERIFY(top[i]->isEnabled() && top[i]->isVisible() && !top[i]->isCheckable());
        QMenu *menu = top[i]->menu();
        if (expected[i].second.isEmpty()) {
            QVERIFY2(!menu, "About has no menu of its own");
            // The entry in the bar must be the very action that the window knows as its command,
            // not a copy with the same caption.
            QCOMPARE(top[i], window.command("mnAbout"));
            continue;
        }
        QVERIFY(menu);
        const QList<QAction *> items = menu->actions();
        QCOMPARE(items.size(), expected[i].second.size());
        for (int k = 0; k < items.size(); ++k) {
            const Item &item = expected[i].second[k];
            QCOMPARE(items[k]->objectName(), item.name);
            QCOMPARE(items[k]->text(), item.caption);
            // The portable form spells keys the same on each platform and in each language, so the
            // table can hold plain text.
            QCOMPARE(items[k]->shortcut().toString(QKeySequence::PortableText), item.key);
            QVERIFY(items[k]->isEnabled() && items[k]->isVisible() && !items[k]->isCheckable());
        }
    }
}

// A text widget has uses of its own for some of these keys, such as Ctrl+A to select all and
// Ctrl+X to cut. In this program the menu's meaning has to win.
void tst_app::menuKeysWinInThePane_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Ctrl+A") << "mnSaveAs" << int(Qt::Key_A) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+X") << "mnExit" << int(Qt::Key_X) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+O") << "mnOpen" << int(Qt::Key_O) << int(Qt::ControlModifier);
    QTest::newRow("F5") << "mnRun" << int(Qt::Key_F5) << int(Qt::NoModifier);
    QTest::newRow("Ctrl+F") << "mnFind" << int(Qt::Key_F) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+H") << "mnReplace" << int(Qt::Key_H) << int(Qt::ControlModifier);
    // Replace answers to a second key as well; the menu shows only Ctrl+H.
    QTest::newRow("Ctrl+R") << "mnReplace" << int(Qt::Key_R) << int(Qt::ControlModifier);
    QTest::newRow("F3") << "mnFindNext" << int(Qt::Key_F3) << int(Qt::NoModifier);
    QTest::newRow("Shift+F3") << "mnFindPrevious" << int(Qt::Key_F3) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+G") << "mnGoToLine" << int(Qt::Key_G) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+F5") << "mnPreview" << int(Qt::Key_F5) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+F7") << "mnCheck" << int(Qt::Key_F7) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Shift+F7") << "mnServerCheck" << int(Qt::Key_F7) << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Ctrl+F6") << "mnPublish" << int(Qt::Key_F6) << int(Qt::ControlModifier);
}

void tst_app::menuKeysWinInThePane()
{
    QFETCH(QString, action);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    // Only the key's own signal is watched: what the command does is not this test's business.
    auto *item = window.findChild<QAction *>(action);
    QVERIFY(item);
    // Every receiver is cut off, so that Exit closes nothing and no dialog opens. This has to come
    // before the spy is made, or the spy would be cut off too.
    for (QAction *other : window.findChildren<QAction *>())
        other->disconnect(SIGNAL(triggered(bool)));
    QSignalSpy triggered(item, &QAction::triggered);
    window.show();
    // Shortcuts work only in the active window, so being merely visible is not enough.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.pane()->setFocus();
    window.pane()->replaceAll("kept", LineEnd::Lf);
    // With all the text selected, a key that reached the pane as a cut or as typing would change
    // it. "kept" coming through whole shows that the pane did not act as well.
    window.pane()->selectAll(false);

    QTest::keyClick(window.pane(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Exactly one signal: none would mean that the pane swallowed the key or that two actions
    // claim it.
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(window.pane()->bytes(), QByteArray("kept"));
}

// The other side of menuKeysWinInThePane(): keys that no menu item claims still edit the text, and
// undo takes a paste back as one step.
void tst_app::paneKeepsItsEditingKeys()
{
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.pane()->setFocus();
    QTest::keyClicks(window.pane(), "my $x;");
    QCOMPARE(window.pane()->bytes(), QByteArray("my $x;"));
    // Selects from the end back to the line's start, so the copy holds all of "my $x;". End then
    // drops the selection, and the paste adds to the text where it would have replaced it.
    QTest::keyClick(window.pane(), Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(window.pane(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(window.pane(), Qt::Key_End);
    QTest::keyClick(window.pane(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(window.pane()->bytes(), QByteArray("my $x;my $x;"));
    // One undo removes the pasted copy and leaves what was typed before it.
    QTest::keyClick(window.pane(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window.pane()->bytes(), QByteArray("my $x;"));
}

void tst_app::windowGeometry_data()
{
    // Each style at hand, the one that the platform gives the program among them (windowsvista
    // on Windows): menu bars differ in height from one style to another.
    QTest::addColumn<QString>("style");
    for (const QString &key : QStyleFactory::keys())
        QTest::newRow(qPrintable(key)) << key;
}

void tst_app::windowGeometry()
{
    QFETCH(QString, style);
    // Kept by name, because setting another style deletes the old style object.
    const QString before = QApplication::style()->name();
    // The style is in place before the window is made, so the window takes its first size with
    // this style's menu bar.
    QApplication::setStyle(style);
    // A failed comparison returns from the test early; the guard puts the style back then too, so
    // that later tests do not inherit it.
    const auto restore = qScopeGuard([&before] { QApplication::setStyle(before); });
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // At 96 dots an inch a pixel is 15 twips, which makes this 477 by 310: the size in the
    // "normal" row of paneGeometryRule_data(). It has to hold whatever height the menu bar has, so
    // the window makes up the difference.
    QCOMPARE(window.pane()->size(), twipsSize(7155, 4650));
    QCOMPARE(window.pane()->mapTo(&window, QPoint(0, 0)), QPoint(0, window.menuBar()->height()));
}

void tst_app::paneFollowsTheWindowOneForOne_data()
{
    // In pixels: the rows named in twips are converted as the table is filled.
    QTest::addColumn<int>("grow");
    QTest::newRow("+1000 twips") << twips(1000);
    QTest::newRow("-1000 twips") << -twips(1000);
    // The smallest step there is; a layout that rounded its sizes could lose it.
    QTest::newRow("+1 pixel") << 1;
}

void tst_app::paneFollowsTheWindowOneForOne()
{
    QFETCH(int, grow);
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize before = window.pane()->size();
    window.resize(window.size() + QSize(grow, grow));
    // A window already on the screen may get its new size only with a later event, so the
    // comparison is repeated until it holds or time runs out.
    QTRY_COMPARE(window.pane()->size(), before + QSize(grow, grow));
    // Growing or shrinking moves the far edges only; the corner stays under the menu bar.
    QCOMPARE(window.pane()->mapTo(&window, QPoint(0, 0)), QPoint(0, window.menuBar()->height()));
}

// The pane's height must stop at nothing when the window has no room below the menu bar, and the
// layout must recover once there is room again.
void tst_app::tinyWindowLeavesAnEmptyPane()
{
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window system may keep the window larger than this, so only the pane's height is
    // checked.
    window.resize(1, 1);
    QTRY_COMPARE(window.pane()->height(), 0);
    window.resize(400, 300);
    QTRY_VERIFY(window.pane()->height() > 0 && window.pane()->width() > 0);
}

// The rule on plain numbers, with no window: the pane gets the full width, starts under the menu
// bar, and its height is what the menu bar and the panels leave, never less than 0.
void tst_app::paneGeometryRule_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("menu");
    QTest::addColumn<QRect>("pane");
    // 330 less the menu bar's 20 leaves 310.
    QTest::newRow("normal") << QSize(477, 330) << 20 << QRect(0, 20, 477, 310);
    QTest::newRow("only the menu bar") << QSize(300, 20) << 20 << QRect(0, 20, 300, 0);
    // 5 less 20 would be -15, so the height is held at 0. The top stays at 20 although that lies
    // outside the window.
    QTest::newRow("smaller than the menu bar") << QSize(0, 5) << 20 << QRect(0, 20, 0, 0);
    // 330 less 20 less 60 leaves 250.
    QTest::newRow("panels under the pane") << QSize(477, 330) << 20 << QRect(0, 20, 477, 250);
    // 50 less 20 less 60 would be -30, so the pane has no height and the panels get the 30 pixels
    // that are left.
    QTest::newRow("panels taller than the room") << QSize(477, 50) << 20 << QRect(0, 20, 477, 0);
}

void tst_app::paneGeometryRule()
{
    QFETCH(QSize, window);
    QFETCH(int, menu);
    QFETCH(QRect, pane);
    // The rows named "panels" have 60 pixels of panels shown under the pane.
    const int bottom = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("panels")) ? 60 : 0;
    QCOMPARE(paneGeometry(window, menu, bottom), pane);
    const QRect panels = bottomGeometry(window, menu, bottom);
    // The panels begin right where the pane ends. With the pane from 20 and 250 high, bottom() is
    // 269, the panels start at 270 and are 330 - 269 - 1 = 60 high.
    QCOMPARE(panels.top(), pane.bottom() + 1);
    QCOMPARE(panels.height(), qMax(0, window.height() - pane.bottom() - 1));
}

void tst_app::contextMenuSpeaksTheSystemsLanguage_data()
{
    QTest::addColumn<QLocale>("locale");
    // An empty text stands for a separator, which has none of its own.
    QTest::addColumn<QStringList>("items");
    // The search items after the edit items, their keys after a tab.
    QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia)
                             << QStringList{"&Отменить", "&Повторить", "", "&Вырезать",   "&Копировать",
                                            "Вст&авить", "Удалить",    "", "Выделить всё", "",
                                            "&Найти", "&Заменить", "Найти &далее", "Найти &предыдущее",
                                            "&Перейти к строке"};
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates)
                             << QStringList{"&Undo",  "&Redo",  "", "Cu&t",      "&Copy",
                                            "&Paste", "Delete", "", "Select All", "",
                                            "&Find", "&Replace", "Find &next", "Find &previous", "&Go to line"};
}

void tst_app::contextMenuSpeaksTheSystemsLanguage()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, items);
    // The translators go in before the window and the menu are made, as a text is translated when
    // it is asked for.
    const QList<QTranslator *> translators = installTranslations(*qApp, locale);
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    std::unique_ptr<QMenu> menu(window.pane()->createContextMenu());
    // They are taken out before the first comparison: a failed one returns at once, and the next
    // tests would otherwise run in this language. The menu keeps the texts it already has.
    for (QTranslator *translator : translators) {
        QApplication::removeTranslator(translator);
        delete translator;
    }
    QStringList shown;
    for (QAction *action : menu->actions().mid(0, items.size()))
        shown << action->text().section(QLatin1Char('\t'), 0, 0);
    QCOMPARE(shown, items);
    // The list above was cut to the expected length, so an item too many shows only in the count.
    QCOMPARE(menu->actions().size(), items.size());
    // A search item does what the menu bar's does.
    menu->actions().last()->trigger();
    // isVisibleTo() asks whether the bar would show if the window did, so it does not depend on
    // the window being on the screen.
    QVERIFY(window.goToLineBar()->isVisibleTo(&window));
}

void tst_app::questionIsAnsweredOnlyByItsButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("Yes") << int(QMessageBox::Yes);
    QTest::newRow("No") << int(QMessageBox::No);
}

// Escape and the window's close leave the question open, as in a Windows Yes/No box: with
// Ctrl+X being Exit, Ctrl+X then Escape must not end the program as if «Нет» was chosen.
void tst_app::questionIsAnsweredOnlyByItsButtons()
{
    QFETCH(int, button);
    QtMessageBoxes boxes;
    // The three flags start with the values that fail, so a question that never came up cannot
    // pass.
    bool openAfterEscape = false;
    bool openAfterClose = false;
    bool closeButton = true;
    // Set up before the question is asked, because askYesNo() does not return until the box is
    // answered.
    const auto wait = onModalDialog<QMessageBox>([&](QMessageBox *box) {
        closeButton = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
        QTest::keyClick(box, Qt::Key_Escape);
        openAfterEscape = box->isVisible();
        // Closing is tried from code too: even without a close button, the window system can ask a
        // window to close.
        box->close();
        openAfterClose = box->isVisible();
        // The only step that ends the question, so it comes after both attempts to get round the
        // buttons.
        box->button(QMessageBox::StandardButton(button))->click();
    });
    const bool yes = boxes.askYesNo(QStringLiteral("Сохранить изменения?"));
    VERIFY_MODAL_DONE(wait);
    QVERIFY(openAfterEscape);
    QVERIFY(openAfterClose);
    QVERIFY(!closeButton);
    QCOMPARE(yes, button == QMessageBox::Yes);
}

void tst_app::saveDialogAsksBeforeReplacing_data()
{
    QTest::addColumn<int>("answer");           // to "replace it?"
    QTest::addColumn<AfterTheAnswer>("then");  // what the person does next in the file dialog
    QTest::addColumn<bool>("chosen");          // the file is chosen, else nothing is
    // After Yes the dialog finishes by itself, so there is nothing left to do.
    QTest::newRow("replaced") << int(QMessageBox::Yes) << AfterTheAnswer([](QFileDialog *) {}) << true;
    // After No the file dialog stays open and has to be cancelled. The call is put off to the
    // event loop, since at this point the dialog's own accept() is still waiting for the question
    // to return.
    QTest::newRow("not replaced, then cancelled") << int(QMessageBox::No) << AfterTheAnswer([](QFileDialog *dialog) {
        QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
    }) << false;
}

// Qt's own save dialog, given the name of a file that exists, asks before it gives it.
void tst_app::saveDialogAsksBeforeReplacing()
{
    QFETCH(int, answer);
    QFETCH(AfterTheAnswer, then);
    QFETCH(bool, chosen);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString existing = folder.filePath(QStringLiteral("other.cgi"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An empty file is enough: it only has to exist for the question to be asked.
    file.close();
    QtFileDialogBackend dialogs;
    bool asked = false;
    // Kept outside the handler so that the inner wait can be checked at the end. It stays null if
    // the file dialog never opened.
    std::shared_ptr<ModalWait> question;
    const auto wait = onModalDialog<QFileDialog>([&](QFileDialog *dialog) {
        // The wait for the question is set up before the dialog is accepted, because accept()
        // blocks while the question is open.
        question = onModalDialog<QMessageBox>([&, dialog](QMessageBox *box) {
            // The question must name the file it is about; one of some other kind leaves the flag
            // unset.
            asked = box->text().contains(QStringLiteral("other.cgi"));
            box->button(QMessageBox::StandardButton(answer))->click();
            then(dialog);
        });
        dialog->selectFile(existing);
        // QFileDialog makes accept() protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const QString name = dialogs.chooseFileToSave(folder.path());
    VERIFY_MODAL_DONE(wait);
    // Checked before the macro below looks into the wait.
    QVERIFY(question);
    VERIFY_MODAL_DONE(question);
    QVERIFY(asked);
    // A cancelled dialog gives an empty name, a chosen file its path with the system's separators.
    QCOMPARE(name, chosen ? QDir::toNativeSeparators(existing) : QString());
}

// A click on a link puts the panel's cursor in it; the lines added after are plain all the
// same, not drawn as links that lead nowhere.
void tst_app::panelLinesStayPlainAfterALinkIsClicked()
{
    OutputPanel panel;
    panel.addReport(QStringLiteral("Проверка"), QString(),
                    {{QStringLiteral("wrong at /s.cgi line 3."), QStringLiteral("/s.cgi"), 3}}, QString(),
                    QStringLiteral("/s.cgi"));
    QCOMPARE(panel.linkedLines(), QList<int>{3});
    // The report's linked line is the last one so far, so each block after it comes from the two
    // calls below.
    const QTextBlock linked = panel.document()->lastBlock();
    // Where a click on the link leaves the cursor.
    QTextCursor inLink(linked);
    // Three characters in, the cursor stands inside the link, and text inserted there would take
    // on the link's format.
    inLink.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 3);
    panel.setTextCursor(inLink);
    panel.addNote(QStringLiteral("a plain line"));
    panel.addReport(QStringLiteral("Запрос"), QStringLiteral("200"), {}, QString(), QStringLiteral("/s.cgi"));
    // The later lines add no link, and the first one keeps its own.
    QCOMPARE(panel.linkedLines(), QList<int>{3});
    int plain = 0;
    for (QTextBlock block = linked.next(); block.isValid(); block = block.next(), ++plain) {
        // A block is walked by fragments, stretches of text in one format, so a link over part of
        // a line is found too.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QVERIFY2(!format.isAnchor() && !format.fontUnderline(), qPrintable(block.text()));
        }
    }
    // One line from the note and one from the second report. Without this count the loop would
    // also pass if nothing had been added.
    QCOMPARE(plain, 2);
}

// «Очистить» in the panel's context menu empties it.
void tst_app::panelIsClearedFromItsMenu()
{
    OutputPanel panel;
    panel.addNote(QStringLiteral("something said"));
    // The caller owns the menu it is given, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(panel.contextMenu(QPoint(1, 1)));
    // Found by its object name, so that a wrong caption fails in the comparison and not in the
    // search.
    QAction *clearAll = menu->findChild<QAction *>(QStringLiteral("mnClearPanel"));
    QVERIFY(clearAll);
    QCOMPARE(clearAll->text(), QStringLiteral("Очистить"));
    clearAll->trigger();
    QVERIFY(panel.toPlainText().isEmpty());
}

void tst_app::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("refused");
    // The action travels as an int, like the caption form above.
    const int run = int(CommandLine::Action::Run);
    QTest::newRow("nothing") << QStringList() << run << QString() << QString();
    QTest::newRow("a file") << QStringList{"a.cgi"} << run << "a.cgi" << QString();
    // "offscreen" is the value of -platform and must not be taken for the file; --style carries
    // its value within itself and -reverse has none. What remains is a.cgi.
    QTest::newRow("Qt's options, with and without a value")
        << QStringList{"-platform", "offscreen", "a.cgi", "--style=Fusion", "-reverse"} << run << "a.cgi" << QString();
    // Without the "--" this name would be refused as an unknown option.
    QTest::newRow("a file that looks like an option, after --") << QStringList{"--", "-x.cgi"} << run << "-x.cgi" << QString();
    // Asking for help does not stop the parsing from noting the file that came before it.
    QTest::newRow("--help") << QStringList{"a.cgi", "--help"} << int(CommandLine::Action::Help) << "a.cgi" << QString();
    QTest::newRow("-h") << QStringList{"-h"} << int(CommandLine::Action::Help) << QString() << QString();
    QTest::newRow("--version") << QStringList{"--version"} << int(CommandLine::Action::Version) << QString() << QString();
    QTest::newRow("--help after -- is a file") << QStringList{"--", "--help"} << run << "--help" << QString();
    // A refusal names the option and gives no file, although one follows it.
    QTest::newRow("an option of no one's") << QStringList{"--verbose", "a.cgi"} << int(CommandLine::Action::Refuse)
                                           << QString() << "--verbose";
    // -reverse alone belongs to Qt, but it takes no value, so the argument is refused and quoted
    // whole.
    QTest::newRow("a flag given a value") << QStringList{"-reverse=yes"} << int(CommandLine::Action::Refuse)
                                          << QString() << "-reverse=yes";
}

// The command line is read before the window is made: --help and --version answer on the
// terminal, Qt's own options are left to Qt, "--" ends the options, any other option is
// refused by name.
void tst_app::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, file);
    QFETCH(QString, refused);
    // parse() expects the program's name first, which the rows leave out.
    const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("korvel")} + arguments);
    QCOMPARE(int(line.action), action);
    QCOMPARE(line.file, file);
    QCOMPARE(line.refused, refused);
}

// Makes the QApplication that widgets need and runs the slots. The .moc file is included after it
// because the Q_OBJECT class is defined in a .cpp file, where no header gives moc's code a place
// of its own.
QTEST_MAIN(tst_app)
#include "tst_app.moc"

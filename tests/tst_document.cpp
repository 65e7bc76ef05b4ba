// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AppState.h"
#include "core/Failure.h"
#include "document/DocumentFile.h"
#include "document/Document.h"
#include "document/ProgressRow.h"
#include "editor/BackgroundLoad.h"
#include "editor/EditorPane.h"
#include "output/OutputPanel.h"
#include "settings/frmOpt.h"
#include "syntax/SyntaxCheck.h"
#include "platform/OldContentCopy.h"
#include "platform/ProcessSignals.h"
#include "support/FormChild.h"
#include "support/GatedSource.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDialog.h"
#include "support/PacedWriter.h"
#include "support/SystemTexts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace {

const QString kSaveChanges = QStringLiteral("Сохранить изменения?");
const QString kReallyNew = QStringLiteral("Создание нового файла приведет к потере старого! Точно создать новый?");

// Lines of "print 1;\n" that make a file shown plain.
constexpr int kHugeLines = int(EditorPane::kPlainFrom / 9) + 1;

// A text with no line end at its end as a save writes it in a new document (or one named as
// opened with the platform's line ends): ended with the document's own line end.
QByteArray withLineEnd(const char *text)
{
    return QByteArray(text) + lineEndBytes(platformLineEnd());
}

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(KORVEL_TEST_DATA "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Scripts the dialogs a row lists, in order: "Yes" or "No" to "Сохранить изменения?",
// "save: NAME" and "open: NAME" for the file dialogs (no NAME: the dialog is cancelled),
// "failure" for a failure reported. A NAME is a file in the fixture's folder; the file dialogs
// are to start in `folder` when one is given.
void expectDialogs(MainWindowFixture &f, const QStringList &dialogs, std::optional<QString> folder = {})
{
    for (const QString &step : dialogs) {
        const QString kind = step.section(QLatin1Char(':'), 0, 0);
        const QString name = step.section(QLatin1Char(':'), 1).trimmed();
        const QString path = name.isEmpty() ? QString() : f.file(name);
        if (kind == QLatin1String("Yes") || kind == QLatin1String("No"))
            f.dialogs.expectQuestion(kSaveChanges, kind == QLatin1String("Yes"));
        else if (kind == QLatin1String("save"))
            f.dialogs.expectSaveDialog(path, folder);
        else if (kind == QLatin1String("open"))
            f.dialogs.expectOpenDialog(path, folder);
        else if (kind == QLatin1String("failure"))
            f.dialogs.expectFailureReport();
        else
            QFAIL(qPrintable(QStringLiteral("no such dialog in a row: ") + step));
    }
}

// `text` with "{folder}" standing for the fixture's folder.
QString inFolder(const MainWindowFixture &f, QString text)
{
    return text.replace(QStringLiteral("{folder}"), f.folder.path());
}

} // namespace

// Makes something at a path, as a row gives it; false when it could not.
using Making = std::function<bool(const QString &path)>;
Q_DECLARE_METATYPE(Making)

// Opens the file `name` of `folder` in the window, as a row gives the way.
using Opening = std::function<void(frmMain &window, const QString &folder, const QString &name)>;
Q_DECLARE_METATYPE(Opening)

class tst_document : public QObject
{
    Q_OBJECT

private slots:
    void saveUntitledAsksForAName_data();
    void saveUntitledAsksForAName();
    void saveTitledWritesAtOnce();
    void newScriptIsSavedRunnable_data();
    void newScriptIsSavedRunnable();
    void openRemovesWhatAKilledSaveLeft();
    void savedTextIsNoLongerModified_data();
    void savedTextIsNoLongerModified();
    void saveAsWithoutANameOrAWriteChangesNothing_data();
    void saveAsWithoutANameOrAWriteChangesNothing();
    void saveAsWritesAndTakesTheName();
    void newAnsweredYesStartsAnUntitledDocument();
    void newAnsweredNoKeepsTheDocument();
    void newDocumentTakesTheSystemEncoding();
    void openPathFromTheCommandLineOrADrop_data();
    void openPathFromTheCommandLineOrADrop();
    void noArgumentsOpenNothing();
    void open_data();
    void open();
    void openStartsWhereTheLastSaveAsWas();
    void hugeFileOpensInTheBackground_data();
    void hugeFileOpensInTheBackground();
    void escapeStopsAHugeOpen();
    void progressRowShowsALongLoadAndCancelsIt();
    void progressRowKeepsItsWordsAtTheWindowsWidth();
    void failedLoadKeepsTheDocument_data();
    void failedLoadKeepsTheDocument();
    void exit_data();
    void exit();
    void closeWindow_data();
    void closeWindow();
    void writtenBytes_data();
    void writtenBytes();
    void openAndSaveIsByteExact_data();
    void openAndSaveIsByteExact();
    void fileGrowingWhileReadOpensOnlyOnceSettled();
    void readInPiecesGivesTheWholeText_data();
    void readInPiecesGivesTheWholeText();
    void fileChangedOnceWhileReadIsReadAgainWhole_data();
    void fileChangedOnceWhileReadIsReadAgainWhole();
    void fileChangedUnderEveryReadIsRefused_data();
    void fileChangedUnderEveryReadIsRefused();
    void saveWritesOverAnotherProgramsChangeWhenTold_data();
    void saveWritesOverAnotherProgramsChangeWhenTold();
    void saveKeepsAnotherProgramsChangeWhenAsked_data();
    void saveKeepsAnotherProgramsChangeWhenAsked();
    void openTellsWhereACopyWasLeft_data();
    void openTellsWhereACopyWasLeft();
    void failedSaveKeepsTheText();
    void saveOverAReadOnlyFileSaysWhy();
    void enterInsertsTheFilesLineEnd();
    void unencodableCharacterWritesNothing();
    void textIsWrittenPieceByPiece_data();
    void textIsWrittenPieceByPiece();
    void undoAfterOpenOrNew();
};

void tst_document::saveUntitledAsksForAName_data()
{
    // What the save dialog gives, the files that hold the text after, the document's path and
    // the caption after, the folder's files; "{folder}" stands for the fixture's folder.
    QTest::addColumn<QString>("given");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("files");
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("a name") << "{folder}/new.cgi" << QStringList{"new.cgi"} << "{folder}/new.cgi" << "Korvel: {folder}/new.cgi" << QStringList{"Korvel.ini", "new.cgi"};
    QTest::newRow("cancelled") << "" << QStringList() << kUntitledName << "Korvel: неназван.cgi" << QStringList{"Korvel.ini"};
    QTest::newRow("blanks only") << "   " << QStringList() << kUntitledName << "Korvel: неназван.cgi" << QStringList{"Korvel.ini"};
    // clang-format on
}

void tst_document::saveUntitledAsksForAName()
{
    QFETCH(QString, given);
    QFETCH(QStringList, written);
    QFETCH(QString, path);
    QFETCH(QString, caption);
    QFETCH(QStringList, files);
    MainWindowFixture f;
    frmMain &window = f.started();
    window.pane()->replaceAll("print 1;", LineEnd::Lf);
    f.dialogs.expectSaveDialog(inFolder(f, given), QStringLiteral("cgi/"));
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    for (const QString &file : std::as_const(written))
        QCOMPARE(f.readFile(file), withLineEnd("print 1;"));
    QCOMPARE(window.document().current().path(), inFolder(f, path));
    QCOMPARE(window.windowTitle(), inFolder(f, caption));
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files, QDir::Name), files);
}

void tst_document::saveTitledWritesAtOnce()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("a.cgi"), "old\n");
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("a.cgi")));
    window.command("mnOpen")->trigger();
    window.pane()->replaceAll("new text\n", LineEnd::Lf);
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.readFile(QStringLiteral("a.cgi")), QByteArray("new text\n"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Korvel :") + f.file(QStringLiteral("a.cgi")));
}

void tst_document::savedTextIsNoLongerModified_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Save") << "mnSave";
    QTest::newRow("Save As") << "mnSaveAs";
}

// After a save the document's edits are saved ones: what asks whether the text in the window
// is the file on disk (Check for server) must not hear that it still has unsaved edits.
void tst_document::savedTextIsNoLongerModified()
{
    QFETCH(QString, command);
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("a.cgi"), "old\n");
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("a.cgi")));
    window.command("mnOpen")->trigger();
    QVERIFY(!window.document().current().isModified());
    window.pane()->append(QStringLiteral("typed\n")); // an edit, as typing makes one
    QVERIFY(window.document().current().isModified());
    if (command == QLatin1String("mnSaveAs"))
        f.dialogs.expectSaveDialog(f.file(QStringLiteral("b.cgi")), QStringLiteral("cgi/"));
    window.command(command.toLatin1().constData())->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QVERIFY(!window.document().current().isModified());
    window.pane()->append(QStringLiteral("typed after the save\n"));
    QVERIFY(window.document().current().isModified());
}

void tst_document::newScriptIsSavedRunnable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("oldMode");  // of the file there before the save; 0: none
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");     // after the save
    QTest::addColumn<bool>("told");
    QTest::newRow("a new script, a closed umask") << QByteArray("#!/usr/bin/perl\nprint 1;\n") << 0 << 077 << 0755 << true;
    QTest::newRow("a new script after a byte-order mark") << QByteArray("\xEF\xBB\xBF#!/usr/bin/perl\n") << 0 << 022 << 0755 << true;
    QTest::newRow("a new file that is no script") << QByteArray("print 1;\n") << 0 << 022 << 0644 << false;
    QTest::newRow("a script that was there keeps its mode") << QByteArray("#!/usr/bin/perl\n") << 0600 << 022 << 0600 << false;
}

// The first save of a script (a "#!" line first) makes it readable and executable by others, as
// a web server that runs it as its own user needs, and says so; a file that is there keeps its
// mode.
void tst_document::newScriptIsSavedRunnable()
{
#ifndef Q_OS_UNIX
    QSKIP("file modes are POSIX's");
#else
    QFETCH(QByteArray, text);
    QFETCH(int, oldMode);
    QFETCH(int, umask);
    QFETCH(int, mode);
    QFETCH(bool, told);
    MainWindowFixture f;
    frmMain &window = f.started();
    const QString path = f.file(QStringLiteral("new.cgi"));
    if (oldMode != 0) {
        f.writeFile(QStringLiteral("new.cgi"), "old\n");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)) == 0);
        f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(path);
        window.command("mnOpen")->trigger();
    }
    window.pane()->replaceAll(text, LineEnd::Lf);
    window.pane()->append(QStringLiteral("# typed\n"));
    const mode_t before = ::umask(mode_t(umask));
    if (oldMode == 0)
        f.dialogs.expectSaveDialog(path, QStringLiteral("cgi/"));
    window.command("mnSave")->trigger();
    ::umask(before);
    VERIFY_SCRIPT_DONE(f.dialogs);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), mode);
    const bool shown = !window.progressRow()->isHidden() && window.progressRow()->label()->text().contains(QStringLiteral("755"));
    QCOMPARE(shown, told);
#endif
}

// What a killed save of the script left beside it goes when the script is opened.
void tst_document::openRemovesWhatAKilledSaveLeft()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("a.cgi"), "print 1;\n");
    f.writeFile(QStringLiteral(".a.cgi.korvel-save-left"), "print");
    f.writeFile(QStringLiteral(".b.cgi.korvel-save-left"), "print");
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("a.cgi")));
    window.command("mnOpen")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.pane()->bytesView(), QByteArrayView("print 1;\n"));
    QVERIFY(!QFile::exists(f.file(QStringLiteral(".a.cgi.korvel-save-left"))));
    QVERIFY2(QFile::exists(f.file(QStringLiteral(".b.cgi.korvel-save-left"))), "another script's was removed");
}

void tst_document::saveAsWithoutANameOrAWriteChangesNothing_data()
{
    QTest::addColumn<QString>("chosen");       // "{folder}" stands for the test's folder
    QTest::addColumn<QStringList>("reported"); // as expectDialogs() reads them
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("blanks") << QStringLiteral("  ") << QStringList();
    QTest::newRow("folder and blanks") << QStringLiteral("{folder}/   ") << QStringList();
    QTest::newRow("write fails") << QStringLiteral("{folder}/missing/b.cgi") << QStringList{"failure"};
    // clang-format on
}

// Neither the path nor the caption moves to a name that was not written, so the next Save
// still goes to the file that the caption shows.
void tst_document::saveAsWithoutANameOrAWriteChangesNothing()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, reported);
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("a.cgi"), "old\n");
    nameAsOpened(window, f.file(QStringLiteral("a.cgi")));
    const QString caption = window.windowTitle();
    window.pane()->replaceAll("x", LineEnd::Lf);

    f.dialogs.expectSaveDialog(inFolder(f, chosen), QStringLiteral("cgi/"));
    expectDialogs(f, reported);
    window.command("mnSaveAs")->trigger();
    QCOMPARE(window.document().current().path(), f.file(QStringLiteral("a.cgi")));
    QCOMPARE(window.windowTitle(), caption);
    QStringList files = QDir(f.folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    files.sort();
    QCOMPARE(files, QStringList({QStringLiteral("Korvel.ini"), QStringLiteral("a.cgi")}));

    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.readFile(QStringLiteral("a.cgi")), withLineEnd("x"));
}

void tst_document::saveAsWritesAndTakesTheName()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    window.pane()->replaceAll("x", LineEnd::Lf);
    f.dialogs.expectSaveDialog(f.file(QStringLiteral("b.cgi")), QStringLiteral("cgi/"));
    window.command("mnSaveAs")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.readFile(QStringLiteral("b.cgi")), withLineEnd("x"));
    QCOMPARE(window.document().current().path(), f.file(QStringLiteral("b.cgi")));
    QCOMPARE(window.windowTitle(), QStringLiteral("Korvel: ") + f.file(QStringLiteral("b.cgi")));
}

void tst_document::newAnsweredYesStartsAnUntitledDocument()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    nameAsOpened(window, f.file(QStringLiteral("a.cgi")));
    window.pane()->replaceAll("text", LineEnd::CrLf);
    f.dialogs.expectQuestion(kReallyNew, true);
    window.command("mnNew")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.pane()->bytes(), QByteArray());
    QCOMPARE(window.document().current().path(), kUntitledName);
    QCOMPARE(window.windowTitle(), QStringLiteral("Korvel: неназван.cgi"));
    QCOMPARE(window.document().current().lineEnd(), platformLineEnd());
    QCOMPARE(window.pane()->lineEnd(), platformLineEnd());
}

void tst_document::newAnsweredNoKeepsTheDocument()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    nameAsOpened(window, f.file(QStringLiteral("a.cgi")));
    window.pane()->replaceAll("text", LineEnd::CrLf);
    f.dialogs.expectQuestion(kReallyNew, false);
    window.command("mnNew")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.pane()->bytes(), QByteArray("text"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Korvel :") + f.file(QStringLiteral("a.cgi")));
}

// A new document is in the system's encoding, whatever the document before it was read in.
void tst_document::newDocumentTakesTheSystemEncoding()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("old.cgi"), fixture(QStringLiteral("cp1251-crlf.cgi")));
    window.document().OpenPath(f.file(QStringLiteral("old.cgi")), DocumentCommands::SaveQuestion::Skip);
    QCOMPARE(window.document().current().encoding(), TextEncoding::Ansi);
    f.dialogs.expectQuestion(kReallyNew, true).expectSaveDialog(f.file(QStringLiteral("new.cgi")));
    window.command("mnNew")->trigger();
    const QByteArray cyrillic = QStringLiteral("print 'привет';").toUtf8();
    window.pane()->replaceAll(cyrillic, platformLineEnd());
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.readFile(QStringLiteral("new.cgi")),
             encodeFromUtf8(cyrillic + lineEndBytes(platformLineEnd()), systemEncoding()));
}

void tst_document::openPathFromTheCommandLineOrADrop_data()
{
    QTest::addColumn<Opening>("open");
    QTest::addColumn<QString>("name");        // of the file opened, in the folder
    QTest::addColumn<QStringList>("dialogs"); // as expectDialogs() reads them
    // The pane's text, the document's path and the caption after; "{folder}": the test's folder.
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("caption");
    const Opening byCommandLine = [](frmMain &window, const QString &folder, const QString &name) {
        // Relative to the folder the program was started in.
        const QString started = QDir::currentPath();
        QDir::setCurrent(folder);
        window.openFromCommandLine({QStringLiteral("korvel"), name});
        QDir::setCurrent(started);
    };
    const Opening byCommandLineAfterDashes = [](frmMain &window, const QString &folder, const QString &name) {
        window.openFromCommandLine({QStringLiteral("korvel"), QStringLiteral("--"), folder + QLatin1Char('/') + name});
    };
    const Opening byDrop = [](frmMain &window, const QString &folder, const QString &name) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folder + QLatin1Char('/') + name)});
        // As a file manager's drag arrives: entered, then dropped.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.pane()->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.pane()->viewport(), &drop);
    };
    const QByteArray file("print 1;\r\n");
    const QString path = QStringLiteral("{folder}/a b.cgi");
    const QString caption = QStringLiteral("Korvel :{folder}/a b.cgi");
    const QString untitled = QStringLiteral("Korvel: неназван.cgi");
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("command line") << byCommandLine << "a b.cgi" << QStringList() << file << path << caption;
    QTest::newRow("command line, no such file") << byCommandLine << "no such.cgi" << QStringList{"failure"} << QByteArray("shown") << kUntitledName << untitled;
    QTest::newRow("command line, after --") << byCommandLineAfterDashes << "a b.cgi" << QStringList() << file << path << caption;
    QTest::newRow("dropped") << byDrop << "a b.cgi" << QStringList{"No"} << file << path << caption;
    QTest::newRow("dropped, no such file") << byDrop << "no such.cgi" << QStringList{"No", "failure"} << QByteArray("shown") << kUntitledName << untitled;
    // clang-format on
}
void tst_document::openPathFromTheCommandLineOrADrop()
{
    QFETCH(Opening, open);
    QFETCH(QString, name);
    QFETCH(QStringList, dialogs);
    QFETCH(QByteArray, shown);
    QFETCH(QString, path);
    QFETCH(QString, caption);
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("a b.cgi"), "print 1;\r\n");
    window.pane()->replaceAll("shown", LineEnd::Lf);
    expectDialogs(f, dialogs);
    open(window, f.folder.path(), name);
    VERIFY_SCRIPT_DONE(f.dialogs);
    // The report of a file given on the command line names it: nothing else on the screen does.
    if (dialogs.contains(QStringLiteral("failure")) && QTest::currentDataTag() == QByteArray("command line, no such file"))
        QVERIFY2(f.dialogs.calls().last().text.contains(name), qPrintable(f.dialogs.calls().last().text));
    QCOMPARE(window.pane()->bytes(), shown);
    QCOMPARE(window.document().current().path(), QDir::toNativeSeparators(inFolder(f, path)));
    QCOMPARE(window.windowTitle(), QDir::toNativeSeparators(inFolder(f, caption)));
}

void tst_document::noArgumentsOpenNothing()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    window.openFromCommandLine({QStringLiteral("korvel")});
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.document().current().path(), kUntitledName);
}

void tst_document::open_data()
{
    QTest::addColumn<QString>("name");          // the document's file; empty: untitled
    QTest::addColumn<QStringList>("dialogs");   // as expectDialogs() reads them
    QTest::addColumn<QStringList>("written");   // the files that hold the text after
    QTest::addColumn<QByteArray>("shown");      // the pane's text after
    QTest::addColumn<QString>("path");          // the document's after; "{folder}": the fixture's
    QTest::addColumn<QString>("caption");

    const QString opened = QStringLiteral("{folder}/other.cgi");
    const QString openedCaption = QStringLiteral("Korvel :{folder}/other.cgi");
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("No: straight to the open dialog") << QString() << QStringList{"No", "open: other.cgi"} << QStringList() << QByteArray("other\r\n") << opened << openedCaption;
    QTest::newRow("Yes, untitled, save dialog blank: nothing opened") << QString() << QStringList{"Yes", "save:"} << QStringList() << QByteArray("mine") << "неназван.cgi" << "Korvel: неназван.cgi";
    QTest::newRow("Yes, untitled, named: saved then opened") << QString() << QStringList{"Yes", "save: first.cgi", "open: other.cgi"} << QStringList{"first.cgi"} << QByteArray("other\r\n") << opened << openedCaption;
    QTest::newRow("Yes, titled: written in place then opened") << "mine.cgi" << QStringList{"Yes", "open: other.cgi"} << QStringList{"mine.cgi"} << QByteArray("other\r\n") << opened << openedCaption;
    // clang-format on
}

void tst_document::open()
{
    QFETCH(QString, name);
    QFETCH(QStringList, dialogs);
    QFETCH(QStringList, written);
    QFETCH(QByteArray, shown);
    QFETCH(QString, path);
    QFETCH(QString, caption);

    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("other.cgi"), "other\r\n");
    if (!name.isEmpty())
        nameAsOpened(window, f.file(name));
    window.pane()->replaceAll("mine", LineEnd::Lf);

    expectDialogs(f, dialogs, QStringLiteral("cgi/"));
    window.command("mnOpen")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);

    for (const QString &file : std::as_const(written))
        QCOMPARE(f.readFile(file), withLineEnd("mine"));
    QCOMPARE(window.pane()->bytes(), shown);
    QCOMPARE(window.document().current().path(), inFolder(f, path));
    QCOMPARE(window.windowTitle(), inFolder(f, caption));
}

void tst_document::openStartsWhereTheLastSaveAsWas()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    // A new CGI-BIN folder reaches the dialogs only through the next save-as.
    const auto configured = onModalDialog<frmOpt>([](frmOpt *dialog) {
        auto *box = formChild<QLineEdit>(*dialog, "Text2");
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("changed/"));
        QTest::keyClick(box, Qt::Key_Return);
    });
    window.command("mnConf")->trigger();
    VERIFY_MODAL_DONE(configured);
    QCOMPARE(window.state().CgiBinDir, QStringLiteral("changed/"));
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(QString(), QStringLiteral("cgi/"));
    window.command("mnOpen")->trigger();
    f.dialogs.expectSaveDialog(QString(), QStringLiteral("changed/"));
    window.command("mnSaveAs")->trigger();
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(QString(), QStringLiteral("changed/"));
    window.command("mnOpen")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
}

void tst_document::hugeFileOpensInTheBackground_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("headShown");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<int>("encoding");
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("UTF-8") << QByteArray() << QByteArray() << QByteArray("print 1; # ок\n")
                           << QByteArray("print 1; # ок\n") << int(TextEncoding::Utf8);
    QTest::newRow("Windows-1251") << QByteArray() << QByteArray() << QByteArray("print 1; # \xEE\xEA\n")
                                  << QByteArray("print 1; # ок\n") << int(TextEncoding::Ansi);
    // The code page shows only past the first pieces read: after ASCII the read goes on, after
    // UTF-8 letters it starts again; either way the document holds the file's text whole.
    const QByteArray ascii = QByteArray("print 0;\n").repeated(int(DocumentFile::kReadPiece / 9) + 2);
    QTest::newRow("Windows-1251 past the first piece, after ASCII")
        << ascii << ascii << QByteArray("print 1; # \xEE\xEA\n") << QByteArray("print 1; # ок\n")
        << int(TextEncoding::Ansi);
    const QByteArray letters = QByteArray("# \xD0\xBE\n").repeated(int(DocumentFile::kReadPiece / 5) + 2);
    QTest::newRow("Windows-1251 past the first piece, after UTF-8 letters")
        << letters << QByteArray("# Рѕ\n").repeated(int(DocumentFile::kReadPiece / 5) + 2)
        << QByteArray("print 1; # \xEE\xEA\n") << QByteArray("print 1; # ок\n") << int(TextEncoding::Ansi);
    // clang-format on
}

// While a large file comes in, the document, its path and caption stay as they were, and every
// command that would read or write the document refuses with a note in the progress row (the
// scripted dialogs fail on any question they ask; Preview would save the first screen over
// the script shown before, Check syntax would read it); once it is in, the document takes its
// name and encoding.
void tst_document::hugeFileOpensInTheBackground()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, headShown);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, shown);
    QFETCH(int, encoding);
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("mine.cgi"), "mine\n");
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("mine.cgi")));
    window.command("mnOpen")->trigger();
    QTest::keyClicks(window.pane(), "x");
    const QString caption = window.windowTitle();
    const int lines = int(EditorPane::kPlainFrom / line.size()) + 1;
    f.writeFile(QStringLiteral("huge.cgi"), head + line.repeated(lines));

    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("huge.cgi")));
    window.command("mnOpen")->trigger();
    QVERIFY(window.document().isLoading());
    for (const char *name : {"mnSave", "mnSaveAs", "mnNew", "mnOpen", "mnPreview", "mnCheck", "mnPublish"}) {
        window.command(name)->trigger();
        QVERIFY2(!window.progressRow()->isHidden(), name);
        QVERIFY2(window.progressRow()->label()->text().endsWith(Document::kWaitForLoad), name);
    }
    window.document().OpenPath(f.file(QStringLiteral("mine.cgi")), DocumentCommands::SaveQuestion::Skip);
    QVERIFY(!window.syntaxCheck().isRunning());
    QVERIFY(!window.publish().isRunning());
    QVERIFY(window.outputPanel().isHidden());
    QVERIFY(f.processes.starts.isEmpty());
    QCOMPARE(f.readFile(QStringLiteral("mine.cgi")), QByteArray("mine\n"));
    QCOMPARE(window.windowTitle(), caption);
    QCOMPARE(window.document().current().path(), f.file(QStringLiteral("mine.cgi")));
    QCOMPARE(window.pane()->bytes(), QByteArray("xmine\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.document().isLoading(), 20000);
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.readFile(QStringLiteral("mine.cgi")), QByteArray("mine\n"));
    QCOMPARE(window.document().current().path(), f.file(QStringLiteral("huge.cgi")));
    QVERIFY(window.windowTitle().contains(QStringLiteral("huge.cgi")));
    QCOMPARE(int(window.document().current().encoding()), encoding);
    QCOMPARE(window.pane()->bytes(), headShown + shown.repeated(lines));
    QVERIFY(window.progressRow()->isHidden());
}

// Escape during a large open: the document, its caret, path, caption and undo history as they
// were, and nothing changes when the reading thread ends afterwards.
void tst_document::escapeStopsAHugeOpen()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    f.writeFile(QStringLiteral("mine.cgi"), "mine\n");
    f.writeFile(QStringLiteral("huge.cgi"), QByteArray("print 1;\n").repeated(kHugeLines));
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("mine.cgi")));
    window.command("mnOpen")->trigger();
    window.pane()->setFocus();
    QTest::keyClicks(window.pane(), "ab");
    const QString caption = window.windowTitle();

    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("huge.cgi")));
    window.command("mnOpen")->trigger();
    const QPointer<BackgroundLoad> load = window.pane()->backgroundLoad();
    QVERIFY(load);
    QTest::keyClick(window.pane(), Qt::Key_Escape);
    QVERIFY(!window.document().isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(load.isNull(), 20000);
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.windowTitle(), caption);
    QCOMPARE(window.document().current().path(), f.file(QStringLiteral("mine.cgi")));
    QCOMPARE(window.pane()->bytes(), QByteArray("abmine\n"));
    QTest::keyClicks(window.pane(), "c");
    QCOMPARE(window.pane()->bytes(), QByteArray("abcmine\n"));
    while (window.pane()->isUndoAvailable())
        window.pane()->undo();
    QCOMPARE(window.pane()->bytes(), QByteArray("mine\n"));
}

// A load that runs past half a second shows the row under the pane, with the file's name and
// how far it is; Cancel stops it, and the layout is the window's own again.
void tst_document::progressRowShowsALongLoadAndCancelsIt()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect paneAlone = window.pane()->geometry();
    ProgressRow &row = *window.progressRow();
    const QByteArray half = QByteArray("print 1;\n").repeated(kHugeLines);
    const GatedSource gated{half, half, std::make_shared<QSemaphore>(), LineEnd::Lf};
    const auto noHang = qScopeGuard([gate = gated.gate] { gate->release(); }); // a failed check ends the load too
    const QPointer<BackgroundLoad> load = window.pane()->loadInBackground(gated.source(), gated.size(), QStringLiteral("big.pl"));
    QVERIFY(row.isHidden()); // not for what ends within half a second
    QTRY_VERIFY_WITH_TIMEOUT(row.isVisible(), 10000);
    QCOMPARE(row.label()->text(), QStringLiteral("Открывается big.pl"));
    QTRY_COMPARE_WITH_TIMEOUT(row.bar()->value(), 50, 10000);
    QVERIFY(row.cancelButton()->isVisible());
    QCOMPARE(window.pane()->geometry().height(), paneAlone.height() - row.height());
    QCOMPARE(row.geometry().top(), window.pane()->geometry().bottom() + 1);

    QTest::mouseClick(row.cancelButton(), Qt::LeftButton);
    QVERIFY(row.isHidden());
    QVERIFY(!window.pane()->isLoading());
    QCOMPARE(window.pane()->geometry(), paneAlone);
    gated.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(load.isNull(), 20000);
    QCOMPARE(window.pane()->bytes(), QByteArray());
}

// At the window's first width a long name is shortened in its middle: the words before it and
// the note after it stay whole.
void tst_document::progressRowKeepsItsWordsAtTheWindowsWidth()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ProgressRow &row = *window.progressRow();
    const QString name = QStringLiteral("сценарий-с-очень-длинным-именем-для-проверки-строки-хода.cgi");
    auto gate = std::make_shared<QSemaphore>();
    const auto noHang = qScopeGuard([gate] { gate->release(); });
    const QPointer<BackgroundLoad> load = window.pane()->loadInBackground(
        [gate](const TextSink &sink) {
            sink.restart(1000);
            gate->acquire();
            return LineEnd::Lf;
        },
        1000, name);
    QTRY_VERIFY_WITH_TIMEOUT(row.isVisible(), 10000);
    QLabel &label = *row.label();
    const auto fits = [&label] {
        return label.fontMetrics().horizontalAdvance(label.text()) <= label.contentsRect().width();
    };
    QVERIFY2(label.text().startsWith(QStringLiteral("Открывается ")), qPrintable(label.text()));
    QVERIFY2(label.text().contains(QChar(0x2026)) && fits(), qPrintable(label.text()));
    QVERIFY(label.toolTip().contains(name));
    window.command("mnSave")->trigger(); // refused while the load runs, with a note
    QVERIFY2(label.text().startsWith(QStringLiteral("Открывается ")), qPrintable(label.text()));
    QVERIFY2(label.text().endsWith(Document::kWaitForLoad) && fits(), qPrintable(label.text()));
    load->cancel();
    gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(load.isNull(), 20000);
}

void tst_document::failedLoadKeepsTheDocument_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Making>("make"); // what is at the name, made in the test's folder
    QTest::addColumn<QString>("reason");
    const Making nothing = [](const QString &) { return true; };
    const auto file = [](const QByteArray &bytes) {
        return Making([bytes](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        });
    };
    const QByteArray tooLongLine(EditorPane::kLongestLine + 1, 'x');
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("missing file") << "missing.cgi" << nothing << fileNotFoundText();
    QTest::newRow("a folder") << "folder" << Making([](const QString &path) { return QDir().mkdir(path); }) << "Is a directory";
#ifndef _WIN32
    QTest::newRow("a named pipe, which would block the read") << "pipe"
        << Making([](const QString &path) { return mkfifo(QFile::encodeName(path).constData(), 0600) == 0; })
        << "Это не обычный файл, а устройство, канал или сокет.";
#endif
    const QString tooLong = QStringLiteral("Строка %1 слишком длинная: %2 байт, а редактор показывает строки не "
                                           "длиннее %3 байт. Файл не открыт.");
    QTest::newRow("a line too long to show") << "long-line.cgi" << file("#!/usr/bin/perl\n" + tooLongLine)
        << tooLong.arg(2).arg(EditorPane::kLongestLine + 1).arg(EditorPane::kLongestLine);
    QTest::newRow("a line too long in a file shown plain") << "huge-long-line.cgi"
        << file(QByteArray("print 1;\n").repeated(kHugeLines) + tooLongLine)
        << tooLong.arg(kHugeLines + 1).arg(EditorPane::kLongestLine + 1).arg(EditorPane::kLongestLine);
    // clang-format on
}
void tst_document::failedLoadKeepsTheDocument()
{
    QFETCH(QString, name);
    QFETCH(Making, make);
    QFETCH(QString, reason);
    MainWindowFixture f;
    frmMain &window = f.started();
    QVERIFY(make(f.file(name)));
    f.writeFile(QStringLiteral("mine.cgi"), "mine\n");
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("mine.cgi")));
    window.command("mnOpen")->trigger();
    const QString caption = window.windowTitle();

    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(name)).expectFailureReport(reason);
    window.command("mnOpen")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window.document().isLoading(), 20000);
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.document().current().path(), f.file(QStringLiteral("mine.cgi")));
    QCOMPARE(window.pane()->bytes(), QByteArray("mine\n"));
    QCOMPARE(window.windowTitle(), caption);
    QVERIFY(!QFile::exists(f.file(QStringLiteral("missing.cgi"))));
}

void tst_document::exit_data()
{
    QTest::addColumn<QString>("name");        // the document's file; empty: untitled
    QTest::addColumn<QStringList>("dialogs"); // as expectDialogs() reads them
    QTest::addColumn<bool>("ends");
    QTest::addColumn<QStringList>("files");   // in the folder after

    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("No: ends without writing") << "mine.cgi" << QStringList{"No"} << true << QStringList{"Korvel.ini"};
    QTest::newRow("Yes, titled: written, then ends") << "mine.cgi" << QStringList{"Yes"} << true << QStringList{"Korvel.ini", "mine.cgi"};
    QTest::newRow("Yes, untitled, save dialog blank: stays") << QString() << QStringList{"Yes", "save:"} << false << QStringList{"Korvel.ini"};
    QTest::newRow("Yes, untitled, named: written, then ends") << QString() << QStringList{"Yes", "save: named.cgi"} << true << QStringList{"Korvel.ini", "named.cgi"};
    QTest::newRow("Yes, the write fails: reported, stays") << "no-such-folder/a.cgi" << QStringList{"Yes", "failure"} << false << QStringList{"Korvel.ini"};
    // clang-format on
}

void tst_document::exit()
{
    QFETCH(QString, name);
    QFETCH(QStringList, dialogs);
    QFETCH(bool, ends);
    QFETCH(QStringList, files);

    MainWindowFixture f;
    frmMain &window = f.started();
    QSignalSpy exitRequested(&window, &frmMain::exitRequested);
    if (!name.isEmpty())
        nameAsOpened(window, f.file(name));
    window.pane()->replaceAll("text", LineEnd::Lf);

    expectDialogs(f, dialogs);
    window.command("mnExit")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(exitRequested.count(), int(ends));
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files, QDir::Name), files);
}

void tst_document::closeWindow_data()
{
    QTest::addColumn<QStringList>("dialogs"); // as expectDialogs() reads them
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QStringList>("written"); // the files that hold the text after
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("No: closes, nothing written") << QStringList{"No"} << true << QStringList();
    QTest::newRow("Yes, named: written, closes") << QStringList{"Yes", "save: named.cgi"} << true << QStringList{"named.cgi"};
    QTest::newRow("Yes, save dialog blank: stays open with the text") << QStringList{"Yes", "save:"} << false << QStringList();
    QTest::newRow("Yes, the write fails: stays open with the text") << QStringList{"Yes", "save: no-such-folder/a.cgi", "failure"} << false << QStringList();
    // clang-format on
}

void tst_document::closeWindow()
{
    QFETCH(QStringList, dialogs);
    QFETCH(bool, closes);
    QFETCH(QStringList, written);

    MainWindowFixture f;
    frmMain &window = f.started();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.pane()->replaceAll("precious", LineEnd::Lf);
    expectDialogs(f, dialogs);
    QCOMPARE(window.close(), closes);
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.isVisible(), !closes);
    for (const QString &file : std::as_const(written))
        QCOMPARE(f.readFile(file), withLineEnd("precious"));
    QCOMPARE(window.pane()->bytes(), QByteArray("precious"));
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files, QDir::Name), QStringList{"Korvel.ini"} + written);
}

void tst_document::writtenBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("lineEnd");
    QTest::addColumn<QByteArray>("bytes");
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("abc in a CR LF document") << QByteArray("abc") << int(LineEnd::CrLf) << QByteArray("abc\r\n");
    QTest::newRow("abc in an LF document") << QByteArray("abc") << int(LineEnd::Lf) << QByteArray("abc\n");
    QTest::newRow("already ends with LF") << QByteArray("abc\n") << int(LineEnd::CrLf) << QByteArray("abc\n");
    QTest::newRow("already ends with CR LF") << QByteArray("a\r\n") << int(LineEnd::CrLf) << QByteArray("a\r\n");
    QTest::newRow("already ends with CR") << QByteArray("a\r") << int(LineEnd::Cr) << QByteArray("a\r");
    QTest::newRow("empty pane: one line end") << QByteArray() << int(LineEnd::CrLf) << QByteArray("\r\n");
    QTest::newRow("NUL at the end") << QByteArray("a\0", 2) << int(LineEnd::Lf) << QByteArray("a\0\n", 3);
    // clang-format on
}

void tst_document::writtenBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(int, lineEnd);
    QFETCH(QByteArray, bytes);
    QCOMPARE(DocumentFile::bytesFor(text, LineEnd(lineEnd), TextEncoding::Utf8), bytes);
}

void tst_document::openAndSaveIsByteExact_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<int>("encoding");
    for (const char *name : {"utf8.cgi", "bom.cgi"})
        // One row a line, as the table reads: the formatter would break between strings.
        // clang-format off
        QTest::newRow(name) << fixture(QString::fromLatin1(name)) << int(TextEncoding::Utf8);
    // Pure ASCII is both encodings: it takes the system's.
    for (const char *name : {"nul-bytes.cgi", "lf.cgi", "crlf.cgi", "mixed.cgi", "cr.cgi"})
        QTest::newRow(name) << fixture(QString::fromLatin1(name)) << int(systemEncoding());
    QTest::newRow("cp1251-crlf.cgi") << fixture(QStringLiteral("cp1251-crlf.cgi")) << int(TextEncoding::Ansi);
    QByteArray binary;
    for (int round = 0; round < 4; ++round)
        for (int byte = 0; byte < 256; ++byte)
            binary += char(byte);
    binary += '\n'; // a save ends the text with a line end when it has none
    QTest::newRow("binary: every byte value") << binary << int(TextEncoding::Ansi);
    QTest::newRow("the longest line that shows")
        << QByteArray(EditorPane::kLongestLine, 'x') + "\r" + QByteArray(EditorPane::kLongestLine, 'y') + "\n"
        << int(systemEncoding());
    // clang-format on
}

void tst_document::openAndSaveIsByteExact()
{
    QFETCH(QByteArray, original);
    QFETCH(int, encoding);
    QVERIFY(!original.isEmpty());

    MainWindowFixture f;
    frmMain &window = f.started();
    const QString name = QStringLiteral("script.cgi");
    f.writeFile(name, original);
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(name));
    window.command("mnOpen")->trigger();
    QCOMPARE(int(window.document().current().encoding()), encoding);
    window.command("mnSave")->trigger();
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.readFile(name), original);
}

// Pieces split multi-byte characters and CR LF pairs anywhere; a file that is not UTF-8 only
// shows it late. What went on before in ASCII is the same in the code page and the read goes
// on from there; a start of UTF-8 letters is read again, in the code page, from the start.
void tst_document::readInPiecesGivesTheWholeText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("lineEnd");
    // Pieces up to this long hand on UTF-8 letters before the code page shows: read twice.
    QTest::addColumn<int>("readTwiceUpTo");
    const QByteArray cyrillic = "# Привет, мир\r\nprint \"€ 😀\";\r\n";
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("UTF-8, CR LF") << cyrillic << cyrillic << int(TextEncoding::Utf8) << int(LineEnd::CrLf) << 0;
    QTest::newRow("ASCII, lone CRs") << QByteArray("a\rb\r") << QByteArray("a\rb\r") << int(systemEncoding())
                                     << int(LineEnd::Cr) << 0;
    const QByteArray ansi = "print 1;\nprint 2; # \xcf\xf0\xe8\xe2\xe5\xf2\n";
    QTest::newRow("Windows-1251 after an ASCII start") << ansi << QByteArray("print 1;\nprint 2; # Привет\n")
                                                       << int(TextEncoding::Ansi) << int(LineEnd::Lf) << 0;
    const QByteArray farAscii = QByteArray("print 0;\r\n").repeated(1000);
    QTest::newRow("Windows-1251 far into the file")
        << farAscii + "# \xcf\xf0\xe8\xe2\xe5\xf2 \xb9 \x98\r\n" << farAscii + "# Привет № \xc2\x98\r\n"
        << int(TextEncoding::Ansi) << int(LineEnd::CrLf) << 0;
    // D0 B8 is "и" in UTF-8 and "Рё" in the code page; CF F0 is no UTF-8.
    QTest::newRow("Windows-1251 after UTF-8 letters") << QByteArray("\xd0\xb8;\n# \xcf\xf0\n")
                                                      << QByteArray("Рё;\n# Пр\n") << int(TextEncoding::Ansi)
                                                      << int(LineEnd::Lf) << 7;
    QTest::newRow("ends inside a UTF-8 sequence") << QByteArray("ab\n\xd0") << QByteArray("ab\nР")
                                                  << int(TextEncoding::Ansi) << int(LineEnd::Lf) << 0;
    QTest::newRow("UTF-8 letters, then ends inside a sequence") << QByteArray("\xd0\xb8\n\xd0") << QByteArray("Рё\nР")
                                                                << int(TextEncoding::Ansi) << int(LineEnd::Lf) << 4096;
    QTest::newRow("NUL bytes") << QByteArray("a\0b\n", 4) << QByteArray("a\0b\n", 4) << int(systemEncoding())
                               << int(LineEnd::Lf) << 0;
    QTest::newRow("empty") << QByteArray() << QByteArray() << int(systemEncoding()) << int(platformLineEnd()) << 0;
    // clang-format on
}

void tst_document::readInPiecesGivesTheWholeText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, utf8);
    QFETCH(int, encoding);
    QFETCH(int, lineEnd);
    QFETCH(int, readTwiceUpTo);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("script.cgi"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    for (qsizetype piece : {1, 2, 3, 5, 4096}) {
        QByteArray received;
        int restarts = 0;
        const DocumentFile::Loaded loaded = DocumentFile::read(
            path,
            {[&](qint64 size) {
                 received.clear();
                 ++restarts;
                 QVERIFY(size >= bytes.size());
             },
             [&](const char *data, qsizetype size) { received.append(data, size); }},
            piece);
        QCOMPARE(received, utf8);
        QCOMPARE(int(loaded.form.encoding), encoding);
        QCOMPARE(int(loaded.form.lineEnd), lineEnd);
        QCOMPARE(restarts, piece <= readTwiceUpTo ? 2 : 1);
    }
}

// A file that grows while it is read (a log being written, or a rewrite not yet done) is never
// shown as it was at some moment of the writing: refused while it keeps growing, read whole
// once it has stopped, and that text is written back whole.
void tst_document::fileGrowingWhileReadOpensOnlyOnceSettled()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("growing.log"));
    const QByteArray line = "log line written while the editor reads the file\n";
    const qint64 initial = 100000 * line.size();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 100000; ++i)
            file.write(line);
    }
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> writer(QThread::create([&] {
        QFile file(path);
        if (!file.open(QIODevice::Append))
            return;
        // A line a millisecond: the file never stands still for the read, and stays small
        // however fast the machine writes.
        while (!stop) {
            file.write(line);
            file.flush();
            QThread::msleep(1);
        }
    }));
    writer->start();
    const auto stopWriter = qScopeGuard([&] {
        stop = true;
        writer->wait();
    });
    QTRY_VERIFY(QFileInfo(path).size() > initial);
    for (int i = 0; i < 2; ++i) {
        try {
            const QByteArray read = DocumentFile::read(path).utf8;
            // Only if the writer happened to pause long enough for the file to count as settled.
            QVERIFY(read.size() > initial && read.endsWith(line));
        } catch (const Failure &failure) {
            QVERIFY2(failure.description().contains(QStringLiteral("менялся")), qPrintable(failure.description()));
        }
    }
    stop = true;
    writer->wait();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray final = file.readAll();
    const QByteArray settled = DocumentFile::read(path).utf8;
    QCOMPARE(settled.size(), final.size());
    QVERIFY(settled == final);
    const QString copy = folder.filePath(QStringLiteral("saved.log"));
    DocumentFile::write(copy, settled, LineEnd::Lf, TextEncoding::Utf8);
    QFile saved(copy);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == final);
}

void tst_document::enterInsertsTheFilesLineEnd()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("a.cgi"), "\xcf\xf0\xe8\r\n");
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("a.cgi")));
    window.command("mnOpen")->trigger();
    window.pane()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(window.pane(), "x");
    QTest::keyClick(window.pane(), Qt::Key_Return);
    QTest::keyClicks(window.pane(), "y");
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.readFile(QStringLiteral("a.cgi")), QByteArray("\xcf\xf0\xe8\r\nx\r\ny\r\n"));
}

void tst_document::textIsWrittenPieceByPiece_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<bool>("linked");       // a second hard link: written in place
    QTest::addColumn<qsizetype>("badLine"); // 0: written; -1: refused, no line named
    // Letters of two and three bytes (№) fall across the pieces' ends at every offset.
    const QByteArray line("# строка ёЁ №1\n");
    const QByteArray text = line.repeated(3 * 1024 * 1024 / line.size());
    const qsizetype bad = text.count('\n') + 1;
    for (bool linked : {false, true}) {
        const char *const inPlace = linked ? ", in place" : "";
        // One row a line, as the table reads: the formatter would break between strings.
        // clang-format off
        QTest::addRow("1251, three pieces%s", inPlace) << text << TextEncoding::Ansi << linked << qsizetype(0);
        QTest::addRow("1251, café past the first piece%s", inPlace)
            << text + "# café\n" + text << TextEncoding::Ansi << linked << bad;
        QTest::addRow("UTF-8, three pieces%s", inPlace) << text << TextEncoding::Utf8 << linked << qsizetype(0);
        QTest::addRow("UTF-8, a stray byte in the last piece%s", inPlace)
            << text + "# \xD0\n" << TextEncoding::Utf8 << linked << qsizetype(-1);
        // clang-format on
    }
}

// A text encoded or checked a piece at a time is written as the whole text encoded at once
// would be; a character the encoding lacks, however far in, writes nothing (in the code page,
// naming its line).
void tst_document::textIsWrittenPieceByPiece()
{
    QFETCH(QByteArray, text);
    QFETCH(TextEncoding, encoding);
    QFETCH(bool, linked);
    QFETCH(qsizetype, badLine);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("a.cgi"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
    }
    if (linked) {
#ifdef _WIN32
        QVERIFY(CreateHardLinkW(reinterpret_cast<const wchar_t *>(
                                    QDir::toNativeSeparators(folder.filePath(QStringLiteral("b.cgi"))).utf16()),
                                reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), nullptr));
#else
        QCOMPARE(::link(QFile::encodeName(path).constData(),
                        QFile::encodeName(folder.filePath(QStringLiteral("b.cgi"))).constData()),
                 0);
#endif
    }
    const auto contents = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    };
    QList<int> progress;
    try {
        DocumentFile::write(path, text, LineEnd::CrLf, encoding, [&](int percent) { progress << percent; });
        QCOMPARE(badLine, qsizetype(0));
        QCOMPARE(contents(), encodeFromUtf8(text, encoding));
        QVERIFY(progress.size() >= 3);
        QCOMPARE(progress.last(), 100);
    } catch (const Failure &failure) {
        QVERIFY2(badLine != 0, qPrintable(failure.description()));
        QVERIFY2(badLine < 0 || failure.description().contains(QString::number(badLine)),
                 qPrintable(failure.description()));
        QCOMPARE(contents(), QByteArray("old\r\n"));
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), linked ? 2 : 1);
    if (linked) { // written in place: the other name still shares the content
        QFile other(folder.filePath(QStringLiteral("b.cgi")));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), contents());
    }
}

void tst_document::unencodableCharacterWritesNothing()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    const QByteArray original = fixture(QStringLiteral("cp1251-crlf.cgi"));
    f.writeFile(QStringLiteral("a.cgi"), original);
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("a.cgi")));
    window.command("mnOpen")->trigger();
    window.pane()->append(QStringLiteral("# café"));
    f.dialogs.expectFailureReport();
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    const QString report = f.dialogs.calls().last().text;
    QVERIFY2(report.contains(QStringLiteral("3")) && report.contains(QStringLiteral("Windows-1251")),
             qPrintable(report));
    QCOMPARE(f.readFile(QStringLiteral("a.cgi")), original);
    QVERIFY(window.pane()->bytes().endsWith(QStringLiteral("# café").toUtf8()));
}

void tst_document::undoAfterOpenOrNew()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("a.cgi"), "opened\n");
    QTest::keyClicks(window.pane(), "typed");
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("a.cgi")));
    window.command("mnOpen")->trigger();
    window.pane()->undo();
    QCOMPARE(window.pane()->bytes(), QByteArray("opened\n"));
    f.dialogs.expectQuestion(kReallyNew, true);
    window.command("mnNew")->trigger();
    window.pane()->undo();
    QCOMPARE(window.pane()->bytes(), QByteArray());
    VERIFY_SCRIPT_DONE(f.dialogs);
}

namespace {

// What a read of a file that another program writes meanwhile gave.
struct ChangedWhileRead
{
    QByteArray received;
    int writes = 0;
    QString failure;
};

// Reads the file at `path`, which held `old` (written a while ago), while another program writes
// `changed` over it after the read's first piece, under the first `changes` reads.
void readWhileAnotherProgramWrites(const QString &path, const QByteArray &old, const QByteArray &changed, int changes,
                                   ChangedWhileRead &result)
{
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }
    // Written a while ago, as a script on disk is: a rewrite now moves its modification time.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(1600000000), QFileDevice::FileModificationTime));
    }
    bool pieceSinceRestart = false;
    // The other program is paced by the read: it writes while the read is held in its sink.
    PacedWriter anotherProgram(path);
    const auto anotherProgramWrites = [&] {
        ++result.writes;
        QVERIFY(anotherProgram.rewrite(changed));
    };
    try {
        DocumentFile::read(path,
                           {[&](qint64) {
                                result.received.clear();
                                pieceSinceRestart = false;
                                // An empty file gives no piece: it is written once the read began.
                                if (old.isEmpty() && result.writes < changes)
                                    anotherProgramWrites();
                            },
                            [&](const char *data, qsizetype size) {
                                result.received.append(data, size);
                                // Another program writes the file after the first piece.
                                if (!pieceSinceRestart && result.writes < changes)
                                    anotherProgramWrites();
                                pieceSinceRestart = true;
                            }},
                           1024);
    } catch (const Failure &error) {
        result.failure = error.description();
    }
}

const QByteArray kUtf8Lines = QByteArray("print \"строка\";\n").repeated(1000);
const QByteArray kAnsiLines = QByteArray("print \"\xf1\xf2\xf0\xee\xea\xe0\";\n").repeated(1000);

} // namespace

void tst_document::fileChangedOnceWhileReadIsReadAgainWhole_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("changed");
    QByteArray sameSize = kUtf8Lines;
    sameSize.replace("print", "PRINT");
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("cut short once: read again whole") << kUtf8Lines << QByteArray("print 1;\n");
    QTest::newRow("8-bit file cut short once: read again whole") << kAnsiLines << QByteArray("print 2;\n");
    QTest::newRow("new content of the same size: read again whole") << kUtf8Lines << sameSize;
    QTest::newRow("grown while read, a rewrite not done yet: read again whole") << kUtf8Lines.left(5000) << kUtf8Lines;
    QTest::newRow("empty at the open, written meanwhile: read again whole") << QByteArray() << kUtf8Lines;
    // clang-format on
}

void tst_document::fileChangedOnceWhileReadIsReadAgainWhole()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, changed);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ChangedWhileRead read;
    readWhileAnotherProgramWrites(folder.filePath(QStringLiteral("script.cgi")), old, changed, 1, read);
    QCOMPARE(read.writes, 1);
    QVERIFY2(read.failure.isEmpty(), qPrintable(read.failure));
    QCOMPARE(read.received, changed); // what the file now holds, all of it
}

void tst_document::fileChangedUnderEveryReadIsRefused_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("changed");
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("cut short under every read: refused") << kUtf8Lines << QByteArray("print 1;\n");
    QTest::newRow("8-bit file cut short under every read: refused") << kAnsiLines << QByteArray("print 2;\n");
    QTest::newRow("grown under every read: refused") << kUtf8Lines.left(5000) << kUtf8Lines;
    // clang-format on
}

void tst_document::fileChangedUnderEveryReadIsRefused()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, changed);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("script.cgi"));
    ChangedWhileRead read;
    readWhileAnotherProgramWrites(path, old, changed, 2, read);
    QCOMPARE(read.writes, 2);
    QVERIFY2(read.failure.contains(QDir::toNativeSeparators(path)) && read.failure.contains(QStringLiteral("менялся")),
             qPrintable(read.failure));
}

// Another program rewrites a large file in place every few milliseconds, as `cat new > file`
// does (emptied, then written a piece at a time): an open gives one of its versions whole, or
// refuses; never an empty or partial text.
// A save in place that did not finish left a copy of the old content: the next open of the
// file names it.
namespace {

// What another program does to the file at `path` while it is open: gives what the file then holds.
using Changing = std::function<QByteArray(const QString &path)>;

const Changing kNoChange = [](const QString &) { return QByteArray("print 1;\n"); };
const Changing kAppend = [](const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::Append) || file.write("print 2;\n") != 9)
        return QByteArray("<not appended>");
    return QByteArray("print 1;\nprint 2;\n");
};
const Changing kSameSize = [](const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("print 3;\n") != 9)
        return QByteArray("<not written>");
    return QByteArray("print 3;\n");
};
const Changing kRename = [](const QString &path) {
    const QByteArray theirs = QByteArray("print 4;\n").repeated(10);
    const QString next = path + QStringLiteral(".new");
    QFile file(next);
    if (!file.open(QIODevice::WriteOnly) || file.write(theirs) != theirs.size())
        return QByteArray("<not written>");
    file.close();
#ifdef _WIN32
    const bool renamed = MoveFileExW(reinterpret_cast<const wchar_t *>(next.utf16()),
                                     reinterpret_cast<const wchar_t *>(path.utf16()), MOVEFILE_REPLACE_EXISTING);
#else
    const bool renamed = std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0;
#endif
    return renamed ? theirs : QByteArray("<not renamed>");
};
const Changing kRemove = [](const QString &path) {
    return QFile::remove(path) ? QByteArray() : QByteArray("<not removed>");
};

// a.cgi, "print 1;\n", opened, and "x" typed at its start.
void openAndType(MainWindowFixture &f, frmMain &window)
{
    f.writeFile(QStringLiteral("a.cgi"), "print 1;\n");
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("a.cgi")));
    window.command("mnOpen")->trigger();
    window.pane()->setFocus();
    QTest::keyClicks(window.pane(), "x");
}

QString changedByAnotherProgram(const MainWindowFixture &f)
{
    return QStringLiteral("Файл %1 изменён другой программой после открытия. Записать поверх?")
        .arg(QDir::toNativeSeparators(f.file(QStringLiteral("a.cgi"))));
}

} // namespace

Q_DECLARE_METATYPE(Changing)

void tst_document::saveWritesOverAnotherProgramsChangeWhenTold_data()
{
    QTest::addColumn<Changing>("change");
    QTest::addColumn<QList<bool>>("answers"); // to "changed by another program: write over it?"
    QTest::newRow("nothing changed: no question") << kNoChange << QList<bool>();
    QTest::newRow("a line appended, written over") << kAppend << QList<bool>{true};
    QTest::newRow("removed, written again") << kRemove << QList<bool>{true};
}

void tst_document::saveWritesOverAnotherProgramsChangeWhenTold()
{
    QFETCH(Changing, change);
    QFETCH(QList<bool>, answers);
    MainWindowFixture f;
    frmMain &window = f.started();
    openAndType(f, window);
    change(f.file(QStringLiteral("a.cgi")));
    for (const bool answer : std::as_const(answers))
        f.dialogs.expectQuestion(changedByAnotherProgram(f), answer);
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.pane()->bytes(), QByteArray("xprint 1;\n"));
    QCOMPARE(f.readFile(QStringLiteral("a.cgi")), QByteArray("xprint 1;\n"));
    // What this save wrote is the file as it now is: the next save asks nothing.
    QTest::keyClicks(window.pane(), "y");
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(f.readFile(QStringLiteral("a.cgi")), QByteArray("xyprint 1;\n"));
}

void tst_document::saveKeepsAnotherProgramsChangeWhenAsked_data()
{
    QTest::addColumn<Changing>("change");
    QTest::newRow("a line appended, kept") << kAppend;
    QTest::newRow("the same size, new content, kept") << kSameSize;
    QTest::newRow("replaced by a rename, kept") << kRename;
}

void tst_document::saveKeepsAnotherProgramsChangeWhenAsked()
{
    QFETCH(Changing, change);
    MainWindowFixture f;
    frmMain &window = f.started();
    openAndType(f, window);
    const QByteArray theirs = change(f.file(QStringLiteral("a.cgi")));
    f.dialogs.expectQuestion(changedByAnotherProgram(f), false);
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    QCOMPARE(window.pane()->bytes(), QByteArray("xprint 1;\n"));
    QCOMPARE(f.readFile(QStringLiteral("a.cgi")), theirs);
}

void tst_document::openTellsWhereACopyWasLeft_data()
{
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QStringList>("links");     // symbolic links to a.cgi, made first
    QTest::addColumn<QStringList>("hardLinks"); // other names of a.cgi
    QTest::newRow("the file itself") << "a.cgi" << QStringList() << QStringList();
#ifndef _WIN32
    // A save through a link writes the real file, so its copy is named after that file.
    QTest::newRow("through a symbolic link") << "link.cgi" << QStringList{"link.cgi"} << QStringList();
#endif
    // A file of several names is written in place: the copy is named after the one saved.
    QTest::newRow("by another name (a hard link)") << "b.cgi" << QStringList() << QStringList{"b.cgi"};
}

void tst_document::openTellsWhereACopyWasLeft()
{
    QFETCH(QString, opened);
    QFETCH(QStringList, links);
    QFETCH(QStringList, hardLinks);
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("a.cgi"), "half new, half old\n");
    for (const QString &link : std::as_const(links))
        QVERIFY(QFile::link(QStringLiteral("a.cgi"), f.file(link)));
    for (const QString &link : std::as_const(hardLinks)) {
        std::error_code error;
        std::filesystem::create_hard_link(QFile::encodeName(f.file(QStringLiteral("a.cgi"))).toStdString(),
                                          QFile::encodeName(f.file(link)).toStdString(), error);
        QVERIFY2(!error, error.message().c_str());
    }
    const QString copy = OldContentCopy::write(f.file(QStringLiteral("a.cgi")), "all old\n");
    f.dialogs.expectQuestion(kSaveChanges, false)
        .expectOpenDialog(f.file(opened))
        .expectMessage(QString(), MessageStyle::Ok);
    window.command("mnOpen")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    const QString told = f.dialogs.calls().last().text;
    QVERIFY2(told.contains(QDir::toNativeSeparators(f.file(opened))) && told.contains(QDir::toNativeSeparators(copy)),
             qPrintable(told));
    QCOMPARE(window.pane()->bytes(), QByteArray("half new, half old\n"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Korvel :") + f.file(opened));
}

// A save that the file size limit (`ulimit -f`) stops is reported with the file's name and the
// system's reason; the program goes on with the text in the pane and the old file as it was.
void tst_document::failedSaveKeepsTheText()
{
#ifdef _WIN32
    QSKIP("Windows has no file size limit for a process");
#else
    ProcessSignals::ignoreFileSizeSignal(); // as the program does at its start
    MainWindowFixture f;
    frmMain &window = f.started();
    const QByteArray old = QByteArray("print 1;\n").repeated(10000);
    f.writeFile(QStringLiteral("a.cgi"), old);
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(f.file(QStringLiteral("a.cgi")));
    window.command("mnOpen")->trigger();
    window.pane()->append(QStringLiteral("# typed, not yet on disk\n").repeated(10000));
    const QByteArray typed = window.pane()->bytes();

    f.dialogs.expectFailureReport();
    {
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        const rlimit lower{rlim_t(old.size() + 1000), before.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &lower) == 0);
        window.command("mnSave")->trigger();
        ::setrlimit(RLIMIT_FSIZE, &before);
    }
    VERIFY_SCRIPT_DONE(f.dialogs);
    const QString report = f.dialogs.calls().last().text;
    QVERIFY2(report.startsWith(QStringLiteral("Не удалось сохранить файл ") + f.file(QStringLiteral("a.cgi"))
                               + QStringLiteral(":\n")),
             qPrintable(report));
    QVERIFY2(report.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(report));
    QCOMPARE(window.pane()->bytes(), typed);
    QCOMPARE(f.readFile(QStringLiteral("a.cgi")), old);
    QVERIFY(window.isEnabled());
#endif
}

// A file the user may not write is refused in the system's own words, before anything is
// written; the text stays in the pane.
void tst_document::saveOverAReadOnlyFileSaysWhy()
{
#ifndef _WIN32
    if (::geteuid() == 0)
        QSKIP("root writes read-only files; tst_safesave_unprivileged covers this case as nobody");
#endif
    MainWindowFixture f;
    frmMain &window = f.started();
    const QString path = f.file(QStringLiteral("a.cgi"));
    f.writeFile(QStringLiteral("a.cgi"), "print 1;\n");
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    const auto writable = qScopeGuard(
        [&] { QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
    f.dialogs.expectQuestion(kSaveChanges, false).expectOpenDialog(path);
    window.command("mnOpen")->trigger();
    window.pane()->append(QStringLiteral("print 2;\n"));

    f.dialogs.expectFailureReport();
    window.command("mnSave")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    const QString report = f.dialogs.calls().last().text;
    QVERIFY2(report.contains(QDir::toNativeSeparators(path)), qPrintable(report));
    QVERIFY2(report.contains(accessDeniedText()), qPrintable(report));
    QCOMPARE(window.pane()->bytes(), QByteArray("print 1;\nprint 2;\n"));
    QCOMPARE(f.readFile(QStringLiteral("a.cgi")), QByteArray("print 1;\n"));
}

QTEST_MAIN(tst_document)
#include "tst_document.moc"

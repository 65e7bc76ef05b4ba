// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmMain.h"
#include "document/ProgressRow.h"
#include "editor/EditorPane.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QtTest>

namespace {

// Reads the label at the moment of the call, so a test takes the note directly after the command
// that should have set it.
QString note(frmMain &window)
{
    return window.progressRow()->label()->text();
}

// Opens with the save question skipped, so nothing has to be scripted for it even when the window
// holds changes. QCOMPARE returns from this helper alone: if the path is wrong, the calling test
// still runs on, and its later failures follow from this one.
void open(MainWindowFixture &f, const QString &name)
{
    f.window->document().OpenPath(f.file(name), DocumentCommands::SaveQuestion::Skip);
    QCOMPARE(f.window->document().current().path(), QDir::toNativeSeparators(f.file(name)));
}

} // namespace

// The Options menu's conversions of line ends and encoding: what the pane shows, what the
// next save writes, and how each goes back.
class tst_document_form : public QObject
{
    Q_OBJECT

private slots:
    void lineEndsAreConvertedInOneUndoStep();
    // Qt Test calls the slot with the _data ending first and then runs its test once for each row
    // that it added.
    void encodingIsWhatTheNextSaveWrites_data();
    void encodingIsWhatTheNextSaveWrites();
    void characterTheCodePageLacksIsRefused();
    void newScriptsStartAsANewScriptWasConverted();
};

void tst_document_form::lineEndsAreConvertedInOneUndoStep()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("crlf.cgi"), "print 1;\r\nprint 2;\r\n");
    open(f, QStringLiteral("crlf.cgi"));
    // The caption names the conversion that a click would make, from the document's present line
    // end to the other, so it turns round after each conversion.
    QAction *lineEnds = window.command("mnLineEnds");
    QCOMPARE(lineEnds->text(), QStringLiteral("&Line ends: CR LF -> LF"));

    lineEnds->trigger();
    QCOMPARE(window.pane()->bytes(), QByteArray("print 1;\nprint 2;\n"));
    QCOMPARE(lineEnds->text(), QStringLiteral("&Line ends: LF -> CR LF"));
    QVERIFY(window.document().current().isModified());
    QVERIFY2(note(window).contains(QStringLiteral("концы строк CR LF -> LF")), qPrintable(note(window)));
    // Enter inserts the new line end.
    window.pane()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    // The new line end must be a lone LF: one still inserted as CR LF would leave the converted
    // text with mixed ends.
    QTest::keyClick(window.pane(), Qt::Key_Return);
    QCOMPARE(window.pane()->bytes(), QByteArray("print 1;\nprint 2;\n\n"));
    // The first undo takes back the Enter, the second the conversion.
    window.pane()->undo();
    window.pane()->undo(); // one step takes the whole conversion back
    QCOMPARE(window.pane()->bytes(), QByteArray("print 1;\r\nprint 2;\r\n"));
    QTRY_COMPARE(lineEnds->text(), QStringLiteral("&Line ends: CR LF -> LF")); // and the document follows
    QCOMPARE(window.pane()->lineEnd(), LineEnd::CrLf);

    // The conversion is made again, this time to be saved: the file must hold the pane's LF bytes,
    // and saving clears the modified mark.
    lineEnds->trigger();
    window.document().Save();
    QCOMPARE(f.readFile(QStringLiteral("crlf.cgi")), QByteArray("print 1;\nprint 2;\n"));
    QVERIFY(!window.document().current().isModified());
    VERIFY_SCRIPT_DONE(f.dialogs);
}

void tst_document_form::encodingIsWhatTheNextSaveWrites_data()
{
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<QString>("caption"); // before the conversion
    QTest::addColumn<QByteArray>("saved");
    const QString ansi = encodingName(TextEncoding::Ansi);
    // The same word stands in both rows, twelve bytes in UTF-8 and six in the code page, one for
    // each letter. Each row's saved bytes are the other row's bytes on disk, so together they
    // cover both directions.
    QTest::newRow("UTF-8 to the code page") << QByteArray("print \"Привет\";\n")
                                            << "&Encoding: UTF-8 -> " + ansi
                                            << QByteArray("print \"\xCF\xF0\xE8\xE2\xE5\xF2\";\n");
    QTest::newRow("the code page to UTF-8") << QByteArray("print \"\xCF\xF0\xE8\xE2\xE5\xF2\";\n")
                                            << "&Encoding: " + ansi + " -> UTF-8"
                                            << QByteArray("print \"Привет\";\n");
}

void tst_document_form::encodingIsWhatTheNextSaveWrites()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(QString, caption);
    QFETCH(QByteArray, saved);
#ifdef Q_OS_WIN
    // On Windows the name of the ANSI encoding can differ from machine to machine, and the rows
    // hold only where it is this one. On other systems the check is not compiled and the rows run.
    if (encodingName(TextEncoding::Ansi) != QStringLiteral("Windows-1251"))
        QSKIP("the rows' bytes are Windows-1251's");
#endif
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("s.cgi"), onDisk);
    open(f, QStringLiteral("s.cgi"));
    QAction *encoding = window.command("mnEncoding");
    QCOMPARE(encoding->text(), caption);
    const QByteArray text = window.pane()->bytes();

    encoding->trigger();
    QVERIFY(window.document().current().isModified());
    QCOMPARE(window.pane()->bytes(), text); // the text is the same; its bytes on disk will not be
    QVERIFY(encoding->text() != caption);
    // An even number of conversions ends in the encoding the file was read in, so the document
    // counts as unmodified again.
    encoding->trigger(); // and back: nothing to save
    QCOMPARE(encoding->text(), caption);
    QVERIFY(!window.document().current().isModified());

    encoding->trigger();
    window.document().Save();
    QCOMPARE(f.readFile(QStringLiteral("s.cgi")), saved);
    QVERIFY(!window.document().current().isModified());
    // The bytes on disk are now in the other encoding. That the pane shows the same text and the
    // caption is still turned round proves that the encoding was found again from the file.
    open(f, QStringLiteral("s.cgi")); // read back as what it was saved in
    QCOMPARE(window.pane()->bytes(), text);
    QVERIFY(encoding->text() != caption);
    VERIFY_SCRIPT_DONE(f.dialogs);
}

// A conversion that would lose a character must change nothing: after the report the caption, the
// encoding and the unmodified state are those from before the click.
void tst_document_form::characterTheCodePageLacksIsRefused()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    f.writeFile(QStringLiteral("s.cgi"), "print 1;\nprint \"über\";\n");
    open(f, QStringLiteral("s.cgi"));
    const QString caption = window.command("mnEncoding")->text();
    // The report has to be expected before the click, because it comes while the command runs.
    f.dialogs.expectFailureReport();
    window.command("mnEncoding")->trigger();
    VERIFY_SCRIPT_DONE(f.dialogs);
    const QString report = f.dialogs.calls().last().text;
    QVERIFY2(report.contains(QStringLiteral("ü")) && report.contains(QStringLiteral("2")), qPrintable(report));
    QCOMPARE(window.command("mnEncoding")->text(), caption);
    QCOMPARE(window.document().current().encoding(), TextEncoding::Utf8);
    QVERIFY(!window.document().current().isModified());
}

void tst_document_form::newScriptsStartAsANewScriptWasConverted()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    // The line end that the platform does not use, so that a new script that merely took the
    // platform's would fail the comparisons below: CR LF where the platform has LF, otherwise LF.
    const LineEnd other = platformLineEnd() == LineEnd::Lf ? LineEnd::CrLf : LineEnd::Lf;
    window.command("mnLineEnds")->trigger();
    QVERIFY2(note(window).contains(QStringLiteral("новые скрипты")), qPrintable(note(window)));
    QCOMPARE(window.document().current().lineEnd(), other);

    f.dialogs.expectQuestion(QStringLiteral("Создание нового файла приведет к потере старого! Точно создать новый?"), true);
    window.command("mnNew")->trigger();
    QCOMPARE(window.document().current().lineEnd(), other);
    QTest::keyClicks(window.pane(), "a");
    QTest::keyClick(window.pane(), Qt::Key_Return);
    QCOMPARE(window.pane()->bytes(), "a" + lineEndBytes(other));
    // A script that was opened converts alone.
    f.writeFile(QStringLiteral("s.cgi"), "print 1;" + lineEndBytes(other));
    // The typed line is still unsaved, so opening with Ask brings the question; the answer is no.
    f.dialogs.expectQuestion(QStringLiteral("Сохранить изменения?"), false);
    window.document().OpenPath(f.file(QStringLiteral("s.cgi")), DocumentCommands::SaveQuestion::Ask);
    // This turns the opened script from `other` to the platform's line end. The new script made
    // next must still start with `other`, which shows that the choice for new scripts was left
    // alone.
    window.command("mnLineEnds")->trigger();
    f.dialogs.expectQuestion(QStringLiteral("Создание нового файла приведет к потере старого! Точно создать новый?"), true);
    window.command("mnNew")->trigger();
    QCOMPARE(window.document().current().lineEnd(), other);
    VERIFY_SCRIPT_DONE(f.dialogs);
}

// The class with Q_OBJECT is defined in this .cpp, so the file that moc makes from it is included
// below.
QTEST_MAIN(tst_document_form)
#include "tst_document_form.moc"

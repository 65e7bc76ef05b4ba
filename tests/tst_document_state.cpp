// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/Document.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The document on its own, with no pane or window: how it is named, what it was read as, and
// its guard.
class tst_document_state : public QObject
{
    Q_OBJECT

private slots:
    void namingSignalsThePathAndTheCaptionsForm();
    void guardRefusesWhileBusy_data();
    void guardRefusesWhileBusy();
    void stateChangedOnlyWhenItChanges();
    void changedOnDiskComparesTheFileAsLastReadOrWritten();
};

void tst_document_state::namingSignalsThePathAndTheCaptionsForm()
{
    Document document;
    QVERIFY(document.isUntitled());
    QCOMPARE(document.path(), kUntitledName);
    QCOMPARE(document.encoding(), systemEncoding());
    QCOMPARE(document.lineEnd(), platformLineEnd());
    // The spy is set before the first naming, so it records each pathChanged of this test, with
    // the path and the caption's form as its arguments.
    QSignalSpy named(&document, &Document::pathChanged);

    document.nameRead(QStringLiteral("/srv/a.cgi"), {TextEncoding::Ansi, LineEnd::CrLf}, FileStamp());
    QVERIFY(!document.isUntitled());
    QCOMPARE(document.filePath(), QStringLiteral("/srv/a.cgi"));
    QCOMPARE(document.encoding(), TextEncoding::Ansi);
    QCOMPARE(document.lineEnd(), LineEnd::CrLf);
    // Saved under the same name: said again, for the caption's form changes.
    document.nameSaved(QStringLiteral("/srv/a.cgi"));
    // A conversion changes the line ends alone, and names nothing.
    document.convertedLineEnds(LineEnd::Lf);
    QCOMPARE(document.encoding(), TextEncoding::Ansi);
    QCOMPARE(document.lineEnd(), LineEnd::Lf);
    // An untitled document still has a path() to show, kUntitledName, while its filePath() is
    // empty.
    document.nameUntitled({TextEncoding::Utf8, LineEnd::Cr});
    QVERIFY(document.isUntitled());
    QCOMPARE(document.filePath(), QString());
    QCOMPARE(document.lineEnd(), LineEnd::Cr);

    // Four calls were made but three signals are expected, in this order: the conversion of line
    // ends gives none. Only being named by a read gives BlankColon; a save and an untitled start
    // give ColonBlank.
    const QList<QList<QVariant>> expected = {
        {QStringLiteral("/srv/a.cgi"), QVariant::fromValue(CaptionForm::BlankColon)},
        {QStringLiteral("/srv/a.cgi"), QVariant::fromValue(CaptionForm::ColonBlank)},
        {kUntitledName, QVariant::fromValue(CaptionForm::ColonBlank)},
    };
    QCOMPARE(named, expected);
    QCOMPARE(document.captionForm(), CaptionForm::ColonBlank);
}

void tst_document_state::guardRefusesWhileBusy_data()
{
    QTest::addColumn<Document::Activity>("activity");
    QTest::addColumn<QString>("note"); // empty: admitted
    QTest::newRow("idle") << Document::Activity::Idle << QString();
    QTest::newRow("loading") << Document::Activity::Loading << Document::kWaitForLoad;
    QTest::newRow("changing in steps") << Document::Activity::Changing << Document::kWaitForChange;
}

// Each refused call of admitsCommand() gives the row's note once. The list is compared again after
// the return to idle, so a note given with an admitted command would show as an extra entry.
void tst_document_state::guardRefusesWhileBusy()
{
    QFETCH(Document::Activity, activity);
    QFETCH(QString, note);
    Document document;
    QStringList notes;
    document.setNote([&notes](const QString &text) { notes << text; });
    const QStringList refused = note.isEmpty() ? QStringList() : QStringList{note};
    document.setPaneState(activity, false);
    QCOMPARE(document.admitsCommand(), note.isEmpty());
    QCOMPARE(notes, refused);
    document.setPaneState(Document::Activity::Idle, false); // over: admitted, with no note
    QVERIFY(document.admitsCommand());
    QCOMPARE(notes, refused);
}

void tst_document_state::stateChangedOnlyWhenItChanges()
{
    Document document;
    QSignalSpy changed(&document, &Document::stateChanged);
    // A new document is idle and unmodified already, so this call changes nothing and must stay
    // silent.
    document.setPaneState(Document::Activity::Idle, false);
    QCOMPARE(changed.size(), 0);
    document.setPaneState(Document::Activity::Loading, false);
    // The same state a second time: two calls, one signal.
    document.setPaneState(Document::Activity::Loading, false);
    QCOMPARE(changed.size(), 1);
    QVERIFY(document.isLoading() && document.isBusy());
    // The activity and the modified mark change in one call, which is one signal and not two: the
    // count goes from 1 to 2.
    document.setPaneState(Document::Activity::Changing, true);
    QCOMPARE(changed.size(), 2);
    QVERIFY(!document.isLoading() && document.isBusy() && document.isModified());
    // Naming the document is no change of its state.
    document.nameUntitled({TextEncoding::Utf8, LineEnd::Lf});
    QCOMPARE(changed.size(), 2);
}

void tst_document_state::changedOnDiskComparesTheFileAsLastReadOrWritten()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("a.cgi"));
    const QString other = folder.filePath(QStringLiteral("b.cgi"));
    // True only if the whole text was written. The QFile is closed when the lambda returns, so the
    // bytes are in the file before a stamp of it is taken. WriteOnly cuts off the old content
    // first.
    const auto write = [](const QString &file, const QByteArray &bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    QVERIFY(write(path, "first\n") && write(other, "other\n"));
    Document document;
    QVERIFY(!document.changedOnDisk(path)); // untitled: nothing read or written yet
    // The stamp taken here is what changedOnDisk() compares with later, so it has to be taken
    // after the file was written.
    document.nameRead(path, {TextEncoding::Utf8, LineEnd::Lf}, FileStamp::at(path));
    QVERIFY(!document.changedOnDisk(path));
    // The new text has 18 bytes and the old one 6, so the file differs in its size too, and the
    // test does not hang on how finely the file system counts time.
    QVERIFY(write(path, "another program's\n"));
    QVERIFY(document.changedOnDisk(path));
    QVERIFY(!document.changedOnDisk(other)); // not the file it knows
    // The document is told that it made the last write itself; with the new stamp the very same
    // file on disk counts as unchanged.
    document.wroteTo(path, FileStamp::at(path));
    QVERIFY(!document.changedOnDisk(path));
    // Read with no stamp: as if another program had changed it.
    document.nameRead(path, {TextEncoding::Utf8, LineEnd::Lf}, FileStamp());
    QVERIFY(document.changedOnDisk(path));
    // An untitled document belongs to no file, so the stamp of the earlier one must not make it
    // look changed.
    document.nameUntitled({TextEncoding::Utf8, LineEnd::Lf});
    QVERIFY(!document.changedOnDisk(path));
}

// The document needs no window, so the test runs with a plain QCoreApplication and no display.
QTEST_GUILESS_MAIN(tst_document_state)
#include "tst_document_state.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "document/DocumentFile.h"
#include "platform/ExecutableFolder.h"
#include "platform/ProcessSignals.h"
#include "recovery/EditJournal.h"
#include "core/LineDiff.h"
#include "recovery/RecoveryFolder.h"
#include "recovery/RecoveryKeeper.h"
#include "recovery/RecoveryOffers.h"
#include "recovery/RecoveryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_LINUX
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Reads a file of the test data folder, whose path the build gives as a string literal. A file
// that cannot be opened gives empty bytes, not a failure, so a wrong name shows up only in the
// checks that follow.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(KORVEL_TEST_DATA "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check here marks the test as failed but returns from this helper alone; the calling
// test goes on. The file is closed on return, so it can be read straight away.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A missing file and an empty one both give empty bytes. Where the difference matters, a test has
// to check that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy of a whole text, made now. With a path, it also notes the fingerprint of the file as it
// is at this moment, so the file must be written first; a later change to it is then seen as a
// change. Without a path the copy is of a text never saved.
RecoveryCopy textCopy(const QByteArray &text, const QString &path = QString())
{
    RecoveryCopy copy;
    copy.path = path;
    copy.body = text;
    copy.time = QDateTime::currentDateTimeUtc();
    if (!path.isEmpty())
        copy.disk = DiskFingerprint::of(path);
    return copy;
}

// The program a child process runs: this test's executable, started again with one of the
// arguments that main() reads below.
QProcess *startChild(QObject *owner, const QStringList &arguments)
{
    auto *child = new QProcess(owner);
    // The child's errors go straight to the test's own output, while its standard output stays in
    // the pipe for waitForLine() to read.
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), arguments);
    return child;
}

// Waits for the child's first whole line and compares that one alone. It gives up when 30 seconds
// pass with nothing to read or when the child ends. The line is trimmed because its end is CR LF
// on Windows.
bool waitForLine(QProcess &child, const QByteArray &line)
{
    while (!child.canReadLine())
        if (!child.waitForReadyRead(30000))
            return false;
    return child.readLine().trimmed() == line;
}

} // namespace

// Each test works in a temporary folder of its own, so copies, locks and scripts of one cannot
// reach another. Tests of the store and the offers write copies directly; the keeper tests go
// through KeptText, defined further down. Two tests start this same executable as a child, which
// main() tells apart by its arguments.
class tst_recovery : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls a slot of this name before each test function, and before each row of one that
    // has a table.
    void init();

    void copyReadsBackAsWritten_data();
    void copyReadsBackAsWritten();
    void newCopyReplacesTheOldOneWhichIsKeptUntilItIsWhole();
    void copyThatCannotBeReadIsReportedAndKept_data();
    void copyThatCannotBeReadIsReportedAndKept();
    void copyOfARunningProgramIsNotOffered();
    void changedOriginalIsSaid();
    void copyThatAddsNothingIsNotOffered_data();
    void copyThatAddsNothingIsNotOffered();
    void discardedCopyIsOfferedOnce();
    void fileNamesDoNotTellThePath();
    void folderIsTheOwnersAlone();
    void foldersMadeUnderAnOpenUmaskAreTheOwnersAlone();
    void anotherUserReadsNoCopy();
    void folderFollowsTheCacheSetting();
    void killedWhileWritingLeavesAWholeCopy();
    void copyPastTheFileSizeLimitSaysWhy();

    void journalReplays_data();
    void journalReplays();
    void journalThatDoesNotFitIsRefused();
    void differencesAreShownLineByLine_data();
    void differencesAreShownLineByLine();

    void keeperCopiesAfterAPause();
    void keeperCopiesWhileEditsGoOn();
    void keeperRemovesTheCopyWhenTheTextIsSaved();
    void keeperEndingKeepsTheUnsavedText();
    void keeperEndingWithAllSavedLeavesNothing();
    void largeDocumentIsKeptAsAJournal();
    void journalTurnsIntoTextWhenItOutgrowsIt();
    void journalKeepsWhatItsEditsAreMadeTo();
    void failedWritesAreSaidOnceAndEditingGoesOn();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // The recovery folder is only named here, not made: the first write of a store makes it. A
    // test that puts files there by hand must call RecoveryFolder::ensure() first.
    QString folder() const { return m_dir->filePath(QStringLiteral("recovery")); }
    QString file(const QString &name) const { return m_dir->filePath(name); }
};

// Giving m_dir a new folder destroys the one before, which deletes what the last test left in it.
void tst_recovery::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_recovery::copyReadsBackAsWritten_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("lineEnd");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("diskSize"); // of the file as the copy notes it; -1: none, never saved
    const QByteArray cp1251 = fixture(QStringLiteral("cp1251-crlf.cgi"));
    QTest::newRow("UTF-8, LF") << "a.cgi" << QByteArray("print 1;\n") << int(TextEncoding::Utf8) << int(LineEnd::Lf)
                               << QByteArray("print 1;\nprint 'ещё';\n") << qint64(9);
    // The body of a copy is UTF-8 whatever the script's encoding, which the copy only notes. The
    // size noted is that of the Windows-1251 bytes on disk, not of the decoded text.
    QTest::newRow("Windows-1251, CR LF") << "1251.cgi" << cp1251 << int(TextEncoding::Ansi) << int(LineEnd::CrLf)
                                         << decodeToUtf8(cp1251, TextEncoding::Ansi) + "# правка\r\n"
                                         << qint64(cp1251.size());
    QTest::newRow("never saved") << "" << QByteArray() << int(TextEncoding::Utf8) << int(LineEnd::Lf)
                                 << QByteArray("new text") << qint64(-1);
#ifdef Q_OS_WIN
    const QString oddName = QStringLiteral("два слова.cgi");
#else
    // A line break is a legal character in a file name here, and a copy's fields are written as
    // named lines of text, so a path holding one must not end its field early. Windows allows no
    // such name and gets blanks and Cyrillic letters instead.
    const QString oddName = QStringLiteral("two\nlines.cgi");
#endif
    // The length is given because a QByteArray made from a plain literal stops at the first NUL
    // and would hold just "a". Eight bytes are the seven written and the literal's own ending NUL,
    // so a NUL stands both inside the text and at its end.
    QTest::newRow("NUL bytes and an odd name")
        << oddName << QByteArray("x") << int(TextEncoding::Utf8) << int(LineEnd::Cr)
        << QByteArray("a\0b\r\n\nc", 8) << qint64(1);
    QTest::newRow("empty text") << "e.cgi" << QByteArray("gone\n") << int(TextEncoding::Utf8) << int(LineEnd::Lf)
                                << QByteArray() << qint64(5);
}

void tst_recovery::copyReadsBackAsWritten()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, onDisk);
    QFETCH(int, encoding);
    QFETCH(int, lineEnd);
    QFETCH(QByteArray, text);
    QFETCH(qint64, diskSize);
    if (!path.isEmpty()) {
        path = file(path);
        writeFile(path, onDisk);
    }
    RecoveryCopy copy = textCopy(text, path);
    copy.encoding = TextEncoding(encoding);
    copy.lineEnd = LineEnd(lineEnd);
    // Tied to no size in the table; the test asks only that the number comes back.
    copy.baseLength = 12345;
    const RecoveryStore store(folder());
    const QString id = RecoveryStore::newId();
    store.write(id, copy);

    const RecoveryCopy back = store.read(id);
    QCOMPARE(back.path, path);
    QCOMPARE(back.untitled(), path.isEmpty());
    QCOMPARE(int(back.encoding), encoding);
    QCOMPARE(int(back.lineEnd), lineEnd);
    QCOMPARE(back.disk.size, diskSize);
    QCOMPARE(back.disk, copy.disk);
    QCOMPARE(back.baseLength, 12345);
    // The times are compared exactly, and the clock gives milliseconds, so a copy that kept whole
    // seconds would fail here.
    QCOMPARE(back.time, copy.time);
    QCOMPARE(back.state, RecoveryCopy::State::Live);
    QCOMPARE(back.body, text);
    QCOMPARE(store.ids(), QStringList{id});
}

void tst_recovery::newCopyReplacesTheOldOneWhichIsKeptUntilItIsWhole()
{
    const RecoveryStore store(folder());
    const QString id = RecoveryStore::newId();
    store.write(id, textCopy("first"));
    store.write(id, textCopy("second"));
    QCOMPARE(store.read(id).body, QByteArray("second"));
    // A second write under one id moves the copy before it to the same name with ".prev" added.
    // That file is what read() falls back to in the steps below.
    const QString previous = store.copyPath(id) + QStringLiteral(".prev");
    QCOMPARE(decodeRecoveryCopy(readFile(previous)).body, QByteArray("first"));

    // The newest cut short (a disk that filled): the one before it is read.
    QByteArray cut = readFile(store.copyPath(id));
    // Three bytes short, the newest copy no longer reads as whole, so read() must turn to the
    // previous one instead of throwing or returning the shortened text.
    cut.chop(3);
    writeFile(store.copyPath(id), cut);
    QCOMPARE(store.read(id).body, QByteArray("first"));
    // Between the two renames of a write: only the previous one is there.
    QVERIFY(QFile::remove(store.copyPath(id)));
    QCOMPARE(store.read(id).body, QByteArray("first"));
    // The id is still listed although its main file is gone. Were ids() to look at main files
    // alone, a program stopped between the renames would leave a copy that nobody is offered.
    QCOMPARE(store.ids(), QStringList{id});

    store.write(id, textCopy("third"));
    QCOMPARE(store.read(id).body, QByteArray("third"));
    // One call has to take away the copy and its predecessor: the folder is listed with hidden
    // files and must be empty.
    store.remove(id);
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void tst_recovery::copyThatCannotBeReadIsReportedAndKept_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    const QByteArray whole = encodeRecoveryCopy(textCopy("print 'kept';\n"));
    QTest::newRow("cut short") << whole.left(whole.size() - 4) << "обрезан";
    // As long as a real copy but all zero, so its size gives nothing away; the missing header
    // does.
    QTest::newRow("filled with NUL bytes") << QByteArray(whole.size(), '\0') << "нет заголовка";
    QTest::newRow("another file") << QByteArray("#!/usr/bin/perl\n\nprint 1;\n") << "нет заголовка";
    QTest::newRow("empty") << QByteArray() << "нет заголовка";
    QByteArray changed = whole;
    // One byte is changed and the length kept, so the copy looks complete and only its checksum
    // can show the damage.
    changed[changed.size() - 3] = 'X';
    QTest::newRow("changed text") << changed << "контрольная сумма";
    QByteArray noField = whole;
    // One letter more and the field has another name, so the reader does not find "encoding". The
    // reason given must name that field.
    noField.replace("encoding: ", "encodings: ");
    QTest::newRow("a field missing") << noField << "нет поля encoding";
}

void tst_recovery::copyThatCannotBeReadIsReportedAndKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    // writeFile() makes no folders, and the damaged bytes are put in place by hand, so the folder
    // has to be there first.
    RecoveryFolder::ensure(folder());
    const RecoveryStore store(folder());
    const QString id = RecoveryStore::newId();
    writeFile(store.copyPath(id), bytes);

    RecoveryOffers offers(store, RecoveryStore::newId());
    offers.find();
    QVERIFY(!offers.isEmpty());
    // A damaged copy is offered all the same, but with nothing in its copy member: the message
    // gives the file's path and the reason, and recoveredText() throws. Code that shows an offer
    // must therefore look at copy before using it.
    QVERIFY(!offers.current().copy);
    QVERIFY2(offers.message().contains(QDir::toNativeSeparators(store.copyPath(id))), qPrintable(offers.message()));
    QVERIFY2(offers.message().contains(why), qPrintable(offers.message()));
    QVERIFY_THROWS_EXCEPTION(Failure, offers.recoveredText());
    // keep() passes on to the next offer, here none, and leaves the file as it is, byte for byte.
    // A person may still rescue something from it by hand.
    offers.keep();
    QVERIFY(offers.isEmpty());
    QCOMPARE(readFile(store.copyPath(id)), bytes);
    offers.find(); // offered again at the next start
    QVERIFY(!offers.isEmpty());
}

void tst_recovery::copyOfARunningProgramIsNotOffered()
{
    const RecoveryStore store(folder());
    const QString id = RecoveryStore::newId();
    store.write(id, textCopy("being typed"));
    // The lock is held by another process, as it would be by a second running program. The child
    // answers "locked" only once it has the lock, so find() below cannot come too early.
    std::unique_ptr<QProcess> holder(startChild(nullptr, {QStringLiteral("--hold-lock"), folder(), id}));
    QVERIFY(waitForLine(*holder, "locked"));

    RecoveryOffers offers(store, RecoveryStore::newId());
    offers.find();
    QVERIFY(offers.isEmpty());

    holder->kill(); // as kill -9: the lock file stays behind
    QVERIFY(holder->waitForFinished());
    QVERIFY(QFileInfo::exists(joinNative(folder(), id + QStringLiteral(".lock"))));
    // A lock file alone does not hide the copy: its holder is dead, so the same find() that gave
    // nothing before now gives the text.
    offers.find();
    QVERIFY(!offers.isEmpty());
    QCOMPARE(offers.current().copy->body, QByteArray("being typed"));
    // While it is offered here, another start does not offer it.
    RecoveryOffers second(store, RecoveryStore::newId());
    second.find();
    QVERIFY(second.isEmpty());
}

void tst_recovery::copyThatAddsNothingIsNotOffered_data()
{
    // The file on disk, the copy's kind and body (for a journal: an insertion of the body at
    // the start, none when it is empty), and whether it is offered.
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<bool>("journal");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("offered");
    QTest::newRow("the file's text") << QByteArray("print 1;\n") << false << QByteArray("print 1;\n") << false;
    // The file ends in CR LF and the copy has no line end at all. A difference of just the final
    // line end does not count as unsaved work.
    QTest::newRow("the file's text but its final line end") << QByteArray("print 1;\r\n") << false << QByteArray("print 1;") << false;
    QTest::newRow("a journal of no edit") << QByteArray("print 1;\n") << true << QByteArray() << false;
    QTest::newRow("a text of its own") << QByteArray("print 1;\n") << false << QByteArray("print 2;\n") << true;
    QTest::newRow("the file's text and more") << QByteArray("print 1;\n") << false << QByteArray("print 1;\nprint 2;\n") << true;
    QTest::newRow("a journal of an edit") << QByteArray("print 1;\n") << true << QByteArray("#") << true;
}

// A copy that holds nothing the file on disk lacks is not offered (and goes): there is nothing
// to choose between.
void tst_recovery::copyThatAddsNothingIsNotOffered()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, journal);
    QFETCH(QByteArray, body);
    QFETCH(bool, offered);
    const QString script = file(QStringLiteral("script.cgi"));
    writeFile(script, onDisk);
    const RecoveryStore store(folder());
    RecoveryCopy copy = textCopy(body, script);
    if (journal) {
        copy.kind = RecoveryCopy::Kind::Journal;
        copy.baseLength = onDisk.size();
        // textCopy() put the row's text in the body, but a journal's body is a run of edit
        // records. It is emptied first; an empty row leaves a journal of no edits.
        copy.body.clear();
        if (!body.isEmpty())
            EditJournal::addInsertion(copy.body, 0, body.constData(), body.size());
    }
    store.write(QStringLiteral("aaaa"), copy);
    RecoveryOffers offers(store, RecoveryStore::newId());
    offers.find();
    QCOMPARE(!offers.isEmpty(), offered);
    // find() removes a copy that adds nothing, it does not merely pass it over: one id is left
    // when the copy is offered, none when it is not.
    QCOMPARE(store.ids().size(), offered ? 1 : 0);
}

// Two copies of one script, a whole text and a journal, are offered before and after the file
// changes. The whole text can be given back in both cases; the journal needs the very bytes that
// its edits were made to.
void tst_recovery::changedOriginalIsSaid()
{
    const QString script = file(QStringLiteral("script.cgi"));
    writeFile(script, "print 1;\n");
    const RecoveryStore store(folder());
    RecoveryCopy text = textCopy("print 2;\n", script);
    RecoveryCopy journal = textCopy(QByteArray(), script);
    journal.kind = RecoveryCopy::Kind::Journal;
    // The length of "print 1;\n", the text that the edit applies to: "#" put in at 0 gives "#print
    // 1;\n".
    journal.baseLength = 9;
    EditJournal::addInsertion(journal.body, 0, "#", 1);
    store.write(QStringLiteral("aaaa"), text);
    store.write(QStringLiteral("bbbb"), journal);

    RecoveryOffers offers(store, RecoveryStore::newId());
    offers.find();
    // The whole text is the current offer here; keep() then moves on to the journal. The same
    // order holds after the second find().
    QVERIFY(!offers.message().contains(QStringLiteral("изменился")));
    offers.keep();
    QCOMPARE(offers.recoveredText(), QByteArray("#print 1;\n"));
    offers.keep();

    // Both texts are 9 bytes long, so a fingerprint that went by size alone would miss the change.
    writeFile(script, "print 3;\n"); // the same size, other bytes
    offers.find();
    QVERIFY2(offers.message().contains(QStringLiteral("Файл на диске изменился")), qPrintable(offers.message()));
    QCOMPARE(offers.recoveredText(), QByteArray("print 2;\n")); // a whole text comes back all the same
    offers.keep();
    QVERIFY(offers.current().diskChanged);
    QVERIFY_THROWS_EXCEPTION(Failure, offers.recoveredText()); // edits with nothing to apply them to
    offers.keep();
    // Neither the failed recovery nor the calls of keep() removed a copy.
    QCOMPARE(store.ids().size(), 2);
}

// A copy marked Discarded belongs to a text that the user left unsaved on the way out. It gets one
// offer: after keep() a second search finds nothing and the store is empty, whereas a Live copy
// stays and is offered again.
void tst_recovery::discardedCopyIsOfferedOnce()
{
    const RecoveryStore store(folder());
    RecoveryCopy copy = textCopy("left on purpose");
    copy.state = RecoveryCopy::State::Discarded;
    store.write(QStringLiteral("cccc"), copy);

    RecoveryOffers first(store, RecoveryStore::newId());
    first.find();
    QVERIFY(!first.isEmpty());
    QVERIFY2(first.message().startsWith(QStringLiteral("Текст, не сохранённый при выходе: неназван.cgi от ")),
             qPrintable(first.message()));
    QCOMPARE(first.recoveredText(), QByteArray("left on purpose"));
    first.keep();

    RecoveryOffers second(store, RecoveryStore::newId());
    second.find();
    QVERIFY(second.isEmpty());
    QCOMPARE(store.ids(), QStringList());
}

// Anyone who can list the folder sees the file names, so these must be the random id alone: 32
// hexadecimal digits and the suffix. Two copies of the same script get two unrelated names.
void tst_recovery::fileNamesDoNotTellThePath()
{
    const QString script = file(QStringLiteral("payroll-secret.cgi"));
    writeFile(script, "1");
    const RecoveryStore store(folder());
    store.write(RecoveryStore::newId(), textCopy("x", script));
    store.write(RecoveryStore::newId(), textCopy("y", script));
    const QStringList names = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(names.size(), 2);
    for (const QString &name : names)
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.korvel$")).match(name).hasMatch(), qPrintable(name));
}

void tst_recovery::folderIsTheOwnersAlone()
{
#ifdef Q_OS_WIN
    QSKIP("%LOCALAPPDATA% is the user's own");
#else
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // QFile::permissions() gives the rights of the file's owner and, apart from them, those of the
    // user running the test. The latter are masked out, so that the comparison is with the
    // owner's, group's and others' rights.
    const auto mode = [](const QString &path) {
        return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    };
    const RecoveryStore fresh(folder());
    fresh.write(RecoveryStore::newId(), textCopy("a"));
    QCOMPARE(mode(folder()), ownerOnly);

    const QString open = file(QStringLiteral("shared/korvel/recovery"));
    QVERIFY(QDir().mkpath(open));
    // Each hexadecimal digit is one party: owner, current user, group, others; 7 is read, write
    // and enter. The folder thus exists already and is open to all, and the next write must close
    // it.
    QVERIFY(QFile::setPermissions(open, QFile::Permissions(0x7777)));
    RecoveryStore(open).write(RecoveryStore::newId(), textCopy("b"));
    QCOMPARE(mode(open), ownerOnly);
#endif
}

// A copy that the file size limit (`ulimit -f`) cuts short fails with the system's reason, and
// the copy before it stays whole.
void tst_recovery::copyPastTheFileSizeLimitSaysWhy()
{
#ifndef Q_OS_LINUX
    QSKIP("a process's file size limit is POSIX's");
#else
    ProcessSignals::ignoreFileSizeSignal(); // as the program does: EFBIG, not SIGXFSZ
    const RecoveryStore store(folder());
    const QString id = RecoveryStore::newId();
    store.write(id, textCopy("small\n"));
    rlimit before{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Only the soft limit is lowered, to 65536 bytes; the hard one stays, so the process may raise
    // it again afterwards. The text written next is four times as long and cannot fit.
    small.rlim_cur = 64 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString reason;
    try {
        store.write(id, textCopy(QByteArray(256 * 1024, 'x')));
    } catch (const Failure &failure) {
        reason = failure.description();
    }
    // Put back before the checks, since a failing check returns at once and the limit would then
    // hold for the tests that follow. The exception was caught above for the same reason.
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &before), 0);
    QVERIFY2(reason.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(reason));
    // The failed write must not have touched the earlier copy, which is still read.
    QCOMPARE(store.read(id).body, QByteArray("small\n"));
#endif
}

// Under umask 000 every folder made on the way to the copies is the owner's alone: another
// user who could write in the cache folder above them could put a folder of theirs in the
// recovery folder's place.
void tst_recovery::foldersMadeUnderAnOpenUmaskAreTheOwnersAlone()
{
#ifndef Q_OS_LINUX
    QSKIP("the folders' modes are POSIX's");
#else
    // A QTemporaryDir is its owner's alone. With 0x7755 others may enter it, so what stops them
    // further down is the mode of the folders under test and not that of this one.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::Permissions(0x7755)));
    const QString cache = file(QStringLiteral("cache"));
    const QString copies = cache + QStringLiteral("/korvel/recovery");
    // The umask belongs to the whole process and takes rights away from what is created; at 0 it
    // takes none, so the modes come from the code alone. It is put back on both ways out, because
    // QFAIL returns from the test.
    const mode_t before = ::umask(0);
    try {
        RecoveryFolder::ensure(copies);
    } catch (const Failure &failure) {
        ::umask(before);
        QFAIL(qPrintable(failure.description()));
    }
    ::umask(before);
    for (const QString &made : {cache, cache + QStringLiteral("/korvel"), copies}) {
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(made).constData(), &info), 0);
        // The mask 07777 takes in the set-id and sticky bits besides the nine usual ones, so the
        // mode must be exactly 0700. On failure the message prints it in octal.
        QVERIFY2((info.st_mode & 07777) == 0700, qPrintable(QStringLiteral("%1: %2").arg(made).arg(info.st_mode & 07777, 0, 8)));
    }
    // As the attacker: another user cannot put anything in their place.
    const passwd *nobody = getpwnam("nobody");
    // The modes are checked by now, which any user can do. The rest needs root, to start a program
    // as somebody else, so the test ends here without being marked as skipped.
    if (geteuid() != 0 || !nobody)
        return;
    // The group and the extra groups are dropped along with the user id; otherwise the child could
    // still get in through a group of root's.
    const QStringList asNobody{QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                               QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups")};
    for (const QString &target : {cache + QStringLiteral("/theirs"), cache + QStringLiteral("/korvel/theirs")}) {
        // The folder must refuse the new entry: mkdir has to fail, and the next check looks that
        // nothing was made.
        QVERIFY(QProcess::execute(QStringLiteral("setpriv"), asNobody + QStringList{QStringLiteral("mkdir"), target}) != 0);
        QVERIFY2(!QFileInfo::exists(target), qPrintable(target));
    }
#endif
}

// As an attacker would: another user, on a machine where the cache folder above the copies is
// open to all, tries to list and read them.
void tst_recovery::anotherUserReadsNoCopy()
{
#ifndef Q_OS_LINUX
    QSKIP("another user is made with setpriv, on Linux");
#else
    const passwd *nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("another user is run by root (setpriv); this run is not root's");
    const QStringList asNobody{QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                               QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups")};
    const auto open = QFile::Permissions(0x7755);
    QVERIFY(QFile::setPermissions(m_dir->path(), open));
    const QString script = file(QStringLiteral("payroll.cgi"));
    writeFile(script, "my $salary = 1;\n");
    // Readable by all: the control below shows that nobody can run cat and reach this place.
    // Without it, the refusals could come from a setup that does not work at all.
    QVERIFY(QFile::setPermissions(script, QFile::Permissions(0x6644)));
    const RecoveryStore store(folder());
    const QString id = RecoveryStore::newId();
    store.write(id, textCopy("my $salary = 2;\n", script));
    store.write(id, textCopy("my $salary = 3;\n", script)); // and the previous copy
    // Runs a command as the other user and returns its exit code and output. Both output channels
    // are merged, so the search for "salary" covers error text too, and a failing check can show
    // why the command ended as it did.
    const auto run = [&](const QStringList &command) {
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QStringLiteral("setpriv"), asNobody + command);
        other.waitForFinished();
        return std::make_pair(other.exitCode(), other.readAll());
    };
    // The control: the other user does reach what is open to all beside the folder.
    QCOMPARE(run({QStringLiteral("cat"), script}).first, 0);
    for (const QString &path : {folder(), store.copyPath(id), store.copyPath(id) + QStringLiteral(".prev")}) {
        const auto [code, output] = run({QStringLiteral("cat"), path});
        // Both conditions are needed: a command may print part of a file and still end with an
        // error.
        QVERIFY2(code != 0 && !output.contains("salary"), qPrintable(path + QStringLiteral(": ") + QString::fromUtf8(output)));
    }
    QVERIFY(run({QStringLiteral("ls"), folder()}).first != 0);
    // Nor with the folder opened by mistake: each copy is its owner's alone too.
    QVERIFY(QFile::setPermissions(folder(), QFile::Permissions(0x7755)));
    QVERIFY(!run({QStringLiteral("cat"), store.copyPath(id)}).second.contains("salary"));
#endif
}

void tst_recovery::folderFollowsTheCacheSetting()
{
#ifdef Q_OS_WIN
    const QByteArray old = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", QDir::toNativeSeparators(m_dir->path()).toLocal8Bit());
    const QString expected = QDir::toNativeSeparators(m_dir->path() + QStringLiteral("/Korvel/recovery"));
    QCOMPARE(RecoveryFolder::path(), expected);
    qputenv("LOCALAPPDATA", old);
#else
    const QByteArray old = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", m_dir->path().toLocal8Bit());
    QCOMPARE(RecoveryFolder::path(), m_dir->path() + QStringLiteral("/korvel/recovery"));
    // The XDG rules take absolute paths alone, so a relative value counts as unset and the folder
    // is under ~/.cache.
    qputenv("XDG_CACHE_HOME", "relative/is/ignored");
    QCOMPARE(RecoveryFolder::path(), QDir::homePath() + QStringLiteral("/.cache/korvel/recovery"));
    qunsetenv("XDG_CACHE_HOME");
    QCOMPARE(RecoveryFolder::path(), QDir::homePath() + QStringLiteral("/.cache/korvel/recovery"));
    // qgetenv() gives a null array for a variable that was not set. In that case it stays unset,
    // as the line that unsets it left it, and later tests find the environment as it was.
    if (!old.isNull())
        qputenv("XDG_CACHE_HOME", old);
#endif
}

// A child writes copy after copy as fast as it can, each a different text; it is killed at a
// random moment, and what it left must read back whole.
void tst_recovery::killedWhileWritingLeavesAWholeCopy()
{
    const RecoveryStore store(folder());
    constexpr int kTrials = 24;
    // One kill may fall between two writes and prove little, so it is done again and again, each
    // time under a new id.
    for (int trial = 0; trial < kTrials; ++trial) {
        const QString id = RecoveryStore::newId();
        std::unique_ptr<QProcess> writer(startChild(nullptr, {QStringLiteral("--keep-writing"), folder(), id}));
        // The child says "written" after its first complete copy. From then on there is something
        // to read whenever the kill comes; an earlier kill could rightly leave nothing.
        QVERIFY(waitForLine(*writer, "written"));
        // In microseconds: somewhere from 0 to just under 40 ms.
        QThread::usleep(QRandomGenerator::global()->bounded(40000)); // the random moment of the kill
        writer->kill();
        // kill() does not wait. The read must not begin until the child has ended and can rename
        // no more files.
        QVERIFY(writer->waitForFinished());
        RecoveryCopy copy;
        try {
            copy = store.read(id);
        } catch (const Failure &failure) {
            QFAIL(qPrintable(QStringLiteral("trial %1: %2").arg(trial).arg(failure.description())));
        }
        // Each text is one letter repeated, its count in the path.
        QVERIFY(!copy.body.isEmpty());
        // The path gives the length and the first byte the letter, so the whole text can be
        // rebuilt. A mixture of two writes would differ in length or have two letters.
        QCOMPARE(copy.body, QByteArray(copy.path.toInt(), copy.body.at(0)));
        store.remove(id);
    }
}

void tst_recovery::journalReplays_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("edits"); // "+position text" or "-position length"
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("nothing") << QByteArray("abc") << QStringList() << QByteArray("abc");
    // Each position is counted in the text as the edits before it left it: "d" at 3 makes "abcd",
    // and then 4 is the new end.
    QTest::newRow("typing") << QByteArray("abc") << QStringList{"+3 d", "+4 e"} << QByteArray("abcde");
    QTest::newRow("at the start") << QByteArray("abc") << QStringList{"+0 x"} << QByteArray("xabc");
    QTest::newRow("delete then insert") << QByteArray("hello world") << QStringList{"-0 5", "+0 bye"}
                                        << QByteArray("bye world");
    QTest::newRow("all of it") << QByteArray("abc") << QStringList{"-0 3"} << QByteArray();
    // Step by step: "ab", then one byte at 1 goes and leaves "a", then "ц" is put in at 1.
    // Positions and lengths are in bytes, and that letter has two.
    QTest::newRow("into an empty text") << QByteArray() << QStringList{"+0 ab", "-1 1", "+1 ц"} << QByteArray("aц");
}

void tst_recovery::journalReplays()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, edits);
    QFETCH(QByteArray, result);
    QByteArray journal;
    for (const QString &edit : edits) {
        // The first blank divides the row's step, so inserted text may hold blanks of its own. For
        // "+3 d" the blank is at 2, the position is the one character "3" and the rest is "d".
        const qsizetype blank = edit.indexOf(QLatin1Char(' '));
        const qint64 position = edit.mid(1, blank - 1).toLongLong();
        const QByteArray rest = edit.mid(blank + 1).toUtf8();
        if (edit.startsWith(QLatin1Char('+')))
            EditJournal::addInsertion(journal, position, rest.constData(), rest.size());
        else
            EditJournal::addDeletion(journal, position, rest.toLongLong());
    }
    QCOMPARE(EditJournal::replay(text, journal), result);
}

// A journal read with the wrong text, or not whole, must throw and not give back a text that was
// never there. The three cases are an insertion beyond the end, a deletion longer than what is
// left and a record cut off.
void tst_recovery::journalThatDoesNotFitIsRefused()
{
    QByteArray pastTheEnd;
    EditJournal::addInsertion(pastTheEnd, 10, "x", 1);
    QVERIFY_THROWS_EXCEPTION(Failure, EditJournal::replay("abc", pastTheEnd));
    QByteArray tooLong;
    // From position 1 of "abc" there are 2 bytes to the end, fewer than the 5 to be deleted.
    EditJournal::addDeletion(tooLong, 1, 5);
    QVERIFY_THROWS_EXCEPTION(Failure, EditJournal::replay("abc", tooLong));
    QByteArray cut;
    // The record announces six bytes, and after chop() just four of them follow.
    EditJournal::addInsertion(cut, 0, "abcdef", 6);
    cut.chop(2);
    QVERIFY_THROWS_EXCEPTION(Failure, EditJournal::replay("abc", cut));
}

void tst_recovery::differencesAreShownLineByLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("diff");
    QTest::newRow("same") << QByteArray("a\nb\n") << QByteArray("a\nb\n") << "--- disk\n+++ copy\n(отличий нет)\n";
    QTest::newRow("one line changed, context around")
        << QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n9\n") << QByteArray("1\n2\n3\n4\nfive\n6\n7\n8\n9\n")
        << "--- disk\n+++ copy\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n";
    // The CR is not shown, so the lines read alike for both kinds of line end. Two lines before
    // and three after give "-1,2 +1,3".
    QTest::newRow("added at the end, CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\nc\r\n")
                                             << "--- disk\n+++ copy\n@@ -1,2 +1,3 @@\n a\n b\n+c\n";
    // An empty text counts as no lines, "-1,0". The last line has no line end of its own, but the
    // output gives it one.
    QTest::newRow("never saved") << QByteArray() << QByteArray("новый\nтекст")
                                 << "--- disk\n+++ copy\n@@ -1,0 +1,2 @@\n+новый\n+текст\n";
    // "y" and "z" are the longest run of lines common to both, so they stay as context, and "x" is
    // taken out above them and put in below.
    QTest::newRow("lines moved") << QByteArray("x\ny\nz\n") << QByteArray("y\nz\nx\n")
                                 << "--- disk\n+++ copy\n@@ -1,3 +1,3 @@\n-x\n y\n z\n+x\n";
}

void tst_recovery::differencesAreShownLineByLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, diff);
    QCOMPARE(LineDiff::unified(before, after, QStringLiteral("disk"), QStringLiteral("copy")), diff);
}

namespace {

// A keeper over a text that the test changes, as the pane would be.
struct KeptText
{
    // Declared before the keeper and so destroyed after it: the keeper may ask for the text once
    // more while it ends. Changing the order of the two members would have it read a destroyed
    // array.
    QByteArray text;
    RecoveryKeeper keeper;
    // The keeper holds a function bound to this object's address, so a KeptText must stay where it
    // was made. From journalFrom bytes on, a text is kept as a journal; tests pass 100 to get
    // there with small texts.
    KeptText(const QString &folder, qint64 journalFrom = RecoveryKeeper::kJournalFrom)
        : keeper(folder, [this] { return std::optional<QByteArray>(text); }, {}, journalFrom)
    {}
    // The text is changed before the keeper is told, so a request for it always finds the edit in
    // place. An insertion is reported as 0 bytes removed.
    void insert(qint64 position, const QByteArray &bytes)
    {
        text.insert(position, bytes);
        keeper.edited(position, 0, bytes.constData(), bytes.size());
    }
    void remove(qint64 position, qint64 length)
    {
        text.remove(position, length);
        keeper.edited(position, length, nullptr, 0);
    }
    bool copied() const { return QFileInfo::exists(keeper.store().copyPath(keeper.id())); }
    RecoveryCopy copy() const { return keeper.store().read(keeper.id()); }
};

} // namespace

void tst_recovery::keeperCopiesAfterAPause()
{
    KeptText kept(folder());
    // The four values are the path, the encoding, the line end and the length of the text that
    // later edits are made to. An empty path is a document never saved.
    kept.keeper.documentReset({QString(), TextEncoding::Utf8, LineEnd::CrLf, 0});
    kept.insert(0, "typed");
    QVERIFY(!kept.copied()); // not at once: a second after typing pauses
    // The macro runs the event loop while it waits, which is what lets the keeper's pause run out.
    QTRY_VERIFY_WITH_TIMEOUT(kept.copied(), 30000);
    const RecoveryCopy copy = kept.copy();
    QCOMPARE(copy.body, QByteArray("typed"));
    QVERIFY(copy.untitled());
    QCOMPARE(copy.lineEnd, LineEnd::CrLf);
    QCOMPARE(copy.kind, RecoveryCopy::Kind::Text);
}

void tst_recovery::keeperCopiesWhileEditsGoOn()
{
    KeptText kept(folder());
    kept.keeper.documentReset({QString(), TextEncoding::Utf8, LineEnd::Lf, 0});
    QTimer typing; // a key every 100 ms: typing never pauses for a second
    connect(&typing, &QTimer::timeout, this, [&] { kept.insert(kept.text.size(), "k"); });
    typing.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(kept.copied(), 60000);
    // The timer still running shows that the copy was made between keystrokes and not after a
    // pause. The loop is not entered between here and stop(), so the text grows no further.
    QVERIFY(typing.isActive());
    typing.stop();
    const QByteArray copied = kept.copy().body;
    QVERIFY(!copied.isEmpty());
    // How many keys had come by the time of the copy is left to chance, so the test asks for a run
    // of "k" of whatever length the copy has.
    QCOMPARE(copied, QByteArray(copied.size(), 'k'));
}

void tst_recovery::keeperRemovesTheCopyWhenTheTextIsSaved()
{
    const QString script = file(QStringLiteral("saved.cgi"));
    KeptText kept(folder());
    kept.keeper.documentReset({QString(), TextEncoding::Utf8, LineEnd::Lf, 0});
    kept.insert(0, "print 1;");
    // writeNow() asks for the copy without the pause, and finishWrites() returns when it is on
    // disk. Reading right after the first call alone could come too early.
    kept.keeper.writeNow();
    kept.keeper.finishWrites();
    QVERIFY(kept.copied());
    QVERIFY(kept.keeper.hasUnsavedChanges());

    writeFile(script, "print 1;\n");
    // AsSaved says that the file on disk holds this text. The lengths differ on purpose: the text
    // has 8 bytes, the file 9 with the line end that the save added.
    kept.keeper.documentReset({script, TextEncoding::Utf8, LineEnd::Lf, kept.text.size()},
                              RecoveryKeeper::OnDisk::AsSaved);
    kept.keeper.finishWrites();
    QVERIFY(!kept.copied());
    QVERIFY(!kept.keeper.hasUnsavedChanges());
    QCOMPARE(kept.keeper.store().ids(), QStringList());

    kept.insert(0, "#");
    kept.keeper.writeNow();
    kept.keeper.finishWrites();
    const RecoveryCopy copy = kept.copy();
    QCOMPARE(copy.path, script);
    // The fingerprint has to be that of the file after the save; an older one would make the next
    // offer claim that the file had changed.
    QCOMPARE(copy.disk, DiskFingerprint::of(script)); // the file as saved
    QCOMPARE(copy.body, QByteArray("#print 1;"));
}

void tst_recovery::keeperEndingKeepsTheUnsavedText()
{
    QString id;
    {
        KeptText kept(folder());
        id = kept.keeper.id();
        kept.keeper.documentReset({QString(), TextEncoding::Utf8, LineEnd::Lf, 0});
        kept.insert(0, "first");
        kept.keeper.writeNow();
        // Put in after the 5 bytes of "first". No write is asked for: the keeper's destructor, at
        // the closing brace, has to take this edit along.
        kept.insert(5, " and last"); // typed just before the end, not yet copied
    }
    const RecoveryStore store(folder());
    const RecoveryCopy copy = store.read(id);
    // An orderly end marks the copy Discarded, not Live, so that the next start offers it once.
    QCOMPARE(copy.state, RecoveryCopy::State::Discarded);
    QCOMPARE(copy.body, QByteArray("first and last"));
    QCOMPARE(store.ids(), QStringList{id});
    QVERIFY(!QFileInfo::exists(joinNative(folder(), id + QStringLiteral(".lock"))));
}

void tst_recovery::keeperEndingWithAllSavedLeavesNothing()
{
    {
        KeptText kept(folder());
        kept.keeper.documentReset({QString(), TextEncoding::Utf8, LineEnd::Lf, 0});
        kept.insert(0, "first");
        // The write is not waited for, so the reset after it may meet a copy still on its way.
        // That copy must not be left behind either.
        kept.keeper.writeNow();
        kept.keeper.documentReset({QString(), TextEncoding::Utf8, LineEnd::Lf, 0}); // New
    }
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList()); // the lock too
}

void tst_recovery::largeDocumentIsKeptAsAJournal()
{
    // A save added the final line end: the edits are to the text without it.
    const QByteArray onDisk = QByteArray("print 'ü';\n").repeated(20) + "exit";
    const QString script = file(QStringLiteral("large.cgi"));
    writeFile(script, onDisk + "\n");
    QByteArray edited, journal;
    {
        // The text has 20 lines of 12 bytes ("ü" takes two) and the four of "exit", 244 in all.
        // That is over the 100 given here, so it is kept as a journal.
        KeptText kept(folder(), 100);
        kept.text = onDisk;
        kept.keeper.documentReset({script, TextEncoding::Utf8, LineEnd::Lf, onDisk.size()},
                                  RecoveryKeeper::OnDisk::AsSaved);
        kept.insert(0, "#!/usr/bin/perl\n");
        // After 16 bytes were put in front, 20 is byte 4 of the first old line. The six bytes from
        // there are "t", the blank, a quotation mark, both bytes of "ü" and the other mark, so no
        // letter is cut in two.
        kept.remove(20, 6);
        // Goes directly behind "exit", where the file on disk has its line end. Replaying the
        // edits on the file with that line end would put the text in a different place.
        kept.insert(kept.text.size(), "exit;");
        kept.keeper.writeNow();
        kept.keeper.finishWrites();
        const RecoveryCopy copy = kept.copy();
        QCOMPARE(copy.kind, RecoveryCopy::Kind::Journal);
        QVERIFY2(copy.body.size() < 100, "the edits alone, not the text");
        edited = kept.text;
        journal = copy.body;
    } // the program ends: the copy is no longer written
    RecoveryOffers offers(RecoveryStore(folder()), RecoveryStore::newId());
    offers.find();
    QVERIFY(!offers.isEmpty());
    QVERIFY(!offers.current().diskChanged);
    // Rebuilt from the file and the journal alone: the KeptText that held the edited text is gone
    // by now.
    QCOMPARE(offers.recoveredText(), edited);
    QCOMPARE(offers.journal(), journal);
}

void tst_recovery::journalTurnsIntoTextWhenItOutgrowsIt()
{
    const QString script = file(QStringLiteral("large.cgi"));
    writeFile(script, QByteArray(200, 'a'));
    KeptText kept(folder(), 100);
    kept.text = QByteArray(200, 'a');
    // 200 bytes are over the limit of 100, so this document begins as a journal.
    kept.keeper.documentReset({script, TextEncoding::Utf8, LineEnd::Lf, 200});
    for (int i = 0; i < 20; ++i) // each edit's record is longer than the text it changes
        kept.insert(i, "b");
    // Twenty single bytes make the text 220 long, while the records of the edits have grown past
    // what a journal may take. The copy must then hold the text itself, with no records.
    kept.keeper.writeNow();
    kept.keeper.finishWrites();
    const RecoveryCopy copy = kept.copy();
    QCOMPARE(copy.kind, RecoveryCopy::Kind::Text);
    QCOMPARE(copy.body, kept.text);
}

// A journal's edits need the file as they found it: it is kept beside the copy, and when the
// file changed before it could be kept, the text itself is copied instead.
void tst_recovery::journalKeepsWhatItsEditsAreMadeTo()
{
    const QString script = file(QStringLiteral("large.cgi"));
    writeFile(script, QByteArray(2000, 'a'));
    KeptText kept(folder(), 100);
    kept.text = QByteArray(2000, 'a');
    kept.keeper.documentReset({script, TextEncoding::Utf8, LineEnd::Lf, 2000});
    kept.insert(0, "b");
    kept.keeper.writeNow();
    kept.keeper.finishWrites();
    QCOMPARE(kept.copy().kind, RecoveryCopy::Kind::Journal);
    // The base is the file as it was before the edit, without the "b": that is what the journal is
    // replayed on.
    QCOMPARE(readFile(kept.keeper.store().basePath(kept.keeper.id())), QByteArray(2000, 'a'));

    // Read again, then changed on disk before the first edit is copied.
    kept.keeper.documentReset({script, TextEncoding::Utf8, LineEnd::Lf, 2001});
    // Lets the work that the reset started come to its end before the file is changed, so the
    // steps keep their order.
    kept.keeper.finishWrites();
    // The same length as before but other bytes, so the size does not give the change away.
    writeFile(script, QByteArray(2000, 'c'));
    kept.insert(0, "d");
    kept.keeper.writeNow();
    kept.keeper.finishWrites();
    // The writer's word that the file is not the one read comes through the window's events;
    // the whole copy it asks for is written before the copy is read (never while it is written:
    // Windows would refuse its rename over a file held open).
    QCoreApplication::processEvents();
    kept.keeper.finishWrites();
    QCOMPARE(kept.copy().kind, RecoveryCopy::Kind::Text);
    QCOMPARE(kept.copy().body, kept.text);
    // A whole text needs nothing to be replayed on, so the base kept for the earlier journal has
    // to go.
    QVERIFY(!QFileInfo::exists(kept.keeper.store().basePath(kept.keeper.id())));
}

void tst_recovery::failedWritesAreSaidOnceAndEditingGoesOn()
{
    // The path leads through a plain file, so no folder can be made there, whoever runs the test.
    // Taking rights away would not stop root.
    const QString blocker = file(QStringLiteral("not-a-folder"));
    writeFile(blocker, "a file where the folder would be");
    KeptText kept(joinNative(blocker, QStringLiteral("recovery")));
    QSignalSpy said(&kept.keeper, &RecoveryKeeper::writeFailed);
    kept.keeper.documentReset({QString(), TextEncoding::Utf8, LineEnd::Lf, 0});
    for (int i = 0; i < 3; ++i) {
        kept.insert(0, "x");
        kept.keeper.writeNow();
        kept.keeper.finishWrites();
    }
    // Three writes failed, one message is due. The signal comes through the event loop, so the
    // test waits for it.
    QTRY_COMPARE(said.count(), 1);
    kept.insert(0, "y");
    kept.keeper.writeNow();
    kept.keeper.finishWrites();
    // Gives a second message the chance to arrive; without this the count of 1 would prove nothing
    // about the fourth failure.
    QCoreApplication::processEvents();
    QCOMPARE(said.count(), 1);
    QVERIFY(said.first().first().toString().contains(QStringLiteral("not-a-folder")));
    // Each insertion was at the start, so the last letter stands first. The failures took nothing
    // from the text.
    QCOMPARE(kept.text, QByteArray("yxxx"));
}

namespace {

// Child processes of the tests above.
int holdLock(const QString &folder, const QString &id)
{
    // Kept in a variable because the lock lasts as long as this object, which is until the
    // function returns or the process is killed.
    auto lock = RecoveryStore(folder).tryLock(id);
    std::puts(lock ? "locked" : "not locked");
    // Standard output to a pipe is buffered in blocks, so without the flush the parent would not
    // see the line while this process waits.
    std::fflush(stdout);
    // Blocks on the pipe from the parent. Should the parent end without a kill, the pipe closes,
    // getchar() returns and the child does not linger.
    std::getchar(); // until the parent ends this process
    return 0;
}

// Has no way out of the loop; the parent's kill ends it. Each round writes under the same id, so
// the kill meets the replacing of one copy by the next.
int keepWriting(const QString &folder, const QString &id)
{
    const RecoveryStore store(folder);
    for (int n = 1;; ++n) {
        // A few hundred kilobytes, so that a kill falls inside a write as often as not.
        const int length = 100000 + (n * 7919) % 300000;
        // For n = 1 the length is 107919 and the letter "b". Length and letter both change from
        // one round to the next, so parts of two copies cannot pass for one.
        RecoveryCopy copy = textCopy(QByteArray(length, char('a' + n % 26)));
        // Set after textCopy(), which would otherwise take the number for a file and look for its
        // fingerprint. The parent reads the length back from here.
        copy.path = QString::number(length);
        store.write(id, copy);
        if (n == 1) {
            std::puts("written");
            std::fflush(stdout);
        }
    }
}

} // namespace

// Written out in place of a QtTest macro because the executable also serves as the child process.
// The child's options are looked at before the test object is made; other arguments go on to
// QtTest.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Four with the program's own name: the option, the folder and the id follow it.
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--hold-lock"))
        return holdLock(arguments[2], arguments[3]);
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--keep-writing"))
        return keepWriting(arguments[2], arguments[3]);
    tst_recovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recovery.moc"

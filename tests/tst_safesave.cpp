// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "document/DocumentFile.h"
#include "platform/OldContentCopy.h"
#include "platform/ProcessSignals.h"
#include "platform/SafeFileWriter.h"
#include "support/MissingPart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Saves real files and then looks at what is left: content, mode, owner, links, folder entries and
// copies of the old content. A save normally replaces the file by a rename, but writes in place
// over a copy when the file has a second link or its folder takes no new files. Saves that must be
// killed, traced or run as another user happen in the child program safe_write_child. The tests
// share one temporary cache folder set up by initTestCase, and several expect it to be empty, so a
// test must leave no copy there. Some cases need root and others an unprivileged user, and they
// are skipped in the wrong run.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opening for writing empties an existing file but keeps its inode. A new file gets default
// permissions, so tests that care about the mode set it afterwards.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// lstat describes a symbolic link itself and not its target, which the link test relies on. The
// structure starts zeroed, so a path that cannot be read gives mode 0 and matches no expected
// mode.
struct stat statOf(const QString &path)
{
    struct stat st
    {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

bool changeMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Gives the same file a second name. A save that replaced one name by a rename would separate the
// two, which is why such files are written in place.
bool hardLink(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Hidden and System are included so that a temporary file with a leading dot or a dangling
// symbolic link is seen as well. The list is sorted by name, so it can be compared directly.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

bool isRoot()
{
    return ::geteuid() == 0;
}

// The system's wording for an error number, in the form the failure message is expected to
// contain.
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Cases that only an unprivileged user shows (root writes anywhere) run in the program's
// second run under setpriv (see run_unprivileged.sh), which sets KORVEL_TEST_UNPRIVILEGED:
// there, a root user means the run is not what it claims, and the test fails.
bool skipUnlessUnprivileged()
{
    if (!isRoot())
        return false;
    if (qEnvironmentVariableIsSet("KORVEL_TEST_UNPRIVILEGED"))
        qFatal("the unprivileged run is running as root");
    return true;
}

// A macro because QSKIP returns from the function it stands in, and from a helper it would not end
// the test. The do-while makes it one statement, so it can follow an if without braces.
#define REQUIRE_UNPRIVILEGED()                                                                                         \
    do {                                                                                                               \
        if (skipUnlessUnprivileged())                                                                                  \
            QSKIP("root writes anywhere: this case runs in tst_safesave_unprivileged");                                \
    } while (false)

// A small tmpfs, unmounted when it goes.
struct SmallDisk
{
    QString folder;
    // False when the mount was refused, for example for lack of privileges. The caller then skips,
    // and the destructor unmounts nothing.
    bool mounted = false;
    SmallDisk(const QString &path, const char *options) : folder(path)
    {
        QDir().mkpath(folder);
        mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options) == 0;
    }
    // Changes the mounted disk's flags and keeps its files, so a test can prepare the old file
    // first and close the disk afterwards.
    bool remountReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~SmallDisk()
    {
        // MNT_DETACH takes the disk out of the tree at once even if something still has a file
        // open on it, so the temporary folder around it can be removed.
        if (mounted)
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }
};

// The file size limit of this process, lowered while it lives (SIGXFSZ is ignored as the
// program ignores it, so the write fails with EFBIG).
struct FileSizeLimit
{
    rlimit before{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before);
        // Lowers the soft limit and keeps the hard one. A process without privileges may raise its
        // soft limit up to the hard one, so the destructor can put the old value back.
        const rlimit lower{bytes, before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before); }
};

// 65569 bytes: 64 KiB of "o" and a 33-byte tail. This lies between the 32 KiB and 512 KiB of the
// kill tests and fits the 256 KiB disk and the 128 KiB size limit of failedSave. The different
// tail makes a cut or partly overwritten file noticeable.
const QByteArray kOld = QByteArray(64 * 1024, 'o') + "\nthe last line of the old script\n";

} // namespace

class tst_safesave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void executableKeepsItsMode();
    void symbolicLinkKeepsPointingAtItsTarget_data();
    void symbolicLinkKeepsPointingAtItsTarget();
    void hardLinkKeepsSharingTheFile();
    void newFileIsMade();
    void ownerAndGroupKept();
    void lostOwnerIsNoFailure();
    void readOnlyFolderWrittenInPlace();
    void failedSave_data();
    void failedSave();
    void killLeavesTheOldContentWhole_data();
    void killLeavesTheOldContentWhole();
    void killOnAFileSystemWithoutUnnamedFiles_data();
    void killOnAFileSystemWithoutUnnamedFiles();
    void temporaryOfARunningSaveIsKept();
    void copyLeftByAnEarlierSaveIsKept();
    void folderSyncedAfterTheRename();
    void settingsNeverWrittenInPlace();

private:
    // Lives as long as the test object, so its path stays valid for all tests and their child
    // processes, and it is deleted at the end.
    QTemporaryDir m_cache;
};

void tst_safesave::initTestCase()
{
    QVERIFY(m_cache.isValid());
    // Copies that the folder of a file does not take go here, for this program and its children.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    // Proves that the variable is heeded before any test writes: otherwise copies would go to the
    // user's real cache. This runs ahead of the _data functions too, one of which puts the cache
    // folder in its rows.
    QCOMPARE(OldContentCopy::cacheFolder(), m_cache.filePath(QStringLiteral("korvel")));
    ProcessSignals::ignoreFileSizeSignal();
}

// After a save, a folder holds what it held (no temporary file, no copy), with the new text in
// the file; the copy in the cache folder is gone too.
void expectSavedWithNothingLeft(const QString &folder, const QString &path, const QStringList &expectedEntries)
{
    // The tests save "new text" without a line end, and the writer adds the LF.
    QCOMPARE(readAll(path), QByteArray("new text\n"));
    QCOMPARE(entries(folder), expectedEntries);
    QCOMPARE(OldContentCopy::leftFor(path), QStringList());
}

void tst_safesave::executableKeepsItsMode()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("script.cgi"));
    writeAll(path, "old\n");
    // A file made anew by an ordinary open has no execute bits, so finding 0750 afterwards means
    // that the mode was carried over.
    QVERIFY(changeMode(path, 0750));

    DocumentFile::write(path, "new text", LineEnd::Lf, TextEncoding::Utf8);

    expectSavedWithNothingLeft(folder.path(), path, {"script.cgi"});
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    QCOMPARE(statOf(path).st_mode & 07777, mode_t(0750));
}

void tst_safesave::symbolicLinkKeepsPointingAtItsTarget_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("symbolic link") << true;
    // The link points to a file that does not exist yet. Saving has to create that file and leave
    // the link as it is.
    QTest::newRow("dangling symbolic link") << false;
}

void tst_safesave::symbolicLinkKeepsPointingAtItsTarget()
{
    QFETCH(bool, targetExists);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("script.cgi"));
    const QString target = folder.filePath(QStringLiteral("real.cgi"));
    if (targetExists)
        writeAll(target, "old\n");
    // The target is given relative to the link's folder. symLinkTarget() returns it as an absolute
    // path, hence the absolute path in the comparison below.
    QVERIFY(QFile::link(QStringLiteral("real.cgi"), path));

    DocumentFile::write(path, "new text", LineEnd::Lf, TextEncoding::Utf8);

    expectSavedWithNothingLeft(folder.path(), path, {"real.cgi", "script.cgi"});
    QVERIFY(S_ISLNK(statOf(path).st_mode));
    QCOMPARE(QFileInfo(path).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    QCOMPARE(readAll(target), QByteArray("new text\n"));
}

void tst_safesave::hardLinkKeepsSharingTheFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("script.cgi"));
    const QString other = folder.filePath(QStringLiteral("other-link.cgi"));
    writeAll(path, "old\n");
    QVERIFY(hardLink(path, other));
    const ino_t inode = statOf(path).st_ino;

    DocumentFile::write(path, "new text", LineEnd::Lf, TextEncoding::Utf8);

    expectSavedWithNothingLeft(folder.path(), path, {"other-link.cgi", "script.cgi"});
    // The same inode shows that the text was written into the existing file. A rename would have
    // put a new inode under this name and left "old" under the other.
    QCOMPARE(statOf(path).st_ino, inode);
    QCOMPARE(readAll(other), QByteArray("new text\n"));
}

void tst_safesave::newFileIsMade()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("script.cgi"));

    DocumentFile::write(path, "new text", LineEnd::Lf, TextEncoding::Utf8);

    expectSavedWithNothingLeft(folder.path(), path, {"script.cgi"});
}

void tst_safesave::ownerAndGroupKept()
{
    if (!isRoot())
        QSKIP("only a privileged process may give a file to another owner");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("a.cgi"));
    writeAll(path, "old\n");
    QVERIFY(::chown(QFile::encodeName(path).constData(), 1, 1) == 0);
    QVERIFY(changeMode(path, 06755)); // after chown, which clears the set-id bits
    DocumentFile::write(path, "new", LineEnd::Lf, TextEncoding::Utf8);
    QCOMPARE(statOf(path).st_uid, uid_t(1));
    QCOMPARE(statOf(path).st_gid, gid_t(1));
    // The set-id bits are the delicate part: on Linux a change of owner clears them on an
    // executable file, so they survive only if the mode is set after the owner.
    QCOMPARE(statOf(path).st_mode & 07777, mode_t(06755));
    QCOMPARE(readAll(path), QByteArray("new\n"));
}

// A user who may write another user's script saves it as their own, with its mode: only
// root can keep the owner, and that is no failure.
void tst_safesave::lostOwnerIsNoFailure()
{
    if (!isRoot())
        QSKIP("the other user's file is made by root, the save then runs as nobody");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // QTemporaryDir opens its folder to the owner alone. The other user needs to enter it and to
    // create and rename files in it.
    QVERIFY(changeMode(folder.path(), 0777));
    const QString child = folder.filePath(QStringLiteral("safe_write_child"));
    // Copied into the open folder because the folder of the build may be closed to the other user.
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/safe_write_child"), child));
    QVERIFY(changeMode(child, 0755));
    const QString path = folder.filePath(QStringLiteral("shared.cgi"));
    writeAll(path, "old\n");
    // The write bit for others is what allows nobody to save this file. It must also be in the
    // mode after the save.
    QVERIFY(changeMode(path, 0757));

    QProcess save;
    save.start(QStringLiteral("setpriv"),
               {"--reuid=nobody", "--regid=nogroup", "--clear-groups", child, path, "5", "0"});
    QVERIFY(save.waitForFinished(30000));
    QVERIFY2(save.exitStatus() == QProcess::NormalExit && save.exitCode() == 0,
             save.readAllStandardError().constData());

    // The child was asked for a size of 5: five "n" and the line end that the writer adds.
    QCOMPARE(readAll(path), QByteArray("nnnnn\n"));
    QCOMPARE(statOf(path).st_mode & 07777, mode_t(0757));
    QCOMPARE(statOf(path).st_uid, uid_t(65534));
}

// An existing file in a folder that takes no temporary file is written in place, over a copy
// in the cache folder that goes once the new text is on the disk.
void tst_safesave::readOnlyFolderWrittenInPlace()
{
    REQUIRE_UNPRIVILEGED();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString existing = folder.filePath(QStringLiteral("a.cgi"));
    writeAll(existing, "old\n");
    QVERIFY(changeMode(existing, 0750));
    const ino_t inode = statOf(existing).st_ino;
    // Without write permission on the folder no name can be added or replaced in it, but the file
    // itself can still be opened for writing by its owner.
    QVERIFY(changeMode(folder.path(), 0555));

    DocumentFile::write(existing, "new", LineEnd::Lf, TextEncoding::Utf8);
    const QStringList left = entries(folder.path());
    // Restored before the checks, since a failed check returns at once and QTemporaryDir could not
    // empty a folder it may not write to. The listing above was taken while the folder was still
    // closed.
    QVERIFY(changeMode(folder.path(), 0755));

    QCOMPARE(readAll(existing), QByteArray("new\n"));
    QCOMPARE(statOf(existing).st_ino, inode);
    QCOMPARE(statOf(existing).st_mode & 07777, mode_t(0750));
    QCOMPARE(left, QStringList{"a.cgi"});
    QCOMPARE(entries(OldContentCopy::cacheFolder()), QStringList());
}

void tst_safesave::failedSave_data()
{
    // What stands in the save's way: a small disk (full, or remounted read only), a file size
    // limit, or modes on the file and its folder (-1: left as made), which only an unprivileged
    // user meets.
    QTest::addColumn<bool>("smallDisk");
    QTest::addColumn<bool>("readOnlyDisk");
    QTest::addColumn<int>("sizeLimit");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("severalLinks");
    QTest::addColumn<bool>("newFile");
    QTest::addColumn<int>("error");

    // The disk of 256 KiB holds the old file, but not the new text of 1 MiB as well, so the space
    // runs out in the middle of the save.
    QTest::newRow("full disk") << true << false << 0 << -1 << -1 << false << false << ENOSPC;
    // The second link rules out a rename, so the old text under both names is itself at stake when
    // the space runs out.
    QTest::newRow("full disk, hard link written in place") << true << false << 0 << -1 << -1 << true << false << ENOSPC;
    QTest::newRow("file size limit") << false << false << 128 * 1024 << -1 << -1 << false << false << EFBIG;
    QTest::newRow("file size limit, hard link written in place") << false << false << 128 * 1024 << -1 << -1 << true << false << EFBIG;
    QTest::newRow("read-only file system") << true << true << 0 << -1 << -1 << false << false << EROFS;
    // The folder would allow a rename over the file, but a file without write permission must not
    // be replaced by that route.
    QTest::newRow("read-only file") << false << false << 0 << 0555 << -1 << false << false << EACCES;
    QTest::newRow("read-only file with a hard link") << false << false << 0 << 0555 << -1 << true << false << EACCES;
    QTest::newRow("read-only file in a read-only folder") << false << false << 0 << 0555 << 0555 << false << false << EACCES;
    QTest::newRow("new file in a read-only folder") << false << false << 0 << -1 << 0555 << false << true << EACCES;
    // Without the search bit the names in the folder cannot be reached, so the file's own
    // permissions do not come into it.
    QTest::newRow("folder without search permission") << false << false << 0 << -1 << 0600 << false << false << EACCES;
    QTest::newRow("new file, folder without search permission") << false << false << 0 << -1 << 0600 << false << true << EACCES;
}

// Whatever the save meets, the old file stays byte for byte as it was with its mode, nothing
// is left beside it or in the cache folder, and the message names the file and gives the
// system's reason.
void tst_safesave::failedSave()
{
    QFETCH(bool, smallDisk);
    QFETCH(bool, readOnlyDisk);
    QFETCH(int, sizeLimit);
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(bool, severalLinks);
    QFETCH(bool, newFile);
    QFETCH(int, error);

    if (fileMode >= 0 || folderMode >= 0)
        REQUIRE_UNPRIVILEGED();
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // Declared after base and therefore destroyed before it: the disk is unmounted first, then the
    // folder it was mounted in is removed.
    std::unique_ptr<SmallDisk> disk;
    QString folder = base.path();
    if (smallDisk) {
        disk = std::make_unique<SmallDisk>(base.filePath(QStringLiteral("small")), "size=256k");
        if (!disk->mounted)
            QSKIP("mounting a small tmpfs needs privileges this run does not have");
        folder = disk->folder;
    }
    const QString path = folder + QStringLiteral("/script.cgi");
    if (!newFile) {
        writeAll(path, kOld);
        QVERIFY(changeMode(path, 0755));
    }
    if (severalLinks)
        QVERIFY(hardLink(path, folder + QStringLiteral("/link.cgi")));
    const QStringList before = entries(folder);

    QString reason;
    {
        // What stands in the way is taken away again before the checks, whatever happens.
        auto undo = qScopeGuard([&] {
            if (folderMode >= 0)
                changeMode(folder, 0755);
            if (fileMode >= 0)
                changeMode(path, 0755);
        });
        if (readOnlyDisk)
            QVERIFY(disk->remountReadOnly());
        if (fileMode >= 0)
            QVERIFY(changeMode(path, mode_t(fileMode)));
        if (folderMode >= 0)
            QVERIFY(changeMode(folder, mode_t(folderMode)));
        // Declared last in this block, so the old limit is back before the guard runs and before
        // the checks.
        std::unique_ptr<FileSizeLimit> limit;
        if (sizeLimit > 0)
            limit = std::make_unique<FileSizeLimit>(rlim_t(sizeLimit));
        try {
            DocumentFile::write(path, QByteArray(1024 * 1024, 'n'), LineEnd::Lf, TextEncoding::Utf8);
        } catch (const Failure &failure) {
            // A save that succeeds leaves the reason empty, and the first check after the block
            // turns that into a failure.
            reason = failure.description();
        }
    }

    QVERIFY2(!reason.isEmpty(), "the save fails");
    QVERIFY2(reason.startsWith(QStringLiteral("Не удалось сохранить файл %1:\n").arg(path)), qPrintable(reason));
    QVERIFY2(reason.contains(systemText(error)), qPrintable(reason));
    QCOMPARE(entries(folder), before);
    // Also covers saves that got as far as making a copy: once the old file is whole, the copy
    // must not stay behind.
    QCOMPARE(entries(OldContentCopy::cacheFolder()), QStringList());
    if (!newFile) {
        QVERIFY2(readAll(path) == kOld, "the old file is byte for byte as it was");
        QCOMPARE(statOf(path).st_mode & 07777, mode_t(0755));
    }
}

void tst_safesave::killLeavesTheOldContentWhole_data()
{
    // The file as the kill finds it: a second name for it (a hard link) or none, its folder's mode.
    QTest::addColumn<QStringList>("otherNames");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("newSize");
    // What the file may hold after the kill (anything, when the list is empty: the copy holds
    // the old), and where the copies of the old content are, "{folder}" being the file's own.
    QTest::addColumn<QByteArrayList>("fileMayBe");
    QTest::addColumn<QStringList>("copiesIn");

    enum class Holds { Old, New, Anything };
    struct Step
    {
        const char *name;
        Holds fileHolds;
    };
    // The new text is built in a temporary file, so the script holds the old text up to the rename
    // and the new text from then on. No copy of the old content is needed.
    const QList<Step> replacing{{"half-written", Holds::Old}, {"temporary-written", Holds::Old}, {"replaced", Holds::New}};
    // Here the copy comes first, because the script itself is overwritten. Between the first write
    // and the sync its content is left open, and the copy has to make up for that.
    const QList<Step> inPlace{{"copy-written", Holds::Old},
                              {"half-written-in-place", Holds::Anything},
                              {"written-in-place", Holds::Anything},
                              {"synced-in-place", Holds::New}};
    struct Where
    {
        const char *name;
        QStringList otherNames;
        int folderMode;
        QList<Step> steps;
        QStringList copiesIn;
    };
    const QList<Where> cases{{"one link", {}, 0755, replacing, {}},
                             {"hard link", {"link.cgi"}, 0755, inPlace, {"{folder}"}},
                             // The copy cannot go beside the file: it goes to the user's cache.
                             {"read-only folder", {}, 0555, inPlace, {OldContentCopy::cacheFolder()}}};
    for (const Where &where : cases) {
        for (const Step &step : where.steps) {
            // One size below and one above the old 65569 bytes. A shorter text can leave a tail of
            // the old one behind, a longer one makes the file grow.
            for (const int newSize : {32 * 1024, 512 * 1024}) {
                const QByteArray newContent = QByteArray(newSize, 'n') + '\n';
                const QByteArrayList fileMayBe = step.fileHolds == Holds::Old   ? QByteArrayList{kOld}
                                                 : step.fileHolds == Holds::New ? QByteArrayList{newContent}
                                                                                : QByteArrayList{};
                QTest::addRow("%s, killed at %s, new %s", where.name, step.name,
                              newSize < kOld.size() ? "shorter" : "longer")
                    << where.otherNames << where.folderMode << step.name << newSize << fileMayBe << where.copiesIn;
            }
        }
    }
}

void tst_safesave::killLeavesTheOldContentWhole()
{
    QFETCH(QStringList, otherNames);
    QFETCH(int, folderMode);
    QFETCH(QString, step);
    QFETCH(int, newSize);
    QFETCH(QByteArrayList, fileMayBe);
    QFETCH(QStringList, copiesIn);

    // Only the row group with the closed folder needs an ordinary user, since root could write
    // there anyway.
    if (folderMode != 0755)
        REQUIRE_UNPRIVILEGED();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("script.cgi"));
    writeAll(path, kOld);
    for (const QString &name : std::as_const(otherNames))
        QVERIFY(hardLink(path, folder.filePath(name)));
    const QStringList before = entries(folder.path());
    QVERIFY(changeMode(folder.path(), mode_t(folderMode)));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Names the step at which the child dies. The test's other environment, including the cache
    // folder, is passed on unchanged.
    environment.insert(QStringLiteral("KORVEL_KILL_AT"), step);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/safe_write_child"),
                {path, QString::number(newSize), QStringLiteral("0")});
    QVERIFY(child.waitForFinished(30000));
    QVERIFY(changeMode(folder.path(), 0755));
    // Death by a signal counts as CrashExit. A child that never met the step would finish
    // normally, and the checks below would then say nothing about a kill.
    QVERIFY2(child.exitStatus() == QProcess::CrashExit, "the child died at the step");

    const QByteArray now = readAll(path);
    const QByteArray newContent = QByteArray(newSize, 'n') + '\n';
    const QStringList copies = OldContentCopy::leftFor(path);
    QStringList wholeCopies, copyFolders;
    QStringList expectedEntries = before; // and no temporary file
    for (const QString &copy : copies) {
        if (readAll(copy) == kOld)
            wholeCopies << copy;
        const QFileInfo info(copy);
        copyFolders << info.absolutePath();
        if (info.absolutePath() == folder.path())
            expectedEntries << info.fileName();
    }
    // Listed while the copies are still there. They are then removed before the first check, so
    // that a failing row leaves nothing in the shared cache for later tests.
    QStringList after = entries(folder.path());
    for (const QString &copy : copies)
        QFile::remove(copy);
    QVERIFY2(now == kOld || now == newContent || !wholeCopies.isEmpty(), "the old content survives whole");
    QVERIFY2(fileMayBe.isEmpty() || fileMayBe.contains(now), "the file holds what it may at this step");
    // Equal lists mean that no copy was found half-written: a copy that exists holds the old
    // content completely.
    QCOMPARE(wholeCopies, copies);
    copiesIn.replaceInStrings(QStringLiteral("{folder}"), folder.path());
    // Compares the number of copies as well as their places: none for a file replaced by rename,
    // otherwise exactly one, beside the file or in the cache.
    QCOMPARE(copyFolders, copiesIn);
    after.sort();
    expectedEntries.sort();
    QCOMPARE(after, expectedEntries);
}

void tst_safesave::killOnAFileSystemWithoutUnnamedFiles_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("killed half-way") << "half-written";
    QTest::newRow("killed once written") << "temporary-written";
}

// Where the file system makes no unnamed files (O_TMPFILE; FUSE here, as NFS or CIFS), a save
// killed on the way leaves its temporary file under a hidden name that a web server will not
// run, never executable; the next save of the script removes it.
void tst_safesave::killOnAFileSystemWithoutUnnamedFiles()
{
    QFETCH(QString, step);
    if (!isRoot())
        QSKIP("a FUSE file system (bindfs) is mounted as root");
    if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty())
        SKIP_OR_FAIL_MISSING(QStringLiteral("bindfs is not installed (Debian: bindfs)"));
    QTemporaryDir under;
    QTemporaryDir folder;
    QVERIFY(under.isValid() && folder.isValid());
    QCOMPARE(QProcess::execute(QStringLiteral("bindfs"), {under.path(), folder.path()}), 0);
    const auto unmounted = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {folder.path()}); });
    const QString path = folder.filePath(QStringLiteral("script.cgi"));
    writeAll(path, kOld);
    QVERIFY(changeMode(path, 0755));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KORVEL_KILL_AT"), step);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/safe_write_child"),
                {path, QString::number(256 * 1024), QStringLiteral("0")});
    QVERIFY(child.waitForFinished(30000));
    QVERIFY2(child.exitStatus() == QProcess::CrashExit, "the child died at the step");
    QCOMPARE(readAll(path), kOld);
    const QStringList left = entries(folder.path());
    QCOMPARE(left.size(), 2);
    const QString temporary = left.first() == QLatin1String("script.cgi") ? left.last() : left.first();
    QVERIFY2(temporary.startsWith(QLatin1String(".script.cgi.korvel-save-")), qPrintable(temporary));
    QCOMPARE(statOf(folder.filePath(temporary)).st_mode & 0111, mode_t(0));

    SafeFileWriter::write(path, QByteArray("new text\n"), SafeFileWriter::InPlace::Allowed);
    QCOMPARE(readAll(path), QByteArray("new text\n"));
    QCOMPARE(statOf(path).st_mode & 07777, mode_t(0755));
    // FUSE shows the old file, held open across the rename and let go on a thread of its own,
    // as .fuse_hidden… until it is closed: what is left is waited for, not a moment's state.
    QTRY_VERIFY2_WITH_TIMEOUT(entries(folder.path()) == QStringList{QStringLiteral("script.cgi")},
                              qPrintable(entries(folder.path()).join(QLatin1Char(' '))), 30000);
}

// A temporary file that a save running now holds (in another program) is not taken for one a
// killed save left; one that nothing holds goes.
void tst_safesave::temporaryOfARunningSaveIsKept()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("script.cgi"));
    writeAll(path, kOld);
    const QString held = folder.filePath(QStringLiteral(".script.cgi.korvel-save-held"));
    const QString left = folder.filePath(QStringLiteral(".script.cgi.korvel-save-left"));
    const QString other = folder.filePath(QStringLiteral(".other.cgi.korvel-save-left"));
    for (const QString &name : {held, left, other})
        writeAll(name, "part");
    QProcess holder; // flock(1) holds the lock while its command runs
    holder.start(QStringLiteral("flock"), {held, QStringLiteral("cat")});
    QVERIFY(holder.waitForStarted());
    const auto released = qScopeGuard([&] {
        holder.closeWriteChannel();
        holder.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), held, QStringLiteral("true")}) != 0,
                             60000);

    SafeFileWriter::write(path, QByteArray("new text\n"), SafeFileWriter::InPlace::Allowed);
    QCOMPARE(readAll(path), QByteArray("new text\n"));
    QVERIFY2(QFile::exists(held), "a running save's file was removed");
    QVERIFY2(!QFile::exists(left), "a killed save's file stayed");
    QVERIFY2(QFile::exists(other), "another script's file was removed");
}

// A copy left by an earlier save that did not finish is not written over by the next one.
void tst_safesave::copyLeftByAnEarlierSaveIsKept()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("script.cgi"));
    writeAll(path, "oldest\n");
    QVERIFY(hardLink(path, folder.filePath(QStringLiteral("link.cgi"))));
    // Stands for the earlier save that was cut short. It is made through the same class, so it
    // takes the name that the next save would otherwise use.
    const QString earlier = OldContentCopy::write(path, "oldest\n");
    QCOMPARE(OldContentCopy::leftFor(path), QStringList{earlier});

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KORVEL_KILL_AT"), QStringLiteral("written-in-place"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/safe_write_child"), {path, "3", "0"});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QStringList copies = OldContentCopy::leftFor(path);
    QCOMPARE(copies.size(), 2);
    QCOMPARE(copies[0], earlier);
    QCOMPARE(readAll(copies[0]), QByteArray("oldest\n"));
    // The name was taken, so the second copy gets a numbered one, and leftFor lists the older copy
    // first.
    QCOMPARE(copies[1], earlier + QStringLiteral("-2"));
    QCOMPARE(readAll(copies[1]), QByteArray("oldest\n"));
    // "nnn" and its line end cover the first four of the seven bytes of "oldest\n". The kill comes
    // before the file is cut to its new length, so "st\n" is still there.
    QCOMPARE(readAll(path), QByteArray("nnn\nst\n")); // the mix that the copies make up for
}

// After the rename the folder itself is synced, so a power cut cannot bring the old name back.
void tst_safesave::folderSyncedAfterTheRename()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QFAIL("strace is missing: bash scripts/setup --tests installs it");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("script.cgi"));
    writeAll(path, kOld);
    const QString log = folder.filePath(QStringLiteral("strace.log"));
    QProcess traced;
    // LeakSanitizer, in a sanitizer build, refuses to run under ptrace.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    traced.setProcessEnvironment(environment);
    // -f follows child processes too, and the calls are limited to those that open, rename, link
    // or sync. The log holds them in order, one to a line.
    traced.start(QStringLiteral("strace"),
                 {"-f", "-o", log, "-e", "trace=openat,rename,renameat,renameat2,linkat,fsync,fdatasync",
                  QCoreApplication::applicationDirPath() + QStringLiteral("/safe_write_child"), path, "100", "0"});
    QVERIFY(traced.waitForFinished(30000));
    QCOMPARE(traced.exitCode(), 0);
    // A trace that did not work, or a save that did not happen, fails here with the log as the
    // message, before the search below can mislead.
    if (readAll(log).contains("PTRACE") || readAll(path) != QByteArray(100, 'n') + '\n')
        QFAIL(readAll(log).constData());

    const QStringList calls = QString::fromUtf8(readAll(log)).split(QLatin1Char('\n'));
    const QString quotedPath = QLatin1Char('"') + path + QLatin1Char('"');
    qsizetype renamed = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        // The last match wins. The path is searched with its quotes, so a temporary name that
        // merely begins with it, such as "script.cgi.tmp", does not count.
        if (calls[i].contains(QRegularExpression(QStringLiteral("\\b(rename|renameat2?|linkat)\\(")))
            && calls[i].contains(quotedPath))
            renamed = i;
    }
    QVERIFY2(renamed >= 0, "the new file is put in place by a rename");
    // Captures the descriptor that the open returned. A line ending in "= 5" makes the search
    // below look for "fsync(5)", and the closing bracket keeps 5 from matching 50.
    const QRegularExpression openFolder(QStringLiteral("openat\\(AT_FDCWD, \"%1\", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)")
                                            .arg(QRegularExpression::escape(folder.path())));
    bool synced = false;
    // Starts after the rename: a folder synced earlier would not have the new name on the disk
    // yet.
    for (qsizetype i = renamed + 1; i < calls.size() && !synced; ++i) {
        const QRegularExpressionMatch opened = openFolder.match(calls[i]);
        if (!opened.hasMatch())
            continue;
        for (qsizetype j = i + 1; j < calls.size() && !synced; ++j)
            synced = calls[j].contains(QStringLiteral("fsync(%1)").arg(opened.captured(1)));
    }
    QVERIFY2(synced, "the folder is opened and synced after the rename");
}

void tst_safesave::settingsNeverWrittenInPlace()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Korvel.ini"));
    const QString other = folder.filePath(QStringLiteral("copy.ini"));
    writeAll(path, "a\r\nb\r\nc\r\n");
    QVERIFY(hardLink(path, other));
    // With InPlace::Refused a second link does not lead to writing in place. The file is replaced,
    // so the link is given up: this name gets the new text and the other keeps the old.
    SafeFileWriter::write(path, "x\r\ny\r\nz\r\n", SafeFileWriter::InPlace::Refused);
    QCOMPARE(readAll(path), QByteArray("x\r\ny\r\nz\r\n"));
    QCOMPARE(readAll(other), QByteArray("a\r\nb\r\nc\r\n"));
}

// Sets up a QCoreApplication without a GUI, which is enough for applicationDirPath() and QProcess,
// so the tests need no display.
QTEST_GUILESS_MAIN(tst_safesave)
#include "tst_safesave.moc"

#include "document/DocumentFile.h"
#include "core/Failure.h"
#include "platform/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

bool isRoot() { return ::geteuid() == 0; }

} // namespace

class tst_safesave : public QObject
{
    Q_OBJECT

private slots:
    void keepsWhatTheOldFileWas_data();
    void keepsWhatTheOldFileWas();
    void ownerAndGroupKept();
    void readOnlyFolder();
    void failureLeavesTheOldFile_data();
    void failureLeavesTheOldFile();
    void settingsNeverWrittenInPlace();
};

void tst_safesave::keepsWhatTheOldFileWas_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("executable script") << "executable";
    QTest::newRow("symbolic link") << "symlink";
    QTest::newRow("dangling symbolic link") << "dangling";
    QTest::newRow("hard link") << "hardlink";
    QTest::newRow("new file") << "new";
}

void tst_safesave::keepsWhatTheOldFileWas()
{
    QFETCH(QString, kind);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("script.cgi"));
    const QString target = folder.filePath(QStringLiteral("real.cgi"));
    const QString other = folder.filePath(QStringLiteral("other-link.cgi"));
    QStringList expectedEntries{"script.cgi"};

    if (kind == QLatin1String("executable")) {
        writeAll(path, "old\n");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0750) == 0);
    } else if (kind == QLatin1String("symlink") || kind == QLatin1String("dangling")) {
        if (kind == QLatin1String("symlink"))
            writeAll(target, "old\n");
        QVERIFY(QFile::link(QStringLiteral("real.cgi"), path));
        expectedEntries = QStringList{"real.cgi", "script.cgi"};
    } else if (kind == QLatin1String("hardlink")) {
        writeAll(path, "old\n");
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) == 0);
        expectedEntries = QStringList{"other-link.cgi", "script.cgi"};
    }
    const struct stat before = statOf(path);

    DocumentFile::write(path, "new text", LineEnd::Lf, TextEncoding::Utf8);

    QCOMPARE(readAll(path), QByteArray("new text\n"));
    QCOMPARE(entries(folder.path()), expectedEntries);
    const struct stat after = statOf(path);
    if (kind == QLatin1String("executable"))
        QCOMPARE(after.st_mode & 07777, mode_t(0750));
    if (kind == QLatin1String("symlink") || kind == QLatin1String("dangling")) {
        QVERIFY(S_ISLNK(after.st_mode));
        QCOMPARE(QFileInfo(path).symLinkTarget(), QFileInfo(target).absoluteFilePath());
        QCOMPARE(readAll(target), QByteArray("new text\n"));
    }
    if (kind == QLatin1String("hardlink")) {
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(readAll(other), QByteArray("new text\n"));
    }
}

void tst_safesave::ownerAndGroupKept()
{
    if (!isRoot())
        QSKIP("only a privileged process may give a file to another owner");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("a.cgi"));
    writeAll(path, "old\n");
    QVERIFY(::chown(QFile::encodeName(path).constData(), 1, 1) == 0);
    DocumentFile::write(path, "new", LineEnd::Lf, TextEncoding::Utf8);
    QCOMPARE(statOf(path).st_uid, uid_t(1));
    QCOMPARE(statOf(path).st_gid, gid_t(1));
    QCOMPARE(readAll(path), QByteArray("new\n"));
}

void tst_safesave::readOnlyFolder()
{
    if (isRoot())
        QSKIP("a privileged process writes into any folder");
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("a.cgi"));
    writeAll(existing, "old\n");
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0555) == 0);

    // An existing file is written in place; a new one cannot be made.
    DocumentFile::write(existing, "new", LineEnd::Lf, TextEncoding::Utf8);
    QCOMPARE(readAll(existing), QByteArray("new\n"));
    try {
        DocumentFile::write(folder.filePath(QStringLiteral("b.cgi")), "x", LineEnd::Lf, TextEncoding::Utf8);
        QFAIL("a new file in a read-only folder cannot be written");
    } catch (const Failure &failure) {
        QVERIFY(!failure.description().isEmpty());
    }
    QCOMPARE(entries(folder.path()), QStringList{"a.cgi"});
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
}

void tst_safesave::failureLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("hardLink");
    QTest::newRow("full disk") << "tmpfs" << false;
    QTest::newRow("full disk, hard link written in place") << "tmpfs" << true;
    QTest::newRow("short write past the size limit") << "rlimit" << false;
    QTest::newRow("short write in place past the size limit") << "rlimit" << true;
}

void tst_safesave::failureLeavesTheOldFile()
{
    QFETCH(QString, how);
    QFETCH(bool, hardLink);
    QTemporaryDir base;
    QString folder = base.path();
    const bool tmpfs = how == QLatin1String("tmpfs");
    if (tmpfs) {
        folder = base.filePath(QStringLiteral("small"));
        QDir().mkpath(folder);
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k") != 0)
            QSKIP("mounting a small tmpfs needs privileges this run does not have");
    }
    const QString path = folder + QStringLiteral("/script.cgi");
    QByteArray old(64 * 1024, 'o');
    old += "\nthe last line\n";
    writeAll(path, old);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
    if (hardLink)
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + QStringLiteral("/link.cgi")).constData()) == 0);
    const QStringList before = entries(folder);

    QString reason;
    if (tmpfs) {
        try {
            DocumentFile::write(path, QByteArray(1024 * 1024, 'n'), LineEnd::Lf, TextEncoding::Utf8);
        } catch (const Failure &failure) {
            reason = failure.description();
        }
    } else {
        QProcess child;
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/safe_write_child"),
                    {path, QString::number(1024 * 1024), QString::number(128 * 1024)});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 3);
        reason = QString::fromLocal8Bit(child.readAllStandardError()).trimmed();
    }
    const QByteArray after = readAll(path);
    const QStringList left = entries(folder);
    const mode_t mode = statOf(path).st_mode & 07777;
    if (tmpfs)
        ::umount(QFile::encodeName(folder).constData());

    QVERIFY2(!reason.isEmpty(), "the failure is reported");
    QVERIFY2(after == old, "the old file is byte for byte as it was");
    QCOMPARE(left, before);
    QCOMPARE(mode, mode_t(0755));
}

void tst_safesave::settingsNeverWrittenInPlace()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Korvel.ini"));
    const QString other = folder.filePath(QStringLiteral("copy.ini"));
    writeAll(path, "a\r\nb\r\nc\r\n");
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) == 0);
    SafeFileWriter::write(path, "x\r\ny\r\nz\r\n", SafeFileWriter::InPlace::Refused);
    QCOMPARE(readAll(path), QByteArray("x\r\ny\r\nz\r\n"));
    QCOMPARE(readAll(other), QByteArray("a\r\nb\r\nc\r\n"));
}

QTEST_GUILESS_MAIN(tst_safesave)
#include "tst_safesave.moc"

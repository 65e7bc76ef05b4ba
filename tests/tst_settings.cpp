// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AppState.h"
#include "core/Failure.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLocation.h"
#include "settings/UserSettings.h"
#include "support/SystemTexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Cases that only an unprivileged user shows (root may write in any folder) run in the second
// run as nobody (tst_settings_unprivileged), which sets KORVEL_TEST_UNPRIVILEGED.
bool runsAsRoot()
{
#ifdef _WIN32
    return false;
#else
    // A run marked as unprivileged that still has uid 0 would skip the very cases it is meant to
    // show. The abort makes that visible, where a skip would look like a normal result.
    if (::geteuid() == 0 && qEnvironmentVariableIsSet("KORVEL_TEST_UNPRIVILEGED"))
        qFatal("the unprivileged run is running as root");
    return ::geteuid() == 0;
#endif
}

} // namespace

// Makes something at a path, as a row gives it; false when it could not.
using Making = std::function<bool(const QString &path)>;
// Makes the callable type known to Qt's meta-type system, by which addColumn and QFETCH carry a
// Making from a table row into the test.
Q_DECLARE_METATYPE(Making)

class tst_settings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in turn. A slot ending in _data fills a table first, and the
    // slot of the same name then runs once for each row.
    void load_data();
    void load();
    void missingFileChangesNothing();
    void notARegularFileIsRefused_data();
    void notARegularFileIsRefused();
    void store_data();
    void store();
    void roundTripKeepsEveryCharacter();
    void failedStoreKeepsOldFile();
    void pathIsBesideTheProgram();
    void location_data();
    void location();
    void firstStoreMakesAPrivateUserFolder();
    void userStoreIsPrivateAndKeepsValues();

private:
    // A failing QVERIFY or QCOMPARE returns from this helper alone: the test is marked as failed,
    // but its caller runs on. The file is opened without the Text flag, so CR and LF reach the
    // disk as given, and it is closed when the helper returns.
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    static QByteArray readBytes(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened gives a marker text, so that a comparison does not take it
        // for an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

void tst_settings::load_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("cgiBin");
    QTest::addColumn<QString>("browser");
    // In a row that fails, the three value columns hold what was read before the failure, since
    // load() checks them in both cases.
    QTest::addColumn<bool>("fails");

    // A null QString compares equal to an empty one, so it stands for a value that was not read.
    const QString none;
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("three CR LF lines") << QByteArray("c:\\srv\r\nc:\\srv\\cgi-bin\\\r\nfirefox \r\n")
                                       << "c:\\srv" << "c:\\srv\\cgi-bin\\" << "firefox " << false;
    QTest::newRow("last line without line end") << QByteArray("a\r\nb\r\nc") << "a" << "b" << "c" << false;
    // The third line is there, though empty, so the load succeeds. Compare "two lines" below,
    // where the text stops after the second line end.
    QTest::newRow("empty last line") << QByteArray("a\r\nb\r\n\r\n") << "a" << "b" << "" << false;
    QTest::newRow("lines after the third ignored") << QByteArray("a\r\nb\r\nc\r\nd\r\ne") << "a" << "b" << "c" << false;
    QTest::newRow("CR only") << QByteArray("a\rb\rc\r") << "a" << "b" << "c" << false;
    // Without a CR the whole content is the first line. ServerDir gets it, and the load then fails
    // for want of a second line.
    QTest::newRow("LF alone ends nothing") << QByteArray("a\nb\nc\n") << "a\nb\nc\n" << none << none << true;
    // The CR ends "a" and takes one LF with it. The second LF already belongs to the next line,
    // which therefore reads as "\nb".
    QTest::newRow("one LF after CR skipped, the next kept") << QByteArray("a\r\n\nb\r\nc\r\n")
                                                           << "a" << "\nb" << "c" << false;
    // A line end at the very end of the file does not open an empty third line. Both values read
    // so far stay in the state although the load fails.
    QTest::newRow("two lines") << QByteArray("srv\r\ncgi\r\n") << "srv" << "cgi" << none << true;
    QTest::newRow("empty file") << QByteArray() << none << none << none << true;
    QTest::newRow("blanks, commas and quotes kept")
        << QByteArray("  lead and trail  \r\n\"c:\\Program Files\\x\",y\r\n'q' \"r\"\t\r\n")
        << "  lead and trail  " << "\"c:\\Program Files\\x\",y" << "'q' \"r\"\t" << false;
    // The length is given because a plain literal would stop at the NUL: 5 bytes for the first
    // line with its CR LF, then 3 and 3, make 11.
    QTest::newRow("NUL byte kept") << QByteArray("a\0b\r\nc\r\nd\r\n", 11)
                                   << QString::fromUtf8("a\0b", 3) << "c" << "d" << false;
    QTest::newRow("UTF-8 Cyrillic") << QByteArray("/srv/сервер\r\n/srv/cgi-bin/\r\nбраузер\r\n")
                                    << "/srv/сервер" << "/srv/cgi-bin/" << "браузер" << false;
    // These bytes are not valid UTF-8: F1 would need a continuation byte (80 to BF) after it, but
    // E5 follows. The expected text is what they mean in Windows-1251.
    QTest::newRow("Windows-1251 Cyrillic") << QByteArray("\xF1\xE5\xF0\xE2\xE5\xF0\r\nb\r\nc\r\n")
                                           << "сервер" << "b" << "c" << false;
    // 1 << 20 is 1048576 bytes in one line, to show that a line is not cut at some buffer size.
    const QByteArray longValue(1 << 20, 'x');
    QTest::newRow("very long line") << (longValue + "\r\nb\r\nc") << QString::fromLatin1(longValue) << "b" << "c" << false;
    // clang-format on
}

void tst_settings::load()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, server);
    QFETCH(QString, cgiBin);
    QFETCH(QString, browser);
    QFETCH(bool, fails);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SettingsFile settings(folder.path());
    writeBytes(settings.path(), bytes);

    AppState state;
    // The exception is only noted, not left to end the test, because the values must be compared
    // after a failed load as well.
    bool failed = false;
    try {
        settings.LoadSettings(state);
    } catch (const Failure &failure) {
        failed = true;
        QVERIFY(!failure.description().isEmpty());
    }
    QCOMPARE(failed, fails);
    QCOMPARE(state.ServerDir, server);
    QCOMPARE(state.CgiBinDir, cgiBin);
    QCOMPARE(state.BrowserCommand, browser);
}

void tst_settings::missingFileChangesNothing()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    AppState state;
    // A value set beforehand shows whether the load clears or overwrites the state before it finds
    // that there is no file.
    state.ServerDir = QStringLiteral("kept");
    try {
        SettingsFile(folder.path()).LoadSettings(state);
        // Reached only when nothing was thrown. QFAIL records the failure and returns from the
        // test.
        QFAIL("a missing file must fail");
    } catch (const Failure &failure) {
        QCOMPARE(failure.description(), fileNotFoundText() + QLatin1Char('\n') + SettingsFile(folder.path()).path());
    }
    QCOMPARE(state.ServerDir, QStringLiteral("kept"));
    QVERIFY(state.CgiBinDir.isEmpty());
}

void tst_settings::notARegularFileIsRefused_data()
{
    // The row holds a function and not a path, because the temporary folder in which the thing is
    // made exists only once the test itself runs.
    QTest::addColumn<Making>("make");
    QTest::newRow("a folder") << Making([](const QString &path) { return QDir().mkdir(path); });
#ifndef _WIN32
    QTest::newRow("a named pipe, whose open would wait for a writer")
        << Making([](const QString &path) { return mkfifo(QFile::encodeName(path).constData(), 0600) == 0; });
#endif
}

// Refused at once, the file named; never a start that waits for good.
void tst_settings::notARegularFileIsRefused()
{
    QFETCH(Making, make);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Korvel.ini"));
    QVERIFY(make(path));
    AppState state;
    QString failure;
    // The loader thread writes `failure` before it sets this flag, and the test reads the text
    // only after it has seen the flag set. The atomic thus orders the two accesses to the string.
    std::atomic<bool> done{false};
    // The load runs in a thread of its own, so that one that blocks on the pipe shows as a timeout
    // here and does not hang the whole test program.
    std::unique_ptr<QThread> loader(QThread::create([&] {
        try {
            SettingsFile(folder.path()).LoadSettings(state);
        } catch (const Failure &error) {
            failure = error.description();
        }
        done = true;
    }));
    loader->start();
    // Runs on each way out, also when a check below returns early. As it is declared after
    // `loader` it is destroyed first, so the thread has ended before the QThread object and the
    // variables it refers to go away.
    const auto unblock = qScopeGuard([&] {
#ifndef _WIN32
        if (!done) // a read that waits on the pipe: a writer lets it go, so the test ends
            ::close(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK));
#endif
        loader->wait();
    });
    // Polls the flag for up to 10 seconds and goes on as soon as it is set.
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY2(failure.contains(QDir::toNativeSeparators(path)) && failure.contains(QStringLiteral("не обычный файл")),
             qPrintable(failure));
    QVERIFY(state.ServerDir.isEmpty());
}

void tst_settings::store_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("cgiBin");
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QByteArray>("bytes");

    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("empty browser: the last line is CR LF alone")
        << "/srv/www" << "/srv/www/cgi-bin/" << "" << QByteArray("/srv/www\r\n/srv/www/cgi-bin/\r\n\r\n");
    // Three line ends are written even for empty values, because a load needs three lines to
    // succeed.
    QTest::newRow("all empty") << "" << "" << "" << QByteArray("\r\n\r\n\r\n");
    QTest::newRow("blanks and quotes as typed")
        << " a " << "\"b c\"" << "x, 'y' " << QByteArray(" a \r\n\"b c\"\r\nx, 'y' \r\n");
#ifdef _WIN32
    // The ANSI code page of a Russian Windows, as the suite runs: 1251.
    const QByteArray cyrillic("\xF1\xE5\xF0\xE2\xE5\xF0\r\ncgi\r\n\xE1\xF0\xE0\xF3\xE7\xE5\xF0\r\n");
#else
    // Here the expected bytes are UTF-8, two for each Cyrillic letter: the first word takes 12
    // bytes, against 6 in code page 1251.
    const QByteArray cyrillic("сервер\r\ncgi\r\nбраузер\r\n");
#endif
    QTest::newRow("Cyrillic in the system's encoding") << "сервер" << "cgi" << "браузер" << cyrillic;
    // clang-format on
}

void tst_settings::store()
{
    QFETCH(QString, server);
    QFETCH(QString, cgiBin);
    QFETCH(QString, browser);
    QFETCH(QByteArray, bytes);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SettingsFile settings(folder.path());
    // The old content has 39 bytes, more than any row stores (at most 35), so a store that wrote
    // over it without shortening the file would leave a tail behind.
    writeBytes(settings.path(), "an older and much longer file\r\n\r\n\r\n\r\n\r\n");
    AppState state;
    state.ServerDir = server;
    state.CgiBinDir = cgiBin;
    state.BrowserCommand = browser;
    settings.StoreSettings(state);
    QCOMPARE(readBytes(settings.path()), bytes);
    // Hidden files are listed too, so a temporary file left beside the settings would be found.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Korvel.ini"});
}

void tst_settings::roundTripKeepsEveryCharacter()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SettingsFile settings(folder.path());
    AppState written;
    // Leading and trailing blanks are part of the value. Trimming on either the store or the load
    // side would break the comparison below.
    written.ServerDir = QStringLiteral("  C:\\Program Files\\Apache  ");
    written.CgiBinDir = QStringLiteral("\t/var/www/cgi-bin/, \"quoted\" ");
    written.BrowserCommand = QString::fromUtf8("браузер --new-window \0x ", 28);
    settings.StoreSettings(written);

    // A fresh state, so that equal values can only have come from the file.
    AppState read;
    settings.LoadSettings(read);
    QCOMPARE(read.ServerDir, written.ServerDir);
    QCOMPARE(read.CgiBinDir, written.CgiBinDir);
    QCOMPARE(read.BrowserCommand, written.BrowserCommand);
}

void tst_settings::failedStoreKeepsOldFile()
{
    // A folder in the way of the file: nothing can be written, the old content stays.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SettingsFile settings(folder.path());
    // With a folder inside it, Korvel.ini is not an empty folder, so neither a rename over it nor
    // a plain rmdir could clear it away.
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("Korvel.ini/inside")));
    AppState state;
    state.ServerDir = QStringLiteral("new");
    QVERIFY_THROWS_EXCEPTION(Failure, settings.StoreSettings(state));
    QVERIFY(QFileInfo(settings.path()).isDir());
    // A failed store must not leave a half-made file of its own beside the folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"Korvel.ini"});
}

void tst_settings::pathIsBesideTheProgram()
{
    QCOMPARE(SettingsFile(QStringLiteral("/opt/korvel")).path(), QDir::toNativeSeparators("/opt/korvel/Korvel.ini"));
    // The root already ends in a slash, and joining must not add a second one.
    QCOMPARE(SettingsFile(QStringLiteral("/")).path(), QDir::toNativeSeparators("/Korvel.ini"));
}

void tst_settings::location_data()
{
    // The rows together give the rule: a Korvel.ini beside the program decides for that folder.
    // Without one, the program's folder is chosen only if it can be written and is not the
    // system's; otherwise the user's folder is.
    QTest::addColumn<bool>("iniThere");
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<bool>("systemFolder");
    QTest::addColumn<bool>("inUserFolder");

    // clang-format off
    QTest::newRow("a copy of one's own, first start") << false << true << false << false;
    QTest::newRow("a copy of one's own with its Korvel.ini") << true << true << false << false;
    QTest::newRow("installed, root may write: still the user's") << false << true << true << true;
    QTest::newRow("installed, with a Korvel.ini beside it") << true << true << true << false;
#ifndef _WIN32
    QTest::newRow("a folder not the user's") << false << false << false << true;
    // The existing file wins even though its folder cannot be written.
    QTest::newRow("a folder not the user's with a Korvel.ini") << true << false << false << false;
#endif
    // clang-format on
}

void tst_settings::location()
{
    QFETCH(bool, iniThere);
    QFETCH(bool, folderWritable);
    QFETCH(bool, systemFolder);
    QFETCH(bool, inUserFolder);
    if (!folderWritable && runsAsRoot())
        QSKIP("root may write in any folder: this case runs in tst_settings_unprivileged");

    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QString program = top.filePath(QStringLiteral("bin"));
    // Only a path: this folder is not created, and the choice must still name it.
    const QString user = top.filePath(QStringLiteral("config/korvel"));
    QVERIFY(QDir().mkpath(program));
    if (iniThere)
        writeBytes(program + "/Korvel.ini", "a\r\nb\r\nc\r\n");
    // Write permission goes only after Korvel.ini has been made, since a new file could no longer
    // be created in the folder afterwards.
    if (!folderWritable)
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    // Declared after `top`, so it runs first: the folder must be writable again before
    // QTemporaryDir can delete what is in it.
    auto restore = qScopeGuard([&] { QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    // The system's folder as the build names it, seen through another path to the same place.
    const QString system = systemFolder ? top.path() + "/bin/../bin" : top.filePath(QStringLiteral("usr/bin"));

    const QString chosen = settingsFolder({program, user, system});
    QCOMPARE(chosen, inUserFolder ? user : program);
}

void tst_settings::firstStoreMakesAPrivateUserFolder()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Neither .config nor the folder in it exists yet, so the store has to make both.
    const QString folder = home.filePath(QStringLiteral(".config/korvel"));
    SettingsFile settings(folder);
    AppState state;
    state.ServerDir = QStringLiteral("/srv/www");
    state.CgiBinDir = QStringLiteral("/srv/www/cgi-bin/");
    state.BrowserCommand = QStringLiteral("firefox ");
    settings.StoreSettings(state);
    QCOMPARE(readBytes(folder + "/Korvel.ini"), QByteArray("/srv/www\r\n/srv/www/cgi-bin/\r\nfirefox \r\n"));
#ifndef _WIN32
    // Keeps only the bits of group and others and expects none of them: mode 0700 passes, 0755
    // would not.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup
                                                 | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
#endif
    AppState read;
    settings.LoadSettings(read);
    QCOMPARE(read.BrowserCommand, state.BrowserCommand);
}

void tst_settings::userStoreIsPrivateAndKeepsValues()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
#ifdef Q_OS_WIN
    const char *variable = "APPDATA";
    const QString expected = QDir::toNativeSeparators(home.path() + "/Korvel");
#else
    const char *variable = "XDG_CONFIG_HOME";
    const QString expected = home.path() + "/korvel";
#endif
    const QByteArray before = qgetenv(variable);
    // Set before the first use of UserSettings, whose folder is expected to follow this variable.
    // The guard below puts the old value back, also after a failed check.
    qputenv(variable, QFile::encodeName(home.path()));
    auto restore = qScopeGuard([&] { qputenv(variable, before); });

    QCOMPARE(UserSettings::folder(), expected);
    {
        auto store = UserSettings::open();
        store->setValue("preview/mode", "strict");
        // setValue reports no error itself. Only after sync has written the file does status()
        // tell whether that worked.
        store->sync();
        QCOMPARE(store->status(), QSettings::NoError);
    }
    QVERIFY(QFileInfo::exists(UserSettings::path()));
#ifndef Q_OS_WIN
    QCOMPARE(QFileInfo(expected).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup
                                                   | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
#endif
    QCOMPARE(UserSettings::open()->value("preview/mode").toString(), QStringLiteral("strict"));
}

// Gives a main() with a QCoreApplication, so no display is needed. The .moc file is included after
// it because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_settings)
#include "tst_settings.moc"

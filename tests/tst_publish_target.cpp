// SPDX-License-Identifier: GPL-3.0-or-later
// The publish target as the user edits it, on every system: its dialog's fields, the per-user
// store it lives in (read and written as a person would read and write it, and the form an
// earlier version left read too), and the Publish target command of the real window.
#include "editor/EditorPane.h"
#include "publish/PublishCommand.h"
#include "publish/PublishTargetDialog.h"
#include "settings/UserSettings.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that can't be opened comes back as the text <missing>, so a failed check prints that word
// and can't be mistaken for an empty store.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The base target the tests vary. Fields not set here keep the defaults of PublishTarget, so a
// test that needs a particular value in one of them sets it itself. The key's path takes the
// system's own separators, because the comparisons after the dialog and the store are exact.
PublishTarget sample()
{
    PublishTarget target;
    target.host = QStringLiteral("example.org");
    target.port = 2222;
    target.user = QStringLiteral("ivan");
    target.remoteFolder = QStringLiteral("/home/ivan/public_html/cgi-bin");
    target.keyFile = QDir::toNativeSeparators(QDir::home().filePath(QStringLiteral(".ssh/id_ed25519")));
    return target;
}

// One line of text for a failure message. The markers are filled from the lowest number up, so the
// order of the calls matters: the first call takes %1 to %3, the next three one each, the pair of
// addresses %7 and %8, and the last three %9 to %11. A new field needs the next number and its
// argument in the matching place.
QString describe(const PublishTarget &t)
{
    return QStringLiteral("%1 %2 key=%3 pw=%4 lf=%5 x=%6 url=%7 log=%8 get=%9 kind=%10 idle=%11")
        .arg(t.address(), t.remoteFolder, t.keyFile)
        .arg(t.password)
        .arg(t.toLf)
        .arg(t.executable)
        .arg(t.publicAddress, t.errorLog)
        .arg(t.requestAfterPublish)
        .arg(int(t.serverKind))
        .arg(t.idleSeconds);
}

} // namespace

// The verdict is that of operator==, and the text only explains it. Both arguments are written out
// twice, so they must have no side effects. As with QVERIFY2, a failure returns from the function
// it stands in; within a lambda that ends the lambda alone, and the test goes on after it.
#define COMPARE_TARGET(actual, expected)                                                                               \
    QVERIFY2((actual) == (expected), qPrintable(describe(actual) + QStringLiteral("\n  not\n") + describe(expected)))

// Qt Test finds the private slots by their names and runs them in the order declared, pairing each
// one with the slot of the same name ending in _data. The tests share one temporary folder and one
// settings location, and depend on nothing else from each other.
class tst_publish_target : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before everything else. If it fails, Qt Test runs none of the tests.
    void initTestCase();
    // Runs before each test, and again before each row of a test that has data.
    void init();

    void dialogShowsAndGivesBack_data();
    void dialogShowsAndGivesBack();
    void dialogOkNeedsAWebAddress_data();
    void dialogOkNeedsAWebAddress();
    void pageAddress_data();
    void pageAddress();
    void storeReadableReadBack();
    void storeEarlierFormMigrated();
    void menuItemOpensTheCurrentTarget();
    void menuItemCancelledChangesNothing();
    void menuItemWithoutAFileSaysSo();

private:
    // Only builds the path and creates nothing. The store tests use such paths as they are, while
    // the window tests make the folder first.
    QString folder(const QString &name) const { return m_dir.filePath(name); }

    // Lives as long as the test object and is deleted with it. Only its config folder is emptied
    // between tests, so scripts written by one test remain; each window test therefore uses folder
    // names of its own.
    QTemporaryDir m_dir;
};

// Sends the settings into the temporary folder before anything opens them. Both variables are set
// on every system, since Unix and Windows look at different ones.
void tst_publish_target::initTestCase()
{
    // The user's configuration folder is the test's own, on every system.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    qputenv("APPDATA", QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("config"))).toLocal8Bit());
    // Guards the user's real settings: the tests write to and delete from this location, so none
    // may run if the path lies elsewhere.
    QVERIFY(UserSettings::path().startsWith(QDir::toNativeSeparators(m_dir.path())));
}

// Each test starts with no stored settings. The tests that look for PublishTarget1 in the file
// rely on this, since sections left by an earlier test would shift the numbers. Before the first
// test the folder doesn't exist yet, and removing it then does nothing.
void tst_publish_target::init()
{
    QDir(m_dir.filePath(QStringLiteral("config"))).removeRecursively();
}

// Each of the yes/no columns takes both values across the rows. The values in a row follow the
// order of the columns.
void tst_publish_target::dialogShowsAndGivesBack_data()
{
    QTest::addColumn<QString>("publicAddress");
    QTest::addColumn<QString>("errorLog");
    QTest::addColumn<bool>("request");
    QTest::addColumn<bool>("asOwner");
    QTest::addColumn<int>("idle");
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("toLf");
    QTest::newRow("all set, suEXEC") << "https://example.org/cgi-bin/" << "/var/log/apache2/error.log" << true << true
                                     << 120 << false << true;
    // The one row with a password; the test empties the key file for it.
    QTest::newRow("no address, no log, not requested") << "" << "" << false << false << 300 << true << false;
    // The address has no closing slash and the log begins with ~, and both must come back exactly
    // as written.
    QTest::newRow("http, own user, long limit") << "http://127.0.0.1:8080/cgi-bin" << "~/logs/error_log" << false
                                                << false << 3600 << false << false;
}

// What the dialog is given it shows in its widgets, and gives back unchanged; each widget
// changed changes what it gives.
void tst_publish_target::dialogShowsAndGivesBack()
{
    QFETCH(QString, publicAddress);
    QFETCH(QString, errorLog);
    QFETCH(bool, request);
    QFETCH(bool, asOwner);
    QFETCH(int, idle);
    QFETCH(bool, password);
    QFETCH(bool, toLf);
    PublishTarget given = sample();
    given.publicAddress = publicAddress;
    given.errorLog = errorLog;
    given.requestAfterPublish = request;
    given.serverKind = asOwner ? ServerKind::ScriptOwner : ServerKind::OwnUser;
    given.idleSeconds = idle;
    given.password = password;
    // The round trip is tried with a password and no key, or with a key and no password, never
    // with both.
    given.keyFile = password ? QString() : given.keyFile;
    given.toLf = toLf;
    ScriptedDialogs files;
    PublishTargetDialog dialog(given, m_dir.path(), files);
    // Read before any widget is touched: merely opening the dialog must not alter a target.
    COMPARE_TARGET(dialog.target(), given);
    // The widgets are found by object name, so these names are part of what the dialog must keep.
    // A renamed widget would give a null pointer here.
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("publicAddress"))->text(), publicAddress);
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("errorLog"))->text(), errorLog);
    QCOMPARE(dialog.findChild<QCheckBox *>(QStringLiteral("requestAfterPublish"))->isChecked(), request);
    QCOMPARE(dialog.findChild<QRadioButton *>(QStringLiteral("asOwner"))->isChecked(), asOwner);
    // The two buttons are checked separately, so neither both nor none can be on.
    QCOMPARE(dialog.findChild<QRadioButton *>(QStringLiteral("asServer"))->isChecked(), !asOwner);
    QCOMPARE(dialog.findChild<QSpinBox *>(QStringLiteral("idleSeconds"))->value(), idle);
    QCOMPARE(dialog.findChild<QRadioButton *>(QStringLiteral("byPassword"))->isChecked(), password);
    QCOMPARE(dialog.findChild<QRadioButton *>(QStringLiteral("toLf"))->isChecked(), toLf);
    QVERIFY(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled());

    // Changed in the widgets, as a user changes them.
    PublishTarget changed = given;
    // The copy starts from what was given, so the last comparison also shows that the fields not
    // edited, such as the host, the key and the line ending choice, stay as they were.
    changed.publicAddress = QStringLiteral("https://other.example/perl/");
    changed.errorLog = QStringLiteral("/home/ivan/logs/error.log");
    changed.requestAfterPublish = !request;
    changed.serverKind = asOwner ? ServerKind::OwnUser : ServerKind::ScriptOwner;
    // The longest row gives 3600 + 30 = 3630. The spin box must accept that, since it would
    // otherwise clamp the value and the comparison would fail.
    changed.idleSeconds = idle + 30;
    dialog.findChild<QLineEdit *>(QStringLiteral("publicAddress"))->setText(changed.publicAddress);
    // The space in front is typed on purpose. The expected path has none, so the dialog has to
    // trim it.
    dialog.findChild<QLineEdit *>(QStringLiteral("errorLog"))->setText(QStringLiteral(" ") + changed.errorLog);
    dialog.findChild<QCheckBox *>(QStringLiteral("requestAfterPublish"))->setChecked(!request);
    // The other button is switched on, because Qt ignores switching off the checked button of an
    // exclusive group.
    dialog.findChild<QRadioButton *>(asOwner ? "asServer" : "asOwner")->setChecked(true);
    dialog.findChild<QSpinBox *>(QStringLiteral("idleSeconds"))->setValue(idle + 30);
    COMPARE_TARGET(dialog.target(), changed);
}

void tst_publish_target::dialogOkNeedsAWebAddress_data()
{
    QTest::addColumn<QString>("publicAddress");
    QTest::addColumn<bool>("ok");
    QTest::newRow("none") << "" << true;
    QTest::newRow("https") << "https://example.org/cgi-bin/" << true;
    QTest::newRow("http with a port") << "http://127.0.0.1:8080/cgi-bin/" << true;
    QTest::newRow("no scheme") << "example.org/cgi-bin/" << false;
    QTest::newRow("ftp") << "ftp://example.org/cgi-bin/" << false;
    QTest::newRow("no host") << "https:///cgi-bin/" << false;
}

void tst_publish_target::dialogOkNeedsAWebAddress()
{
    QFETCH(QString, publicAddress);
    QFETCH(bool, ok);
    ScriptedDialogs files;
    PublishTargetDialog dialog(sample(), m_dir.path(), files);
    QPushButton *button = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    // OK is on at first, so in the rows that expect it off, the typed address is what turned it
    // off.
    QVERIFY(button->isEnabled());
    dialog.findChild<QLineEdit *>(QStringLiteral("publicAddress"))->setText(publicAddress);
    QCOMPARE(button->isEnabled(), ok);
}

// The first two rows show that a slash is put between folder and name only where the folder lacks
// one.
void tst_publish_target::pageAddress_data()
{
    QTest::addColumn<QString>("publicAddress");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("page");
    QTest::newRow("folder with /") << "https://example.org/cgi-bin/" << "x.cgi" << "https://example.org/cgi-bin/x.cgi";
    QTest::newRow("folder without /") << "http://127.0.0.1:8080/cgi-bin" << "x.cgi" << "http://127.0.0.1:8080/cgi-bin/x.cgi";
    // The space becomes %20, # becomes %23 and ? becomes %3F. Left as it is, # would begin the
    // address's fragment and cut the file's name short. The ~ of the folder stays.
    QTest::newRow("a name to escape") << "https://example.org/~ivan/" << "a b#?.cgi"
                                      << "https://example.org/~ivan/a%20b%23%3F.cgi";
    // Without a public address there is no page, and the empty URL gives an empty string.
    QTest::newRow("none") << "" << "x.cgi" << "";
}

// The script's page: the folder's address and the file's name, nothing of the name read as
// the address's own parts.
void tst_publish_target::pageAddress()
{
    QFETCH(QString, publicAddress);
    QFETCH(QString, fileName);
    QFETCH(QString, page);
    PublishTarget target = sample();
    target.publicAddress = publicAddress;
    // The fully encoded form is asked for because the default one shows %20 as a space again,
    // which would hide whether the name was escaped.
    QCOMPARE(target.pageAddress(fileName).toString(QUrl::FullyEncoded), page);
}

// A target per folder, each in a section of its own with the folder a plain value: nothing
// escaped twice, a Cyrillic folder as it is; the same folder saved again keeps its section.
void tst_publish_target::storeReadableReadBack()
{
    // Neither folder is created on disk, so saving and finding a target must work from the path
    // alone.
    const QString first = folder(QStringLiteral("сайт/cgi-bin"));
    const QString second = folder(QStringLiteral("other site"));
    PublishTarget a = sample();
    a.publicAddress = QStringLiteral("https://example.org/cgi-bin/");
    a.errorLog = QStringLiteral("/home/ivan/logs/error.log");
    a.serverKind = ServerKind::ScriptOwner;
    a.idleSeconds = 90;
    a.requestAfterPublish = false;
    PublishTarget b = sample();
    b.host = QStringLiteral("second.example");
    b.keyFile.clear();
    b.password = true;
    // Each call opens the settings anew, and the temporary object writes its changes when it is
    // destroyed at the end of the statement. The loads below therefore go through the store and
    // not through an object still held in memory.
    PublishTargets::save(*UserSettings::open(), first, a);
    PublishTargets::save(*UserSettings::open(), second, b);
    // The port goes from 2222 to 2200 and the same folder is saved again. The first section must
    // be overwritten: the check below that there is no PublishTarget3 would catch an added one.
    a.port = 2200;
    PublishTargets::save(*UserSettings::open(), first, a);

    const std::optional<PublishTarget> loadedA = PublishTargets::load(*UserSettings::open(), first);
    const std::optional<PublishTarget> loadedB = PublishTargets::load(*UserSettings::open(), second);
    QVERIFY(loadedA && loadedB);
    COMPARE_TARGET(*loadedA, a);
    COMPARE_TARGET(*loadedB, b);
    // The same folder written another way; a folder beside or under it has none.
    QVERIFY(PublishTargets::load(*UserSettings::open(), first + QStringLiteral("/../cgi-bin/")));
    // A target belongs to exactly one folder; neither the parent nor a subfolder inherits it.
    QVERIFY(!PublishTargets::load(*UserSettings::open(), folder(QStringLiteral("сайт"))));
    QVERIFY(!PublishTargets::load(*UserSettings::open(), first + QStringLiteral("/sub")));

    const QString text = QString::fromUtf8(readAll(UserSettings::path()));
    // QSettings writes special characters in group and key names as percent codes, so a percent
    // sign would mean that a folder had got into a name again.
    QVERIFY2(!text.contains(QLatin1Char('%')), qPrintable(text));
    // The folder is expected with forward slashes and cleaned, on Windows too.
    const QString folderLine = QStringLiteral("folder=") + QDir::cleanPath(QDir::fromNativeSeparators(first));
    QVERIFY2(text.contains(QStringLiteral("[PublishTarget1]")) && text.contains(QStringLiteral("[PublishTarget2]")) &&
                 !text.contains(QStringLiteral("[PublishTarget3]")),
             qPrintable(text));
    QVERIFY2(text.contains(folderLine), qPrintable(text));
    // The lines are looked for anywhere in the file, so the list mixes both targets: suexec, port
    // 2200 and the limit of 90 come from the first, own-user and the password from the second.
    // Which section holds which value is settled by the loads above.
    for (const char *line : {"host=example.org", "port=2200", "user=ivan", "remoteFolder=/home/ivan/public_html/cgi-bin",
                             "publicAddress=https://example.org/cgi-bin/", "errorLog=/home/ivan/logs/error.log",
                             "requestAfterPublish=false", "serverKind=suexec", "serverKind=own-user",
                             "idleSeconds=90", "password=true"})
        QVERIFY2(text.contains(QLatin1String(line)), line);

    // A person's edit of the file is what the next publish reads.
    QString edited = text;
    // Only the first target has the limit of 90, and the loop above has shown that the line is
    // there, so this changes exactly one value.
    edited.replace(QStringLiteral("idleSeconds=90"), QStringLiteral("idleSeconds=1800"));
    QFile file(UserSettings::path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(edited.toUtf8());
    // Closing writes out what is still buffered, and must come before the settings are opened
    // again.
    file.close();
    QCOMPARE(PublishTargets::load(*UserSettings::open(), first)->idleSeconds, 1800);
}

// The form an earlier version kept a target in (a group named by the percent-encoded folder,
// escaped again by the INI file) is read, rewritten readably, and the old group removed; the
// store's other settings stay. The server's kind and idle limit, which Preview's menu held
// then, come into the target.
void tst_publish_target::storeEarlierFormMigrated()
{
    const QString local = folder(QStringLiteral("old site"));
    // The cleaned absolute path with forward slashes is what the old group was named by, and also
    // what the new folder line must hold.
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(QDir(local).absolutePath()));
    {
        // The block ends the life of this settings object, so that its values are in the file
        // before the file is read below.
        std::unique_ptr<QSettings> store = UserSettings::open();
        store->setValue(QStringLiteral("Preview/RunAsPerlFile"), true);
        store->setValue(QStringLiteral("Preview/ServerKind"), QStringLiteral("suexec"));
        store->setValue(QStringLiteral("Preview/IdleLimit"), 60);
        // The slash divides groups in QSettings, so a bare path would become a chain of nested
        // groups. Encoded, it is one name: / becomes %2F, and the INI file then writes the percent
        // sign as %25, giving %252F.
        store->beginGroup(QStringLiteral("PublishTargets/") + QString::fromLatin1(QUrl::toPercentEncoding(path)));
        store->setValue(QStringLiteral("folder"), QDir::toNativeSeparators(local));
        store->setValue(QStringLiteral("host"), QStringLiteral("old.example"));
        store->setValue(QStringLiteral("port"), 2022);
        store->setValue(QStringLiteral("user"), QStringLiteral("olduser"));
        store->setValue(QStringLiteral("remoteFolder"), QStringLiteral("/srv/cgi"));
        store->setValue(QStringLiteral("keyFile"), QString());
        store->setValue(QStringLiteral("password"), true);
        store->setValue(QStringLiteral("toLf"), false);
        store->setValue(QStringLiteral("executable"), false);
        store->endGroup();
    }
    // Makes sure the old form really is on disk; otherwise the checks after the load would prove
    // nothing about the conversion.
    QVERIFY2(readAll(UserSettings::path()).contains("%252F"), readAll(UserSettings::path()).constData());

    // The old group holds no public address, error log or request setting, so these are expected
    // at their defaults. The server's kind and the limit of 60 come from the Preview values
    // written above.
    PublishTarget expected;
    expected.host = QStringLiteral("old.example");
    expected.port = 2022;
    expected.user = QStringLiteral("olduser");
    expected.remoteFolder = QStringLiteral("/srv/cgi");
    expected.password = true;
    expected.toLf = false;
    expected.executable = false;
    expected.serverKind = ServerKind::ScriptOwner;
    expected.idleSeconds = 60;
    // Loading is what converts: no save is called in this test, yet the file must have its new
    // form once this statement is over.
    const std::optional<PublishTarget> loaded = PublishTargets::load(*UserSettings::open(), local);
    QVERIFY(loaded);
    COMPARE_TARGET(*loaded, expected);

    const QByteArray after = readAll(UserSettings::path());
    QVERIFY2(!after.contains("%25") && !after.contains("[PublishTargets]"), after.constData());
    QVERIFY2(after.contains("[PublishTarget1]") && after.contains(("folder=" + path).toUtf8()) &&
                 after.contains("serverKind=suexec") && after.contains("idleSeconds=60"),
             after.constData());
    QVERIFY(UserSettings::open()->value(QStringLiteral("Preview/RunAsPerlFile")).toBool());
    // The second load finds only the new section. It must give the same target, so nothing was
    // lost in rewriting it.
    const std::optional<PublishTarget> again = PublishTargets::load(*UserSettings::open(), local);
    QVERIFY(again);
    COMPARE_TARGET(*again, expected);
}

// Execute → Publish target…, right after Publish: the dialog of the shown script's folder
// with the target kept for it; OK keeps what it gives.
void tst_publish_target::menuItemOpensTheCurrentTarget()
{
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    QMenu *exec = window.findChild<QMenu *>(QStringLiteral("mnExec"));
    const QList<QAction *> items = exec->actions();
    // The place is compared by index. A missing item has index -1, so if both were missing this
    // would compare -1 with 0 and fail.
    QCOMPARE(items.indexOf(window.command("mnPublishTarget")), items.indexOf(window.command("mnPublish")) + 1);

    const QString script = folder(QStringLiteral("site/hello.cgi"));
    QVERIFY(QDir().mkpath(QFileInfo(script).absolutePath()));
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/usr/bin/perl\n");
    }
    PublishTarget kept = sample();
    kept.publicAddress = QStringLiteral("https://example.org/cgi-bin/");
    // The target is kept under the script's folder, not under the script itself, so other scripts
    // in that folder share it.
    PublishTargets::save(*UserSettings::open(), QFileInfo(script).absolutePath(), kept);
    window.document().OpenPath(script, DocumentCommands::SaveQuestion::Skip);

    PublishTarget changed = kept;
    changed.errorLog = QStringLiteral("/home/ivan/logs/error.log");
    changed.serverKind = ServerKind::ScriptOwner;
    changed.remoteFolder = QStringLiteral("/home/ivan/www/cgi-bin");
    // Set up before the command is triggered, because a modal dialog holds that call until it is
    // closed. The lambda first checks what is shown, then edits three fields and presses OK, which
    // lets the call return. It refers to local variables, which must live until then.
    auto dialog = onModalDialog<PublishTargetDialog>([&](PublishTargetDialog *form) {
        COMPARE_TARGET(form->target(), kept);
        form->findChild<QLineEdit *>(QStringLiteral("errorLog"))->setText(changed.errorLog);
        form->findChild<QLineEdit *>(QStringLiteral("remoteFolder"))->setText(changed.remoteFolder);
        form->findChild<QRadioButton *>(QStringLiteral("asOwner"))->setChecked(true);
        form->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    window.command("mnPublishTarget")->trigger();
    VERIFY_MODAL_DONE(dialog);
    VERIFY_SCRIPT_DONE(fixture.dialogs);
    // Read from a newly opened store, so this shows what was kept and not what the dialog held.
    const std::optional<PublishTarget> stored = PublishTargets::load(*UserSettings::open(), QFileInfo(script).absolutePath());
    QVERIFY(stored);
    COMPARE_TARGET(*stored, changed);
    // Editing the target must not start a publish.
    QVERIFY(!window.publish().isRunning());

    // A folder without one: the dialog proposes a new target, with the server's kind and idle
    // limit that Preview's menu chose.
    const QString other = folder(QStringLiteral("elsewhere/x.cgi"));
    QVERIFY(QDir().mkpath(QFileInfo(other).absolutePath()));
    {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    window.document().OpenPath(other, DocumentCommands::SaveQuestion::Skip);
    {
        // The block closes the store before the command runs, so that the window finds these
        // values.
        std::unique_ptr<QSettings> store = UserSettings::open();
        store->setValue(QStringLiteral("Preview/ServerKind"), QStringLiteral("suexec"));
        store->setValue(QStringLiteral("Preview/IdleLimit"), 30);
    }
    // Only the two values taken from Preview differ from the plain proposal; all else in the
    // dialog must equal it.
    PublishTarget proposal = PublishTargetDialog::proposal();
    proposal.serverKind = ServerKind::ScriptOwner;
    proposal.idleSeconds = 30;
    auto proposed = onModalDialog<PublishTargetDialog>([&](PublishTargetDialog *form) {
        COMPARE_TARGET(form->target(), proposal);
        form->reject();
    });
    window.command("mnPublishTarget")->trigger();
    VERIFY_MODAL_DONE(proposed);
    // A proposal that was turned down leaves nothing behind: showing it must not store it.
    QVERIFY(!PublishTargets::load(*UserSettings::open(), QFileInfo(other).absolutePath()));
}

void tst_publish_target::menuItemCancelledChangesNothing()
{
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    const QString script = folder(QStringLiteral("kept/hello.cgi"));
    QVERIFY(QDir().mkpath(QFileInfo(script).absolutePath()));
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A target is stored first, so that there is something a wrongly kept edit would overwrite.
    PublishTargets::save(*UserSettings::open(), QFileInfo(script).absolutePath(), sample());
    window.document().OpenPath(script, DocumentCommands::SaveQuestion::Skip);
    auto dialog = onModalDialog<PublishTargetDialog>([](PublishTargetDialog *form) {
        // The host is changed before Cancel is pressed; without an edit, a dialog that saved on
        // Cancel would go unnoticed.
        form->findChild<QLineEdit *>(QStringLiteral("host"))->setText(QStringLiteral("typed.example"));
        form->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    });
    window.command("mnPublishTarget")->trigger();
    VERIFY_MODAL_DONE(dialog);
    // The target as it was (the store also keeps the recent scripts, which the open added to).
    const std::optional<PublishTarget> kept = PublishTargets::load(*UserSettings::open(), QFileInfo(script).absolutePath());
    QVERIFY(kept.has_value());
    QCOMPARE(*kept, sample());
}

// An unnamed script has no folder yet: said so, no dialog.
void tst_publish_target::menuItemWithoutAFileSaysSo()
{
    // No script is opened here, so the window still has the unnamed one it started with.
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    // The expected message is registered before the command, which shows it while the trigger call
    // is still running. The text must match what the command says, so a change of wording has to
    // be made in both places.
    fixture.dialogs.expectMessage(QStringLiteral("Цель публикации задаётся для папки скрипта: сначала сохраните его."),
                                  MessageStyle::Ok);
    window.command("mnPublishTarget")->trigger();
    VERIFY_SCRIPT_DONE(fixture.dialogs);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

// Supplies main with the application object that the dialogs and the window need. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(tst_publish_target)
#include "tst_publish_target.moc"

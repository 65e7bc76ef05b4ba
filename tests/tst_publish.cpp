// SPDX-License-Identifier: GPL-3.0-or-later
// Publishing against a real OpenSSH server (Debian's sshd on a loopback port, see SshServer):
// the host key check, the logins, the remote folder's failures, the form of the server's copy,
// the question about a remote file changed since, a connection and a program killed in the
// middle of an upload, a 50 MB script cancelled; then the command through the real window.
#include "document/ProgressRow.h"
#include "editor/EditorPane.h"
#include "output/OutputPanel.h"
#include "publish/PublishCommand.h"
#include "publish/PublishJob.h"
#include "publish/PublishQuestions.h"
#include "publish/PublishTargetDialog.h"
#include "publish/ServerCopyQuestion.h"
#include "settings/UserSettings.h"
#include "support/MainWindowFixture.h"
#include "support/MissingPart.h"
#include "support/ModalDialog.h"
#include "support/SshServer.h"
#include "widgets/TextDifferences.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user's answers to a job's questions, and the questions asked, in order. A question with
// no answer set is a fault of the test's subject.
struct Answers : PublishQuestions
{
    // Left unset, this counts as a refusal, so a job that asks out of turn is told no instead of
    // hanging; the test then finds the stray question in `asked`.
    std::optional<bool> trust;
    // No value plays the user who cancels the prompt, which differs from a typed but empty
    // password. It is handed to the job as it is.
    std::optional<QString> secretGiven;
    bool secretCancelled = false;
    std::optional<bool> replace;
    // Each entry begins with the kind of question ("trust: ", "secret: " or "replace: ") followed
    // by the job's own text, so a test can check both how many questions came and what they said.
    QStringList asked;

    bool trustNewHost(const QString &text) override
    {
        asked << QStringLiteral("trust: ") + text;
        return trust.value_or(false);
    }
    std::optional<QString> secret(const QString &prompt) override
    {
        asked << QStringLiteral("secret: ") + prompt;
        return secretGiven;
    }
    bool replaceRemote(const QString &text) override
    {
        asked << QStringLiteral("replace: ") + text;
        return replace.value_or(false);
    }
    // The server's bytes the question was given, each time.
    QList<QByteArray> serverCopies;
    // Records the bytes and then goes through replaceRemote, so the question counts once in
    // `asked` whichever of the two the job calls. An empty `serverCopies` beside one "replace: "
    // entry therefore means the job asked without having the server's content.
    bool replaceServerCopy(const QString &text, const QByteArray &serverCopy) override
    {
        serverCopies << serverCopy;
        return replaceRemote(text);
    }
};

// A file that cannot be opened reads as "<missing>", so a comparison tells an absent script from
// an empty one, and a failed check prints the reason by itself.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY and QCOMPARE return from the function they stand in. A failure here is recorded against
// the running test, but the caller goes on. The folder must exist, since opening a file does not
// create it.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The mask 07777 drops the file type and keeps the permission bits with setuid, setgid and sticky,
// so a plain 0755 script compares equal to 0755. A failed stat gives 0, which no test here expects
// as a mode.
unsigned modeOf(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
}

// The text sits in a static buffer so that the pointer outlives the call, as the message argument
// of QVERIFY2 needs. The next call overwrites it, so use it at once and do not keep two results'
// texts side by side.
const char *outcomeText(const PublishJob::Result &result)
{
    static QByteArray text;
    text = QByteArray::number(int(result.outcome)) + ": " + result.message.toUtf8();
    return text.constData();
}

} // namespace

// The outcome, with the job's own words when it is not the one expected.
#define COMPARE_OUTCOME(result, expected)                                                                              \
    do {                                                                                                               \
        const PublishJob::Result &r_ = (result);                                                                       \
        QVERIFY2(r_.outcome == (expected), outcomeText(r_));                                                           \
    } while (false)

// Lets the `typed` column of the login rows hold an optional string: test data travels through
// Qt's meta-type system, both in addColumn and in QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)

class tst_publish : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, before everything else, and init() before each test function and
    // before each data row of one. The server is therefore shared by all tests, while the files
    // are fresh for each row.
    void initTestCase();
    void init();

    void unknownHostNotTrustedGetsNothing();
    void unknownHostTrustedIsAddedThenPublished();
    void changedHostKeyRefused();
    void logins_data();
    void logins();
    void remoteFolderFaults_data();
    void remoteFolderFaults();
    void formOnServer_data();
    void formOnServer();
    void modeKeptWithout755();
    void remoteChangedSinceLastPublish_data();
    void remoteChangedSinceLastPublish();
    void remoteNeverPublishedFromHereAsksFirst();
    void remoteCopyUnreadableIsOnlyAsked();
    void connectionKilledMidTransfer();
    void programKilledMidTransfer();
    void largeScriptProgressAndCancel();
    void linkPlantedOnTheServer_data();
    void linkPlantedOnTheServer();
    void fullServerDiskLeavesNoUploadBehind();

    void dialogRoundTrip_data();
    void dialogRoundTrip();
    void windowFirstPublish();
    void windowNothingWithoutSave();
    void windowPasswordForTheRunOnly();
    void windowCancelFromProgressRow();
    void windowScriptsOfAFolderShareItsTarget();
    void windowServerCopyDifferences_data();
    void windowServerCopyDifferences();
    void windowTakeServerCopy();

private:
    // A login by key to the running server. Line ends, mode and password login keep the defaults
    // of PublishTarget, and a test that depends on one of them sets it on its copy.
    PublishTarget target() const;
    QString localScript(const QByteArray &bytes, const QString &name = QStringLiteral("hello.cgi"));
    // `last` is the stamp of an earlier publish; left out, the script counts as not published from
    // here yet. `running` receives the address of the job, which is good only while the call
    // lasts, that is, inside `progress`.
    PublishJob::Result publish(const PublishTarget &target, const QString &path, Answers &answers,
                               std::optional<RemoteStamp> last = {},
                               std::function<void(quint64, quint64)> progress = nullptr, PublishJob **running = nullptr);
    void trustServer();
    // The one question was whether to trust the server's key, shown with its fingerprint.
    void askedOnceAboutTheHostKey(const Answers &answers) const;
    // Someone else edits the remote script, then `path` is published over it, answering
    // `replace` to the one question, which `asks`.
    void publishOverAnotherEdit(const QString &path, std::optional<RemoteStamp> last, bool replace, const QString &asks,
                                PublishJob::Outcome outcome, const QByteArray &remoteAfter);
    // The server runs on this machine, so its remote folder is also a local path. Tests look at
    // the result directly on disk, without going through the code under test.
    QString remote(const QString &name = QStringLiteral("hello.cgi")) const
    {
        return m_server.remoteFolder() + QLatin1Char('/') + name;
    }
    // The remote script replaced by another login to the server (OpenSSH's own sftp).
    void putAsAnotherLogin(const QString &remotePath, const QByteArray &bytes);
    // A window that has published `name` (in `encoding`'s bytes `local`) once to the test's
    // server, the target kept for its folder; then another login changed the server's copy to
    // `theirs`, so that the next Publish finds it changed since.
    void publishedThenChangedThere(MainWindowFixture &fixture, const QByteArray &local, const QByteArray &theirs);
    // Hidden files are included so that an upload left under a dot name would show, and System so
    // that broken links would too. Subfolders are not listed. Many tests compare this list to
    // exactly one name to prove that nothing was left behind.
    QStringList remoteEntries() const
    {
        return QDir(m_server.remoteFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // One server for the whole run. Its log grows from test to test, so a test that counts log
    // lines has to compare with the count taken before its own publish.
    SshServer m_server;
    QTemporaryDir m_home;
};

void tst_publish::initTestCase()
{
    // The user's home (known_hosts) and configuration (the targets) are the test's own.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    // Must be set before the first settings object or known_hosts path is asked for, or the tests
    // would read and write the files of the person running them.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    // Without the agent's socket, no key held by a running ssh-agent can be offered. A login then
    // succeeds only by what the test itself supplies, which the rows with an unknown key depend
    // on.
    qunsetenv("SSH_AUTH_SOCK");
    if (!SshServer::installed())
        SKIP_OR_FAIL_MISSING(QStringLiteral("no /usr/sbin/sshd (Debian: openssh-server)"));
    // start() answers with the reason as text, and an empty text means the server is up.
    const QString error = m_server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Puts every row back to the same start: no known host, no stored target, no local script and an
// empty remote folder. That is why the tests that are not about the host key call trustServer()
// first.
void tst_publish::init()
{
    QDir(m_home.filePath(QStringLiteral(".ssh"))).removeRecursively();
    QDir(m_home.filePath(QStringLiteral("config"))).removeRecursively();
    QDir(m_home.filePath(QStringLiteral("local"))).removeRecursively();
    // The folder is made again after its removal because localScript() writes into it without
    // creating it.
    QDir().mkpath(m_home.filePath(QStringLiteral("local")));
    // Deleting a file needs write permission on its folder, and remoteFolderFaults() takes that
    // away for one of its rows. The mode is therefore set before the loop that deletes.
    QFile::setPermissions(m_server.remoteFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString &name : remoteEntries())
        QFile::remove(remote(name));
}

PublishTarget tst_publish::target() const
{
    PublishTarget target;
    target.host = m_server.host();
    target.port = m_server.port();
    target.user = m_server.user();
    target.remoteFolder = m_server.remoteFolder();
    target.keyFile = m_server.userKey();
    return target;
}

// Writes the script anew each time, replacing one of the same name. `name` may contain a
// subfolder, which the caller has to create beforehand.
QString tst_publish::localScript(const QByteArray &bytes, const QString &name)
{
    const QString path = m_home.filePath(QStringLiteral("local/") + name);
    write(path, bytes);
    return path;
}

// Runs one job from start to end and returns its result. The job is a local of this function, so
// questions and progress reach the test while run() is working and the job is gone when the result
// is in hand.
PublishJob::Result tst_publish::publish(const PublishTarget &target, const QString &path, Answers &answers,
                                        std::optional<RemoteStamp> last, std::function<void(quint64, quint64)> progress,
                                        PublishJob **running)
{
    PublishJob::Request request;
    request.target = target;
    request.localPath = path;
    // The path comes from PublishCommand, so these bare jobs and the publishes through the window
    // read and extend the same known_hosts file.
    request.knownHosts = PublishCommand::knownHostsPath();
    request.lastStamp = last;
    request.connectSeconds = 30;
    // The steps are dropped here. A test that wants to read them, such as logins(), builds its own
    // job.
    PublishJob job(request, answers, {[](const QString &) {}, progress});
    // Filled in before run(), since the progress callback is the place that uses it to cancel.
    if (running)
        *running = &job;
    return job.run();
}

// The server's key, trusted as a first publish trusts it.
void tst_publish::trustServer()
{
    // Publishes a throwaway script with the answer yes, which leaves the server's key in
    // known_hosts. Afterwards a question about the key would be one too many, so tests can count
    // the remaining questions exactly.
    Answers answers;
    answers.trust = true;
    // A name of its own keeps hello.cgi absent on the server, so the test that follows decides for
    // itself whether an old script is there.
    const QString path = localScript("#!/usr/bin/perl\n", QStringLiteral("trust.cgi"));
    COMPARE_OUTCOME(publish(target(), path, answers), PublishJob::Outcome::Published);
    // Removed again because later checks compare the whole list of remote files.
    QFile::remove(remote(QStringLiteral("trust.cgi")));
}

void tst_publish::unknownHostNotTrustedGetsNothing()
{
    const QString path = localScript("#!/usr/bin/perl\nprint 1;\n");
    Answers answers;
    answers.trust = false;
    const PublishJob::Result result = publish(target(), path, answers);

    askedOnceAboutTheHostKey(answers);
    COMPARE_OUTCOME(result, PublishJob::Outcome::Failed);
    // The message has to say that nothing was sent. The two checks after it hold the job to that:
    // no known_hosts file was made and the remote folder is empty.
    QVERIFY2(result.message.contains(QStringLiteral("ничего не отправлено")), qPrintable(result.message));
    QCOMPARE(readAll(PublishCommand::knownHostsPath()), QByteArray("<missing>"));
    QCOMPARE(remoteEntries(), QStringList());
}

void tst_publish::unknownHostTrustedIsAddedThenPublished()
{
    const QString path = localScript("#!/usr/bin/perl\nprint 1;\n");
    Answers answers;
    answers.trust = true;
    const PublishJob::Result result = publish(target(), path, answers);

    askedOnceAboutTheHostKey(answers);
    COMPARE_OUTCOME(result, PublishJob::Outcome::Published);
    // The script has LF line ends already, so the copy is byte for byte the local file whether or
    // not line ends are converted.
    QCOMPARE(readAll(remote()), readAll(path));
    const QByteArray knownHosts = readAll(PublishCommand::knownHostsPath());
    QVERIFY2(knownHosts.startsWith(QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 ").arg(m_server.port()).toLatin1()),
             knownHosts.constData());
    // Known now: the next publish asks nothing about it, and ssh itself agrees with the entry.
    Answers again;
    // No question is expected. The yes is there so that a needless one does not stop the publish
    // and instead shows up in the comparison of `asked`, with its text.
    again.replace = true;
    // The stamp of the first publish goes along, since without it the script already on the server
    // would raise the question about replacing it.
    COMPARE_OUTCOME(publish(target(), path, again, result.stamp), PublishJob::Outcome::Published);
    QCOMPARE(again.asked, QStringList());
    QProcess ssh;
    // `ssh-keygen -F` looks the host up in the given file and exits with 0 only when it finds an
    // entry, so OpenSSH's own parser confirms the line the job wrote.
    ssh.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-F"), QStringLiteral("[127.0.0.1]:%1").arg(m_server.port()),
                                             QStringLiteral("-f"), PublishCommand::knownHostsPath()});
    QVERIFY(ssh.waitForFinished());
    QCOMPARE(ssh.exitCode(), 0);
}

// The count is checked first because asked[0] needs at least one entry. A failed check returns
// from this helper alone, and the calling test continues.
void tst_publish::askedOnceAboutTheHostKey(const Answers &answers) const
{
    QCOMPARE(answers.asked.size(), 1);
    QVERIFY2(answers.asked[0].contains(m_server.hostKeyFingerprint()), qPrintable(answers.asked[0]));
    QVERIFY(answers.asked[0].contains(QStringLiteral("ssh-ed25519")));
}

void tst_publish::changedHostKeyRefused()
{
    // init() has removed the folder and write() does not create one.
    QDir().mkpath(m_home.filePath(QStringLiteral(".ssh")));
    // The host is known beforehand, but the entry does not match the key the server will show.
    // That is a different case from an unknown host: the job must refuse outright rather than ask.
    write(PublishCommand::knownHostsPath(), m_server.changedKnownHostsLine().toLatin1());
    m_server.writeAsUser(remote(), "old\n");
    const QString path = localScript("new\n");
    // sshd logs a line with "Accepted " for each successful login. The log still holds those of
    // earlier tests, so the number before this publish is the base for the comparison.
    const int loginsBefore = m_server.log().count(QStringLiteral("Accepted "));
    // No answer is set. An offered question would be turned down and also fail the publish, so
    // only the empty `asked` below proves that the refusal came without asking.
    Answers answers;
    const PublishJob::Result result = publish(target(), path, answers);

    COMPARE_OUTCOME(result, PublishJob::Outcome::Failed);
    QVERIFY2(result.message.contains(QStringLiteral("изменился")) && result.message.contains(m_server.hostKeyFingerprint()),
             qPrintable(result.message));
    QCOMPARE(answers.asked, QStringList());
    QCOMPARE(readAll(remote()), QByteArray("old\n"));
    QCOMPARE(remoteEntries(), QStringList{QStringLiteral("hello.cgi")});
    // The old entry stays as it was: the job neither replaces it nor adds the new key next to it.
    QCOMPARE(readAll(PublishCommand::knownHostsPath()), m_server.changedKnownHostsLine().toLatin1());
    // Not even a login was sent.
    QCOMPARE(m_server.log().count(QStringLiteral("Accepted ")), loginsBefore);
}

// Each row names a way to log in and what the user types. `published` and `rejected` are separate
// because a failed login is not necessarily a rejected password: a cancelled prompt or an
// unreadable key fails with `rejected` false.
void tst_publish::logins_data()
{
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<bool>("password");
    QTest::addColumn<std::optional<QString>>("typed"); // none: the prompt is cancelled
    QTest::addColumn<bool>("published");
    QTest::addColumn<bool>("rejected");
    // The text may come from a reported step or from the final message; the test searches both. Qt
    // Test reads the plain literals in this column as UTF-8.
    QTest::addColumn<QString>("says");
    const QString missing = m_home.filePath(QStringLiteral("no_such_key"));
    // The wrong password is built from the right one with a prefix, so the two differ whatever the
    // server's password is.
    const std::optional<QString> none, right = m_server.password(), wrong = QStringLiteral("not-") + m_server.password();
    // clang-format off
    QTest::newRow("key file") << m_server.userKey() << false << none << true << false << "Вход по ключу";
    QTest::newRow("unknown key, no password") << m_server.strangerKey() << false << none << false << false << "не принял ни ключ";
    QTest::newRow("missing key file") << missing << false << none << false << false << "Не удалось прочитать ключ";
    QTest::newRow("password") << QString() << true << right << true << false << "Вход по паролю";
    // The server turns the key down first, and the job must then go on to the password instead of
    // giving up. It still asks only once.
    QTest::newRow("unknown key, then password") << m_server.strangerKey() << true << right << true << false << "Вход по паролю";
    QTest::newRow("wrong password") << QString() << true << wrong << false << true << "не принял пароль";
    QTest::newRow("password not typed") << QString() << true << none << false << false << "Пароль не введён";
    // clang-format on
}
// Builds the job itself instead of calling publish(), because it needs the reported steps: a
// successful login is named there and not in the result's message.
void tst_publish::logins()
{
    QFETCH(QString, keyFile);
    QFETCH(bool, password);
    QFETCH(std::optional<QString>, typed);
    QFETCH(bool, published);
    QFETCH(bool, rejected);
    QFETCH(QString, says);
    // The rows exist even when the server has no password to offer, and are skipped here one by
    // one. The rows that log in by key still run.
    if (password && m_server.password().isEmpty())
        QSKIP("password logins need a user made for the test: run as root");
    // With the host key settled, the prompt for the password is the only question left, which
    // makes the count further down exact.
    trustServer();

    PublishTarget chosen = target();
    chosen.keyFile = keyFile;
    chosen.password = password;
    Answers answers;
    answers.secretGiven = typed;
    const QString path = localScript("#!/usr/bin/perl\n");
    QStringList steps;
    PublishJob::Request request;
    request.target = chosen;
    request.localPath = path;
    request.knownHosts = PublishCommand::knownHostsPath();
    PublishJob job(request, answers, {[&steps](const QString &step) { steps << step; }, nullptr});
    const PublishJob::Result result = job.run();

    // Success is described in the steps and failure in the message. Joining them lets one `says`
    // column serve both kinds of row.
    const QString all = steps.join(QLatin1Char('\n')) + QLatin1Char('\n') + result.message;
    COMPARE_OUTCOME(result, published ? PublishJob::Outcome::Published : PublishJob::Outcome::Failed);
    QVERIFY2(all.contains(says), qPrintable(all));
    // One prompt for each job, even after a wrong password. Asking again is left to the command,
    // as windowPasswordForTheRunOnly() shows.
    QCOMPARE(answers.asked.size(), password ? 1 : 0);
    QCOMPARE(readAll(remote()), published ? readAll(path) : QByteArray("<missing>"));
    QCOMPARE(result.passwordRejected, rejected);
    // The job returns the password only when the server has accepted it, and a login by key
    // returns none. Whoever keeps it for later publishes can thus rely on its having worked.
    QCOMPARE(result.password, published && password ? m_server.password() : QString());
}

void tst_publish::remoteFolderFaults_data()
{
    QTest::addColumn<QString>("remoteFolder");
    QTest::addColumn<QFile::Permissions>("folderMode"); // of the folder that is there
    QTest::addColumn<QString>("says");
    const QFile::Permissions writable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QTest::newRow("missing") << m_server.remoteFolder() + QStringLiteral("/no/such") << writable << "нет папки";
    // The remote folder here is the path of the script itself, so this row works only because the
    // test writes hello.cgi before it publishes.
    QTest::newRow("a file") << remote() << writable << "не папка";
    // The folder can be entered and listed but not written. The session on the server runs as the
    // server's user, so this holds even when the test itself runs as root.
    QTest::newRow("unwritable") << m_server.remoteFolder()
                                << (QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther) << "нет прав";
}
void tst_publish::remoteFolderFaults()
{
    QFETCH(QString, remoteFolder);
    QFETCH(QFile::Permissions, folderMode);
    QFETCH(QString, says);
    trustServer();
    m_server.writeAsUser(remote(), "old\n");
    PublishTarget chosen = target();
    chosen.remoteFolder = remoteFolder;
    // Comes after the old script is in place and is undone right after the publish, before the
    // checks, because a failing check leaves the function at once.
    QFile::setPermissions(m_server.remoteFolder(), folderMode);
    Answers answers;
    // With the answer yes given in advance, a failure can only come from the folder and not from a
    // declined question.
    answers.replace = true;
    const PublishJob::Result result = publish(chosen, localScript("new\n"), answers);
    QFile::setPermissions(m_server.remoteFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    COMPARE_OUTCOME(result, PublishJob::Outcome::Failed);
    QVERIFY2(result.message.contains(says), qPrintable(result.message));
    // The old script is looked at in the real folder in every row, including the one whose target
    // folder does not exist.
    QCOMPARE(readAll(remote()), QByteArray("old\n"));
    QCOMPARE(remoteEntries(), QStringList{QStringLiteral("hello.cgi")});
}

void tst_publish::formOnServer_data()
{
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<bool>("toLf");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QByteArray>("onServer");
    QTest::addColumn<unsigned>("mode");
    // The Perl string inside holds a backslash followed by a letter, twice, as ordinary
    // characters. Only the real CR and LF bytes at the line ends may change, so the expected text
    // keeps those four characters as they are, and the two bytes of the non-ASCII letter too.
    const QByteArray crlf("#!/usr/bin/perl\r\nprint \"ok\\r\\n\";\r\n\xd0\x96\r\n");
    QTest::newRow("CR LF made LF, 755") << crlf << true << true << QByteArray("#!/usr/bin/perl\nprint \"ok\\r\\n\";\n\xd0\x96\n") << 0755u;
    QTest::newRow("as in the file, new file 644") << crlf << false << false << crlf << 0644u;
    // A CR alone and a CR LF pair each become one LF: "a\rb\r\n" has two line ends and gives
    // "a\nb\n", not three.
    QTest::newRow("lone CR made LF") << QByteArray("a\rb\r\n") << true << true << QByteArray("a\nb\n") << 0755u;
    // Nothing to send is still a publish: the file has to appear on the server, empty and with its
    // mode set.
    QTest::newRow("empty script") << QByteArray() << true << true << QByteArray() << 0755u;
}

void tst_publish::formOnServer()
{
    QFETCH(QByteArray, local);
    QFETCH(bool, toLf);
    QFETCH(bool, executable);
    QFETCH(QByteArray, onServer);
    QFETCH(unsigned, mode);
    trustServer();
    PublishTarget chosen = target();
    chosen.toLf = toLf;
    chosen.executable = executable;
    const QString path = localScript(local);
    Answers answers;
    COMPARE_OUTCOME(publish(chosen, path, answers), PublishJob::Outcome::Published);

    QCOMPARE(readAll(remote()), onServer);
    // The mode is read from the file itself. For a new file without the 755 option 0644 is
    // expected; a file that is replaced keeps its own, see modeKeptWithout755().
    QCOMPARE(modeOf(remote()), mode);
    // The conversion applies to the bytes sent. The local file keeps its line ends.
    QCOMPARE(readAll(path), local);
    QCOMPARE(remoteEntries(), QStringList{QStringLiteral("hello.cgi")});
    // Read back through the server itself, with OpenSSH's own client.
    QProcess sftp;
    // `-b -` takes the commands from standard input and makes sftp exit with an error when one of
    // them fails, without prompting. Strict checking refuses a host that is not in the file, so
    // this also needs the entry made by trustServer().
    sftp.start(QStringLiteral("sftp"), {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-"),
                                        QStringLiteral("-i"), m_server.userKey(), QStringLiteral("-P"),
                                        QString::number(m_server.port()), QStringLiteral("-o"),
                                        QStringLiteral("UserKnownHostsFile=") + PublishCommand::knownHostsPath(),
                                        QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
                                        m_server.user() + QStringLiteral("@127.0.0.1")});
    QVERIFY(sftp.waitForStarted());
    sftp.write(QStringLiteral("get %1 %2\n").arg(remote(), m_home.filePath(QStringLiteral("back"))).toUtf8());
    // The end of the input is what ends the batch. Without it sftp would wait for more commands
    // and the test would run into its timeout.
    sftp.closeWriteChannel();
    QVERIFY(sftp.waitForFinished(60000));
    QCOMPARE(sftp.exitCode(), 0);
    QCOMPARE(readAll(m_home.filePath(QStringLiteral("back"))), onServer);
}

void tst_publish::modeKeptWithout755()
{
    trustServer();
    m_server.writeAsUser(remote(), "old\n");
    // These four bits are 0740, which is neither the 0755 of an executable script nor the 0644 of
    // a new one. If the old mode were not carried over to the new content, the last check would
    // see it.
    QVERIFY(QFile::setPermissions(remote(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup));
    PublishTarget chosen = target();
    chosen.executable = false;
    Answers answers;
    answers.replace = true;
    COMPARE_OUTCOME(publish(chosen, localScript("new\n"), answers), PublishJob::Outcome::Published);
    QCOMPARE(readAll(remote()), QByteArray("new\n"));
    QCOMPARE(modeOf(remote()), 0740u);
}

void tst_publish::remoteChangedSinceLastPublish_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("outcome"); // PublishJob::Outcome
    QTest::addColumn<QByteArray>("remoteAfter");
    QTest::newRow("changed since, kept") << false << int(PublishJob::Outcome::Declined)
                                         << QByteArray("someone else's edit\n");
    QTest::newRow("changed since, replaced") << true << int(PublishJob::Outcome::Published) << QByteArray("mine\n");
}
void tst_publish::remoteChangedSinceLastPublish()
{
    QFETCH(bool, replace);
    QFETCH(int, outcome);
    QFETCH(QByteArray, remoteAfter);
    trustServer();
    const QString path = localScript("mine\n");
    Answers first;
    const PublishJob::Result result = publish(target(), path, first);
    COMPARE_OUTCOME(result, PublishJob::Outcome::Published);
    // Unchanged on the server: replaced with no question.
    Answers same;
    // `same` has no answer set, so a question here would be declined and the outcome would not be
    // Published. The empty `asked` then confirms it directly.
    const PublishJob::Result again = publish(target(), path, same, result.stamp);
    COMPARE_OUTCOME(again, PublishJob::Outcome::Published);
    QCOMPARE(same.asked, QStringList());
    // The stamp of the second publish is passed, since that one describes the file now on the
    // server. The other edit is 20 bytes against the 5 of "mine\n", so the size alone gives the
    // change away, even within the same second.
    publishOverAnotherEdit(path, again.stamp, replace, QStringLiteral("Файл на сервере изменён"),
                           PublishJob::Outcome(outcome), remoteAfter);
}
void tst_publish::remoteNeverPublishedFromHereAsksFirst()
{
    trustServer();
    // An empty stamp stands for a script with no earlier publish. The question must then say so
    // instead of claiming that the file has changed.
    publishOverAnotherEdit(localScript("mine\n"), {}, false, QStringLiteral("ещё не публиковался"),
                           PublishJob::Outcome::Declined, "someone else's edit\n");
}
// A remote script the account may replace but not read: asked about without its content, and
// replaced when the answer is yes.
void tst_publish::remoteCopyUnreadableIsOnlyAsked()
{
    trustServer();
    m_server.writeAsUser(remote(), "someone else's edit\n");
    // Mode 0200 lets the server's user write but not read. The publish puts a new file in place of
    // the old one, so reading the old content is not needed for replacing it.
    QVERIFY(QFile::setPermissions(remote(), QFile::WriteOwner));
    Answers answers;
    answers.replace = true;
    const PublishJob::Result result = publish(target(), localScript("mine\n"), answers);
    COMPARE_OUTCOME(result, PublishJob::Outcome::Published);
    QCOMPARE(answers.asked.size(), 1);
    // One question was asked, yet no bytes came with it: the job used the plain question. An empty
    // copy handed over instead would make this list one entry long.
    QCOMPARE(answers.serverCopies, QList<QByteArray>());
    QCOMPARE(readAll(remote()), QByteArray("mine\n"));
}

// The shared body of the tests about a changed remote file. The checks go from the question to the
// outcome to the files, so the first failure reported is the one nearest to the cause.
void tst_publish::publishOverAnotherEdit(const QString &path, std::optional<RemoteStamp> last, bool replace,
                                         const QString &asks, PublishJob::Outcome outcome,
                                         const QByteArray &remoteAfter)
{
    m_server.writeAsUser(remote(), "someone else's edit\n");
    Answers answers;
    answers.replace = replace;
    const PublishJob::Result result = publish(target(), path, answers, last);

    QCOMPARE(answers.asked.size(), 1);
    QVERIFY2(answers.asked[0].contains(asks), qPrintable(answers.asked[0]));
    // The question had the server's copy at hand, read before anything was replaced.
    QCOMPARE(answers.serverCopies, QList<QByteArray>{"someone else's edit\n"});
    COMPARE_OUTCOME(result, outcome);
    QCOMPARE(readAll(remote()), remoteAfter);
    // A declined publish must leave no temporary upload either, so the list is the same for both
    // answers.
    QCOMPARE(remoteEntries(), QStringList{QStringLiteral("hello.cgi")});
}

void tst_publish::connectionKilledMidTransfer()
{
    trustServer();
    const QByteArray old = "#!/usr/bin/perl\nprint \"old\";\n";
    m_server.writeAsUser(remote(), old);
    // Eight megabytes take several progress reports, which leaves time to cut the connection in
    // the middle. There is no line end in it, so the upload has exactly the size of the local
    // file.
    const QString path = localScript(QByteArray(8 * 1024 * 1024, 'x'));
    Answers answers;
    answers.replace = true;
    bool killed = false;
    const PublishJob::Result result = publish(target(), path, answers, {}, [&](quint64 sent, quint64) {
        // Waits for the first bytes to be on their way, so the cut falls into the upload and not
        // into the login. The flag keeps later reports from cutting again.
        if (sent > 0 && !killed) {
            killed = true;
            m_server.killConnections();
        }
    });
    // Without this check the test could pass on a failure that happened before any byte was sent.
    QVERIFY(killed);
    COMPARE_OUTCOME(result, PublishJob::Outcome::Failed);
    QVERIFY2(!result.message.isEmpty(), "the failure has words");
    // The old script survives because the upload goes to a temporary name first. The list of files
    // is not checked at this point: with the connection gone, the job has no way to remove a
    // partial upload.
    QCOMPARE(readAll(remote()), old);

    // The next publish goes through and leaves nothing but the script.
    Answers next;
    next.replace = true;
    COMPARE_OUTCOME(publish(target(), path, next), PublishJob::Outcome::Published);
    QCOMPARE(readAll(remote()).size(), 8 * 1024 * 1024);
    QCOMPARE(remoteEntries(), QStringList{QStringLiteral("hello.cgi")});
}

void tst_publish::programKilledMidTransfer()
{
    trustServer();
    const QByteArray old = "#!/usr/bin/perl\nprint \"old\";\n";
    m_server.writeAsUser(remote(), old);
    const QString path = localScript(QByteArray(4 * 1024 * 1024, 'y'));
    const QStringList arguments = {m_server.host(), QString::number(m_server.port()), m_server.user(),
                                   m_server.remoteFolder(), m_server.userKey(), path, PublishCommand::knownHostsPath()};
    // A separate program, expected beside the test's own executable, does the publish. It has to
    // be another process, because killing this one would end the tests.
    const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/publish_child");
    QProcess killedChild;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable names the point at which the child dies, here in the middle of the upload. It
    // is set for this one child only.
    environment.insert(QStringLiteral("KORVEL_KILL_AT"), QStringLiteral("publish-upload"));
    killedChild.setProcessEnvironment(environment);
    killedChild.start(child, arguments);
    QVERIFY(killedChild.waitForFinished(60000));
    // CrashExit means that a signal ended the process. A child that merely reported an error and
    // left would be a normal exit and fail here, since it could have tidied up first.
    QCOMPARE(killedChild.exitStatus(), QProcess::CrashExit);
    QCOMPARE(readAll(remote()), old);
    // The script and the cut upload make two. This also proves that the child got as far as
    // uploading; a child killed earlier would leave one file.
    QVERIFY2(remoteEntries().size() == 2, "the cut upload is there, under its temporary name");

    QProcess next;
    // Started without the variable, so it runs to the end. It meets the remains of the first child
    // under the temporary name and has to deal with them for the file list below to hold one name.
    next.start(child, arguments);
    QVERIFY(next.waitForFinished(60000));
    QCOMPARE(next.exitCode(), 0);
    QCOMPARE(readAll(remote()), readAll(path));
    QCOMPARE(remoteEntries(), QStringList{QStringLiteral("hello.cgi")});
}

void tst_publish::linkPlantedOnTheServer_data()
{
    // Where another user of the server (a co-tenant of a group-writable folder, a web
    // application run as the same user) put a link to a file of the server's user.
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<bool>("published");
    // The name is taken from the job's own function, so the link lies exactly where the upload is
    // going to be written.
    QTest::newRow("at the upload's name") << PublishJob::temporaryName(QStringLiteral("hello.cgi")) << true;
    QTest::newRow("in the script's place") << QStringLiteral("hello.cgi") << false;
}

// A link on the server never leads the upload to the file it names: a link at the upload's
// temporary name is removed and the name made anew; a link in the script's own place is
// refused with the reason. The file it names keeps its bytes and its mode either way.
void tst_publish::linkPlantedOnTheServer()
{
    QFETCH(QString, linkName);
    QFETCH(bool, published);
    trustServer();
    // This file is outside the remote folder, otherwise it would appear in the file lists below.
    // It stands for something that the server's user can write but the publish must not touch.
    const QString victim = m_server.path(QStringLiteral("important.txt"));
    m_server.writeAsUser(victim, "precious\n");
    // Mode 0600 differs from both modes a publish gives a new script, so setting a mode through
    // the link would show as well as writing through it.
    QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner);
    // In the other row the link itself takes the script's name, and QFile::link() fails when that
    // name is already in use.
    if (linkName != QLatin1String("hello.cgi"))
        m_server.writeAsUser(remote(), "#!/usr/bin/perl\nprint \"old\";\n");
    QVERIFY(QFile::link(victim, remote(linkName)));
    const QByteArray script = "#!/usr/bin/perl\nprint \"new\";\n";
    Answers answers;
    // Answered yes, so in the refused row the failure comes from the link and not from the user.
    answers.replace = true;
    const PublishJob::Result result = publish(target(), localScript(script), answers);

    QCOMPARE(readAll(victim), QByteArray("precious\n"));
    struct stat victimStat {};
    QCOMPARE(::stat(QFile::encodeName(victim).constData(), &victimStat), 0);
    QCOMPARE(victimStat.st_mode & 07777, mode_t(0600));
    if (published) {
        COMPARE_OUTCOME(result, PublishJob::Outcome::Published);
        // Checked apart from the content, because reading through a link would give the same bytes
        // as a regular file.
        QVERIFY(!QFileInfo(remote()).isSymLink());
        QCOMPARE(readAll(remote()), script);
        QCOMPARE(remoteEntries(), QStringList{QStringLiteral("hello.cgi")});
    } else {
        COMPARE_OUTCOME(result, PublishJob::Outcome::Failed);
        QVERIFY2(result.message.contains(QStringLiteral("символическая ссылка")), qPrintable(result.message));
        // The refusal leaves the link where it was; the job does not clear it away for the user.
        QVERIFY(QFileInfo(remote()).isSymLink());
        QCOMPARE(remoteEntries(), QStringList{QStringLiteral("hello.cgi")});
    }
}

// A disk that fills during the upload: the publish fails with the server's words, the old
// script stays, and the part of the upload that got there is removed.
void tst_publish::fullServerDiskLeavesNoUploadBehind()
{
#ifdef Q_OS_LINUX
    // Mounting needs root. The check comes before anything is created, so a skipped run leaves
    // nothing to undo.
    if (::geteuid() != 0)
        QSKIP("a small file system for the server's folder is mounted as root");
    trustServer();
    // The mount point lies inside the remote folder. init() removes only files there, so the guard
    // below has to remove this folder itself.
    const QString full = remote(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(full));
    QProcess mount;
    // The file system holds 256 KB and the script is 1024 KB, four times as much, so writing fails
    // partway whatever size the single pieces have.
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=256k"), QStringLiteral("tmpfs"), full});
    QVERIFY(mount.waitForFinished());
    QVERIFY2(mount.exitCode() == 0, mount.readAllStandardError().constData());
    // A guard, because any check below may leave the function early. Unmounting comes first: a
    // folder in use as a mount point cannot be removed.
    const auto unmounted = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("umount"), {full});
        QDir(full).removeRecursively();
    });
    // The root of a newly mounted tmpfs belongs to root, so without this the upload would fail for
    // lack of permission and not for lack of space.
    m_server.chownToUser(full);
    m_server.writeAsUser(full + QStringLiteral("/hello.cgi"), "#!/usr/bin/perl\nprint \"old\";\n");
    PublishTarget chosen = target();
    chosen.remoteFolder = full;
    Answers answers;
    answers.replace = true;
    const PublishJob::Result result = publish(chosen, localScript(QByteArray(1024 * 1024, 'z')), answers);

    COMPARE_OUTCOME(result, PublishJob::Outcome::Failed);
    QVERIFY2(!result.message.isEmpty(), "the failure has words");
    QCOMPARE(readAll(full + QStringLiteral("/hello.cgi")), QByteArray("#!/usr/bin/perl\nprint \"old\";\n"));
    // Unlike after a cut connection, the job can still talk to the server here, so the partial
    // upload is expected to be gone at once.
    QCOMPARE(QDir(full).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("hello.cgi")});
#else
    QSKIP("the server of these tests is Linux's sshd");
#endif
}

void tst_publish::largeScriptProgressAndCancel()
{
    trustServer();
    const QByteArray old = "old\n";
    m_server.writeAsUser(remote(), old);
    // 52,428,800 bytes. A fifth of it, where the cancel comes, is 10,485,760, which leaves a large
    // rest that must not be sent.
    const qsizetype size = 50 * 1024 * 1024;
    const QString path = localScript(QByteArray(size, 'z'));
    Answers answers;
    answers.replace = true;
    QList<quint64> seen;
    PublishJob *running = nullptr;
    const PublishJob::Result cancelled = publish(target(), path, answers, {}, [&](quint64 sent, quint64 total) {
        QCOMPARE(total, quint64(size));
        seen << sent;
        // Cancels from inside the job's own progress call, at the first report at or past the
        // fifth. Further reports that still arrive would simply cancel again.
        if (sent >= total / 5)
            running->cancel();
    }, &running);
    COMPARE_OUTCOME(cancelled, PublishJob::Outcome::Cancelled);
    // Several reports have to come before the cancel, and in rising order. One large jump from
    // nothing to the end would be of no use to a progress row.
    QVERIFY(seen.size() > 2);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    // The last report is below the total, so the job stopped on the way and did not just call a
    // finished upload cancelled.
    QVERIFY(seen.last() < quint64(size));
    QCOMPARE(readAll(remote()), old);
    QCOMPARE(remoteEntries(), QStringList{QStringLiteral("hello.cgi")});

    // Uncancelled, it goes to the end.
    seen.clear();
    // This callback leaves `running` alone: it still holds the address of the first job, which no
    // longer exists. The script on the server is still the old one, so the yes in `answers` is
    // used a second time.
    const PublishJob::Result whole = publish(target(), path, answers, {}, [&](quint64 sent, quint64) { seen << sent; });
    COMPARE_OUTCOME(whole, PublishJob::Outcome::Published);
    // The final report equals the full size, so a row driven by these numbers reaches 100 percent.
    QCOMPARE(seen.last(), quint64(size));
    QCOMPARE(QFileInfo(remote()).size(), size);
}

void tst_publish::dialogRoundTrip_data()
{
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("toLf");
    QTest::addColumn<bool>("executable");
    QTest::newRow("key, LF, 755") << false << true << true;
    QTest::newRow("password, as in the file, mode kept") << true << false << false;
    QTest::newRow("password, LF, mode kept") << true << true << false;
    QTest::newRow("key, as in the file, 755") << false << false << true;
}

// What the dialog is given it shows, and gives back unchanged; OK only with host, user and folder.
void tst_publish::dialogRoundTrip()
{
    QFETCH(bool, password);
    QFETCH(bool, toLf);
    QFETCH(bool, executable);
    PublishTarget given = target();
    given.password = password;
    // A target with password login carries no key file here. The dialog has to give back the empty
    // field as well for the comparison to hold.
    given.keyFile = password ? QString() : m_server.userKey();
    given.toLf = toLf;
    given.executable = executable;
    ScriptedDialogs files;
    PublishTargetDialog dialog(given, m_home.path(), files);
    QVERIFY(dialog.target() == given);
    // The widgets are found by object name, here and in windowFirstPublish(). Renaming one in the
    // dialog makes findChild return null and the test crash.
    QCOMPARE(dialog.findChild<QRadioButton *>(QStringLiteral("byPassword"))->isChecked(), password);
    QCOMPARE(dialog.findChild<QRadioButton *>(QStringLiteral("asIs"))->isChecked(), !toLf);
    QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(ok->isEnabled());
    // Emptying one of the required fields is enough to disable OK, which shows that the button
    // follows the typing and is not set only when the dialog opens.
    dialog.findChild<QLineEdit *>(QStringLiteral("user"))->clear();
    QVERIFY(!ok->isEnabled());

    // Kept in the store as given, per folder, and only for that folder.
    PublishTargets::save(*UserSettings::open(), m_home.path(), given);
    // Loaded through a settings object opened anew, so the values come from what save() stored.
    const std::optional<PublishTarget> loaded = PublishTargets::load(*UserSettings::open(), m_home.path());
    QVERIFY(loaded && *loaded == given);
    // "local" lies inside the folder just saved. A target does not pass down to subfolders;
    // windowScriptsOfAFolderShareItsTarget() checks the same through the window.
    QVERIFY(!PublishTargets::load(*UserSettings::open(), m_home.filePath(QStringLiteral("local"))));
}

// Through the window: unsaved edits saved first, the target asked for in its dialog and kept
// in the user's store, the server's key asked about, the steps in the output panel.
void tst_publish::windowFirstPublish()
{
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    const QString path = localScript("#!/usr/bin/perl\r\n");
    window.document().OpenPath(path, DocumentCommands::SaveQuestion::Skip);
    // The pane now has a line that the file on disk lacks. Only a publish that saves first can
    // bring it to the server.
    window.pane()->replaceAll("#!/usr/bin/perl\r\nprint 1;\r\n", LineEnd::CrLf);
    window.pane()->setModified(true);
    // The expected answer is queued before the command starts. This is the question about the
    // server's key, and its text is checked afterwards.
    fixture.dialogs.expectQuestion(QString(), true);

    // The handler is set up before the command is triggered, because the modal dialog keeps
    // trigger() from returning until it is closed.
    auto dialog = onModalDialog<PublishTargetDialog>([this](PublishTargetDialog *form) {
        // A new target has no host, user or folder yet, so OK has to be disabled until the fields
        // below are filled.
        QVERIFY(!form->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled());
        QVERIFY(form->findChild<QRadioButton *>(QStringLiteral("toLf"))->isChecked());
        QVERIFY(form->findChild<QCheckBox *>(QStringLiteral("executable"))->isChecked());
        form->findChild<QLineEdit *>(QStringLiteral("host"))->setText(m_server.host());
        form->findChild<QSpinBox *>(QStringLiteral("port"))->setValue(m_server.port());
        form->findChild<QLineEdit *>(QStringLiteral("user"))->setText(m_server.user());
        form->findChild<QLineEdit *>(QStringLiteral("remoteFolder"))->setText(m_server.remoteFolder());
        form->findChild<QRadioButton *>(QStringLiteral("byKey"))->setChecked(true);
        form->findChild<QLineEdit *>(QStringLiteral("keyFile"))->setText(m_server.userKey());
        form->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    // The spy must exist before the command starts. The counts below run on from publish to
    // publish, so finished[1] belongs to the second one.
    QSignalSpy finished(&window.publish(), &PublishCommand::finished);
    window.command("mnPublish")->trigger();
    VERIFY_MODAL_DONE(dialog);
    // trigger() returns while the upload is still under way. This wait runs the event loop,
    // through which the questions, the progress and the end are delivered.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY2(finished[0][0].value<PublishJob::Outcome>() == PublishJob::Outcome::Published, qPrintable(window.outputPanel().toPlainText()));
    VERIFY_SCRIPT_DONE(fixture.dialogs);
    QVERIFY2(fixture.dialogs.calls()[0].text.contains(m_server.hostKeyFingerprint()),
             qPrintable(fixture.dialogs.calls()[0].text));

    // The saved file keeps CR LF while the server's copy has LF: saving and converting are
    // separate steps, and only the upload is converted.
    QCOMPARE(readAll(path), QByteArray("#!/usr/bin/perl\r\nprint 1;\r\n"));
    QCOMPARE(readAll(remote()), QByteArray("#!/usr/bin/perl\nprint 1;\n"));
    QCOMPARE(modeOf(remote()), 0755u);
    const QString panel = window.outputPanel().toPlainText();
    QVERIFY2(panel.contains(QStringLiteral("добавлен в known_hosts")) && panel.contains(QStringLiteral("Опубликован")),
             qPrintable(panel));
    // A child widget does not count as visible while its window is hidden, so the panel is only
    // held to it when the window itself is shown.
    QVERIFY(window.outputPanel().isVisible() || !window.isVisible());
    const QByteArray store = readAll(UserSettings::path());
    QVERIFY2(store.contains(m_server.remoteFolder().toUtf8()) && store.contains("host=127.0.0.1"), store.constData());

    // The second time: no dialog, no question; the same target.
    window.pane()->replaceAll("#!/usr/bin/perl\r\nprint 2;\r\n", LineEnd::CrLf);
    // That no question comes also shows that the command kept the stamp of the first publish.
    // Without it, the script now on the server would have to be asked about.
    window.command("mnPublish")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    QVERIFY2(finished[1][0].value<PublishJob::Outcome>() == PublishJob::Outcome::Published, qPrintable(window.outputPanel().toPlainText()));
    QCOMPARE(readAll(remote()), QByteArray("#!/usr/bin/perl\nprint 2;\n"));
    VERIFY_SCRIPT_DONE(fixture.dialogs);
}

void tst_publish::windowNothingWithoutSave()
{
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    // The document has text but no file yet, so the command must have it saved under a name before
    // there is anything to send.
    window.pane()->replaceAll("print 1;\n", LineEnd::Lf);
    // The save dialog comes back with no path, as if the user had cancelled it.
    fixture.dialogs.expectSaveDialog(QString());
    QSignalSpy finished(&window.publish(), &PublishCommand::finished);
    window.command("mnPublish")->trigger();
    VERIFY_SCRIPT_DONE(fixture.dialogs);
    // Checked straight after trigger(): giving up happens inside the call, with no job started and
    // no target dialog opened.
    QVERIFY(!window.publish().isRunning());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(remoteEntries(), QStringList());
}

// The password is asked once for the run and never written; a rejected one is asked again.
void tst_publish::windowPasswordForTheRunOnly()
{
    if (m_server.password().isEmpty())
        QSKIP("password logins need a user made for the test: run as root");
    trustServer();
    PublishTarget chosen = target();
    // Without a key file, the password is the only way in.
    chosen.keyFile.clear();
    chosen.password = true;
    const QString path = localScript("#!/usr/bin/perl\n");
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    // Targets are stored by the script's folder, so the path's folder must be used here exactly as
    // the command will look it up. With it in place the first publish opens no target dialog.
    PublishTargets::save(*UserSettings::open(), QFileInfo(path).absolutePath(), chosen);
    window.document().OpenPath(path, DocumentCommands::SaveQuestion::Skip);
    QSignalSpy finished(&window.publish(), &PublishCommand::finished);
    // Two dialogs are queued in order, the prompt with a wrong password and then the report of the
    // failure. The prompt names the account through address(), so the user can see which password
    // is meant.
    fixture.dialogs.expectSecret(QStringLiteral("Пароль %1:").arg(chosen.address()), QStringLiteral("wrong"))
        .expectFailureReport();
    window.command("mnPublish")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY2(finished[0][0].value<PublishJob::Outcome>() == PublishJob::Outcome::Failed, qPrintable(window.outputPanel().toPlainText()));
    VERIFY_SCRIPT_DONE(fixture.dialogs);
    QVERIFY2(fixture.dialogs.calls().last().text.contains(QStringLiteral("не принял пароль")),
             qPrintable(fixture.dialogs.calls().last().text));

    // After the failure the target is shown again, as it was; then the password is asked anew.
    auto dialog = onModalDialog<PublishTargetDialog>([&](PublishTargetDialog *form) {
        const PublishTarget shown = form->target();
        QVERIFY2(shown == chosen, qPrintable(QStringLiteral("%1 %2 %3 %4 %5 %6").arg(shown.address(), shown.remoteFolder, shown.keyFile).arg(shown.password).arg(shown.toLf).arg(shown.executable)));
        form->accept();
    });
    // Having to queue a second prompt is the point: the rejected password must not be kept and
    // tried again.
    fixture.dialogs.expectSecret(QString(), m_server.password());
    window.command("mnPublish")->trigger();
    VERIFY_MODAL_DONE(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    QVERIFY2(finished[1][0].value<PublishJob::Outcome>() == PublishJob::Outcome::Published, qPrintable(window.outputPanel().toPlainText()));
    // Known for the rest of the run: not asked again.
    window.command("mnPublish")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 60000);
    QVERIFY2(finished[2][0].value<PublishJob::Outcome>() == PublishJob::Outcome::Published, qPrintable(window.outputPanel().toPlainText()));
    VERIFY_SCRIPT_DONE(fixture.dialogs);

    // Never on disk: not in the store, not in the settings folder.
    QVERIFY(!readAll(UserSettings::path()).contains(m_server.password().toUtf8()));
    // The store records only that this target logs in by password, so that the next run knows to
    // ask for it.
    QVERIFY(readAll(UserSettings::path()).contains("password=true"));
    // Both places that the program writes to in this test are searched: the home with its
    // known_hosts and configuration, and the window fixture's own folder.
    for (const QString &folder : {m_home.path(), fixture.folder.path()}) {
        // The Hidden flag matters for the walk as well as for the files, since without it the
        // iterator would not go into .ssh.
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            QVERIFY2(!readAll(files.next()).contains(m_server.password().toUtf8()), qPrintable(files.filePath()));
    }
    QVERIFY(!fixture.settingsBytes().contains(m_server.password().toUtf8()));
}

void tst_publish::windowCancelFromProgressRow()
{
    trustServer();
    // 50 MB in lines that the pane shows.
    const QByteArray line = "print \"" + QByteArray(54, 'w') + "\";\n";
    // One line is 7 + 54 + 3 = 64 bytes, so 52,428,800 / 64 gives 819,200 lines and exactly 50 MB
    // with no remainder.
    const QString path = localScript(line.repeated(50 * 1024 * 1024 / line.size()));
    m_server.writeAsUser(remote(), "old\n");
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    PublishTargets::save(*UserSettings::open(), QFileInfo(path).absolutePath(), target());
    window.document().OpenPath(path, DocumentCommands::SaveQuestion::Skip);
    // A file this large is loaded in the background. The command is triggered only when the pane
    // holds the whole text.
    QTRY_VERIFY_WITH_TIMEOUT(!window.document().isLoading(), 60000);
    // The file there was never published from here: asked, and replaced.
    auto question = onModalDialog<ServerCopyQuestion>([](ServerCopyQuestion *asked) { asked->replaceButton()->click(); });
    QSignalSpy finished(&window.publish(), &PublishCommand::finished);
    bool clicked = false;
    connect(&window.publish(), &PublishCommand::progress, this, [&](int percent) {
        // Waits for more than zero percent, so the click falls into the upload. The flag makes it
        // a single click, as from a user.
        if (percent > 0 && !clicked) {
            clicked = true;
            QCOMPARE(window.progressRow()->label()->toolTip(), QStringLiteral("Публикуется hello.cgi"));
            window.progressRow()->cancelButton()->click();
        }
    });
    window.command("mnPublish")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 120000);
    // Confirms that the question about the server's copy really came; otherwise the publish would
    // have gone ahead without asking.
    VERIFY_MODAL_DONE(question);
    QVERIFY(clicked);
    QVERIFY2(finished[0][0].value<PublishJob::Outcome>() == PublishJob::Outcome::Cancelled, qPrintable(window.outputPanel().toPlainText()));
    QCOMPARE(readAll(remote()), QByteArray("old\n"));
    QCOMPARE(remoteEntries(), QStringList{QStringLiteral("hello.cgi")});
    // isHidden() tells whether the row itself was hidden and does not depend on whether the window
    // is on the screen.
    QVERIFY(window.progressRow()->isHidden());
    QVERIFY(window.outputPanel().toPlainText().contains(QStringLiteral("остался прежним")));
    VERIFY_SCRIPT_DONE(fixture.dialogs);
}

// Changes the file through a session of its own, so to the publish it looks like the work of
// another person. Needs trustServer() first, because strict checking refuses a server missing from
// known_hosts.
void tst_publish::putAsAnotherLogin(const QString &remotePath, const QByteArray &bytes)
{
    const QString theirs = m_home.filePath(QStringLiteral("theirs"));
    write(theirs, bytes);
    QProcess sftp;
    sftp.start(QStringLiteral("sftp"), {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-"),
                                        QStringLiteral("-i"), m_server.userKey(), QStringLiteral("-P"),
                                        QString::number(m_server.port()), QStringLiteral("-o"),
                                        QStringLiteral("UserKnownHostsFile=") + PublishCommand::knownHostsPath(),
                                        QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
                                        m_server.user() + QStringLiteral("@127.0.0.1")});
    QVERIFY(sftp.waitForStarted());
    sftp.write(QStringLiteral("put %1 %2\n").arg(theirs, remotePath).toUtf8());
    sftp.closeWriteChannel();
    QVERIFY(sftp.waitForFinished(60000));
    QVERIFY2(sftp.exitCode() == 0, sftp.readAllStandardError().constData());
    // Reads the file directly, so a transfer that ended without an error but wrote something else
    // is caught here and not in the test that builds on it.
    QCOMPARE(readAll(remotePath), bytes);
}

// Leaves the window open with the script loaded and a stamp that no longer fits the server. Its
// spy ends with the call, so the callers create their own afterwards and count from zero.
void tst_publish::publishedThenChangedThere(MainWindowFixture &fixture, const QByteArray &local, const QByteArray &theirs)
{
    trustServer();
    const QString path = localScript(local);
    frmMain &window = fixture.started();
    PublishTargets::save(*UserSettings::open(), QFileInfo(path).absolutePath(), target());
    window.document().OpenPath(path, DocumentCommands::SaveQuestion::Skip);
    QSignalSpy finished(&window.publish(), &PublishCommand::finished);
    window.command("mnPublish")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY2(finished[0][0].value<PublishJob::Outcome>() == PublishJob::Outcome::Published,
             qPrintable(window.outputPanel().toPlainText()));
    // Of another size than what was published: the stamp tells it within the same second.
    QVERIFY(theirs.size() != PublishJob::uploadBytes(local, true).size());
    // This goes past the command, which still holds the stamp of its own publish. In
    // windowTakeServerCopy(), for example, the upload was 30 bytes and the server then has 46.
    putAsAnotherLogin(remote(), theirs);
}

// A script in a folder without a target asks for one; the scripts of a folder with one are
// published to it with no dialog.
void tst_publish::windowScriptsOfAFolderShareItsTarget()
{
    trustServer();
    const QString first = localScript("#!/usr/bin/perl\nprint 1;\n", QStringLiteral("first.cgi"));
    const QString second = localScript("#!/usr/bin/perl\nprint 2;\n", QStringLiteral("second.cgi"));
    // The subfolder is made before localScript() writes into it. It lies below the folder whose
    // target is stored, which is the case of interest.
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("local/sub"))));
    const QString elsewhere = localScript("#!/usr/bin/perl\nprint 3;\n", QStringLiteral("sub/third.cgi"));
    MainWindowFixture fixture;
    frmMain &window = fixture.started();
    PublishTargets::save(*UserSettings::open(), QFileInfo(first).absolutePath(), target());
    QSignalSpy finished(&window.publish(), &PublishCommand::finished);

    window.document().OpenPath(elsewhere, DocumentCommands::SaveQuestion::Skip);
    auto dialog = onModalDialog<PublishTargetDialog>([](PublishTargetDialog *form) {
        // The fields start empty: the target of the parent folder is not offered, not even as a
        // suggestion.
        QVERIFY(form->target().host.isEmpty());
        form->reject();
    });
    window.command("mnPublish")->trigger();
    VERIFY_MODAL_DONE(dialog);
    // Rejecting the dialog ends the command within trigger(). No job starts and `finished` is not
    // emitted, so the count of the loop below begins at zero.
    QVERIFY(!window.publish().isRunning());
    QCOMPARE(finished.count(), 0);
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("third.cgi"))));

    int published = 0;
    // Keeps the wait of each script beyond its turn of the loop, so that a dialog arriving late is
    // still noticed after both publishes.
    std::vector<std::shared_ptr<ModalWait>> unasked;
    for (const QString &path : {first, second}) {
        window.document().OpenPath(path, DocumentCommands::SaveQuestion::Skip);
        // Rejects a dialog that should not come. Left open, it would block trigger() and the test
        // would hang instead of failing with a message.
        auto unexpected = onModalDialog<PublishTargetDialog>([](PublishTargetDialog *form) { form->reject(); });
        unasked.push_back(unexpected);
        window.command("mnPublish")->trigger();
        QVERIFY2(!unexpected->ran, "the folder's target was asked for again");
        ++published;
        // The spy counts over the whole test, hence the running number: 1 after the first script
        // and 2 after the second.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), published, 60000);
        QVERIFY2(finished.last()[0].value<PublishJob::Outcome>() == PublishJob::Outcome::Published,
                 qPrintable(window.outputPanel().toPlainText()));
        QCOMPARE(readAll(remote(QFileInfo(path).fileName())), readAll(path));
    }
    // No dialog came while the waits for one lasted.
    for (const std::shared_ptr<ModalWait> &wait : unasked) {
        QTRY_VERIFY(wait->ended);
        QVERIFY(!wait->ran);
    }
    VERIFY_SCRIPT_DONE(fixture.dialogs);
}

void tst_publish::windowServerCopyDifferences_data()
{
    // The two copies of a row must differ in byte length, as publishedThenChangedThere() demands.
    // In UTF-8 the two words take 12 and 8 bytes, in the one-byte code page 6 and 4.
    QTest::addColumn<QByteArray>("local");  // the script's bytes here
    QTest::addColumn<QByteArray>("theirs"); // the server's copy after the other login
    QTest::addColumn<QString>("removed");   // the one line only the server's copy has
    QTest::addColumn<QString>("added");     // the one line only the pane has
    QTest::newRow("UTF-8, LF") << QByteArray("#!/usr/bin/perl\nprint \"Привет\";\nprint 2;\nexit;\n")
                               << QByteArray("#!/usr/bin/perl\nprint \"Пока\";\nprint 2;\nexit;\n")
                               << QStringLiteral("print \"Пока\";") << QStringLiteral("print \"Привет\";");
    // The publish made the lines LF: that is no difference; the code page is read as the
    // document's.
    QTest::newRow("Windows-1251, CR LF")
        << QByteArray("#!/usr/bin/perl\r\nprint \"\xcf\xf0\xe8\xe2\xe5\xf2\";\r\nprint 2;\r\nexit;\r\n")
        << QByteArray("#!/usr/bin/perl\nprint \"\xcf\xee\xea\xe0\";\nprint 2;\nexit;\n")
        << QStringLiteral("print \"Пока\";") << QStringLiteral("print \"Привет\";");
}

// Publish finds the server's copy changed by another login: «Показать отличия» shows it
// against the pane's text with only the real change, the question stays; «Не заменять»
// leaves the server's copy.
void tst_publish::windowServerCopyDifferences()
{
    QFETCH(QByteArray, local);
    QFETCH(QByteArray, theirs);
    QFETCH(QString, removed);
    QFETCH(QString, added);
    MainWindowFixture fixture;
    publishedThenChangedThere(fixture, local, theirs);
    // The window was already started by the helper; this is the same one.
    frmMain &window = *fixture.window;
    QSignalSpy finished(&window.publish(), &PublishCommand::finished);

    QString diff, legend;
    bool stillAsked = false;
    // Runs while the question is open. The inner handler has to be set up before the click,
    // because the differences are modal too and the click returns only after they are closed.
    auto question = onModalDialog<ServerCopyQuestion>([&](ServerCopyQuestion *asked) {
        QVERIFY2(asked->text()->text().contains(QStringLiteral("изменён после последней публикации")),
                 qPrintable(asked->text()->text()));
        auto differences = onModalDialog<TextDifferences>([&](TextDifferences *shown) {
            diff = shown->view()->toPlainText();
            QVERIFY(shown->view()->isReadOnly());
            shown->reject();
        });
        asked->differencesButton()->click();
        VERIFY_MODAL_DONE(differences);
        // Noted here and checked after the publish. The question has to be answered in any case,
        // or the command would wait for it without end.
        stillAsked = asked->isVisible();
        asked->keepButton()->click();
    });
    window.command("mnPublish")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    VERIFY_MODAL_DONE(question);
    QVERIFY(stillAsked);
    // Keeping the server's copy counts as Declined, which is different from a failure and from a
    // cancelled upload.
    QVERIFY2(finished[0][0].value<PublishJob::Outcome>() == PublishJob::Outcome::Declined,
             qPrintable(window.outputPanel().toPlainText()));
    QCOMPARE(readAll(remote()), theirs);

    // Collects the changed lines without their sign. The header lines begin with three signs and
    // are left out; no line of the test scripts begins that way.
    QStringList minus, plus;
    for (const QString &line : diff.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('-')) && !line.startsWith(QStringLiteral("---")))
            minus << line.mid(1);
        else if (line.startsWith(QLatin1Char('+')) && !line.startsWith(QStringLiteral("+++")))
            plus << line.mid(1);
    }
    // Exactly one line on each side. If CR LF counted as a change, or the server's bytes were read
    // in another code page, further lines would appear here.
    QVERIFY2(minus == QStringList{removed} && plus == QStringList{added}, qPrintable(diff));
    // The differences name the remote path, so the reader can tell which side is the server's.
    QVERIFY2(diff.contains(remote()), qPrintable(diff));
    VERIFY_SCRIPT_DONE(fixture.dialogs);
}

// «Взять с сервера»: the server's copy in the pane, unsaved, with the document's line ends,
// nothing published and nothing written here; one Ctrl+Z brings the pane's text back.
void tst_publish::windowTakeServerCopy()
{
    // The local script has CR LF and the server's has LF, so taking the copy has to convert its
    // line ends. The two also differ in length, as the helper requires.
    const QByteArray local = "#!/usr/bin/perl\r\nprint \"mine\";\r\n";
    const QByteArray theirs = "#!/usr/bin/perl\nprint \"theirs\";\nprint \"more\";\n";
    MainWindowFixture fixture;
    publishedThenChangedThere(fixture, local, theirs);
    frmMain &window = *fixture.window;
    EditorPane &pane = *window.pane();
    QSignalSpy finished(&window.publish(), &PublishCommand::finished);
    auto question = onModalDialog<ServerCopyQuestion>([](ServerCopyQuestion *asked) {
        QVERIFY(asked->takeButton()->isEnabled());
        asked->takeButton()->click();
    });
    window.command("mnPublish")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    VERIFY_MODAL_DONE(question);
    // Taking the server's copy ends the publish as Declined: nothing was sent, although the pane
    // has changed.
    QVERIFY2(finished[0][0].value<PublishJob::Outcome>() == PublishJob::Outcome::Declined,
             qPrintable(window.outputPanel().toPlainText()));

    // All three lines end in CR LF, including the added one, so the document does not end up with
    // mixed line ends.
    QCOMPARE(pane.bytes(), QByteArray("#!/usr/bin/perl\r\nprint \"theirs\";\r\nprint \"more\";\r\n"));
    QVERIFY(window.document().current().isModified());
    // The file on disk still has the old text. The copy becomes permanent only when the user saves
    // it, which is why the document must be marked as modified.
    QCOMPARE(readAll(window.document().current().path()), local);
    QCOMPARE(readAll(remote()), theirs);
    QVERIFY2(window.outputPanel().toPlainText().contains(QStringLiteral("взята копия")),
             qPrintable(window.outputPanel().toPlainText()));

    // A single key press has to restore everything, so the replacement must enter the undo history
    // as one step and not as a deletion followed by an insertion.
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane.bytes(), local);
    VERIFY_SCRIPT_DONE(fixture.dialogs);
}

// Supplies main() with a QApplication, which the widgets need. The class is declared in this
// source file and not in a header, so the moc output is included below it.
QTEST_MAIN(tst_publish)
#include "tst_publish.moc"

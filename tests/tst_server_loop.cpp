// SPDX-License-Identifier: GPL-3.0-or-later
// The real server in the loop: Check for server asked of the host over the loopback sshd of
// the tests (SshServer), and a publish followed by a request of the page from a real Apache 2.4
// (ApacheCgi) whose /cgi-bin/ is the sshd user's remote folder and whose error log is in that
// user's ~/logs, read back over SFTP.
#include "core/ShellQuote.h"
#include "output/OutputPanel.h"
#include "publish/PublishCommand.h"
#include "publish/PublishJob.h"
#include "publish/PublishQuestions.h"
#include "publish/PageRequest.h"
#include "publish/RemoteCheck.h"
#include "publish/ServedPage.h"
#include "publish/ServedPageNotes.h"
#include "settings/UserSettings.h"
#include "support/ApacheCgi.h"
#include "support/MainWindowFixture.h"
#include "support/MissingPart.h"
#include "support/SshServer.h"
#include "syntax/ServerCheckCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A check or a publish whose key is known and whose login needs no password asks nothing.
struct NoQuestions : PublishQuestions
{
    QStringList asked;
    bool trustNewHost(const QString &text) override
    {
        asked << text;
        return false;
    }
    std::optional<QString> secret(const QString &prompt) override
    {
        asked << prompt;
        return std::nullopt;
    }
    bool replaceRemote(const QString &text) override
    {
        asked << text;
        return true;
    }
};

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                 | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

} // namespace

class tst_server_loop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void shellQuote_data();
    void shellQuote();
    void quotedFolderRunsNothing();
    void hostCheck_data();
    void hostCheck();
    void modesAgainstTheServersKind_data();
    void modesAgainstTheServersKind();
    void hostCheckInTheWindow();
    void sftpOnlyFallsBackOnce();
    void passwordAskedAsPublishAsksIt();
    void publishedPage_data();
    void publishedPage();
    void logLinesAboutTheScript_data();
    void logLinesAboutTheScript();
    void logAskedForFromThePanel();
    void pageOverHttps_data();
    void pageOverHttps();

private:
    // A certificate authority of the test's own, and one the server's certificate is not from.
    QString makeCertificates();
    PublishTarget target(int port = 0) const;
    RemoteCheck::Result checkOnHost(const PublishTarget &target, const QByteArray &script,
                                    const QList<RemoteCheck::Module> &modules = {}, const QByteArrayList &libs = {});
    QString remote(const QString &name) const { return m_server.remoteFolder() + QLatin1Char('/') + name; }
    QString errorLog() const { return m_server.path(QStringLiteral("logs/error.log")); }

    SshServer m_server;
    QTemporaryDir m_home;
    std::unique_ptr<ApacheCgi> m_apache;
    QByteArray m_log; // the log lines of logLinesAboutTheScript's rows
};

void tst_server_loop::initTestCase()
{
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qunsetenv("SSH_AUTH_SOCK");
    if (!SshServer::installed())
        SKIP_OR_FAIL_MISSING(QStringLiteral("no /usr/sbin/sshd (Debian: openssh-server)"));
    const QString error = m_server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Both ports of the server known, as after a first publish.
    QDir().mkpath(m_home.filePath(QStringLiteral(".ssh")));
    const QByteArray key = readAll(m_server.path(QStringLiteral("host_key.pub"))).trimmed();
    const QByteArray fields = key.split(' ').mid(0, 2).join(' ');
    write(PublishCommand::knownHostsPath(),
          QStringLiteral("[127.0.0.1]:%1 %3\n[127.0.0.1]:%2 %3\n")
              .arg(m_server.port())
              .arg(m_server.sftpOnlyPort())
              .arg(QString::fromLatin1(fields))
              .toLatin1());

    // Apache serves the user's remote folder as /cgi-bin/ and logs to the user's ~/logs.
    QVERIFY(QDir().mkpath(m_server.path(QStringLiteral("logs"))));
    QFile::setPermissions(m_server.path(QStringLiteral("logs")), kOpen);
    m_apache = std::make_unique<ApacheCgi>(m_server.remoteFolder());
    m_apache->setErrorLog(errorLog());
    const QString tls = makeCertificates();
    QVERIFY2(tls.isEmpty(), qPrintable(tls));
    m_apache->enableTls(m_home.filePath(QStringLiteral("tls/server.pem")), m_home.filePath(QStringLiteral("tls/server.key")));
    if (!m_apache->start())
        SKIP_OR_FAIL_MISSING(m_apache->error());
}

QString tst_server_loop::makeCertificates()
{
    const QString folder = m_home.filePath(QStringLiteral("tls"));
    QDir().mkpath(folder);
    write(m_home.filePath(QStringLiteral("tls/server.ext")), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key",
         "-out", "ca.pem", "-days", "2", "-subj", "/CN=Korvel test CA"},
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "other.key",
         "-out", "other.pem", "-days", "2", "-subj", "/CN=Another CA"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "server.key", "-out",
         "server.csr", "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
         "server.pem", "-days", "2", "-extfile", "server.ext"},
    };
    for (const QStringList &step : steps) {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), step);
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return QStringLiteral("openssl %1: %2").arg(step.join(QLatin1Char(' ')), QString::fromLocal8Bit(openssl.readAll()));
    }
    return QString();
}

void tst_server_loop::init()
{
    QFile::setPermissions(m_server.remoteFolder(), kOpen);
    for (const QString &name : QDir(m_server.remoteFolder()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(remote(name));
    QDir(m_home.filePath(QStringLiteral("config"))).removeRecursively();
}

PublishTarget tst_server_loop::target(int port) const
{
    PublishTarget target;
    target.host = m_server.host();
    target.port = port ? port : m_server.port();
    target.user = m_server.user();
    target.remoteFolder = m_server.remoteFolder();
    target.keyFile = m_server.userKey();
    return target;
}

RemoteCheck::Result tst_server_loop::checkOnHost(const PublishTarget &target, const QByteArray &script,
                                                 const QList<RemoteCheck::Module> &modules,
                                                 const QByteArrayList &libs)
{
    RemoteCheck::Input input;
    input.target = target;
    input.knownHosts = PublishCommand::knownHostsPath();
    input.scriptName = QStringLiteral("s.cgi");
    input.text = script;
    const QByteArray first = script.left(script.indexOf('\n'));
    if (first.startsWith("#!")) {
        const QList<QByteArray> words = first.mid(2).simplified().split(' ');
        input.interpreter = words.value(0);
        input.switches = words.mid(1);
    }
    input.modules = modules;
    input.libs = libs;
    input.seconds = 30;
    NoQuestions questions;
    const std::atomic_bool stop{false};
    const RemoteCheck::Result result = RemoteCheck::run(input, questions, stop);
    [&] { QCOMPARE(questions.asked, QStringList()); }();
    return result;
}

void tst_server_loop::shellQuote_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::newRow("plain") << QByteArray("hello");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a quote and a command") << QByteArray("a'; touch x");
    QTest::newRow("command substitution") << QByteArray("$(touch x) `touch x`");
    QTest::newRow("quotes of both kinds") << QByteArray("\"'\"'\\");
    QTest::newRow("blanks, a newline, a glob") << QByteArray(" a  b\n* ;|&<>");
}

// A real POSIX shell reads each quoted word back as the very word, and runs nothing of it.
void tst_server_loop::shellQuote()
{
    QFETCH(QByteArray, word);
    QTemporaryDir folder;
    QProcess shell;
    shell.setWorkingDirectory(folder.path());
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QString::fromUtf8("printf '%s|' " + ShellQuote::command({word, word}))});
    QVERIFY(shell.waitForFinished());
    QCOMPARE(shell.readAllStandardOutput(), word + '|' + word + '|');
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// A remote folder named "a'; touch x": every command of the check on the host takes it as a
// name, and nothing named x appears in the account's home or anywhere the shell starts.
void tst_server_loop::quotedFolderRunsNothing()
{
    const QString folder = remote(QStringLiteral("a'; touch x"));
    QVERIFY(QDir().mkpath(folder));
    m_server.chownToUser(folder);
    m_server.writeAsUser(folder + QStringLiteral("/s.cgi"), "#!/usr/bin/perl\nprint 1;\n");
    QFile::setPermissions(folder + QStringLiteral("/s.cgi"), kOpen);
    PublishTarget chosen = target();
    chosen.remoteFolder = folder;
    const RemoteCheck::Result result =
        checkOnHost(chosen, "#!/usr/bin/perl\nuse strict;\nrequire 'x.pl';\nprint 1;\n", {{"Local::Absent", 2, false}});
    QVERIFY2(result.outcome == RemoteCheck::Outcome::Checked, qPrintable(result.message));
    for (const QString &place : {m_server.path(QStringLiteral("x")), remote(QStringLiteral("x")),
                                 m_server.path(QStringLiteral("www/x"))})
        QVERIFY2(!QFileInfo::exists(place), qPrintable(place));
    // The folder was the one asked about: its mode, and the file's, are the server's answers.
    QStringList codes;
    for (const RemoteCheck::Finding &found : result.findings)
        codes << found.code;
    QVERIFY2(codes.contains(QStringLiteral("folder-mode")) && codes.contains(QStringLiteral("file-mode")),
             qPrintable(codes.join(QLatin1Char(','))));
    QVERIFY(codes.contains(QStringLiteral("module")));
    QDir(folder).removeRecursively();
}

void tst_server_loop::hostCheck_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("found");  // the host's findings' codes and lines
    QTest::addColumn<QList<int>>("syntaxLines");
    QTest::addColumn<bool>("syntaxOk");
    QTest::newRow("all there") << QByteArray("#!/usr/bin/perl -w\nuse strict;\nuse File::Basename;\nprint 1;\n")
                               << "" << QList<int>() << true;
    QTest::newRow("module in a lib folder here, not there")
        << QByteArray("#!/usr/bin/perl\nuse lib 'mylib';\nuse Mine::Helper;\nprint 1;\n") << "module@3" << QList<int>()
        << false;
    QTest::newRow("optional module missing: a note")
        << QByteArray("#!/usr/bin/perl\nsub later {\n  require Local::Later;\n}\nprint 1;\n") << "module-optional@3"
        << QList<int>() << true;
    QTest::newRow("perl -c errors at their lines")
        << QByteArray("#!/usr/bin/perl\nuse strict;\n\nmy $x = ;\nprint $y;\n") << "" << QList<int>{4, 5} << false;
    QTest::newRow("#! switches on perl's command line: -T")
        << QByteArray("#!/usr/bin/perl -T\nmy $x = $ENV{X};\nsystem(\"echo $x\");\nprint 1;\n") << "" << QList<int>()
        << true;
    QTest::newRow("#! interpreter missing there")
        << QByteArray("#!/usr/local/bin/no-such-perl\nprint 1;\n") << "interpreter-missing@1" << QList<int>() << true;
}

void tst_server_loop::hostCheck()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, found);
    QFETCH(QList<int>, syntaxLines);
    QFETCH(bool, syntaxOk);
    m_server.writeAsUser(remote(QStringLiteral("s.cgi")), script);
    QFile::setPermissions(remote(QStringLiteral("s.cgi")), kOpen);
    // The modules as the window finds them in the text (RemoteCheck is given them).
    QList<RemoteCheck::Module> modules;
    QByteArrayList libs;
    if (script.contains("Mine::Helper")) {
        modules << RemoteCheck::Module{"Mine::Helper", 3, false};
        libs << "mylib";
    }
    if (script.contains("Local::Later"))
        modules << RemoteCheck::Module{"Local::Later", 3, true};
    const RemoteCheck::Result result = checkOnHost(target(), script, modules, libs);
    QVERIFY2(result.outcome == RemoteCheck::Outcome::Checked, qPrintable(result.message));
    QCOMPARE(result.perlPath, QStringLiteral("/usr/bin/perl"));
    QVERIFY2(result.perlVersion.startsWith(QLatin1String("5.")), qPrintable(result.perlVersion));
    QStringList codes;
    for (const RemoteCheck::Finding &f : result.findings) {
        if (!f.code.endsWith(QLatin1String("-mode")))
            codes << QStringLiteral("%1@%2").arg(f.code).arg(f.line);
    }
    QCOMPARE(codes.join(QLatin1Char(',')), found);
    QVERIFY(result.syntaxRan);
    QList<int> lines;
    for (const PerlMessage &message : result.syntax) {
        if (message.line > 0 && message.file == QLatin1String("-"))
            lines << message.line;
    }
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    if (!syntaxLines.isEmpty())
        QCOMPARE(lines, syntaxLines);
    QCOMPARE(result.syntaxOk, syntaxOk);
    // Nothing written on the server by the check.
    QCOMPARE(QDir(m_server.remoteFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("s.cgi")});
}

void tst_server_loop::modesAgainstTheServersKind_data()
{
    QTest::addColumn<bool>("runsAsOwner");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("found");
    QTest::newRow("own user, 755 and 755") << false << 0755 << 0755 << "";
    QTest::newRow("own user, a file others cannot run") << false << 0750 << 0755 << "file-closed";
    QTest::newRow("own user, a folder others cannot enter") << false << 0755 << 0750 << "folder-closed";
    QTest::newRow("own user, 775 is no refusal") << false << 0775 << 0775 << "";
    QTest::newRow("owner, 755 and 755") << true << 0755 << 0755 << "";
    QTest::newRow("owner, a file the group may write") << true << 0775 << 0755 << "file-writable";
    QTest::newRow("owner, a folder the group may write") << true << 0755 << 0775 << "folder-writable";
    QTest::newRow("owner, 700 is enough") << true << 0700 << 0700 << "";
    QTest::newRow("not executable, either kind") << true << 0644 << 0755 << "file-not-executable";
}

// The remote folder's and file's modes, as the server gives them, against whom it runs scripts as.
void tst_server_loop::modesAgainstTheServersKind()
{
    QFETCH(bool, runsAsOwner);
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(QString, found);
    const QString folder = remote(QStringLiteral("kind"));
    QVERIFY(QDir().mkpath(folder));
    m_server.chownToUser(folder);
    const QString file = folder + QStringLiteral("/s.cgi");
    m_server.writeAsUser(file, "#!/usr/bin/perl\nprint 1;\n");
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    PublishTarget chosen = target();
    chosen.remoteFolder = folder;
    RemoteCheck::Input input;
    input.target = chosen;
    input.knownHosts = PublishCommand::knownHostsPath();
    input.scriptName = QStringLiteral("s.cgi");
    input.text = "print 1;\n";
    input.runsAsOwner = runsAsOwner;
    NoQuestions questions;
    const std::atomic_bool stop{false};
    const RemoteCheck::Result result = RemoteCheck::run(input, questions, stop);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QDir(folder).removeRecursively();
    QVERIFY2(result.outcome == RemoteCheck::Outcome::Checked, qPrintable(result.message));
    QStringList codes;
    QString modes;
    for (const RemoteCheck::Finding &f : result.findings) {
        if (f.code.endsWith(QLatin1String("-mode")))
            modes += f.text;
        else
            codes << f.code;
    }
    QCOMPARE(codes.join(QLatin1Char(',')), found);
    // The server's own words for them: owner and mode of each.
    QVERIFY2(modes.contains(QString::number(fileMode, 8)) && modes.contains(QString::number(folderMode, 8))
                 && modes.contains(m_server.user()),
             qPrintable(modes));
}

// Through the window: the target of the script's folder in the store, the host asked, its
// answers said to be the server's, and they stand in for this machine's on the same question.
void tst_server_loop::hostCheckInTheWindow()
{
    if (::geteuid() != 0)
        QSKIP("a path this machine's user reads and the server's user does not needs a user of the test's own");
    MainWindowFixture f;
    frmMain &window = f.started();
    // Here (the test's user) a perl at this path runs; the server's user cannot reach it.
    QTemporaryDir privateFolder;
    QFile::setPermissions(privateFolder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString herePerl = privateFolder.filePath(QStringLiteral("perl"));
    QVERIFY(QFile::link(QStringLiteral("/usr/bin/perl"), herePerl));
    QDir(f.file(QStringLiteral("config"))).mkpath(QStringLiteral("korvel"));
    f.writeFile(QStringLiteral("config/korvel/korvel.conf"), "[ServerCheck]\nRunScript=false\n");
    QVERIFY(QDir(f.folder.path()).mkpath(QStringLiteral("mylib/Mine")));
    f.writeFile(QStringLiteral("mylib/Mine/Helper.pm"), "package Mine::Helper; 1;\n");
    const QByteArray script = "#!" + QFile::encodeName(herePerl) + "\nuse lib 'mylib';\nuse Mine::Helper;\nprint 1;\n";
    f.writeFile(QStringLiteral("s.cgi"), script);
    QFile::setPermissions(f.file(QStringLiteral("s.cgi")), kOpen);
    PublishTargets::save(*UserSettings::open(), f.folder.path(), target());
    window.document().OpenPath(f.file(QStringLiteral("s.cgi")), DocumentCommands::SaveQuestion::Skip);
    QSignalSpy done(&window.serverCheck(), &ServerCheckCommand::finished);
    window.command("mnServerCheck")->trigger();
    QVERIFY(done.wait(60000));

    const RemoteCheck::Result &answers = window.serverCheck().serverAnswers();
    QVERIFY2(answers.outcome == RemoteCheck::Outcome::Checked, qPrintable(answers.message));
    QStringList codes;
    for (const RemoteCheck::Finding &found : answers.findings)
        codes << QStringLiteral("%1@%2").arg(found.code).arg(found.line);
    QVERIFY2(codes.contains(QStringLiteral("interpreter-missing@1")) && codes.contains(QStringLiteral("module@3")),
             qPrintable(codes.join(QLatin1Char(','))));
    // Here both were there: this machine says nothing of them.
    for (const ServerFinding &found : window.serverCheck().findings())
        QVERIFY2(found.code != QLatin1String("module") && found.code != QLatin1String("interpreter-missing"),
                 qPrintable(found.text));
    const QString panel = window.outputPanel().toPlainText();
    // Counted with the server's: the interpreter, the module, perl -c's failure.
    QVERIFY2(panel.contains(QStringLiteral("найдено: 3")), qPrintable(panel));
    QVERIFY2(panel.contains(QStringLiteral("Ответы сервера %1").arg(target().address()))
                 && panel.contains(QStringLiteral("[сервер]")) && panel.contains(QStringLiteral("Ответы этого компьютера"))
                 && panel.contains(QStringLiteral("perl -c на сервере")),
             qPrintable(panel));
    // The interpreter's finding links to line 1; the module's and perl -c's message about it to 3.
    QVERIFY2(panel.contains(QStringLiteral("Can't locate Mine/Helper.pm")), qPrintable(panel));
    QCOMPARE(window.outputPanel().linkedLines().count(1), 1);
    QCOMPARE(window.outputPanel().linkedLines().count(3), 3); // the finding, perl's two messages
    VERIFY_SCRIPT_DONE(f.dialogs);
}

// An account with SFTP only: the check falls back to this machine's answers and says so once.
void tst_server_loop::sftpOnlyFallsBackOnce()
{
    MainWindowFixture f;
    frmMain &window = f.started();
    QDir(f.file(QStringLiteral("config"))).mkpath(QStringLiteral("korvel"));
    f.writeFile(QStringLiteral("config/korvel/korvel.conf"), "[ServerCheck]\nRunScript=false\n");
    f.writeFile(QStringLiteral("s.cgi"), "#!/usr/bin/perl\nuse Local::NotInstalled;\n");
    QFile::setPermissions(f.file(QStringLiteral("s.cgi")), kOpen);
    PublishTargets::save(*UserSettings::open(), f.folder.path(), target(m_server.sftpOnlyPort()));
    window.document().OpenPath(f.file(QStringLiteral("s.cgi")), DocumentCommands::SaveQuestion::Skip);
    QSignalSpy done(&window.serverCheck(), &ServerCheckCommand::finished);
    for (int run = 1; run <= 2; ++run) {
        window.command("mnServerCheck")->trigger();
        QVERIFY(done.wait(60000));
        QVERIFY(window.serverCheck().serverAnswers().outcome == RemoteCheck::Outcome::CommandsRefused);
        QStringList codes;
        for (const ServerFinding &found : window.serverCheck().findings())
            codes << found.code;
        QCOMPARE(codes, QStringList{QStringLiteral("module")}); // this machine's answer
    }
    const QString panel = window.outputPanel().toPlainText();
    QCOMPARE(panel.count(QStringLiteral("только SFTP")), 1);
    QCOMPARE(panel.count(QStringLiteral("Check for server")), 2);
    VERIFY_SCRIPT_DONE(f.dialogs);
}

// A target that logs in with a password: the check asks it through the same hidden prompt as
// Publish, once for the run; a check after that asks nothing.
void tst_server_loop::passwordAskedAsPublishAsksIt()
{
    if (m_server.password().isEmpty())
        QSKIP("password logins need a user made for the test: run as root");
    MainWindowFixture f;
    frmMain &window = f.started();
    QDir(f.file(QStringLiteral("config"))).mkpath(QStringLiteral("korvel"));
    f.writeFile(QStringLiteral("config/korvel/korvel.conf"), "[ServerCheck]\nRunScript=false\n");
    f.writeFile(QStringLiteral("s.cgi"), "#!/usr/bin/perl\nprint 1;\n");
    QFile::setPermissions(f.file(QStringLiteral("s.cgi")), kOpen);
    PublishTarget chosen = target();
    chosen.keyFile.clear();
    chosen.password = true;
    PublishTargets::save(*UserSettings::open(), f.folder.path(), chosen);
    window.document().OpenPath(f.file(QStringLiteral("s.cgi")), DocumentCommands::SaveQuestion::Skip);
    QSignalSpy done(&window.serverCheck(), &ServerCheckCommand::finished);
    f.dialogs.expectSecret(QStringLiteral("Пароль %1:").arg(chosen.address()), m_server.password());
    for (int run = 1; run <= 2; ++run) {
        window.command("mnServerCheck")->trigger();
        QVERIFY(done.wait(60000));
        const RemoteCheck::Result &answers = window.serverCheck().serverAnswers();
        QVERIFY2(answers.outcome == RemoteCheck::Outcome::Checked, qPrintable(answers.message));
        QVERIFY(answers.syntaxOk);
    }
    VERIFY_SCRIPT_DONE(f.dialogs);
    QVERIFY(!readAll(UserSettings::path()).contains(m_server.password().toUtf8()));
}

void tst_server_loop::publishedPage_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("errorLog"); // the target's; "-": a log the account cannot read
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<int>>("linkedLines");
    QTest::addColumn<QString>("says");
    const QByteArray dies = "#!/usr/bin/perl\nuse strict;\n\nmy $n = 1;\ndie \"broken at $n\";\n";
    QTest::newRow("dies at line 5, the usual log place") << dies << QString() << 500 << QList<int>{5}
                                                          << "~/logs/error.log (путь не задан";
    QTest::newRow("dies at line 5, the log named") << dies << QStringLiteral("=") << 500 << QList<int>{5}
                                                    << "строк об этом скрипте — ";
    QTest::newRow("a log it cannot read") << dies << QStringLiteral("-") << 500 << QList<int>() << "не прочитан";
    QTest::newRow("a page that works") << QByteArray("#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\nok\\n\";\n")
                                       << QString() << 200 << QList<int>() << "ответил на запрос страницы: 200";
}

// A publish with the public address set: the page requested from the real Apache, its status
// shown; on a 500 the error log read over SFTP from where it ended before the upload, and the
// line that names the script a link to its line in the local file.
void tst_server_loop::publishedPage()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, errorLog);
    QFETCH(int, status);
    QFETCH(QList<int>, linkedLines);
    QFETCH(QString, says);
    const QString local = m_home.filePath(QStringLiteral("page.cgi"));
    write(local, script);
    // An old message about the same script, at another line, from before this publish.
    {
        QFile log(this->errorLog());
        QVERIFY(log.open(QIODevice::Append));
        log.write(QStringLiteral("[cgi:error] AH01215: Died at %1 line 99.: %1\n").arg(remote(QStringLiteral("page.cgi"))).toUtf8());
    }
    PublishTarget chosen = target();
    chosen.publicAddress = QStringLiteral("http://127.0.0.1:%1/cgi-bin/").arg(m_apache->port());
    QString unreadable = m_home.filePath(QStringLiteral("private.log")); // in root's 0700 folder
    if (errorLog == QLatin1String("="))
        chosen.errorLog = this->errorLog();
    else if (errorLog == QLatin1String("-")) {
        if (::geteuid() != 0)
            QSKIP("a log the account cannot read needs a user of the test's own");
        write(unreadable, "secret\n");
        QFile::setPermissions(unreadable, QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(m_home.path(), kOpen);
        chosen.errorLog = unreadable;
    }

    PublishJob::Request request;
    request.target = chosen;
    request.localPath = local;
    request.knownHosts = PublishCommand::knownHostsPath();
    request.connectSeconds = 30;
    NoQuestions questions;
    PublishJob job(request, questions, {});
    ServedPage page(chosen, QStringLiteral("page.cgi"), 30);
    job.setSessionSteps([&](SftpFiles &files) { page.beforeUpload(files); },
                        [&](SftpFiles &files) { page.afterPublish(files); });
    const PublishJob::Result result = job.run();
    QFile::setPermissions(m_home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(result.outcome == PublishJob::Outcome::Published, qPrintable(result.message));

    const ServedPage::Report &report = page.report();
    QCOMPARE(report.url, QStringLiteral("http://127.0.0.1:%1/cgi-bin/page.cgi").arg(m_apache->port()));
    QVERIFY(report.requested);
    QCOMPARE(report.status, status);
    OutputPanel panel;
    showServedPage(panel, report, local);
    const QString text = panel.toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Открыть на сервере")) && text.contains(says), qPrintable(text));
    QVERIFY2(panel.toHtml().contains(QStringLiteral("href=\"%1\"").arg(report.url)), qPrintable(panel.toHtml()));
    QCOMPARE(panel.linkedLines(), linkedLines);
    if (status >= 500 && !linkedLines.isEmpty()) {
        // Only what came after the mark: the old line 99 is not shown, the server's own words are.
        QVERIFY(!text.contains(QStringLiteral("line 99")));
        QVERIFY2(text.contains(QStringLiteral("AH01215")) && text.contains(QStringLiteral("broken at 1")),
                 qPrintable(text));
        QVERIFY(report.mark.offset > 0);
    }
}

void tst_server_loop::logLinesAboutTheScript_data()
{
    QTest::addColumn<QString>("remotePath"); // as the target names it
    QTest::addColumn<QString>("lines");      // the script's line of each line taken, 0: none named
    const QByteArray log =
        "[Sun Jan 03 11:00:00.1 2027] [cgi:error] [pid 7] [client 127.0.0.1:5] AH01215: Died at "
        "/home/u/public_html/cgi-bin/x.cgi line 12.: /home/u/public_html/cgi-bin/x.cgi\n"
        "[Sun Jan 03 11:00:00.2 2027] [cgi:error] [pid 7] [client 127.0.0.1:5] End of script output before "
        "headers: x.cgi\n"
        "[Sun Jan 03 11:00:00.3 2027] [cgi:error] [pid 8] [client 127.0.0.1:6] AH01215: oops at "
        "/home/u/public_html/cgi-bin/y.cgi line 3.: /home/u/public_html/cgi-bin/y.cgi\n"
        "[Sun Jan 03 11:00:00.4 2027] [cgi:error] [pid 9] [client 127.0.0.1:7] AH01215: careful at "
        "/home/u/public_html/cgi-bin/x.cgi line 4, <STDIN> line 1.: /home/u/public_html/cgi-bin/x.cgi\n";
    QTest::newRow("absolute") << QStringLiteral("/home/u/public_html/cgi-bin/x.cgi") << "12,0,4";
    QTest::newRow("relative to the home") << QStringLiteral("public_html/cgi-bin/x.cgi") << "12,0,4";
    QTest::newRow("the other script") << QStringLiteral("/home/u/public_html/cgi-bin/y.cgi") << "3";
    QTest::newRow("a script the log does not name") << QStringLiteral("/home/u/public_html/cgi-bin/z.cgi") << "";
    m_log = log;
}

// The lines of Apache's log that name the script, whatever form the target's folder takes.
void tst_server_loop::logLinesAboutTheScript()
{
    QFETCH(QString, remotePath);
    QFETCH(QString, lines);
    QStringList taken;
    for (const ServerLog::Line &line : ServerLog::linesAbout(m_log, remotePath))
        taken << QString::number(line.line);
    QCOMPARE(taken.join(QLatin1Char(',')), lines);
}

// A page that works but warns: the status is 200, so the log is not read; asked for later, it
// is read from the same mark over a login of its own, the warning linked to its line.
void tst_server_loop::logAskedForFromThePanel()
{
    const QString local = m_home.filePath(QStringLiteral("warns.cgi"));
    write(local, "#!/usr/bin/perl\nuse strict;\nwarn \"careful\";\nprint \"Content-Type: text/plain\\n\\nok\\n\";\n");
    PublishTarget chosen = target();
    chosen.publicAddress = QStringLiteral("http://127.0.0.1:%1/cgi-bin").arg(m_apache->port());
    PublishJob::Request request;
    request.target = chosen;
    request.localPath = local;
    request.knownHosts = PublishCommand::knownHostsPath();
    request.connectSeconds = 30;
    NoQuestions questions;
    PublishJob job(request, questions, {});
    ServedPage page(chosen, QStringLiteral("warns.cgi"), 30);
    job.setSessionSteps([&](SftpFiles &files) { page.beforeUpload(files); },
                        [&](SftpFiles &files) { page.afterPublish(files); });
    const PublishJob::Result result = job.run();
    QVERIFY2(result.outcome == PublishJob::Outcome::Published, qPrintable(result.message));
    QCOMPARE(page.report().status, 200);
    QVERIFY(!page.report().logRead);
    // Apache has written the warning by the time a reader of its log could see it.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(errorLog()).contains("careful at " + remote(QStringLiteral("warns.cgi")).toUtf8()),
                             30000);

    QString password;
    page.readLogAgain(PublishCommand::knownHostsPath(), questions, password);
    QVERIFY2(page.report().logRead, qPrintable(page.report().logProblem));
    OutputPanel panel;
    showServerLog(panel, page.report(), local);
    QCOMPARE(panel.linkedLines(), QList<int>{3});
    QVERIFY2(panel.toPlainText().contains(QStringLiteral("careful")), qPrintable(panel.toPlainText()));
    QCOMPARE(questions.asked, QStringList());
}

void tst_server_loop::pageOverHttps_data()
{
    QTest::addColumn<QString>("store"); // SSL_CERT_FILE
    QTest::addColumn<int>("status");
    QTest::newRow("the test's CA given to the TLS library") << QStringLiteral("tls/ca.pem") << 200;
    QTest::newRow("a store without it") << QStringLiteral("tls/other.pem") << 0;
}

// Over https the certificate is checked against the store SSL_CERT_FILE names: the page of
// the real Apache (mod_ssl) answers with the test's CA, and is refused without it.
void tst_server_loop::pageOverHttps()
{
    QFETCH(QString, store);
    QFETCH(int, status);
    m_server.writeAsUser(remote(QStringLiteral("ok.cgi")), "#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\nok\\n\";\n");
    QFile::setPermissions(remote(QStringLiteral("ok.cgi")), kOpen);
    const QByteArray before = qgetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", QFile::encodeName(m_home.filePath(store)));
    const PageRequest::Answer answer = PageRequest::get(
        PageRequest::pageUrl(QStringLiteral("https://127.0.0.1:%1/cgi-bin").arg(m_apache->tlsPort()), QStringLiteral("ok.cgi")),
        30);
    if (before.isNull())
        qunsetenv("SSL_CERT_FILE");
    else
        qputenv("SSL_CERT_FILE", before);
    QVERIFY2(answer.status == status, qPrintable(QStringLiteral("%1 %2").arg(answer.status).arg(answer.error)));
    if (status == 0)
        QVERIFY2(answer.error.contains(QStringLiteral("certificate")), qPrintable(answer.error));
}

QTEST_MAIN(tst_server_loop)
#include "tst_server_loop.moc"

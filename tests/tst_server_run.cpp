// SPDX-License-Identifier: GPL-3.0-or-later
// Preview runs a script as a web server does: the same case files through the real preview
// server and through Apache httpd with mod_cgi (and with suEXEC), which must answer alike, and
// through Check for server, which must name the cause; and the limits of the child process (its
// environment, descriptors and signals, and that every process it starts ends with it).
#include "editor/EditorPane.h"
#include "preview/CgiBinFolder.h"
#include "preview/PreviewServer.h"
#include "preview/ServerCheck.h"
#include "support/ApacheCgi.h"
#include "support/MarkedProcess.h"
#include "support/MissingPart.h"
#include "support/PreviewVisit.h"
#include "syntax/ServerCheckCommand.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Page
{
    int status = 0;
    std::string body;
    // The headers that tell a browser what it got and what to keep.
    QByteArray type;
    QByteArray location;
    QByteArrayList cookies;
    QByteArray length; // Content-Length, when the answer has one
};

Page pageOf(const httplib::Result &res)
{
    if (!res)
        return {};
    Page page;
    page.status = res->status;
    page.body = res->body;
    const auto values = [&](const char *name) {
        QByteArrayList found;
        const auto [from, to] = res->headers.equal_range(name);
        for (auto at = from; at != to; ++at)
            found << QByteArray::fromStdString(at->second);
        return found;
    };
    page.type = values("Content-Type").join('|');
    page.location = values("Location").join('|');
    page.cookies = values("Set-Cookie");
    page.length = values("Content-Length").join('|');
    return page;
}

// What a request of the table's names after the script: "GET /more?x=1" gives "/more?x=1".
std::string suffixOf(const QByteArray &request)
{
    const qsizetype space = request.indexOf(' ');
    return space < 0 ? std::string() : request.mid(space + 1).toStdString();
}

QByteArray hashOf(const std::string &body)
{
    return QCryptographicHash::hash(QByteArrayView(body.data(), qsizetype(body.size())), QCryptographicHash::Sha256)
        .toHex();
}

// A request of Apache's, as a browser would send it: "GET" or "HEAD", then what follows the
// script's name in the path.
Page visit(quint16 port, const std::string &path, const QByteArray &request = "GET")
{
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(60);
    const std::string target = path + suffixOf(request);
    return pageOf(request.startsWith("HEAD") ? cli.Head(target.c_str()) : cli.Get(target.c_str()));
}

// The mode is set with chmod because the umask cuts the mode given to a new file: with umask 022,
// 0777 would become 0755 and the row "writable by others" would test nothing. A short write counts
// as failure.
bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    // Closing flushes QFile's buffer, so the whole script is in the file before anything runs it.
    // Linux also refuses to execute a file that is still open for writing.
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A script that starts a child, which leaves the script's process group as `escape` says and
// then runs on; each writes its number and start time down (script.pid, descendant.pid in
// `folder`) and sleeps for ever.
QByteArray escapingScript(const QString &folder, const QByteArray &escape)
{
    const QByteArray at = folder.toUtf8() + '/';
    return "#!/usr/bin/perl\nuse POSIX ();\n" + kPerlMark + "if (!fork()) { close STDOUT; close STDERR; " + escape
           + "\n  mark('" + at + "descendant.pid'); sleep 1 while 1 }\n"
           "mark('" + at + "script.pid');\nsleep 1 while 1;\n";
}

// The doubled backslashes leave "\n" for perl to interpret. The script prints one header, the
// empty line that ends the header block, and then "hello".
const QByteArray kGood = "print \"Content-Type: text/plain\\n\\nhello\\n\";\n";

} // namespace

class tst_server_run : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void previewAnswersAsApache_data();
    void previewAnswersAsApache();
    void onlyTheServersVariablesReachTheScript();
    void headRunsTheScriptToItsEnd();
    void closedSubfolderIsRefusedAsApacheRefusesIt();
    void folderIsNoScript();
    void suexecAnswersAsPreview_data();
    void suexecAnswersAsPreview();
    void childGetsThreePipesAndDefaultSignals();
    void everyDescendantEndsAtTheLimit_data();
    void everyDescendantEndsAtTheLimit();
    void everyDescendantEndsWhenTheServerStops_data();
    void everyDescendantEndsWhenTheServerStops();
    void everyDescendantEndsWhenTheProgramIsKilled_data();
    void everyDescendantEndsWhenTheProgramIsKilled();
    void runAsPerlFileStillRunsWhatTheServerRefuses();

private:
    Page preview(const QString &name, const QByteArray &request = "GET");
    QStringList checked(const QString &name, const QByteArray &script, ServerKind kind = ServerKind::OwnUser);
    void place(const QString &name, const QByteArray &bytes, mode_t mode);
    static void escapes();
    // The script and its child, once both have written themselves down.
    QList<MarkedProcess> markedProcesses() const;

    // One Apache and one folder of its scripts for the whole test, readable by its user.
    QTemporaryDir m_apacheDir;
    QString m_apacheCgi;
    std::unique_ptr<ApacheCgi> m_apache;
    // And one with suEXEC, root's only, whose scripts "nobody" owns.
    QTemporaryDir m_suexecDir;
    QString m_suexecCgi;
    std::unique_ptr<ApacheCgi> m_suexec;

    // Declared before m_server, so that the folder would outlive the server even without
    // cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PreviewServer> m_server;
    QString m_cgi;
};

// An ignored signal stays ignored through fork and exec. It is set here, before any server starts,
// so that childGetsThreePipesAndDefaultSignals() can tell whether the preview server resets it for
// the script.
void tst_server_run::initTestCase()
{
    // The program ignores SIGXFSZ; a script must not inherit it.
    std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(m_apacheDir.isValid());
    m_apacheCgi = m_apacheDir.filePath(QStringLiteral("cgi-bin"));
    QVERIFY(QDir().mkpath(m_apacheCgi));
    // QTemporaryDir creates its folder for the owner alone, and Apache's user could not pass
    // through it to cgi-bin.
    QVERIFY(::chmod(QFile::encodeName(m_apacheDir.path()).constData(), 0755) == 0);
    m_apache = std::make_unique<ApacheCgi>(m_apacheCgi);
    QVERIFY2(m_apache->start(), qPrintable(m_apache->error()));
}

void tst_server_run::cleanupTestCase()
{
    m_apache.reset();
    m_suexec.reset();
}

void tst_server_run::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cgi = m_dir->filePath(QStringLiteral("cgi"));
    // Both folders exist before the server is told about them, and it knows them before it starts.
    QVERIFY(QDir().mkpath(m_cgi) && QDir().mkpath(m_dir->filePath(QStringLiteral("www"))));
    m_server = std::make_unique<PreviewServer>();
    m_server->setFolders(m_cgi, m_dir->filePath(QStringLiteral("www")));
    m_server->start();
}

void tst_server_run::cleanup()
{
    // The server goes first, so it never runs on folders that have been removed.
    m_server.reset();
    m_dir.reset();
}

// As Preview does for the script `name` of the script folder, the CGI-BIN folder of the settings.
Page tst_server_run::preview(const QString &name, const QByteArray &request)
{
    const CgiBinFolder served = CgiBinFolder::of(QDir(m_cgi).filePath(name), m_cgi);
    m_server->setFolders(served.folder, m_dir->filePath(QStringLiteral("www")));
    const PreviewVisit entered = PreviewVisit::enter(m_server->oneTimeAddress(served.scriptPath));
    if (entered.cookie.empty())
        return {};
    const std::string target = entered.target + suffixOf(request);
    return pageOf(request.startsWith("HEAD") ? entered.head(target) : entered.get(target));
}

// The same bytes and mode in the preview's script folder and in Apache's cgi-bin.
void tst_server_run::place(const QString &name, const QByteArray &bytes, mode_t mode)
{
    for (const QString &folder : {m_cgi, m_apacheCgi}) {
        const QString within = QFileInfo(QDir(folder).filePath(name)).absolutePath();
        QVERIFY(QDir().mkpath(within));
        QVERIFY(::chmod(QFile::encodeName(within).constData(), 0755) == 0);
    }
    QVERIFY(writeFile(QDir(m_cgi).filePath(name), bytes, mode));
    QVERIFY(writeFile(QDir(m_apacheCgi).filePath(name), bytes, mode));
}

void tst_server_run::previewAnswersAsApache_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");       // what both answer
    QTest::addColumn<QByteArray>("said");  // in Apache's error log
    QTest::addColumn<QStringList>("page"); // in Preview's page (its body when the script ran); a start the
                                           // system refuses names the system's words, as the log does
    QTest::addColumn<QString>("verdict");  // what Check for server finds, sorted
    QTest::addColumn<QString>("request");  // "GET" or "HEAD", then what follows the script's name

    const QByteArray perl = "#!/usr/bin/perl\n";
    QTest::newRow("a good script") << "good.cgi" << perl + kGood << 0755 << 200 << QByteArray() << QStringList{"hello"} << "" << "GET";
    // Its own status line first, as RFC 3875 (section 5) lets an nph- script: no header block.
    QTest::newRow("an nph- script") << "nph-raw.cgi"
                                    << perl + "$| = 1; print \"HTTP/1.0 200 OK\\r\\nContent-Type: text/plain\\r\\n\\r\\nraw\\n\";\n"
                                    << 0755 << 200 << QByteArray() << QStringList{"raw"} << "" << "GET";
    QByteArray crlf = perl + kGood;
    crlf.replace("\n", "\r\n");
    QTest::newRow("CR LF line ends") << "crlf.cgi" << crlf << 0755 << 500 << QByteArray("No such file or directory")
                                     << QStringList{"оканчивается символом CR", "No such file or directory"}
                                     << "shebang-cr" << "GET";
    QTest::newRow("a byte-order mark before #!") << "bom.cgi" << "\xEF\xBB\xBF" + perl + kGood << 0755 << 500
                                                 << QByteArray("Exec format error")
                                                 << QStringList{"(BOM)", "Exec format error"} << "bom" << "GET";
    QTest::newRow("mode 644") << "plain.cgi" << perl + kGood << 0644 << 500 << QByteArray("Permission denied")
                              << QStringList{"chmod 755 plain.cgi", "Permission denied"} << "not-executable" << "GET";
    QTest::newRow("#! names a perl that is not there")
        << "where.cgi" << "#!/usr/local/bin/perl5.99\n" + kGood << 0755 << 500
        << QByteArray("No such file or directory")
        << QStringList{"«/usr/local/bin/perl5.99», которого здесь нет", "No such file or directory"} << "interpreter-missing" << "GET";
    QTest::newRow("no #! line") << "none.cgi" << kGood << 0755 << 500 << QByteArray("Exec format error")
                                << QStringList{"не начинается с «#!»", "Exec format error"} << "no-shebang" << "GET";
    QTest::newRow("no header block") << "bare.cgi" << perl + "print \"hello\\n\";\n" << 0755 << 500
                                     << QByteArray("malformed header from script") << QStringList{"Ошибка в заголовках"} << "headers" << "GET";
    QTest::newRow("dies in BEGIN") << "begin.cgi" << perl + "BEGIN { die \"too early\\n\" }\n" + kGood << 0755 << 500
                                   << QByteArray("End of script output before headers") << QStringList{"Ошибка в заголовках"} << "headers" << "GET";
    QTest::newRow("use of a module the host lacks")
        << "module.cgi" << perl + "use Local::NotInstalled;\n" + kGood << 0755 << 500
        << QByteArray("Can't locate Local/NotInstalled.pm in @INC") << QStringList{"Ошибка в заголовках"} << "headers,module" << "GET";
    QTest::newRow("require of a file beside the script") << "req.cgi" << perl + "require \"lib.pl\";\n" + kGood << 0755
                                                         << 500 << QByteArray("Can't locate lib.pl in @INC")
                                                         << QStringList{"Ошибка в заголовках"} << "headers,require-dot" << "GET";
    QTest::newRow("UTF-8 script printing windows-1251")
        << "charset.cgi"
        << perl + "print \"Content-Type: text/html; charset=windows-1251\\n\\n\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\";\n"
        << 0755 << 200 << QByteArray() << QStringList{"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"} << "charset" << "GET";
    QTest::newRow("writable by others") << "open.cgi" << perl + kGood << 0777 << 200 << QByteArray() << QStringList{"hello"} << "writable" << "GET";
    // A server that runs scripts as its own user (the default kind) needs them executable and
    // readable by others: the owner's rights are not its.
    QTest::newRow("mode 700") << "mine.cgi" << perl + kGood << 0700 << 500 << QByteArray("Permission denied: exec of")
                              << QStringList{"chmod 755 mine.cgi", "Permission denied"} << "not-executable" << "GET";
    QTest::newRow("mode 744") << "shown.cgi" << perl + kGood << 0744 << 500 << QByteArray("Permission denied: exec of")
                              << QStringList{"chmod 755 shown.cgi", "Permission denied"} << "not-executable" << "GET";
    QTest::newRow("mode 711") << "blind.cgi" << perl + kGood << 0711 << 500 << QByteArray("Can't open perl script")
                              << QStringList{"chmod 755 blind.cgi", "Can't open perl script"} << "not-readable" << "GET";
    QTest::newRow("mode 705: the owner's rights do not count")
        << "others.cgi" << perl + kGood << 0705 << 200 << QByteArray() << QStringList{"hello"} << "" << "GET";

    // A script in a subfolder of the CGI-BIN folder, at its address on the server, leading to
    // a script of the folder's root as the application's links do.
    const QByteArray selfUrl = perl + "use CGI;\nmy $q = CGI->new;\nprint $q->header('text/plain'), "
                                      "\"$ENV{SCRIPT_NAME}|$ENV{PATH_INFO}|\", $q->url(-absolute => 1), \"|\", "
                                      "$q->url(-relative => 1), \"\\n\";\n";
    QTest::newRow("a script in a subfolder") << "sub/selfurl.cgi" << selfUrl << 0755 << 200 << QByteArray()
                                             << QStringList{"/cgi-bin/sub/selfurl.cgi|/more|"} << "" << "GET /more";
    QTest::newRow("a subfolder's script leads to the root's")
        << "app/admin/back.cgi" << perl + "print \"Location: /cgi-bin/hello.cgi\\n\\n\";\n" << 0755 << 200
        << QByteArray() << QStringList{"hello"} << "" << "GET";

    // No Content-Type: the server sends the document without one, whatever its status; the
    // check warns, as RFC 3875 asks for it.
    QTest::newRow("no Content-Type") << "untyped.cgi" << perl + "print \"X-Mine: 1\\n\\nhello\\n\";\n" << 0755 << 200
                                     << QByteArray() << QStringList{"hello"} << "no-content-type" << "GET";
    QTest::newRow("no header at all before the empty line")
        << "blank.cgi" << perl + "print \"\\nhello\\n\";\n" << 0755 << 200 << QByteArray() << QStringList{"hello"}
        << "no-content-type" << "GET";
    QTest::newRow("Status 403 with a body and no type")
        << "denied.cgi" << perl + "print \"Status: 403 Forbidden\\n\\nno way\\n\";\n" << 0755 << 403 << QByteArray()
        << QStringList{"no way"} << "no-content-type" << "GET";

    // HEAD: the headers a GET would get, without the document.
    const QByteArray typed = perl + "print \"Content-Type: text/html; charset=utf-8\\nSet-Cookie: seen=1\\n\\n<p>hi</p>\\n\";\n";
    QTest::newRow("HEAD") << "head.cgi" << typed << 0755 << 200 << QByteArray() << QStringList() << "" << "HEAD";
    QTest::newRow("HEAD of a document without a type")
        << "headless.cgi" << perl + "print \"X-Mine: 1\\n\\nhello\\n\";\n" << 0755 << 200 << QByteArray() << QStringList()
        << "no-content-type" << "HEAD";

    // Status 200 (given or not) with a path of this server: the server fetches the path itself
    // and gives the script there REDIRECT_URL, REDIRECT_STATUS and the first run's variables as
    // REDIRECT_*; the cookies of each run reach the browser.
    QTest::newRow("Status 200 with a local Location")
        << "found.cgi"
        << perl + "print \"Status: 200 OK\\nLocation: /cgi-bin/redirected.cgi?x=1\\nSet-Cookie: z=1\\n"
                  "Content-Type: text/html\\n\\nfirst\\n\";\n"
        << 0755 << 200 << QByteArray() << QStringList{"REDIRECT_URL=/cgi-bin/found.cgi/step\n", "REDIRECT_STATUS=200\n"} << ""
        << "GET /step?q=2";
    QTest::newRow("a local Location alone") << "alone.cgi" << perl + "print \"Location: /cgi-bin/redirected.cgi\\n\\n\";\n"
                                            << 0755 << 200 << QByteArray() << QStringList{"REDIRECT_URL=/cgi-bin/alone.cgi\n"}
                                            << "" << "GET";
    QTest::newRow("two local redirects")
        << "twice.cgi" << perl + "print \"Status: 200 OK\\nLocation: /cgi-bin/hop.cgi?y=1\\nSet-Cookie: one=1\\n\\n\";\n"
        << 0755 << 200 << QByteArray() << QStringList{"REDIRECT_REDIRECT_URL=/cgi-bin/twice.cgi\n", "REDIRECT_URL=/cgi-bin/hop.cgi\n"}
        << "" << "GET?q=3";
    // Any other Location with status 200: the server answers 302 with a page of its own in
    // place of the script's document; RFC 3875 wants an absolute URI or a path.
    QTest::newRow("a relative Location")
        << "relative.cgi" << perl + "print \"Location: next.cgi\\nSet-Cookie: a=b\\nContent-Type: text/plain\\n\\nbody\\n\";\n"
        << 0755 << 302 << QByteArray() << QStringList{"<a href=\"next.cgi\">here</a>"} << "location-relative" << "GET";
    QTest::newRow("a relative Location with Status 200")
        << "relative200.cgi" << perl + "print \"Status: 200 OK\\nLocation: next.cgi?a=\\\"1\\\"&b=<2>'\\n\\n\";\n" << 0755
        << 302 << QByteArray() << QStringList{"next.cgi?a=&quot;1&quot;&amp;b=&lt;2&gt;'"} << "location-relative" << "GET";
    QTest::newRow("a Location with a URL") << "away.cgi" << perl + "print \"Location: http://example.invalid/a?b=1\\n\\nbody\\n\";\n"
                                           << 0755 << 302 << QByteArray() << QStringList{"302 Found"} << "" << "GET";

    // A module the script can do without, or needs only on a path that does not run under
    // CGI (gitweb's HTML::TagCloud and CGI::Fast): the server answers, the check notes it.
    QTest::newRow("an optional module")
        << "cloud.cgi"
        << perl + "my $cloud = eval { require Local::NotInstalled::Cloud; 1 };\n"
                  "print \"Content-Type: text/plain\\n\\n\", $cloud ? \"cloud\" : \"plain\", \"\\n\";\n"
        << 0755 << 200 << QByteArray() << QStringList{"plain"} << "module-optional" << "GET";
    QTest::newRow("a module required in a function that does not run")
        << "fast.cgi"
        << perl + "sub configure_as_fcgi {\n    require Local::NotInstalled::Fast;\n    our $CGI = 'Local::NotInstalled::Fast';\n}\n"
                  "configure_as_fcgi() if $ENV{FCGI_ROLE};\n" + kGood
        << 0755 << 200 << QByteArray() << QStringList{"hello"} << "module-deferred" << "GET";
}

void tst_server_run::previewAnswersAsApache()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, script);
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, said);
    QFETCH(QStringList, page);
    QFETCH(QString, verdict);
    QFETCH(QString, request);
    place(name, script, static_cast<mode_t>(mode));
    place(QStringLiteral("lib.pl"), "sub greeting { 'hi' }\n1;\n", 0644);
    // Where other scripts lead.
    place(QStringLiteral("hello.cgi"), "#!/usr/bin/perl\n" + kGood, 0755);
    place(QStringLiteral("hop.cgi"), "#!/usr/bin/perl\nprint \"Location: /cgi-bin/redirected.cgi\\nSet-Cookie: two=2\\n\\n\";\n",
          0755);
    // The names of the REDIRECT_* variables (besides the client's headers and the administrator's
    // address, as in onlyTheServersVariablesReachTheScript) and the values that are the same
    // on both servers.
    place(QStringLiteral("redirected.cgi"),
          "#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\n\";\n"
          "print join(',', grep { /^REDIRECT_/ && !/^(REDIRECT_)+(HTTP_|SERVER_ADMIN)/ } sort keys %ENV), \"\\n\";\n"
          "for my $name (map { ($_, \"REDIRECT_$_\", \"REDIRECT_REDIRECT_$_\") }\n"
          "              qw(URL STATUS QUERY_STRING REQUEST_URI SCRIPT_NAME PATH_INFO REQUEST_METHOD)) {\n"
          "    print \"$name=$ENV{$name}\\n\" if defined $ENV{$name};\n}\n",
          0755);

    const Page apache = visit(m_apache->port(), "/cgi-bin/" + name.toStdString(), request.toUtf8());
    const Page korvel = preview(name, request.toUtf8());
    QCOMPARE(apache.status, status);
    QCOMPARE(korvel.status, apache.status);
    const QString body = QString::fromStdString(korvel.body);
    for (const QString &part : std::as_const(page))
        QVERIFY2(body.contains(part), qPrintable(body));
    if (apache.status < 500) {
        // The script's own answer: what the browser shows and keeps is Apache's.
        QCOMPARE(korvel.type, apache.type);
        QCOMPARE(korvel.location, apache.location);
        QCOMPARE(korvel.cookies, apache.cookies);
        // Apache gives a length when the script's whole output came before the answer went,
        // and sends it in chunks otherwise; Preview always does, and never a wrong length.
        QVERIFY2(korvel.length.isEmpty() || korvel.length == apache.length, korvel.length.constData());
        QVERIFY2(hashOf(korvel.body) == hashOf(apache.body),
                 qPrintable(QStringLiteral("Preview:\n%1\nApache:\n%2").arg(body, QString::fromStdString(apache.body))));
    }
    QTRY_VERIFY2(m_apache->errorLog().contains(said), m_apache->errorLog().constData());

    const QStringList found = checked(name, script);
    QVERIFY2(found.value(0) == verdict, qPrintable(found.join(QLatin1Char('\n'))));
}

// What Check for server finds for the script `name` of the script folder, on the text as the
// pane styles it and on the file as it is on disk: the codes, sorted and joined, then the texts.
QStringList tst_server_run::checked(const QString &name, const QByteArray &script, ServerKind kind)
{
    EditorPane pane;
    pane.replaceAll(script, LineEnd::Lf);
    ServerCheckInput input;
    input.text = pane.bytes();
    input.styles = ServerCheckCommand::lexerStyles(pane);
    if (input.styles.size() != input.text.size())
        return {QStringLiteral("the lexer's styles do not cover the text")};
    input.scriptFile = QDir(m_cgi).filePath(name);
    input.documentRoot = m_dir->filePath(QStringLiteral("www"));
    input.cgiBinFolder = m_cgi;
    input.serverKind = kind;
    const std::atomic_bool stop{false};
    QStringList codes;
    QStringList texts;
    for (const ServerFinding &found : checkForServer(input, stop)) {
        codes << found.code;
        texts << found.text;
    }
    codes.sort();
    return QStringList{codes.join(QLatin1Char(','))} + texts;
}

void tst_server_run::closedSubfolderIsRefusedAsApacheRefusesIt()
{
    const QByteArray script = "#!/usr/bin/perl\n" + kGood;
    place(QStringLiteral("shut/inside.cgi"), script, 0755);
    for (const QString &folder : {m_cgi, m_apacheCgi})
        QVERIFY(::chmod(QFile::encodeName(QDir(folder).filePath(QStringLiteral("shut"))).constData(), 0750) == 0);
    QCOMPARE(visit(m_apache->port(), "/cgi-bin/shut/inside.cgi").status, 403);
    QTRY_VERIFY(m_apache->errorLog().contains("shut/' is executable"));
    const Page korvel = preview(QStringLiteral("shut/inside.cgi"));
    QCOMPARE(korvel.status, 403);
    QVERIFY2(QString::fromStdString(korvel.body).contains(QStringLiteral("chmod 755")), korvel.body.c_str());
    QCOMPARE(checked(QStringLiteral("shut/inside.cgi"), script).value(0), QStringLiteral("folder-closed"));
}

void tst_server_run::onlyTheServersVariablesReachTheScript()
{
    qputenv("PERL5LIB", "/nowhere");
    qputenv("HOME", "/home/nobody-here");
    place(QStringLiteral("env.cgi"),
          "#!/usr/bin/perl\nuse Cwd;\nprint \"Content-Type: text/plain\\n\\n\";\n"
          "print join(',', sort keys %ENV), \"\\nPATH=$ENV{PATH}\\ncwd=\", getcwd(), \"\\n\";\n"
          "print \"uri=$ENV{REQUEST_URI}\\nname=$ENV{SERVER_NAME}\\n\";\n",
          0755);
    const Page korvel = preview(QStringLiteral("env.cgi"));
    qunsetenv("PERL5LIB");
    QCOMPARE(korvel.status, 200);
    const QStringList lines = QString::fromStdString(korvel.body).split(QLatin1Char('\n'));
    // The variables Apache gives the same script, besides the request's own headers (HTTP_*,
    // which differ by client) and the administrator's address, which Korvel has none of.
    const auto serversOwn = [](const std::string &body) {
        QStringList names = QString::fromStdString(body).section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(','));
        names.removeIf([](const QString &name) {
            return name.startsWith(QLatin1String("HTTP_")) || name == QLatin1String("SERVER_ADMIN");
        });
        return names;
    };
    const Page apache = visit(m_apache->port(), "/cgi-bin/env.cgi");
    QCOMPARE(apache.status, 200);
    QCOMPARE(serversOwn(korvel.body), serversOwn(apache.body));
    QCOMPARE(lines.value(1), QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"));
    QCOMPARE(lines.value(2), QStringLiteral("cwd=") + QFileInfo(m_cgi).canonicalFilePath());
    // The address as the browser asked for it, and the name it used, as Apache gives them: a
    // script that builds links to itself from them reaches itself.
    QCOMPARE(lines.value(3), QStringLiteral("uri=/cgi-bin/env.cgi"));
    QCOMPARE(lines.value(4), QStringLiteral("name=") + QString::fromLatin1(m_server->hostHeader()).section(QLatin1Char(':'), 0, 0));
}

// A server reads a script's whole output for HEAD too and throws the document away: what the
// script does after printing it is done.
void tst_server_run::headRunsTheScriptToItsEnd()
{
    for (const QString &folder : {m_cgi, m_apacheCgi}) {
        QVERIFY(QDir(folder).mkpath(QStringLiteral("marks")));
        QVERIFY(::chmod(QFile::encodeName(QDir(folder).filePath(QStringLiteral("marks"))).constData(), 0777) == 0);
    }
    // More than a pipe holds, so that the script waits for its reader before it is done.
    place(QStringLiteral("long.cgi"),
          "#!/usr/bin/perl\n$| = 1;\nprint \"Content-Type: text/plain\\n\\n\";\nprint 'x' x 65536 for 1 .. 16;\n"
          "open my $f, '>', 'marks/done' or die; print $f 'done'; close $f;\n",
          0755);
    QCOMPARE(visit(m_apache->port(), "/cgi-bin/long.cgi", "HEAD").status, 200);
    QTRY_VERIFY(QFile::exists(QDir(m_apacheCgi).filePath(QStringLiteral("marks/done"))));
    const Page korvel = preview(QStringLiteral("long.cgi"), "HEAD");
    QCOMPARE(korvel.status, 200);
    QCOMPARE(korvel.type, QByteArray("text/plain"));
    QCOMPARE(korvel.body, std::string());
    QTRY_VERIFY(QFile::exists(QDir(m_cgi).filePath(QStringLiteral("marks/done"))));
}

void tst_server_run::folderIsNoScript()
{
    place(QStringLiteral("app/index.cgi"), "#!/usr/bin/perl\n" + kGood, 0755);
    for (const char *path : {"/cgi-bin/", "/cgi-bin/app", "/cgi-bin/app/", "/cgi-bin/app/none.cgi"}) {
        const Page apache = visit(m_apache->port(), path);
        const PreviewVisit entered = PreviewVisit::enter(m_server->oneTimeAddress(QStringLiteral("app/index.cgi")));
        const Page korvel = pageOf(entered.get(path));
        QVERIFY2(apache.status == 403 || apache.status == 404, path);
        QVERIFY2(korvel.status == apache.status, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(path)).arg(korvel.status)));
    }
}

void tst_server_run::suexecAnswersAsPreview_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("folderMode"); // of the subfolder the name has, if any
    QTest::addColumn<int>("status");       // what both answer
    QTest::addColumn<QByteArray>("said");  // in suEXEC's log
    QTest::addColumn<QString>("page");     // in Preview's page
    QTest::addColumn<QString>("verdict");  // what Check for server finds, for a server with suEXEC
    // suEXEC runs a script as its owner: the owner's rights count, and no one else may write.
    QTest::newRow("mode 700") << "own.cgi" << 0700 << 0 << 200 << QByteArray() << "hello" << "";
    QTest::newRow("mode 744") << "shown.cgi" << 0744 << 0 << 200 << QByteArray() << "hello" << "";
    QTest::newRow("mode 755") << "usual.cgi" << 0755 << 0 << 200 << QByteArray() << "hello" << "";
    QTest::newRow("mode 775") << "group.cgi" << 0775 << 0 << 500 << QByteArray("file is writable by others")
                              << "file is writable by others" << "writable";
    QTest::newRow("mode 777") << "open.cgi" << 0777 << 0 << 500 << QByteArray("file is writable by others")
                              << "file is writable by others" << "writable";
    QTest::newRow("mode 644") << "plain.cgi" << 0644 << 0 << 500 << QByteArray("file has no execute permission")
                              << "chmod 755 plain.cgi" << "not-executable";
    QTest::newRow("a folder the group may write") << "team/s.cgi" << 0755 << 0775 << 500
                                                  << QByteArray("directory is writable by others")
                                                  << "directory is writable by others" << "folder-writable";
    QTest::newRow("a folder of mode 711") << "hidden/s.cgi" << 0755 << 0711 << 200 << QByteArray() << "hello" << "";
}

void tst_server_run::suexecAnswersAsPreview()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(int, folderMode);
    QFETCH(int, status);
    QFETCH(QByteArray, said);
    QFETCH(QString, page);
    QFETCH(QString, verdict);
    if (::geteuid() != 0)
        QSKIP("suEXEC runs scripts as their owner: these rows need root");
    if (!m_suexec) {
        QVERIFY(m_suexecDir.isValid());
        m_suexecCgi = m_suexecDir.filePath(QStringLiteral("cgi-bin"));
        QVERIFY(QDir().mkpath(m_suexecCgi));
        m_suexec = std::make_unique<ApacheCgi>(m_suexecCgi, ApacheCgi::Kind::Suexec);
        if (!QFile::exists(QLatin1String(ApacheCgi::kSuexec)))
            SKIP_OR_FAIL_MISSING(QStringLiteral("%1 (Debian: apache2-suexec-pristine)").arg(QLatin1String(ApacheCgi::kSuexec)));
        QVERIFY2(m_suexec->start(), qPrintable(m_suexec->error()));
    }
    const passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    const QByteArray script = "#!/usr/bin/perl\n" + kGood;
    // The same bytes and modes for Preview, which runs the script as the user who owns it, and
    // for suEXEC, whose user is nobody: the script and its folders are nobody's.
    for (const QString &folder : {m_cgi, m_suexecCgi}) {
        const QString file = QDir(folder).filePath(name);
        const QString within = QFileInfo(file).absolutePath();
        QVERIFY(QDir().mkpath(within));
        QVERIFY(writeFile(file, script, static_cast<mode_t>(mode)));
        QVERIFY(::chmod(QFile::encodeName(within).constData(), static_cast<mode_t>(folderMode ? folderMode : 0755)) == 0);
        if (folder == m_suexecCgi) {
            for (const QString &owned : {file, within, m_suexecCgi})
                QVERIFY(::chown(QFile::encodeName(owned).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        }
    }
    const Page apache = visit(m_suexec->port(), "/cgi-bin/" + name.toStdString());
    m_server->setRunSettings({RunStyle::AsServer, QString(), ServerKind::ScriptOwner});
    const Page korvel = preview(name);
    QCOMPARE(apache.status, status);
    QCOMPARE(korvel.status, apache.status);
    QVERIFY2(QString::fromStdString(korvel.body).contains(page), korvel.body.c_str());
    QTRY_VERIFY2(m_suexec->suexecLog().contains(said), m_suexec->suexecLog().constData());
    if (status == 200)
        QCOMPARE(hashOf(korvel.body), hashOf(apache.body));
    const QStringList found = checked(name, script, ServerKind::ScriptOwner);
    QVERIFY2(found.value(0) == verdict, qPrintable(found.join(QLatin1Char('\n'))));
}

void tst_server_run::childGetsThreePipesAndDefaultSignals()
{
    // The descriptors past the three pipes (a stat does not open one), and the signals the
    // script ignores or blocks, from the kernel's own account.
    place(QStringLiteral("fds.cgi"),
          "#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\n\";\n"
          "print 'fds=', join(',', grep { -e \"/proc/self/fd/$_\" } 3 .. 1023), \"\\n\";\n"
          "open my $s, '<', '/proc/self/status' or die; print grep { /^Sig(Ign|Blk):/ } <$s>;\n",
          0755);
    const Page korvel = preview(QStringLiteral("fds.cgi"));
    QCOMPARE(korvel.status, 200);
    const QString body = QString::fromStdString(korvel.body);
    // An empty list prints as "fds=" and a line end. If descriptor 5 had leaked, the line would
    // read "fds=5".
    QVERIFY2(body.contains(QStringLiteral("fds=\n")), qPrintable(body));
    const auto mask = [&](const char *name) {
        static const QRegularExpression line(QStringLiteral("(Sig\\w+):\\t([0-9a-f]+)"));
        for (auto it = line.globalMatch(body); it.hasNext();) {
            const auto match = it.next();
            if (match.captured(1) == QLatin1String(name))
                return match.captured(2).toULongLong(nullptr, 16);
        }
        // A name missing from the output gives all bits set, which fails both comparisons below
        // instead of passing as an empty mask.
        return ~0ULL;
    };
    // Of the standard signals (1 to 31) perl itself ignores SIGFPE at its start, and nothing
    // else may be ignored (the program's SIGXFSZ and SIGPIPE above all) or blocked.
    QCOMPARE(mask("SigIgn") & 0x7fffffffULL, 1ULL << (SIGFPE - 1));
    QCOMPARE(mask("SigBlk"), 0ULL);
}

// The ways a child leaves the process group the script runs in.
void tst_server_run::escapes()
{
    QTest::addColumn<QByteArray>("escape");
    QTest::newRow("a child in the script's group") << QByteArray();
    QTest::newRow("a child in a session of its own") << QByteArray("POSIX::setsid();");
    QTest::newRow("a child in a group of its own") << QByteArray("setpgrp(0, 0);");
    QTest::newRow("a grandchild in a new session, its parent gone")
        << QByteArray("POSIX::setsid(); exit 0 if fork();");
}

QList<MarkedProcess> tst_server_run::markedProcesses() const
{
    const QString folder = m_dir->path();
    QList<MarkedProcess> marked;
    for (const QString &name : {QStringLiteral("script.pid"), QStringLiteral("descendant.pid")}) {
        const MarkedProcess process = MarkedProcess::readFrom(QDir(folder).filePath(name));
        if (!process.isEmpty())
            marked.append(process);
    }
    return marked;
}

void tst_server_run::everyDescendantEndsAtTheLimit_data()
{
    escapes();
}

void tst_server_run::everyDescendantEndsAtTheLimit()
{
    QFETCH(QByteArray, escape);
    m_server->setIdleLimit(2000);
    place(QStringLiteral("spawns.cgi"), escapingScript(m_dir->path(), escape), 0755);
    QCOMPARE(preview(QStringLiteral("spawns.cgi")).status, 504);
    const QList<MarkedProcess> marked = markedProcesses();
    QCOMPARE(marked.size(), 2);
    for (const MarkedProcess &process : marked)
        QTRY_VERIFY2(!process.running(), qPrintable(QStringLiteral("process %1 outlived the limit").arg(process.pid)));
}

void tst_server_run::everyDescendantEndsWhenTheServerStops_data()
{
    escapes();
}

void tst_server_run::everyDescendantEndsWhenTheServerStops()
{
    // As at Exit: the server stops while a script and the child it started run on.
    QFETCH(QByteArray, escape);
    place(QStringLiteral("stays.cgi"), escapingScript(m_dir->path(), escape), 0755);
    std::thread browser([this] { preview(QStringLiteral("stays.cgi")); });
    QTRY_COMPARE_WITH_TIMEOUT(markedProcesses().size(), 2, 20000);
    const QList<MarkedProcess> marked = markedProcesses();
    for (const MarkedProcess &process : marked)
        QVERIFY(process.running());
    m_server->stop();
    browser.join();
    for (const MarkedProcess &process : marked)
        QTRY_VERIFY2(!process.running(), qPrintable(QStringLiteral("process %1 outlived the server").arg(process.pid)));
}

void tst_server_run::everyDescendantEndsWhenTheProgramIsKilled_data()
{
    escapes();
}

void tst_server_run::everyDescendantEndsWhenTheProgramIsKilled()
{
    // The program that runs the script dies by SIGKILL, with no chance to end anything itself.
    QFETCH(QByteArray, escape);
    const QString script = QDir(m_cgi).filePath(QStringLiteral("orphaned.cgi"));
    QVERIFY(writeFile(script, escapingScript(m_dir->path(), escape), 0755));
    QProcess runner;
    runner.start(QCoreApplication::applicationDirPath() + QStringLiteral("/cgi_run_child"), {script});
    QVERIFY2(runner.waitForStarted(), qPrintable(runner.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(markedProcesses().size(), 2, 20000);
    const QList<MarkedProcess> marked = markedProcesses();
    for (const MarkedProcess &process : marked)
        QVERIFY(process.running());
    runner.kill();
    QVERIFY(runner.waitForFinished());
    QCOMPARE(runner.exitStatus(), QProcess::CrashExit);
    for (const MarkedProcess &process : marked)
        QTRY_VERIFY2(!process.running(), qPrintable(QStringLiteral("process %1 outlived the program").arg(process.pid)));
}

// Executing a file directly needs its execute bit, while perl given the file's name only has to
// read it. Mode 0644 therefore answers 500 in one style and 200 in the other.
void tst_server_run::runAsPerlFileStillRunsWhatTheServerRefuses()
{
    place(QStringLiteral("plain.cgi"), "#!/usr/bin/perl\n" + kGood, 0644);
    QCOMPARE(preview(QStringLiteral("plain.cgi")).status, 500);
    // The settings are changed on the running server and have to apply to the next request without
    // a restart.
    m_server->setRunSettings({RunStyle::AsPerlFile, QString()});
    const Page lenient = preview(QStringLiteral("plain.cgi"));
    QCOMPARE(lenient.status, 200);
    QCOMPARE(lenient.body, std::string("hello\n"));
}

QTEST_MAIN(tst_server_run)
#include "tst_server_run.moc"

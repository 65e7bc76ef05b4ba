// The preview server through real HTTP requests (cpp-httplib's client) to the real server,
// with Debian's perl running the scripts.
#include "preview/PerlMessages.h"
#include "preview/PreviewServer.h"
#include "support/PerlAtHand.h"
#include "support/ResidentMemory.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <atomic>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct Reply
{
    int status = 0;
    std::string body;
    httplib::Headers headers;
    std::string header(const char *name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// A symbolic link to the folder `target`: Windows' own kind of link on Windows, where
// QFile::link makes a shortcut file that no server follows.
bool linkFolder(const QString &target, const QString &link)
{
#ifdef _WIN32
    return CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
                               reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
    return QFile::link(target, link);
#endif
}

} // namespace

class tst_preview_server : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scripts_data();
    void scripts();
    void metaVariables_data();
    void metaVariables();
    void dyingScriptIsLoggedWithItsLine();
    void endlessScriptGets504();
    void largeOutputIsStreamed();
    void tenRequestsAtOnce();
    void outsidersAreRefused_data();
    void outsidersAreRefused();
    void pathsOutOfTheRootAreRefused_data();
    void pathsOutOfTheRootAreRefused();
    void documentRootFilesAreServed();

private:
    // The `nth` log entry of a request for `target` (its start), waited for.
    PreviewLogEntry logged(const QString &target, int nth = 1);
    void writeScript(const QString &name, const QByteArray &body);
    httplib::Client client() const;
    // Hands in a one-time address; gives the Cookie header the server set.
    std::string enter(const QString &scriptName, std::string *redirect = nullptr);
    Reply request(const std::string &method, const std::string &path, const std::string &body = {},
                  const std::string &type = {}, httplib::Headers headers = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PreviewServer> m_server;
    // What the server logged, as the program's panel receives it: queued to this thread (a
    // signal spy would be written from the server's threads at once).
    QList<PreviewLogEntry> m_log;
    std::string m_cookie;
    QString m_cgi;
    QString m_www;
};

void tst_preview_server::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cgi = m_dir->filePath(QStringLiteral("cgi"));
    m_www = m_dir->filePath(QStringLiteral("www"));
    QVERIFY(QDir().mkpath(m_cgi) && QDir().mkpath(m_www));
    m_server = std::make_unique<PreviewServer>();
    m_server->setFolders(m_cgi, m_www);
    m_server->start();
    QVERIFY(m_server->port() > 0);
    m_log.clear();
    connect(m_server.get(), &PreviewServer::requestServed, this,
            [this](const PreviewLogEntry &entry) { m_log.append(entry); });
    writeScript(QStringLiteral("hello.cgi"), "print \"Content-Type: text/plain\\n\\nhello\";\n");
    m_cookie = enter(QStringLiteral("hello.cgi"));
    QVERIFY(!m_cookie.empty());
    QCOMPARE(logged(QStringLiteral("/.korvel/enter/")).status, 303);
    m_log.clear();
}

void tst_preview_server::cleanup()
{
    m_server.reset();
    // Log lines still on their way belong to this test alone.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    m_log.clear();
    m_dir.reset();
}

PreviewLogEntry tst_preview_server::logged(const QString &target, int nth)
{
    for (int wait = 0; wait < 500; ++wait) {
        int seen = 0;
        for (const PreviewLogEntry &entry : std::as_const(m_log)) {
            if (entry.target.startsWith(target) && ++seen == nth)
                return entry;
        }
        QTest::qWait(10);
    }
    return {};
}

void tst_preview_server::writeScript(const QString &name, const QByteArray &body)
{
    QFile file(QDir(m_cgi).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/usr/bin/perl\n" + body);
    // As a script is uploaded to a server: executable, so the system runs it by its "#!" line.
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
}

httplib::Client tst_preview_server::client() const
{
    httplib::Client cli("127.0.0.1", m_server->port());
    cli.set_url_encode(false); // the paths go out exactly as the tests write them
    cli.set_read_timeout(60);
    return cli;
}

std::string tst_preview_server::enter(const QString &scriptName, std::string *redirect)
{
    const QString address = m_server->oneTimeAddress(scriptName);
    const std::string path = address.mid(m_server->origin().size()).toStdString();
    httplib::Client cli = client();
    const auto res = cli.Get(path.c_str());
    if (!res || res->status != 303)
        return {};
    if (redirect)
        *redirect = res->get_header_value("Location");
    const std::string setCookie = res->get_header_value("Set-Cookie");
    return setCookie.substr(0, setCookie.find(';'));
}

Reply tst_preview_server::request(const std::string &method, const std::string &path, const std::string &body,
                                  const std::string &type, httplib::Headers headers)
{
    httplib::Client cli = client();
    if (headers.find("Cookie") == headers.end())
        headers.emplace("Cookie", m_cookie);
    httplib::Result res = method == "POST" ? cli.Post(path.c_str(), headers, body, type.c_str())
                                           : cli.Get(path.c_str(), headers);
    Reply reply;
    if (res) {
        reply.status = res->status;
        reply.body = res->body;
        reply.headers = res->headers;
    }
    return reply;
}

void tst_preview_server::scripts_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path"); // after /cgi-bin/<name>
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expected"); // in the reply's body
    QTest::addColumn<QByteArray>("header");   // "Name: value" the reply must have, or empty

    const QByteArray form =
        "use CGI;\nmy $q = CGI->new;\n"
        "print $q->header('text/plain'), 'name=', scalar $q->param('name'), ';city=', scalar $q->param('city');\n";
    QTest::newRow("GET with a query string")
        << QByteArray("print \"Content-Type: text/plain\\n\\n$ENV{REQUEST_METHOD} [$ENV{QUERY_STRING}]\";\n") << "q.cgi"
        << QByteArray("GET") << QByteArray("?a=1&b=%D0%B6+2") << QByteArray() << QByteArray() << 200
        << QByteArray("GET [a=1&b=%D0%B6+2]") << QByteArray("Content-Type: text/plain");
    QTest::newRow("POST of an urlencoded form, CGI.pm")
        << form << "form.cgi" << QByteArray("POST") << QByteArray() << QByteArray("application/x-www-form-urlencoded")
        << QByteArray("name=%D0%98%D0%B2%D0%B0%D0%BD&city=Tver") << 200 << QByteArray("name=Иван;city=Tver")
        << QByteArray();
    QTest::newRow("POST of a multipart form, CGI.pm")
        << form << "form.cgi" << QByteArray("POST") << QByteArray() << QByteArray("multipart/form-data; boundary=XyZ")
        << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nPetr\r\n"
                      "--XyZ\r\nContent-Disposition: form-data; name=\"city\"\r\n\r\nOmsk\r\n--XyZ--\r\n")
        << 200 << QByteArray("name=Petr;city=Omsk") << QByteArray();
    QTest::newRow("Location with a URL: 302")
        << QByteArray("print \"Location: http://example.invalid/next\\n\\n\";\n") << "go.cgi" << QByteArray("GET")
        << QByteArray() << QByteArray() << QByteArray() << 302 << QByteArray()
        << QByteArray("Location: http://example.invalid/next");
    QTest::newRow("Location with a local path: fetched by the server")
        << QByteArray("print \"Location: /cgi-bin/hello.cgi\\n\\n\";\n") << "local.cgi" << QByteArray("GET")
        << QByteArray() << QByteArray() << QByteArray() << 200 << QByteArray("hello") << QByteArray();
    QTest::newRow("Status header") << QByteArray(
        "print \"Status: 404 Nowhere\\nContent-Type: text/html\\nX-Mine: yes\\n\\ngone\";\n")
                                   << "s.cgi" << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray()
                                   << 404 << QByteArray("gone") << QByteArray("X-Mine: yes");
    QTest::newRow("CR LF line ends in the header block")
        << QByteArray("print \"Content-Type: text/plain\\r\\n\\r\\ncrlf\";\n") << "crlf.cgi" << QByteArray("GET")
        << QByteArray() << QByteArray() << QByteArray() << 200 << QByteArray("crlf") << QByteArray();
    QTest::newRow("no header block: 500 saying why")
        << QByteArray("print \"<html>hello</html>\\n\";\n") << "bare.cgi" << QByteArray("GET") << QByteArray()
        << QByteArray() << QByteArray() << 500 << QByteArray("не заголовок") << QByteArray();
    QTest::newRow("nothing printed: 500")
        << QByteArray("exit 0;\n") << "mute.cgi" << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray()
        << 500 << QByteArray("ничего не вывел") << QByteArray();
    QTest::newRow("nph- script: its own status line and headers")
        << QByteArray(
               "$| = 1; print \"HTTP/1.1 202 Accepted\\r\\nContent-Type: text/plain\\r\\nX-Nph: 1\\r\\n\\r\\nraw\";\n")
        << "nph-raw.cgi" << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray() << 202
        << QByteArray("raw") << QByteArray("X-Nph: 1");
    QTest::newRow("request body on standard input")
        << QByteArray("binmode STDIN; read(STDIN, my $b, $ENV{CONTENT_LENGTH});\n"
                      "print \"Content-Type: text/plain\\n\\n$ENV{CONTENT_TYPE}|$ENV{CONTENT_LENGTH}|$b\";\n")
        << "echo.cgi" << QByteArray("POST") << QByteArray() << QByteArray("text/x-raw") << QByteArray("a\0b c", 5)
        << 200 << QByteArray("text/x-raw|5|a\0b c", 17) << QByteArray();
}

void tst_preview_server::scripts()
{
    SKIP_WITHOUT_PERL();
    QFETCH(QByteArray, script);
    QFETCH(QString, name);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, header);
    writeScript(name, script);
    const Reply reply = request(method.toStdString(), "/cgi-bin/" + name.toStdString() + path.toStdString(),
                                body.toStdString(), type.toStdString());
    QCOMPARE(reply.status, status);
    QVERIFY2(QByteArray::fromStdString(reply.body).contains(expected), reply.body.c_str());
    if (!header.isEmpty()) {
        const qsizetype colon = header.indexOf(": ");
        QCOMPARE(QByteArray::fromStdString(reply.header(header.left(colon).constData())), header.mid(colon + 2));
    }
    const auto entry = logged(QStringLiteral("/cgi-bin/") + name);
    QCOMPARE(entry.status, status);
    QCOMPARE(entry.method, QString::fromLatin1(method));
}

void tst_preview_server::metaVariables_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("expected"); // %PORT%, %CGI% and %WWW% stand for the test's own
    QTest::newRow("GATEWAY_INTERFACE") << "GATEWAY_INTERFACE"
                                       << "CGI/1.1";
    QTest::newRow("SERVER_PROTOCOL") << "SERVER_PROTOCOL"
                                     << "HTTP/1.1";
    QTest::newRow("SERVER_NAME") << "SERVER_NAME"
                                 << "127.0.0.1";
    QTest::newRow("SERVER_PORT") << "SERVER_PORT"
                                 << "%PORT%";
    QTest::newRow("SERVER_SOFTWARE") << "SERVER_SOFTWARE"
                                     << "Korvel/" KORVEL_VERSION;
    QTest::newRow("REQUEST_METHOD") << "REQUEST_METHOD"
                                    << "GET";
    QTest::newRow("QUERY_STRING") << "QUERY_STRING"
                                  << "x=1";
    QTest::newRow("SCRIPT_NAME") << "SCRIPT_NAME"
                                 << "/cgi-bin/env.cgi";
    QTest::newRow("SCRIPT_FILENAME") << "SCRIPT_FILENAME"
                                     << "%CGI%/env.cgi";
    QTest::newRow("PATH_INFO, decoded") << "PATH_INFO"
                                        << "/extra/ж";
    QTest::newRow("PATH_TRANSLATED") << "PATH_TRANSLATED"
                                     << "%WWW%/extra/ж";
    QTest::newRow("REMOTE_ADDR") << "REMOTE_ADDR"
                                 << "127.0.0.1";
    QTest::newRow("REMOTE_HOST") << "REMOTE_HOST"
                                 << "127.0.0.1";
    QTest::newRow("DOCUMENT_ROOT") << "DOCUMENT_ROOT"
                                   << "%WWW%";
    QTest::newRow("a request header") << "HTTP_X_TEST_HEADER"
                                      << "seen";
    QTest::newRow("cookies other than the server's") << "HTTP_COOKIE"
                                                     << "theme=dark";
    QTest::newRow("no HTTP_PROXY from a Proxy header") << "HTTP_PROXY"
                                                       << "(none)";
    QTest::newRow("no CONTENT_LENGTH without a body") << "CONTENT_LENGTH"
                                                      << "(none)";
    QTest::newRow("working directory: the script's folder") << "(cwd)"
                                                            << "%CGI%";
}

void tst_preview_server::metaVariables()
{
    SKIP_WITHOUT_PERL();
    QFETCH(QString, variable);
    QFETCH(QString, expected);
    writeScript(QStringLiteral("env.cgi"),
                "use Cwd; binmode STDOUT;\nmy $v = $ARGV[0];\nprint \"Content-Type: text/plain\\n\\n\";\n"
                "for my $k (sort keys %ENV) { print \"$k=$ENV{$k}\\n\" }\nprint '(cwd)=', getcwd(), \"\\n\";\n");
    const QString cgi = QFileInfo(m_cgi).canonicalFilePath();
    const QString www = QFileInfo(m_www).canonicalFilePath();
    qputenv("HTTP_INHERITED", "from the program"); // the program's own HTTP_ variables stay out
    const Reply reply = request(
        "GET", "/cgi-bin/env.cgi/extra/%D0%B6?x=1", {}, {},
        {{"X-Test-Header", "seen"}, {"Proxy", "http://evil.invalid/"}, {"Cookie", m_cookie + "; theme=dark"}});
    qunsetenv("HTTP_INHERITED");
    QCOMPARE(reply.status, 200);
    QMap<QString, QString> seen;
    for (const QString &line : QString::fromStdString(reply.body).split(QLatin1Char('\n')))
        seen.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    QVERIFY(!seen.contains(QStringLiteral("HTTP_INHERITED")));
    expected.replace(QStringLiteral("%PORT%"), QString::number(m_server->port()));
    expected.replace(QStringLiteral("%CGI%"), cgi);
    expected.replace(QStringLiteral("%WWW%"), www);
    QCOMPARE(seen.value(variable, QStringLiteral("(none)")), expected);
}

void tst_preview_server::dyingScriptIsLoggedWithItsLine()
{
    SKIP_WITHOUT_PERL();
    // die without a newline at the end of its text names the place
    writeScript(QStringLiteral("dies.cgi"), "use strict;\nmy $x = 1;\ndie \"broken here\" if $x;\n");
    const Reply reply = request("GET", "/cgi-bin/dies.cgi");
    QCOMPARE(reply.status, 500);
    const auto entry = logged(QStringLiteral("/cgi-bin/dies.cgi"));
    QCOMPARE(entry.status, 500);
    const QString script = QFileInfo(QDir(m_cgi).filePath(QStringLiteral("dies.cgi"))).canonicalFilePath();
    QCOMPARE(entry.scriptFile, script);
    const QList<PerlMessage> messages = parsePerlMessages(entry.errors);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].file, script);
    QCOMPARE(messages[0].line, 4); // the #! line is line 1
}

void tst_preview_server::endlessScriptGets504()
{
    SKIP_WITHOUT_PERL();
    m_server->setTimeLimit(1000);
    const QString pidFile = m_dir->filePath(QStringLiteral("pid"));
    writeScript(QStringLiteral("forever.cgi"), "open my $f, '>', $ARGV[0] // '" + pidFile.toUtf8()
                                                   + "'; print $f $$; close $f;\n"
                                                     "print STDERR \"still here\\n\"; sleep 1 while 1;\n");
    const Reply reply = request("GET", "/cgi-bin/forever.cgi");
    QCOMPARE(reply.status, 504);
    const auto entry = logged(QStringLiteral("/cgi-bin/forever.cgi"));
    QCOMPARE(entry.status, 504);
    QVERIFY2(entry.note.contains(QStringLiteral("дольше")), qPrintable(entry.note));
    QVERIFY(entry.errors.contains(QStringLiteral("still here")));
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    const QByteArray process = pid.readAll().trimmed();
    QVERIFY(!process.isEmpty());
    QTRY_VERIFY2(!QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(process)), "the script was killed");
}

void tst_preview_server::largeOutputIsStreamed()
{
    SKIP_WITHOUT_PERL();
    constexpr qint64 size = 50 * 1024 * 1024;
    writeScript(QStringLiteral("big.cgi"), "$| = 0; print \"Content-Type: application/octet-stream\\n\\n\";\n"
                                           "my $block = 'x' x 65536; print $block for 1 .. 800;\n");
    const qint64 before = residentKb();
    qint64 received = 0;
    qint64 highest = before;
    httplib::Client cli = client();
    const auto res = cli.Get("/cgi-bin/big.cgi", {{"Cookie", m_cookie}}, [&](const char *, size_t length) {
        received += static_cast<qint64>(length);
        if (received % (4 * 1024 * 1024) < qint64(length))
            highest = qMax(highest, residentKb());
        return true;
    });
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    QCOMPARE(received, size);
    const qint64 growth = qMax(highest, residentKb()) - before;
    qInfo("50 MB response: resident memory %lld kB before, %lld kB at most while streaming: growth %lld kB", before,
          highest, growth);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back in quarantine: the growth says nothing there.
    QSKIP("memory growth is not measurable under AddressSanitizer");
#endif
    QVERIFY2(growth < 16 * 1024, "the response went through memory in pieces, not whole");
}

void tst_preview_server::tenRequestsAtOnce()
{
    SKIP_WITHOUT_PERL();
    // Each script waits until all ten are running: only a server that runs them at once
    // answers them all.
    const QString gate = m_dir->filePath(QStringLiteral("gate"));
    QVERIFY(QDir().mkpath(gate));
    writeScript(QStringLiteral("wait.cgi"), "my $dir = '" + gate.toUtf8()
                                                + "'; open my $f, '>', \"$dir/$$\"; close $f;\n"
                                                  "for (1 .. 200) { opendir my $d, $dir; my @n = grep !/^\\./, readdir "
                                                  "$d; last if @n >= 10; select undef, undef, undef, 0.05 }\n"
                                                  "opendir my $d, $dir; my @n = grep !/^\\./, readdir $d;\n"
                                                  "print \"Content-Type: text/plain\\n\\n\", scalar @n;\n");
    std::vector<std::thread> clients;
    std::vector<Reply> replies(10);
    for (int i = 0; i < 10; ++i)
        clients.emplace_back(
            [this, &replies, i] { replies[i] = request("GET", "/cgi-bin/wait.cgi?" + std::to_string(i)); });
    for (std::thread &t : clients)
        t.join();
    for (const Reply &reply : replies) {
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, std::string("10"));
    }
}

void tst_preview_server::outsidersAreRefused_data()
{
    QTest::addColumn<QString>("who");
    QTest::newRow("no cookie") << "no cookie";
    QTest::newRow("a wrong cookie") << "wrong cookie";
    QTest::newRow("a used one-time address") << "used address";
    QTest::newRow("a foreign Host, as after DNS rebinding") << "foreign host";
    QTest::newRow("localhost by another name") << "localhost";
}

void tst_preview_server::outsidersAreRefused()
{
    QFETCH(QString, who);
    const QString trap = m_dir->filePath(QStringLiteral("ran"));
    writeScript(QStringLiteral("trap.cgi"),
                "open my $f, '>', '" + trap.toUtf8() + "'; print \"Content-Type: text/plain\\n\\nran\";\n");
    httplib::Headers headers{{"Cookie", m_cookie}};
    std::string path = "/cgi-bin/trap.cgi";
    if (who == QLatin1String("no cookie"))
        headers = {{"Cookie", "other=1"}};
    if (who == QLatin1String("wrong cookie"))
        headers = {{"Cookie", "korvel_preview=" + std::string(43, 'A')}};
    if (who == QLatin1String("foreign host"))
        headers.emplace("Host", "attacker.invalid:" + std::to_string(m_server->port()));
    if (who == QLatin1String("localhost"))
        headers.emplace("Host", "localhost:" + std::to_string(m_server->port()));
    if (who == QLatin1String("used address")) {
        const QString address = m_server->oneTimeAddress(QStringLiteral("trap.cgi"));
        path = address.mid(m_server->origin().size()).toStdString();
        httplib::Client first = client();
        const auto res = first.Get(path.c_str());
        QVERIFY(res);
        QCOMPARE(res->status, 303);
        headers = {};
    }
    httplib::Client cli = client();
    const auto res = cli.Get(path.c_str(), headers);
    QVERIFY(res);
    QCOMPARE(res->status, 403);
    QVERIFY(res->get_header_value("Set-Cookie").empty());
    QVERIFY2(!QFile::exists(trap), "the script did not run");
    const auto entry = logged(QString::fromStdString(path).left(15), who == QLatin1String("used address") ? 2 : 1);
    QCOMPARE(entry.status, 403);
    QVERIFY2(entry.note.startsWith(QStringLiteral("отказано")), qPrintable(entry.note));
}

void tst_preview_server::pathsOutOfTheRootAreRefused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("..") << QByteArray("/../secret.txt") << 403;
    QTest::newRow("encoded %2e%2e") << QByteArray("/%2e%2e/secret.txt") << 403;
    QTest::newRow("encoded %2E%2E and slash") << QByteArray("/sub%2F%2E%2E%2F..%2Fsecret.txt") << 403;
    QTest::newRow("down and further up") << QByteArray("/sub/../../secret.txt") << 403;
    QTest::newRow("a symlink out of the root") << QByteArray("/out/secret.txt") << 403;
    QTest::newRow("a script through ..") << QByteArray("/cgi-bin/..%2Fsecret.txt") << 403;
    QTest::newRow("a file that is not there") << QByteArray("/none.txt") << 404;
}

void tst_preview_server::pathsOutOfTheRootAreRefused()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFile secret(m_dir->filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("top secret");
    secret.close();
    QVERIFY(QDir().mkpath(m_www + QStringLiteral("/sub")));
    QVERIFY(linkFolder(m_dir->path(), m_www + QStringLiteral("/out")));
#ifdef _WIN32
    if (path.startsWith("/out/") && !QFile::exists(m_www + QStringLiteral("/out/secret.txt")))
        QSKIP("this system's folder links lead nowhere (Wine makes them, but does not follow them)");
#endif
    const Reply reply = request("GET", path.toStdString());
    QCOMPARE(reply.status, status);
    QVERIFY(reply.body.find("top secret") == std::string::npos);
}

void tst_preview_server::documentRootFilesAreServed()
{
    QVERIFY(QDir().mkpath(m_www + QStringLiteral("/css")));
    QFile style(m_www + QStringLiteral("/css/site.css"));
    QVERIFY(style.open(QIODevice::WriteOnly));
    style.write("body { color: red }");
    style.close();
    const Reply reply = request("GET", "/css/site.css");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, std::string("body { color: red }"));
    QCOMPARE(QString::fromStdString(reply.header("Content-Type")).section(QLatin1Char(';'), 0, 0),
             QStringLiteral("text/css"));
    // Without the cookie the same file is refused.
    httplib::Client cli = client();
    const auto refused = cli.Get("/css/site.css");
    QVERIFY(refused);
    QCOMPARE(refused->status, 403);
}

QTEST_GUILESS_MAIN(tst_preview_server)
#include "tst_preview_server.moc"

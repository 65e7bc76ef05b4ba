// SPDX-License-Identifier: GPL-3.0-or-later
// The preview server through real HTTP requests (cpp-httplib's client) to the real server,
// with Debian's perl running the scripts.
#include "perl/PerlMessages.h"
#include "preview/CgiBinFolder.h"
#include "preview/GuardedHttpServer.h"
#include "preview/HandoffPage.h"
#include "preview/PreviewGate.h"
#include "preview/PreviewServer.h"
#include "support/MissingPart.h"
#include "support/PerlAtHand.h"
#include "support/PreviewVisit.h"
#include "support/ResidentMemory.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

#include <httplib.h>

#include <atomic>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// A failed exchange leaves the defaults, so status 0 means that no HTTP answer came at all. The
// tests compare status with a real code first, which turns a dropped connection into an ordinary
// failed comparison.
struct Reply
{
    int status = 0;
    std::string body;
    httplib::Headers headers;
    std::string header(const char *name) const
    {
        // httplib keeps headers in a multimap that ignores letter case, so a lookup of
        // "content-type" finds "Content-Type". A repeated header gives one of its values, and an
        // absent one gives an empty string, the same as a header sent empty.
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// A symbolic link to the folder `target`: Windows' own kind of link on Windows, where
// QFile::link makes a shortcut file that no server follows.
bool linkFolder(const QString &target, const QString &link)
{
#ifdef _WIN32
    // Windows takes the new link first and its target second, the reverse of this function's
    // parameters. The temporary strings live until the end of the full expression, so the pointers
    // stay valid through the call. The unprivileged flag lets an ordinary account make the link
    // where the system's developer mode permits it.
    return CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
                               reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
    // Fails when something by the name `link` exists already, so callers need a fresh folder for
    // it.
    return QFile::link(target, link);
#endif
}

#ifdef Q_OS_LINUX
// The arguments that run a program as `nobody` (setpriv), for a root test; none for another
// user, who stays who they are (and is unprivileged already).
QStringList asNobody()
{
    // The effective user decides, since that is the one whose rights setpriv would have to give
    // up. An empty list has two meanings for callers: one test skips itself on it, the other runs
    // its helper directly as the current user.
    if (geteuid() != 0)
        return {};
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return {};
    // Gives the front part of a command line, to which the caller appends the program and its
    // arguments. With uid 65534 the first option reads --reuid=65534. Clearing the groups matters
    // because root's supplementary groups would otherwise stay with the process and could still
    // open files for it.
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
            QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups")};
}

// The text of a perl program of tests/support, to run with -e (as another user, who may
// not be able to read the source tree).
QString supportScript(const char *name)
{
    // The file is read here, with the rights of the test itself, and handed on as text. An
    // unreadable file gives an empty string, which perl would run as an empty program, so a
    // missing script shows up only in the output a caller waits for.
    QFile file(QStringLiteral(KORVEL_TEST_SUPPORT "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

#endif

// A client that opens a connection and sends its request a byte at a time, when told.
class SlowClient
{
public:
    explicit SlowClient(quint16 port)
    {
        m_sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed socket or connect leaves m_open false, and then closedByServer() reports true
        // at once. A count of closed clients is therefore meaningful only next to a check that
        // they had connected.
        m_open = m_sock != INVALID_SOCKET
                 && ::connect(m_sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~SlowClient()
    {
#ifdef _WIN32
        closesocket(m_sock);
#else
        ::close(m_sock);
#endif
    }
    // The destructor closes the socket, so a copy would close the same handle twice, possibly
    // after the system had given the number to another connection.
    SlowClient(const SlowClient &) = delete;
    SlowClient &operator=(const SlowClient &) = delete;

    // Sends the next byte of a request that never ends.
    void dribble()
    {
        static const char request[] = "GET /cgi-bin/hello.cgi HTTP/1.1\r\nX-Slow: ";
        // The array's size counts its closing NUL, hence the minus one. The first 41 calls send
        // the request line and the start of the X-Slow header, and later calls send 'x', which
        // only lengthens that header's value. The blank line that ends a head is never sent, so
        // the server can't start on the request.
        const char byte = m_sent < qsizetype(sizeof request - 1) ? request[m_sent] : 'x';
        ++m_sent;
        ::send(m_sock, &byte, 1, 0);
    }

    // Whether the server has closed the connection (it sends nothing else to such a client).
    bool closedByServer()
    {
        // Once closed, the answer stays true without touching the socket again. SlowCrowd relies
        // on that to count its dead clients afresh in each round.
        if (!m_open)
            return true;
        pollfd fd{};
        fd.fd = m_sock;
        fd.events = POLLIN;
#ifdef _WIN32
        // The timeout of 0 makes this a question and not a wait: one quiet client must not hold up
        // the others on the same thread.
        const int ready = WSAPoll(&fd, 1, 0);
#else
        const int ready = poll(&fd, 1, 0);
#endif
        // Zero means nothing has happened on the socket. An error from the poll itself is also
        // read as "still open", so that only an end seen by recv counts as the server's doing.
        if (ready <= 0)
            return false;
        char byte;
        // Poll has reported the socket ready, so recv doesn't block here. It returns 0 after an
        // orderly close and a negative number after a reset, and both count as closed.
        m_open = ::recv(m_sock, &byte, 1, 0) > 0;
        return !m_open;
    }

    bool connected() const { return m_open; }

private:
    socket_t m_sock = INVALID_SOCKET;
    bool m_open = false;
    qsizetype m_sent = 0;
};

// Sends `request` on a connection of its own and gives every byte that comes back until the
// server closes the connection (or two minutes pass: a limit to give up at, not a measure).
QByteArray exchangeRaw(quint16 port, const QByteArray &request)
{
    const socket_t sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray received;
    if (::connect(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        && ::send(sock, request.constData(), int(request.size()), 0) == int(request.size())) {
        QDeadlineTimer patience(120000);
        while (!patience.hasExpired()) {
            pollfd fd{};
            fd.fd = sock;
            fd.events = POLLIN;
#ifdef _WIN32
            const int ready = WSAPoll(&fd, 1, 1000);
#else
            const int ready = poll(&fd, 1, 1000);
#endif
            if (ready <= 0)
                continue;
            char buffer[4096];
            const auto got = ::recv(sock, buffer, int(sizeof buffer), 0);
            if (got <= 0)
                break;
            received.append(buffer, got);
        }
    }
#ifdef _WIN32
    closesocket(sock);
#else
    ::close(sock);
#endif
    return received;
}

// Slow clients on a thread of their own, each sending a byte now and then for as long as the
// server keeps it; `closed` counts those the server has cut off.
struct SlowCrowd
{
    SlowCrowd(quint16 port, int size)
    {
        // The worker starts in the constructor's body, after all the members have been
        // initialised, so it can't meet an atomic that isn't set up yet. It holds `this`, so the
        // crowd must stay where it was built.
        worker = std::thread([this, port, size] {
            std::vector<std::unique_ptr<SlowClient>> clients;
            for (int i = 0; i < size; ++i)
                clients.push_back(std::make_unique<SlowClient>(port));
            // The count is complete before the first round begins. A test that has seen rounds
            // reach 1 or more can read connectedCount as a final number.
            for (auto &client : clients)
                connectedCount += client->connected() ? 1 : 0;
            // The flag is looked at between rounds, so the destructor may wait for one pass over
            // the clients and one pause of 200 ms.
            while (!quit) {
                int gone = 0;
                for (auto &client : clients) {
                    if (client->closedByServer()) {
                        // A closed client gets no more bytes, as sending on a connection the peer
                        // has ended would raise an error or a signal.
                        ++gone;
                        continue;
                    }
                    client->dribble();
                }
                // The total is counted locally and stored in one go. A reader therefore sees the
                // result of a whole pass and never a number that drops to 0 and climbs again in
                // the middle of one.
                closed = gone;
                // Raised after the pass, so a value of 2 says that each client still connected has
                // been given at least two bytes.
                ++rounds;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    ~SlowCrowd()
    {
        // The flag has to be set before the join, or the join would never return. Destroying a
        // thread that is still joinable would end the whole program.
        quit = true;
        worker.join();
    }
    std::atomic_int connectedCount{0};
    std::atomic_int closed{0};
    std::atomic_int rounds{0};
    std::atomic_bool quit{false};
    std::thread worker;
};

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
    void scriptThatWritesRunsPastTheIdleLimit();
    void serversOwnRequestsAreNotListed();
    void runningScriptsEndFromTheWindow();
    void largeOutputIsStreamed();
    void nphOutputIsPassedAsIs();
    void cutAnswerEndsWithoutItsLastChunk();
    void tenRequestsAtOnce();
    void outsidersAreRefused_data();
    void outsidersAreRefused();
    void usedOneTimeAddressIsRefused();
    void pathsOutOfTheRootAreRefused_data();
    void pathsOutOfTheRootAreRefused();
    void pathInfoInsideTheRootIsServed();
    void cgiBinFolderIsTheServers_data();
    void cgiBinFolderIsTheServers();
    void scriptInASubfolderAnswersAtItsAddress();
    void documentRootFilesAreServed();
    void crossOriginRequests_data();
    void crossOriginRequests();
    void cookieSecretIsNewForEachPreview();
    void logShowsNamesDecoded();
    void windows1251MessagesAreDecoded();
    void ansiMessagesOfAWindowsPerl();
    void slowClientsLeaveRoomForTheBrowser();
    void slowClientIsCutOffAtTheHeadLimit();
    void stopCutsEveryConnection();
    void highDescriptorsAreServed();
    void anotherUsersConnectionsLeaveRoom_data();
    void anotherUsersConnectionsLeaveRoom();
    void headerFieldsAreCapped_data();
    void headerFieldsAreCapped();
    void anotherUserFindsNoWayIn();
    void handoffFolderTakenByAnotherUser_data();
    void handoffFolderTakenByAnotherUser();
    void browserSendsNoSecretToAnotherPort();
    void caughtSecretLetsNoOtherUserIn_data();
    void caughtSecretLetsNoOtherUserIn();

private:
    // The `nth` log entry of a request for `target` (its start), waited for.
    PreviewLogEntry logged(const QString &target, int nth = 1);
    void writeScript(const QString &name, const QByteArray &body);
    // A script that leaves the file whose path it gives when it runs.
    QString writeTrap();
    // secret.txt beside the document root, which has sub/inside.txt and a link "out" to the
    // secret's folder; show.cgi shows the file PATH_TRANSLATED names.
    void writeRootWithASecretBeside();
    // The refusal set no cookie, ran nothing and was logged as a refusal with its status.
    void refusedWithoutRunning(const httplib::Response &res, const QString &trap, const PreviewLogEntry &entry);
    // Runs die.cgi of `text` (a Windows-1251 script that dies with "Нет файла" at `line`) from
    // a folder with a Cyrillic name; checks that the log has perl's message decoded, naming it.
    void diesInACyrillicFolder(const QByteArray &text, int line);
    // A new client is made for each request, so no connection is shared between tests or threads.
    httplib::Client client() const;
    // Hands in a one-time address; gives the Cookie header the server set.
    std::string enter(const QString &scriptName, std::string *redirect = nullptr);
    Reply request(const std::string &method, const std::string &path, const std::string &body = {},
                  const std::string &type = {}, httplib::Headers headers = {});

    // Declared before the server, so that if cleanup() hasn't run the server is still destroyed
    // first, while its folders exist.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PreviewServer> m_server;
    // What the server logged, as the program's panel receives it: queued to this thread (a
    // signal spy would be written from the server's threads at once).
    QList<PreviewLogEntry> m_log;
    // Holds the ready text of a Cookie header, name and value together, so a test can add another
    // cookie to it with "; ".
    std::string m_cookie;
    // The two folders lie side by side in m_dir: this one answers under /cgi-bin/, m_www answers
    // for the other paths. Their common parent is where tests put the files that no request may
    // reach, and the traces that scripts leave.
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
    m_log.clear();
}

void tst_preview_server::cleanup()
{
    // The order matters. The server goes first so that it queues no new entries, then the entries
    // already queued are dropped, and the folder is deleted last, when the server no longer uses
    // it.
    m_server.reset();
    // Log lines still on their way belong to this test alone.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    m_log.clear();
    m_dir.reset();
}

PreviewLogEntry tst_preview_server::logged(const QString &target, int nth)
{
    // Waits up to 500 times 10 ms, about five seconds. The reply can reach the client before the
    // entry has been delivered, so one look would not be enough. After that a default entry comes
    // back, and the caller's comparison of its status or text is what reports the loss.
    for (int wait = 0; wait < 500; ++wait) {
        int seen = 0;
        for (const PreviewLogEntry &entry : std::as_const(m_log)) {
            // The count starts over in each round because the whole list is walked again. The
            // second condition is evaluated only for matching targets, so with nth 2 the first
            // match raises `seen` to 1 and the next one is returned.
            if (entry.target.startsWith(target) && ++seen == nth)
                return entry;
        }
        // This wait runs the event loop, which is what lets the queued entries into m_log. A plain
        // sleep would leave the list unchanged for ever.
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
    // With encoding on, the client could rewrite a path such as /%2e%2e/secret.txt, and the test
    // would try something other than its row says.
    cli.set_url_encode(false); // the paths go out exactly as the tests write them
    cli.set_read_timeout(60);
    return cli;
}

std::string tst_preview_server::enter(const QString &scriptName, std::string *redirect)
{
    // Spends a new one-time address of the running server. The empty string stands for a refused
    // entry, so callers check for that before using the result as a cookie.
    const PreviewVisit visit = PreviewVisit::enter(m_server->oneTimeAddress(scriptName));
    if (visit.status != 200)
        return {};
    if (redirect)
        *redirect = visit.target;
    return visit.cookie;
}

Reply tst_preview_server::request(const std::string &method, const std::string &path, const std::string &body,
                                  const std::string &type, httplib::Headers headers)
{
    httplib::Client cli = client();
    // The defaults go in only when the caller gave none. The header container allows duplicates,
    // so adding without looking would send two Cookie or two Host headers, and two Hosts are
    // answered with 400. A caller thus replaces the session's cookie simply by passing its own.
    if (headers.find("Cookie") == headers.end())
        headers.emplace("Cookie", m_cookie);
    if (headers.find("Host") == headers.end())
        headers.emplace("Host", m_server->hostHeader().toStdString());
    // GET drops `body` and `type`, so a data-driven test can pass both for each row. The function
    // only reads the members and makes its own client, which is what allows tenRequestsAtOnce() to
    // call it from ten threads.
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

    // Shared by the two form rows, so the same script must get its fields from either encoding.
    // Reading them through CGI.pm checks what real scripts depend on: the content type, the length
    // and the body all have to arrive for the parameters to come out.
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
    // The pair with the row "fetched by the server" below shows the rule: a local path together
    // with a Status goes to the browser as a redirect, while a local path alone makes the server
    // run the target and return its output with status 200.
    QTest::newRow("Status 302 with a local Location: sent as it is")
        << QByteArray("print \"Status: 302 Found\\nLocation: /cgi-bin/hello.cgi\\n\\n\";\n") << "s302.cgi"
        << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray() << 302 << QByteArray()
        << QByteArray("Location: /cgi-bin/hello.cgi");
    QTest::newRow("CGI.pm's redirect() to a local path")
        << QByteArray("use CGI; print CGI->new->redirect('/cgi-bin/hello.cgi');\n") << "cgipm.cgi" << QByteArray("GET")
        << QByteArray() << QByteArray() << QByteArray() << 302 << QByteArray()
        << QByteArray("Location: /cgi-bin/hello.cgi");
    // The reply is hello.cgi's text, yet the log entry is looked up under local.cgi: one request
    // by the client makes one entry under the address it asked for.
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
    // The line has no "Name: value" form, so it can't open a header block. The expected words come
    // from the server's own explanation, which the page must carry for the script's writer.
    QTest::newRow("no header block: 500 saying why")
        << QByteArray("print \"<html>hello</html>\\n\";\n") << "bare.cgi" << QByteArray("GET") << QByteArray()
        << QByteArray() << QByteArray() << 500 << QByteArray("не заголовок") << QByteArray();
    QTest::newRow("nothing printed: 500")
        << QByteArray("exit 0;\n") << "mute.cgi" << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray()
        << 500 << QByteArray("ничего не вывел") << QByteArray();
    // The name's nph- start is what makes the server pass the output through. The script writes
    // complete CR LF line ends and a status line itself, and the 202 shows that its status was
    // kept, since the ordinary route would give 200.
    QTest::newRow("nph- script: its own status line and headers")
        << QByteArray(
               "$| = 1; print \"HTTP/1.1 202 Accepted\\r\\nContent-Type: text/plain\\r\\nX-Nph: 1\\r\\n\\r\\nraw\";\n")
        << "nph-raw.cgi" << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray() << 202
        << QByteArray("raw") << QByteArray("X-Nph: 1");
    // The body holds a NUL, so its length is given explicitly: made from the bare literal, the
    // array would stop after "a". The script reads exactly CONTENT_LENGTH bytes, so a wrong length
    // would show as lost data or a script that waits.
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
    // An empty expectation is contained in any body, so the redirect rows check only the status
    // and the header.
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
    // The name the request used, as Apache gives it (UseCanonicalName Off): links a script
    // makes to itself from it reach the server.
    QTest::newRow("SERVER_NAME") << "SERVER_NAME"
                                 << "%HOST%";
    QTest::newRow("SERVER_ADDR") << "SERVER_ADDR"
                                 << "127.0.0.1";
    QTest::newRow("REQUEST_URI, as it came") << "REQUEST_URI"
                                             << "/cgi-bin/env.cgi/extra/%D0%B6?x=1";
    QTest::newRow("REQUEST_SCHEME") << "REQUEST_SCHEME"
                                    << "http";
    QTest::newRow("CONTEXT_PREFIX") << "CONTEXT_PREFIX"
                                    << "/cgi-bin/";
    QTest::newRow("CONTEXT_DOCUMENT_ROOT") << "CONTEXT_DOCUMENT_ROOT"
                                           << "%CGI%/";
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
    QTest::newRow("no REMOTE_HOST, as with HostnameLookups Off") << "REMOTE_HOST"
                                                                << "(none)";
    QTest::newRow("no header the client did not send") << "HTTP_LOCAL_ADDR"
                                                        << "(none)";
    QTest::newRow("no header with an underscore in its name") << "HTTP_X_UNDER_SCORE"
                                                              << "(none)";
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
        {{"X-Test-Header", "seen"}, {"X_Under_Score", "dropped"}, {"Proxy", "http://evil.invalid/"},
         {"Cookie", m_cookie + "; theme=dark"}});
    qunsetenv("HTTP_INHERITED");
    QCOMPARE(reply.status, 200);
    QMap<QString, QString> seen;
    for (const QString &line : QString::fromStdString(reply.body).split(QLatin1Char('\n')))
        seen.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    QVERIFY(!seen.contains(QStringLiteral("HTTP_INHERITED")));
    expected.replace(QStringLiteral("%PORT%"), QString::number(m_server->port()));
    expected.replace(QStringLiteral("%HOST%"), QString::fromLatin1(m_server->hostHeader()).section(QLatin1Char(':'), 0, 0));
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
    // The same parser as the program's takes the raw error text apart. Requiring exactly one
    // message also catches a server that logs the text twice.
    const QList<PerlMessage> messages = parsePerlMessages(entry.errors);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].file, script);
    QCOMPARE(messages[0].line, 4); // the #! line is line 1
}

void tst_preview_server::endlessScriptGets504()
{
    SKIP_WITHOUT_PERL();
    m_server->setIdleLimit(1000);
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

// As Apache's Timeout: the limit is on the script's silence, not on its run. One that writes
// a line now and then runs on past it and its answer comes whole.
void tst_preview_server::scriptThatWritesRunsPastTheIdleLimit()
{
    SKIP_WITHOUT_PERL();
    m_server->setIdleLimit(3000);
    writeScript(QStringLiteral("ticks.cgi"), "$| = 1; print \"Content-Type: text/plain\\n\\n\";\n"
                                             "for my $i (1 .. 25) { print \"tick $i\\n\"; select(undef, undef, undef, 0.2); }\n"
                                             "print \"done\\n\";\n");
    const Reply reply = request("GET", "/cgi-bin/ticks.cgi");
    QCOMPARE(reply.status, 200);
    QVERIFY2(QByteArray::fromStdString(reply.body).endsWith("tick 25\ndone\n"), reply.body.c_str());
    QVERIFY(logged(QStringLiteral("/cgi-bin/ticks.cgi")).note.isEmpty());
}

// A script that runs on ends from the window: every process of it, and the browser hears why.
void tst_preview_server::runningScriptsEndFromTheWindow()
{
    SKIP_WITHOUT_PERL();
    const QString pidFile = m_dir->filePath(QStringLiteral("pid"));
    writeScript(QStringLiteral("quiet.cgi"), "open my $f, '>', '" + pidFile.toUtf8()
                                                 + "'; print $f $$; close $f;\nsleep 1 while 1;\n");
    QCOMPARE(m_server->runningScripts(), 0);
    Reply reply;
    std::thread browser([&] { reply = request("GET", "/cgi-bin/quiet.cgi"); });
    QTRY_COMPARE_WITH_TIMEOUT(m_server->runningScripts(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 30000);
    m_server->stopScripts();
    browser.join();
    QCOMPARE(reply.status, 503);
    QCOMPARE(m_server->runningScripts(), 0);
    QVERIFY2(logged(QStringLiteral("/cgi-bin/quiet.cgi")).note.contains(QStringLiteral("остановлен из окна")),
             qPrintable(logged(QStringLiteral("/cgi-bin/quiet.cgi")).note));
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    const QByteArray process = pid.readAll().trimmed();
    QTRY_VERIFY2(!QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(process)), "the script was ended");
    // The server goes on for the next request.
    writeScript(QStringLiteral("next.cgi"), "print \"Content-Type: text/plain\\n\\nnext\";\n");
    QCOMPARE(request("GET", "/cgi-bin/next.cgi").status, 200);
}

// The panel lists the script's requests: not the browser's way in, nor its question for an
// icon the site does not have.
void tst_preview_server::serversOwnRequestsAreNotListed()
{
    SKIP_WITHOUT_PERL();
    // One connection, so that its requests are answered, and listed, in order.
    httplib::Client cli = client();
    cli.set_keep_alive(true);
    const QString address = m_server->oneTimeAddress(QStringLiteral("hello.cgi"));
    const httplib::Headers host{{"Host", m_server->hostHeader().toStdString()}};
    const auto entered = cli.Get(QUrl(address).path().toStdString().c_str(), host);
    QVERIFY(entered && entered->status == 200);
    // The way in hands over a cookie of its own.
    const std::string setCookie = entered->get_header_value("Set-Cookie");
    httplib::Headers withCookie = host;
    withCookie.emplace("Cookie", setCookie.substr(0, setCookie.find(';')));
    const auto icon = cli.Get("/favicon.ico", withCookie);
    QVERIFY2(icon && icon->status == 404, icon ? std::to_string(icon->status).c_str() : httplib::to_string(icon.error()).c_str());
    const auto page = cli.Get("/cgi-bin/hello.cgi", withCookie);
    QVERIFY(page && page->status == 200);
    QCOMPARE(logged(QStringLiteral("/cgi-bin/hello.cgi")).status, 200);
    QStringList listed;
    for (const PreviewLogEntry &entry : std::as_const(m_log))
        listed << entry.target;
    QCOMPARE(listed, QStringList{QStringLiteral("/cgi-bin/hello.cgi")});
    // An icon the site has is the site's.
    QFile own(QDir(m_www).filePath(QStringLiteral("favicon.ico")));
    QVERIFY(own.open(QIODevice::WriteOnly) && own.write("icon") == 4);
    own.close();
    const auto ownIcon = cli.Get("/favicon.ico", withCookie);
    QVERIFY(ownIcon && ownIcon->status == 200);
    QCOMPARE(logged(QStringLiteral("/favicon.ico")).status, 200);
}

void tst_preview_server::largeOutputIsStreamed()
{
    SKIP_WITHOUT_PERL();
    // Equal to what the script prints: 800 blocks of 65536 bytes are 52428800 bytes, the same as
    // 50 times 1024 times 1024. A lost or doubled block would break the comparison below.
    constexpr qint64 size = 50 * 1024 * 1024;
    writeScript(QStringLiteral("big.cgi"), "$| = 0; print \"Content-Type: application/octet-stream\\n\\n\";\n"
                                           "my $block = 'x' x 65536; print $block for 1 .. 800;\n");
    const qint64 before = residentKb();
    qint64 received = 0;
    qint64 highest = before;
    // request() isn't used because it gathers the body in a string. Client and server share this
    // process, so that string would be counted as growth and hide what the server does. The
    // receiver below only adds up lengths.
    httplib::Client cli = client();
    const auto res = cli.Get("/cgi-bin/big.cgi", {{"Cookie", m_cookie}, {"Host", m_server->hostHeader().toStdString()}},
                             [&](const char *, size_t length) {
        received += static_cast<qint64>(length);
        // True when this piece has carried the total past a multiple of 4 MiB: at 4 MiB and 100
        // bytes after a piece of 4096, the remainder 100 is below 4096. Memory is thus measured
        // about a dozen times and not for each small piece.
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
    // The limit is 16 MiB against a body of 50 MiB. That leaves room for buffers and the
    // allocator's habits, but not for a copy of the whole response.
    QVERIFY2(growth < 16 * 1024, "the response went through memory in pieces, not whole");
}

// As Apache passes an nph- script's output: the bytes as the script wrote them, its own status
// line first, no framing of the server's, the answer ending with the connection. Only the
// Referrer-Policy is the server's, in place of the script's: the host name is its secret.
void tst_preview_server::nphOutputIsPassedAsIs()
{
    SKIP_WITHOUT_PERL();
    const QByteArray output = "HTTP/1.0 200 OK\r\nReferrer-Policy: no-referrer\r\nContent-Type: text/plain\r\nX-Nph: "
                              "1\r\n\r\nfirst\n"
                              + QByteArray(100000, 'x') + "\nlast\n";
    writeScript(QStringLiteral("nph-raw.cgi"), "$| = 1; binmode STDOUT; print \"HTTP/1.0 200 OK\\r\\nContent-Type: "
                                                "text/plain\\r\\nReferrer-Policy: unsafe-url\\r\\nX-Nph: 1\\r\\n\\r\\nfirst\\n\";\n"
                                                "print 'x' x 100000; print \"\\nlast\\n\";\n");
    const QByteArray received = exchangeRaw(m_server->port(), "GET /cgi-bin/nph-raw.cgi HTTP/1.1\r\nHost: "
                                                                  + m_server->hostHeader() + "\r\nCookie: "
                                                                  + QByteArray::fromStdString(m_cookie) + "\r\n\r\n");
    QCOMPARE(received.left(200), output.left(200));
    QCOMPARE(received.size(), output.size());
    QVERIFY(received == output);
    QCOMPARE(logged(QStringLiteral("/cgi-bin/nph-raw.cgi")).status, 200);
}

// A script cut off at the limit after it began its answer: the chunked answer ends without
// its last chunk, so that the browser knows the page is incomplete (RFC 9112, section 7.1).
void tst_preview_server::cutAnswerEndsWithoutItsLastChunk()
{
    SKIP_WITHOUT_PERL();
    m_server->setIdleLimit(1000);
    writeScript(QStringLiteral("stalls.cgi"),
                "$| = 1; print \"Content-Type: text/plain\\n\\nstarted\\n\"; sleep 1 while 1;\n");
    const QByteArray received = exchangeRaw(m_server->port(), "GET /cgi-bin/stalls.cgi HTTP/1.1\r\nHost: "
                                                                  + m_server->hostHeader() + "\r\nCookie: "
                                                                  + QByteArray::fromStdString(m_cookie) + "\r\n\r\n");
    QVERIFY2(received.startsWith("HTTP/1.1 200 "), received.constData());
    QVERIFY2(received.toLower().contains("\r\ntransfer-encoding: chunked\r\n"), received.constData());
    QVERIFY2(received.endsWith("\r\n8\r\nstarted\n\r\n"), received.constData());
    QVERIFY2(!received.endsWith("0\r\n\r\n"), received.constData());
    QVERIFY(logged(QStringLiteral("/cgi-bin/stalls.cgi")).note.contains(QStringLiteral("дольше")));
}

void tst_preview_server::tenRequestsAtOnce()
{
    SKIP_WITHOUT_PERL();
    // Each script waits until all ten are running: only a server that runs them at once
    // answers them all.
    const QString gate = m_dir->filePath(QStringLiteral("gate"));
    QVERIFY(QDir().mkpath(gate));
    // Each run leaves a file named by its process number and then counts the files, up to 200
    // times at 0.05 s, about ten seconds. If the server ran fewer than ten together, the early
    // scripts would give up and print a smaller number, so the test fails and doesn't hang.
    writeScript(QStringLiteral("wait.cgi"), "my $dir = '" + gate.toUtf8()
                                                + "'; open my $f, '>', \"$dir/$$\"; close $f;\n"
                                                  "for (1 .. 200) { opendir my $d, $dir; my @n = grep !/^\\./, readdir "
                                                  "$d; last if @n >= 10; select undef, undef, undef, 0.05 }\n"
                                                  "opendir my $d, $dir; my @n = grep !/^\\./, readdir $d;\n"
                                                  "print \"Content-Type: text/plain\\n\\n\", scalar @n;\n");
    std::vector<std::thread> clients;
    // Sized before the threads start: each one writes its own element, and nothing moves the
    // vector's storage under them.
    std::vector<Reply> replies(10);
    for (int i = 0; i < 10; ++i)
        clients.emplace_back(
            [this, &replies, i] { replies[i] = request("GET", "/cgi-bin/wait.cgi?" + std::to_string(i)); });
    // The checks come after the joins, because a failed check returns from the function and would
    // destroy threads that are still running.
    for (std::thread &t : clients)
        t.join();
    for (const Reply &reply : replies) {
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, std::string("10"));
    }
}

void tst_preview_server::outsidersAreRefused_data()
{
    // The request's headers, "Name: value"; "{cookie}" stands for the session's Cookie value,
    // "{host}" for the server's own Host and "{port}" for its port.
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<int>("status");
    QTest::newRow("no cookie") << QStringList{"Cookie: other=1", "Host: {host}"} << 403;
    QTest::newRow("a wrong cookie") << QStringList{"Cookie: korvel_preview=" + QString(43, QLatin1Char('A')),
                                                   "Host: {host}"}
                                    << 403;
    QTest::newRow("a foreign Host, as after DNS rebinding")
        << QStringList{"Cookie: {cookie}", "Host: attacker.invalid:{port}"} << 403;
    QTest::newRow("localhost by another name") << QStringList{"Cookie: {cookie}", "Host: localhost:{port}"} << 403;
    QTest::newRow("the loopback address, not the server's name")
        << QStringList{"Cookie: {cookie}", "Host: 127.0.0.1:{port}"} << 403;
    QTest::newRow("two Host headers, the server's first")
        << QStringList{"Cookie: {cookie}", "Host: {host}", "Host: attacker.invalid"} << 400;
    QTest::newRow("two Content-Length headers")
        << QStringList{"Cookie: {cookie}", "Host: {host}", "Content-Length: 0", "Content-Length: 40"} << 400;
}

void tst_preview_server::headerFieldsAreCapped_data()
{
    QTest::addColumn<int>("fields"); // besides Host and Cookie
    QTest::addColumn<int>("status");
    QTest::newRow("98 fields in all") << 96 << 200;
    QTest::newRow("20,000 fields") << 20000 << 400;
}

// A connection whose descriptor is past 1023, as in a program with many files open or under
// many connections, is served as any other (select() takes no such descriptor).
void tst_preview_server::highDescriptorsAreServed()
{
    SKIP_WITHOUT_PERL();
#ifndef Q_OS_UNIX
    QSKIP("descriptors are POSIX's");
#else
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 2048)
        QSKIP("the hard limit of open files is below 2048 here");
    const rlimit before = limit;
    limit.rlim_cur = limit.rlim_max;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> held;
    const auto released = qScopeGuard([&] {
        for (const int fd : held)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &before);
    });
    while (held.empty() || held.back() < 1100) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        held.push_back(fd);
    }
    const Reply reply = request("GET", "/cgi-bin/hello.cgi");
    QCOMPARE(reply.status, 200);
#endif
}

void tst_preview_server::anotherUsersConnectionsLeaveRoom_data()
{
    QTest::addColumn<QString>("how"); // connection_holder's: idle, or heads sent a byte at a time
    QTest::addColumn<int>("count");
    QTest::newRow("3000 idle connections") << "idle" << 3000;
    QTest::newRow("1000 slow clients") << "slow" << 1000;
}

// Another user, who may raise their own limit of open files, opens thousands of connections
// to the preview's port and holds them. The browser's request is still answered, the server
// holds no more than its cap, and the program, under a soft limit of 1024 descriptors here,
// still has descriptors of its own to make (the window's toolkit ends the program when it
// cannot make a pipe).
void tst_preview_server::anotherUsersConnectionsLeaveRoom()
{
    SKIP_WITHOUT_PERL();
#ifndef Q_OS_LINUX
    QSKIP("another user is made with setpriv, on Linux");
#else
    QFETCH(QString, how);
    QFETCH(int, count);
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < rlim_t(count) + 100)
        QSKIP("the hard limit of open files is too low here for the attacker");
    const rlimit before = limit;
    limit.rlim_cur = 1024;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    const auto restored = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &before); });
    // Only the cap may close a connection here, not the time limit of a head.
    m_server->setHeadLimit(600 * 1000);

    // The attacker's program, where `nobody` may run it.
    QTemporaryDir place;
    QVERIFY(place.isValid());
    QVERIFY(::chmod(QFile::encodeName(place.path()).constData(), 0755) == 0);
    const QString holder = place.filePath(QStringLiteral("connection_holder"));
    QVERIFY(QFile::copy(QStringLiteral(KORVEL_CONNECTION_HOLDER), holder));
    const QStringList other = asNobody();
    QProcess attacker;
    attacker.start(other.isEmpty() ? holder : other.first(),
                   (other.isEmpty() ? QStringList() : other.mid(1) + QStringList{holder})
                       + QStringList{QString::number(m_server->port()), QString::number(count), how});
    QVERIFY(attacker.waitForStarted());
    const auto ended = qScopeGuard([&] {
        attacker.closeWriteChannel();
        if (!attacker.waitForFinished(60000))
            attacker.kill();
    });
    // The number after `word` in the attacker's next line (-1 if it ended, or said nothing in
    // two minutes: a limit to give up at, not a measure).
    const auto said = [&attacker](const char *word) {
        QDeadlineTimer patience(120000);
        while (!attacker.canReadLine() && !patience.hasExpired())
            attacker.waitForReadyRead(1000);
        const QByteArray line = attacker.readLine().trimmed();
        return line.startsWith(word) ? line.mid(qsizetype(qstrlen(word)) + 1).toInt() : -1;
    };
    QCOMPARE(said("opened"), count);

    // The browser's request, on a connection that comes after all of the attacker's.
    const Reply reply = request("GET", "/cgi-bin/hello.cgi");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, std::string("hello"));

    // The attacker holds no more than the cap; the rest were closed or refused.
    const int most = GuardedHttpServer::connectionCap() + GuardedHttpServer::kBrowserReserve;
    QVERIFY(most < count);
    int open = count;
    QTRY_VERIFY_WITH_TIMEOUT((attacker.write("count\n"), open = said("open")) <= most, 60000);
    QVERIFY2(open >= 0, "the attacker's program ended");
    QVERIFY(m_server->openConnections() <= most);

    // The program's own descriptors: the window keeps its reserve.
    std::vector<int> pipes;
    const auto closed = qScopeGuard([&] {
        for (const int fd : pipes)
            ::close(fd);
    });
    for (int i = 0; i < GuardedHttpServer::kWindowDescriptors / 4; ++i) {
        int ends[2];
        QVERIFY2(::pipe(ends) == 0, "the program has no descriptor left for a pipe");
        pipes.insert(pipes.end(), {ends[0], ends[1]});
    }
    QCOMPARE(request("GET", "/cgi-bin/hello.cgi").status, 200);
#endif
}

// As Apache's LimitRequestFields: a head of more than 100 header fields is refused, not kept.
void tst_preview_server::headerFieldsAreCapped()
{
    SKIP_WITHOUT_PERL();
    QFETCH(int, fields);
    QFETCH(int, status);
    const QString trap = writeTrap();
    httplib::Headers sent{{"Host", m_server->hostHeader().toStdString()}, {"Cookie", m_cookie}};
    for (int i = 0; i < fields; ++i)
        sent.emplace("X-Filler-" + std::to_string(i), "x");
    const auto res = client().Get("/cgi-bin/trap.cgi", sent);
    QVERIFY(res);
    QCOMPARE(res->status, status);
    QCOMPARE(QFile::exists(trap), status == 200);
}

void tst_preview_server::outsidersAreRefused()
{
    QFETCH(QStringList, headers);
    QFETCH(int, status);
    const QString trap = writeTrap();
    httplib::Headers sent;
    // Taken by value, as the marks are replaced in the copy.
    for (QString header : std::as_const(headers)) {
        header.replace(QStringLiteral("{cookie}"), QString::fromStdString(m_cookie))
            .replace(QStringLiteral("{host}"), m_server->hostHeader())
            .replace(QStringLiteral("{port}"), QString::number(m_server->port()));
        const qsizetype colon = header.indexOf(QStringLiteral(": "));
        sent.emplace(header.left(colon).toStdString(), header.mid(colon + 2).toStdString());
    }
    // Sent without request(), whose defaults might fill in what a row means to leave out. The full
    // httplib response is needed as well, for the search for Set-Cookie.
    const auto res = client().Get("/cgi-bin/trap.cgi", sent);
    QVERIFY(res);
    QCOMPARE(res->status, status);
    refusedWithoutRunning(*res, trap, logged(QStringLiteral("/cgi-bin/trap.cgi")));
}

void tst_preview_server::usedOneTimeAddressIsRefused()
{
    const QString trap = writeTrap();
    const QString address = m_server->oneTimeAddress(QStringLiteral("trap.cgi"));
    // The first visit must succeed, or the refusal below would prove nothing about use. It doesn't
    // run the script either: trap.cgi leaves its file only when the redirect is followed, so the
    // file must still be absent at the end.
    QCOMPARE(PreviewVisit::enter(address).status, 200);
    // The address begins with the server's origin, and dropping that many characters leaves the
    // path. The second visit carries no cookie, so that the address is its only claim to entry.
    const QString path = address.mid(m_server->origin().size());
    const auto res = client().Get(path.toStdString().c_str(), {{"Host", m_server->hostHeader().toStdString()}});
    QVERIFY(res);
    QCOMPARE(res->status, 403);
    // The first visit's line and the refusal's are logged on two of the server's threads, in
    // either order.
    const QString logTarget = path.left(15);
    // Asking for the second entry makes sure that both have arrived. Which of them is the refusal
    // is settled by its note in the loop below.
    PreviewLogEntry refusal = logged(logTarget, 2);
    for (const PreviewLogEntry &line : std::as_const(m_log)) {
        if (line.target.startsWith(logTarget) && line.note.startsWith(QStringLiteral("отказано")))
            refusal = line;
    }
    refusedWithoutRunning(*res, trap, refusal);
}

QString tst_preview_server::writeTrap()
{
    // The file lies outside both served folders. Its existence is the proof that the script ran,
    // whatever the client was told in the reply.
    const QString trap = m_dir->filePath(QStringLiteral("ran"));
    writeScript(QStringLiteral("trap.cgi"),
                "open my $f, '>', '" + trap.toUtf8() + "'; print \"Content-Type: text/plain\\n\\nran\";\n");
    return trap;
}

void tst_preview_server::refusedWithoutRunning(const httplib::Response &res, const QString &trap,
                                               const PreviewLogEntry &entry)
{
    QVERIFY(res.get_header_value("Set-Cookie").empty());
    QVERIFY2(!QFile::exists(trap), "the script did not run");
    // Comparing with the reply's status also catches an entry that never came, since logged() then
    // gives a default one.
    QCOMPARE(entry.status, res.status);
    QVERIFY2(entry.note.startsWith(QStringLiteral("отказано")), qPrintable(entry.note));
}

void tst_preview_server::pathsOutOfTheRootAreRefused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("..") << QByteArray("/../secret.txt") << 403;
    QTest::newRow("encoded %2e%2e") << QByteArray("/%2e%2e/secret.txt") << 403;
    // Decodes to /sub/../../secret.txt. The slashes are encoded as well, so a check that splits
    // the path before decoding would see one harmless name.
    QTest::newRow("encoded %2E%2E and slash") << QByteArray("/sub%2F%2E%2E%2F..%2Fsecret.txt") << 403;
    QTest::newRow("down and further up") << QByteArray("/sub/../../secret.txt") << 403;
    // There is no ".." in this path. It can be refused only by finding out where the file really
    // lies, as `out` is a link to the folder above the root.
    QTest::newRow("a symlink out of the root") << QByteArray("/out/secret.txt") << 403;
    // The scripts' folder has the same parent as the document root, so one step up from it reaches
    // the same secret.
    QTest::newRow("a script through ..") << QByteArray("/cgi-bin/..%2Fsecret.txt") << 403;
    // Shows that 403 isn't the answer to everything: a name that stays inside the root and doesn't
    // exist is a plain 404.
    QTest::newRow("a file that is not there") << QByteArray("/none.txt") << 404;
    // In the PATH_INFO rows the script itself is allowed. What has to be stopped is the
    // PATH_TRANSLATED made from the rest of the path, which show.cgi would open without asking.
    QTest::newRow("PATH_INFO with ..") << QByteArray("/cgi-bin/show.cgi/../secret.txt") << 403;
    QTest::newRow("PATH_INFO with encoded ..") << QByteArray("/cgi-bin/show.cgi/%2e%2e%2Fsecret.txt") << 403;
    QTest::newRow("PATH_INFO down and further up") << QByteArray("/cgi-bin/show.cgi/sub/../../secret.txt") << 403;
    // %5C is a backslash, which separates folders on Windows. The row expects the same refusal on
    // all systems.
    QTest::newRow("PATH_INFO with a backslash ..") << QByteArray("/cgi-bin/show.cgi/..%5Csecret.txt") << 403;
}

void tst_preview_server::pathsOutOfTheRootAreRefused()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    writeRootWithASecretBeside();
#ifdef _WIN32
    if (path.startsWith("/out/") && !QFile::exists(m_www + QStringLiteral("/out/secret.txt")))
        QSKIP("this system's folder links lead nowhere (Wine makes them, but does not follow them)");
#endif
    const Reply reply = request("GET", path.toStdString());
    QCOMPARE(reply.status, status);
    // Checked apart from the status, since a refusal that carried the file's text would be no
    // refusal.
    QVERIFY(reply.body.find("top secret") == std::string::npos);
}

void tst_preview_server::pathInfoInsideTheRootIsServed()
{
    SKIP_WITHOUT_PERL();
    writeRootWithASecretBeside();
    // The counterpart of the refused PATH_INFO rows: the same script with a path that stays in the
    // root must still work, so the server can't pass those rows by turning all extra paths away.
    const Reply reply = request("GET", "/cgi-bin/show.cgi/sub/inside.txt");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, std::string("inside"));
}

void tst_preview_server::cgiBinFolderIsTheServers_data()
{
    QTest::addColumn<QString>("script");   // in the test's folder, made with its folders
    QTest::addColumn<QString>("settings"); // the CGI-BIN folder of the settings, or empty
    QTest::addColumn<QString>("folder");   // what is served as /cgi-bin/
    QTest::addColumn<QString>("path");     // the script's path under it
    QTest::newRow("the settings' folder, a subfolder's script")
        << "site/scripts/shop/cart.cgi" << "site/scripts" << "site/scripts" << "shop/cart.cgi";
    QTest::newRow("the settings' folder, a script of its own") << "site/scripts/a.cgi" << "site/scripts/"
                                                               << "site/scripts" << "a.cgi";
    QTest::newRow("no settings: the nearest cgi-bin above") << "site/cgi-bin/shop/admin/u.cgi" << ""
                                                            << "site/cgi-bin" << "shop/admin/u.cgi";
    QTest::newRow("the script's folder is a cgi-bin") << "site/cgi-bin/a.cgi" << "" << "site/cgi-bin" << "a.cgi";
    QTest::newRow("the settings' folder elsewhere: the cgi-bin") << "site/cgi-bin/shop/a.cgi" << "other"
                                                                 << "site/cgi-bin" << "shop/a.cgi";
    QTest::newRow("a cgi-bin in a cgi-bin: the nearer") << "x/cgi-bin/y/cgi-bin/z/a.cgi" << ""
                                                        << "x/cgi-bin/y/cgi-bin" << "z/a.cgi";
    QTest::newRow("neither: the script's own folder") << "site/perl/tools/a.cgi" << "" << "site/perl/tools" << "a.cgi";
    QTest::newRow("a name that only begins as the settings' folder")
        << "site/scripts2/a.cgi" << "site/scripts" << "site/scripts2" << "a.cgi";
    QTest::newRow("the settings name the folder through a link")
        << "site/scripts/shop/a.cgi" << "link" << "site/scripts" << "shop/a.cgi";
}

void tst_preview_server::cgiBinFolderIsTheServers()
{
    QFETCH(QString, script);
    QFETCH(QString, settings);
    QFETCH(QString, folder);
    QFETCH(QString, path);
    const QDir root(QFileInfo(m_dir->path()).canonicalFilePath());
    QVERIFY(root.mkpath(QFileInfo(script).path()) && root.mkpath(QStringLiteral("other")));
    QFile file(root.filePath(script));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    if (settings == QLatin1String("link")) {
        QVERIFY(linkFolder(root.filePath(QStringLiteral("site/scripts")), root.filePath(settings)));
#ifdef _WIN32
        if (!QFile::exists(root.filePath(QStringLiteral("link/shop/a.cgi"))))
            QSKIP("this system's folder links lead nowhere (Wine makes them, but does not follow them)");
#endif
    }
    const CgiBinFolder served = CgiBinFolder::of(file.fileName(), settings.isEmpty() ? QString() : root.filePath(settings));
    QCOMPARE(served.folder, root.filePath(folder));
    QCOMPARE(served.scriptPath, path);
}

// The address Preview hands the browser is the script's under the folder served, whose other
// scripts answer at theirs.
void tst_preview_server::scriptInASubfolderAnswersAtItsAddress()
{
    SKIP_WITHOUT_PERL();
    QVERIFY(QDir(m_cgi).mkpath(QStringLiteral("магазин")));
    writeScript(QStringLiteral("магазин/cart.cgi"),
                "print \"Content-Type: text/plain\\n\\n$ENV{SCRIPT_NAME}|$ENV{PATH_INFO}|$ENV{CONTEXT_DOCUMENT_ROOT}\";\n");
    const CgiBinFolder served = CgiBinFolder::of(QDir(m_cgi).filePath(QStringLiteral("магазин/cart.cgi")), m_cgi);
    const PreviewVisit visit = PreviewVisit::enter(m_server->oneTimeAddress(served.scriptPath));
    QCOMPARE(QString::fromStdString(visit.target), QStringLiteral("/cgi-bin/%D0%BC%D0%B0%D0%B3%D0%B0%D0%B7%D0%B8%D0%BD/cart.cgi"));
    const auto page = visit.get(visit.target + "/step/2");
    QVERIFY(page);
    QCOMPARE(page->status, 200);
    QCOMPARE(QString::fromStdString(page->body),
             QStringLiteral("/cgi-bin/магазин/cart.cgi|/step/2|") + QFileInfo(m_cgi).canonicalFilePath() + QLatin1Char('/'));
    const auto other = visit.get("/cgi-bin/hello.cgi");
    QVERIFY(other);
    QCOMPARE(other->body, std::string("hello"));
    // A folder is no script: refused, as Apache refuses it; a file that is not there is missing.
    QCOMPARE(visit.get("/cgi-bin/%D0%BC%D0%B0%D0%B3%D0%B0%D0%B7%D0%B8%D0%BD")->status, 403);
    QCOMPARE(visit.get("/cgi-bin/%D0%BC%D0%B0%D0%B3%D0%B0%D0%B7%D0%B8%D0%BD/")->status, 403);
    QCOMPARE(visit.get("/cgi-bin/")->status, 403);
    QCOMPARE(visit.get("/cgi-bin/%D0%BC%D0%B0%D0%B3%D0%B0%D0%B7%D0%B8%D0%BD/none.cgi")->status, 404);
}

void tst_preview_server::writeRootWithASecretBeside()
{
    // Placed in the parent of both served folders, one ".." away from either.
    QFile secret(m_dir->filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("top secret");
    secret.close();
    QVERIFY(QDir().mkpath(m_www + QStringLiteral("/sub")));
    QFile inside(m_www + QStringLiteral("/sub/inside.txt"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.write("inside");
    inside.close();
    // The link points at the folder that contains the root itself, so /out/secret.txt names the
    // secret without leaving the root by its spelling.
    QVERIFY(linkFolder(m_dir->path(), m_www + QStringLiteral("/out")));
    // A script that shows the file PATH_TRANSLATED names, as a template engine would.
    writeScript(QStringLiteral("show.cgi"), "binmode STDOUT; print \"Content-Type: text/plain\\n\\n\";\n"
                                            "open my $f, '<', $ENV{PATH_TRANSLATED} or exit; print while <$f>;\n");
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
    // Only the part before ";" is compared, as the server may add a character set to the type.
    QCOMPARE(QString::fromStdString(reply.header("Content-Type")).section(QLatin1Char(';'), 0, 0),
             QStringLiteral("text/css"));
    // Without the cookie the same file is refused.
    httplib::Client cli = client();
    const auto refused = cli.Get("/css/site.css", {{"Host", m_server->hostHeader().toStdString()}});
    QVERIFY(refused);
    QCOMPARE(refused->status, 403);
}

void tst_preview_server::crossOriginRequests_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("origin"); // %OWN%: the server's own origin; %HOST%: its host name
    QTest::addColumn<QByteArray>("site");   // Sec-Fetch-Site, Sec-Fetch-Mode, Sec-Fetch-Dest
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("dest");
    QTest::addColumn<int>("status");
    QTest::newRow("a client that names no page") << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray()
                                                 << QByteArray() << 200;
    QTest::newRow("a form of the server's own page") << QByteArray("POST") << QByteArray("%OWN%")
                                                     << QByteArray("same-origin") << QByteArray("navigate")
                                                     << QByteArray("document") << 200;
    QTest::newRow("an address typed") << QByteArray("GET") << QByteArray() << QByteArray("none")
                                      << QByteArray("navigate") << QByteArray("document") << 200;
    QTest::newRow("a link followed from another site") << QByteArray("GET") << QByteArray()
                                                       << QByteArray("cross-site") << QByteArray("navigate")
                                                       << QByteArray("document") << 200;
    QTest::newRow("Origin of another site") << QByteArray("GET") << QByteArray("http://evil.example") << QByteArray()
                                            << QByteArray() << QByteArray() << 403;
    QTest::newRow("a fetch from another port of the same host")
        << QByteArray("POST") << QByteArray("http://%HOST%:1") << QByteArray("same-site") << QByteArray("cors")
        << QByteArray("empty") << 403;
    QTest::newRow("an image in another port's page") << QByteArray("GET") << QByteArray() << QByteArray("same-site")
                                                     << QByteArray("no-cors") << QByteArray("image") << 403;
    // A page at another port of the server's own name is whoever listens there: their link
    // would bring the browser's cookie along.
    QTest::newRow("a link followed from another port of the server's name")
        << QByteArray("GET") << QByteArray() << QByteArray("same-site") << QByteArray("navigate")
        << QByteArray("document") << 403;
    QTest::newRow("a form posted from another site")
        << QByteArray("POST") << QByteArray("http://evil.example") << QByteArray("cross-site")
        << QByteArray("navigate") << QByteArray("document") << 403;
    QTest::newRow("a frame in another site's page") << QByteArray("GET") << QByteArray() << QByteArray("cross-site")
                                                    << QByteArray("navigate") << QByteArray("iframe") << 403;
    QTest::newRow("Origin null (a sandboxed or local page)") << QByteArray("POST") << QByteArray("null")
                                                             << QByteArray() << QByteArray() << QByteArray() << 403;
    // The server's own no-referrer policy makes the browser send Origin null with its forms;
    // Sec-Fetch-Site, which no page can set, says the form is the server's own.
    QTest::newRow("a form of the server's own page, its origin withheld")
        << QByteArray("POST") << QByteArray("null") << QByteArray("same-origin") << QByteArray("navigate")
        << QByteArray("document") << 200;
    QTest::newRow("Origin null from another site") << QByteArray("POST") << QByteArray("null")
                                                   << QByteArray("cross-site") << QByteArray("navigate")
                                                   << QByteArray("document") << 403;
}

void tst_preview_server::crossOriginRequests()
{
    SKIP_WITHOUT_PERL();
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, site);
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, dest);
    QFETCH(int, status);
    const QString trap = writeTrap();
    origin.replace("%OWN%", m_server->origin().toUtf8());
    // The host header has the form name:port, and the part before the colon is the name. The row
    // then adds port 1, which makes an origin with the server's name and a different port.
    origin.replace("%HOST%", m_server->hostHeader().left(m_server->hostHeader().indexOf(':')));
    httplib::Headers headers;
    for (const auto &[name, value] : {std::pair{"Origin", origin}, {"Sec-Fetch-Site", site}, {"Sec-Fetch-Mode", mode},
                                      {"Sec-Fetch-Dest", dest}}) {
        // An empty column means that the header isn't sent. Sent empty, it would be a different
        // case, since the server could tell it from an absent one.
        if (!value.isEmpty())
            headers.emplace(name, value.toStdString());
    }
    // The cookie goes with every row: these are requests the user's own browser would make.
    const Reply reply = request(method.toStdString(), "/cgi-bin/trap.cgi", "a=1", "application/x-www-form-urlencoded",
                                headers);
    QCOMPARE(reply.status, status);
    // One rule for all the rows: the script has run exactly when the status is 200. A request that
    // was refused only after the script had run would fail here.
    QCOMPARE(QFile::exists(trap), status == 200);
    QCOMPARE(logged(QStringLiteral("/cgi-bin/trap.cgi")).note.startsWith(QStringLiteral("отказано")), status == 403);
}

void tst_preview_server::cookieSecretIsNewForEachPreview()
{
    SKIP_WITHOUT_PERL();
    QCOMPARE(request("GET", "/cgi-bin/hello.cgi").status, 200);
    const std::string first = m_cookie;
    // enter() returns the new cookie and leaves m_cookie alone, so both are at hand. The next
    // requests name theirs explicitly, because request() would otherwise send the first.
    const std::string second = enter(QStringLiteral("hello.cgi"));
    QVERIFY(!second.empty() && second != first);
    // The earlier cookie worked a moment ago and nothing but the new entry has come between, so
    // the refusal shows that an entry ends the session before it.
    QCOMPARE(request("GET", "/cgi-bin/hello.cgi", {}, {}, {{"Cookie", first}}).status, 403);
    QCOMPARE(request("GET", "/cgi-bin/hello.cgi", {}, {}, {{"Cookie", second}}).status, 200);
}

void tst_preview_server::logShowsNamesDecoded()
{
    SKIP_WITHOUT_PERL();
    writeScript(QStringLiteral("анкета.cgi"), "print \"Content-Type: text/plain\\n\\nok\";\n");
    QCOMPARE(request("GET", "/cgi-bin/%D0%B0%D0%BD%D0%BA%D0%B5%D1%82%D0%B0.cgi?q=%D0%B6").status, 200);
    const PreviewLogEntry entry = logged(QStringLiteral("/cgi-bin/"));
    // The path is decoded for the reader, the query is kept as sent. Decoding the query could turn
    // an encoded "&" or "=" into one that separates fields.
    QCOMPARE(entry.target, QStringLiteral("/cgi-bin/анкета.cgi?q=%D0%B6"));
    // A path that is not UTF-8 once decoded is shown as it came.
    QCOMPARE(request("GET", "/%FF%FE.html").status, 404);
    // The bytes FF and FE can't occur in UTF-8. Shown decoded they would become replacement
    // characters, and the log would no longer tell which address was asked for.
    QCOMPARE(logged(QStringLiteral("/%FF")).target, QStringLiteral("/%FF%FE.html"));
}

void tst_preview_server::windows1251MessagesAreDecoded()
{
    SKIP_WITHOUT_PERL();
    // A script saved in Windows-1251 in a folder with a Cyrillic name: perl's message quotes
    // the script's 1251 bytes and names the path in the bytes it was given.
    diesInACyrillicFolder("#!/usr/bin/perl\nmy $x = 1;\ndie \"\xCD\xE5\xF2 \xF4\xE0\xE9\xEB\xE0\" if $x;\n", 3);
}

void tst_preview_server::diesInACyrillicFolder(const QByteArray &text, int line)
{
    const QString folder = m_dir->filePath(QStringLiteral("сайт"));
    QVERIFY(QDir().mkpath(folder));
    // Points the running server at another scripts' folder. The cookie from init() is still used
    // afterwards, so the change of folders must not end the session.
    m_server->setFolders(folder, m_www);
    // Written directly because writeScript() puts files in m_cgi and adds a line of its own, while
    // these bytes and their line numbers must reach the disk unchanged.
    QFile script(folder + QStringLiteral("/die.cgi"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(text);
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    // Closed before the request: a system won't execute a file that is still open for writing, and
    // the text might not all be on the disk yet.
    script.close();
    QCOMPARE(request("GET", "/cgi-bin/die.cgi").status, 500);
    const PreviewLogEntry entry = logged(QStringLiteral("/cgi-bin/die.cgi"));
    // "Нет файла" in Windows-1251, as the script has it.
    QVERIFY2(entry.errors.contains(QStringLiteral("Нет файла at ")), qPrintable(entry.errors));
    const QList<PerlMessage> messages = parsePerlMessages(entry.errors);
    QCOMPARE(messages.size(), 1);
    // The path in perl's message has to come out equal to the one the server recorded. That holds
    // only if the message's text and the path in it were both decoded correctly, although they may
    // be in different encodings.
    QCOMPARE(messages[0].file, entry.scriptFile);
    QVERIFY(entry.scriptFile.contains(QStringLiteral("/сайт/")));
    QCOMPARE(messages[0].line, line);
}

void tst_preview_server::ansiMessagesOfAWindowsPerl()
{
#ifndef KORVEL_STAND_IN_PERL
    QSKIP("the stand-in for a Windows perl is built for the Windows suite");
#else
    // A Cyrillic folder and a Windows-1251 script: the stand-in writes the message in the
    // ANSI code page (1251 on a Russian Windows), naming the path as its command line had it.
    const QByteArray path = qgetenv("PATH");
    // The new folder goes in front, so a search for perl finds this one before an installed one.
    // The server looks up perl with this process's environment, which is why setting it here is
    // enough.
    qputenv("PATH", QDir::toNativeSeparators(QStringLiteral(KORVEL_STAND_IN_PERL)).toLocal8Bit() + ';' + path);
    diesInACyrillicFolder("#!/usr/bin/perl\r\n\xCD\xE5\xF2 \xF4\xE0\xE9\xEB\xE0\r\n", 2);
    // Reached even when a check in the helper fails, as such a check returns only from the helper.
    // Later tests therefore get the old search path back.
    qputenv("PATH", path);
#endif
}

void tst_preview_server::slowClientsLeaveRoomForTheBrowser()
{
    SKIP_WITHOUT_PERL();
    // No client is cut off while this test runs: the browser's request is answered beside
    // two hundred connections that each send a byte now and then.
    m_server->setHeadLimit(600 * 1000);
    SlowCrowd crowd(m_server->port(), 200);
    // After two rounds the connections are all made and have sent something, so the server is
    // really holding them when the browser's request comes.
    QTRY_VERIFY_WITH_TIMEOUT(crowd.rounds >= 2, 60000);
    QCOMPARE(crowd.connectedCount.load(), 200);
    const Reply reply = request("GET", "/cgi-bin/hello.cgi");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, std::string("hello"));
    // Without this the test could pass for the wrong reason, namely that the server had made room
    // by dropping slow clients.
    QCOMPARE(crowd.closed.load(), 0);
}

void tst_preview_server::slowClientIsCutOffAtTheHeadLimit()
{
    // The clients send a byte every 200 ms or so and are never silent for long. A limit on idle
    // time would let them stay, so only a limit on the whole head can end them.
    m_server->setHeadLimit(500);
    SlowCrowd crowd(m_server->port(), 3);
    // Each keeps sending; the server ends each connection all the same once its head is late.
    QTRY_COMPARE_WITH_TIMEOUT(crowd.closed.load(), 3, 60000);
    QVERIFY(crowd.rounds > 0);
}

void tst_preview_server::stopCutsEveryConnection()
{
    SKIP_WITHOUT_PERL();
    m_server->setHeadLimit(600 * 1000);
    const QString pidFile = m_dir->filePath(QStringLiteral("pid"));
    // The script sends the start of its answer unbuffered and then never ends. At the stop there
    // is thus a response half delivered, besides the 200 requests half received.
    writeScript(QStringLiteral("forever.cgi"), "open my $f, '>', '" + pidFile.toUtf8()
                                                   + "'; print $f $$; close $f;\n$| = 1;\n"
                                                     "print \"Content-Type: text/plain\\n\\nstarted\";\n"
                                                     "sleep 1 while 1;\n");
    // -1 is a value that request() can't return: it gives 0 for a failed exchange or the status
    // received. The check after the join therefore accepts either outcome and only wants the call
    // to have come back.
    std::atomic_int status{-1};
    std::thread browser([&] { status = request("GET", "/cgi-bin/forever.cgi").status; });
    SlowCrowd crowd(m_server->port(), 200);
    // The file appears once the script is running. Stopping earlier might find no script to end,
    // and the last check would have nothing to look for.
    QTRY_VERIFY_WITH_TIMEOUT(crowd.rounds >= 2 && QFile::exists(pidFile), 60000);
    // Exit stops the server while every connection is busy, none of them near an end of its own.
    m_server->stop();
    QVERIFY(!m_server->isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(crowd.closed.load(), 200, 60000);
    // The join returns only if stop() has ended the browser's connection too, since the script
    // would have kept it open for as long as it ran.
    browser.join();
    QVERIFY(status != -1);
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    const QByteArray process = pid.readAll().trimmed();
    QVERIFY(!process.isEmpty());
#ifndef _WIN32
    QTRY_VERIFY2(!QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(process)), "the script was ended");
#endif
}

void tst_preview_server::handoffFolderTakenByAnotherUser_data()
{
    // What another user made first at the name of the folder for the browser's pages, in a
    // temporary folder that is everyone's (as /tmp is): {name} is that name, {tmp} the folder.
    QTest::addColumn<QString>("made");
    QTest::newRow("their folder, open to all") << "mkdir -m 777 {name}";
    QTest::newRow("their folder, closed") << "mkdir -m 700 {name}";
    QTest::newRow("their link to a folder of theirs") << "mkdir -m 777 {tmp}/theirs && ln -s {tmp}/theirs {name}";
    QTest::newRow("their file") << "touch {name}";
}

// Another user cannot keep Preview from working by making its folder's name first: the page
// goes to a folder of this user's own, which the other user cannot read.
void tst_preview_server::handoffFolderTakenByAnotherUser()
{
#ifndef Q_OS_LINUX
    QSKIP("another user is made with setpriv, on Linux");
#else
    QFETCH(QString, made);
    const QStringList other = asNobody();
    if (other.isEmpty())
        QSKIP("another user is run by root (setpriv); this run is not root's");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 01777) == 0);
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const auto restored = qScopeGuard([&] {
        qputenv("TMPDIR", tmpBefore);
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    });
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString name = tmp.filePath(QStringLiteral("korvel-%1").arg(geteuid()));
    made.replace(QStringLiteral("{name}"), name).replace(QStringLiteral("{tmp}"), tmp.path());
    QCOMPARE(QProcess::execute(other.first(), other.mid(1) + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), made}), 0);
    QVERIFY(QFileInfo(name).exists() || QFileInfo(name).isSymLink());

    const QString page = HandoffPage::write(QStringLiteral("http://korvel.localhost:1/"));
    const auto removed = qScopeGuard([&] { QFile::remove(page); });
    const QString folder = QFileInfo(page).absolutePath();
    QVERIFY2(QFileInfo(folder).dir() == QDir(tmp.path()) && folder != name, qPrintable(folder));
    struct stat info{};
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_uid, geteuid());
    QCOMPARE(info.st_mode & 077, mode_t(0));
    QVERIFY2(QProcess::execute(other.first(), other.mid(1) + QStringList{QStringLiteral("cat"), page}) != 0,
             "the other user read the page");
#endif
}

void tst_preview_server::anotherUserFindsNoWayIn()
{
    SKIP_WITHOUT_PERL();
#ifndef Q_OS_LINUX
    QSKIP("the process list is read through Linux's /proc");
#else
    const QStringList other = asNobody();
    if (other.isEmpty())
        QSKIP("another user is run by root (setpriv); this run is not root's");
    const QString perl = QStandardPaths::findExecutable(QStringLiteral("perl"));
    const QString trap = writeTrap();
    // The page's path will stand on the browser's command line, which other users can read in
    // /proc. What must stay closed to them is the content of the page, as it holds the one-time
    // address.
    const QString page = m_server->handoffPage(QStringLiteral("trap.cgi"));
    // The watcher looks for this preview's browser (other tests' browsers may be running).
    QProcess watcher;
    watcher.setProcessChannelMode(QProcess::MergedChannels);
    // Started before the browser, so that it is already looking when the page's name first shows
    // up. It is given the bare file name and has to find the full path in the process list by
    // itself.
    watcher.start(other.first(), other.mid(1) + QStringList{perl, QStringLiteral("-e"), supportScript("process_watcher.pl"),
                                                             QFileInfo(page).fileName()});
    QVERIFY(watcher.waitForStarted());
    // A stand-in for the browser: started on the page, as the real one is, and waiting.
    QProcess browser;
    // The one-line program waits for input, so the process stays in the list with the page among
    // its arguments until the write channel is closed.
    browser.start(perl, {QStringLiteral("-e"), QStringLiteral("<STDIN>"), page});
    QVERIFY(browser.waitForStarted());
    QVERIFY(watcher.waitForFinished(120000));
    const QString seen = QString::fromUtf8(watcher.readAll());
    // The last word of the watcher shows that it went through to its end. Without it, the absence
    // of the other lines could just mean that it never ran.
    QVERIFY2(seen.contains(QStringLiteral("done")), qPrintable(seen));
    // Proves that the watcher did find the page's path and tried it. The test would be empty if
    // the path had simply gone unnoticed.
    QVERIFY2(seen.contains(QStringLiteral("cannot read ") + page), qPrintable(seen));
    // The newline matters: "cannot read" also contains "read" followed by the path, and only a
    // line that ends right after the path reports success.
    QVERIFY2(!seen.contains(QStringLiteral("read ") + page + QLatin1Char('\n')), qPrintable(seen));
    QVERIFY2(!seen.contains(QStringLiteral("tried ")), qPrintable(seen));
    QVERIFY2(!QFile::exists(trap), "the other user ran nothing");
    // The browser's way in is still there, unspent.
    const PreviewVisit visit = PreviewVisit::enter(PreviewVisit::addressInPage(page));
    QCOMPARE(visit.status, 200);
    QCOMPARE(visit.follow()->status, 200);
    QVERIFY(QFile::exists(trap));
    browser.closeWriteChannel();
    QVERIFY(browser.waitForFinished());
#endif
}

void tst_preview_server::browserSendsNoSecretToAnotherPort()
{
    SKIP_WITHOUT_PERL();
#ifndef Q_OS_LINUX
    QSKIP("headless chromium is the Linux suite's browser");
#else
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        SKIP_OR_FAIL_MISSING(QStringLiteral("chromium is not installed (Debian: chromium; scripts/setup --tests)"));
    const QStringList other = asNobody();
    const QString perl = QStandardPaths::findExecutable(QStringLiteral("perl"));
    const auto startListener = [&](QProcess &listener, const QStringList &where) {
        listener.start(other.isEmpty() ? perl : other.first(),
                       (other.isEmpty() ? QStringList() : other.mid(1) + QStringList{perl})
                           + QStringList{QStringLiteral("-e"), supportScript("other_listener.pl")} + where);
        QVERIFY(listener.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(listener.canReadLine(), 30000);
    };
    QProcess listener;
    startListener(listener, {});
    const QByteArray port = listener.readLine().trimmed();
    QVERIFY(port.toInt() > 0);
    // A browser tries a localhost name's IPv6 address first: the server's port there is the
    // server's too, and no one else may listen on it.
    QProcess twin;
    startListener(twin, {QStringLiteral("::1"), QString::number(m_server->port())});
    const QByteArray twinSays = twin.readLine();
    QVERIFY2(twinSays.startsWith("cannot bind"), twinSays.constData());
    // A third port of the other user's, which the page reaches by the server's own name: the
    // browser sends that port the name and the cookie (cookies ignore ports), and this
    // listener replays them to the server, asking for a script that leaves a file if it runs.
    const QString ran = writeTrap();
    QProcess thief;
    startListener(thief, {QStringLiteral("127.0.0.1"), QStringLiteral("0"),
                          QStringLiteral("%1/cgi-bin/trap.cgi").arg(m_server->port())});
    const QByteArray thiefPort = thief.readLine().trimmed();
    QVERIFY(thiefPort.toInt() > 0);
    const QString trap = m_dir->filePath(QStringLiteral("shown"));
    // The user's page loads pictures and a script's fetch from the other user's port, by
    // every name of this machine but the server's own; its own policy would send the page's
    // whole address as the Referer. One more picture comes from the server's own name.
    writeScript(QStringLiteral("page.cgi"),
                "open my $f, '>', '" + trap.toUtf8() + "'; close $f;\n"
                "print \"Referrer-Policy: unsafe-url\\nContent-Type: text/html\\n\\n\";\n"
                "print '<html><body><p>page</p><img src=\"http://127.0.0.1:" + port + "/by-address.png\">"
                "<img src=\"http://localhost:" + port + "/by-localhost.png\">"
                "<img src=\"http://' . $ENV{SERVER_NAME} . ':" + thiefPort + "/by-own-name.png\">"
                "<script>fetch(\"http://127.0.0.1:" + port + "/fetched\", {credentials: \"include\", mode: \"no-cors\"})"
                "</script></body></html>';\n");
    const QString page = m_server->handoffPage(QStringLiteral("page.cgi"));
    QTemporaryDir profile;
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile.path(),
                          page};
    if (geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    // The browser stays on the page until it is ended: the test waits for what the page does
    // (the script runs, its pictures and its fetch are asked for), not for a dump of it, which
    // headless chromium sometimes takes between the handoff's two hops and finds empty.
    QProcess browser;
    browser.setStandardErrorFile(QProcess::nullDevice());
    browser.start(chromium, arguments);
    QVERIFY(browser.waitForStarted());
    auto endBrowser = qScopeGuard([&] {
        browser.kill();
        browser.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(trap), 60000);
    QByteArray heard;
    QTRY_VERIFY_WITH_TIMEOUT((heard += listener.readAll()).contains("/by-address.png") && heard.contains("/by-localhost.png")
                                 && heard.contains("/fetched"),
                             30000);
    QVERIFY2(!heard.contains(PreviewGate::kCookieName), heard.constData());
    QVERIFY2(!heard.contains("\nCookie:"), heard.constData());
    // Nor the server's name, which is its secret too.
    QVERIFY2(!heard.contains(m_server->hostHeader().split(':').first()), heard.constData());
    QVERIFY2(!heard.contains("\nReferer:"), heard.constData());
    listener.kill();
    listener.waitForFinished();
    // What the browser gave the port of the server's own name is worth nothing to its owner.
    QByteArray stolen;
    QTRY_VERIFY_WITH_TIMEOUT((stolen += thief.readAll()).contains("/by-own-name.png"), 30000);
    if (stolen.contains("\nCookie: ") && !other.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT((stolen += thief.readAll()).contains("REPLAYED"), 30000);
        QVERIFY2(stolen.contains("REPLAYED HTTP/1.1 403 "), stolen.constData());
        QVERIFY2(!QFile::exists(ran), "the other user's replay ran the script");
    }
    thief.kill();
    thief.waitForFinished();
#endif
}

void tst_preview_server::caughtSecretLetsNoOtherUserIn_data()
{
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<int>("status");
    QTest::newRow("the user's own client") << false << 200;
    QTest::newRow("another user's client") << true << 403;
}

// The browser sends the cookie and the server's name to every port of that name, where any
// user may listen: another user who has caught both, and asks with them exactly as the
// browser would, is refused all the same.
void tst_preview_server::caughtSecretLetsNoOtherUserIn()
{
#ifndef Q_OS_LINUX
    QSKIP("another user is made with setpriv, on Linux");
#else
    QFETCH(bool, otherUser);
    QFETCH(int, status);
    const QStringList other = asNobody();
    if (otherUser && other.isEmpty())
        SKIP_OR_FAIL_MISSING(QStringLiteral("another user is run by root (setpriv) as nobody; this run is not root's, "
                                            "or there is no user nobody"));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        SKIP_OR_FAIL_MISSING(QStringLiteral("curl is not installed (Debian: curl)"));
    const QString trap = writeTrap();
    const QStringList command =
        (otherUser ? other : QStringList())
        + QStringList{curl,
                      QStringLiteral("--silent"),
                      QStringLiteral("--show-error"),
                      QStringLiteral("--header"),
                      QStringLiteral("Host: ") + QString::fromLatin1(m_server->hostHeader()),
                      QStringLiteral("--header"),
                      QStringLiteral("Cookie: ") + QString::fromStdString(m_cookie),
                      QStringLiteral("--write-out"),
                      QStringLiteral("\n%{http_code}"),
                      QStringLiteral("http://127.0.0.1:%1/cgi-bin/trap.cgi").arg(m_server->port())};
    QProcess client;
    client.start(command.first(), command.mid(1));
    QVERIFY(client.waitForFinished(120000));
    const QByteArray answer = client.readAllStandardOutput();
    QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0,
             client.readAllStandardError().constData());
    QCOMPARE(answer.mid(answer.lastIndexOf('\n') + 1).toInt(), status);
    const PreviewLogEntry entry = logged(QStringLiteral("/cgi-bin/trap.cgi"));
    QCOMPARE(entry.status, status);
    if (otherUser) {
        QVERIFY2(!QFile::exists(trap), "the other user's request ran the script");
        QVERIFY2(entry.note.startsWith(QStringLiteral("отказано")) && entry.note.contains(QLatin1String("nobody")),
                 qPrintable(entry.note));
    } else {
        QVERIFY(answer.startsWith("ran\n"));
        QVERIFY(QFile::exists(trap));
    }
#endif
}

// Runs the tests under a QCoreApplication, which supplies the event loop that delivers the log
// entries and needs no display.
QTEST_GUILESS_MAIN(tst_preview_server)
#include "tst_preview_server.moc"

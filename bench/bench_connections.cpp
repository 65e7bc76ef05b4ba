// SPDX-License-Identifier: GPL-3.0-or-later
// Many connections at once: 10, 50 and 200 clients each asking for a small CGI script at
// the same moment, against the preview server and (when given its address) Apache running
// the same script through mod_cgid; and how long stopping the server (Exit) takes while 200
// clients hold connections open, sending a byte now and then. Prints a Markdown table.
//
//   bench_connections [APACHE-PORT APACHE-PATH]
//
// The attacks of another user of the machine, against a server in a process of its own, the
// attacker in another (as `nobody` when run by root): 3000 idle connections, then the owner's
// request; 1000 clients sending their heads a byte at a time while the owner's requests are
// timed; 200 clients asking 10 times each at once, counting the 500s. The server is the
// preview's ("korvel", run as `bench_connections serve FOLDER`) or another program given the
// folder as its argument that prints "PORT HOST COOKIE" as `serve` does (bench_mhd_server).
//
//   bench_connections attacks HOLDER korvel|SERVER-PROGRAM [ARGUMENTS...]
//   bench_connections serve FOLDER
#include "preview/PreviewServer.h"
#include "support/PreviewVisit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <iostream>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Times are in milliseconds and cover only the requests answered with status 200. When there are
// none the times stay 0, so they mean something only beside a non-zero `answered`.
struct Figures
{
    int answered = 0;
    double p50 = 0;
    double p99 = 0;
    double slowest = 0;
};

// `clients` requests released at one moment, each on a connection of its own.
Figures burst(int port, const std::string &path, const httplib::Headers &headers, int clients)
{
    std::mutex mutex;
    std::condition_variable go;
    bool released = false;
    // A time of -1 marks a client that got no 200 answer. Each thread writes only its own slot and
    // the slots are read after the joins, so they need no lock.
    std::vector<double> times(clients, -1);
    std::vector<std::thread> threads;
    std::atomic_int ready{0};
    for (int i = 0; i < clients; ++i) {
        // `i` is copied because the loop goes on changing it; the rest is captured by reference,
        // which holds because every thread is joined before this function returns.
        threads.emplace_back([&, i] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_connection_timeout(30);
            cli.set_read_timeout(60);
            ++ready;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The condition also covers a thread that was counted as ready but reaches the
                // wait only after the release: it sees the flag set and goes straight on.
                go.wait(lock, [&] { return released; });
            }
            QElapsedTimer timer;
            timer.start();
            // The client connects inside this call, so the time includes setting up the
            // connection.
            const auto res = cli.Get(path.c_str(), headers);
            if (res && res->status == 200)
                times[i] = timer.nsecsElapsed() / 1e6;
        });
    }
    // Holding the release until all threads exist keeps the cost of creating them out of the
    // times.
    while (ready < clients)
        std::this_thread::yield();
    {
        // Set under the mutex, so that no thread can test the flag, miss the change and then sleep
        // through the notification.
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    go.notify_all();
    for (std::thread &t : threads)
        t.join();
    std::vector<double> answered;
    for (double t : times) {
        if (t >= 0)
            answered.push_back(t);
    }
    Figures figures;
    figures.answered = static_cast<int>(answered.size());
    if (answered.empty())
        return figures;
    std::sort(answered.begin(), answered.end());
    const auto at = [&](double share) {
        // The index is rounded down and kept inside the list. With 200 answers p99 is index 198,
        // the second slowest; with 10 it is index 9, so p99 and the slowest are the same.
        return answered[std::min(answered.size() - 1, static_cast<size_t>(share * double(answered.size())))];
    };
    figures.p50 = at(0.50);
    figures.p99 = at(0.99);
    figures.slowest = answered.back();
    return figures;
}

// Milliseconds stop() takes while `clients` connections each send a byte now and then.
double stopWithSlowClients(PreviewServer &server, int clients)
{
    std::vector<int> socks;
    for (int i = 0; i < clients; ++i) {
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            socks.push_back(sock);
    }
    std::atomic_bool quit{false};
    std::thread dribble([&] {
        const char byte = 'G';
        while (!quit) {
            // The bytes never form a complete request line, so the connections stay unfinished.
            // Once the server has closed them, sending would raise SIGPIPE and end the program
            // without MSG_NOSIGNAL.
            for (int sock : socks)
                ::send(sock, &byte, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // Time for about three rounds of bytes, so the connections are in use when the clock starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QElapsedTimer timer;
    timer.start();
    server.stop();
    const double ms = timer.nsecsElapsed() / 1e6;
    // Set only after stop() has returned, so the clients go on sending the whole time it is
    // measured.
    quit = true;
    // Joined before the sockets are closed, or the thread could send on a descriptor that is no
    // longer its own.
    dribble.join();
    for (int sock : socks)
        ::close(sock);
    return ms;
}

bool writeSmallScript(const QString &folder)
{
    QFile script(folder + QStringLiteral("/small.cgi"));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write("#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\nhello\\n\";\n");
    script.close();
    // Executable, as a web server wants a CGI script (the preview refuses one it would not run).
    return script.setPermissions(script.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                 | QFileDevice::ExeOther);
}

// The preview server alone in this process, for `attacks`.
int serve(const QString &folder)
{
    PreviewServer server;
    server.setFolders(folder, folder);
    server.start();
    const PreviewVisit visit = PreviewVisit::enter(server.oneTimeAddress(QStringLiteral("small.cgi")));
    std::printf("%d %s %s\n", int(server.port()), visit.host.c_str(), visit.cookie.c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

struct Target
{
    int port = 0;
    std::string host;
    std::string cookie;
};

struct Answer
{
    int status = -1; // -1: no answer (refused, closed, or given up after 60 s)
    double ms = 0;
};

// The owner's request, as the browser makes it: a connection of its own, with the cookie.
Answer ownRequest(const Target &target)
{
    httplib::Client cli("127.0.0.1", target.port);
    cli.set_connection_timeout(60);
    cli.set_read_timeout(60);
    QElapsedTimer timer;
    timer.start();
    const auto res = cli.Get("/cgi-bin/small.cgi", {{"Host", target.host}, {"Cookie", target.cookie}});
    return {res ? res->status : -1, timer.nsecsElapsed() / 1e6};
}

// The attacker: HOLDER (tests/support/connection_holder) as `nobody` when this runs as root.
class Holder
{
public:
    Holder(const QString &holder, const Target &target, int count, const char *how)
    {
        QStringList command{holder, QString::number(target.port), QString::number(count), QLatin1String(how)};
        if (geteuid() == 0) {
            if (const passwd *nobody = getpwnam("nobody"))
                command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                                      QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                                      QStringLiteral("--clear-groups")}
                          + command;
        }
        m_process.start(command.first(), command.mid(1));
        m_process.waitForStarted();
        opened = number("opened");
    }
    ~Holder()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(60000);
    }
    // How many of the attacker's connections the server has not closed.
    int open()
    {
        m_process.write("count\n");
        return number("open");
    }
    int opened = 0;

private:
    int number(const char *word)
    {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(120000)) {
        }
        const QByteArray line = m_process.readLine().trimmed();
        return line.startsWith(word) ? line.mid(qsizetype(std::strlen(word)) + 1).toInt() : -1;
    }
    QProcess m_process;
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * double(values.size())))];
}

int attacks(const QString &holderProgram, const QStringList &serverCommand)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !writeSmallScript(dir.path()))
        return 1;
    // The attacker runs a copy that `nobody` may read.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                          | QFileDevice::ExeGroup);
    const QString holder = dir.filePath(QStringLiteral("connection_holder"));
    if (!QFile::copy(holderProgram, holder))
        return 1;
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(serverCommand.first(), serverCommand.mid(1) + QStringList{dir.path()});
    if (!server.waitForStarted() || !server.waitForReadyRead(60000))
        return 1;
    const QList<QByteArray> said = server.readLine().trimmed().split(' ');
    if (said.size() != 3)
        return 1;
    const Target target{said[0].toInt(), said[1].toStdString(), said[2].toStdString()};
    const auto alive = [&] { return server.state() == QProcess::Running ? "yes" : "**no**"; };
    ownRequest(target); // warm

    std::printf("| attack | measure | figure |\n|---|---|---|\n");
    {
        Holder idle(holder, target, 3000, "idle");
        QElapsedTimer timer;
        timer.start();
        const Answer first = ownRequest(target);
        Answer answered = first;
        while (answered.status != 200 && timer.elapsed() < 60000)
            answered = ownRequest(target);
        std::printf("| 3000 idle connections | attacker's connections made | %d |\n", idle.opened);
        std::printf("| | owner's first request | %d in %.1f ms |\n", first.status, first.ms);
        std::printf("| | owner answered 200 (retrying, 60 s at most) after | %.1f ms |\n",
                    answered.status == 200 ? timer.nsecsElapsed() / 1e6 : -1.0);
        std::printf("| | attacker's connections still open | %d |\n", idle.open());
        std::printf("| | server alive | %s |\n", alive());
    }
    {
        Holder slow(holder, target, 1000, "slow");
        std::this_thread::sleep_for(std::chrono::seconds(1)); // the heads are trickling
        std::vector<double> times;
        int failed = 0;
        for (int i = 0; i < 20; ++i) {
            const Answer answer = ownRequest(target);
            if (answer.status == 200)
                times.push_back(answer.ms);
            else
                ++failed;
        }
        std::printf("| 1000 slow clients | attacker's connections made | %d |\n", slow.opened);
        std::printf("| | owner's 20 requests: answered, p50 / slowest ms | %zu, %.1f / %.1f |\n", times.size(),
                    percentile(times, 0.5), percentile(times, 1.0));
        std::printf("| | owner's requests not answered 200 | %d |\n", failed);
        std::printf("| | attacker's connections still open | %d |\n", slow.open());
        std::printf("| | server alive | %s |\n", alive());
    }
    {
        std::atomic_int ok{0}, errors{0}, other{0}, none{0};
        std::vector<std::thread> clients;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 200; ++i) {
            clients.emplace_back([&] {
                for (int n = 0; n < 10; ++n) {
                    const int status = ownRequest(target).status;
                    (status == 200 ? ok : status == 500 ? errors : status < 0 ? none : other)++;
                }
            });
        }
        for (std::thread &t : clients)
            t.join();
        std::printf("| 200 clients x 10 requests | 200 / 500 / other / no answer | %d / %d / %d / %d |\n", ok.load(),
                    errors.load(), other.load(), none.load());
        std::printf("| | all 2000 answered in | %.0f ms |\n", timer.nsecsElapsed() / 1e6);
        std::printf("| | server alive | %s |\n", alive());
    }
    server.closeWriteChannel();
    server.waitForFinished(60000);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 3 && arguments[1] == QLatin1String("serve"))
        return serve(arguments[2]);
    if (arguments.size() >= 4 && arguments[1] == QLatin1String("attacks")) {
        QStringList command = arguments.mid(3);
        if (command.first() == QLatin1String("korvel"))
            command = QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("serve")};
        return attacks(arguments[2], command);
    }
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("small.cgi")));
    if (!dir.isValid() || !script.open(QIODevice::WriteOnly))
        return 1;
    script.write("#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\nhello\\n\";\n");
    script.close();
    // Executable, as a web server wants a CGI script (the preview refuses one it would not run).
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);

    PreviewServer server;
    server.setFolders(dir.path(), dir.path());
    server.start();
    const PreviewVisit visit = PreviewVisit::enter(server.oneTimeAddress(QStringLiteral("small.cgi")));
    const httplib::Headers own{{"Host", visit.host}, {"Cookie", visit.cookie}};
    const bool apache = argc >= 3;

    std::printf("| clients at once | Korvel: answered, p50 / p99 / slowest ms |%s\n",
                apache ? " Apache CGI: answered, p50 / p99 / slowest ms | p99 Korvel / Apache |" : "");
    std::printf("|---|---|%s\n", apache ? "---|---|" : "");
    bool allAnswered = true;
    for (int clients : {10, 50, 200}) {
        burst(server.port(), "/cgi-bin/small.cgi", own, 5); // warm
        const Figures korvel = burst(server.port(), "/cgi-bin/small.cgi", own, clients);
        allAnswered = allAnswered && korvel.answered == clients;
        std::printf("| %d | %d, %.1f / %.1f / %.1f |", clients, korvel.answered, korvel.p50, korvel.p99, korvel.slowest);
        if (apache) {
            burst(std::atoi(argv[1]), argv[2], {}, 5);
            const Figures other = burst(std::atoi(argv[1]), argv[2], {}, clients);
            std::printf(" %d, %.1f / %.1f / %.1f | %.2f |", other.answered, other.p50, other.p99, other.slowest,
                        other.p99 > 0 ? korvel.p99 / other.p99 : 0.0);
        }
        std::printf("\n");
    }
    std::printf("\n| measure | figure |\n|---|---|\n");
    std::printf("| stop (Exit) with 200 slow clients connected | %.1f ms |\n", stopWithSlowClients(server, 200));
    return allAnswered ? 0 : 1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Many connections at once: 10, 50 and 200 clients each asking for a small CGI script at
// the same moment, against the preview server and (when given its address) Apache running
// the same script through mod_cgid; and how long stopping the server (Exit) takes while 200
// clients hold connections open, sending a byte now and then. Prints a Markdown table.
//
//   bench_connections [APACHE-PORT APACHE-PATH]
#include "preview/PreviewServer.h"
#include "support/PreviewVisit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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
#include <netinet/in.h>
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    // One visit supplies the host and cookie for all the clients' requests to the preview server.
    const httplib::Headers own{{"Host", visit.host}, {"Cookie", visit.cookie}};
    const bool apache = argc >= 3;

    std::printf("| clients at once | Korvel: answered, p50 / p99 / slowest ms |%s\n",
                apache ? " Apache CGI: answered, p50 / p99 / slowest ms | p99 Korvel / Apache |" : "");
    std::printf("|---|---|%s\n", apache ? "---|---|" : "");
    bool allAnswered = true;
    for (int clients : {10, 50, 200}) {
        burst(server.port(), "/cgi-bin/small.cgi", own, 5); // warm
        const Figures korvel = burst(server.port(), "/cgi-bin/small.cgi", own, clients);
        // A single unanswered request to the preview server makes the exit code 1; Apache's
        // unanswered ones show only in the table.
        allAnswered = allAnswered && korvel.answered == clients;
        std::printf("| %d | %d, %.1f / %.1f / %.1f |", clients, korvel.answered, korvel.p50, korvel.p99, korvel.slowest);
        if (apache) {
            // Runs after the other burst has ended, so the two servers do not compete for the
            // machine. It gets the same five warming requests.
            burst(std::atoi(argv[1]), argv[2], {}, 5);
            const Figures other = burst(std::atoi(argv[1]), argv[2], {}, clients);
            // p99 is 0 when Apache answered nothing, and the ratio is then printed as 0.00 instead
            // of dividing by it.
            std::printf(" %d, %.1f / %.1f / %.1f | %.2f |", other.answered, other.p50, other.p99, other.slowest,
                        other.p99 > 0 ? korvel.p99 / other.p99 : 0.0);
        }
        std::printf("\n");
    }
    std::printf("\n| measure | figure |\n|---|---|\n");
    // This has to be the last measurement, because it leaves the server stopped.
    std::printf("| stop (Exit) with 200 slow clients connected | %.1f ms |\n", stopWithSlowClients(server, 200));
    return allAnswered ? 0 : 1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// What finding a connection's owner costs the preview server on each request (LoopbackPeer,
// one sock_diag question to the kernel) with few and with thousands of connections open,
// against reading the whole table in /proc/net/tcp, which grows with every connection.
// Prints a Markdown table. Linux only.
#include "platform/LoopbackPeer.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of a connection live in this process, so each pair takes two descriptors and adds two
// rows to /proc/net/tcp.
struct Pair
{
    int client = -1;
    int server = -1;
};

// Binds to port 0 so that the kernel picks a free port, then writes that port back into `address`,
// which main() uses both to connect and to look up. Returns -1 if binding or listening fails.
int listener(sockaddr_in *address)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address->sin_port = 0;
    socklen_t size = sizeof *address;
    if (::bind(s, reinterpret_cast<sockaddr *>(address), size) != 0 || ::listen(s, 4096) != 0)
        return -1;
    ::getsockname(s, reinterpret_cast<sockaddr *>(address), &size);
    return s;
}

quint16 localPort(int s)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.sin_port);
}

// Microseconds per call of `step`, over `rounds` calls.
template <typename Step> double perCall(int rounds, Step step)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        step();
    // Nanoseconds to microseconds, then per call: 2000 calls in 10 ms are 10,000 µs, so 5 µs each.
    return timer.nsecsElapsed() / 1e3 / rounds;
}

} // namespace

int main()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // 5000 pairs need over 10,000 descriptors, so the soft limit is raised to the hard one.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    sockaddr_in address{};
    const int server = listener(&address);
    if (server < 0)
        return 1;
    std::vector<Pair> pairs;
    std::printf("| connections open | owner lookup (µs) | /proc/net/tcp read (µs) | ratio |\n|---|---|---|---|\n");
    for (const int open : {10, 1000, 5000}) {
        // Pairs stay open from one row to the next: the row for 1000 opens only 990 more.
        while (int(pairs.size()) < open) {
            Pair pair;
            pair.client = ::socket(AF_INET, SOCK_STREAM, 0);
            // The kernel completes the handshake from the listen queue, so one thread can connect
            // first and accept afterwards.
            if (::connect(pair.client, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
                return 2;
            pair.server = ::accept(server, nullptr, nullptr);
            pairs.push_back(pair);
        }
        const quint16 client = localPort(pairs.back().client);
        const quint16 port = ntohs(address.sin_port);
        bool own = true;
        const double lookup = perCall(2000, [&] {
            // The lookup stands before `&& own`; the other way round, one failed answer would skip
            // all later lookups and make the time look short.
            own = LoopbackPeer::find("127.0.0.1", client, "127.0.0.1", port).owner() == LoopbackPeer::Owner::ThisUser
                  && own;
        });
        qint64 bytes = 0;
        const double table = perCall(200, [&] {
            QFile file(QStringLiteral("/proc/net/tcp"));
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll().size();
        });
        // No row is printed for timings of lookups that missed the owner or of a table that gave
        // no bytes.
        if (!own || bytes == 0)
            return 3;
        std::printf("| %d | %.1f | %.1f | %.0fx |\n", open, lookup, table, table / lookup);
    }
    for (const Pair &pair : pairs) {
        ::close(pair.client);
        ::close(pair.server);
    }
    return 0;
}

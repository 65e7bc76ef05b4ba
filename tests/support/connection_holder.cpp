// SPDX-License-Identifier: GPL-3.0-or-later
// What another user of the machine can do to a server on the loopback with no privilege:
// raise its own soft limit of open files to the hard one and open many connections to the
// server's port, then hold them, idle or sending a request's head a byte at a time.
//
//   connection_holder PORT COUNT idle|slow
//
// Prints "opened N" once the connections are made (N of COUNT connected), then answers each
// line "count" on its standard input with "open K": how many of them the server has not
// closed. Ends at the end of its standard input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Held
{
    int fd = -1;
    bool open = false;
    size_t sent = 0;
};

// Whether the server has closed `held` (it sends nothing else to such a client).
bool stillOpen(Held &held)
{
    if (!held.open)
        return false;
    pollfd fd{};
    fd.fd = held.fd;
    fd.events = POLLIN;
    if (::poll(&fd, 1, 0) <= 0)
        return true;
    char byte;
    held.open = ::recv(held.fd, &byte, 1, MSG_DONTWAIT) > 0;
    return held.open;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT COUNT idle|slow\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const bool slow = std::strcmp(argv[3], "slow") == 0;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<Held> held(static_cast<size_t>(count));
    int opened = 0;
    for (Held &one : held) {
        one.fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        one.open = one.fd >= 0 && ::connect(one.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        opened += one.open ? 1 : 0;
    }
    std::mutex mutex;
    std::atomic_bool quit{false};
    std::thread dribble;
    if (slow) {
        dribble = std::thread([&] {
            static const char head[] = "GET /cgi-bin/hello.cgi HTTP/1.1\r\nX-Slow: ";
            while (!quit) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    for (Held &one : held) {
                        if (!stillOpen(one))
                            continue;
                        const char byte = one.sent < sizeof head - 1 ? head[one.sent] : 'x';
                        ++one.sent;
                        ::send(one.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    std::printf("opened %d\n", opened);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line != "count")
            continue;
        int open = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (Held &one : held)
                open += stillOpen(one) ? 1 : 0;
        }
        std::printf("open %d\n", open);
        std::fflush(stdout);
    }
    quit = true;
    if (dribble.joinable())
        dribble.join();
    for (Held &one : held) {
        if (one.fd >= 0)
            ::close(one.fd);
    }
    return 0;
}

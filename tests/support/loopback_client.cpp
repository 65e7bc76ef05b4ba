// SPDX-License-Identifier: GPL-3.0-or-later
// A client in a process of its own: connects to ADDRESS PORT, sends one byte (as a request's
// first), prints "connected" and holds the connection until its standard input ends.
//
//   loopback_client ADDRESS PORT
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
#ifdef _WIN32
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 1;
#endif
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(argv[1], argv[2], &hints, &found) != 0)
        return 1;
    const auto s = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 || ::send(s, "x", 1, 0) != 1)
        return 1;
    freeaddrinfo(found);
    std::printf("connected\n");
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) {}
    return 0;
}

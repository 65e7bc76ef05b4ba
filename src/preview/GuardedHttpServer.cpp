// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuardedHttpServer.h"

#include <algorithm>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <utility>

// process_request() and svr_sock_ are the library's interface for servers built on it, which
// a new version may change: check this class against it before moving to another.
static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4", "GuardedHttpServer is written for cpp-httplib 0.11.4");

namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
constexpr int kSendFlags = 0;
void closeSocket(socket_t sock)
{
    closesocket(sock);
}
void cutSocket(socket_t sock)
{
    shutdown(sock, SD_BOTH);
}
int pollSocket(pollfd *fd, int milliseconds)
{
    return WSAPoll(fd, 1, milliseconds);
}
// Winsock calls are not broken off by signals, so there is nothing to retry here.
bool interrupted()
{
    return false;
}
#else
// A write to a connection the client has closed then fails with an error instead of raising
// SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
void closeSocket(socket_t sock)
{
    close(sock);
}
// Shuts the connection down but leaves the descriptor open: a thread waiting on it wakes, and the
// number cannot pass to another socket until its owner closes it.
void cutSocket(socket_t sock)
{
    shutdown(sock, SHUT_RDWR);
}
int pollSocket(pollfd *fd, int milliseconds)
{
    return poll(fd, 1, milliseconds);
}
// Reads errno, so it must follow the failed call directly, with no other system call between.
bool interrupted()
{
    return errno == EINTR;
}
#endif

// A listening socket whose accept() never blocks (a client may be gone between the wait and it).
void nonBlocking(socket_t sock, bool on)
{
#ifdef _WIN32
    u_long mode = on ? 1 : 0;
    ioctlsocket(sock, FIONBIO, &mode);
#else
    const int flags = fcntl(sock, F_GETFL);
    fcntl(sock, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
#endif
}

// Keeps a socket out of the processes the server starts (CGI scripts).
void notInherited(socket_t sock)
{
#ifdef _WIN32
    SetHandleInformation(reinterpret_cast<HANDLE>(sock), HANDLE_FLAG_INHERIT, 0);
#else
    fcntl(sock, F_SETFD, fcntl(sock, F_GETFD) | FD_CLOEXEC);
#endif
}

// Waits until `sock` can be read (or written) or `deadline` passes; a closed or cut socket
// counts as ready, so that the read or write after it fails at once.
bool waitFor(socket_t sock, short events, Clock::time_point deadline)
{
    for (;;) {
        // Measured again on each turn, so neither an interrupted wait nor the 60-second cap moves
        // the deadline: with 150 seconds left the polls last at most 60, 60 and 30 seconds.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            return false;
        pollfd fd{};
        fd.fd = sock;
        fd.events = events;
        const int ready = pollSocket(&fd, static_cast<int>(std::min<long long>(left, 60 * 1000)));
        if (ready > 0)
            return true;
        if (ready < 0 && !interrupted())
            return false;
    }
}

void addressOf(const sockaddr_storage &address, std::string &ip, int &port)
{
    // Stays empty for any other address family; the caller then gets an empty address and its port
    // unchanged.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(address);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    ip = text;
}

// One connection as the library reads and writes it. While a request's line and headers
// arrive every read waits no later than the head's deadline; after them (the body, the
// answer) each read or write waits its own timeout, as the library's stream does.
class GuardedStream : public httplib::Stream
{
public:
    GuardedStream(socket_t sock, std::chrono::seconds readTimeout, std::chrono::seconds writeTimeout)
        : m_sock(sock),
          m_readTimeout(readTimeout),
          m_writeTimeout(writeTimeout)
    {}

    void startHead(Clock::time_point deadline)
    {
        m_headDeadline = deadline;
        m_inHead = true;
        m_headLines = 0;
    }
    void endHead() { m_inHead = false; }

    // Waits up to the deadline rather than just asking, which is how read() gets its timeout.
    bool is_readable() const override { return waitFor(m_sock, POLLIN, readDeadline()); }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, Clock::now() + m_writeTimeout); }

    ssize_t read(char *ptr, size_t size) override
    {
        // The library reads a head a byte at a time and keeps every header: past Apache's
        // limit of header lines (LimitRequestFields) the head is not read on, and the request
        // is answered 400 as the library answers a head it cannot read.
        if (m_inHead && m_headLines > kMostHeadLines)
            return -1;
        if (!is_readable())
            return -1;
        for (;;) {
            const auto got = recv(m_sock, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
            if (got > 0 && m_inHead)
                m_headLines += std::count(ptr, ptr + got, '\n');
            if (got >= 0 || !interrupted())
                return got;
        }
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_asIs)
            return static_cast<ssize_t>(size); // the library's own answer, after one sent as is
        return send(ptr, size);
    }

    // Writes every byte outside the library's framing; the library's own writes are dropped
    // from now on.
    bool writeAsIs(const char *ptr, size_t size)
    {
        m_asIs = true;
        while (size > 0) {
            const ssize_t sent = send(ptr, size);
            if (sent <= 0)
                return false;
            ptr += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }
    bool wroteAsIs() const { return m_asIs; }

    ssize_t send(const char *ptr, size_t size)
    {
        if (!is_writable())
            return -1;
        for (;;) {
            const auto sent = ::send(m_sock, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)), kSendFlags);
            if (sent >= 0 || !interrupted())
                return sent;
        }
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(m_sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(m_sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }

    socket_t socket() const override { return m_sock; }

private:
    Clock::time_point readDeadline() const
    {
        // The read's own timeout starts anew with every read, the head's deadline does not. With a
        // 5-second timeout and 2 seconds of the head left the wait is 2 seconds, so a client
        // sending single bytes cannot stretch it.
        const auto own = Clock::now() + m_readTimeout;
        return m_inHead ? std::min(own, m_headDeadline) : own;
    }

    socket_t m_sock;
    std::chrono::seconds m_readTimeout;
    std::chrono::seconds m_writeTimeout;
    // The request line, 100 header fields and the blank line after them.
    static constexpr std::ptrdiff_t kMostHeadLines = 1 + 100 + 1;

    Clock::time_point m_headDeadline;
    bool m_inHead = false;
    bool m_asIs = false;
    std::ptrdiff_t m_headLines = 0;
};

} // namespace

namespace {

socket_t loopbackSocket(int family)
{
#ifdef _WIN32
    const socket_t sock = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (sock != INVALID_SOCKET) {
        // No other program may bind the same port while the server has it.
        BOOL exclusive = TRUE;
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive), sizeof exclusive);
    }
#else
    // Without SO_REUSEADDR: no one else may bind the port beside it.
    const socket_t sock = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#endif
    if (sock != INVALID_SOCKET && family == AF_INET6) {
        int only = 1;
        setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char *>(&only), sizeof only);
    }
    return sock;
}

bool addressTaken()
{
#ifdef _WIN32
    const int error = WSAGetLastError();
    // Winsock reports WSAEACCES, not only WSAEADDRINUSE, when another socket holds the port
    // exclusively.
    return error == WSAEADDRINUSE || error == WSAEACCES;
#else
    return errno == EADDRINUSE;
#endif
}

} // namespace

struct GuardedHttpServer::Connection
{
    // What a connection is doing, in the order in which one is closed for a newcomer.
    enum State { Waiting, Head, Answering };

    explicit Connection(socket_t s) : sock(s), since(Clock::now()) {}
    socket_t sock;
    int state = Waiting;
    Clock::time_point since; // of the state
    bool trusted = false;
    bool cut = false;
};

namespace {

// The connection whose request this thread answers.
thread_local GuardedHttpServer::Connection *t_connection = nullptr;
thread_local std::mutex *t_connectionMutex = nullptr;
thread_local GuardedStream *t_stream = nullptr;

#ifndef _WIN32
// The process's soft limit of open descriptors.
int descriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}
#endif

} // namespace

GuardedHttpServer::GuardedHttpServer()
{
    // Every connection held has a thread: the reserve's too.
    m_threads.setMaxThreadCount(kOpenConnections + kBrowserReserve + 8);
}

GuardedHttpServer::~GuardedHttpServer()
{
    cutConnections();
    m_threads.waitForDone();
    if (m_listener != INVALID_SOCKET)
        closeSocket(m_listener);
    if (m_twin != INVALID_SOCKET)
        closeSocket(m_twin);
}

void GuardedHttpServer::setTimes(int keepAliveSeconds, int readSeconds, int writeSeconds)
{
    m_keepAliveSeconds = keepAliveSeconds;
    m_readSeconds = readSeconds;
    m_writeSeconds = writeSeconds;
    set_keep_alive_timeout(keepAliveSeconds);
    set_read_timeout(readSeconds);
    set_write_timeout(writeSeconds);
}

int GuardedHttpServer::bindLoopback()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const socket_t sock = loopbackSocket(AF_INET);
        if (sock == INVALID_SOCKET)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || getsockname(sock, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            closeSocket(sock);
            return 0;
        }
        const socket_t twin = loopbackSocket(AF_INET6);
        sockaddr_in6 address6{};
        address6.sin6_family = AF_INET6;
        address6.sin6_addr = in6addr_loopback;
        address6.sin6_port = address.sin_port;
        if (twin != INVALID_SOCKET
            && ::bind(twin, reinterpret_cast<const sockaddr *>(&address6), sizeof address6) != 0) {
            const bool taken = addressTaken();
            closeSocket(twin);
            if (taken) {
                // Someone holds [::1] at this port: another port.
                closeSocket(sock);
                continue;
            }
            // No IPv6 loopback on this machine: no one can listen there either.
        } else if (twin != INVALID_SOCKET) {
            if (m_twin != INVALID_SOCKET)
                closeSocket(m_twin);
            m_twin = twin;
        }
        if (::listen(sock, SOMAXCONN) != 0) {
            closeSocket(sock);
            return 0;
        }
        nonBlocking(sock, true);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_listener != INVALID_SOCKET)
            closeSocket(m_listener);
        m_listener = sock;
        m_cut = false;
        // The library's answers stream while this is a socket (its "not shutting down").
        svr_sock_ = sock;
        return ntohs(address.sin_port);
    }
    return 0;
}

int GuardedHttpServer::connectionCap()
{
#ifdef _WIN32
    return kOpenConnections;
#else
    const int held = (descriptorLimit() - kWindowDescriptors) / kDescriptorsPerConnection - kBrowserReserve;
    return std::clamp(held, 8, kOpenConnections);
#endif
}

int GuardedHttpServer::openConnections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_open.begin(), m_open.end(), [](const auto &c) { return !c->cut; }));
}

void GuardedHttpServer::serve()
{
    socket_t listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        listener = m_listener;
    }
    while (!m_cut && listener != INVALID_SOCKET) {
        pollfd fd{};
        fd.fd = listener;
        fd.events = POLLIN;
        // cutConnections() wakes the wait (a shut listening socket is ready); the slice is
        // for systems where it does not.
        if (pollSocket(&fd, 100) <= 0)
            continue;
#ifdef _WIN32
        const socket_t sock = ::accept(listener, nullptr, nullptr);
#else
        const socket_t sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
        if (sock == INVALID_SOCKET) {
            // Out of descriptors (which the cap keeps from happening) or a client gone already.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        notInherited(sock);
        nonBlocking(sock, false); // Windows' accept() gives it the listener's mode
        const std::shared_ptr<Connection> connection = admit(sock);
        if (!connection) {
            closeSocket(sock);
            continue;
        }
        m_threads.start([this, connection] { serveConnection(connection); });
    }
    m_threads.waitForDone();
}

std::shared_ptr<GuardedHttpServer::Connection> GuardedHttpServer::admit(socket_t sock)
{
#ifndef _WIN32
    // Descriptors are handed out lowest first: one this high means the window's are next.
    if (static_cast<int>(sock) >= descriptorLimit() - kWindowDescriptors)
        return nullptr;
#endif
    const int cap = connectionCap();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cut)
        return nullptr;
    int anyones = 0;
    int all = 0;
    for (const auto &held : m_open) {
        if (held->cut)
            continue;
        ++all;
        anyones += held->trusted ? 0 : 1;
    }
    if (anyones >= cap || all >= cap + kBrowserReserve) {
        // The newcomer takes the place of the connection that has waited longest for a
        // request of its own (among anyone's, unless the browser's reserve is what is full);
        // one that is being answered is never closed.
        const bool fromAnyones = anyones >= cap;
        Connection *oldest = nullptr;
        for (const auto &held : m_open) {
            if (held->cut || held->state == Connection::Answering || (fromAnyones && held->trusted))
                continue;
            if (!oldest || held->state < oldest->state || (held->state == oldest->state && held->since < oldest->since))
                oldest = held.get();
        }
        if (!oldest)
            return nullptr;
        oldest->cut = true;
        cutSocket(oldest->sock);
    }
    return m_open.emplace_back(std::make_shared<Connection>(sock));
}

void GuardedHttpServer::setState(Connection &connection, int state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    connection.state = state;
    connection.since = Clock::now();
}

void GuardedHttpServer::trustThisConnection()
{
    if (!t_connection || !t_connectionMutex)
        return;
    std::lock_guard<std::mutex> lock(*t_connectionMutex);
    t_connection->trusted = true;
}

bool GuardedHttpServer::writeAsIs(const char *data, size_t size)
{
    return t_stream && t_stream->writeAsIs(data, size);
}

void GuardedHttpServer::cutConnections()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cut = true;
    svr_sock_ = INVALID_SOCKET;
    for (const auto &held : m_open) {
        held->cut = true;
        cutSocket(held->sock);
    }
    if (m_listener != INVALID_SOCKET)
        cutSocket(m_listener);
    if (m_twin != INVALID_SOCKET)
        closeSocket(std::exchange(m_twin, INVALID_SOCKET));
}

void GuardedHttpServer::serveConnection(const std::shared_ptr<Connection> &connection)
{
    const socket_t sock = connection->sock;
    t_connection = connection.get();
    t_connectionMutex = &m_mutex;
    GuardedStream stream(sock, std::chrono::seconds(m_readSeconds.load()), std::chrono::seconds(m_writeSeconds.load()));
    t_stream = &stream;
    constexpr size_t kRequests = CPPHTTPLIB_KEEPALIVE_MAX_COUNT;
    for (size_t count = kRequests; count > 0 && !m_cut; --count) {
        setState(*connection, Connection::Waiting);
        const auto headLimit = m_headLimit.load();
        // The first request's bytes may take the head's whole time; a later one's must start
        // within the keep-alive time.
        const auto waitFirst = count == kRequests ? headLimit
                                                  : std::min<std::chrono::milliseconds>(
                                                        headLimit, std::chrono::seconds(m_keepAliveSeconds.load()));
        if (!waitFor(sock, POLLIN, Clock::now() + waitFirst))
            break;
        setState(*connection, Connection::Head);
        stream.startHead(Clock::now() + headLimit);
        bool closed = false;
        const bool ok = process_request(stream, count == 1, closed, [&](httplib::Request &) {
            stream.endHead();
            setState(*connection, Connection::Answering);
        });
        if (!ok || closed || stream.wroteAsIs())
            break;
    }
    t_connection = nullptr;
    t_stream = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.remove(connection);
    }
    cutSocket(sock);
    closeSocket(sock);
}

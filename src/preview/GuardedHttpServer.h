// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <httplib.h>

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>

// cpp-httplib (Debian 12's 0.11.4) reads and writes the requests; the connections are this
// class's own: it listens, accepts and holds them, so that no number of connections another
// user opens can stall the user's browser or take the window's descriptors. The library is
// used through its public types (Stream, Request, Response, the handlers) and the one
// function it gives servers built on it, process_request(), as its own SSL server does; its
// private accept loop and connection handling are not used, nor overridden.
//
// What the class adds to the library:
// - a listening socket on 127.0.0.1 with the system's largest backlog (the library's is 5, so
//   a burst of connections loses SYNs to the kernel), and the same port of [::1] held;
// - a cap on connections: kOpenConnections anyone's, and kBrowserReserve more for connections
//   that have shown the browser's cookie (see trustThisConnection()); a connection past the
//   cap closes the one that has waited longest for a request (an idle one, else one whose head
//   is still coming in), or is refused when every one is answering a request; and fewer where
//   the process's descriptor limit is low, keeping kWindowDescriptors of them for the window;
// - a bound on the time a request's line and headers may take to arrive, however slowly they
//   trickle in (a client that sends a byte now and then is cut off instead of holding a
//   thread), and on the header fields;
// - a way to cut every connection at once, so that stopping never waits for a client.
class GuardedHttpServer : public httplib::Server
{
public:
    static constexpr int kOpenConnections = 256;
    static constexpr int kBrowserReserve = 64;
    static constexpr int kWindowDescriptors = 256;
    // The socket and the three pipes of the script it runs.
    static constexpr int kDescriptorsPerConnection = 4;

    GuardedHttpServer();
    ~GuardedHttpServer() override;

    // Binds a new socket to 127.0.0.1 at a free port and listens; gives the port, or 0. The
    // same port of [::1] is bound too, without listening: a browser tries a localhost name's
    // IPv6 address first, and another user listening there would get what the browser sends.
    // Held by the server, the IPv6 port refuses every connection at once and the browser turns
    // to 127.0.0.1.
    int bindLoopback();

    // How long a request's line and headers may take to arrive, from the connection's first
    // byte (or the end of the request before it on the same connection).
    void setHeadLimit(std::chrono::milliseconds limit) { m_headLimit = limit; }
    // How long a connection may wait for its next request, and each read and write after a
    // head; also what the library's Keep-Alive header says.
    void setTimes(int keepAliveSeconds, int readSeconds, int writeSeconds);

    // Accepts and answers connections (each on a thread of its own) until cutConnections();
    // returns once every connection has ended.
    void serve();

    // Closes the listening socket, every connection in progress and those accepted from now
    // on; the handlers still running see their client gone; gives up the IPv6 port. For
    // stopping.
    void cutConnections();

    // Called on a request's thread, once the request has shown the browser's cookie: its
    // connection is the browser's, counted in the reserve and closed for no newcomer.
    static void trustThisConnection();

    // Called on a request's thread: writes `size` bytes to the client as they are, outside the
    // library's framing. From the first such write the library's own answer to the request
    // is dropped and the connection ends after it: an answer with no framing of its own ends
    // with its connection (as a server passes an nph- script's output). False when the
    // client is gone.
    static bool writeAsIs(const char *data, size_t size);

    // How many connections are held now, whose they are: for tests and the bench.
    int openConnections() const;

    // The most connections held at once, as the descriptor limit allows.
    static int connectionCap();

    struct Connection; // one held, with what it is doing

private:
    // The newcomer held, or none when it is to be refused.
    std::shared_ptr<Connection> admit(socket_t sock);
    void serveConnection(const std::shared_ptr<Connection> &connection);
    void setState(Connection &connection, int state);

    std::atomic<std::chrono::milliseconds> m_headLimit{std::chrono::seconds(5)};
    std::atomic<int> m_keepAliveSeconds{1};
    std::atomic<int> m_readSeconds{10};
    std::atomic<int> m_writeSeconds{30};
    std::atomic_bool m_cut{false};
    mutable std::mutex m_mutex;
    std::list<std::shared_ptr<Connection>> m_open; // in the order they came
    socket_t m_listener = INVALID_SOCKET;
    socket_t m_twin = INVALID_SOCKET; // [::1] at the server's port
    QThreadPool m_threads;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

// cpp-httplib's server with what a server on a shared machine needs and the library (0.11)
// lacks: a listening socket on 127.0.0.1 with the system's largest backlog (the library's is
// 5, so a burst of connections loses SYNs to the kernel), a bound on the time a connection
// may take to send its request line and headers (a client that sends a byte now and then
// is cut off instead of holding a thread), and a way to cut every connection at once, so
// that stopping never waits for a client.
class GuardedHttpServer : public httplib::Server
{
public:
    ~GuardedHttpServer() override;

    // Binds a new socket to 127.0.0.1 at a free port; gives the port, or 0. The same port of
    // [::1] is bound too, without listening: a browser tries a localhost name's IPv6 address
    // first, and another user listening there would get what the browser sends. Held by the
    // server, the IPv6 port refuses every connection at once and the browser turns to 127.0.0.1.
    int bindLoopback();

    // How long a request's line and headers may take to arrive, from the connection's first
    // byte (or the end of the request before it on the same connection).
    void setHeadLimit(std::chrono::milliseconds limit) { m_headLimit = limit; }

    // Closes every connection in progress, and those accepted from now on; the handlers
    // still running see their client gone; gives up the IPv6 port. For stopping.
    void cutConnections();

private:
    bool process_and_close_socket(socket_t sock) override;

    std::atomic<std::chrono::milliseconds> m_headLimit{std::chrono::seconds(5)};
    std::atomic_bool m_cut{false};
    std::mutex m_mutex;
    std::set<socket_t> m_open;
    socket_t m_twin = INVALID_SOCKET; // [::1] at the server's port
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Who holds the other end of a TCP connection on this machine: the user whose program made
// the client's socket. A secret a server hands out can be seen by other users (a browser sends
// a cookie and the host name to every port of that host, and any local user may listen on
// one); a server that answers only its own user's programs makes a caught secret useless.
//
// Linux asks the kernel for the one socket of the connection's addresses (sock_diag netlink),
// in one step however many connections are open. Windows finds the client's process in the
// table of connections and compares the user of its token with ours.
class LoopbackPeer
{
public:
    enum class Owner {
        ThisUser,  // the client's socket is ours
        OtherUser, // another user's
        Unknown,   // no such live socket (the client has closed it), or the lookup failed
        Untold,    // this system has no way to tell
    };

    // The socket whose own address is `peerAddress`:`peerPort` and whose far end is
    // `localAddress`:`localPort` (a server's view of an accepted connection, with addresses
    // as text: "127.0.0.1", "::1", "::ffff:127.0.0.1").
    static LoopbackPeer find(const QByteArray &peerAddress, quint16 peerPort, const QByteArray &localAddress,
                             quint16 localPort);

    Owner owner() const { return m_owner; }
    // The other user, for a log line: "nobody (uid 65534)"; a Windows account's name.
    QString user() const { return m_user; }
    // Why the owner is Unknown or Untold, in the system's words where it gave some.
    QString problem() const { return m_problem; }

private:
    Owner m_owner = Owner::Unknown;
    QString m_user;
    QString m_problem;
};

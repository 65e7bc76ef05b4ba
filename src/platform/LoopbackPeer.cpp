// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackPeer.h"

#include <QtGlobal>

#include <cstring>

#if defined(Q_OS_WIN)
// winsock2.h before windows.h, and iphlpapi.h after both.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <vector>
#elif defined(Q_OS_LINUX)
#include <arpa/inet.h>
#include <cerrno>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {

#if defined(Q_OS_WIN) || defined(Q_OS_LINUX)

struct Endpoint
{
    int family = AF_UNSPEC;
    unsigned char address[16] = {};
    int addressSize = 0;
    quint16 port = 0;
};

// An address as text. An IPv4-mapped IPv6 address is the IPv4 address it stands for: a
// dual-stack server sees an IPv4 client that way, and the client's own socket is IPv4.
bool parse(const QByteArray &text, quint16 port, Endpoint *out)
{
    out->port = port;
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1) {
        out->family = AF_INET;
        out->addressSize = 4;
        std::memcpy(out->address, &v4, 4);
        return true;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(&v6, mapped, sizeof mapped) == 0) {
        out->family = AF_INET;
        out->addressSize = 4;
        std::memcpy(out->address, reinterpret_cast<const unsigned char *>(&v6) + 12, 4);
        return true;
    }
    out->family = AF_INET6;
    out->addressSize = 16;
    std::memcpy(out->address, &v6, 16);
    return true;
}

// Both ends of one connection, of one family; else why not in `problem`.
bool parsePair(const QByteArray &peerAddress, quint16 peerPort, const QByteArray &localAddress, quint16 localPort,
               Endpoint *client, Endpoint *server, QString *problem)
{
    if (parse(peerAddress, peerPort, client) && parse(localAddress, localPort, server)
        && client->family == server->family)
        return true;
    *problem = QStringLiteral("адрес соединения непонятен (%1 → %2)")
                   .arg(QString::fromLatin1(peerAddress), QString::fromLatin1(localAddress));
    return false;
}

#endif

} // namespace

#if defined(Q_OS_LINUX)

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString userName(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    const QString number = QStringLiteral("uid %1").arg(uid);
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return number;
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(found->pw_name), number);
}

} // namespace

LoopbackPeer LoopbackPeer::find(const QByteArray &peerAddress, quint16 peerPort, const QByteArray &localAddress,
                                quint16 localPort)
{
    LoopbackPeer peer;
    Endpoint client;
    Endpoint server;
    if (!parsePair(peerAddress, peerPort, localAddress, localPort, &client, &server, &peer.m_problem))
        return peer;
    const int sock = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (sock < 0) {
        peer.m_problem = QStringLiteral("система не ответила, чьё соединение: ") + systemError(errno);
        return peer;
    }
    // The kernel answers at once; a bound keeps a thread from waiting for good all the same.
    timeval limit{2, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    // One socket asked for by its four addresses (no dump of them all): the client's, seen
    // from its side, so the source is the client's address and the destination ours.
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = static_cast<__u8>(client.family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(client.port);
    message.request.id.idiag_dport = htons(server.port);
    std::memcpy(message.request.id.idiag_src, client.address, client.addressSize);
    std::memcpy(message.request.id.idiag_dst, server.address, server.addressSize);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;

    alignas(nlmsghdr) char answer[8192];
    ssize_t size = -1;
    if (::sendto(sock, &message, sizeof message, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel)
        == ssize_t(sizeof message)) {
        do
            size = ::recv(sock, answer, sizeof answer, 0);
        while (size < 0 && errno == EINTR);
    }
    const int sendOrReceive = errno;
    ::close(sock);
    if (size < 0) {
        peer.m_problem = QStringLiteral("система не ответила, чьё соединение: ") + systemError(sendOrReceive);
        return peer;
    }

    int left = static_cast<int>(size);
    for (auto *part = reinterpret_cast<nlmsghdr *>(answer); NLMSG_OK(part, left); part = NLMSG_NEXT(part, left)) {
        if (part->nlmsg_type == NLMSG_ERROR && part->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
            const int error = -static_cast<const nlmsgerr *>(NLMSG_DATA(part))->error;
            peer.m_problem = error == ENOENT
                                 ? QStringLiteral("в системе нет сокета клиента")
                                 : QStringLiteral("система не сказала, чьё соединение: ") + systemError(error);
            return peer;
        }
        if (part->nlmsg_type != SOCK_DIAG_BY_FAMILY || part->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(part));
        // The lookup falls back on a listening socket at the client's port, and tells a closed
        // connection (TIME_WAIT) with uid 0: only the client's own live socket counts, one that
        // a program still holds (it has an inode) at exactly these addresses.
        const bool exact = socket->idiag_family == client.family && ntohs(socket->id.idiag_sport) == client.port
                           && ntohs(socket->id.idiag_dport) == server.port
                           && std::memcmp(socket->id.idiag_src, client.address, client.addressSize) == 0
                           && std::memcmp(socket->id.idiag_dst, server.address, server.addressSize) == 0;
        if (!exact || socket->idiag_inode == 0) {
            peer.m_problem = QStringLiteral("клиент уже закрыл соединение");
            return peer;
        }
        peer.m_owner = socket->idiag_uid == geteuid() ? Owner::ThisUser : Owner::OtherUser;
        peer.m_user = userName(socket->idiag_uid);
        return peer;
    }
    peer.m_problem = QStringLiteral("система не сказала, чьё соединение");
    return peer;
}

#elif defined(Q_OS_WIN)

namespace {

QString systemError(DWORD error)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("ошибка %1").arg(error);
    LocalFree(text);
    return message;
}

// The process that holds the client's end of the connection; 0 when none is listed (and
// then `problem` says why). `live` tells whether the row is of a connection still open: a
// closed one (TIME_WAIT, or FIN_WAIT once its program has closed it) has no process any more.
DWORD clientProcess(const Endpoint &client, const Endpoint &server, bool *live, QString *problem)
{
    *live = false;
    std::vector<char> table;
    DWORD size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between asking its size and reading it.
    for (int attempt = 0; attempt < 8 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        table.resize(size + 4096);
        size = static_cast<DWORD>(table.size());
        status = GetExtendedTcpTable(table.data(), &size, FALSE, static_cast<ULONG>(client.family),
                                     TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (status != NO_ERROR) {
        *problem = QStringLiteral("система не дала таблицу соединений: ") + systemError(status);
        return 0;
    }
    const auto port = [](DWORD field) { return ntohs(static_cast<u_short>(field)); };
    if (client.family == AF_INET) {
        const auto *rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(table.data());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID &row = rows->table[i];
            if (port(row.dwLocalPort) == client.port && port(row.dwRemotePort) == server.port
                && std::memcmp(&row.dwLocalAddr, client.address, 4) == 0
                && std::memcmp(&row.dwRemoteAddr, server.address, 4) == 0) {
                *live = row.dwState == MIB_TCP_STATE_ESTAB;
                return row.dwOwningPid;
            }
        }
    } else {
        const auto *rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID *>(table.data());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID &row = rows->table[i];
            if (port(row.dwLocalPort) == client.port && port(row.dwRemotePort) == server.port
                && std::memcmp(row.ucLocalAddr, client.address, 16) == 0
                && std::memcmp(row.ucRemoteAddr, server.address, 16) == 0) {
                *live = row.dwState == MIB_TCP_STATE_ESTAB;
                return row.dwOwningPid;
            }
        }
    }
    *problem = QStringLiteral("в таблице соединений нет клиента");
    return 0;
}

// The user of a process's token (TOKEN_USER with its SID), empty when it cannot be read.
std::vector<char> tokenUser(HANDLE process, QString *problem)
{
    HANDLE token = nullptr;
    std::vector<char> user;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        *problem = systemError(GetLastError());
        return user;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
        *problem = systemError(GetLastError());
        user.clear();
    }
    CloseHandle(token);
    return user;
}

QString accountName(PSID sid)
{
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return QStringLiteral("другой пользователь");
    return QString::fromWCharArray(domain) + QLatin1Char('\\') + QString::fromWCharArray(name);
}

} // namespace

LoopbackPeer LoopbackPeer::find(const QByteArray &peerAddress, quint16 peerPort, const QByteArray &localAddress,
                                quint16 localPort)
{
    LoopbackPeer peer;
    Endpoint client;
    Endpoint server;
    if (!parsePair(peerAddress, peerPort, localAddress, localPort, &client, &server, &peer.m_problem))
        return peer;
    bool live = false;
    const DWORD pid = clientProcess(client, server, &live, &peer.m_problem);
    if (pid == 0 && live) {
        // Windows lists every open connection with its process. Wine lists none for a program
        // outside Wine, nor for a socket that only its server holds yet: there the system does
        // not say, and the connection is let in as it was before this check.
        peer.m_owner = Owner::Untold;
        peer.m_problem = QStringLiteral("система не назвала процесс клиента");
        return peer;
    }
    if (pid == 0) {
        if (peer.m_problem.isEmpty())
            peer.m_problem = QStringLiteral("клиент уже закрыл соединение");
        return peer;
    }
    if (pid == GetCurrentProcessId()) {
        peer.m_owner = Owner::ThisUser;
        return peer;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        peer.m_problem = QStringLiteral("система не дала узнать владельца процесса %1: %2")
                             .arg(pid)
                             .arg(systemError(GetLastError()));
        return peer;
    }
    QString problem;
    std::vector<char> theirs = tokenUser(process, &problem);
    CloseHandle(process);
    std::vector<char> ours = tokenUser(GetCurrentProcess(), &problem);
    if (theirs.empty() || ours.empty()) {
        peer.m_problem = QStringLiteral("система не дала узнать владельца процесса %1: %2").arg(pid).arg(problem);
        return peer;
    }
    const PSID theirSid = reinterpret_cast<TOKEN_USER *>(theirs.data())->User.Sid;
    const PSID ourSid = reinterpret_cast<TOKEN_USER *>(ours.data())->User.Sid;
    peer.m_owner = EqualSid(theirSid, ourSid) ? Owner::ThisUser : Owner::OtherUser;
    peer.m_user = accountName(theirSid);
    return peer;
}

#else

LoopbackPeer LoopbackPeer::find(const QByteArray &, quint16, const QByteArray &, quint16)
{
    LoopbackPeer peer;
    peer.m_owner = Owner::Untold;
    peer.m_problem = QStringLiteral("эта система не говорит, чьё соединение");
    return peer;
}

#endif

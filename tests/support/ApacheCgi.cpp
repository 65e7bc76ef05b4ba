// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApacheCgi.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Port and address are stored in network byte order, as the socket calls expect. Port 0 is valid
// here too: bind() then lets the system choose one.
sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port the system hands out as free; the server takes it a moment later.
quint16 freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    // In and out: getsockname() reads the room available from it and writes back the size it used.
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    // getsockname() has replaced the 0 in `address` with the port actually bound, still in network
    // byte order.
    return ntohs(address.sin_port);
}

// A completed TCP connect is enough: no request is sent, so true means that something listens on
// the port, not that a page can be served.
bool answers(quint16 port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool connected = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

} // namespace

ApacheCgi::ApacheCgi(const QString &cgiFolder, Kind kind) : m_cgiFolder(cgiFolder), m_kind(kind) {}

ApacheCgi::~ApacheCgi()
{
    // The state check also guards the signal: processId() is 0 without a process, and kill() with
    // 0 would hit the test's own process group. The negated number reaches the whole group, which
    // exists under that number because start() has the child call setsid().
    if (m_process.state() != QProcess::NotRunning) {
        // SIGTERM to its session: Apache ends its children and itself (unshare, which it runs
        // under with suEXEC, ignores the signal and ends with it).
        ::kill(-static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000))
            ::kill(-static_cast<pid_t>(m_process.processId()), SIGKILL);
        // Returns at once if the process has already ended; after a SIGKILL it lets QProcess
        // collect it before m_process is destroyed.
        m_process.waitForFinished(2000);
    }
}

// Picks the path by the same rule as the ErrorLog line in start(). A log that cannot be opened
// reads as empty.
QByteArray ApacheCgi::errorLog() const
{
    QFile log(m_errorLog.isEmpty() ? m_root.filePath(QStringLiteral("error.log")) : m_errorLog);
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

QByteArray ApacheCgi::suexecLog() const
{
    // Lies below the `throwaway` folder that start() hands to suexec_root.sh.
    QFile log(m_root.filePath(QStringLiteral("throwaway/upper/var/log/apache2/suexec.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool ApacheCgi::start()
{
    if (!QFile::exists(QLatin1String(kProgram))) {
        m_error = QStringLiteral("%1 is not installed (Debian: apache2-bin)").arg(QLatin1String(kProgram));
        return false;
    }
    const bool suexec = m_kind == Kind::Suexec;
    if (suexec && !QFile::exists(QLatin1String(kSuexec))) {
        m_error = QStringLiteral("%1 is not installed (Debian: apache2-suexec-pristine)").arg(QLatin1String(kSuexec));
        return false;
    }
    // suEXEC runs only scripts under its document root, /var/www: the folder is seen there.
    const QString served = suexec ? QStringLiteral("/var/www/korvel/cgi-bin") : m_cgiFolder;
    const QString modules = QStringLiteral("/usr/lib/apache2/modules");
    // Another program can take the port between freePort() closing its probe and Apache binding
    // it, so a server that does not come up gets new ports and a rewritten configuration, five
    // times at most. A configuration that cannot be written or a program that cannot be launched
    // returns at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        QFile config(m_root.filePath(QStringLiteral("httpd.conf")));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = config.errorString();
            return false;
        }
        QString text = QStringLiteral(
                           "ServerRoot \"%1\"\n"
                           "ServerName 127.0.0.1\n"
                           "Listen 127.0.0.1:%2\n"
                           "PidFile \"%1/httpd.pid\"\n"
                           "DefaultRuntimeDir \"%1\"\n"
                           "ErrorLog \"%5\"\n"
                           "LogLevel info\n"
                           "LoadModule mpm_prefork_module %3/mod_mpm_prefork.so\n"
                           "LoadModule authz_core_module %3/mod_authz_core.so\n"
                           "LoadModule alias_module %3/mod_alias.so\n"
                           "LoadModule cgi_module %3/mod_cgi.so\n"
                           "StartServers 1\nMinSpareServers 1\nMaxSpareServers 2\n"
                           "ScriptAlias /cgi-bin/ \"%4/\"\n"
                           "<Directory \"%4\">\n  Require all granted\n</Directory>\n")
                           .arg(m_root.path())
                           .arg(m_port)
                           .arg(modules, served,
                                m_errorLog.isEmpty() ? m_root.filePath(QStringLiteral("error.log")) : m_errorLog);
        // Only a server started by root can change its user, so an ordinary user's configuration
        // names none.
        if (suexec)
            text += QStringLiteral("LoadModule suexec_module %1/mod_suexec.so\nUser www-data\nGroup www-data\n"
                                   "SuexecUserGroup nobody nogroup\n")
                        .arg(modules);
        else if (::geteuid() == 0)
            text += QStringLiteral("User nobody\nGroup nogroup\n");
        if (!m_certificate.isEmpty()) {
            // The first probe is already closed, so the system may hand out the same number again;
            // two Listen lines for one address and port would keep Apache from starting.
            do
                m_tlsPort = freePort();
            while (m_tlsPort == m_port);
            text += QStringLiteral("LoadModule socache_shmcb_module %1/mod_socache_shmcb.so\n"
                                   "LoadModule ssl_module %1/mod_ssl.so\n"
                                   "Listen 127.0.0.1:%2 https\n"
                                   "<VirtualHost 127.0.0.1:%2>\n  SSLEngine on\n"
                                   "  SSLCertificateFile \"%3\"\n  SSLCertificateKeyFile \"%4\"\n</VirtualHost>\n")
                        .arg(modules)
                        .arg(m_tlsPort)
                        .arg(m_certificate, m_key);
        }
        config.write(text.toUtf8());
        // Closing flushes the text to disk before Apache reads it; fileName() stays valid
        // afterwards.
        config.close();
        // As a service starts it: the short PATH of the init system, nothing of the test's.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A session of its own: at its end Apache signals its whole process group.
        m_process.setChildProcessModifier([] { ::setsid(); });
        // With FOREGROUND Apache does not detach, so the state and process number in m_process
        // keep following the running server.
        const QStringList apache{QLatin1String(kProgram), QStringLiteral("-f"), config.fileName(),
                                 QStringLiteral("-DFOREGROUND")};
        // The mount namespace is private, so what is mounted inside does not spread to the
        // machine. The script receives three folders, then the Apache command line.
        if (suexec)
            m_process.start(QStringLiteral("unshare"),
                            QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                        QStringLiteral("--fork"), QStringLiteral("--"),
                                        QStringLiteral(KORVEL_TEST_SUPPORT "/suexec_root.sh"),
                                        m_root.filePath(QStringLiteral("throwaway")), m_cgiFolder, m_root.path()}
                                + apache);
        else
            m_process.start(apache.first(), apache.mid(1));
        // Tells only that the program was launched, which with suEXEC is `unshare`; whether Apache
        // accepts its configuration shows in the polling below.
        if (!m_process.waitForStarted(10000)) {
            m_error = m_process.errorString();
            return false;
        }
        const QDeadlineTimer deadline(30000);
        // m_tlsPort stays 0 without a certificate, and then the plain port alone decides.
        const auto up = [this] { return answers(m_port) && (m_tlsPort == 0 || answers(m_tlsPort)); };
        // waitForFinished(50) serves as the pause between probes and cuts it short when the server
        // exits, so a failed start does not use up the 30 seconds.
        while (m_process.state() == QProcess::Running && !deadline.hasExpired() && !up())
            m_process.waitForFinished(50);
        // An answer alone is not proof, since another program may hold the port: the process must
        // be running as well.
        if (m_process.state() == QProcess::Running && up())
            return true;
        if (m_process.state() != QProcess::NotRunning)
            ::kill(-static_cast<pid_t>(m_process.processId()), SIGKILL);
        // QProcess must be back at NotRunning before the next attempt can start it again.
        m_process.waitForFinished(2000);
        // Stays set even if a later attempt succeeds, so error() means something only after
        // start() returned false.
        m_error = QStringLiteral("apache2 did not come up: %1").arg(QString::fromUtf8(errorLog()));
    }
    return false;
}

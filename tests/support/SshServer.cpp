// SPDX-License-Identifier: GPL-3.0-or-later
#include "SshServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs a private sshd out of one temporary folder and takes it down again with the processes it
// spawned. start() settles the account through makeUser(), generates the keys, writes the
// configuration and returns an empty string only once both ports accept connections. The key,
// fingerprint and log methods read files that start() puts in that folder, so they mean something
// only after it. stop() kills the sessions before the listener, and the destructor deletes the
// account after that. Whether an account is made, given a password or given files depends on the
// effective user being root.
const QString kSshd = QStringLiteral("/usr/sbin/sshd");
const QString kTestUser = QStringLiteral("korvelpub");

// The port stays 0 in the address given to bind(), so the kernel picks a free one and
// getsockname() reads it back. The socket is closed before returning, which leaves the port for
// sshd to bind. A failure gives 0.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// One probe of start()'s wait: a connection made and dropped at once, without a word of SSH.
bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// The process ids whose parent is `parent`, from /proc.
QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this open; it is passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // A line reads like "812 (some name) S 640 ...". The name may itself hold blanks and
        // brackets, so the text is cut after the last bracket: fields[0] is then the state "S" and
        // fields[1] the parent, 640.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            found << pid;
    }
    return found;
}

// The users whose names are `prefix` and a number, from the system's user database.
QStringList usersNamed(const QString &prefix)
{
    QStringList names;
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly))
        return names;
    // With the prefix "korvelpub" the line "korvelpub812:x:..." gives "korvelpub812", while a
    // plain "korvelpub" does not match, since a digit is required.
    const QRegularExpression name(QStringLiteral("^(%1[0-9]+):").arg(prefix));
    for (const QByteArray &line : passwd.readAll().split('\n')) {
        const QRegularExpressionMatch match = name.match(QString::fromUtf8(line));
        if (match.hasMatch())
            names << match.captured(1);
    }
    return names;
}

} // namespace

SshServer::SshServer()
{
    // The server's user must reach its folder.
    QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

SshServer::~SshServer()
{
    // The server goes first: userdel refuses an account that still has processes running.
    stop();
    if (m_madeUser)
        run(QStringLiteral("userdel"), {m_user});
}

QString SshServer::run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    // Error output is merged in, so the text returned for a failure carries what the program
    // complained of.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return QStringLiteral("%1 did not start").arg(program);
    process.write(input);
    // Closing the channel gives the program its end of input; chpasswd reads until then.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 %2 failed: %3")
            .arg(program, arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
    return QString();
}

void SshServer::makeUser()
{
    // Without root no account can be made, so the tests log in as whoever runs them and m_password
    // stays empty, which start() turns into "PasswordAuthentication no".
    if (::geteuid() != 0) {
        m_user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        return;
    }
    // One left by a test program that was killed (its process gone) is deleted first.
    for (const QString &left : usersNamed(kTestUser)) {
        const pid_t pid = pid_t(left.mid(kTestUser.size()).toLong());
        // Signal 0 delivers nothing and only asks whether the process exists. Just ESRCH counts as
        // gone, since EPERM would mean a live process of someone else's. For "korvelpub812" the
        // process asked about is 812.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            run(QStringLiteral("userdel"), {left});
    }
    // A user of this run's own: test programs that run at once must not share one's password.
    m_user = kTestUser + QString::number(::getpid());
    // m_madeUser is set only on this path, so the destructor leaves alone an account that was
    // there before.
    if (::getpwnam(m_user.toLocal8Bit().constData()) == nullptr) {
        run(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-d"), m_folder.path(),
                                        QStringLiteral("-s"), QStringLiteral("/bin/sh"), m_user});
        m_madeUser = true;
    }
    // Base 36 gives digits and small letters only, so the password cannot hold the colon or line
    // end that separate the fields chpasswd reads.
    m_password = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    run(QStringLiteral("chpasswd"), {}, (m_user + QLatin1Char(':') + m_password).toUtf8());
}

bool SshServer::installed()
{
    return QFile::exists(kSshd);
}

QString SshServer::start()
{
    makeUser();
    // Only user_key becomes authorized below, which is what makes stranger_key one that is
    // refused. other_host_key is never served; changedKnownHostsLine() quotes it.
    for (const char *key : {"host_key", "other_host_key", "user_key", "stranger_key"}) {
        const QString error = run(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"),
                                                                 QStringLiteral("ed25519"), QStringLiteral("-N"),
                                                                 QString(), QStringLiteral("-f"),
                                                                 path(QLatin1String(key))});
        if (!error.isEmpty())
            return error;
    }
    QFile::copy(path(QStringLiteral("user_key.pub")), path(QStringLiteral("authorized_keys")));
    QDir(m_folder.path()).mkdir(QStringLiteral("www"));
    // chown is not recursive here, so www needs this call besides the one for the whole folder.
    chownToUser(remoteFolder());
    if (::geteuid() == 0) {
        QDir().mkpath(QStringLiteral("/run/sshd")); // the privilege separation folder
        chownToUser(m_folder.path());
    }

    m_port = freeLoopbackPort();
    // The first port was released when its socket closed, so the kernel may hand out the same one
    // again; the loop asks until they differ.
    do
        m_sftpOnlyPort = freeLoopbackPort();
    while (m_sftpOnlyPort == m_port);
    // The arg() calls fill the lowest numbers first: %1, then %2 to %6 in one call, then both %7.
    // The Match block has to stay last, because it reaches to the end of the file and would take
    // in any setting put after it.
    const QString config = QStringLiteral("Port %1\nPort %7\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\n"
                                          "AuthorizedKeysFile %4\nStrictModes no\nUsePAM no\n"
                                          "PasswordAuthentication %5\nKbdInteractiveAuthentication no\n"
                                          "AllowUsers %6\nSubsystem sftp internal-sftp\nLogLevel VERBOSE\n"
                                          "Match LocalPort %7\n  ForceCommand internal-sftp\n")
                               .arg(m_port)
                               .arg(path(QStringLiteral("host_key")), path(QStringLiteral("sshd.pid")),
                                    path(QStringLiteral("authorized_keys")),
                                    m_password.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes"), m_user)
                               .arg(m_sftpOnlyPort);
    writeFile(path(QStringLiteral("sshd_config")), config.toUtf8());
    m_sshd.setProcessChannelMode(QProcess::MergedChannels);
    m_sshd.setStandardOutputFile(path(QStringLiteral("sshd.log")));
    // -D keeps sshd in the foreground, so m_sshd is the listener itself and its id is the parent
    // of the connections. -e sends the log to the error output, merged into the sshd.log that
    // log() reads.
    m_sshd.start(kSshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), path(QStringLiteral("sshd_config"))});
    if (!m_sshd.waitForStarted())
        return QStringLiteral("sshd did not start");
    // Ready once it accepts a connection (or given up on when it ends or takes a minute).
    const QDeadlineTimer deadline(60000);
    // Both listeners must answer, since a test may use either port as soon as start() returns.
    while (!accepts(m_port) || !accepts(m_sftpOnlyPort)) {
        if (m_sshd.state() != QProcess::Running || deadline.hasExpired())
            return QStringLiteral("sshd is not listening: %1").arg(log());
        QThread::msleep(20);
    }
    return QString();
}

void SshServer::stop()
{
    // Besides sparing a second stop, this keeps killConnections() from running with process id 0,
    // the parent /proc names for the system's first processes.
    if (m_sshd.state() == QProcess::NotRunning)
        return;
    // Sessions outlive the listener in sshd, and once it is gone they have another parent and
    // cannot be found through it.
    killConnections();
    m_sshd.terminate();
    if (!m_sshd.waitForFinished(10000))
        m_sshd.kill();
    m_sshd.waitForFinished();
}

void SshServer::killConnections()
{
    QList<qint64> todo = childrenOf(m_sshd.processId());
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeFirst();
        // The children are looked up before the kill: afterwards they would be handed to another
        // parent and be lost to the search.
        todo += childrenOf(pid);
        ::kill(pid_t(pid), SIGKILL);
    }
}

QString SshServer::hostKeyFingerprint() const
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                               QStringLiteral("-f"), path(QStringLiteral("host_key.pub"))});
    keygen.waitForFinished();
    // ssh-keygen prints "256 SHA256:... comment (ED25519)"; the second field is the fingerprint.
    return QString::fromLatin1(keygen.readAll()).section(QLatin1Char(' '), 1, 1);
}

QString SshServer::changedKnownHostsLine() const
{
    QFile other(path(QStringLiteral("other_host_key.pub")));
    other.open(QIODevice::ReadOnly);
    const QList<QByteArray> fields = other.readAll().trimmed().split(' ');
    return QStringLiteral("[%1]:%2 %3 %4\n").arg(host()).arg(m_port).arg(QString::fromLatin1(fields.value(0)),
                                                                         QString::fromLatin1(fields.value(1)));
}

void SshServer::writeAsUser(const QString &path, const QByteArray &bytes) const
{
    // The running process writes the file and then gives it away; without root it already belongs
    // to the right user.
    writeFile(path, bytes);
    chownToUser(path);
}

void SshServer::chownToUser(const QString &path) const
{
    if (::geteuid() == 0)
        run(QStringLiteral("chown"), {m_user, path});
}

QString SshServer::log() const
{
    QFile file(path(QStringLiteral("sshd.log")));
    file.open(QIODevice::ReadOnly);
    return QString::fromLocal8Bit(file.readAll());
}

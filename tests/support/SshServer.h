// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real OpenSSH server for the publish tests: Debian's sshd started as `sshd -D -f CONFIG` on
// a free loopback port, with a host key, an authorized Ed25519 key and an SFTP folder of its
// own in a temporary folder; stopped by the destructor. Run as root it logs in a user of its
// own, made for the run with a password (and removed after); otherwise the user running the
// test, by key only (an sshd that is not root cannot check passwords).
class SshServer
{
public:
    SshServer();
    ~SshServer();
    SshServer(const SshServer &) = delete;
    SshServer &operator=(const SshServer &) = delete;

    // Whether the machine has an sshd to start.
    static bool installed();
    // Empty when the server runs; otherwise why not.
    QString start();
    void stop();
    // Ends every connection the hard way (SIGKILL to the server's children).
    void killConnections();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    // A second port of the same server where the account gets SFTP only (ForceCommand internal-sftp).
    int sftpOnlyPort() const { return m_sftpOnlyPort; }
    QString user() const { return m_user; }
    // Empty unless the server checks passwords (run as root).
    QString password() const { return m_password; }
    // The private key that the server lets in, and one that it does not know.
    QString userKey() const { return path(QStringLiteral("user_key")); }
    QString strangerKey() const { return path(QStringLiteral("stranger_key")); }
    // The folder that the tests publish to, the user's own.
    QString remoteFolder() const { return path(QStringLiteral("www")); }
    // "SHA256:…" of the server's host key.
    QString hostKeyFingerprint() const;
    // A known_hosts line naming this server with another key: a changed host key.
    QString changedKnownHostsLine() const;

    // As the server's user: writes a file, or makes a folder unwritable.
    void writeAsUser(const QString &path, const QByteArray &bytes) const;
    void chownToUser(const QString &path) const;

    QString path(const QString &name) const { return m_folder.filePath(name); }
    QString log() const;

private:
    static QString run(const QString &program, const QStringList &arguments, const QByteArray &input = {});
    void makeUser();

    QTemporaryDir m_folder;
    QProcess m_sshd;
    int m_port = 0;
    int m_sftpOnlyPort = 0;
    QString m_user;
    QString m_password;
    bool m_madeUser = false;
};

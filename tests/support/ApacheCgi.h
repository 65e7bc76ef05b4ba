// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Apache httpd with mod_cgi (Debian's apache2-bin), started for a test on a free loopback port
// with a configuration of its own, its /cgi-bin/ being `cgiFolder`, and stopped when this goes.
// POSIX only. Run by root it serves as "nobody", so `cgiFolder` and its files must be readable by others.
// With suEXEC (Debian's apache2-suexec-pristine, root only) it serves as www-data and runs the
// scripts as "nobody", who must own them and `cgiFolder`, in a throwaway copy of the machine
// (suexec_root.sh), where `cgiFolder` is /var/www/korvel/cgi-bin as suEXEC wants.
class ApacheCgi
{
public:
    static constexpr const char *kProgram = "/usr/sbin/apache2";
    static constexpr const char *kSuexec = "/usr/lib/apache2/suexec";
    enum class Kind { OwnUser, Suexec };

    explicit ApacheCgi(const QString &cgiFolder, Kind kind = Kind::OwnUser);
    ~ApacheCgi();

    // Before start(): the error log goes to `path` (by default a file of the server's own folder).
    void setErrorLog(const QString &path) { m_errorLog = path; }
    // Before start(): serves https too (mod_ssl), with this certificate and key, on tlsPort().
    void enableTls(const QString &certificate, const QString &key)
    {
        m_certificate = certificate;
        m_key = key;
    }
    quint16 tlsPort() const { return m_tlsPort; }
    // False with the reason in error() when the server did not come up.
    bool start();
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    // The server's error log so far, where it says why it refused a script.
    QByteArray errorLog() const;
    // suEXEC's own log, where it says why it refused a script.
    QByteArray suexecLog() const;

private:
    QString m_cgiFolder;
    Kind m_kind;
    QTemporaryDir m_root;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
    QString m_errorLog;
    QString m_certificate;
    QString m_key;
    quint16 m_tlsPort = 0;
};

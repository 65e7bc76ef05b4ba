// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PublishTarget.h"

#include <QString>
#include <functional>

struct ssh_session_struct;
class PublishQuestions;

// An SSH connection to a publish target, made safely: the server's host key checked against
// the user's known_hosts (an unknown one asked about and then added, a changed one refused
// before anything is sent), then the login: the SSH agent's keys, the key file, a password.
// Every failure throws a Failure with libssh's or the server's own words.
class SshLogin
{
public:
    using Step = std::function<void(const QString &)>;

    SshLogin();
    ~SshLogin();
    SshLogin(const SshLogin &) = delete;
    SshLogin &operator=(const SshLogin &) = delete;

    // Connects within `seconds`, checks the host key against `knownHosts` and logs in.
    // `password` is the one this run already knows, if any; a password asked for is left in it.
    void open(const PublishTarget &target, const QString &knownHosts, int seconds, PublishQuestions &questions,
              QString &password, const Step &step);

    ssh_session_struct *session() const { return m_session; }
    // libssh's text for the last error.
    QString error() const;
    // The login failed on the password itself (the run forgets it).
    bool passwordRejected() const { return m_passwordRejected; }

private:
    void checkHostKey(const PublishTarget &target, PublishQuestions &questions, const Step &step);
    void logIn(const PublishTarget &target, PublishQuestions &questions, QString &password, const Step &step);
    bool tryKeyFile(const QString &path, PublishQuestions &questions);
    bool tryPassword(const QString &password);

    ssh_session_struct *m_session;
    QString m_knownHosts;
    bool m_passwordRejected = false;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

class QSettings;

// Where the scripts of one local folder are published: an SFTP server, the account and the
// remote folder, how to log in, and what form the uploaded copy takes. Kept per local folder
// in the user's settings store; a password never is.
struct PublishTarget
{
    QString host;
    int port = 22;
    QString user;
    QString remoteFolder;
    // A private key file to offer after the SSH agent's keys; empty for none.
    QString keyFile;
    // Log in with a password (asked for, kept for the program's run only) when the keys fail.
    bool password = false;
    // The uploaded bytes get LF line ends; the local file stays as it is.
    bool toLf = true;
    // The uploaded copy gets mode 755; otherwise it keeps the remote file's mode (644 when new).
    bool executable = true;
    // The public address of the remote folder ("https://example.org/cgi-bin/"); empty: none.
    QString publicUrl;
    // The server's error log, a path on the server; empty: the usual places are tried.
    QString errorLog;
    // After a publish, request the page once (the script runs on the live server).
    bool requestAfterPublish = true;

    bool isComplete() const;
    // The remote path of the script `fileName` ("/" between folder and name).
    QString remotePath(const QString &fileName) const;
    // user@host:port, as the output panel names the target.
    QString address() const;
    bool operator==(const PublishTarget &other) const;
};

// What a publish from here saw of the remote file once it had replaced it: a later publish
// asks before replacing a file that someone has changed on the server since.
struct RemoteStamp
{
    quint64 size = 0;
    quint64 mtime = 0;
    bool operator==(const RemoteStamp &other) const { return size == other.size && mtime == other.mtime; }
};

namespace PublishTargets {

std::optional<PublishTarget> load(QSettings &store, const QString &localFolder);
void save(QSettings &store, const QString &localFolder, const PublishTarget &target);

// The stamp left by the last publish of `remotePath` on the target's server, if any.
std::optional<RemoteStamp> lastStamp(QSettings &store, const PublishTarget &target, const QString &remotePath);
void rememberStamp(QSettings &store, const PublishTarget &target, const QString &remotePath, const RemoteStamp &stamp);

} // namespace PublishTargets

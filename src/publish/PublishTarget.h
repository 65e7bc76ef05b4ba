// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ServerKind.h"

#include <QString>
#include <QUrl>

#include <optional>

class QSettings;

// Where the scripts of one local folder are published: an SFTP server, the account and the
// remote folder, how to log in, and what form the uploaded copy takes; then what the server
// is: where the folder is seen on the web, its error log, how it runs scripts. Kept per local
// folder in the user's settings store; a password never is.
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
    // The remote folder's address on the web (https://example.org/cgi-bin/); empty when unknown.
    QString publicAddress;
    // The server's error log, a path on the server; empty: the usual places are tried.
    QString errorLog;
    // After a publish, Korvel may request the page itself (which runs the script once more).
    bool requestAfterPublish = true;
    // How the web server runs scripts: as its own user, or as the script's owner (suEXEC),
    // which refuses a script or folder writable by others.
    ServerKind serverKind = ServerKind::OwnUser;
    // The server ends a script that sends nothing for this long.
    int idleSeconds = 300;

    bool isComplete() const;
    // The remote path of the script `fileName` ("/" between folder and name).
    QString remotePath(const QString &fileName) const;
    // user@host:port, as the output panel names the target.
    QString address() const;
    // The script's page on the web: the public address with `fileName` after it; an empty URL
    // without a public address.
    QUrl pageAddress(const QString &fileName) const;
    // An empty public address, or an http or https one with a host.
    static bool isPublicAddress(const QString &text);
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

// The targets in the store: a section per target, [PublishTarget1], [PublishTarget2]…, each
// naming its local folder as a plain value (folder=/home/ivan/cgi, "/" between names on every
// system) beside the target's own values. A target kept by an earlier version, in a group
// named by the percent-encoded folder, is read too and rewritten in this form. A target that
// does not name the server's kind or idle limit takes what Preview's menu chose
// ("Preview/ServerKind", "Preview/IdleLimit"), else its own user and 300 s.
namespace PublishTargets {

std::optional<PublishTarget> load(QSettings &store, const QString &localFolder);
// A new target's server kind and idle limit: what Preview's menu chose, if it did.
void takePreviewChoices(QSettings &store, PublishTarget &target);
void save(QSettings &store, const QString &localFolder, const PublishTarget &target);

// The stamp left by the last publish of `remotePath` on the target's server, if any.
std::optional<RemoteStamp> lastStamp(QSettings &store, const PublishTarget &target, const QString &remotePath);
void rememberStamp(QSettings &store, const PublishTarget &target, const QString &remotePath, const RemoteStamp &stamp);

} // namespace PublishTargets

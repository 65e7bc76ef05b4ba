// SPDX-License-Identifier: GPL-3.0-or-later
#include "PublishTarget.h"

#include <QDir>
#include <QSettings>
#include <QUrl>

namespace {

// A settings group per local folder: the folder's absolute path, percent-encoded so that its
// slashes do not make subgroups.
QString folderGroup(const QString &localFolder)
{
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(QDir(localFolder).absolutePath()));
    return QStringLiteral("PublishTargets/") + QString::fromLatin1(QUrl::toPercentEncoding(path));
}

QString stampGroup(const PublishTarget &target, const QString &remotePath)
{
    const QString where = target.address() + QLatin1Char(':') + remotePath;
    return QStringLiteral("PublishedFiles/") + QString::fromLatin1(QUrl::toPercentEncoding(where));
}

} // namespace

bool PublishTarget::isComplete() const
{
    return !host.isEmpty() && port > 0 && port < 65536 && !user.isEmpty() && !remoteFolder.isEmpty();
}

QString PublishTarget::remotePath(const QString &fileName) const
{
    if (remoteFolder.endsWith(QLatin1Char('/')))
        return remoteFolder + fileName;
    return remoteFolder + QLatin1Char('/') + fileName;
}

QString PublishTarget::address() const
{
    return QStringLiteral("%1@%2:%3").arg(user, host).arg(port);
}

bool PublishTarget::operator==(const PublishTarget &other) const
{
    return host == other.host && port == other.port && user == other.user && remoteFolder == other.remoteFolder &&
           keyFile == other.keyFile && password == other.password && toLf == other.toLf &&
           executable == other.executable && publicUrl == other.publicUrl && errorLog == other.errorLog &&
           requestAfterPublish == other.requestAfterPublish;
}

namespace PublishTargets {

std::optional<PublishTarget> load(QSettings &store, const QString &localFolder)
{
    store.beginGroup(folderGroup(localFolder));
    std::optional<PublishTarget> found;
    if (store.contains(QStringLiteral("host"))) {
        PublishTarget target;
        target.host = store.value(QStringLiteral("host")).toString();
        target.port = store.value(QStringLiteral("port"), 22).toInt();
        target.user = store.value(QStringLiteral("user")).toString();
        target.remoteFolder = store.value(QStringLiteral("remoteFolder")).toString();
        target.keyFile = store.value(QStringLiteral("keyFile")).toString();
        target.password = store.value(QStringLiteral("password"), false).toBool();
        target.toLf = store.value(QStringLiteral("toLf"), true).toBool();
        target.executable = store.value(QStringLiteral("executable"), true).toBool();
        found = target;
    }
    store.endGroup();
    return found;
}

void save(QSettings &store, const QString &localFolder, const PublishTarget &target)
{
    store.beginGroup(folderGroup(localFolder));
    store.setValue(QStringLiteral("folder"), QDir::toNativeSeparators(QDir(localFolder).absolutePath()));
    store.setValue(QStringLiteral("host"), target.host);
    store.setValue(QStringLiteral("port"), target.port);
    store.setValue(QStringLiteral("user"), target.user);
    store.setValue(QStringLiteral("remoteFolder"), target.remoteFolder);
    store.setValue(QStringLiteral("keyFile"), target.keyFile);
    // Whether to log in with a password; the password itself is never stored.
    store.setValue(QStringLiteral("password"), target.password);
    store.setValue(QStringLiteral("toLf"), target.toLf);
    store.setValue(QStringLiteral("executable"), target.executable);
    store.endGroup();
    store.sync();
}

std::optional<RemoteStamp> lastStamp(QSettings &store, const PublishTarget &target, const QString &remotePath)
{
    store.beginGroup(stampGroup(target, remotePath));
    std::optional<RemoteStamp> found;
    if (store.contains(QStringLiteral("size")))
        found = RemoteStamp{store.value(QStringLiteral("size")).toULongLong(),
                            store.value(QStringLiteral("mtime")).toULongLong()};
    store.endGroup();
    return found;
}

void rememberStamp(QSettings &store, const PublishTarget &target, const QString &remotePath, const RemoteStamp &stamp)
{
    store.beginGroup(stampGroup(target, remotePath));
    store.setValue(QStringLiteral("size"), stamp.size);
    store.setValue(QStringLiteral("mtime"), stamp.mtime);
    store.endGroup();
    store.sync();
}

} // namespace PublishTargets

// SPDX-License-Identifier: GPL-3.0-or-later
#include "PublishTarget.h"

#include <QDir>
#include <QSettings>
#include <QVariant>

namespace {

// Implements a publish target's paths and checks, and keeps targets and remote stamps in
// QSettings. load() and save() bring the local folder to one stored form, find the numbered
// section whose folder value matches it, and go through readTarget() and writeTarget(), which must
// agree on their keys. When no section matches, load() tries the older group and hands what it
// finds to save(), which writes a section and removes that group. Keys are relative to the store's
// current group, so each beginGroup() needs its endGroup(), and callers must pass a store with no
// group open.
const QString kSectionPrefix = QStringLiteral("PublishTarget");

// The folder as the store names it: absolute, clean, "/" between names.
QString storedFolder(const QString &localFolder)
{
    // Different spellings must give one string, since sections are found by comparing it:
    // "/home/ivan/x/../cgi/" becomes "/home/ivan/cgi".
    return QDir::cleanPath(QDir::fromNativeSeparators(QDir(localFolder).absolutePath()));
}

bool sameFolder(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    // Windows paths ignore case, so C:/Cgi and c:/cgi share one section.
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// The number of a target's section, [PublishTarget<number>]; nothing for any other group.
std::optional<int> sectionNumber(const QString &group)
{
    if (!group.startsWith(kSectionPrefix))
        return std::nullopt;
    bool number = false;
    // "PublishTarget3" gives 3. "PublishTargets", the older layout's parent group, also has the
    // prefix, but its rest "s" is no number, so it is passed over.
    const int value = group.mid(kSectionPrefix.size()).toInt(&number);
    return number && value > 0 ? std::optional<int>(value) : std::nullopt;
}

// The section that holds the target of `folder` (stored form), if any.
std::optional<QString> sectionOf(QSettings &store, const QString &folder)
{
    for (const QString &group : store.childGroups()) {
        if (!sectionNumber(group))
            continue;
        // Cleaned again on reading, so a folder value edited by hand, say with a trailing slash,
        // still matches.
        const QString named = QDir::cleanPath(QDir::fromNativeSeparators(
            store.value(group + QStringLiteral("/folder")).toString()));
        if (!named.isEmpty() && sameFolder(named, folder))
            return group;
    }
    return std::nullopt;
}

// Where an earlier version kept the target: a group per folder named by the folder's path,
// percent-encoded (which the INI file then escapes again: %252F for each slash).
QString oldFolderGroup(const QString &folder)
{
    // QSettings takes "/" in a key as a group separator; encoding keeps the whole path one group
    // name, "/home/ivan" becoming "%2Fhome%2Fivan".
    return QStringLiteral("PublishTargets/") + QString::fromLatin1(QUrl::toPercentEncoding(folder));
}

QString stampGroup(const PublishTarget &target, const QString &remotePath)
{
    const QString where = target.address() + QLatin1Char(':') + remotePath;
    return QStringLiteral("PublishedFiles/") + QString::fromLatin1(QUrl::toPercentEncoding(where));
}

// The names Preview's choice uses too.
const char *kindName(ServerKind kind)
{
    // These words are stored, so they must stay the ones kindNamed() recognizes.
    return kind == ServerKind::ScriptOwner ? "suexec" : "own-user";
}

ServerKind kindNamed(const QString &name, ServerKind otherwise)
{
    if (name == QLatin1String("suexec"))
        return ServerKind::ScriptOwner;
    if (name == QLatin1String("own-user"))
        return ServerKind::OwnUser;
    // A missing key arrives as an empty name and ends here too, which is how the caller's default
    // survives.
    return otherwise;
}

int idleOr(const QVariant &value, int otherwise)
{
    bool number = false;
    const int seconds = value.toInt(&number);
    // A missing value, text that is no number, 0 and negatives all give `otherwise`.
    return number && seconds > 0 ? seconds : otherwise;
}

// The target's values in the current group; `target` holds what it does not name.
PublishTarget readTarget(QSettings &store, PublishTarget target)
{
    // Only the server kind and idle limit fall back to what `target` came with. The other keys
    // have fixed defaults, and a missing host, user or remote folder comes out empty, which
    // isComplete() reports.
    target.host = store.value(QStringLiteral("host")).toString();
    target.port = store.value(QStringLiteral("port"), 22).toInt();
    target.user = store.value(QStringLiteral("user")).toString();
    target.remoteFolder = store.value(QStringLiteral("remoteFolder")).toString();
    target.keyFile = QDir::toNativeSeparators(store.value(QStringLiteral("keyFile")).toString());
    target.password = store.value(QStringLiteral("password"), false).toBool();
    target.toLf = store.value(QStringLiteral("toLf"), true).toBool();
    target.executable = store.value(QStringLiteral("executable"), true).toBool();
    target.publicAddress = store.value(QStringLiteral("publicAddress")).toString();
    target.errorLog = store.value(QStringLiteral("errorLog")).toString();
    target.requestAfterPublish = store.value(QStringLiteral("requestAfterPublish"), true).toBool();
    target.serverKind = kindNamed(store.value(QStringLiteral("serverKind")).toString(), target.serverKind);
    target.idleSeconds = idleOr(store.value(QStringLiteral("idleSeconds")), target.idleSeconds);
    return target;
}

void writeTarget(QSettings &store, const QString &folder, const PublishTarget &target)
{
    // sectionOf() finds the section by this value, so it must be in the stored form.
    store.setValue(QStringLiteral("folder"), folder);
    store.setValue(QStringLiteral("host"), target.host);
    store.setValue(QStringLiteral("port"), target.port);
    store.setValue(QStringLiteral("user"), target.user);
    store.setValue(QStringLiteral("remoteFolder"), target.remoteFolder);
    // "/" on Windows too: the INI form doubles every backslash.
    store.setValue(QStringLiteral("keyFile"), QDir::fromNativeSeparators(target.keyFile));
    // Whether to log in with a password; the password itself is never stored.
    store.setValue(QStringLiteral("password"), target.password);
    store.setValue(QStringLiteral("toLf"), target.toLf);
    store.setValue(QStringLiteral("executable"), target.executable);
    store.setValue(QStringLiteral("publicAddress"), target.publicAddress);
    store.setValue(QStringLiteral("errorLog"), target.errorLog);
    store.setValue(QStringLiteral("requestAfterPublish"), target.requestAfterPublish);
    store.setValue(QStringLiteral("serverKind"), QLatin1String(kindName(target.serverKind)));
    store.setValue(QStringLiteral("idleSeconds"), target.idleSeconds);
}

} // namespace

bool PublishTarget::isComplete() const
{
    // Ports 1 to 65535 pass. The key file and the password choice are not required.
    return !host.isEmpty() && port > 0 && port < 65536 && !user.isEmpty() && !remoteFolder.isEmpty();
}

QString PublishTarget::remotePath(const QString &fileName) const
{
    // A remote folder of "/" gives "/a.cgi", not "//a.cgi".
    if (remoteFolder.endsWith(QLatin1Char('/')))
        return remoteFolder + fileName;
    return remoteFolder + QLatin1Char('/') + fileName;
}

QString PublishTarget::address() const
{
    return QStringLiteral("%1@%2:%3").arg(user, host).arg(port);
}

QUrl PublishTarget::pageAddress(const QString &fileName) const
{
    if (publicAddress.isEmpty())
        return {};
    QUrl folder(publicAddress.endsWith(QLatin1Char('/')) ? publicAddress : publicAddress + QLatin1Char('/'));
    // Encoded so that a "?" or "#" in the name stays part of the path and does not start a query
    // or fragment.
    return folder.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(fileName))));
}

bool PublishTarget::isPublicAddress(const QString &text)
{
    if (text.isEmpty())
        return true;
    // The default tolerant mode would repair some malformed input; strict mode lets isValid()
    // refuse it.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool PublishTarget::operator==(const PublishTarget &other) const
{
    // A new field has to be added here as well as in readTarget() and writeTarget(), or targets
    // that differ in it compare equal.
    return host == other.host && port == other.port && user == other.user && remoteFolder == other.remoteFolder &&
           keyFile == other.keyFile && password == other.password && toLf == other.toLf &&
           executable == other.executable && publicAddress == other.publicAddress && errorLog == other.errorLog &&
           requestAfterPublish == other.requestAfterPublish && serverKind == other.serverKind &&
           idleSeconds == other.idleSeconds;
}

namespace PublishTargets {

void takePreviewChoices(QSettings &store, PublishTarget &target)
{
    target.serverKind = kindNamed(store.value(QStringLiteral("Preview/ServerKind")).toString(), target.serverKind);
    target.idleSeconds = idleOr(store.value(QStringLiteral("Preview/IdleLimit")), target.idleSeconds);
}

std::optional<PublishTarget> load(QSettings &store, const QString &localFolder)
{
    const QString folder = storedFolder(localFolder);
    PublishTarget unnamed;
    // Read before beginGroup(), as inside a section "Preview/ServerKind" would be looked up under
    // that section.
    takePreviewChoices(store, unnamed);
    if (const std::optional<QString> section = sectionOf(store, folder)) {
        store.beginGroup(*section);
        const PublishTarget target = readTarget(store, unnamed);
        store.endGroup();
        return target;
    }
    // Kept by an earlier version: read, and rewritten in the readable form.
    store.beginGroup(oldFolderGroup(folder));
    std::optional<PublishTarget> old;
    if (store.contains(QStringLiteral("host")))
        old = readTarget(store, unnamed);
    store.endGroup();
    // save() opens groups of its own, so it has to wait until endGroup() has left the older one.
    if (old)
        save(store, localFolder, *old);
    return old;
}

void save(QSettings &store, const QString &localFolder, const PublishTarget &target)
{
    const QString folder = storedFolder(localFolder);
    QString section;
    if (const std::optional<QString> found = sectionOf(store, folder)) {
        section = *found;
    } else {
        // One past the highest number, not the count: sections 1 and 4 lead to 5, so an existing
        // section is never overwritten. With none, the first is 1.
        int last = 0;
        for (const QString &group : store.childGroups())
            last = qMax(last, sectionNumber(group).value_or(0));
        section = kSectionPrefix + QString::number(last + 1);
    }
    store.beginGroup(section);
    writeTarget(store, folder, target);
    store.endGroup();
    // Dropped only once the new section holds the values; when there is no such group this does
    // nothing.
    store.remove(oldFolderGroup(folder));
    store.sync();
}

std::optional<RemoteStamp> lastStamp(QSettings &store, const PublishTarget &target, const QString &remotePath)
{
    store.beginGroup(stampGroup(target, remotePath));
    std::optional<RemoteStamp> found;
    // The key's presence decides, not its value: an empty remote file has a stamp of size 0, which
    // differs from having no stamp.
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
    // Written out at once, so that the next publish can compare against it even if the program
    // ends abruptly.
    store.sync();
}

} // namespace PublishTargets

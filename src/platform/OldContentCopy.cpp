// SPDX-License-Identifier: GPL-3.0-or-later
#include "OldContentCopy.h"

#include "DiskWrite.h"
#include "FileStamp.h"
#include "PrivateFolder.h"
#include "core/Failure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace OldContentCopy {
namespace {

const QString kSuffix = QStringLiteral(".korvel-backup");

struct Place
{
    QString folder;
    QString stem; // the copy's name before any "-N"
};

QList<Place> placesFor(const QString &target)
{
    const QFileInfo info(target);
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(info.absoluteFilePath()), QCryptographicHash::Sha1)
            .toHex()
            .left(16));
    return {{info.absolutePath(), QLatin1Char('.') + info.fileName() + kSuffix},
            {cacheFolder(), hash + QLatin1Char('-') + info.fileName() + kSuffix}};
}

// The stem itself, or the stem and "-N".
bool isCopyName(const QString &name, const QString &stem)
{
    if (!name.startsWith(stem))
        return false;
    const QString rest = name.mid(stem.size());
    if (rest.isEmpty())
        return true;
    bool number = false;
    rest.mid(1).toUInt(&number);
    return rest.startsWith(QLatin1Char('-')) && number;
}

QString freeName(const Place &place)
{
    QString name = place.folder + QLatin1Char('/') + place.stem;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = place.folder + QLatin1Char('/') + place.stem + QLatin1Char('-') + QString::number(n);
    return name;
}

void writeOne(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw Failure(file.errorString());
#ifdef Q_OS_UNIX
    // Only the user reads a copy, whoever could read the file.
    ::fchmod(file.handle(), 0600);
#endif
    try {
        DiskWrite::writeAt(file, 0, bytes.constData(), bytes.size());
    } catch (const Failure &) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit()) // syncs the bytes before the rename
        throw Failure(file.errorString());
    DiskWrite::syncFolder(QFileInfo(path).absolutePath());
}

// The copies by the file they are of, whatever its name: a file with several hard links is
// written in place, and a copy named after one name must be found from the others too. An
// entry is a small file in the cache folder, "files/DEVICE-ID-KEY", holding the copy's path;
// KEY is from the copy's path, so that removing the copy finds its entry.
QString indexFolder()
{
    return cacheFolder() + QStringLiteral("/files");
}

QString keyOf(const QString &copy)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(copy), QCryptographicHash::Sha1).toHex().left(16));
}

QString identityOf(const QString &target)
{
    const FileStamp stamp = FileStamp::at(target);
    return stamp.exists ? QStringLiteral("%1-%2").arg(stamp.device).arg(stamp.fileId) : QString();
}

// Best effort: without its entry, a copy is still found from the name it was made for.
void index(const QString &target, const QString &copy)
{
    const QString identity = identityOf(target);
    if (identity.isEmpty() || !makePrivateFolder(indexFolder()))
        return;
    QSaveFile entry(indexFolder() + QLatin1Char('/') + identity + QLatin1Char('-') + keyOf(copy));
    if (entry.open(QIODevice::WriteOnly) && entry.write(copy.toUtf8()) >= 0)
        entry.commit();
}

QStringList indexedFor(const QString &target)
{
    const QString identity = identityOf(target);
    QStringList copies;
    if (identity.isEmpty())
        return copies;
    const QDir folder(indexFolder());
    for (const QString &name : folder.entryList({identity + QStringLiteral("-*")}, QDir::Files)) {
        QFile entry(folder.filePath(name));
        if (!entry.open(QIODevice::ReadOnly))
            continue;
        const QString copy = QString::fromUtf8(entry.readAll());
        if (QFileInfo::exists(copy) && name.endsWith(QLatin1Char('-') + keyOf(copy)))
            copies << copy;
        else
            QFile::remove(entry.fileName()); // its copy was removed by hand
    }
    return copies;
}

void unindex(const QString &copy)
{
    QDir folder(indexFolder());
    for (const QString &name : folder.entryList({QStringLiteral("*-") + keyOf(copy)}, QDir::Files))
        folder.remove(name);
    QDir().rmdir(folder.path()); // when no copy is left, nor its entry
}

} // namespace

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/korvel");
}

QString write(const QString &target, const QByteArray &oldContent)
{
    QStringList reasons;
    for (const Place &place : placesFor(target)) {
        if (!makePrivateFolder(place.folder)) {
            reasons << place.folder;
            continue;
        }
        const QString path = freeName(place);
        try {
            writeOne(path, oldContent);
            index(target, path);
            return path;
        } catch (const Failure &failure) {
            reasons << path + QStringLiteral(": ") + failure.description();
        }
    }
    throw Failure(QStringLiteral("Копию старого содержимого файла сделать не удалось, поэтому он не тронут:\n")
                  + reasons.join(QLatin1Char('\n')));
}

void remove(const QString &copy)
{
    // Not synced: a copy that comes back after a power cut is only named at the next open.
    QFile::remove(copy);
    unindex(copy);
}

QStringList leftFor(const QString &target)
{
    // A save through a symbolic link writes the real file, and its copy is named after that.
    const QString real = QFileInfo(target).canonicalFilePath();
    QStringList copies;
    for (const Place &place : placesFor(real.isEmpty() ? target : real)) {
        const QDir folder(place.folder);
        const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString &name : names) {
            if (isCopyName(name, place.stem))
                copies << folder.filePath(name);
        }
    }
    // Those made under another name of the same file (a hard link).
    for (const QString &copy : indexedFor(target)) {
        if (!copies.contains(copy))
            copies << copy;
    }
    return copies;
}

} // namespace OldContentCopy

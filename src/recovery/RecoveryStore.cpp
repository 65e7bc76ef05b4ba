// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoveryStore.h"

#include "RecoveryFolder.h"
#include "core/Failure.h"
#include "platform/DiskWrite.h"
#include "platform/ExecutableFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>

namespace {

// Keeps each recovery copy as a few files in one folder, all named after the copy's id: the newest
// copy, the one before it, the kept content of the edited file, and a lock. write() finishes a new
// copy in a temporary file before it moves the newest aside, and read() falls back to the previous
// one when the newest is missing or damaged. The methods hold no state but the folder's path.
// write() does not check the lock itself: the caller takes it with tryLock() first.
const QString kCopySuffix = QStringLiteral(".korvel");
const QString kPreviousSuffix = QStringLiteral(".korvel.prev");
const QString kLockSuffix = QStringLiteral(".lock");

QString systemReason(const QFileDevice &file)
{
    return QStringLiteral("Не удалось записать копию несохранённого текста %1: %2")
        .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
}

} // namespace

RecoveryStore::RecoveryStore(QString folder) : m_folder(std::move(folder)) {}

QString RecoveryStore::newId()
{
    // Process, time and 128 random bits are hashed, and the first 32 hex digits kept. An id thus
    // has no dot, which ids() relies on when it cuts file names at the first one.
    QByteArray seed = QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                      QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ';
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    seed.append(reinterpret_cast<const char *>(random), sizeof random);
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(32));
}

QString RecoveryStore::copyPath(const QString &id) const
{
    return joinNative(m_folder, id + kCopySuffix);
}

QString RecoveryStore::basePath(const QString &id) const
{
    return joinNative(m_folder, id + kCopySuffix + QStringLiteral(".base"));
}

bool RecoveryStore::keepBase(const QString &id, const QString &path, const DiskFingerprint &fingerprint) const
{
    // The name begins with the copy's own file name, so the pattern in remove() takes this file
    // and its ".part" along.
    const QString base = basePath(id);
    const QString copying = base + QStringLiteral(".part");
    // QFile::copy() does not overwrite, so a part left by an interrupted run would make each later
    // attempt fail.
    QFile::remove(copying);
    // QFile::copy clones the file where the file system can (no second copy of the bytes).
    if (!QFile::copy(path, copying))
        return false;
    bool kept = false;
    try {
        // The finished duplicate is checked, not the source, which may change while it is being
        // copied. A duplicate that cannot be read counts as not matching.
        kept = fingerprint.describes(copying);
    } catch (const Failure &) {}
    // QFile::rename() does not replace an existing file either. The old base goes even when the
    // new one did not match.
    QFile::remove(base);
    if (kept && QFile::rename(copying, base))
        return true;
    QFile::remove(copying);
    return false;
}

QString RecoveryStore::previousPath(const QString &id) const
{
    return joinNative(m_folder, id + kPreviousSuffix);
}

void RecoveryStore::write(const QString &id, const RecoveryCopy &copy) const
{
    RecoveryFolder::ensure(m_folder);
    const QString newest = copyPath(id);
    QSaveFile file(newest);
    // Without a temporary file the open fails, rather than writing straight over the newest copy.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw Failure(systemReason(file));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // the folder's rule, once more
    const QByteArray bytes = encodeRecoveryCopy(copy);
    // A short write on a full disk must not be committed (Qt 6.4 would commit it), and its
    // reason is the system's: QFileDevice::write() says only "Unknown error" then.
    try {
        DiskWrite::writeAt(file, 0, bytes.constData(), bytes.size());
    } catch (const Failure &failure) {
        file.cancelWriting();
        throw Failure(QStringLiteral("Не удалось записать копию несохранённого текста %1: %2")
                          .arg(QDir::toNativeSeparators(newest), failure.description()));
    }
    // The new copy is whole in its temporary file: the newest so far becomes the previous.
    const QString previous = previousPath(id);
    if (QFileInfo::exists(newest)) {
        // The previous copy is given up only now, with the new one complete. Between the rename
        // and the commit no newest file exists, and a program stopped there leaves the previous
        // one for read() to find; a failed commit leaves the same.
        QFile::remove(previous);
        if (!QFile::rename(newest, previous)) {
            file.cancelWriting();
            throw Failure(QStringLiteral("Не удалось переименовать %1.").arg(QDir::toNativeSeparators(newest)));
        }
    }
    if (!file.commit())
        throw Failure(systemReason(file));
    DiskWrite::syncFolder(m_folder);
}

RecoveryCopy RecoveryStore::read(const QString &id) const
{
    QString problem;
    for (const QString &path : {copyPath(id), previousPath(id)}) {
        QFile file(path);
        // A missing file is passed over without a reason, so "копии нет" is reported only when
        // neither file exists.
        if (!file.exists())
            continue;
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw Failure(file.errorString());
            return decodeRecoveryCopy(file.readAll());
        } catch (const Failure &failure) {
            // The newest copy's reason wins: if it is cut short and the previous one cannot be
            // read either, the user hears about the first.
            if (problem.isEmpty())
                problem = failure.description();
        }
    }
    if (problem.isEmpty())
        problem = QStringLiteral("копии нет");
    throw Failure(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(copyPath(id)), problem));
}

void RecoveryStore::remove(const QString &id) const
{
    // The pattern covers the newest and previous copies and the kept base, but not the ".lock"
    // file, which belongs to whoever holds the lock.
    const QDir folder(m_folder);
    // The temporary files of writes that did not finish are named after the copy too.
    for (const QString &name : folder.entryList({id + kCopySuffix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
}

QStringList RecoveryStore::ids() const
{
    const QDir folder(m_folder);
    QList<std::pair<QDateTime, QString>> found;
    // Previous copies are searched for too, so an id whose newest file is missing is still listed.
    for (const QFileInfo &info : folder.entryInfoList({QLatin1Char('*') + kCopySuffix, QLatin1Char('*') + kPreviousSuffix},
                                                      QDir::Files)) {
        const QString name = info.fileName();
        const QString id = name.left(name.indexOf(QLatin1Char('.')));
        // An id with both files is listed once. QDir sorts by name by default, so "ab.korvel"
        // comes before "ab.korvel.prev" and the newest file's time is the one kept.
        if (std::none_of(found.cbegin(), found.cend(), [&](const auto &entry) { return entry.second == id; }))
            found.append({info.lastModified(), id});
    }
    // Pairs compare by time first, so the oldest copy leads, and equal times are ordered by id.
    std::sort(found.begin(), found.end());
    QStringList ids;
    for (const auto &entry : std::as_const(found))
        ids.append(entry.second);
    return ids;
}

std::unique_ptr<QLockFile> RecoveryStore::tryLock(const QString &id) const
{
    RecoveryFolder::ensure(m_folder);
    auto lock = std::make_unique<QLockFile>(joinNative(m_folder, id + kLockSuffix));
    lock->setStaleLockTime(0); // stale only when its process has ended, however long it runs
    // Does not wait: null means the lock could not be had at once. On success the lock lasts as
    // long as the returned object.
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecoveryCopy.h"

#include <QLockFile>
#include <QString>
#include <QStringList>

#include <memory>

// The copies in the recovery folder. Each document being edited has an id (a hash, so that
// no file name tells another user what the user edits) and up to two whole copies under it:
// the newest and the one before, kept until a newer one is whole on disk. A lock file beside
// them names the process that writes them.
class RecoveryStore
{
public:
    explicit RecoveryStore(QString folder);

    const QString &folder() const { return m_folder; }

    // A new id, made from the process, the time and random bytes.
    static QString newId();

    // Writes `copy` as the newest under `id`: to a temporary file that is flushed to disk,
    // then put in place by a rename; the newest before it becomes the previous one first.
    // Throws a Failure with the system's text; what was on disk stays whole.
    void write(const QString &id, const RecoveryCopy &copy) const;

    // The newest whole copy under `id` (the previous one if the newest is not whole). Throws a
    // Failure that names the copy's file and what is wrong with it.
    RecoveryCopy read(const QString &id) const;

    // Every copy and temporary file under `id`.
    void remove(const QString &id) const;

    // The ids that have a copy, the oldest first.
    QStringList ids() const;

    // The file the newest copy under `id` is in.
    QString copyPath(const QString &id) const;
    // Where a journal's edits were made to, kept beside it: the file as it was read. Removed
    // with the copies.
    QString basePath(const QString &id) const;
    // Copies the file at `path` there when it is still `fingerprint`; false, and nothing kept,
    // when it is not (it changed since) or cannot be copied.
    bool keepBase(const QString &id, const QString &path, const DiskFingerprint &fingerprint) const;

    // The lock on `id`'s copies, taken; nullptr while a running process holds it. A lock left
    // by a process that has ended is taken over.
    std::unique_ptr<QLockFile> tryLock(const QString &id) const;

private:
    QString previousPath(const QString &id) const;

    QString m_folder;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A complete copy of a file's old content, kept while the file is written in place, so that the
// old content exists whole whatever moment the program dies at. It goes beside the file as
// ".NAME.korvel-backup" where the folder takes it, else into the user's cache folder
// (korvel/HASH-NAME.korvel-backup there, HASH from the file's full path); a "-2", "-3"... is added
// while a copy left by an earlier save is in the way, so that one is never written over.
namespace OldContentCopy {

// Writes and syncs the copy and gives its path; throws a Failure with the system's text
// when neither place takes it.
QString write(const QString &target, const QByteArray &oldContent);

// Removes a copy that is no longer needed.
void remove(const QString &copy);

// The copies that saves of `target` left behind, beside it and in the cache folder; for a
// symbolic link, those of the file it leads to; for a file with several names (hard links),
// those made under any of them.
QStringList leftFor(const QString &target);

// Where copies go when the file's own folder does not take them.
QString cacheFolder();

} // namespace OldContentCopy

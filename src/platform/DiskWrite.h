// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

class QFileDevice;

// Writes to an open file that keep the system's own reason when they fail (Qt's write() loses
// it on a short write, as on a full disk), and syncs that make written data survive a power
// cut. Each throws a Failure with the system's text.
namespace DiskWrite {

// All `size` bytes at `offset`, past the file's own buffer.
void writeAt(QFileDevice &file, qint64 offset, const char *data, qint64 size);

void truncate(QFileDevice &file, qint64 size);

// Starts writing `size` bytes at `offset`, written just now, to the disk, and returns: the sync
// at the end then waits for the rest only, and the system need not hold back the writes that
// follow. Where the system has no such call, the sync writes everything.
void startWriteBack(QFileDevice &file, qint64 offset, qint64 size);

// The file's bytes and size, from the page cache to the disk.
void syncFile(QFileDevice &file);

// The folder's entries (a rename, a new or a removed name). POSIX only: on Windows a rename
// made with MOVEFILE_WRITE_THROUGH is on the disk when it returns.
void syncFolder(const QString &folder);

} // namespace DiskWrite

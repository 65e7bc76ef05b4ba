#pragma once

#include <QString>

class QFileDevice;

// Makes written data survive a power cut. Each throws a Failure with the system's text.
namespace DiskSync {

// The file's bytes and size, from the page cache to the disk.
void syncFile(QFileDevice &file);

// The folder's entries (a rename, a new or a removed name). POSIX only: on Windows a rename
// made with MOVEFILE_WRITE_THROUGH is on the disk when it returns.
void syncFolder(const QString &folder);

} // namespace DiskSync

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QFile;

// What tells whether a file on disk is still the one that was read: which file it is (device
// and file number, so a file replaced by a rename is another one), its size and its
// modification time to the nanosecond (the file system's 100 ns on Windows). Cheap enough for
// every open and save: no byte of the file is read.
struct FileStamp
{
    bool exists = false;
    quint64 device = 0;
    quint64 fileId = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // since 1970

    // Of an open file, through its handle. Throws a Failure with the system's text.
    static FileStamp of(QFile &file);
    // Of the file that `path` names now, through any symbolic links; `exists` is false when
    // there is none or it cannot be looked at.
    static FileStamp at(const QString &path);

    // True when the two paths name one file (through links, or by two names of one folder).
    static bool sameFile(const QString &a, const QString &b);

    bool operator==(const FileStamp &other) const
    {
        return exists == other.exists && device == other.device && fileId == other.fileId && size == other.size
               && modifiedNs == other.modifiedNs;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

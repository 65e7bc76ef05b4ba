// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where a request's path leads inside a folder: the document root for the server's files,
// the script's folder for /cgi-bin/. A path that would leave the folder, by "..", by a
// symbolic link that points out of it, or by a drive or backslash on Windows, is refused,
// whatever encoding brought it (the path given here is already decoded).
struct ServedPath
{
    enum class Kind { File, Folder, Missing, Refused };

    Kind kind = Kind::Missing;
    QString file; // the canonical path, for File and Folder

    static ServedPath resolve(const QString &folder, const QString &decodedPath);
};

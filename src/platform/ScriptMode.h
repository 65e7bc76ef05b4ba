// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// A new CGI script's mode: a web server runs the file itself, as its own user, so the script
// must be readable and executable by others (0755), whatever the umask made it.
namespace ScriptMode {

// Whether `text` is a script a web server would run: its first line starts with "#!" (after a
// UTF-8 byte-order mark, which the server would refuse, but which a fix of the check removes).
bool isScript(const QByteArrayView text);

// Gives the file at `path` mode 0755; false where that failed or the platform has no such
// modes (Windows).
bool makeRunnable(const QString &path);

} // namespace ScriptMode

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The user's own folder for the copies of unsaved text: the per-user cache, never beside the
// script (whose folder may be a server's CGI folder, or read only).
namespace RecoveryFolder {

// $XDG_CACHE_HOME/korvel/recovery (~/.cache when unset); %LOCALAPPDATA%\Korvel\recovery on
// Windows.
QString path();

// Makes `folder` (and its parents) if it is missing, for its owner alone (0700), and takes
// the other users' rights away from one that is there already. Throws a Failure with the
// system's text when it cannot be made.
void ensure(const QString &folder);

} // namespace RecoveryFolder

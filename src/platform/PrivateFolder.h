// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Makes `path` (and any missing folders above it) when it does not exist; every folder it
// makes gets the owner's rights only (0700 on POSIX, whatever the umask), as per-user
// configuration and cache folders should. False when the folder still does not exist afterwards.
bool makePrivateFolder(const QString &path);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Makes `path` (and any missing folders above it) when it does not exist; the folder it makes
// at `path` gets the owner's rights only (0700 on POSIX), as per-user configuration folders
// should. False when the folder still does not exist afterwards.
bool makePrivateFolder(const QString &path);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Replacing a file on Windows so that the new name is on the disk when the call returns: a
// power cut right after a save that reported success cannot bring the old file back. Plain
// C++ without Qt.

#include <functional>
#include <string>

namespace winfile {

// The file's written bytes, from the system's cache to the disk (FlushFileBuffers); false
// with the system's text in `error`.
bool flushToDisk(const std::wstring &path, std::wstring &error);

// Moves `from` over `to` (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); false with the
// system's text in `error`.
bool replaceWriteThrough(const std::wstring &from, const std::wstring &to, std::wstring &error);

// How many names (hard links) the file has; 0 with the system's text in `error` when it cannot
// be asked.
unsigned long linkCount(const std::wstring &path, std::wstring &error);

// Reads the whole file at `path`, handing its bytes to `piece` in order, opened so that
// others may write, rename or replace it meanwhile: a save of the same file must never fail
// because it is being read in the background. The read ends early where `piece` returns false.
bool readShared(const std::wstring &path, const std::function<bool(const char *, unsigned long)> &piece,
                std::wstring &error);

} // namespace winfile

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Conversions through Windows' own tables, for a system whose ANSI code page is not the one
// the program carries a table for. Windows only; plain C++ without Qt.

#include <cstddef>

namespace wincp {

// Writes the UTF-8 form of `size` bytes in `codePage` to `out` (room for 3 * size bytes).
std::size_t toUtf8(unsigned codePage, const char *data, std::size_t size, char *out);

// The single byte of a code point in `codePage`; false when Windows would have to put a
// default or best-fit character in its place.
bool fromCodePoint(unsigned codePage, char32_t codePoint, unsigned char &byte);

} // namespace wincp

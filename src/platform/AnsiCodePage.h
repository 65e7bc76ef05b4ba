// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system's 8-bit (ANSI) code page: Windows-1251, the code page of the interface's
// language, everywhere but on a Windows system whose ANSI code page is another one, where
// Windows converts for us. Plain C++ without Qt.

#include <cstddef>
#include <string>

namespace ansicp {

// "Windows-1251", or the system's code page by number.
std::string name();

// Writes the UTF-8 form of `size` bytes to `out` (room for 3 * size bytes); returns its length.
std::size_t toUtf8(const char *data, std::size_t size, char *out);

// The byte of a code point; false when the code page has none for it.
bool fromCodePoint(char32_t codePoint, unsigned char &byte);

} // namespace ansicp

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Windows-1251, the 8-bit code page of the interface's language, as a table of our own so that
// it is the same on every platform. Byte 0x98, which the code page leaves undefined, maps to
// U+0098 so that every byte has a code point and any file survives a round trip.
// Plain C++ without Qt: the Windows build and its tests compile it too.

#include <cstddef>

namespace windows1251 {

// The code point of one byte.
char32_t toCodePoint(unsigned char byte);

// The byte of a code point; false when the code page has none for it.
bool fromCodePoint(char32_t codePoint, unsigned char &byte);

// Writes the UTF-8 form of `size` bytes of Windows-1251 text to `out`, which has room for
// 3 * size bytes, and returns how many bytes it wrote.
std::size_t toUtf8(const char *data, std::size_t size, char *out);

} // namespace windows1251

// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowsCodePage.h"

#include <string>
#include <windows.h>

namespace wincp {

// Converts between a Windows code page and Unicode by way of UTF-16, the form in which Windows'
// conversion calls meet. Whole texts go from bytes to UTF-8, single characters the other way.
// Empty text returns early because MultiByteToWideChar treats a zero length as an error.
std::size_t toUtf8(unsigned codePage, const char *data, std::size_t size, char *out)
{
    if (size == 0)
        return 0;
    // The first call only measures; the second fills a string of that length.
    const int wideLength = MultiByteToWideChar(codePage, 0, data, int(size), nullptr, 0);
    std::wstring wide(std::size_t(wideLength), L'\0');
    MultiByteToWideChar(codePage, 0, data, int(size), &wide[0], wideLength);
    return std::size_t(WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, out, int(size * 3), nullptr, nullptr));
}

bool fromCodePoint(unsigned codePage, char32_t codePoint, unsigned char &byte)
{
    wchar_t units[2];
    int unitCount = 1;
    if (codePoint >= 0x10000) {
        // A surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00.
        units[0] = wchar_t(0xD800 + ((codePoint - 0x10000) >> 10));
        units[1] = wchar_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        unitCount = 2;
    } else {
        units[0] = wchar_t(codePoint);
    }
    char bytes[4];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, units, unitCount, bytes, int(sizeof bytes),
                                      nullptr, &usedDefault);
    // A double-byte code page may answer with two bytes, which cannot be returned in `byte`.
    if (n != 1 || usedDefault)
        return false;
    byte = static_cast<unsigned char>(bytes[0]);
    return true;
}

} // namespace wincp

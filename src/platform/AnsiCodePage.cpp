// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnsiCodePage.h"

#include "Windows1251.h"

#ifdef _WIN32
#include "WindowsCodePage.h"
#include <windows.h>
#endif

namespace ansicp {

#ifdef _WIN32
namespace {

// Decides for all three functions below, so that they agree on one code page. With 1251 as the
// system's page the conversion is the same as off Windows.
bool usesOwnTable()
{
    return GetACP() == 1251;
}

} // namespace
#endif

std::string name()
{
#ifdef _WIN32
    // A system page of 1252 gives "Windows-1252".
    if (!usesOwnTable())
        return "Windows-" + std::to_string(GetACP());
#endif
    return "Windows-1251";
}

std::size_t toUtf8(const char *data, std::size_t size, char *out)
{
#ifdef _WIN32
    if (!usesOwnTable())
        return wincp::toUtf8(GetACP(), data, size, out);
#endif
    return windows1251::toUtf8(data, size, out);
}

bool fromCodePoint(char32_t codePoint, unsigned char &byte)
{
#ifdef _WIN32
    if (!usesOwnTable())
        return wincp::fromCodePoint(GetACP(), codePoint, byte);
#endif
    return windows1251::fromCodePoint(codePoint, byte);
}

} // namespace ansicp

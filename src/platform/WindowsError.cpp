// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowsError.h"

#include <windows.h>

namespace winerr {

// Asks Windows for a code's text, copies it and trims its end; where there is none, code 5 gives
// "Error 5".
std::wstring message(unsigned long code)
{
    wchar_t *buffer = nullptr;
    // Windows allocates the buffer and stores its address here, hence the cast; LocalFree releases
    // it after the copy.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : L"Error " + std::to_wstring(code);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text;
}

} // namespace winerr

// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for perl.exe where Windows has none: a CGI "interpreter" that prints a header
// block, then its arguments one a line ("arg=..."), its working folder ("cwd=...") and its
// environment ("env=NAME=value"), so that a test sees how Preview started it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    _setmode(_fileno(stdout), _O_BINARY); // the bytes as written, no CR added before LF
    std::printf("Content-Type: text/plain\r\n\r\n");
    for (int i = 1; i < argc; ++i) {
        std::printf("arg=%s\n", utf8(argv[i]).c_str());
        // "-h<number>": is that handle of the caller's open here (inherited)?
        if (argv[i][0] == L'-' && argv[i][1] == L'h') {
            DWORD flags = 0;
            const auto handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::wcstoull(argv[i] + 2, nullptr, 10)));
            std::printf("handle=%s\n", GetHandleInformation(handle, &flags) ? "open" : "closed");
        }
    }
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::printf("cwd=%s\n", utf8(folder).c_str());
    wchar_t *block = GetEnvironmentStringsW();
    for (const wchar_t *pair = block; *pair; pair += wcslen(pair) + 1) {
        if (pair[0] != L'=') // the per-drive folders cmd keeps are not the caller's
            std::printf("env=%s\n", utf8(pair).c_str());
    }
    FreeEnvironmentStringsW(block);
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Started by wintest: writes the show style it was given and its command line to the file
// named by its first argument.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t *argv[])
{
    if (argc < 2)
        return 2;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    FILE *out = _wfopen(argv[1], L"w");
    if (!out)
        return 1;
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
    char line[4096];
    WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, line, sizeof line, nullptr, nullptr);
    std::fprintf(out, "show=%d;%s", show, line);
    std::fclose(out);
    return 0;
}

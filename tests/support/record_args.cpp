// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for a browser: writes the arguments it was given, each in UTF-8 and ended by a NUL
// byte, to the file named by its own path with ".args" after it. On Windows the arguments are
// the ones the C runtime splits from the command line, in wide characters, so that no ANSI
// code page stands between them and the file.
#include <cstdio>
#include <string>
#include <vector>

// Writes arguments[1...] beside arguments[0], the program's own path; 0 when it could.
int record(const std::vector<std::string> &arguments);

#ifdef _WIN32
#include <windows.h>

namespace {

std::string utf8(const std::wstring &text)
{
    std::string bytes(text.size() * 4, '\0');
    bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), int(bytes.size()),
                                     nullptr, nullptr));
    return bytes;
}

std::wstring wide(const std::string &text)
{
    std::wstring chars(text.size(), L'\0');
    chars.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), chars.data(), int(chars.size())));
    return chars;
}

std::FILE *create(const std::string &name)
{
    return _wfopen(wide(name).c_str(), L"wb");
}
bool replace(const std::string &from, const std::string &to)
{
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(utf8(argv[i]));
    return record(arguments);
}
#else
namespace {

std::FILE *create(const std::string &name)
{
    return std::fopen(name.c_str(), "wb");
}
bool replace(const std::string &from, const std::string &to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    return record(std::vector<std::string>(argv, argv + argc));
}
#endif

int record(const std::vector<std::string> &arguments)
{
    const std::string out = arguments.at(0) + ".args";
    const std::string partial = out + ".part";
    std::FILE *file = create(partial);
    if (!file)
        return 1;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::fwrite(arguments[i].data(), 1, arguments[i].size(), file);
        std::fputc('\0', file);
    }
    std::fclose(file);
    return replace(partial, out) ? 0 : 1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows layer against Windows itself (run under Wine here): the registry lookup, the
// Windows-1251 table against the system's code page 1251, and starting a program with a show
// style. Plain C++; prints "N passed, M failed" and exits non-zero on a failure.
#include "about/GetKeyValue.h"
#include "platform/Windows1251.h"
#include "platform/WindowsCodePage.h"
#include "platform/WindowsFileReplace.h"
#include "platform/WindowsProcess.h"
#include "platform/WindowsRegistry.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Shared by all the tests below through check(); main() prints both and takes the exit code from
// `failed`.
int passed = 0;
int failed = 0;

// Counts a result and goes on after a failure, so one run shows all the failures. Code after a
// failed check therefore still runs, and only failures print their text.
void check(bool ok, const std::string &what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

// Lies under HKEY_LOCAL_MACHINE, so creating it needs the right to write there. registryLookups()
// makes the key and deletes it again.
const char *const kTestKey = "SOFTWARE\\KorvelTest";

// The caller gives the size in bytes, which lets a string be stored with or without its final
// zero.
void setValue(HKEY key, const char *name, DWORD type, const void *data, DWORD size)
{
    check(RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), size) == ERROR_SUCCESS,
          std::string("set up value ") + name);
}

void registryLookups()
{
    HKEY key = nullptr;
    check(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
              == ERROR_SUCCESS,
          "create the test key");
    const char text[] = "C:\\Program Files\\Tools\\msinfo32.exe";
    setValue(key, "WithZero", REG_SZ, text, sizeof text);
    // One byte less leaves out the terminating zero. The registry keeps such a string as it is, so
    // the lookup has to find the end from the size.
    setValue(key, "WithoutZero", REG_SZ, text, sizeof text - 1);
    const DWORD number = 42;
    setValue(key, "Number", REG_DWORD, &number, sizeof number);
    const unsigned char binary[] = {1, 2, 3};
    setValue(key, "Binary", REG_BINARY, binary, sizeof binary);
    const std::string longText(2000, 'x');
    setValue(key, "Long", REG_SZ, longText.c_str(), DWORD(longText.size() + 1));
    // The two strings lie on either side of the limit: 1023 characters and the zero make 1024
    // bytes, which must still be read, while 2001 bytes must be refused.
    const std::string fills(1023, 'f');
    setValue(key, "Fills", REG_SZ, fills.c_str(), DWORD(fills.size() + 1));
    RegCloseKey(key);

    WindowsRegistry registry;
    std::string value;
    check(GetKeyValue(registry, kHkeyLocalMachine, kTestKey, "WithZero", value) && value == text,
          "REG_SZ with its final zero counted: " + value);
    check(GetKeyValue(registry, kHkeyLocalMachine, kTestKey, "WithoutZero", value) && value == text,
          "REG_SZ without its final zero: " + value);
    check(GetKeyValue(registry, kHkeyLocalMachine, kTestKey, "Number", value) && value == "42",
          "REG_DWORD as decimal: " + value);
    // The lookup before left "42" here. Starting from empty, the check asks that a binary value
    // counts as found and brings no text.
    value.clear();
    check(GetKeyValue(registry, kHkeyLocalMachine, kTestKey, "Binary", value) && value.empty(),
          "REG_BINARY read, without text");
    check(GetKeyValue(registry, kHkeyLocalMachine, kTestKey, "Fills", value) && value == fills,
          "a value that fills the buffer");
    // Some text is put in first, to show that a failed lookup empties the result and does not
    // leave an older value standing.
    value = "left";
    check(!GetKeyValue(registry, kHkeyLocalMachine, kTestKey, "Long", value) && value.empty(),
          "a value longer than the buffer is not read");
    value = "left";
    check(!GetKeyValue(registry, kHkeyLocalMachine, "SOFTWARE\\KorvelTest\\Missing", "PATH", value) && value.empty(),
          "a missing key");
    check(!GetKeyValue(registry, kHkeyLocalMachine, kTestKey, "Missing", value) && value.empty(), "a missing value");
    // Removes the key together with its values. This works because no subkey was made under it.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kTestKey);
}

void codePage1251()
{
    // Differences are counted and printed one by one, but the whole table makes a single check.
    int mismatches = 0;
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        wchar_t wide = 0;
        const int n = MultiByteToWideChar(1251, 0, &byte, 1, &wide, 1);
        if (n != 1 || char32_t(wide) != windows1251::toCodePoint(static_cast<unsigned char>(b))) {
            std::printf("  byte %02X: Windows U+%04X, ours U+%04X\n", b, unsigned(wide),
                        unsigned(windows1251::toCodePoint(static_cast<unsigned char>(b))));
            ++mismatches;
            // The way back is not tried for a byte whose character is already in dispute.
            continue;
        }
        char back = 0;
        BOOL usedDefault = FALSE;
        // The flag forbids replacing a character by a similar one, and usedDefault reports the
        // default character. Without both, a character missing from the code page could pass as
        // converted.
        const int m = WideCharToMultiByte(1251, WC_NO_BEST_FIT_CHARS, &wide, 1, &back, 1, nullptr, &usedDefault);
        unsigned char ours = 0;
        if (m != 1 || usedDefault || back != byte || !windows1251::fromCodePoint(char32_t(wide), ours) || ours != b) {
            std::printf("  U+%04X: Windows byte %02X, ours %02X\n", unsigned(wide), unsigned(back) & 0xFF, ours);
            ++mismatches;
        }
    }
    check(mismatches == 0, "our Windows-1251 table agrees with code page 1251 for every byte, both ways");

    // The zero byte is among the 256, so the conversions below are given a length and cannot rely
    // on a terminator.
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[std::size_t(b)] = char(b);
    // Three UTF-8 bytes are enough for a character that fits one UTF-16 unit, so 256 bytes need at
    // most 768.
    std::vector<char> theirs(all.size() * 3), ours(all.size() * 3);
    const std::size_t theirLength = wincp::toUtf8(1251, all.data(), all.size(), theirs.data());
    const std::size_t ourLength = windows1251::toUtf8(all.data(), all.size(), ours.data());
    // The lengths are compared first, so std::equal looks only at bytes that both conversions have
    // written.
    check(theirLength == ourLength && std::equal(ours.begin(), ours.begin() + long(ourLength), theirs.begin()),
          "UTF-8 through Windows equals UTF-8 through our table");
    unsigned char byte = 0;
    check(!wincp::fromCodePoint(1251, 0x00E9, byte), "no best fit: e-acute has no byte in code page 1251");
    // The capitals run in order from U+0410 at byte C0, so U+0416 is six further on, at C6.
    check(wincp::fromCodePoint(1251, 0x0416, byte) && byte == 0xC6, "Cyrillic Zhe is byte C6");
}

std::wstring folderOfThisProgram()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, n);
    // Cuts before the last separator, so callers add their own: "C:\t\wintest.exe" gives "C:\t".
    return text.substr(0, text.find_last_of(L"\\/"));
}

void startWithShowStyle()
{
    const std::wstring folder = folderOfThisProgram();
    const std::wstring out = folder + L"\\child-report.txt";
    // A report from an earlier run would otherwise be read at once and taken for the new child's.
    DeleteFileW(out.c_str());
    std::wstring error;
    // The two paths are quoted because the folder may hold blanks. The rest stays unquoted on
    // purpose, blank and semicolon included, to see whether it arrives unchanged.
    const std::wstring line = L"\"" + folder + L"\\wintest_child.exe\" \"" + out + L"\" perl.exe?C:\\a b;c.cgi";
    check(winproc::start(line, winproc::kShowMaximized, error), "start the child program");
    std::string report;
    // The child writes its report in its own time, so the file is polled: 200 tries of 50 ms,
    // about 10 seconds, ending at the first text found.
    for (int i = 0; i < 200 && report.empty(); ++i) {
        Sleep(50);
        std::ifstream in(out.c_str());
        std::stringstream text;
        text << in.rdbuf();
        report = text.str();
    }
    // The report must begin with the show style; 3 is the value of SW_MAXIMIZE.
    check(report.find("show=3;") == 0, "the child was started maximized: " + report);
    check(report.find("perl.exe?C:\\a b;c.cgi") != std::string::npos,
          "the command line reached the child as it was: " + report);

    check(!winproc::start(L"C:\\no\\such\\program.exe", winproc::kShowNormal, error) && !error.empty(),
          "a program that does not exist is refused with the system's text");
}

// Each argument, quoted for a command line, reads back as itself and as one argument; one
// without blanks or quotes stays as it is.
void quotedArgumentsReadBack()
{
    // The hard cases are a final backslash, which would escape the closing quote, backslashes
    // right before a quote, and the empty string, which without quotes would be no argument at
    // all.
    const std::vector<std::wstring> arguments{L"http://localhost/cgi-bin/perl.exe?C:\\a.cgi",
                                              L"perl.exe?C:\\Мои скрипты\\тест 1.cgi",
                                              L"a\tb",
                                              L"say \"hi\"",
                                              L"C:\\ends with a backslash\\",
                                              L"back\\\\\"slashes",
                                              L"",
                                              L" "};
    for (const std::wstring &argument : arguments) {
        const std::wstring quoted = winproc::quoteArgument(argument);
        // CommandLineToArgvW reads the first word by the simpler rules for a program name, so the
        // argument under test has to come second.
        const std::wstring line = L"browser.exe " + quoted;
        int count = 0;
        LPWSTR *words = CommandLineToArgvW(line.c_str(), &count);
        // A count of 2 shows that the argument was neither split nor lost. The comparison must
        // come before LocalFree, which releases the array and its strings in one block.
        const bool back = words && count == 2 && argument == words[1];
        LocalFree(words);
        char shown[512];
        WideCharToMultiByte(CP_UTF8, 0, quoted.c_str(), -1, shown, sizeof shown, nullptr, nullptr);
        check(back, std::string("quoted argument reads back: ") + shown);
    }
    check(winproc::quoteArgument(L"cgi/perl.exe?C:\\a.cgi") == L"cgi/perl.exe?C:\\a.cgi",
          "the usual address is not quoted");
}

// A file that cannot be opened gives an empty string, which differs from the "new" expected below.
std::string readText(const std::wstring &path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void replaceWritesThrough()
{
    const std::wstring folder = folderOfThisProgram();
    const std::wstring from = folder + L"\\replace-new.txt";
    const std::wstring to = folder + L"\\replace-old.txt";
    // The unnamed stream is destroyed at the end of the statement, so the file is closed and
    // complete before it is flushed.
    std::ofstream(from.c_str(), std::ios::binary) << "new";
    std::ofstream(to.c_str(), std::ios::binary) << "old";
    std::wstring error;
    check(winfile::flushToDisk(from, error), "flush a written file");
    check(!winfile::flushToDisk(folder + L"\\no-such-file.txt", error) && !error.empty(),
          "a missing file is not flushed, with the system's text");
    check(winfile::replaceWriteThrough(from, to, error), "replace an existing file");
    check(readText(to) == "new" && GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES,
          "the new file took the old one's name");
    // The first replacement has used up the new file, so the same call must now fail and leave the
    // target's content alone.
    check(!winfile::replaceWriteThrough(from, to, error) && !error.empty() && readText(to) == "new",
          "a missing new file is refused with the system's text, the old one stays");
    DeleteFileW(to.c_str());
}

} // namespace

int main()
{
    registryLookups();
    codePage1251();
    startWithShowStyle();
    quotedArgumentsReadBack();
    replaceWritesThrough();
    std::printf("%d passed, %d failed\n", passed, failed);
    // The exit code is 1 however many checks failed, so the count cannot wrap round to 0.
    return failed == 0 ? 0 : 1;
}

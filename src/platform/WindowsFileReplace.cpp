// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowsFileReplace.h"

#include "WindowsError.h"

#include <windows.h>

namespace winfile {

// Flushes, replaces, counts the links of and reads files by path, each function opening and
// closing what it needs itself. A failed system call becomes text in `error` through
// winerr::message, and the return value tells of it; on success `error` is left as it was. For a
// lasting replacement the new file is flushed first and then moved, since the move takes only
// names.
bool flushToDisk(const std::wstring &path, std::wstring &error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = winerr::message(GetLastError());
        return false;
    }
    const bool flushed = FlushFileBuffers(file);
    // The error is read before CloseHandle, which could change the thread's last error.
    if (!flushed)
        error = winerr::message(GetLastError());
    CloseHandle(file);
    return flushed;
}

bool replaceWriteThrough(const std::wstring &from, const std::wstring &to, std::wstring &error)
{
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // so both paths belong on one volume.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = winerr::message(GetLastError());
    return false;
}

unsigned long linkCount(const std::wstring &path, std::wstring &error)
{
    // No access to the content is asked for: a file open elsewhere is still counted.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = winerr::message(GetLastError());
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool asked = GetFileInformationByHandle(file, &info);
    if (!asked)
        error = winerr::message(GetLastError());
    CloseHandle(file);
    return asked ? info.nNumberOfLinks : 0;
}

bool readShared(const std::wstring &path, const std::function<bool(const char *, unsigned long)> &piece,
                std::wstring &error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = winerr::message(GetLastError());
        return false;
    }
    std::string buffer(1 << 20, '\0'); // few system calls for a large file
    bool read = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, &buffer[0], static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            error = winerr::message(GetLastError());
            read = false;
            break;
        }
        // A successful read of 0 bytes is the end of the file. A stop asked for by `piece` also
        // returns true, so a caller that must tell the two apart has to remember its own refusal.
        if (got == 0 || !piece(buffer.data(), got))
            break;
    }
    CloseHandle(file);
    return read;
}

} // namespace winfile

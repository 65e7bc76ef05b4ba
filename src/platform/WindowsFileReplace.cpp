#include "WindowsFileReplace.h"

#include "WindowsError.h"

#include <windows.h>

namespace winfile {

bool replaceWriteThrough(const std::wstring &from, const std::wstring &to, std::wstring &error)
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = winerr::message(GetLastError());
    return false;
}

} // namespace winfile

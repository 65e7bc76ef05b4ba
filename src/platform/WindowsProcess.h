#pragma once

// Starting a program on Windows: the whole command line goes to CreateProcessW as it is, and
// the program splits it by its own rules. Plain C++ without Qt.

#include <string>

namespace winproc {

constexpr int kShowNormal = 1;    // SW_SHOWNORMAL
constexpr int kShowMaximized = 3; // SW_SHOWMAXIMIZED

// Starts the program without waiting for it; false with the system's text in `error`.
bool start(const std::wstring &commandLine, int showStyle, std::wstring &error);

} // namespace winproc

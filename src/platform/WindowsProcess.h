// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Starting a program on Windows: the whole command line goes to CreateProcessW as it is, and
// the program splits it by its own rules. Plain C++ without Qt.

#include <string>

namespace winproc {

constexpr int kShowNormal = 1;    // SW_SHOWNORMAL
constexpr int kShowMaximized = 3; // SW_SHOWMAXIMIZED

// `argument` as one argument of a command line, as CommandLineToArgvW and the C runtime read
// it back: as it is when it holds no blank, tab or double quote (and is not empty), else in
// double quotes, with a quote and the backslashes before one (or before the closing quote)
// escaped.
std::wstring quoteArgument(const std::wstring &argument);

// Starts the program without waiting for it; false with the system's text in `error`.
bool start(const std::wstring &commandLine, int showStyle, std::wstring &error);

} // namespace winproc

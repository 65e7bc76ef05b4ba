// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system's own text for a Windows error code. Plain C++ without Qt.

#include <string>

namespace winerr {

std::wstring message(unsigned long code);

} // namespace winerr

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reads one registry value as text. Plain C++ without Qt: the Windows build and its tests
// compile it too.

#include "platform/Registry.h"

#include <string>

constexpr unsigned long kValueBufferSize = 1024;

// True when the value `subKeyRef` of the key `keyName` under `root` was read; `keyVal` then
// holds a REG_SZ value's text (without a final zero byte), a REG_DWORD value as the number's
// decimal digits, and stays as it was for any other type. False otherwise, `keyVal` empty.
// Names and text are in the ANSI code page. The key is opened for reading only.
bool GetKeyValue(Registry &registry, RegistryKey root, const std::string &keyName, const std::string &subKeyRef,
                 std::string &keyVal);

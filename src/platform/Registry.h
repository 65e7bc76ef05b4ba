// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The registry as the program reads it: open a key, query one of its values, close it, in
// the 8-bit character forms (names and texts in the ANSI code page). Calls answer with the
// system's error code, 0 for success. Plain C++ without Qt: the Windows build compiles it too.

#include <cstdint>
#include <string>

using RegistryKey = std::uintptr_t;

// The predefined roots are 32-bit values that Windows widens with their sign on 64-bit systems.
constexpr RegistryKey predefinedKey(std::int32_t value)
{
    return static_cast<RegistryKey>(static_cast<std::intptr_t>(value));
}
constexpr RegistryKey kHkeyLocalMachine = predefinedKey(static_cast<std::int32_t>(0x80000002u));
constexpr unsigned long kKeyRead = 0x20019; // KEY_READ
constexpr unsigned long kRegSz = 1;         // REG_SZ
constexpr unsigned long kRegBinary = 3;     // REG_BINARY
constexpr unsigned long kRegDword = 4;      // REG_DWORD
constexpr long kErrorFileNotFound = 2;      // ERROR_FILE_NOT_FOUND
constexpr long kErrorMoreData = 234;        // ERROR_MORE_DATA

class Registry
{
public:
    virtual ~Registry() = default;
    virtual long open(RegistryKey root, const std::string &keyName, unsigned long access, RegistryKey &key) = 0;
    // Reads the value's type and data; `size` holds the buffer's size on the way in and the
    // data's length on the way out.
    virtual long query(RegistryKey key, const std::string &valueName, unsigned long &type, unsigned char *data,
                       unsigned long &size) = 0;
    virtual long close(RegistryKey key) = 0;
};

// A system without a registry: no key exists.
class NoRegistry : public Registry
{
public:
    long open(RegistryKey, const std::string &, unsigned long, RegistryKey &key) override
    {
        key = 0;
        return kErrorFileNotFound;
    }
    long query(RegistryKey, const std::string &, unsigned long &, unsigned char *, unsigned long &) override
    {
        return kErrorFileNotFound;
    }
    long close(RegistryKey) override { return 0; }
};

// The system's registry where there is one (Windows), else NoRegistry.
Registry &systemRegistry();

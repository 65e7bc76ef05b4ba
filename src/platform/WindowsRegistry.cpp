// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowsRegistry.h"

#include <windows.h>

// Passes registry calls on to advapi32, converting between the interface's types and Windows' own.
// Result codes come back unchanged, with 0 meaning success. A key obtained from open() is what
// query() takes, and it must be released with close().
long WindowsRegistry::open(RegistryKey root, const std::string &keyName, unsigned long access, RegistryKey &key)
{
    HKEY handle = nullptr;
    const LONG result = RegOpenKeyExA(reinterpret_cast<HKEY>(root), keyName.c_str(), 0, access, &handle);
    key = reinterpret_cast<RegistryKey>(handle);
    return result;
}

long WindowsRegistry::query(RegistryKey key, const std::string &valueName, unsigned long &type, unsigned char *data,
                            unsigned long &size)
{
    DWORD valueType = 0;
    // `size` goes in as the capacity of `data` in bytes and comes out as the value's length.
    DWORD length = size;
    const LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key), valueName.c_str(), nullptr, &valueType, data,
                                         &length);
    type = valueType;
    size = length;
    return result;
}

long WindowsRegistry::close(RegistryKey key)
{
    return RegCloseKey(reinterpret_cast<HKEY>(key));
}

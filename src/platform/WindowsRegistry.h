// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Windows registry through advapi32's 8-bit forms. Plain C++ without Qt.

#include "Registry.h"

class WindowsRegistry : public Registry
{
public:
    long open(RegistryKey root, const std::string &keyName, unsigned long access, RegistryKey &key) override;
    long query(RegistryKey key, const std::string &valueName, unsigned long &type, unsigned char *data,
               unsigned long &size) override;
    long close(RegistryKey key) override;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "GetKeyValue.h"

#include <cstdint>
#include <vector>

// Looks up one registry value and hands it back as text, with strings copied and 32-bit numbers
// written in decimal. The result is true when both the open and the query succeed; otherwise the
// output string is emptied.
bool GetKeyValue(Registry &registry, RegistryKey root, const std::string &keyName, const std::string &subKeyRef,
                 std::string &keyVal)
{
    RegistryKey key = 0;
    // Read access is all a lookup needs; asking for more fails for every user who may not
    // change the machine's settings.
    if (registry.open(root, keyName, kKeyRead, key) == 0) {
        std::vector<unsigned char> buffer(kValueBufferSize, 0);
        unsigned long size = kValueBufferSize;
        unsigned long type = 0;
        if (registry.query(key, subKeyRef, type, buffer.data(), size) == 0) {
            if (size > kValueBufferSize)
                size = kValueBufferSize;
            buffer.resize(size);
            // Drops a string's closing zero. A number may lose its highest byte here, which is
            // harmless because that byte is zero.
            if (!buffer.empty() && buffer.back() == 0)
                buffer.pop_back();
            if (type == kRegSz) {
                keyVal.assign(buffer.begin(), buffer.end());
            } else if (type == kRegDword) {
                std::uint32_t number = 0;
                // Lowest byte comes first, so it reads backwards: 2C 01 00 gives 300.
                for (std::size_t i = buffer.size(); i-- > 0;)
                    number = (number << 8) | buffer[i];
                keyVal = std::to_string(number);
            }
            registry.close(key);
            return true;
        }
    }
    keyVal.clear();
    registry.close(key);
    return false;
}

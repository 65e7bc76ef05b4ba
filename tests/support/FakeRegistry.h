// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Registry.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

// A registry of a few keys and typed values, for the lookups of the About dialog. Records the
// access each key was opened with, and which handles were closed.
class FakeRegistry : public Registry
{
public:
    // One typed value as raw bytes, so a test can also store data whose type and length do not fit
    // together.
    struct Value
    {
        unsigned long type;
        std::vector<unsigned char> data;
    };

    void set(const std::string &key, const std::string &name, unsigned long type, std::vector<unsigned char> data)
    {
        m_keys[key][name] = Value{type, std::move(data)};
    }
    // The final zero is stored and counted in the value's size unless `countFinalZero` is false:
    // "abc" gives 4 bytes, or 3 without it.
    void setText(const std::string &key, const std::string &name, const std::string &text, bool countFinalZero = true)
    {
        std::vector<unsigned char> data(text.begin(), text.end());
        if (countFinalZero)
            data.push_back(0);
        set(key, name, kRegSz, data);
    }

    // The access is recorded even when the open fails, and `key` is 0 then. Opening the same key
    // twice gives two handles.
    long open(RegistryKey root, const std::string &keyName, unsigned long access, RegistryKey &key) override
    {
        accesses.push_back(access);
        key = 0;
        if (root != kHkeyLocalMachine || !m_keys.count(keyName))
            return kErrorFileNotFound;
        m_handles.push_back(keyName);
        key = m_handles.size(); // handles count from 1
        return 0;
    }

    // `size` is the buffer's room on entry and the value's length on return. With a 4-byte value
    // and a size of 3, the type is set, `size` becomes 4 and `data` stays untouched. A missing
    // name changes none of the three.
    long query(RegistryKey key, const std::string &valueName, unsigned long &type, unsigned char *data,
               unsigned long &size) override
    {
        const auto &values = m_keys.at(m_handles.at(key - 1));
        const auto found = values.find(valueName);
        if (found == values.end())
            return kErrorFileNotFound;
        type = found->second.type;
        const unsigned long length = static_cast<unsigned long>(found->second.data.size());
        if (length > size) {
            size = length;
            return kErrorMoreData;
        }
        std::memcpy(data, found->second.data.data(), length);
        size = length;
        return 0;
    }

    long close(RegistryKey key) override
    {
        closed.push_back(key);
        return key ? 0 : 6; // ERROR_INVALID_HANDLE for a key never opened
    }

    std::vector<unsigned long> accesses;
    std::vector<RegistryKey> closed;

private:
    std::map<std::string, std::map<std::string, Value>> m_keys;
    // Handle n stands for the name at n - 1. close() removes nothing here, so a number is not
    // given out twice.
    std::vector<std::string> m_handles;
};

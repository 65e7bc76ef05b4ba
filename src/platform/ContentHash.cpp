// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContentHash.h"

#define XXH_INLINE_ALL // the whole library in this file: nothing to link or ship
#include <xxhash.h>

struct ContentHash::State
{
    XXH3_state_t xxh; // over-aligned: C++17's new keeps its alignment
};

ContentHash::ContentHash() : m_state(std::make_unique<State>())
{
    XXH3_128bits_reset(&m_state->xxh);
}

ContentHash::~ContentHash() = default;

void ContentHash::add(const char *data, qsizetype size)
{
    XXH3_128bits_update(&m_state->xxh, data, size_t(size));
}

QByteArray ContentHash::hex() const
{
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&m_state->xxh));
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), sizeof canonical.digest).toHex();
}

QByteArray ContentHash::hexOf(QByteArrayView bytes)
{
    ContentHash hash;
    hash.add(bytes.data(), bytes.size());
    return hash.hex();
}

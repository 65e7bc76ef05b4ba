// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// A 128-bit fingerprint of bytes (XXH3-128), fed in pieces: it tells a changed text from the one
// hashed at the speed of memory (about 16 GB/s on one core, where Qt's SHA-256 does 0.26), so
// a fingerprint of a file costs what reading it costs. It does not stand against someone who
// chooses bytes to collide: it is no defence against another program, only a check that
// bytes are still the ones that were hashed.
class ContentHash
{
public:
    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash &) = delete;
    ContentHash &operator=(const ContentHash &) = delete;

    void add(const char *data, qsizetype size);
    // The bytes added so far, as 32 lowercase hex digits.
    QByteArray hex() const;

    static QByteArray hexOf(QByteArrayView bytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

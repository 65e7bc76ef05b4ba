// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

// Pieces of a text handed from one thread to another, so that reading and checking a file go
// on while the pieces read before are taken in. The pieces are copies, at most `depth` of them
// waiting, each at most `pieceSize` long: what it holds beside the text stays about a megabyte.
class PieceRelay
{
public:
    // What the taking side hears, in the order the giving side said it.
    struct Step
    {
        enum Kind { Restart, Data, End } kind;
        qint64 bytes = 0;       // Restart: about how long the text will be
        std::vector<char> data; // Data
    };

    // Thrown on the giving side once the relay has been stopped.
    struct Stopped
    {};

    PieceRelay(std::size_t depth, qsizetype pieceSize);

    // The giving side; each waits while the relay is full, and throws Stopped once stopped.
    void restart(qint64 bytes);
    void append(const char *data, qsizetype size);
    void end();

    // The taking side: waits for the next step; false once stopped.
    bool take(Step &step);
    // Gives a piece's buffer back for reuse.
    void recycle(std::vector<char> &&buffer);

    // Either side, or another thread: both sides stop waiting.
    void stop();

private:
    void put(Step &&step);

    const std::size_t m_depth;
    const qsizetype m_pieceSize;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Step> m_steps;
    std::vector<std::vector<char>> m_spare;
    bool m_stopped = false;
};

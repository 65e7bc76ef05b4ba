// SPDX-License-Identifier: GPL-3.0-or-later
#include "PieceRelay.h"

#include <cstring>

// Passes copied pieces between threads through a bounded queue under one mutex. The giving side
// waits while the queue is full, the taking side while it is empty, and emptied buffers can come
// back through recycle() for later pieces. Stopping is final: steps still queued are not
// delivered. Depth and piece size are raised to at least 1, since a depth of 0 would block each
// put() and a size of 0 would keep append() from advancing.
PieceRelay::PieceRelay(std::size_t depth, qsizetype pieceSize)
    : m_depth(qMax<std::size_t>(depth, 1)),
      m_pieceSize(qMax<qsizetype>(pieceSize, 1))
{}

void PieceRelay::restart(qint64 bytes)
{
    Step step{Step::Restart, 0, {}};
    step.bytes = bytes;
    put(std::move(step));
}

void PieceRelay::append(const char *data, qsizetype size)
{
    for (qsizetype at = 0; at < size;) {
        // With a piece size of 4, 10 bytes go as 4, 4 and 2.
        const qsizetype n = qMin(size - at, m_pieceSize);
        Step step{Step::Data, 0, {}};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_spare.empty()) {
                step.data = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        // Copied outside the lock, so that the taking side is never held up by it.
        step.data.resize(std::size_t(n));
        std::memcpy(step.data.data(), data + at, std::size_t(n));
        put(std::move(step));
        at += n;
    }
}

void PieceRelay::end()
{
    put(Step{Step::End, 0, {}});
}

void PieceRelay::put(Step &&step)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopped || m_steps.size() < m_depth; });
    if (m_stopped)
        throw Stopped();
    m_steps.push_back(std::move(step));
    // Both sides wait on this one variable, so all are woken and each checks its own condition.
    m_changed.notify_all();
}

bool PieceRelay::take(Step &step)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopped || !m_steps.empty(); });
    if (m_stopped)
        return false;
    step = std::move(m_steps.front());
    m_steps.pop_front();
    m_changed.notify_all();
    return true;
}

void PieceRelay::recycle(std::vector<char> &&buffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // No more spares than could ever be waiting at once.
    if (m_spare.size() < m_depth)
        m_spare.push_back(std::move(buffer));
}

void PieceRelay::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    m_changed.notify_all();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "PiecesAhead.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <exception>
#include <memory>
#include <vector>

namespace PiecesAhead {
namespace {

struct Slot
{
    QByteArray bytes;
    qsizetype size = 0;
    std::exception_ptr error;
    qsizetype index = -1; // the piece it holds, -1 while free or being made
};

class Shared
{
public:
    Shared(qsizetype count, qsizetype pieceBytes, int slotCount, const Make &make)
        : m_count(count),
          m_make(make),
          m_slots(size_t(slotCount))
    {
        for (Slot &slot : m_slots)
            slot.bytes = QByteArray(pieceBytes, Qt::Uninitialized);
    }

    // A helper's loop: the next piece not yet claimed, into its slot once the consumer is
    // done with the piece that held it before.
    void help()
    {
        for (;;) {
            QMutexLocker lock(&m_mutex);
            while (!m_stop && m_next < m_count && m_next >= m_taken + qsizetype(m_slots.size()))
                m_changed.wait(&m_mutex);
            if (m_stop || m_next >= m_count)
                return;
            const qsizetype index = m_next++;
            Slot &slot = slotOf(index);
            lock.unlock();
            qsizetype size = 0;
            std::exception_ptr error;
            try {
                size = m_make(index, slot.bytes.data());
            } catch (...) {
                error = std::current_exception();
            }
            lock.relock();
            slot.size = size;
            slot.error = error;
            slot.index = index;
            m_changed.wakeAll();
        }
    }

    // The consumer's wait for piece `index`; throws what its make threw.
    const Slot &waitFor(qsizetype index)
    {
        QMutexLocker lock(&m_mutex);
        Slot &slot = slotOf(index);
        while (slot.index != index)
            m_changed.wait(&m_mutex);
        if (slot.error)
            std::rethrow_exception(slot.error);
        return slot;
    }

    void taken(qsizetype index)
    {
        QMutexLocker lock(&m_mutex);
        slotOf(index).index = -1;
        m_taken = index + 1;
        m_changed.wakeAll();
    }

    void stop()
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_changed.wakeAll();
    }

private:
    Slot &slotOf(qsizetype index) { return m_slots[size_t(index % qsizetype(m_slots.size()))]; }

    const qsizetype m_count;
    const Make &m_make;
    std::vector<Slot> m_slots;
    QMutex m_mutex;
    QWaitCondition m_changed;
    qsizetype m_next = 0;  // the first piece no helper has claimed
    qsizetype m_taken = 0; // the pieces the consumer is done with
    bool m_stop = false;
};

} // namespace

void run(qsizetype count, qsizetype pieceBytes, int helpers, const Make &make, const Take &take)
{
    if (count <= 1 || helpers < 1) { // nothing to gain from a thread
        QByteArray bytes(pieceBytes, Qt::Uninitialized);
        for (qsizetype index = 0; index < count; ++index)
            take(index, bytes.constData(), make(index, bytes.data()));
        return;
    }
    helpers = int(qMin<qsizetype>(helpers, count));
    Shared shared(count, pieceBytes, 2 * helpers, make);
    std::vector<std::unique_ptr<QThread>> threads;
    const auto stopAll = [&] {
        shared.stop();
        for (const auto &thread : threads)
            thread->wait();
    };
    try {
        for (int i = 0; i < helpers; ++i) {
            threads.emplace_back(QThread::create([&shared] { shared.help(); }));
            threads.back()->start();
        }
        for (qsizetype index = 0; index < count; ++index) {
            const Slot &slot = shared.waitFor(index);
            take(index, slot.bytes.constData(), slot.size);
            shared.taken(index);
        }
    } catch (...) {
        stopAll();
        throw;
    }
    stopAll();
}

} // namespace PiecesAhead

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecoveryOffers.h"
#include "RecoveryStore.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Looks at the copies that earlier runs left, off the window's thread: each is read and the
// script it was made from is compared with the one on disk, which reads the whole script where
// its stamp cannot tell (seconds for a large one). The window shows at once; the offers come
// when the check is done.
class RecoveryCheck
{
public:
    using Offers = std::vector<RecoveryOffers::Offer>;

    RecoveryCheck(RecoveryStore store, QString ownId);
    // Stops a check under way (it ends within a piece of the file it reads) and waits for it.
    ~RecoveryCheck();
    RecoveryCheck(const RecoveryCheck &) = delete;
    RecoveryCheck &operator=(const RecoveryCheck &) = delete;

    // Starts the check on a thread of its own; `done` hears what it found on the thread that
    // called this, through that thread's event loop, unless this is destroyed first.
    void start(std::function<void(Offers)> done);
    // From start() until `done` is called.
    bool isRunning() const { return m_running; }

    // The check itself, on the calling thread: the copies of `store` that no running program
    // writes, but `ownId`'s, each locked while it is offered. A discarded copy is offered this
    // once: it is marked so that the next start removes it; one offered so before is removed
    // now, and so is one that holds nothing its script lacks. Once `stop` is set it looks at
    // no further copy and leaves the one it was looking at as it was.
    static Offers run(const RecoveryStore &store, const QString &ownId, const std::atomic<bool> &stop);

private:
    RecoveryStore m_store;
    QString m_ownId;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
    QObject m_receiver; // on the starting thread: what the check found reaches it there
};

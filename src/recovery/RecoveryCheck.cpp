// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoveryCheck.h"

#include "core/Failure.h"
#include "document/DocumentFile.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

// Whether `copy` holds nothing that the script on disk lacks: a journal with no edit in it, or
// a text that is the file's (a save adds a final line end the text may lack). Offering it would
// only ask the user to choose between two equal texts, after a run that ended with nothing
// unsaved (a SIGTERM, a crash between a load and its first edit).
bool addsNothing(const RecoveryCopy &copy, bool diskChanged)
{
    if (copy.untitled() || diskChanged)
        return false;
    if (copy.kind == RecoveryCopy::Kind::Journal)
        return copy.body.isEmpty();
    const QByteArray disk = DocumentFile::read(copy.path).utf8;
    if (!disk.startsWith(copy.body))
        return false;
    const QByteArray rest = disk.mid(copy.body.size());
    return rest.isEmpty() || rest == "\n" || rest == "\r\n" || rest == "\r";
}

} // namespace

RecoveryCheck::RecoveryCheck(RecoveryStore store, QString ownId) : m_store(std::move(store)), m_ownId(std::move(ownId))
{}

RecoveryCheck::~RecoveryCheck()
{
    m_stop = true;
    if (m_thread)
        m_thread->wait();
}

void RecoveryCheck::start(std::function<void(Offers)> done)
{
    if (m_thread)
        m_thread->wait();
    m_running = true;
    m_stop = false;
    m_thread.reset(QThread::create([this, done = std::move(done)] {
        auto found = std::make_shared<Offers>(run(m_store, m_ownId, m_stop));
        if (m_stop)
            return;
        QMetaObject::invokeMethod(
            &m_receiver,
            [this, done, found] {
                m_thread->wait();
                m_running = false;
                done(std::move(*found));
            },
            Qt::QueuedConnection);
    }));
    m_thread->setObjectName(QStringLiteral("recovery check"));
    m_thread->start(QThread::LowPriority);
}

RecoveryCheck::Offers RecoveryCheck::run(const RecoveryStore &store, const QString &ownId,
                                         const std::atomic<bool> &stop)
{
    Offers offers;
    if (store.folder().isEmpty() || !QFileInfo(store.folder()).isDir())
        return offers;
    for (const QString &id : store.ids()) {
        if (stop)
            break;
        if (id == ownId)
            continue;
        std::unique_ptr<QLockFile> lock;
        try {
            lock = store.tryLock(id);
        } catch (const Failure &) {
            break; // a folder that cannot be made owner-only is not read from
        }
        if (!lock)
            continue; // a running program writes it
        RecoveryOffers::Offer offer;
        offer.id = id;
        offer.file = QDir::toNativeSeparators(store.copyPath(id));
        offer.lock = std::move(lock);
        try {
            RecoveryCopy copy = store.read(id);
            if (copy.state == RecoveryCopy::State::Offered) {
                store.remove(id);
                continue;
            }
            offer.diskChanged = !copy.untitled() && !copy.disk.describes(copy.path, &stop);
            if (stop)
                break; // the copy stays as it was, for the next start
            if (copy.state == RecoveryCopy::State::Discarded) {
                RecoveryCopy offered = copy;
                offered.state = RecoveryCopy::State::Offered;
                store.write(id, offered);
            }
            if (addsNothing(copy, offer.diskChanged)) {
                store.remove(id);
                continue;
            }
            offer.copy = std::move(copy);
        } catch (const Failure &failure) {
            offer.problem = failure.description();
        }
        offers.push_back(std::move(offer));
    }
    return offers;
}

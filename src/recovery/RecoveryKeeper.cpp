// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoveryKeeper.h"

#include "core/Failure.h"
#include "document/DocumentFile.h"

#include <QDateTime>

// What the writing thread keeps: the lock on the copies, taken with the first one, and the
// fingerprint of the file on disk that the document was read from or saved to.
struct RecoveryKeeper::Worker
{
    std::unique_ptr<QLockFile> lock;
    DiskFingerprint base;
    // The file as the journal's edits found it is kept beside the copy: whatever becomes of the
    // file on disk, the edits can be applied.
    bool baseKept = false;
};

RecoveryKeeper::RecoveryKeeper(const QString &folder, Snapshot snapshot, std::function<void()> settle,
                               qint64 journalFrom, QObject *parent)
    : QObject(parent),
      m_store(folder),
      m_id(RecoveryStore::newId()),
      m_snapshot(std::move(snapshot)),
      m_settle(std::move(settle)),
      m_journalFrom(journalFrom),
      m_on(!folder.isEmpty()),
      m_worker(std::make_shared<Worker>()),
      m_latest(std::make_shared<std::atomic<quint64>>(0)),
      m_diskReads(std::make_shared<std::mutex>()),
      m_reading(std::make_shared<std::atomic<bool>>(false))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(kPauseMs);
    m_longest.setSingleShot(true);
    m_longest.setInterval(kLongestWaitMs);
    connect(&m_pause, &QTimer::timeout, this, &RecoveryKeeper::writeNow);
    connect(&m_longest, &QTimer::timeout, this, &RecoveryKeeper::writeNow);
    if (!m_on)
        return;
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("recovery"));
    m_thread.start(QThread::LowPriority);
}

RecoveryKeeper::~RecoveryKeeper()
{
    if (!m_on)
        return;
    if (m_settle)
        m_settle();
    if (m_unsaved)
        write(m_endingFromOutside ? RecoveryCopy::State::Live : RecoveryCopy::State::Discarded);
    else
        dropCopy();
    const auto worker = m_worker;
    post([worker] { worker->lock.reset(); });
    finishWrites(); // the thread's loop would end without running what is still queued
    m_thread.quit();
    m_thread.wait();
}

void RecoveryKeeper::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
}

void RecoveryKeeper::finishWrites()
{
    if (m_on)
        QMetaObject::invokeMethod(m_context, [] {}, Qt::BlockingQueuedConnection);
}

void RecoveryKeeper::dropCopy()
{
    m_pause.stop();
    m_longest.stop();
    ++*m_latest; // writes asked for before are not made
    post([store = m_store, id = m_id, worker = m_worker] {
        store.remove(id);
        worker->baseKept = false;
    });
}

void RecoveryKeeper::startAfresh(const Document &document)
{
    m_document = document;
    m_unsaved = false;
    m_length = document.length;
    m_journal.clear();
    m_journaling = document.length > m_journalFrom;
    if (m_on)
        dropCopy();
}

void RecoveryKeeper::documentReset(const Document &document, OnDisk onDisk)
{
    startAfresh(document);
    if (!m_on)
        return;
    if (m_journaling) {
        readFingerprint(document.path);
        return;
    }
    std::optional<QByteArray> text = document.path.isEmpty() ? std::nullopt : m_snapshot();
    post([worker = m_worker, text = std::move(text), onDisk, document] {
        if (!text) {
            worker->base = DiskFingerprint();
            return;
        }
        try {
            worker->base = DiskFingerprint::ofBytes(
                onDisk == OnDisk::AsSaved ? DocumentFile::bytesFor(*text, document.lineEnd, document.encoding)
                                          : encodeFromUtf8(*text, document.encoding));
        } catch (const Failure &) {
            worker->base = DiskFingerprint(); // cannot be: the text was read or written so
        }
    });
}

void RecoveryKeeper::readFingerprint(const QString &path)
{
    post([worker = m_worker, reads = m_diskReads, reading = m_reading, path] {
        const std::lock_guard<std::mutex> between(*reads);
        reading->store(true);
        worker->base = DiskFingerprint::of(path);
        reading->store(false);
    });
}

#ifdef Q_OS_WIN
// Windows refuses to replace a file that is open: the save waits for a read under way, and no
// read starts until it ends.
void RecoveryKeeper::saveStarted()
{
    m_diskReads->lock();
}

void RecoveryKeeper::saveEnded()
{
    m_diskReads->unlock();
}
#else
// A read goes on with the file it opened while a save replaces it, so a save never waits for
// one (that of a large file after its open takes seconds). A read that met the save may have
// seen the file half written in place: it is made again.
void RecoveryKeeper::saveStarted()
{
    m_readMetSave = m_reading->load();
}

void RecoveryKeeper::saveEnded()
{
    if ((m_readMetSave || m_reading->load()) && m_on && m_journaling)
        readFingerprint(m_document.path);
    m_readMetSave = false;
}
#endif

void RecoveryKeeper::edited(qint64 position, qint64 removed, const char *inserted, qint64 insertedLength)
{
    m_length += insertedLength - removed;
    if (m_journaling) {
        if (removed > 0)
            EditJournal::addDeletion(m_journal, position, removed);
        if (insertedLength > 0)
            EditJournal::addInsertion(m_journal, position, inserted, insertedLength);
        if (m_journal.size() > m_length) { // whole copies are smaller now
            m_journaling = false;
            m_journal = QByteArray();
        }
    }
    m_unsaved = true;
    if (!m_on)
        return;
    m_pause.start(); // again from now
    if (!m_longest.isActive())
        m_longest.start();
}

void RecoveryKeeper::recovered(const Document &document, qint64 length, const DiskFingerprint &disk,
                               const QByteArray &journal)
{
    startAfresh(document);
    if (m_on)
        post([worker = m_worker, disk] { worker->base = disk; });
    m_length = length;
    // A whole text brought back has no journal to go on with: whole copies until a save.
    m_journaling = !journal.isEmpty() && journal.size() <= length;
    m_journal = m_journaling ? journal : QByteArray();
    m_unsaved = true;
    writeNow();
    finishWrites();
}

void RecoveryKeeper::writeNow()
{
    if (m_settle)
        m_settle(); // edits it reports start the timers again: stopped after it
    m_pause.stop();
    m_longest.stop();
    if (m_on && m_unsaved)
        write(RecoveryCopy::State::Live);
}

void RecoveryKeeper::write(RecoveryCopy::State state)
{
    RecoveryCopy copy;
    copy.state = state;
    copy.path = m_document.path;
    copy.encoding = m_document.encoding;
    copy.lineEnd = m_document.lineEnd;
    copy.baseLength = m_document.length;
    copy.time = QDateTime::currentDateTimeUtc();
    if (m_journaling) {
        copy.kind = RecoveryCopy::Kind::Journal;
        copy.body = m_journal;
    } else {
        std::optional<QByteArray> text = m_snapshot();
        if (!text) {
            m_pause.start(); // a file is coming in: the text is not there to copy yet
            return;
        }
        copy.body = std::move(*text);
    }
    const quint64 generation = ++*m_latest;
    post([this, store = m_store, id = m_id, worker = m_worker, latest = m_latest, generation, copy,
          reads = m_diskReads, reading = m_reading]() mutable {
        if (*latest != generation)
            return; // a newer copy, or the copy's removal, is on its way
        QString failure;
        bool baseLost = false;
        try {
            if (!worker->lock) {
                worker->lock = store.tryLock(id);
                if (!worker->lock)
                    throw Failure(QStringLiteral("копию держит другая программа"));
            }
            copy.disk = worker->base;
            store.write(id, copy);
            // After the edits are safe: copying a large file takes seconds.
            if (copy.kind == RecoveryCopy::Kind::Journal && !worker->baseKept && !copy.path.isEmpty()) {
                const std::lock_guard<std::mutex> between(*reads);
                reading->store(true);
                worker->baseKept = store.keepBase(id, copy.path, worker->base);
                reading->store(false);
                baseLost = !worker->baseKept;
            }
        } catch (const Failure &caught) {
            failure = caught.description();
        }
        QMetaObject::invokeMethod(
            this,
            [this, failure, baseLost, generation, latest] {
                reported(failure);
                if (baseLost && *latest == generation)
                    keepWholeCopies();
            },
            Qt::QueuedConnection);
    });
}

void RecoveryKeeper::keepWholeCopies()
{
    // The file changed before its content could be kept: the edits would have nothing to be
    // applied to, so the text itself is copied from now on.
    if (!m_journaling)
        return;
    m_journaling = false;
    m_journal = QByteArray();
    writeNow();
}

void RecoveryKeeper::reported(const QString &failure)
{
    if (failure.isEmpty()) {
        m_failureShown = false;
        return;
    }
    if (m_failureShown)
        return;
    m_failureShown = true;
    emit writeFailed(failure);
}

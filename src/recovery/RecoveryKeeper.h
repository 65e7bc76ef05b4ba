// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditJournal.h"
#include "RecoveryStore.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Keeps a recovery copy of the document's unsaved text: about a second after typing pauses,
// and at least every one and a half seconds while it goes on. The copy is written by a thread
// of its own from a snapshot taken in one step, so typing never waits for the disk; a document
// larger than kJournalFrom is kept as a journal of its edits to the file on disk instead, until
// the journal grows past the text. A write that fails is reported once and editing goes on.
class RecoveryKeeper : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPauseMs = 1000;
    static constexpr int kLongestWaitMs = 1500;
    static constexpr qint64 kJournalFrom = 10 * 1024 * 1024;

    // The document as it stands after it was read, saved, emptied or recovered.
    struct Document
    {
        QString path; // empty: never saved
        TextEncoding encoding = TextEncoding::Utf8;
        LineEnd lineEnd = LineEnd::Lf;
        qint64 length = 0; // the pane's text, in bytes
    };
    // The pane's whole text as it is now, copied; nothing while it cannot be read (a file is
    // being read in).
    using Snapshot = std::function<std::optional<QByteArray>()>;

    // Copies go to `folder`; an empty folder keeps none. `settle` is called before each copy,
    // to have every edit made so far reported. A document longer than `journalFrom` bytes
    // is kept as a journal.
    RecoveryKeeper(const QString &folder, Snapshot snapshot, std::function<void()> settle = {},
                   qint64 journalFrom = kJournalFrom, QObject *parent = nullptr);
    // Unsaved text is kept, marked discarded, to be offered once more; else the copy goes.
    ~RecoveryKeeper() override;

    const QString &id() const { return m_id; }
    const RecoveryStore &store() const { return m_store; }
    bool hasUnsavedChanges() const { return m_unsaved; }

    // How the file on disk stands to the text: the text was read from it, or saved to it (a
    // save adds a final line end where the text has none).
    enum class OnDisk { AsRead, AsSaved };
    // The text now is the file's on disk, or a new empty one: no copy. What the file holds is
    // worked out off this thread: from a copy of the text, or for a document kept as a journal
    // (whose copy would double the memory it takes) from the file, read between saves.
    void documentReset(const Document &document, OnDisk onDisk = OnDisk::AsRead);

    // A save of the document begins and ends. On Windows, which refuses to replace a file that
    // is open, no file is read meanwhile and the begin waits for a read under way; elsewhere a
    // save never waits, and a read that met it is made again.
    void saveStarted();
    void saveEnded();
    // Bytes removed from the text at `position`, or bytes inserted there.
    void edited(qint64 position, qint64 removed, const char *inserted, qint64 insertedLength);
    // The text (`length` bytes) was brought back from a copy: unsaved at once, and copied
    // before this returns. The file on disk is `disk`; `journal` goes on with the copy's edits
    // when that is the file they were made to (`document.length` is then its text's length).
    void recovered(const Document &document, qint64 length, const DiskFingerprint &disk,
                   const QByteArray &journal = QByteArray());

    // Writes the copy now rather than when the timers say.
    void writeNow();
    // The program is being ended from outside (SIGTERM): unsaved text left at the end is kept
    // as a live copy, as after a kill once the copy was written, not as one the user left.
    void endingFromOutside() { m_endingFromOutside = true; }
    // Waits until every write and removal asked for is done.
    void finishWrites();

signals:
    // A copy could not be written; said once, until a copy is written again.
    void writeFailed(const QString &reason);

private:
    void post(std::function<void()> job);
    void write(RecoveryCopy::State state);
    void dropCopy();
    void reported(const QString &failure);
    void keepWholeCopies();
    void startAfresh(const Document &document);
    // The fingerprint of the file at `path`, read on the writing thread.
    void readFingerprint(const QString &path);

    struct Worker;
    RecoveryStore m_store;
    QString m_id;
    Snapshot m_snapshot;
    std::function<void()> m_settle;
    qint64 m_journalFrom;
    bool m_on;
    QThread m_thread;
    QObject *m_context = nullptr; // lives in m_thread: the jobs run there
    std::shared_ptr<Worker> m_worker;
    std::shared_ptr<std::atomic<quint64>> m_latest;
    std::shared_ptr<std::mutex> m_diskReads;
    std::shared_ptr<std::atomic<bool>> m_reading; // the writing thread reads the file on disk
    bool m_readMetSave = false;
    QTimer m_pause;
    QTimer m_longest;

    Document m_document;
    bool m_unsaved = false;
    bool m_endingFromOutside = false;
    bool m_journaling = false;
    QByteArray m_journal;
    qint64 m_length = 0;
    bool m_failureShown = false;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LoadTarget.h"
#include "core/LineEnd.h"
#include "core/PieceRelay.h"
#include "core/TextSink.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class QsciScintillaBase;

// A text poured into a new plain document on a thread of its own, while the window keeps
// answering; the target (the editor pane) shows the document only once it is whole and checked.
// Meanwhile it shows the text's first screen, read only, and keeps the document it showed
// before, unchanged: a cancel or a failure shows that again exactly as it was.
//
// Two threads of its own: one runs the source (reading, checking and decoding the file) a few
// pieces ahead of the other, which pours them into the document, Scintilla's own work and most
// of the time; in series the two took a quarter longer.
//
// Scintilla's loader document belongs to no view until it is shown, so it may be filled on
// another thread. The loaders are made by a Scintilla of its own that is never shown:
// SCI_CREATELOADER in Scintilla 5.1 (QScintilla 2.13) also resets the contraction state of
// the view it is sent to, which would break the pane's view of the text it still shows.
class BackgroundLoad : public QObject
{
    Q_OBJECT

public:
    // Starts at once. `bytes` is about how long the text will be, for the progress.
    BackgroundLoad(LoadTarget &target, TextSource source, qint64 bytes, QObject *parent = nullptr);
    // Stops the threads and waits for them; the target keeps what it shows.
    ~BackgroundLoad() override;

    // Stops the load; `cancelled` follows, unless the load was over already.
    void cancel();
    bool isRunning() const { return m_running; }
    int percent() const;

signals:
    void progress(int percent);
    // The target shows the new text, from its start, with undo history afresh.
    void finished(LineEnd lineEnd);
    // The text could not be read or shown; the target shows what it showed before.
    void failed(const QString &reason);
    void cancelled();

private:
    struct Cancelled
    {};
    void read(const TextSource &source);
    void showFirstScreen(const QByteArray &start);
    void pour();
    void end();
    void restart(qint64 bytes);
    void append(const char *utf8, qsizetype size);
    void workerDone(const QString &failure);

    LoadTarget &m_target;
    std::unique_ptr<QsciScintillaBase> m_maker; // makes the loaders; never shown
    std::thread m_reader;
    std::thread m_worker; // pours
    QTimer m_progressTimer;
    bool m_running = true;

    // Shared with the worker.
    std::atomic<bool> m_cancel{false};
    std::atomic<qint64> m_expected;
    std::atomic<qint64> m_poured{0};
    PieceRelay m_relay;
    // The reader's, set before it stops the relay; the worker may look while the reader writes
    // it (a cancel stops the relay too), so both hold the lock.
    std::mutex m_readFailureLock;
    QString m_readFailure;
    // The worker's own until it has ended, then the UI thread's.
    OwnedLoader m_loader;
    // The reader's own until it has ended.
    LineEnd m_lineEnd = LineEnd::Lf;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LineEnd.h"
#include "platform/TextEncoding.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QThread;

// A save of a long text on a thread of its own, so the window answers meanwhile. The text is
// read where it is (no copy): whoever starts the save keeps it unchanged until finished().
class BackgroundSave : public QObject
{
    Q_OBJECT

public:
    BackgroundSave(const QString &path, const QByteArray &utf8, LineEnd lineEnd, TextEncoding encoding,
                   QObject *parent = nullptr);
    // Waits for the write to end.
    ~BackgroundSave() override;

    const QString &path() const { return m_path; }
    // Blocks until the write has ended; finished() may still be on its way.
    void wait();
    // After the end: empty, or why the save failed (the old file is then as it was).
    const QString &failure() const { return m_failure; }

signals:
    void progress(int percent);
    // The write has ended, either way (said on the thread that made the save).
    void finished();

private:
    QString m_path;
    QString m_failure;
    QThread *m_thread;
};

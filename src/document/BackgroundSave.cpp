// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundSave.h"

#include "DocumentFile.h"
#include "core/Failure.h"

#include <QThread>

// Writes one text to a file on a thread that starts at construction, passing on the percentages
// and keeping the text of a failure for the owner.
BackgroundSave::BackgroundSave(const QString &path, const QByteArray &utf8, LineEnd lineEnd, TextEncoding encoding,
                               QObject *parent)
    : QObject(parent),
      m_path(path)
{
    m_thread = QThread::create([this, utf8, lineEnd, encoding] {
        try {
            DocumentFile::write(m_path, utf8, lineEnd, encoding, [this](int percent) { emit progress(percent); });
        } catch (const Failure &failure) {
            // Set without a lock, so it may be read only after wait() or finished().
            m_failure = failure.description();
        }
    });
    m_thread->setObjectName(QStringLiteral("save"));
    connect(m_thread, &QThread::finished, this, &BackgroundSave::finished);
    m_thread->start();
}

BackgroundSave::~BackgroundSave()
{
    // The thread's function uses this object's members, so they must outlive it.
    wait();
    delete m_thread;
}

void BackgroundSave::wait()
{
    m_thread->wait();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiskWatch.h"

#include <QFileInfo>

namespace {

// Long enough that a program writing a file in pieces is heard once, short enough to feel at
// once.
constexpr int kSettleMs = 150;

} // namespace

DiskWatch::DiskWatch(QObject *parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    const auto changed = [this] {
        rewatch();
        // Starting a running timer begins its wait anew: changes at 0, 100 and 200 ms give one
        // signal at 350 ms.
        m_settle.start();
    };
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(&m_settle, &QTimer::timeout, this, &DiskWatch::mayHaveChanged);
}

void DiskWatch::follow(const QString &path)
{
    // The same path keeps a signal that is still pending; only a lost file watch is renewed.
    if (path == m_path)
        return rewatch();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    // A pending signal would speak of the path just left.
    m_settle.stop();
    m_path = path;
    if (m_path.isEmpty())
        return;
    // The folder is watched even when the file is missing, which is how its return is noticed.
    m_watcher.addPath(QFileInfo(m_path).absolutePath());
    rewatch();
}

void DiskWatch::rewatch()
{
    // Only an existing file can be watched, and one already watched is not added twice.
    if (!m_path.isEmpty() && !m_watcher.files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
}

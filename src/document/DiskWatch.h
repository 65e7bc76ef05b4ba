// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Says when the file at a path may have changed on disk: written, replaced by a rename, removed
// or made again. It watches the file and its folder (a file replaced by a rename is another
// file, which a watch of the old one never hears of), and a burst of changes is said once,
// shortly after it. Whether the file really is another now is for the caller to tell.
class DiskWatch : public QObject
{
    Q_OBJECT

public:
    explicit DiskWatch(QObject *parent = nullptr);

    // Watches `path` from now on (empty: nothing).
    void follow(const QString &path);
    const QString &path() const { return m_path; }

signals:
    void mayHaveChanged();

private:
    // The file is watched again after a change: a rename over it or a removal ends a watch.
    void rewatch();

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_path;
};

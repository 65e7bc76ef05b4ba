// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The scripts last opened or saved, newest first, each once: the end of the File menu. The
// user's settings store keeps them (UserSettings), so that the next start and every other
// window of the program see the same list.
class RecentFiles
{
public:
    static constexpr int kKept = 8;

    RecentFiles() = default;
    // `paths` as they come, in the platform's notation, a path seen before or past the kKept-th
    // left out.
    explicit RecentFiles(const QStringList &paths);

    // As `store` keeps them; `store` as it keeps them.
    static RecentFiles load(const QSettings &store);
    void save(QSettings &store) const;

    const QStringList &paths() const { return m_paths; }
    bool isEmpty() const { return m_paths.isEmpty(); }

    // `path` first, where it was before gone; the oldest goes past kKept.
    void add(const QString &path);
    void remove(const QString &path);

    // Whether two paths are one entry: written alike in the platform's notation, and on
    // Windows, whose file names ignore letter case, also when they differ in case alone.
    static bool samePath(const QString &a, const QString &b);

    // The menu item of the entry at `index` (from 0): its number as the mnemonic, then the
    // path, whose own '&' stays a letter.
    static QString caption(int index, const QString &path);

private:
    QStringList m_paths;
};

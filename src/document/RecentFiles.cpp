// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecentFiles.h"

#include <QDir>
#include <QSettings>

namespace {

// Keeps a short list of distinct paths, newest first, stored as a string list under this key. The
// list constructor alone applies the notation, the limit and the check for duplicates; load() and
// add() both go through it, so stored data is held to the same rules as a new entry.
const QString kKey = QStringLiteral("recent/files");

// In the platform's own notation: Windows' file dialogs give "C:/cgi/a.cgi" for the file that
// the command line names "C:\\cgi\\a.cgi".
QString entry(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

} // namespace

RecentFiles::RecentFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (m_paths.size() == kKept)
            break;
        if (path.isEmpty())
            continue;
        bool seen = false;
        for (const QString &kept : std::as_const(m_paths))
            seen = seen || samePath(kept, path);
        if (!seen)
            m_paths.append(entry(path));
    }
}

RecentFiles RecentFiles::load(const QSettings &store)
{
    return RecentFiles(store.value(kKey).toStringList());
}

void RecentFiles::save(QSettings &store) const
{
    if (m_paths.isEmpty())
        store.remove(kKey);
    else
        store.setValue(kKey, m_paths);
}

// The constructor keeps the first of equal paths, so the older entry drops out; with kKept others
// present, the last one falls off.
void RecentFiles::add(const QString &path)
{
    *this = RecentFiles(QStringList{path} + m_paths);
}

void RecentFiles::remove(const QString &path)
{
    m_paths.removeIf([&](const QString &kept) { return samePath(kept, path); });
}

bool RecentFiles::samePath(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    return entry(a).compare(entry(b), Qt::CaseInsensitive) == 0;
#else
    return entry(a) == entry(b);
#endif
}

QString RecentFiles::caption(int index, const QString &path)
{
    QString shown = path;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Index 0 and "/a&b" give "&1 /a&&b".
    return QStringLiteral("&%1 ").arg(index + 1) + shown;
}

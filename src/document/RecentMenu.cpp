// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecentMenu.h"

#include "DocumentCommands.h"
#include "RecentFiles.h"
#include "core/MessageBoxes.h"
#include "settings/UserSettings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <functional>

namespace {

// The list changed by `change`, and kept so at once: another window may read it next. A store
// that cannot be written costs the list, and nothing else: no failure is reported for it.
QStringList changeStored(const std::function<void(RecentFiles &)> &change)
{
    const auto store = UserSettings::open();
    RecentFiles recent = RecentFiles::load(*store);
    change(recent);
    recent.save(*store);
    store->sync();
    return recent.paths();
}

} // namespace

RecentMenu::RecentMenu(QMenu &menu, DocumentCommands &document, MessageBoxes &boxes)
    : QObject(&menu),
      m_menu(menu),
      m_document(document),
      m_boxes(boxes)
{
    // Read when the menu opens, not at the start: a start reads no more than it did.
    connect(&menu, &QMenu::aboutToShow, this, &RecentMenu::refresh);
}

void RecentMenu::used(const QString &path)
{
    show(changeStored([&](RecentFiles &recent) { recent.add(path); }));
}

void RecentMenu::refresh()
{
    show(RecentFiles::load(*UserSettings::open()).paths());
}

void RecentMenu::show(const QStringList &paths)
{
    // The menu's own items stay as they are; the list's are made anew after them. The old ones
    // go once the program waits again: the one chosen may be what shows the list again.
    if (m_separator)
        m_items.prepend(m_separator);
    for (QAction *old : std::as_const(m_items)) {
        m_menu.removeAction(old);
        old->setObjectName(QString());
        old->deleteLater();
    }
    m_items.clear();
    m_separator = nullptr;
    if (paths.isEmpty())
        return;
    m_separator = m_menu.addSeparator();
    for (int i = 0; i < paths.size(); ++i) {
        QAction *item = m_menu.addAction(RecentFiles::caption(i, paths[i]));
        item->setObjectName(QStringLiteral("mnRecent%1").arg(i + 1));
        const QString path = paths[i];
        connect(item, &QAction::triggered, this, [this, path] { choose(path); });
        m_items.append(item);
    }
}

void RecentMenu::choose(const QString &path)
{
    if (!m_document.current().admitsCommand())
        return; // as Open: not while a load or Replace all runs, with the note that says so
    if (!QFileInfo::exists(path)) {
        m_boxes.tell(QStringLiteral("Файл %1 не найден. Он убран из списка последних файлов.")
                         .arg(QDir::toNativeSeparators(path)));
        show(changeStored([&](RecentFiles &recent) { recent.remove(path); }));
        return;
    }
    m_document.OpenPath(path, DocumentCommands::SaveQuestion::Ask);
}

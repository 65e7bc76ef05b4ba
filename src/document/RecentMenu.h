// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class DocumentCommands;
class MessageBoxes;
class QAction;
class QMenu;

// The recent scripts at the end of the File menu, after its own items: a separator while the
// list is not empty, then "&1 path" to "&8 path", newest first. Choosing one opens it as Open
// does; one that is no longer there is said and leaves the list. The list is read from the
// user's store each time the menu opens, so that another window's scripts show too.
class RecentMenu : public QObject
{
    Q_OBJECT

public:
    RecentMenu(QMenu &menu, DocumentCommands &document, MessageBoxes &boxes);

    // The script at `path` was opened or saved: it comes first.
    void used(const QString &path);
    // The menu shows the list as the store keeps it now.
    void refresh();
    // The list's items as the menu shows them, the separator aside.
    const QList<QAction *> &items() const { return m_items; }

private:
    void choose(const QString &path);
    void show(const QStringList &paths);

    QMenu &m_menu;
    DocumentCommands &m_document;
    MessageBoxes &m_boxes;
    QAction *m_separator = nullptr;
    QList<QAction *> m_items;
};

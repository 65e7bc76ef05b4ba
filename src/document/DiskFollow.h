// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DiskWatch.h"
#include "platform/FileStamp.h"

#include <QObject>

#include <optional>

class DiskChangeBar;
class DocumentCommands;
class EditorPane;
class MessageBoxes;
class QWidget;

// Follows the shown file on disk. When another program changes it, a text without unsaved
// edits is read again where the view was; with unsaved edits (or while Replace all runs), or
// when the file is removed or renamed away, the bar under the pane says so and the text stays
// as it is. The file counts as changed when its stamp is not the one it had when the text was
// last read from it or written to it, so the program's own saves never count. While a file
// is being read in, the check waits for the read's end.
class DiskFollow : public QObject
{
    Q_OBJECT

public:
    DiskFollow(DocumentCommands &commands, EditorPane &pane, DiskChangeBar &bar, MessageBoxes &boxes,
               QWidget *dialogOwner);

    // Looks now: when the window gets the keyboard back, as well as when the file is heard of.
    void check();

    const DiskWatch &watch() const { return m_watch; }

    // The bar's choices.
    void Reread();
    void ShowDifferences();
    void KeepMine();

private:
    void showChanged();

    DocumentCommands &m_commands;
    EditorPane &m_pane;
    DiskChangeBar &m_bar;
    MessageBoxes &m_boxes;
    QWidget *m_dialogOwner;
    DiskWatch m_watch;
    bool m_checkWhenIdle = false;
    // The file as it was when the user chose to keep the window's text over it (or removed):
    // not told again.
    std::optional<FileStamp> m_kept;
};

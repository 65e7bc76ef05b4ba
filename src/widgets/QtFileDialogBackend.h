// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/FileDialogBackend.h"

class QWidget;

// Qt's file dialog (the system's own where there is one), with no filter, no title and no
// default extension. The save dialog asks, in the system's language, before it gives the name
// of a file that exists; the open dialog takes a name that does not exist yet, as the
// program's dialogs always have.
class QtFileDialogBackend : public FileDialogBackend
{
public:
    explicit QtFileDialogBackend(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    QString chooseFileToOpen(const QString &initialFolder) override;
    QString chooseFileToSave(const QString &initialFolder) override;

private:
    QString choose(const QString &initialFolder, bool save);

    QWidget *m_parent;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtFileDialogBackend.h"

#include <QDir>
#include <QFileDialog>

// Both public methods run the same modal dialog through choose(), differing only in its accept
// mode, and return one path with the platform's separators.
QString QtFileDialogBackend::chooseFileToOpen(const QString &initialFolder)
{
    return choose(initialFolder, false);
}

QString QtFileDialogBackend::chooseFileToSave(const QString &initialFolder)
{
    return choose(initialFolder, true);
}

QString QtFileDialogBackend::choose(const QString &initialFolder, bool save)
{
    QFileDialog dialog(m_parent);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!initialFolder.isEmpty())
        dialog.setDirectory(initialFolder);
    // Cancelling gives a null string, so callers can test for empty.
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return QDir::toNativeSeparators(dialog.selectedFiles().value(0));
}

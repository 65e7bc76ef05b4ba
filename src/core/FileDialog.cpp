// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileDialog.h"

#include "core/FileDialogBackend.h"

void FileDialog::ShowOpen()
{
    m_fileName = m_backend.chooseFileToOpen(m_initDir);
}

void FileDialog::ShowSave()
{
    m_fileName = m_backend.chooseFileToSave(m_initDir);
}

bool FileDialog::nothingChosen() const
{
    // A folder with a file name of blanks names no file either.
    const qsizetype separator = qMax(m_fileName.lastIndexOf(QLatin1Char('/')),
                                     m_fileName.lastIndexOf(QLatin1Char('\\')));
    for (const QChar c : m_fileName.mid(separator + 1)) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}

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
    for (const QChar c : m_fileName) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}

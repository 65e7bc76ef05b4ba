// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class FileDialogBackend;

// The main window's file dialog: an initial folder that stays in force until it is set again,
// the open and save dialogs, and the name chosen in the last one (blank after a cancel).
class FileDialog
{
public:
    explicit FileDialog(FileDialogBackend &backend) : m_backend(backend) {}

    void setInitDir(const QString &folder) { m_initDir = folder; }
    const QString &InitDir() const { return m_initDir; }

    void ShowOpen();
    void ShowSave();

    const QString &FileName() const { return m_fileName; }

    // True when FileName, or the file name at its end, holds nothing but blanks: nothing was
    // chosen.
    bool nothingChosen() const;

private:
    FileDialogBackend &m_backend;
    QString m_initDir;
    QString m_fileName;
};

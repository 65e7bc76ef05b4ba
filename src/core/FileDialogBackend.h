// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The modal open and save dialogs themselves. Each returns the chosen path, or an empty text
// when the user cancels. The save dialog asks before it gives the name of a file that exists
// (its own question, as the system's save dialogs ask it), and gives it only when told to
// replace the file.
class FileDialogBackend
{
public:
    virtual ~FileDialogBackend() = default;
    virtual QString chooseFileToOpen(const QString &initialFolder) = 0;
    virtual QString chooseFileToSave(const QString &initialFolder) = 0;
};

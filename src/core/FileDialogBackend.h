#pragma once

#include <QString>

// The modal open and save dialogs themselves. Each returns the chosen path, or an empty text
// when the user cancels.
class FileDialogBackend
{
public:
    virtual ~FileDialogBackend() = default;
    virtual QString chooseFileToOpen(const QString &initialFolder) = 0;
    virtual QString chooseFileToSave(const QString &initialFolder) = 0;
};

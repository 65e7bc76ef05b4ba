// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentState.h"

#include "editor/EditorPane.h"

const QString DocumentState::kWaitForLoad = QStringLiteral("дождитесь конца открытия или нажмите «Отмена»");
const QString DocumentState::kWaitForChange = QStringLiteral("дождитесь конца замены или нажмите «Отмена»");

bool DocumentState::isLoading() const
{
    return m_pane.isLoading();
}

bool DocumentState::isBusy() const
{
    return m_pane.isBusy();
}

bool DocumentState::admitsCommand() const
{
    if (!isBusy())
        return true;
    // Without a note set, the command is still refused, only silently. Busy but not loading is
    // taken to mean a replacement in steps.
    if (m_refusalNote)
        m_refusalNote(isLoading() ? kWaitForLoad : kWaitForChange);
    return false;
}

void DocumentState::setOnDisk(const QString &path, const FileStamp &stamp)
{
    // Path and stamp change together, since changedOnDisk() measures one against the other.
    m_diskPath = path;
    m_diskStamp = stamp;
}

bool DocumentState::changedOnDisk(const QString &path) const
{
    // With no file remembered, or another path asked about, this is false before the disk is
    // looked at.
    return !m_diskPath.isEmpty() && path == m_diskPath && FileStamp::at(path) != m_diskStamp;
}

#include "DocumentState.h"

#include "editor/EditorPane.h"

const QString DocumentState::kWaitForLoad = QStringLiteral("дождитесь конца открытия или нажмите «Отмена»");

bool DocumentState::isLoading() const
{
    return m_pane.isLoading();
}

bool DocumentState::admitsCommand() const
{
    if (!isLoading())
        return true;
    if (m_refusalNote)
        m_refusalNote(kWaitForLoad);
    return false;
}

void DocumentState::setOnDisk(const QString &path, const FileStamp &stamp)
{
    m_diskPath = path;
    m_diskStamp = stamp;
}

bool DocumentState::changedOnDisk(const QString &path) const
{
    return !m_diskPath.isEmpty() && path == m_diskPath && FileStamp::at(path) != m_diskStamp;
}

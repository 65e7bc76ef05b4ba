// SPDX-License-Identifier: GPL-3.0-or-later
#include "Document.h"

#include <utility>

const QString Document::kWaitForLoad = QStringLiteral("дождитесь конца открытия или нажмите «Отмена»");
const QString Document::kWaitForChange = QStringLiteral("дождитесь конца замены или нажмите «Отмена»");
const QString Document::kWaitForSave = QStringLiteral("дождитесь конца сохранения");

Document::Document(QObject *parent) : QObject(parent), m_form{systemEncoding(), platformLineEnd()}
{}

bool Document::admitsCommand() const
{
    if (!isBusy())
        return true;
    tell(isLoading() ? kWaitForLoad : m_activity == Activity::Saving ? kWaitForSave : kWaitForChange);
    return false;
}

bool Document::changedOnDisk(const QString &path) const
{
    return !m_diskPath.isEmpty() && path == m_diskPath && FileStamp::at(path) != m_diskStamp;
}

void Document::name(const QString &path, CaptionForm form)
{
    m_path = path;
    m_captionForm = form;
    emit pathChanged(m_path, m_captionForm);
}

void Document::nameUntitled(const DocumentFile::Form &form)
{
    m_form = form;
    wroteTo(QString(), FileStamp());
    name(kUntitledName, CaptionForm::ColonBlank);
}

void Document::nameRead(const QString &path, const DocumentFile::Form &form, const FileStamp &stamp)
{
    m_form = form;
    wroteTo(path, stamp);
    name(path, CaptionForm::BlankColon);
}

void Document::readAgain(const DocumentFile::Form &form, const FileStamp &stamp)
{
    m_form = form;
    wroteTo(m_path, stamp);
}

void Document::nameSaved(const QString &path)
{
    name(path, CaptionForm::ColonBlank);
}

void Document::wroteTo(const QString &path, const FileStamp &stamp)
{
    m_diskPath = path;
    m_diskStamp = stamp;
    if (std::exchange(m_diskEncoding, m_form.encoding) != m_form.encoding)
        emit stateChanged();
}

void Document::convertedEncoding(TextEncoding encoding)
{
    m_form.encoding = encoding;
    emit stateChanged();
}

void Document::convertedLineEnds(LineEnd lineEnd)
{
    m_form.lineEnd = lineEnd;
    emit stateChanged();
}

void Document::setPaneState(Activity activity, bool modified)
{
    if (activity == m_activity && modified == m_modified)
        return;
    m_activity = activity;
    m_modified = modified;
    emit stateChanged();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Document.h"

// Keeps the document's name, form, activity and last known state on disk, and signals when they
// change. The File commands' calls pass through changeForm(), which compares the state before and
// after and emits only what differs, or through name(), which always emits. The modified state is
// worked out from the pane's flag and the two encodings, so a change of form can alter it too.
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
    // Any path other than the document's own disk file gives false, even if a file exists there.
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
    changeForm([&] {
        // Must come before setDisk(), which copies the encoding from the form.
        m_form = form;
        setDisk(QString(), FileStamp());
    });
    name(kUntitledName, CaptionForm::ColonBlank);
}

void Document::nameRead(const QString &path, const DocumentFile::Form &form, const FileStamp &stamp)
{
    changeForm([&] {
        m_form = form;
        setDisk(path, stamp);
    });
    // Named last, because listeners to pathChanged, such as DiskFollow, read the disk path and
    // stamp at once.
    name(path, CaptionForm::BlankColon);
}

void Document::readAgain(const DocumentFile::Form &form, const FileStamp &stamp)
{
    changeForm([&] {
        m_form = form;
        setDisk(m_path, stamp);
    });
}

void Document::nameSaved(const QString &path)
{
    name(path, CaptionForm::ColonBlank);
}

template <typename Change> void Document::changeForm(const Change &change)
{
    const bool wasModified = isModified();
    const DocumentFile::Form before = m_form;
    change();
    if (m_form.encoding != before.encoding || m_form.lineEnd != before.lineEnd)
        emit formChanged();
    if (isModified() != wasModified)
        emit stateChanged();
}

void Document::setDisk(const QString &path, const FileStamp &stamp)
{
    m_diskPath = path;
    m_diskStamp = stamp;
    m_diskEncoding = m_form.encoding;
}

void Document::wroteTo(const QString &path, const FileStamp &stamp)
{
    // setDisk() takes over the form's encoding as the file's, so a conversion that was waiting for
    // a save no longer counts as modified.
    changeForm([&] { setDisk(path, stamp); });
}

void Document::convertedEncoding(TextEncoding encoding)
{
    // The disk encoding stays, so the document becomes modified at once; converting back undoes
    // that if the pane has no edits.
    changeForm([this, encoding] { m_form.encoding = encoding; });
}

void Document::convertedLineEnds(LineEnd lineEnd)
{
    // Line ends play no part in isModified(), so this by itself emits only formChanged.
    changeForm([this, lineEnd] { m_form.lineEnd = lineEnd; });
}

void Document::setPaneState(Activity activity, bool modified)
{
    if (activity == m_activity && modified == m_modified)
        return;
    m_activity = activity;
    m_modified = modified;
    emit stateChanged();
}

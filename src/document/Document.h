// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DocumentFile.h"
#include "core/AppState.h"
#include "core/Caption.h"
#include "platform/FileStamp.h"

#include <QObject>
#include <QString>

#include <functional>

// The one document the window shows: which file it is, or that it has none yet; what that file
// was read as, and so what a save writes; whether the pane's text differs from it; and whether
// a load or a change in steps is under way. It holds the one guard of every command that
// writes the document or reads its text: while a large file comes in, the pane shows only that
// file's first screen, read only, and such a command would write or read that instead of the
// document; while Replace all runs in steps, the text is half changed. The command refuses
// then, with a note where the progress shows.
//
// Only the File commands (document/) name it or change its form; every other part asks.
class Document : public QObject
{
    Q_OBJECT

public:
    static const QString kWaitForLoad;
    static const QString kWaitForChange;
    static const QString kWaitForSave;

    // Untitled, in the system's encoding with the platform's line ends.
    explicit Document(QObject *parent = nullptr);

    // The full path, or kUntitledName while the document has none.
    const QString &path() const { return m_path; }
    bool isUntitled() const { return m_path == kUntitledName; }
    // The path, or empty while the document has none.
    QString filePath() const { return isUntitled() ? QString() : m_path; }
    // How the caption shows the path: as the command that named the document left it.
    CaptionForm captionForm() const { return m_captionForm; }

    const DocumentFile::Form &form() const { return m_form; }
    TextEncoding encoding() const { return m_form.encoding; }
    LineEnd lineEnd() const { return m_form.lineEnd; }

    // The pane's text is not the file's as it was read or saved, as the pane reports it, or the
    // document is to be saved in another encoding than the file has.
    bool isModified() const { return m_modified || m_form.encoding != m_diskEncoding; }

    enum class Activity { Idle, Loading, Changing, Saving };
    Activity activity() const { return m_activity; }
    bool isLoading() const { return m_activity == Activity::Loading; }
    // Read in or written out off the window's thread: the file on disk is not yet the one to
    // compare with.
    bool isReadingOrWriting() const { return m_activity == Activity::Loading || m_activity == Activity::Saving; }
    // Loading, saving in the background, or changed in steps by Replace all.
    bool isBusy() const { return m_activity != Activity::Idle; }
    // True when a command that writes the document or reads its text may run now; while the
    // document is busy, false, and the note hears why.
    bool admitsCommand() const;
    // Where the document's notes go: why a command was refused, what a save did besides writing.
    void setNote(std::function<void(const QString &note)> note) { m_note = std::move(note); }
    void tell(const QString &note) const
    {
        if (m_note)
            m_note(note);
    }

    // True when `path` is the file the document was last read from or written to and it is not
    // as it was then: another program wrote it, replaced it or removed it.
    bool changedOnDisk(const QString &path) const;
    // The file the text was last read from or written to (empty: none), and how it was then.
    const QString &diskPath() const { return m_diskPath; }
    const FileStamp &diskStamp() const { return m_diskStamp; }

    // What the File commands do.
    // A new document, never saved: it has no file on disk.
    void nameUntitled(const DocumentFile::Form &form);
    // The text of the file at `path` is shown, read in `form`; `stamp` is the file as it was
    // read (an empty one: as if another program changed it since).
    void nameRead(const QString &path, const DocumentFile::Form &form, const FileStamp &stamp);
    // The text was read again from the document's file, now in `form` and as `stamp` says; its
    // name and caption stay.
    void readAgain(const DocumentFile::Form &form, const FileStamp &stamp);
    // The text was written to `path`, which is the document's name from now on.
    void nameSaved(const QString &path);
    // The text was written to `path`, which was then as `stamp` says.
    void wroteTo(const QString &path, const FileStamp &stamp);
    // The text's line ends were made `lineEnd`; a save ends the text with one of them.
    void convertedLineEnds(LineEnd lineEnd);
    // The next save writes the text in `encoding`.
    void convertedEncoding(TextEncoding encoding);
    // What the pane reports.
    void setPaneState(Activity activity, bool modified);

signals:
    // The document was named: opened, saved under a name, or made new (the path may be the
    // same as before; the caption's form may not).
    void pathChanged(const QString &path, CaptionForm form);
    // Its activity or modified state changed.
    void stateChanged();
    // Its encoding or line ends changed (a read, or a conversion).
    void formChanged();

private:
    void name(const QString &path, CaptionForm form);
    void setDisk(const QString &path, const FileStamp &stamp);
    // Runs `change`, then says what it changed: the form, and whether the text counts as modified.
    template <typename Change> void changeForm(const Change &change);

    QString m_path = kUntitledName;
    CaptionForm m_captionForm = CaptionForm::ColonBlank;
    DocumentFile::Form m_form;
    bool m_modified = false;
    TextEncoding m_diskEncoding = m_form.encoding; // what the file was read or written in
    Activity m_activity = Activity::Idle;
    std::function<void(const QString &)> m_note;
    QString m_diskPath;
    FileStamp m_diskStamp;
};

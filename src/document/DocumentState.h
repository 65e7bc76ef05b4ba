// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileStamp.h"

#include <QString>
#include <functional>

class EditorPane;

// What the document is doing and what it was read from. It holds the one guard of every
// command that writes the document or reads its text: while a large file comes in, the pane
// shows only that file's first screen, read only, and such a command would write or read that
// instead of the document; while Replace all runs in steps, the text is half changed. The
// command refuses then, with a note where the progress shows.
class DocumentState
{
public:
    static const QString kWaitForLoad;
    static const QString kWaitForChange;

    explicit DocumentState(const EditorPane &pane) : m_pane(pane) {}

    bool isLoading() const;
    // Loading, or changed in steps by Replace all.
    bool isBusy() const;
    // True when a command that writes the document or reads its text may run now; while the
    // document is busy, false, and the note hears why.
    bool admitsCommand() const;
    void setRefusalNote(std::function<void(const QString &note)> note) { m_refusalNote = std::move(note); }

    // The file the document was last read from or written to, as it was then.
    void setOnDisk(const QString &path, const FileStamp &stamp);
    void forgetDisk() { setOnDisk(QString(), FileStamp()); }
    // True when `path` is that file and it is not as it was then: another program wrote it,
    // replaced it or removed it.
    bool changedOnDisk(const QString &path) const;

private:
    const EditorPane &m_pane;
    std::function<void(const QString &)> m_refusalNote;
    QString m_diskPath;
    FileStamp m_diskStamp;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QsciScintillaBase;

// One reference to a Scintilla document, let go of when the handle goes or is given another.
// A view that shows a document holds a reference of its own (SCI_SETDOCPOINTER takes one and
// lets go of the one to the document shown before), so a handle is what keeps a document alive
// while no view shows it. Move only: two handles are two references, and only share() makes one.
class ScintillaDocument
{
public:
    ScintillaDocument() = default;
    // Takes over the reference the caller holds to `document` (one just made); `scintilla`,
    // any Scintilla that outlives the handle, lets go of it.
    static ScintillaDocument adopt(QsciScintillaBase &scintilla, void *document);
    // A reference of its own to the document `view` shows now.
    static ScintillaDocument shownIn(QsciScintillaBase &view);

    ~ScintillaDocument() { reset(); }
    ScintillaDocument(ScintillaDocument &&other) noexcept;
    ScintillaDocument &operator=(ScintillaDocument &&other) noexcept;
    ScintillaDocument(const ScintillaDocument &) = delete;
    ScintillaDocument &operator=(const ScintillaDocument &) = delete;

    void *get() const { return m_document; }
    explicit operator bool() const { return m_document != nullptr; }
    // Lets go of the reference now; the handle is empty after.
    void reset();

private:
    ScintillaDocument(QsciScintillaBase *scintilla, void *document) : m_scintilla(scintilla), m_document(document) {}

    QsciScintillaBase *m_scintilla = nullptr;
    void *m_document = nullptr;
};

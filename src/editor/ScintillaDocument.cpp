// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScintillaDocument.h"

#include <Qsci/qsciscintillabase.h>

#include <utility>

// A null document gives an empty handle, with no Scintilla to call on release.
ScintillaDocument ScintillaDocument::adopt(QsciScintillaBase &scintilla, void *document)
{
    return ScintillaDocument(document ? &scintilla : nullptr, document);
}

ScintillaDocument ScintillaDocument::shownIn(QsciScintillaBase &view)
{
    void *document = view.SendScintillaPtrResult(QsciScintillaBase::SCI_GETDOCPOINTER);
    // Asking for the pointer adds no reference. Without this one, the handle would later let go of
    // the view's own.
    view.SendScintilla(QsciScintillaBase::SCI_ADDREFDOCUMENT, 0UL, document);
    return adopt(view, document);
}

ScintillaDocument::ScintillaDocument(ScintillaDocument &&other) noexcept
    : m_scintilla(std::exchange(other.m_scintilla, nullptr)), m_document(std::exchange(other.m_document, nullptr))
{
}

ScintillaDocument &ScintillaDocument::operator=(ScintillaDocument &&other) noexcept
{
    // Moving a handle onto itself would otherwise release the reference and leave it empty.
    if (this != &other) {
        reset();
        m_scintilla = std::exchange(other.m_scintilla, nullptr);
        m_document = std::exchange(other.m_document, nullptr);
    }
    return *this;
}

// The pointer is cleared as it is handed over, so a second call, as from the destructor, releases
// nothing.
void ScintillaDocument::reset()
{
    // Any Scintilla can let go: the count is the document's, not the view's.
    if (m_document)
        m_scintilla->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, std::exchange(m_document, nullptr));
    m_scintilla = nullptr;
}

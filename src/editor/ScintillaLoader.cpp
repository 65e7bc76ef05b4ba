// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScintillaLoader.h"

#include <cstdint>

namespace {

std::intptr_t sendDirect(QsciScintillaBase &pane, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam)
{
    using Direct = std::intptr_t (*)(std::intptr_t, unsigned int, std::uintptr_t, std::intptr_t);
    const auto direct = reinterpret_cast<Direct>(pane.SendScintillaPtrResult(QsciScintillaBase::SCI_GETDIRECTFUNCTION));
    const auto self = reinterpret_cast<std::intptr_t>(
        pane.SendScintillaPtrResult(QsciScintillaBase::SCI_GETDIRECTPOINTER));
    return direct(self, message, wParam, lParam);
}

} // namespace

ScintillaDocument createDocument(QsciScintillaBase &pane, std::ptrdiff_t bytes, int documentOptions)
{
    const std::intptr_t document = sendDirect(pane, QsciScintillaBase::SCI_CREATEDOCUMENT, std::uintptr_t(bytes),
                                              documentOptions);
    return ScintillaDocument::adopt(pane, reinterpret_cast<void *>(document));
}

OwnedLoader createLoader(QsciScintillaBase &pane, std::ptrdiff_t bytes, int documentOptions)
{
    // Room for two more bytes than the text: Scintilla grows a buffer whose gap is not longer than
    // what goes in, and reading the whole text back (SCI_GETCHARACTERPOINTER) puts one byte in,
    // so a buffer of the text and one byte would be copied whole just to be read.
    const std::intptr_t loader = sendDirect(pane, QsciScintillaBase::SCI_CREATELOADER, std::uintptr_t(bytes + 2),
                                            documentOptions);
    return OwnedLoader(reinterpret_cast<ILoader *>(loader));
}

ScintillaDocument documentOf(QsciScintillaBase &pane, OwnedLoader loader)
{
    // The loader is the document seen through another of its interfaces: its reference is the
    // document's.
    return loader ? ScintillaDocument::adopt(pane, loader.release()->ConvertToDocument()) : ScintillaDocument();
}

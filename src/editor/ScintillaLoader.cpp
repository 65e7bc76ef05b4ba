// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScintillaLoader.h"

#include <algorithm>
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
    // Room for more than the text: Scintilla grows a buffer whose gap is not longer than what
    // goes in by copying it whole. Reading the whole text back (SCI_GETCHARACTERPOINTER) puts
    // one byte in; the first edits that lengthen a large text (a key, a Replace all) would
    // copy it too (70 ms of a 100 MB script). A thirty-second of the text, up to 4 MB.
    const std::ptrdiff_t room = 2 + std::min<std::ptrdiff_t>(bytes / 32, 4 * 1024 * 1024);
    const std::intptr_t loader = sendDirect(pane, QsciScintillaBase::SCI_CREATELOADER, std::uintptr_t(bytes + room),
                                            documentOptions);
    return OwnedLoader(reinterpret_cast<ILoader *>(loader));
}

ScintillaDocument documentOf(QsciScintillaBase &pane, OwnedLoader loader)
{
    // The loader is the document seen through another of its interfaces: its reference is the
    // document's.
    return loader ? ScintillaDocument::adopt(pane, loader.release()->ConvertToDocument()) : ScintillaDocument();
}

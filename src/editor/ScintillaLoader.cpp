#include "ScintillaLoader.h"

#include <cstdint>

ScintillaLoader *createPlainLoader(QsciScintillaBase &pane, std::ptrdiff_t bytes)
{
    using Direct = std::intptr_t (*)(std::intptr_t, unsigned int, std::uintptr_t, std::intptr_t);
    const auto direct = reinterpret_cast<Direct>(pane.SendScintillaPtrResult(QsciScintillaBase::SCI_GETDIRECTFUNCTION));
    const auto self = reinterpret_cast<std::intptr_t>(pane.SendScintillaPtrResult(QsciScintillaBase::SCI_GETDIRECTPOINTER));
    const std::intptr_t loader = direct(self, QsciScintillaBase::SCI_CREATELOADER, std::uintptr_t(bytes),
                                        QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
    return reinterpret_cast<ScintillaLoader *>(loader);
}

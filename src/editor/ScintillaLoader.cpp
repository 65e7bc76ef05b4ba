#include "ScintillaLoader.h"

#include <cstdint>

ILoader *createLoader(QsciScintillaBase &pane, std::ptrdiff_t bytes, int documentOptions)
{
    using Direct = std::intptr_t (*)(std::intptr_t, unsigned int, std::uintptr_t, std::intptr_t);
    const auto direct = reinterpret_cast<Direct>(pane.SendScintillaPtrResult(QsciScintillaBase::SCI_GETDIRECTFUNCTION));
    const auto self = reinterpret_cast<std::intptr_t>(pane.SendScintillaPtrResult(QsciScintillaBase::SCI_GETDIRECTPOINTER));
    const std::intptr_t loader = direct(self, QsciScintillaBase::SCI_CREATELOADER, std::uintptr_t(bytes),
                                        documentOptions);
    return reinterpret_cast<ILoader *>(loader);
}

#pragma once

#include <Qsci/qsciscintillabase.h>

#include <cstddef>

// Scintilla's loader (ILoader): a document filled off to the side, then shown in a view. Its
// header is not installed with QScintilla; the methods and their order are Scintilla's own.
class ScintillaLoader
{
public:
#ifdef _WIN32
#define KORVEL_SCI_METHOD __stdcall
#else
#define KORVEL_SCI_METHOD
#endif
    virtual int KORVEL_SCI_METHOD Release() = 0;
    virtual int KORVEL_SCI_METHOD AddData(const char *data, std::ptrdiff_t length) = 0;
    virtual void *KORVEL_SCI_METHOD ConvertToDocument() = 0;
#undef KORVEL_SCI_METHOD

protected:
    ~ScintillaLoader() = default;
};

// A loader for a document of about `bytes` with Scintilla's `documentOptions`
// (SC_DOCUMENTOPTION_...), made through the pane's direct function: SendScintilla() hands
// results back as a long, which is too short for a pointer on 64-bit Windows.
ScintillaLoader *createLoader(QsciScintillaBase &pane, std::ptrdiff_t bytes, int documentOptions);

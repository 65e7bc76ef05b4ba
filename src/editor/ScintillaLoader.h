// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Qsci/qsciscintillabase.h>

#include <cstddef>

// Scintilla's loader: a document filled off to the side, then shown in a view. QScintilla does
// not install Scintilla's ILoader.h, so the interface is declared here as Scintilla declares it:
// the same name in the same (global) namespace and the same methods in the same order, so that
// the object Scintilla hands back is of this very type (run-time type checks agree).
class ILoader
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
};

// A loader for a document of about `bytes` (a little more, so that it need not grow when exactly
// that much goes in) with Scintilla's `documentOptions`
// (SC_DOCUMENTOPTION_...), made through the pane's direct function: SendScintilla() hands
// results back as a long, which is too short for a pointer on 64-bit Windows.
ILoader *createLoader(QsciScintillaBase &pane, std::ptrdiff_t bytes, int documentOptions);

// An empty document of room for `bytes` with `documentOptions`, its one reference the caller's;
// made through the direct function, as createLoader() is, so that the pointer stays whole.
void *createDocument(QsciScintillaBase &pane, std::ptrdiff_t bytes, int documentOptions);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScintillaDocument.h"

#include <Qsci/qsciscintillabase.h>

#include <cstddef>
#include <memory>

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

// A loader is one reference to the document it fills: released if it is never shown.
struct ReleaseLoader
{
    void operator()(ILoader *loader) const { loader->Release(); }
};
using OwnedLoader = std::unique_ptr<ILoader, ReleaseLoader>;

// A loader for a document of about `bytes` (a little more, so that it need not grow when exactly
// that much goes in) with Scintilla's `documentOptions`
// (SC_DOCUMENTOPTION_...), made through the pane's direct function: SendScintilla() hands
// results back as a long, which is too short for a pointer on 64-bit Windows. Empty when there
// is no memory for it.
OwnedLoader createLoader(QsciScintillaBase &pane, std::ptrdiff_t bytes, int documentOptions);

// The document `loader` has filled, with the loader's reference, which `pane` lets go of.
ScintillaDocument documentOf(QsciScintillaBase &pane, OwnedLoader loader);

// An empty document of room for `bytes` with `documentOptions`, made through the direct
// function as createLoader() is, so that the pointer stays whole; empty when there is no memory.
ScintillaDocument createDocument(QsciScintillaBase &pane, std::ptrdiff_t bytes, int documentOptions);

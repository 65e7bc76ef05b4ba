// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaneLoad.h"

#include "editor/EditorPane.h"

// Reads the file within the pane's load, giving the pane the line end and the caller the whole
// result.
DocumentFile::Loaded loadIntoPane(const QString &path, EditorPane &pane)
{
    DocumentFile::Loaded loaded{};
    pane.load([&](const TextSink &sink) {
        loaded = DocumentFile::read(path, sink);
        return loaded.form.lineEnd;
    });
    return loaded;
}

#include "PaneLoad.h"

#include "editor/EditorPane.h"
#include "platform/Failure.h"

DocumentFile::Loaded loadIntoPane(const QString &path, EditorPane &pane)
{
    try {
        const DocumentFile::Loaded loaded = DocumentFile::read(
            path, {[&pane](qint64 bytes) { pane.beginLoad(bytes); },
                   [&pane](const char *utf8, qsizetype size) { pane.appendLoaded(utf8, size); }});
        pane.finishLoad(loaded.lineEnd);
        EditorPane::ensureShowable(pane.bytesView());
        pane.commitLoad();
        return loaded;
    } catch (const Failure &) {
        pane.abandonLoad();
        throw;
    }
}

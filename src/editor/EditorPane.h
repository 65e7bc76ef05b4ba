// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Indentation.h"
#include "LoadTarget.h"
#include "ScintillaDocument.h"
#include "core/LineEnd.h"
#include "core/TextSink.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QKeySequence>
#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BackgroundColours;
class BackgroundLoad;
class QAction;
class QMenu;
class QsciLexerPerl;

// The editor pane: a Scintilla pane with Perl syntax colours and line numbers. Text goes in
// and out as the buffer's UTF-8 bytes with their length, so NUL bytes and line ends survive
// exactly; setText()/text() would stop at a NUL.
class EditorPane : public QsciScintilla, private LoadTarget
{
    Q_OBJECT

public:
    explicit EditorPane(QWidget *parent = nullptr);
    ~EditorPane() override;

    // The Perl lexer styles everything up to where the view is, about 90 ms per MB: a jump to
    // the end of a 20 MB script took it 1.8 s when nothing had been styled before. Past this size the colours after the part in view are
    // worked out in steps of about 4 ms while the program waits for input (BackgroundColours),
    // so the window answers within a frame while they come, after a load or a key.
    static constexpr qsizetype kBackgroundColourFrom = 1024 * 1024;

    // Past this size a text is shown plain, in a document without Scintilla's style byte per
    // character: a third less memory, and it loads in about 0.7 of the time. (SciTE does the
    // same past 10 MB.)
    static constexpr qsizetype kPlainFrom = 10 * 1024 * 1024;

    // Longer lines are not shown: QScintilla lays out a whole line with Qt's text layout on
    // every change to it, about 0.7 s per MB, so a 50 MB line would hang the program for half
    // a minute per keystroke.
    static constexpr qsizetype kLongestLine = 1024 * 1024;

    // Throws a Failure naming the first line longer than kLongestLine.
    static void ensureShowable(const QByteArray &utf8);

    // Replaces the whole content. Undo history starts afresh: Ctrl+Z cannot bring back the
    // text that was there before. Enter inserts `lineEnd` from now on.
    void replaceAll(const QByteArray &utf8, LineEnd lineEnd);

    // Replaces the whole content with `utf8` in one step that Ctrl+Z takes back, as another
    // program's version of the file comes in; the caret stays on its line and the view where
    // it was. Throws a Failure, and changes nothing, when a line is too long to show.
    void replaceUndoably(const QByteArray &utf8, LineEnd lineEnd);

    // Where the caret and the view are, by lines: for a text put in again.
    struct Place
    {
        long caretLine = 0, caretColumn = 0, firstLine = 0, xOffset = 0;
    };
    Place place() const;
    // As near `place` as the text allows.
    void restorePlace(const Place &place);

    // Replaces the whole content with the text `source` pours in, as replaceAll() does. The
    // text is checked before anything of it is laid out and kept only when the pane can show
    // it. Throws a Failure when the source fails or a line is too long to show; the pane then
    // shows the text it showed before, with its line ends, exactly.
    void load(const TextSource &source);

    // Starts pouring `source` into a plain document off the window's thread (see BackgroundLoad),
    // for a text of about `bytes`, at least kPlainFrom. The pane keeps showing its text, read
    // only, until the load ends; it owns the load, which is gone once it ends.
    BackgroundLoad *loadInBackground(TextSource source, qint64 bytes, const QString &name);
    // The load running now, or nullptr.
    BackgroundLoad *backgroundLoad() const { return m_background; }
    bool isLoading() const { return m_background != nullptr; }
    // A change made in steps between the window's events (Replace all) runs: `settle` ends it
    // at once, stopped or, where it can no longer stop, finished. An empty one: it is over.
    void setLongChange(std::function<void()> settle)
    {
        m_settleLongChange = std::move(settle);
        emit busyChanged();
    }
    void settleLongChange()
    {
        if (const std::function<void()> settle = m_settleLongChange) // it clears the original
            settle();
    }
    // Loading or changing in steps: the commands that would replace or save the text wait.
    bool isBusy() const { return isLoading() || bool(m_settleLongChange); }
    // The name the running load was given, for the progress shown.
    QString loadName() const { return m_backgroundName; }

    // While a background load runs: the start of its text is shown, read only, in a small
    // document of its own.
    bool showsFirstScreen() const { return bool(m_firstScreen); }

    // Whether the text is shown plain, without syntax colours.
    bool isPlain() const;

    // The whole content as the buffer holds it.
    QByteArray bytes() const;

    // The same without a copy: it reads the pane's own buffer, and is good only until the
    // pane next changes. For writing the content out at once.
    QByteArray bytesView() const;

    // The line end Enter inserts, as the document told the pane.
    LineEnd lineEnd() const;
    // Enter inserts `lineEnd` from now on; the text stays as it is.
    void useLineEnd(LineEnd lineEnd);
    // Makes every line end of the text `lineEnd`, in one undo step, and Enter insert it.
    void convertLineEnds(LineEnd lineEnd);

    // While a save reads the text where it is: the text takes no change, and what is typed
    // meanwhile (keys, an input method's text) is kept in order and typed once it is let go.
    void holdEdits(bool hold);
    bool holdsEdits() const { return m_holding; }

    // Says now what textEdited() has still to say.
    void reportPendingEdits();

    // The notifications of a change to come, which the pane always sends: textEdited() is made
    // of them, and others may follow them through SCN_MODIFIED.
    static constexpr int kNotedBeforeChange = SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE;
    // Sets which of Scintilla's change notifications the pane sends, the one place that does:
    // those before a change, and all of them while assistive technology listens
    // (PaneAccessibility, which calls this again when that changes).
    void updateChangeNotifications();

    // Takes keys away from the pane's own key map, so that the window's menu gets them even
    // while the pane has the focus.
    void releaseKeys(const QList<QKeySequence> &keys);

    // One level of indentation as the text uses it (Indentation::foundIn its start), or four
    // spaces while it shows none: what Enter adds after an opening brace, what Tab and Shift+Tab
    // add to and take from the lines of a selection.
    Indentation indentation() const;

    // The pane's font, used by every syntax style and the line numbers.
    static QFont paneFont();

    // The window's commands that the pane's context menu offers after its own editing items.
    void addContextActions(const QList<QAction *> &actions);
    // The context menu as the right mouse button shows it; the caller owns it.
    QMenu *createContextMenu();

signals:
    // A background load has started (backgroundLoad()); it ends with one of its signals.
    void backgroundLoadStarted();
    // isLoading() or isBusy() may say otherwise now.
    void busyChanged();
    // A file from a file manager was dropped on the pane: it is to be opened, not pasted.
    void fileDropped(const QString &path);
    // The text changed, by typing, a paste, undo or any command: `removed` bytes at
    // `position` were deleted (said just before), or `insertedLength` bytes (at `inserted`,
    // good only during the call) went in there (said before the next change, or once the
    // program waits for input again, or at reportPendingEdits()). Loads do not count.
    void textEdited(qint64 position, qint64 removed, const char *inserted, qint64 insertedLength);
    // Ctrl+Z or its redo changed the text (said once the step is done).
    void undoneOrRedone();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A key as the pane types it: Tab with a selection, and Shift+Tab, indent and unindent
    // lines; everything else as Scintilla types it.
    void typeKey(QKeyEvent *event);
    // What a background load asks of the pane (see LoadTarget). The first screen shows in a
    // document of its own; the document shown before stays as it was underneath and comes back
    // with its caret and scroll position.
    void loadStarted() override;
    void showFirstScreen(const QByteArray &utf8) override;
    void loadEnded() override;
    // As load() shows a text: checked first, and thrown away with a Failure when a line is too
    // long to show, the text shown before staying as it was.
    void showLoaded(OwnedLoader loader, LineEnd lineEnd) override;
    void hideFirstScreen();

    // The steps of a load. beginLoad() starts a text of about `bytes` (called again, it starts
    // over), appendLoaded() adds each piece, finishLoad() puts the text in the pane, where it
    // can be checked. Then commitLoad() keeps it and shows its start, or abandonLoad() (also
    // before finishLoad()) brings back the text that was there before.
    void beginLoad(qint64 bytes);
    void keepShown();
    void appendLoaded(const char *utf8, qsizetype size);
    void finishLoad(LineEnd lineEnd);
    void commitLoad();
    void abandonLoad();
    // Runs `fill` (which begins the load and gives its line end), then finishes the load and
    // keeps the text if the pane can show it; on any failure the text shown before comes back.
    void keepIfShowable(const std::function<LineEnd()> &fill);

    void noteEdit(int type, qint64 position, qint64 length);
    // What a typed character does to the indentation: a line end gives the new line its
    // indentation, a closing brace at the start of a line takes it back a level.
    void charAdded(int character);
    void indentNewLine();
    void unindentClosingBrace();
    // The lines the selection touches (the caret's line when there is none), a level deeper or
    // shallower, in one undo step.
    void shiftSelectedLines(bool deeper);
    // The bytes from `start` to `end`.
    QByteArray range(long start, long end) const;
    // Replaces the bytes from `start` to `end` by `bytes`.
    void replaceRange(long start, long end, const QByteArray &bytes);
    void sizeLineNumberMargin();
    void *shownDocument() const;
    // The view takes a reference of its own to `document` and lets go of the one it showed.
    void showDocument(const ScintillaDocument &document);
    void emptyHome(qint64 bytes);

    QsciLexerPerl *m_lexer;
    BackgroundColours *m_colours;
    int m_marginDigits = 0;
    // The text's level once its start has shown one; found again after each load.
    mutable std::optional<Indentation> m_indentation;
    QList<QAction *> m_contextActions;
    // The document QScintilla made and keeps account of, with colours; it must be the one
    // shown whenever QScintilla itself deals with documents (on destruction).
    ScintillaDocument m_home;

    // What a load in progress needs to go back to the text shown before it.
    struct Load
    {
        bool active = false;
        OwnedLoader loader;            // a plain document being built here, or built elsewhere
        ScintillaDocument previous;    // a plain document shown before, kept alive
        bool homeEmptied = false;      // the home document was emptied for this load
        QByteArray homeText;           // and held this
        LineEnd lineEnd = LineEnd::Lf; // what Enter inserts once the text is kept
    } m_load;

    struct PendingInsertion
    {
        qint64 position = 0, length = 0;
    } m_pendingInsertion;
    bool m_insertionReportPosted = false;
    bool m_undoReportPosted = false;
    bool m_holding = false;
    bool m_wasReadOnlyBeforeHold = false;
    std::vector<std::unique_ptr<QEvent>> m_heldInput;

    BackgroundLoad *m_background = nullptr;
    std::function<void()> m_settleLongChange;
    QString m_backgroundName;
    bool m_wasReadOnly = false; // before the background load

    // While a first screen is shown: it, and the document shown before with where it was.
    ScintillaDocument m_firstScreen;
    ScintillaDocument m_beforeFirstScreen;
    struct ViewPlace
    {
        long anchor = 0, caret = 0, firstLine = 0, xOffset = 0;
    } m_placeBefore;
};

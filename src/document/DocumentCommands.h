// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Document.h"
#include "DocumentFile.h"
#include "core/LineEnd.h"
#include "platform/TextEncoding.h"

#include <QString>
#include <functional>
#include <memory>

struct AppState;
class EditorPane;
class FileDialog;
class MessageBoxes;

// The File menu's commands and the close of the main window. They decide where the pane's
// text is written, when the user is asked about saving, and what the document is afterwards:
// they alone name it (current()), and the caption follows. A failure stops a command where it
// happened and is reported; what was done before stays done.
class DocumentCommands
{
public:
    // NoName: no file was chosen; Kept: the file changed on disk and the user kept it.
    enum class SaveResult { Saved, NoName, Kept };

    DocumentCommands(const AppState &settings, EditorPane &pane, FileDialog &dialog, MessageBoxes &boxes);
    ~DocumentCommands();

    // The document shown: what every other command asks. Tests name it through its own
    // interface.
    const Document &current() const { return m_current; }
    Document &current() { return m_current; }

    // Who hears about a save as it goes: its start with the file's name, how far it is in
    // percent, and its end, whatever the outcome.
    struct SaveProgress
    {
        std::function<void(const QString &name)> started;
        std::function<void(int percent)> progress;
        std::function<void()> ended;
    };
    void setSaveProgress(SaveProgress progress) { m_saveProgress = std::move(progress); }

    // Called whenever the pane's text becomes the file's on disk (it was read or saved) or a
    // new empty document: from then on nothing of it is unsaved.
    enum class Reset { Read, Saved, Emptied };
    void setOnDocumentReset(std::function<void(Reset)> reset) { m_documentReset = std::move(reset); }

    // Puts a text kept from an earlier run back as unsaved changes to the script at `path`
    // (empty: a document never saved) in `encoding`, captioned as Open (or New) captions it.
    // When `askFirst`, the save question comes first, as Open asks it. `diskAsCopied`: the
    // script on disk is still the one the text was kept from; when it is not, a save asks
    // before it writes over it, as for a file another program changed. False when nothing was
    // put back (a failed save, or a load under way).
    bool Recover(const QString &path, const QByteArray &utf8, LineEnd lineEnd, TextEncoding encoding, bool askFirst,
                 bool diskAsCopied);

    // Start-up: an untitled document in the system's encoding.
    void Start();

    // Makes every line end of the text `lineEnd`, in one undo step; a save then ends the text
    // with one of them and Enter inserts it.
    void ConvertLineEnds(LineEnd lineEnd);

    // The Options menu's conversions: every line end LF or CR LF, whichever it is not now (one
    // undo step); the encoding the next save writes, UTF-8 or the 8-bit code page (refused, with
    // the character and its line, when the text has one the code page cannot hold). Each says
    // what it did in the note; on a script never saved, it is also what new scripts start with.
    void ConvertLineEnds();
    void ConvertEncoding();
    // The conversions' menu captions for the document as it is: the current value and the new.
    QString lineEndsCaption() const;
    QString encodingCaption() const;

    // Save and Save as write a text this long or longer on a thread of their own (about 6 ms
    // of writing on the window's thread): the window answers meanwhile, what is typed is kept
    // and typed once the text is on disk (so it stays unsaved), and the commands that would
    // change or write the text wait (the document's guard). Exit and the close box wait for the
    // save's end. Every other save (before Preview, Publish, a question's Yes) is done at once.
    static constexpr qsizetype kBackgroundSaveFrom = 4 * 1024 * 1024;

    // The building blocks; they throw a Failure.
    void WriteDocument(const QString &path);
    SaveResult SaveDocumentAs();
    SaveResult SaveDocument();
    // The save under way off the window's thread, if any, ends first: its outcome is taken in.
    void finishSave();

    // The commands.
    void New();
    void Open();
    void Save();
    void SaveAs();
    // Opens the file at `path` (made absolute) as Open opens a chosen file: for a path given on
    // the command line, with no question, and for a file dropped on the window, asked about
    // saving first as Open asks.
    enum class SaveQuestion { Ask, Skip };
    void OpenPath(const QString &path, SaveQuestion question);
    // The file given on the command line, opened as OpenPath opens it without the question; a
    // failure names the file.
    void OpenGiven(const QString &path);
    // A link to `line` of the file at `path` was followed: `showLine` shows it when that file is
    // the one shown; another is offered to be opened first, as Open opens it.
    void ShowLine(const QString &path, int line, const std::function<void(int line)> &showLine);
    // Reads the document's file again, as another program left it, with the caret on its line
    // and the view where it was; the text the pane colours in one step that Ctrl+Z takes back,
    // a large one in the background as Open reads it. The note says which. Throws a Failure;
    // the text is then as it was.
    void Reread();
    // True when the program is to end now.
    bool Exit();
    // True when the window may close: unless the user asked for a save that did not happen.
    bool Close();

    // While a large file is read in the background, or Replace all runs in steps, the commands
    // that would read or write the document refuse (the document's guard); Exit and the
    // window's close stop the load first.
    bool isLoading() const { return m_current.isBusy(); }
    // Stops a load in the background: the document, its path and the caption stay as they were.
    // Replace all ends too: stopped while it searches, else finished.
    void cancelLoad();

private:
    // Runs a command unless a load runs (the document's guard); a failure is reported and
    // gives false.
    bool guarded(const std::function<void()> &command);
    // Runs it; a failure is reported and gives false.
    bool reported(const std::function<void()> &command);
    // Reads `path` into the pane; the document takes its name only once it is read. Throws.
    // Read `Again`, the document's own file keeps its name and the view its place.
    enum class Read { Anew, Again };
    void OpenDocument(const QString &path, Read read = Read::Anew);
    // The file at `path` is shown: the document takes its name and encoding.
    void opened(const QString &path, const DocumentFile::Loaded &loaded, Read read);
    void tellReadAgain(bool undoable) const;
    void tellConverted(const QString &what);
    // Whether the document may be written to `path`: not when another program changed that file
    // since it was read and the user keeps that program's version.
    bool mayWriteOver(const QString &path);
    // After an open: where the old content of a save that did not finish still is.
    void tellAboutLeftCopies(const QString &path);

    // The document takes what the pane reports: whether it loads or changes in steps, and
    // whether its text is modified.
    void followPane();
    // Save and Save as: `background` lets a long text be written off the window's thread.
    SaveResult saveTitled(bool background);
    SaveResult saveAs(bool background);
    // Writes the text to `path`, then runs `saved`: off the window's thread when `background`
    // allows it for this text, else before it returns. Throws a Failure.
    void write(const QString &path, bool background, std::function<void()> saved);
    // The text is on disk at `path`: the document follows, then `saved` runs.
    void wrote(const QString &path, bool newScript, const std::function<void()> &saved);
    // The document's line end follows the text's after an undo or a redo.
    void followLineEnds();

    const AppState &m_settings;
    EditorPane &m_pane;
    FileDialog &m_dialog;
    MessageBoxes &m_boxes;
    Document m_current;
    SaveProgress m_saveProgress;
    std::function<void(Reset)> m_documentReset;
    struct PendingSave;
    std::unique_ptr<PendingSave> m_save;

    void documentReset(Reset how);
};

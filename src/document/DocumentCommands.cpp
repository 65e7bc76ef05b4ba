// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentCommands.h"

#include "BackgroundSave.h"
#include "DocumentFile.h"
#include "PaneLoad.h"
#include "core/AppState.h"
#include "core/Failure.h"
#include "core/FileDialog.h"
#include "core/MessageBoxes.h"
#include "core/ReportFailure.h"
#include "editor/BackgroundLoad.h"
#include "platform/SaveTemporary.h"
#include "platform/ScriptMode.h"
#include "editor/EditorPane.h"
#include "platform/OldContentCopy.h"
#include "settings/NewScriptForm.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <memory>

namespace {

// Carries out the commands that make, open, recover, save and leave the document, keeping the
// pane's text and the document's record in step. Commands from the user run inside guarded(),
// which refuses while the document is busy and turns a Failure into a message box. The inner save
// and open methods let a Failure pass up to it. A document is named only after its text has been
// read or written, so a failure leaves the old name in force. Small files load at once, larger
// ones finish later through signals.
const QString kSaveChanges = QStringLiteral("Сохранить изменения?");
const QString kReallyNew = QStringLiteral("Создание нового файла приведет к потере старого! Точно создать новый?");

} // namespace

DocumentCommands::DocumentCommands(const AppState &settings, EditorPane &pane, FileDialog &dialog, MessageBoxes &boxes)
    : m_settings(settings),
      m_pane(pane),
      m_dialog(dialog),
      m_boxes(boxes)
{
    QObject::connect(&pane, &EditorPane::busyChanged, &m_current, [this] { followPane(); });
    QObject::connect(&pane, &EditorPane::modificationChanged, &m_current, [this] { followPane(); });
    QObject::connect(&pane, &EditorPane::undoneOrRedone, &m_current, [this] { followLineEnds(); });
}

void DocumentCommands::followLineEnds()
{
    // The style of the text's first line end, as a read finds it: an undo may have taken back
    // a conversion.
    const QByteArray text = m_pane.bytesView();
    const qsizetype at = text.indexOf('\n');
    const qsizetype cr = text.indexOf('\r');
    if (at < 0 && cr < 0)
        return;
    const LineEnd first = cr >= 0 && (at < 0 || cr < at) ? (cr + 1 == at ? LineEnd::CrLf : LineEnd::Cr) : LineEnd::Lf;
    if (first == m_current.lineEnd())
        return;
    m_pane.useLineEnd(first);
    m_current.convertedLineEnds(first);
}

// A save written off the window's thread, and what follows it.
struct DocumentCommands::PendingSave
{
    std::unique_ptr<BackgroundSave> save;
    bool newScript = false;
    std::function<void()> saved;
};

DocumentCommands::~DocumentCommands() = default; // a save under way is waited for

void DocumentCommands::followPane()
{
    using Activity = Document::Activity;
    m_current.setPaneState(m_save              ? Activity::Saving
                           : m_pane.isLoading() ? Activity::Loading
                           : m_pane.isBusy()    ? Activity::Changing
                                                : Activity::Idle,
                           m_pane.isModified());
}

// False means refused or failed. A command the user backs out of still gives true, which is why
// callers that need the outcome set a variable of their own.
bool DocumentCommands::guarded(const std::function<void()> &command)
{
    return m_current.admitsCommand() && reported(command);
}

static DocumentFile::Form newScriptForm()
{
    const NewScriptForm chosen = NewScriptForm::chosen();
    return {chosen.encoding, chosen.lineEnd};
}

void DocumentCommands::Start()
{
    const DocumentFile::Form form = newScriptForm();
    m_pane.replaceAll(QByteArray(), form.lineEnd);
    m_current.nameUntitled(form);
    documentReset(Reset::Emptied);
}

// The form has to follow the pane, since WriteDocument() passes the form's line end to the write.
void DocumentCommands::ConvertLineEnds(LineEnd lineEnd)
{
    m_pane.convertLineEnds(lineEnd);
    m_current.convertedLineEnds(lineEnd);
}

namespace {

QString lineEndName(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::Lf:
        return QStringLiteral("LF");
    case LineEnd::CrLf:
        return QStringLiteral("CR LF");
    case LineEnd::Cr:
        break;
    }
    return QStringLiteral("CR");
}

LineEnd otherLineEnd(LineEnd lineEnd)
{
    return lineEnd == LineEnd::Lf ? LineEnd::CrLf : LineEnd::Lf;
}

TextEncoding otherEncoding(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf8 ? TextEncoding::Ansi : TextEncoding::Utf8;
}

// Throws the Failure a save would for the first character the code page cannot hold; a piece
// at a time, so that a large text is never copied whole.
void ensureEncodable(const QByteArray &utf8, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8)
        return;
    constexpr qsizetype kPiece = 1024 * 1024;
    QByteArray out(kPiece, Qt::Uninitialized);
    for (qsizetype from = 0; from < utf8.size();) {
        const qsizetype to = from + kPiece >= utf8.size() ? utf8.size() : characterBoundaryBefore(utf8, from + kPiece);
        encodePartToAnsi(utf8, from, to, out.data());
        from = to;
    }
}

} // namespace

QString DocumentCommands::lineEndsCaption() const
{
    const LineEnd now = m_current.lineEnd();
    return QStringLiteral("&Line ends: %1 -> %2").arg(lineEndName(now), lineEndName(otherLineEnd(now)));
}

QString DocumentCommands::encodingCaption() const
{
    const TextEncoding now = m_current.encoding();
    return QStringLiteral("&Encoding: %1 -> %2").arg(encodingName(now), encodingName(otherEncoding(now)));
}

void DocumentCommands::ConvertLineEnds()
{
    guarded([this] {
        const LineEnd before = m_current.lineEnd();
        const LineEnd after = otherLineEnd(before);
        ConvertLineEnds(after);
        tellConverted(QStringLiteral("концы строк %1 -> %2").arg(lineEndName(before), lineEndName(after)));
    });
}

void DocumentCommands::ConvertEncoding()
{
    guarded([this] {
        const TextEncoding before = m_current.encoding();
        const TextEncoding after = otherEncoding(before);
        ensureEncodable(m_pane.bytesView(), after);
        m_current.convertedEncoding(after);
        tellConverted(QStringLiteral("кодировка %1 -> %2").arg(encodingName(before), encodingName(after)));
    });
}

void DocumentCommands::tellConverted(const QString &what)
{
    if (m_current.isUntitled()) {
        NewScriptForm::choose({m_current.encoding(), m_current.lineEnd()});
        m_current.tell(QStringLiteral("Сделано: %1. Так будут начинаться и новые скрипты.").arg(what));
        return;
    }
    m_current.tell(QStringLiteral("Сделано: %1; сохранение запишет файл так.").arg(what));
}

bool DocumentCommands::reported(const std::function<void()> &command)
{
    // Only Failure is caught; other exceptions go on to the caller.
    try {
        command();
        return true;
    } catch (const Failure &failure) {
        ReportFailure(m_boxes, failure.description());
        return false;
    }
}

void DocumentCommands::WriteDocument(const QString &path)
{
    write(path, false, {});
}

void DocumentCommands::write(const QString &path, bool background, std::function<void()> saved)
{
    // A new script is made runnable by the web server at its first save; a file that is
    // there keeps its mode.
    const bool newScript = !QFileInfo::exists(path) && !QFileInfo(path).isSymLink()
                           && ScriptMode::isScript(m_pane.bytesView().left(8));
    if (background && m_saveProgress.started && m_pane.length() >= kBackgroundSaveFrom) {
        m_saveProgress.started(QFileInfo(path).fileName());
        // The text is read where it is: nothing changes it until the save is taken in.
        m_pane.holdEdits(true);
        const DocumentFile::Form &form = m_current.form();
        m_save = std::make_unique<PendingSave>(
            PendingSave{std::make_unique<BackgroundSave>(path, m_pane.bytesView(), form.lineEnd, form.encoding),
                        newScript, std::move(saved)});
        QObject::connect(m_save->save.get(), &BackgroundSave::progress, &m_current, m_saveProgress.progress);
        QObject::connect(m_save->save.get(), &BackgroundSave::finished, &m_current, [this] { finishSave(); });
        followPane();
        return;
    }
    // Written straight from the pane's buffer, which nothing changes before the write is done.
    const DocumentFile::Form &form = m_current.form();
    if (!m_saveProgress.started) {
        DocumentFile::write(path, m_pane.bytesView(), form.lineEnd, form.encoding);
    } else {
        m_saveProgress.started(QFileInfo(path).fileName());
        const std::unique_ptr<void, std::function<void(void *)>> ended(this,
                                                                       [this](void *) { m_saveProgress.ended(); });
        DocumentFile::write(path, m_pane.bytesView(), form.lineEnd, form.encoding, m_saveProgress.progress);
    }
    wrote(path, newScript, saved);
}

void DocumentCommands::wrote(const QString &path, bool newScript, const std::function<void()> &saved)
{
    if (newScript && ScriptMode::makeRunnable(path))
        m_current.tell(QStringLiteral("%1: права 755, чтобы веб-сервер мог его запустить.")
                           .arg(QFileInfo(path).fileName()));
    m_current.wroteTo(path, FileStamp::at(path));
    // The text written is the saved one now: its edits are no longer unsaved (in the
    // background, the text as it was when the save began: nothing changed it since).
    m_pane.setModified(false);
    if (saved)
        saved();
}

void DocumentCommands::finishSave()
{
    if (!m_save)
        return;
    const std::unique_ptr<PendingSave> pending = std::move(m_save);
    pending->save->wait();
    m_saveProgress.ended();
    const QString path = pending->save->path();
    const QString failure = pending->save->failure();
    if (failure.isEmpty())
        wrote(path, pending->newScript, pending->saved);
    // What was typed meanwhile goes in now, unsaved.
    m_pane.holdEdits(false);
    followPane();
    if (!failure.isEmpty())
        ReportFailure(m_boxes, failure);
}

bool DocumentCommands::mayWriteOver(const QString &path)
{
    // One look at the file's stamp, not its bytes: a save stays at the disk's speed.
    return !m_current.changedOnDisk(path)
           || m_boxes.askYesNo(
               QStringLiteral("Файл %1 изменён другой программой после открытия. Записать поверх?")
                   .arg(QDir::toNativeSeparators(path)));
}

DocumentCommands::SaveResult DocumentCommands::saveAs(bool background)
{
    m_dialog.setInitDir(m_settings.CgiBinDir);
    m_dialog.ShowSave();
    if (m_dialog.nothingChosen())
        return SaveResult::NoName;
    // The document takes the name only once the text is there: after a failed write the next
    // Save must not go to a file that the caption does not show.
    const QString path = m_dialog.FileName();
    if (!mayWriteOver(path))
        return SaveResult::Kept;
    write(path, background, [this, path] {
        m_current.nameSaved(path);
        documentReset(Reset::Saved);
    });
    return SaveResult::Saved;
}

DocumentCommands::SaveResult DocumentCommands::saveTitled(bool background)
{
    if (m_current.isUntitled())
        return saveAs(background);
    if (!mayWriteOver(m_current.path()))
        return SaveResult::Kept;
    write(m_current.path(), background, [this] { documentReset(Reset::Saved); });
    return SaveResult::Saved;
}

DocumentCommands::SaveResult DocumentCommands::SaveDocumentAs()
{
    return saveAs(false);
}

DocumentCommands::SaveResult DocumentCommands::SaveDocument()
{
    return saveTitled(false);
}

void DocumentCommands::Save()
{
    guarded([this] { saveTitled(true); });
}

void DocumentCommands::SaveAs()
{
    guarded([this] { saveAs(true); });
}

void DocumentCommands::New()
{
    guarded([this] {
        if (!m_boxes.askYesNo(kReallyNew))
            return;
        const DocumentFile::Form form = newScriptForm();
        m_pane.replaceAll(QByteArray(), form.lineEnd);
        m_current.nameUntitled(form);
        documentReset(Reset::Emptied);
    });
}

void DocumentCommands::documentReset(Reset how)
{
    if (m_documentReset)
        m_documentReset(how);
}

bool DocumentCommands::Recover(const QString &path, const QByteArray &utf8, LineEnd lineEnd, TextEncoding encoding,
                               bool askFirst, bool diskAsCopied)
{
    // Returns without the note that guarded() would give during a load.
    if (isLoading())
        return false;
    bool recovered = false;
    guarded([&] {
        // No goes on and gives up the present text; Yes goes on only after a completed save, so a
        // cancelled dialog or a refused overwrite stops the recovery.
        if (askFirst && m_boxes.askYesNo(kSaveChanges) && SaveDocument() != SaveResult::Saved)
            return;
        m_pane.replaceAll(utf8, lineEnd);
        // When the file is not as it was when the copy was made, the empty stamp makes the next
        // save ask before writing over it.
        if (path.isEmpty())
            m_current.nameUntitled({encoding, lineEnd});
        else
            m_current.nameRead(path, {encoding, lineEnd}, diskAsCopied ? FileStamp::at(path) : FileStamp());
        recovered = true;
    });
    return recovered;
}

void DocumentCommands::Reread()
{
    const QString path = m_current.path();
    if (QFileInfo(path).size() > EditorPane::kPlainFrom || m_pane.isPlain())
        return OpenDocument(path, Read::Again);
    QByteArray utf8;
    const DocumentFile::Loaded loaded = DocumentFile::read(path, {[&](qint64 bytes) {
                                                                      utf8.clear();
                                                                      utf8.reserve(bytes);
                                                                  },
                                                                  [&](const char *piece, qsizetype size) {
                                                                      utf8.append(piece, size);
                                                                  }});
    if (utf8 == m_pane.bytesView()) { // as the text is: nothing to take back, nothing to say
        const bool wasModified = m_current.isModified();
        m_pane.setModified(false);
        m_current.readAgain(loaded.form, loaded.stamp);
        if (wasModified)
            documentReset(Reset::Read);
        return;
    }
    m_pane.replaceUndoably(utf8, loaded.form.lineEnd);
    // Every edit the replacement made is told before the text counts as the file's.
    m_pane.reportPendingEdits();
    m_pane.setModified(false);
    m_current.readAgain(loaded.form, loaded.stamp);
    documentReset(Reset::Read);
    tellReadAgain(true);
}

void DocumentCommands::tellReadAgain(bool undoable) const
{
    const QString name = QFileInfo(m_current.path()).fileName();
    m_current.tell(undoable ? QStringLiteral("%1 изменён другой программой и прочитан заново; "
                                             "Ctrl+Z вернёт прежний текст.")
                                  .arg(name)
                            : QStringLiteral("%1 изменён другой программой и прочитан заново; "
                                             "прежний текст Ctrl+Z не вернуть.")
                                  .arg(name));
}

void DocumentCommands::OpenDocument(const QString &path, Read read)
{
    // Read first: a file that cannot be read leaves the document, its path and the caption as
    // they were, so a later Save cannot put this text over that file.
    const qint64 size = QFileInfo(path).size();
    if (size <= EditorPane::kPlainFrom) { // read in a few ms to ~85 ms: at once
        // A failed load brings back the text shown before, modified or not, without a word.
        const auto followed = qScopeGuard([this] { followPane(); });
        const EditorPane::Place place = m_pane.place();
        opened(path, loadIntoPane(path, m_pane), read);
        if (read == Read::Again)
            m_pane.restorePlace(place);
        return;
    }
    // Longer ones come in the background, the window answering; Escape or Cancel stops them.
    auto loaded = std::make_shared<DocumentFile::Loaded>();
    BackgroundLoad *load = m_pane.loadInBackground(
        [path, loaded](const TextSink &sink) {
            *loaded = DocumentFile::read(path, sink);
            return loaded->form.lineEnd;
        },
        size, QFileInfo(path).fileName());
    QObject::connect(load, &BackgroundLoad::finished, load, [this, path, loaded, read, place = m_pane.place()] {
        reported([&] { opened(path, *loaded, read); });
        if (read == Read::Again)
            m_pane.restorePlace(place);
    });
    QObject::connect(load, &BackgroundLoad::failed, load,
                     [this](const QString &reason) { ReportFailure(m_boxes, reason); });
}

void DocumentCommands::opened(const QString &path, const DocumentFile::Loaded &loaded, Read read)
{
    if (read == Read::Again) {
        m_current.readAgain(loaded.form, loaded.stamp);
        documentReset(Reset::Read);
        tellReadAgain(false);
        return;
    }
    // What a save of this script that was killed left beside it (where the file system has no
    // unnamed temporary files) goes now.
    SaveTemporary::removeLeftFor(path);
    m_current.nameRead(path, loaded.form, loaded.stamp);
    documentReset(Reset::Read);
    tellAboutLeftCopies(path);
}

// Exit() and Close() call this ahead of guarded(), which refuses while the document is busy.
void DocumentCommands::cancelLoad()
{
    m_pane.settleLongChange();
    if (BackgroundLoad *load = m_pane.backgroundLoad())
        load->cancel();
}

void DocumentCommands::Open()
{
    guarded([this] {
        if (m_boxes.askYesNo(kSaveChanges) && SaveDocument() != SaveResult::Saved)
            return;
        m_dialog.ShowOpen();
        if (m_dialog.nothingChosen())
            return;
        OpenDocument(m_dialog.FileName());
    });
}

void DocumentCommands::OpenPath(const QString &path, SaveQuestion question)
{
    guarded([&] {
        if (question == SaveQuestion::Ask && m_boxes.askYesNo(kSaveChanges) && SaveDocument() != SaveResult::Saved)
            return;
        // A relative path is resolved against the current directory here, so the stored name does
        // not depend on later changes of it.
        OpenDocument(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    });
}

void DocumentCommands::OpenGiven(const QString &path)
{
    guarded([&] {
        const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        try {
            OpenDocument(native);
        } catch (const Failure &failure) {
            // Nothing else on the screen says which file it was.
            if (failure.description().contains(native))
                throw;
            throw Failure(QStringLiteral("Не удалось открыть %1: %2").arg(native, failure.description()));
        }
    });
}

void DocumentCommands::tellAboutLeftCopies(const QString &path)
{
    const QStringList copies = OldContentCopy::leftFor(path);
    if (copies.isEmpty())
        return;
    QStringList shown;
    for (const QString &copy : copies)
        shown << QDir::toNativeSeparators(copy);
    // Giving both texts to one arg() call keeps a "%2" inside the path from being taken for a
    // place marker.
    m_boxes.tell(QStringLiteral("Прошлое сохранение файла %1 не завершилось. Его прежнее содержимое "
                                "сохранено целиком в:\n%2\n\nСравните его с файлом и удалите копию, "
                                "когда она станет не нужна.")
                     .arg(QDir::toNativeSeparators(path), shown.join(QLatin1Char('\n'))));
}

void DocumentCommands::ShowLine(const QString &path, int line, const std::function<void(int)> &showLine)
{
    // For the file already shown, the line is passed on without guarded(), so even a busy document
    // does not refuse it.
    if (FileStamp::sameFile(path, m_current.path())) {
        showLine(line);
        return;
    }
    guarded([&] {
        if (!m_boxes.askYesNo(QStringLiteral("Строка %1 относится к файлу %2, а он сейчас не открыт. Открыть его?")
                                  .arg(line)
                                  .arg(QDir::toNativeSeparators(path))))
            return;
        OpenPath(path, SaveQuestion::Ask);
        // OpenPath() returns nothing, so the outcome is checked here: after a refusal or failure
        // the path still differs, and while a large file is loading the line is not shown.
        if (!isLoading() && FileStamp::sameFile(path, m_current.path()))
            showLine(line);
    });
}

bool DocumentCommands::Exit()
{
    finishSave(); // the program ends only once the save is done
    cancelLoad(); // the question is about the text the pane still shows
    bool endNow = false;
    guarded([&] {
        if (m_boxes.askYesNo(kSaveChanges) && SaveDocument() != SaveResult::Saved)
            return;
        endNow = true;
    });
    return endNow;
}

bool DocumentCommands::Close()
{
    finishSave();
    cancelLoad();
    // Answered Yes, the window stays open unless the text really reached the disk.
    bool mayClose = false;
    guarded([&] { mayClose = !m_boxes.askYesNo(kSaveChanges) || SaveDocument() == SaveResult::Saved; });
    return mayClose;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorPane.h"

#include "BackgroundColours.h"
#include "BackgroundLoad.h"
#include "PaneAccessibility.h"
#include "PaneLook.h"
#include "ScintillaLoader.h"
#include "core/Failure.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexerperl.h>

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <utility>

namespace {

int scintillaEolMode(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::CrLf:
        return QsciScintillaBase::SC_EOL_CRLF;
    case LineEnd::Cr:
        return QsciScintillaBase::SC_EOL_CR;
    case LineEnd::Lf:
        break;
    }
    return QsciScintillaBase::SC_EOL_LF;
}

// QsciCommand keeps its keys as Qt key codes combined with the modifiers.
int qtKeyOf(const QKeySequence &sequence)
{
    return sequence.isEmpty() ? 0 : sequence[0].toCombined();
}

// The one local file that a drop carries, if that is what it carries.
QString droppedFile(const QMimeData *data)
{
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1)
        return QString();
    const QUrl url = data->urls().constFirst();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

EditorPane::EditorPane(QWidget *parent)
    : QsciScintilla(parent),
      m_lexer(new QsciLexerPerl(this)),
      m_colours(new BackgroundColours(*this))
{
    setUtf8(true);
    setLexer(m_lexer);
    PaneLook::apply(*this, *m_lexer);
    // After the look, whose folding setting sets the modification notifications afresh.
    PaneAccessibility::install();
    updateChangeNotifications();
    setEolMode(static_cast<EolMode>(scintillaEolMode(platformLineEnd())));
    sizeLineNumberMargin();
    // The line count is read after every change of the text, so the margin keeps up with typing.
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        if (updated & SC_UPDATE_CONTENT)
            sizeLineNumberMargin();
    });
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int length, int, int, int, int, int, int) {
                noteEdit(type, position, length);
            });
    connect(this, &QsciScintillaBase::SCN_CHARADDED, this, [this](int character) { charAdded(character); });
    m_home = ScintillaDocument::shownIn(*this); // alive while a plain document is shown
}

EditorPane::~EditorPane()
{
    delete m_background; // its thread stopped while the pane is whole
    hideFirstScreen();
    if (m_load.active)
        abandonLoad();
    if (shownDocument() != m_home.get())
        showDocument(m_home);
}

QFont EditorPane::paneFont()
{
    return PaneLook::font();
}

void EditorPane::updateChangeNotifications()
{
    const int notified = PaneAccessibility::listening() ? SC_MODEVENTMASKALL : kNotedBeforeChange;
    SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(notified));
}

// Scintilla says what is about to change; QScintilla passes on the bytes of insertions and
// deletions only, whose notifications would cost each keystroke a count of the characters up
// to it (see PaneAccessibility). So an insertion's bytes are read once it is made: before the
// next change, or when the program next waits for input.
void EditorPane::noteEdit(int type, qint64 position, qint64 length)
{
    reportPendingEdits();
    if (m_load.active || m_firstScreen)
        return;
    m_colours->textChanged();
    // Said once an undo or redo step is done, which may have taken back a conversion.
    if ((type & (SC_PERFORMED_UNDO | SC_PERFORMED_REDO)) && !m_undoReportPosted) {
        m_undoReportPosted = true;
        QTimer::singleShot(0, this, [this] {
            m_undoReportPosted = false;
            emit undoneOrRedone();
        });
    }
    if (type & SC_MOD_BEFOREDELETE) {
        emit textEdited(position, length, nullptr, 0);
    } else if (type & SC_MOD_BEFOREINSERT) {
        m_pendingInsertion = {position, length};
        if (!m_insertionReportPosted) {
            m_insertionReportPosted = true;
            QTimer::singleShot(0, this, [this] {
                m_insertionReportPosted = false;
                reportPendingEdits();
            });
        }
    }
}

void EditorPane::reportPendingEdits()
{
    if (m_pendingInsertion.length <= 0)
        return;
    const PendingInsertion pending = std::exchange(m_pendingInsertion, PendingInsertion());
    QByteArray inserted(pending.length + 1, '\0'); // with room for the terminating NUL
    SendScintilla(SCI_GETTEXTRANGE, static_cast<long>(pending.position),
                  static_cast<long>(pending.position + pending.length), inserted.data());
    emit textEdited(pending.position, 0, inserted.constData(), pending.length);
}

void EditorPane::sizeLineNumberMargin()
{
    const long lines = SendScintilla(SCI_GETLINECOUNT);
    int digits = 2; // room for two at least, so short scripts do not jump at line 10
    for (long n = lines; n >= 100; n /= 10)
        ++digits;
    // Measured only when the count of digits changes: a keystroke in a huge text pays nothing.
    if (digits == m_marginDigits)
        return;
    m_marginDigits = digits;
    setMarginWidth(0, QString(digits + 1, QLatin1Char('9')));
}

void EditorPane::ensureShowable(const QByteArray &utf8)
{
    if (const auto tooLong = firstLineLongerThan(utf8, kLongestLine))
        throw Failure(QStringLiteral("Строка %1 слишком длинная: %2 байт, а редактор показывает строки "
                                     "не длиннее %3 байт. Файл не открыт.")
                          .arg(tooLong->line)
                          .arg(tooLong->bytes)
                          .arg(kLongestLine));
}

void EditorPane::replaceAll(const QByteArray &utf8, LineEnd lineEnd)
{
    beginLoad(utf8.size());
    appendLoaded(utf8.constData(), utf8.size());
    finishLoad(lineEnd);
    commitLoad();
}

void EditorPane::replaceUndoably(const QByteArray &utf8, LineEnd lineEnd)
{
    ensureShowable(utf8);
    const Place before = place();
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_SETTARGETRANGE, 0UL, SendScintilla(SCI_GETLENGTH));
    SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(utf8.size()), utf8.constData());
    SendScintilla(SCI_ENDUNDOACTION);
    setEolMode(static_cast<EolMode>(scintillaEolMode(lineEnd)));
    m_indentation.reset();
    restorePlace(before);
}

EditorPane::Place EditorPane::place() const
{
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    return {line, caret - SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)),
            SendScintilla(SCI_GETFIRSTVISIBLELINE), SendScintilla(SCI_GETXOFFSET)};
}

void EditorPane::restorePlace(const Place &place)
{
    const long lines = SendScintilla(SCI_GETLINECOUNT);
    const long line = qBound(0L, place.caretLine, qMax(0L, lines - 1));
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    // A column past the line's end goes to the end; one inside a character to its start.
    long caret = qMin(end, start + qMax(0L, place.caretColumn));
    if (caret < end)
        caret = SendScintilla(SCI_POSITIONBEFORE, static_cast<unsigned long>(
                                                      SendScintilla(SCI_POSITIONAFTER, static_cast<unsigned long>(caret))));
    SendScintilla(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(caret));
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(place.firstLine));
    SendScintilla(SCI_SETXOFFSET, static_cast<unsigned long>(place.xOffset));
}

void EditorPane::load(const TextSource &source)
{
    keepIfShowable([&] {
        const LineEnd lineEnd = source({[this](qint64 bytes) { beginLoad(bytes); },
                                        [this](const char *utf8, qsizetype size) { appendLoaded(utf8, size); }});
        if (!m_load.active)
            beginLoad(0); // a source that poured nothing in
        return lineEnd;
    });
}

void EditorPane::keepIfShowable(const std::function<LineEnd()> &fill)
{
    try {
        const LineEnd lineEnd = fill();
        finishLoad(lineEnd);
        ensureShowable(bytesView());
        commitLoad();
    } catch (...) {
        if (m_load.active)
            abandonLoad();
        throw;
    }
}

void *EditorPane::shownDocument() const
{
    return SendScintillaPtrResult(SCI_GETDOCPOINTER);
}

void EditorPane::showDocument(const ScintillaDocument &document)
{
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document.get());
}

bool EditorPane::isPlain() const
{
    return shownDocument() != m_home.get();
}

BackgroundLoad *EditorPane::loadInBackground(TextSource source, qint64 bytes, const QString &name)
{
    Q_ASSERT(!m_background);
    auto *load = new BackgroundLoad(static_cast<LoadTarget &>(*this), std::move(source), bytes, this);
    m_background = load;
    m_backgroundName = name;
    const auto ended = [this, load] {
        if (m_background == load)
            m_background = nullptr;
        load->deleteLater();
        emit busyChanged();
    };
    connect(load, &BackgroundLoad::finished, this, ended);
    connect(load, &BackgroundLoad::failed, this, ended);
    connect(load, &BackgroundLoad::cancelled, this, ended);
    emit busyChanged();
    emit backgroundLoadStarted();
    return load;
}

void EditorPane::loadStarted()
{
    m_wasReadOnly = isReadOnly();
    setReadOnly(true);
}

void EditorPane::loadEnded()
{
    hideFirstScreen();
    setReadOnly(m_wasReadOnly);
}

void EditorPane::showFirstScreen(const QByteArray &utf8)
{
    reportPendingEdits();
    ScintillaDocument screen = createDocument(*this, utf8.size(), SC_DOCUMENTOPTION_STYLES_NONE);
    if (!screen)
        return; // no memory even for this: the load goes on without it
    if (!m_firstScreen) {
        m_beforeFirstScreen = ScintillaDocument::shownIn(*this);
        m_placeBefore = {SendScintilla(SCI_GETANCHOR), SendScintilla(SCI_GETCURRENTPOS),
                         SendScintilla(SCI_GETFIRSTVISIBLELINE), SendScintilla(SCI_GETXOFFSET)};
    }
    showDocument(screen);
    m_firstScreen = std::move(screen); // the screen shown before, if any, goes
    setUtf8(true);
    setTabWidth(4);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_APPENDTEXT, static_cast<std::uintptr_t>(utf8.size()), utf8.constData());
    SendScintilla(SCI_SETREADONLY, 1UL);
    sizeLineNumberMargin();
}

void EditorPane::hideFirstScreen()
{
    if (!m_firstScreen)
        return;
    showDocument(m_beforeFirstScreen);
    m_firstScreen.reset();
    m_beforeFirstScreen.reset();
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(m_placeBefore.anchor), m_placeBefore.caret);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(m_placeBefore.firstLine));
    SendScintilla(SCI_SETXOFFSET, static_cast<unsigned long>(m_placeBefore.xOffset));
    sizeLineNumberMargin();
}

void EditorPane::showLoaded(OwnedLoader loader, LineEnd lineEnd)
{
    keepIfShowable([&] {
        keepShown();
        m_load.loader = std::move(loader);
        return lineEnd;
    });
}

// The start of every load: what is shown now is what a failure brings back.
void EditorPane::keepShown()
{
    reportPendingEdits(); // of the document shown until now
    m_load = Load();
    m_load.active = true;
    if (shownDocument() != m_home.get())
        m_load.previous = ScintillaDocument::shownIn(*this);
}

void EditorPane::beginLoad(qint64 bytes)
{
    if (!m_load.active)
        keepShown();
    else
        m_load.loader.reset();
    if (bytes > kPlainFrom)
        m_load.loader = createLoader(*this, std::ptrdiff_t(bytes), SC_DOCUMENTOPTION_STYLES_NONE);
    else
        emptyHome(bytes);
}

void EditorPane::emptyHome(qint64 bytes)
{
    if (shownDocument() != m_home.get())
        showDocument(m_home);
    if (!m_load.homeEmptied && !m_load.previous) {
        m_load.homeEmptied = true;
        m_load.homeText = this->bytes();
    }
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    // Room for the whole text at once: growing piece by piece would copy it again and again.
    SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(bytes + 1));
}

void EditorPane::appendLoaded(const char *utf8, qsizetype size)
{
    if (m_load.loader)
        m_load.loader->AddData(utf8, size);
    else
        SendScintilla(SCI_APPENDTEXT, static_cast<std::uintptr_t>(size), utf8);
}

void EditorPane::finishLoad(LineEnd lineEnd)
{
    if (const ScintillaDocument document = documentOf(*this, std::move(m_load.loader))) {
        showDocument(document); // the view's reference is the one left once the handle goes
        // A document's own settings: the home document has had them since it was made.
        setUtf8(true);
        setTabWidth(4);
    }
    const long length = SendScintilla(SCI_GETLENGTH);
    // The part in view is coloured at once; the rest of a long text in short steps of our own.
    SendScintilla(SCI_SETIDLESTYLING, static_cast<unsigned long>(SC_IDLESTYLING_NONE));
    m_colours->setOn(length > kBackgroundColourFrom && !isPlain());
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETSAVEPOINT);
    m_load.lineEnd = lineEnd;
    sizeLineNumberMargin();
}

void EditorPane::commitLoad()
{
    // Only now: bringing the caret into view lays out its line, which for a line too long to
    // show takes half a minute.
    SendScintilla(SCI_GOTOPOS, 0UL);
    // Only now too: a load given up leaves the document shown before with its own line end.
    setEolMode(static_cast<EolMode>(scintillaEolMode(m_load.lineEnd)));
    m_indentation.reset();
    m_load = Load(); // the document shown before goes, if nothing else holds it
}

void EditorPane::abandonLoad()
{
    Load load = std::exchange(m_load, Load()); // what it built goes with it
    m_indentation.reset();
    if (load.previous) {
        showDocument(load.previous);
        return;
    }
    if (shownDocument() != m_home.get())
        showDocument(m_home);
    if (load.homeEmptied)
        replaceAll(load.homeText, lineEnd());
}

QByteArray EditorPane::bytes() const
{
    const QByteArray view = bytesView();
    return QByteArray(view.constData(), view.size());
}

QByteArray EditorPane::bytesView() const
{
    const auto length = static_cast<qsizetype>(SendScintilla(SCI_GETLENGTH));
    const auto *data = static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return QByteArray::fromRawData(data, length);
}

void EditorPane::convertLineEnds(LineEnd lineEnd)
{
    const auto mode = static_cast<EolMode>(scintillaEolMode(lineEnd));
    convertEols(mode);
    setEolMode(mode);
}

void EditorPane::useLineEnd(LineEnd lineEnd)
{
    setEolMode(static_cast<EolMode>(scintillaEolMode(lineEnd)));
}

LineEnd EditorPane::lineEnd() const
{
    switch (eolMode()) {
    case EolWindows:
        return LineEnd::CrLf;
    case EolMac:
        return LineEnd::Cr;
    case EolUnix:
        break;
    }
    return LineEnd::Lf;
}

Indentation EditorPane::indentation() const
{
    if (!m_indentation) {
        // The start of the text alone, whatever its size; while it shows no level, it is read
        // again the next time, as the user's typing may have given it one.
        // One byte past the sample, so that a line cut at its end shows as cut.
        const long length = SendScintilla(SCI_GETLENGTH);
        m_indentation = Indentation::foundIn(range(0, qMin<long>(length, Indentation::kSample + 1)));
        if (!m_indentation)
            return Indentation();
    }
    return *m_indentation;
}

QByteArray EditorPane::range(long start, long end) const
{
    QByteArray bytes(end - start + 1, '\0'); // with room for the terminating NUL
    SendScintilla(SCI_GETTEXTRANGE, start, end, bytes.data());
    bytes.chop(1);
    return bytes;
}

void EditorPane::replaceRange(long start, long end, const QByteArray &bytes)
{
    SendScintilla(SCI_SETTARGETRANGE, static_cast<unsigned long>(start), end);
    SendScintilla(SCI_REPLACETARGET, static_cast<std::uintptr_t>(bytes.size()), bytes.constData());
}

void EditorPane::charAdded(int character)
{
    // Enter inserts the document's own line end and tells each of its characters: the last one
    // ends the line.
    const char lastOfLineEnd = lineEnd() == LineEnd::Cr ? '\r' : '\n';
    if (character == lastOfLineEnd)
        indentNewLine();
    else if (character == '}')
        unindentClosingBrace();
}

void EditorPane::indentNewLine()
{
    if (SendScintilla(SCI_GETSELECTIONS) != 1)
        return; // typing in several places at once: each line keeps what it has
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    if (line == 0)
        return;
    const long previousStart = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line - 1));
    const long previousEnd = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line - 1));
    const QByteArray blanks = indentation().afterEnter(range(previousStart, previousEnd));
    if (!blanks.isEmpty())
        // Right after the line end, and with it one step for Ctrl+Z, as typing is.
        SendScintilla(SCI_ADDTEXT, static_cast<std::uintptr_t>(blanks.size()), blanks.constData());
}

void EditorPane::unindentClosingBrace()
{
    if (SendScintilla(SCI_GETSELECTIONS) != 1)
        return;
    const long brace = SendScintilla(SCI_GETCURRENTPOS) - 1;
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(brace));
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const QByteArray before = range(start, brace);
    if (before.isEmpty() || Indentation::leadingBlanks(before).size() != before.size())
        return; // not at the start of the line
    replaceRange(start, brace, indentation().shallower(before));
}

void EditorPane::shiftSelectedLines(bool deeper)
{
    const long selectionStart = SendScintilla(SCI_GETSELECTIONSTART);
    const long selectionEnd = SendScintilla(SCI_GETSELECTIONEND);
    const long first = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(selectionStart));
    long last = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(selectionEnd));
    // A selection of whole lines ends at the start of the next one, which it leaves as it is.
    if (last > first && selectionEnd == SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(last)))
        --last;
    const Indentation level = indentation();
    SendScintilla(SCI_BEGINUNDOACTION);
    for (long line = first; line <= last; ++line) {
        const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        if (deeper && start == SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line)))
            continue; // an empty line gets no blanks
        const long end = SendScintilla(SCI_GETLINEINDENTPOSITION, static_cast<unsigned long>(line));
        const QByteArray blanks = range(start, end);
        const QByteArray shifted = deeper ? level.deeper(blanks) : level.shallower(blanks);
        if (shifted != blanks)
            replaceRange(start, end, shifted);
    }
    SendScintilla(SCI_ENDUNDOACTION);
}

void EditorPane::typeKey(QKeyEvent *event)
{
    if (!isReadOnly() && !isListActive()) {
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        const bool tab = event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier;
        const bool backtab = event->key() == Qt::Key_Backtab
                             || (event->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier);
        if ((tab && !SendScintilla(SCI_GETSELECTIONEMPTY)) || backtab) {
            shiftSelectedLines(tab);
            event->accept();
            return;
        }
        // Tab with nothing selected is Scintilla's own, in the file's level: spaces in a file
        // indented with spaces (a tab there would mix the two), a tab where tabs are the habit.
        if (tab) {
            const Indentation level = indentation();
            SendScintilla(SCI_SETUSETABS, static_cast<unsigned long>(level.usesTabs()));
            SendScintilla(SCI_SETINDENT, static_cast<unsigned long>(level.width()));
        }
    }
    QsciScintilla::keyPressEvent(event);
}

void EditorPane::releaseKeys(const QList<QKeySequence> &keys)
{
    for (const QKeySequence &sequence : keys) {
        const int key = qtKeyOf(sequence);
        if (key == 0)
            continue;
        for (QsciCommand *command : standardCommands()->commands()) {
            if (command->key() == key)
                command->setKey(0);
            if (command->alternateKey() == key)
                command->setAlternateKey(0);
        }
    }
}

void EditorPane::dragEnterEvent(QDragEnterEvent *event)
{
    if (droppedFile(event->mimeData()).isEmpty())
        QsciScintilla::dragEnterEvent(event);
    else
        event->acceptProposedAction();
}

void EditorPane::dragMoveEvent(QDragMoveEvent *event)
{
    if (droppedFile(event->mimeData()).isEmpty())
        QsciScintilla::dragMoveEvent(event);
    else
        event->acceptProposedAction();
}

void EditorPane::holdEdits(bool hold)
{
    if (hold == m_holding)
        return;
    m_holding = hold;
    if (hold) {
        m_wasReadOnlyBeforeHold = isReadOnly();
        setReadOnly(true);
        return;
    }
    setReadOnly(m_wasReadOnlyBeforeHold);
    // In the order typed; a key may start something that holds the text again.
    std::vector<std::unique_ptr<QEvent>> held = std::exchange(m_heldInput, {});
    for (auto &input : held) {
        if (m_holding)
            m_heldInput.push_back(std::move(input));
        else if (input->type() == QEvent::InputMethod)
            QsciScintilla::inputMethodEvent(static_cast<QInputMethodEvent *>(input.get()));
        else
            typeKey(static_cast<QKeyEvent *>(input.get()));
    }
}

void EditorPane::keyPressEvent(QKeyEvent *event)
{
    if (!m_holding)
        return typeKey(event);
    m_heldInput.emplace_back(event->clone());
    event->accept();
}

void EditorPane::inputMethodEvent(QInputMethodEvent *event)
{
    if (!m_holding)
        return QsciScintilla::inputMethodEvent(event);
    m_heldInput.emplace_back(event->clone());
    event->accept();
}

void EditorPane::dropEvent(QDropEvent *event)
{
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) {
        QsciScintilla::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    emit fileDropped(path);
}

void EditorPane::addContextActions(const QList<QAction *> &actions)
{
    m_contextActions += actions;
}

QMenu *EditorPane::createContextMenu()
{
    QMenu *menu = createStandardContextMenu();
    if (!m_contextActions.isEmpty())
        menu->addSeparator();
    // In the system's language, as the edit items above them: the menu bar keeps its captions.
    for (QAction *action : std::as_const(m_contextActions)) {
        QString caption = QCoreApplication::translate("EditorPane", qPrintable(action->text()));
        if (!action->shortcut().isEmpty())
            caption += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::NativeText);
        QAction *item = menu->addAction(caption);
        connect(item, &QAction::triggered, action, &QAction::trigger);
    }
    return menu;
}

void EditorPane::contextMenuEvent(QContextMenuEvent *event)
{
    if (isCallTipActive())
        return;
    QMenu *menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

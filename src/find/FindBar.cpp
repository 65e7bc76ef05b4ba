// SPDX-License-Identifier: GPL-3.0-or-later
#include "FindBar.h"

#include "editor/EditorPane.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>

namespace {

QToolButton *arrowButton(Qt::ArrowType arrow, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

FindBar::FindBar(EditorPane &pane, QWidget *parent)
    : QWidget(parent),
      m_pane(pane),
      m_search(pane),
      m_findField(new QLineEdit(this)),
      m_previous(arrowButton(Qt::UpArrow, QStringLiteral("Предыдущее (Shift+F3)"), this)),
      m_next(arrowButton(Qt::DownArrow, QStringLiteral("Следующее (F3)"), this)),
      m_status(new QLabel(this)),
      m_close(new QToolButton(this)),
      m_matchCase(new QCheckBox(QStringLiteral("Учитывать регистр"), this)),
      m_wholeWord(new QCheckBox(QStringLiteral("Только слова целиком"), this)),
      m_regex(new QCheckBox(QStringLiteral("Регулярные выражения"), this)),
      m_replaceRow(new QWidget(this)),
      m_replaceField(new QLineEdit(m_replaceRow)),
      m_replace(new QPushButton(QStringLiteral("Заменить"), m_replaceRow)),
      m_replaceAll(new QPushButton(QStringLiteral("Заменить все"), m_replaceRow)),
      m_cancelReplace(new QPushButton(QStringLiteral("Отмена"), m_replaceRow))
{
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true);
    m_findField->setObjectName(QStringLiteral("findField"));
    m_replaceField->setObjectName(QStringLiteral("replaceField"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("Закрыть (Esc)"));
    m_close->setAutoRaise(true);
    // The status may be long (an expression's error): it takes the room there is.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setMinimumWidth(60);

    auto *findRow = new QHBoxLayout;
    findRow->addWidget(new QLabel(QStringLiteral("Найти:"), this));
    findRow->addWidget(m_findField, 3);
    findRow->addWidget(m_previous);
    findRow->addWidget(m_next);
    findRow->addWidget(m_close);

    // Two options a row: three do not fit in the window's width of 477 pixels.
    auto *options = new QGridLayout;
    options->setContentsMargins(0, 0, 0, 0);
    options->setVerticalSpacing(0);
    options->addWidget(m_matchCase, 0, 0);
    options->addWidget(m_wholeWord, 0, 1);
    options->addWidget(m_regex, 1, 0);
    options->addWidget(m_status, 1, 1);
    options->setColumnStretch(1, 1);

    auto *replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->addWidget(new QLabel(QStringLiteral("Заменить на:"), m_replaceRow));
    replaceRow->addWidget(m_replaceField, 1);
    replaceRow->addWidget(m_replace);
    replaceRow->addWidget(m_replaceAll);
    replaceRow->addWidget(m_cancelReplace);
    m_cancelReplace->hide();
    m_cancelReplace->setToolTip(QStringLiteral("Прервать замену; текст останется прежним (Esc)"));

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    rows->addLayout(findRow);
    rows->addLayout(options);
    rows->addWidget(m_replaceRow);
    m_replaceRow->hide();
    hide();
    m_replace->setToolTip(QStringLiteral("Enter в поле замены"));
    m_replaceAll->setToolTip(QStringLiteral("Ctrl+Enter в поле замены"));
    // Tab goes from the find field straight to the replacement.
    QWidget *order[] = {m_findField, m_replaceField, m_replace,  m_replaceAll, m_matchCase,
                        m_wholeWord, m_regex,        m_previous, m_next,       m_close};
    // Each call places one widget after the one before it, so the pairs have to be set in the
    // order of the array.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The filter sees Enter before the fields do; what it means depends on the field and the
    // modifiers, see eventFilter().
    m_findField->installEventFilter(this);
    m_replaceField->installEventFilter(this);
    // A changed pattern is searched again from m_anchor, which typing does not move, so a longer
    // word can stay on the match its first letters found.
    connect(m_findField, &QLineEdit::textChanged, this, [this] { restart(true); });
    for (QCheckBox *option : {m_matchCase, m_wholeWord, m_regex})
        connect(option, &QCheckBox::toggled, this, [this] { restart(true); });
    connect(m_next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(m_previous, &QToolButton::clicked, this, [this] { findPrevious(); });
    connect(m_close, &QToolButton::clicked, this, [this] { closeBar(); });
    connect(m_replace, &QPushButton::clicked, this, [this] { replace(); });
    connect(m_replaceAll, &QPushButton::clicked, this, [this] { replaceAll(); });
    connect(m_cancelReplace, &QPushButton::clicked, this, [this] {
        if (m_replaceRun)
            m_replaceRun->cancel();
    });

    // Counting does one slice per timeout and then starts the timer again, so keys and painting
    // get their turn between the slices of a large text.
    m_stepTimer.setSingleShot(true);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] { step(); });
    m_changedTimer.setSingleShot(true);
    connect(&m_changedTimer, &QTimer::timeout, this, [this] { restart(false); });
    // The note comes before the text has changed, so the recount has to wait for the event loop.
    // Starting the running timer again also makes one recount of a burst of changes.
    connect(&m_pane, &QsciScintillaBase::SCN_MODIFIED, this, [this](int, int type) {
        // The notes before a change, which the pane always sends; a Replace all counts again
        // once it is over.
        if (isVisible() && !m_replaceRun && (type & EditorPane::kNotedBeforeChange))
            m_changedTimer.start(0);
    });
    connect(&m_pane, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        if (isVisible() && (updated & QsciScintillaBase::SC_UPDATE_V_SCROLL))
            m_search.markVisible(pattern());
    });
}

FindBar::~FindBar() = default;

// Asks for the row's own hidden flag: isVisible() would also be false whenever the bar around it
// is hidden.
bool FindBar::isReplaceShown() const
{
    return !m_replaceRow->isHidden();
}

// Built afresh from the field and the options at each call, so it may be empty or fail to compile;
// restart() and find() test for both before they search.
SearchPattern FindBar::pattern() const
{
    return SearchPattern(m_findField->text(),
                         {m_matchCase->isChecked(), m_wholeWord->isChecked(), m_regex->isChecked()});
}

void FindBar::openFind()
{
    open(false);
}

void FindBar::openReplace()
{
    open(true);
}

void FindBar::open(bool withReplace)
{
    // Both states are read before anything is shown, so heightChanged() goes out only when the bar
    // or its replace row really appears or goes.
    const bool wasHidden = isHidden();
    const bool replaceWasShown = isReplaceShown();
    m_replaceRow->setVisible(withReplace);
    show();
    if (wasHidden || replaceWasShown != withReplace)
        emit heightChanged();
    const PaneSearch::Seed seed = m_search.seed();
    // Set before the field's text, because the search that setText() sets off already starts from
    // here.
    m_anchor = seed.start;
    m_note.clear();
    if (!seed.text.isEmpty() && seed.text != m_findField->text())
        m_findField->setText(seed.text); // which searches
    else
        restart(true);
    m_findField->setFocus();
    m_findField->selectAll();
}

// A running replacement is settled first. Should it report its end during that call,
// replaceAllEnded() finds the bar still visible and starts a count, which the lines after it then
// drop.
void FindBar::closeBar()
{
    if (m_replaceRun)
        m_replaceRun->settle();
    m_stepTimer.stop();
    // A recount still waiting here would mark matches in the pane again after the bar has closed.
    m_changedTimer.stop();
    m_pass.reset();
    m_search.clearMarks();
    hide();
    emit heightChanged();
    m_pane.setFocus();
}

// Starts the search over. With `selectFound` it begins at m_anchor, drops the note and selects the
// first match; without it, it begins at the selection, leaves the selection alone and keeps the
// note, as suits a recount after an edit.
void FindBar::restart(bool selectFound)
{
    m_stepTimer.stop();
    m_pass.reset();
    m_ordinal = m_total = 0;
    if (selectFound)
        m_note.clear();
    const SearchPattern current = pattern();
    // An empty pattern is no error: it passes on to the branch below, which clears the marks and
    // the count without tinting the field.
    if (!current.isEmpty() && !current.isValid()) {
        m_search.clearMarks();
        showError(current.errorText());
        return;
    }
    showError(QString());
    if (current.isEmpty()) {
        m_search.clearMarks();
        showStatus();
        return;
    }
    m_selectFound = selectFound;
    m_pass = std::make_unique<SearchPass>(current, selectFound ? m_anchor : m_search.selectionStart());
    m_search.markVisible(current);
    // The first slice runs at once, so a match found in it is selected before this returns; the
    // timer takes over for the rest.
    step();
}

void FindBar::step()
{
    if (!m_pass)
        return;
    // Remembered so that the match is selected in the one slice that finds it; later slices go on
    // counting and leave the caret where the user may have moved it.
    const bool hadMatch = m_pass->current().found();
    // The view of the buffer is taken anew for every slice, since it is good only until the pane
    // next changes.
    m_pass->step(m_pane.bytesView(), kStepBytes);
    if (!hadMatch && m_pass->current().found() && m_selectFound) {
        m_search.select(m_pass->current());
        if (m_pass->wrapped())
            m_note = QStringLiteral("с начала");
    }
    if (m_pass->done()) {
        // The totals are filled in once the pass is done. Until then they stay 0, and showStatus()
        // reads the running number from the pass itself.
        m_ordinal = m_pass->ordinal();
        m_total = m_pass->total();
    } else {
        m_stepTimer.start(0);
    }
    showStatus();
}

// Does the remaining slices in one go, without returning to the event loop; with no pass under way
// it does nothing.
void FindBar::finishCount()
{
    while (isCounting())
        step();
}

bool FindBar::isCounting() const
{
    return m_pass && !m_pass->done();
}

void FindBar::findNext()
{
    find(false);
}

void FindBar::findPrevious()
{
    find(true);
}

// Moves to the neighbouring match, with the bar hidden as well: then nothing is marked, counted or
// written in it.
void FindBar::find(bool backward)
{
    if (m_findField->text().isEmpty()) {
        // Nothing searched yet: the bar opens on the word at the caret, and shows what it finds.
        open(false);
        return;
    }
    const SearchPattern current = pattern();
    if (!current.isValid()) {
        showError(current.errorText());
        return;
    }
    // True once a pass has finished with matches. find() can then work out the new place by itself
    // instead of counting the whole text again.
    const bool counted = m_pass && m_pass->done() && m_total > 0;
    const FoundMatch found = m_search.find(current, backward);
    m_note.clear();
    if (!found.match.found()) {
        // With the pass gone too, showStatus() says that nothing was found rather than showing the
        // old count.
        m_ordinal = m_total = 0;
        m_pass.reset();
    } else {
        if (found.wrapped)
            m_note = backward ? QStringLiteral("с конца") : QStringLiteral("с начала");
        if (counted) {
            // The count is known: the place moves on by one, round at the ends.
            m_ordinal = backward ? (m_ordinal <= 1 ? m_total : m_ordinal - 1)
                                 : (m_ordinal >= m_total ? 1 : m_ordinal + 1);
        } else if (isVisible()) {
            // The anchor follows the match, so a pattern edited next is searched from here and not
            // from where the bar was opened.
            m_anchor = found.match.start;
            restart(false); // counts again, from the match found
        }
    }
    if (isVisible()) {
        m_search.markVisible(current);
        showStatus();
    }
}

// Does nothing while the pattern does not compile. The count is not touched here: a change of the
// text reaches restart() through the pane's change notification.
void FindBar::replace()
{
    const SearchPattern current = pattern();
    if (!current.isValid())
        return;
    m_search.replace(current, m_replaceField->text());
}

void FindBar::replaceAll()
{
    const SearchPattern current = pattern();
    // Not during a load either: the pane shows only the text's start then, read only.
    if (!current.isValid() || m_replaceRun || m_pane.isBusy())
        return;
    // A slice still due must not run over a text that is being replaced.
    m_stepTimer.stop();
    m_pass.reset(); // counted again once the text is new
    m_search.clearMarks();
    // While this is set, the change handler starts no recount, a second replaceAll() returns at
    // once, and Esc cancels instead of closing the bar.
    m_replaceRun = std::make_unique<ReplaceAllRun>(m_pane, current, m_replaceField->text());
    ReplaceAllRun *run = m_replaceRun.get();
    enableFields(false);
    m_cancelReplace->show();
    m_cancelReplace->setEnabled(true);
    // The field that had the focus is disabled now. From this button, Esc still travels up to
    // keyPressEvent().
    m_cancelReplace->setFocus();
    m_note.clear();
    m_status->setText(QStringLiteral("заменяется… 0 %"));
    connect(run, &ReplaceAllRun::progress, this,
            [this](int percent) { m_status->setText(QStringLiteral("заменяется… %1 %").arg(percent)); });
    connect(run, &ReplaceAllRun::finished, this,
            [this](qint64 count) { replaceAllEnded(QStringLiteral("заменено: %1").arg(count)); });
    connect(run, &ReplaceAllRun::cancelled, this,
            [this] { replaceAllEnded(QStringLiteral("замена отменена, текст прежний")); });
}

// Both endings come here. m_replaceRun is empty from the first statement on, so a new run can
// start and later edits are counted again.
void FindBar::replaceAllEnded(const QString &note)
{
    // Not deleted here: this runs inside one of the run's own signals.
    m_replaceRun.release()->deleteLater();
    m_cancelReplace->hide();
    // Comes before setFocus() below, as a disabled field cannot take the focus.
    enableFields(true);
    if (isVisible()) {
        m_replaceField->setFocus();
        restart(false);
    }
    // restart(false) never clears the note, so the ending stays beside the new count, as in "Не
    // найдено · заменено: 3", until a find or a changed pattern drops it.
    m_note = note;
    showStatus();
}

// The cancel and close buttons are left out on purpose of the list: both must work during a run,
// and closing settles it.
void FindBar::enableFields(bool enabled)
{
    for (QWidget *field : std::initializer_list<QWidget *>{m_findField, m_previous, m_next, m_matchCase, m_wholeWord,
                                                           m_regex, m_replaceField, m_replace, m_replaceAll})
        field->setEnabled(enabled);
}

// An empty `error` takes the tint away and leaves the status text alone, which showStatus() then
// writes.
void FindBar::showError(const QString &error)
{
    // An expression that does not compile: said so in the bar, the field tinted, nothing searched.
    m_findField->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("QLineEdit { background: #FFE0E0; }"));
    if (!error.isEmpty()) {
        m_status->setText(error);
        m_status->setToolTip(error);
    }
}

// Puts the state of the count first and the note after it: "найдено 12…" while counting, "3 из 7 ·
// с начала" once it is done and the search went round. With an empty field the note stands alone.
void FindBar::showStatus()
{
    QString text;
    if (m_pass && !m_pass->done())
        text = QStringLiteral("найдено %1…").arg(m_pass->total());
    else if (m_pass && m_total > 0)
        text = QStringLiteral("%1 из %2").arg(m_ordinal).arg(m_total);
    else if (!m_findField->text().isEmpty())
        text = QStringLiteral("Не найдено");
    if (!m_note.isEmpty())
        text = text.isEmpty() ? m_note : text + QStringLiteral(" · ") + m_note;
    m_status->setText(text);
    m_status->setToolTip(text);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Key_Enter is the one on the number pad. In the find field Enter goes forward and
        // Shift+Enter back; in the replace field Enter replaces one match and Ctrl+Enter all.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == m_replaceField && (key->modifiers() & Qt::ControlModifier))
                replaceAll();
            else if (watched == m_replaceField)
                replace();
            else
                find(key->modifiers() & Qt::ShiftModifier);
            // The key ends here, so neither the field nor the widgets around it act on it a second
            // time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gets the keys that the focused child leaves unused. During a replacement the first Esc cancels
// it, and another one, after it has ended, closes the bar.
void FindBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_replaceRun) {
        m_replaceRun->cancel(); // the bar stays, to show how it ended
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        closeBar();
        return;
    }
    QWidget::keyPressEvent(event);
}

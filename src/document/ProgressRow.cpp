// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressRow.h"

#include "editor/BackgroundLoad.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

// Shows one kind of long work at a time: a background load, a save or a cancellable task.
// Beginning one records its mark (m_load, m_saving or m_cancelTask) and calls start(), which fills
// the widgets and arms a timer; showRow() brings the row up and end() clears its texts and hides
// it. A load drives the row through its signals, while a save or a task is driven by calls in the
// order started, progress, ended.
ProgressRow::ProgressRow(QWidget *parent)
    : QWidget(parent),
      m_label(new QLabel(this)),
      m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("Отмена"), this)),
      m_escape(new QShortcut(QKeySequence(Qt::Key_Escape), parent ? parent : this))
{
    setObjectName(QStringLiteral("ProgressRow"));
    setAutoFillBackground(true);
    // Ignored keeps a long file name from widening the window; showText() fits the name to the
    // width the layout gives.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_bar->setRange(0, 100);
    m_bar->setFormat(QStringLiteral("%p %"));
    m_cancel->setToolTip(QStringLiteral("Прервать открытие (Esc)"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(m_label, 2);
    row->addWidget(m_bar, 3);
    row->addWidget(m_cancel);
    hide();

    // Escape reaches the window while a load runs: the pane is read only then and leaves it.
    m_escape->setContext(Qt::WindowShortcut);
    m_escape->setEnabled(false);
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(kShowAfterMs);
    connect(&m_showTimer, &QTimer::timeout, this, [this] { showRow(); });
    const auto cancel = [this] {
        // The row stays up here: it goes when the load signals its end or taskEnded() is called.
        if (m_load)
            m_load->cancel();
        else if (m_cancelTask)
            m_cancelTask();
    };
    connect(m_cancel, &QPushButton::clicked, this, cancel);
    connect(m_escape, &QShortcut::activated, this, cancel);
}

void ProgressRow::follow(BackgroundLoad *load, const QString &name)
{
    m_load = load;
    start(QStringLiteral("Открывается"), name, true);
    m_escape->setEnabled(true);
    connect(load, &BackgroundLoad::progress, this, [this](int percent) { setPercent(percent); });
    connect(load, &BackgroundLoad::cancelled, this, [this] { end(); });
    connect(load, &BackgroundLoad::finished, this, [this] { end(); });
    connect(load, &BackgroundLoad::failed, this, [this] { end(); });
}

void ProgressRow::saveStarted(const QString &name)
{
    m_saving = true;
    m_saveClock.start();
    start(QStringLiteral("Сохраняется"), name, false);
}

void ProgressRow::saveProgress(int percent)
{
    // A report outside saveStarted() and saveEnded() is dropped.
    if (!m_saving)
        return;
    setPercent(percent);
    // No event loop runs during a save: the row is shown and painted from here.
    if (isHidden() && m_saveClock.elapsed() >= kShowAfterMs)
        showRow();
    // repaint() draws at once, where update() would wait for the event loop.
    if (!isHidden())
        repaint();
}

void ProgressRow::saveEnded()
{
    m_saving = false;
    end();
}

void ProgressRow::taskStarted(const QString &words, const QString &name, std::function<void()> cancel)
{
    // Doubles as the sign of a running task, so it must not be empty: taskProgress() ignores
    // reports without it.
    m_cancelTask = std::move(cancel);
    start(words, name, true);
}

void ProgressRow::taskProgress(int percent)
{
    if (m_cancelTask)
        setPercent(percent);
}

void ProgressRow::taskEnded()
{
    m_cancelTask = nullptr;
    end();
}

void ProgressRow::showNote(const QString &note)
{
    m_note = note;
    // A note of its own (no load, save or task under way) has no progress to show beside it.
    m_bar->setVisible(m_load || m_saving || m_cancelTask || !m_words.isEmpty());
    showText();
    m_showTimer.stop();
    showRow();
    if (!m_load) // nothing here ends it: it goes after a moment (Replace all shows in its bar)
        QTimer::singleShot(3000, this, [this] {
            // Asked again after the wait, since work begun meanwhile needs the row.
            if (!m_load && !m_saving && !m_cancelTask)
                end();
        });
}

void ProgressRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The shortened name depends on the label's width, so it is worked out anew.
    showText();
}

void ProgressRow::showText()
{
    const QFontMetrics metrics = m_label->fontMetrics();
    if (m_words.isEmpty()) { // a note while nothing else shows here
        m_label->setText(m_note);
        return;
    }
    const QString note = m_note.isEmpty() ? QString() : QStringLiteral(": ") + m_note;
    // With 300 pixels in the label and 120 for words, space and note, the name gets 180; a
    // negative room counts as 0 below.
    const int room = m_label->contentsRect().width() - metrics.horizontalAdvance(m_words + QLatin1Char(' ') + note);
    const QString name = metrics.elidedText(m_name, Qt::ElideMiddle, qMax(room, 0));
    // The words never cut: the bar beside gives way first.
    m_label->setMinimumWidth(metrics.horizontalAdvance(m_words + QStringLiteral(" …") + note)
                             + m_label->contentsMargins().left() + m_label->contentsMargins().right());
    m_label->setText(m_words + QLatin1Char(' ') + name + note);
    m_label->setToolTip(m_words + QLatin1Char(' ') + m_name + note);
}

void ProgressRow::start(const QString &words, const QString &name, bool cancellable)
{
    m_words = words;
    m_name = name;
    m_note.clear();
    showText();
    m_bar->setValue(0);
    m_bar->setVisible(true);
    m_cancel->setVisible(cancellable);
    // Starting a running timer restarts it, so new work gets the full delay.
    m_showTimer.start();
}

void ProgressRow::setPercent(int percent)
{
    m_bar->setValue(percent);
}

void ProgressRow::showRow()
{
    // Keeps heightChanged() to real changes, as the timer, a save report and a note may each call
    // this.
    if (!isHidden())
        return;
    show();
    emit heightChanged();
}

void ProgressRow::end()
{
    // Without this, work that ends before kShowAfterMs would bring up an empty row afterwards.
    m_showTimer.stop();
    m_escape->setEnabled(false);
    m_load.clear();
    m_note.clear();
    // Empty words tell showText() and showNote() that the next note stands alone.
    m_words.clear();
    m_name.clear();
    if (isHidden())
        return;
    hide();
    emit heightChanged();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "GoToLineBar.h"

#include "editor/EditorPane.h"
#include "editor/GoToLine.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

// Lays out a one-row bar, hidden at first, that carries a typed place to the editor pane.
// openBar() fills the field and the note from the pane, go() parses the field and moves the pane,
// and closeBar() hides the row and hands the keyboard back. The pane is held by reference and must
// outlive the bar's use of it.
GoToLineBar::GoToLineBar(EditorPane &pane, QWidget *parent)
    : QWidget(parent),
      m_pane(pane),
      m_search(pane),
      m_field(new QLineEdit(this)),
      m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("GoToLineBar"));
    setAutoFillBackground(true);
    m_field->setObjectName(QStringLiteral("lineField"));
    m_field->setPlaceholderText(QStringLiteral("строка[:столбец]"));
    // Ignored, so that a long message can't force the window wider.
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Закрыть (Esc)"));
    close->setAutoRaise(true);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(new QLabel(QStringLiteral("Перейти к строке:"), this));
    row->addWidget(m_field, 1);
    row->addWidget(m_note, 2);
    row->addWidget(close);
    // An explicit hide keeps the bar down when its parent is shown.
    hide();

    connect(m_field, &QLineEdit::returnPressed, this, [this] { go(); });
    connect(close, &QToolButton::clicked, this, [this] { closeBar(); });
}

void GoToLineBar::openBar()
{
    const long line = m_pane.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                           static_cast<unsigned long>(m_search.selectionEnd()));
    const long lines = m_pane.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    m_field->setText(QString::number(line + 1));
    m_note->setText(QStringLiteral("всего строк: %1").arg(lines));
    // Asked before show(), so that opening a bar already open asks for no new layout.
    const bool wasHidden = isHidden();
    show();
    if (wasHidden)
        emit heightChanged();
    m_field->setFocus();
    m_field->selectAll();
}

void GoToLineBar::go()
{
    const auto position = LinePosition::parse(m_field->text());
    if (!position) {
        m_note->setText(QStringLiteral("Введите номер строки, например 25 или 25:4"));
        return;
    }
    goToLine(m_pane, *position);
    closeBar();
}

void GoToLineBar::closeBar()
{
    hide();
    emit heightChanged();
    m_pane.setFocus();
}

// QLineEdit leaves Escape unhandled, so it comes up here from the field.
void GoToLineBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeBar();
        return;
    }
    QWidget::keyPressEvent(event);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the bar hidden, with the message and close button in one row and the choices in another
// below. The close button only emits closeChosen(): hiding is left to whoever listens, through
// hideBar(). heightChanged() is emitted only when the bar goes from hidden to shown or back, not
// when a new text replaces the old.
NoteBar::NoteBar(const Names &names, const QString &closeTip, QWidget *parent)
    : QWidget(parent),
      m_message(new QLabel(this)),
      m_close(new QToolButton(this)),
      m_choices(new QHBoxLayout)
{
    setObjectName(names.bar);
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xCE)); // a note, as other editors' bars
    setPalette(look);
    m_message->setObjectName(names.message);
    // Ignores the label's own width hint, so a long message does not force the window wider.
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_message->setTextFormat(Qt::PlainText);
    // Wrapped, so that what follows a long path shows.
    m_message->setWordWrap(true);
    m_close->setObjectName(names.close);
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(closeTip);
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::ClickFocus);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 3, 4, 3);
    rows->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->addWidget(m_message, 1);
    top->addWidget(m_close);
    rows->addLayout(top);
    m_choices->addStretch(1);
    rows->addLayout(m_choices);
    hide();

    connect(m_close, &QToolButton::clicked, this, &NoteBar::closeChosen);
}

QPushButton *NoteBar::addChoice(const QString &caption, const QString &objectName)
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::ClickFocus);
    // With one button present count() is 2, so the next goes in at index 1, between that button
    // and the stretch.
    m_choices->insertWidget(m_choices->count() - 1, button); // before the stretch
    return button;
}

void NoteBar::showMessage(const QString &text)
{
    m_message->setText(text);
    m_message->setToolTip(text);
    // Must be read before show(), which clears the hidden state.
    const bool wasHidden = isHidden();
    show();
    if (wasHidden)
        emit heightChanged();
}

void NoteBar::hideBar()
{
    if (isHidden())
        return;
    hide();
    emit heightChanged();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoveryBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

RecoveryBar::RecoveryBar(QWidget *parent)
    : QWidget(parent),
      m_message(new QLabel(this)),
      m_restore(new QPushButton(QStringLiteral("&Восстановить"), this)),
      m_differences(new QPushButton(QStringLiteral("&Показать отличия"), this)),
      m_discard(new QPushButton(QStringLiteral("&Отбросить"), this))
{
    setObjectName(QStringLiteral("RecoveryBar"));
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xCE)); // a note, as other editors' bars
    setPalette(look);
    m_message->setObjectName(QStringLiteral("recoveryMessage"));
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_message->setTextFormat(Qt::PlainText);
    // Wrapped, so that the time and a changed file's warning show after a long path.
    m_message->setWordWrap(true);
    m_restore->setObjectName(QStringLiteral("recoverRestore"));
    m_differences->setObjectName(QStringLiteral("recoverDifferences"));
    m_discard->setObjectName(QStringLiteral("recoverDiscard"));
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("recoverLater"));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Закрыть: копия останется до следующего запуска"));
    close->setAutoRaise(true);

    // The message on a line of its own, so that a long path is not cut by the buttons.
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 3, 4, 3);
    rows->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->addWidget(m_message, 1);
    close->setFocusPolicy(Qt::ClickFocus);
    top->addWidget(close);
    rows->addLayout(top);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {m_restore, m_differences, m_discard}) {
        button->setAutoDefault(false);
        // Reached by the mouse or its Alt key: a start never moves the keyboard off the text.
        button->setFocusPolicy(Qt::ClickFocus);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    rows->addLayout(buttons);
    hide();

    connect(m_restore, &QPushButton::clicked, this, &RecoveryBar::restoreChosen);
    connect(m_differences, &QPushButton::clicked, this, &RecoveryBar::differencesChosen);
    connect(m_discard, &QPushButton::clicked, this, &RecoveryBar::discardChosen);
    connect(close, &QToolButton::clicked, this, &RecoveryBar::laterChosen);
}

void RecoveryBar::showMessage(const QString &text, Choices choices)
{
    m_message->setText(text);
    m_message->setToolTip(text);
    m_restore->setVisible(choices == Choices::All);
    m_differences->setVisible(choices == Choices::All);
    m_discard->setVisible(choices != Choices::None);
    const bool wasHidden = isHidden();
    show();
    if (wasHidden)
        emit heightChanged();
}

void RecoveryBar::hideBar()
{
    if (isHidden())
        return;
    hide();
    emit heightChanged();
}

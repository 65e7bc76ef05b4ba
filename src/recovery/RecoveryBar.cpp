// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoveryBar.h"

#include <QPushButton>

// Builds the three choice buttons and passes each click, and the base bar's close, on as a signal
// of its own, so a listener deals with four signals and no button; showMessage() fits the buttons
// to what can be done about the message at hand.
RecoveryBar::RecoveryBar(QWidget *parent)
    : NoteBar({QStringLiteral("RecoveryBar"), QStringLiteral("recoveryMessage"), QStringLiteral("recoverLater")},
              QStringLiteral("Закрыть: копия останется до следующего запуска"), parent),
      m_restore(addChoice(QStringLiteral("&Восстановить"), QStringLiteral("recoverRestore"))),
      m_differences(addChoice(QStringLiteral("&Показать отличия"), QStringLiteral("recoverDifferences"))),
      m_discard(addChoice(QStringLiteral("&Отбросить"), QStringLiteral("recoverDiscard")))
{
    connect(m_restore, &QPushButton::clicked, this, &RecoveryBar::restoreChosen);
    connect(m_differences, &QPushButton::clicked, this, &RecoveryBar::differencesChosen);
    connect(m_discard, &QPushButton::clicked, this, &RecoveryBar::discardChosen);
    connect(this, &NoteBar::closeChosen, this, &RecoveryBar::laterChosen);
}

void RecoveryBar::showMessage(const QString &text, Choices choices)
{
    // The buttons are set before the base shows the text: DiscardOnly leaves just m_discard, None
    // hides all three.
    m_restore->setVisible(choices == Choices::All);
    m_differences->setVisible(choices == Choices::All);
    m_discard->setVisible(choices != Choices::None);
    NoteBar::showMessage(text);
}

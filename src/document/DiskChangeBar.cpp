// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiskChangeBar.h"

#include <QPushButton>

// Offers up to three answers to a change on disk and turns each click into a signal of its own,
// leaving the work to whoever is connected. The buttons are made once, and each message decides
// which of them are seen.
DiskChangeBar::DiskChangeBar(QWidget *parent)
    : NoteBar({QStringLiteral("DiskChangeBar"), QStringLiteral("diskChangeMessage"), QStringLiteral("diskChangeClose")},
              QStringLiteral("Закрыть: текст в окне останется как есть"), parent),
      // Alt keys of their own: the recovery bar, which may show at the same time, has В, П, О.
      m_reread(addChoice(QStringLiteral("Пере&читать"), QStringLiteral("diskReread"))),
      m_differences(addChoice(QStringLiteral("Показать о&тличия"), QStringLiteral("diskDifferences"))),
      m_keep(addChoice(QStringLiteral("Оставить &мой текст"), QStringLiteral("diskKeep")))
{
    connect(m_reread, &QPushButton::clicked, this, &DiskChangeBar::rereadChosen);
    connect(m_differences, &QPushButton::clicked, this, &DiskChangeBar::differencesChosen);
    connect(m_keep, &QPushButton::clicked, this, &DiskChangeBar::keepChosen);
    // Closing the bar is an answer too: it gives the same signal as the keep button.
    connect(this, &NoteBar::closeChosen, this, &DiskChangeBar::keepChosen);
}

void DiskChangeBar::showMessage(const QString &text, Choices choices)
{
    // Set at each message, since the one before may have hidden these two.
    m_reread->setVisible(choices == Choices::All);
    m_differences->setVisible(choices == Choices::All);
    NoteBar::showMessage(text);
}

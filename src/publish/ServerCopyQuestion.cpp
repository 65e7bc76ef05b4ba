// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerCopyQuestion.h"

#include "core/AppState.h"
#include "widgets/FixedDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Puts the question with four buttons, three of which end the dialog through choose(), which
// stores the answer and then closes. The differences button only emits differencesChosen(), so the
// dialog stays up for a later answer. The stored choice starts as Keep, so closing by Escape reads
// the same as the keep button.
ServerCopyQuestion::ServerCopyQuestion(const QString &text, bool canTake, const QString &why, QWidget *parent)
    : QDialog(parent, kFixedDialogFrame),
      m_text(new QLabel(text, this)),
      m_replace(new QPushButton(QStringLiteral("Заменить"), this)),
      m_differences(new QPushButton(QStringLiteral("Показать отличия"), this)),
      m_take(new QPushButton(QStringLiteral("Взять с сервера"), this)),
      m_keep(new QPushButton(QStringLiteral("Не заменять"), this))
{
    setObjectName(QStringLiteral("ServerCopyQuestion"));
    setWindowTitle(kApplicationTitle);
    m_text->setObjectName(QStringLiteral("question"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_replace->setObjectName(QStringLiteral("replace"));
    m_differences->setObjectName(QStringLiteral("differences"));
    m_take->setObjectName(QStringLiteral("takeServerCopy"));
    m_keep->setObjectName(QStringLiteral("keep"));
    m_take->setEnabled(canTake);
    // A disabled button still shows its tooltip, which is where the reason for the refusal
    // appears.
    m_take->setToolTip(canTake ? QStringLiteral("Копия с сервера заменит текст в окне (не сохраняется; Ctrl+Z вернёт "
                                                "ваш текст). Публикация не выполняется.")
                               : why);
    // Leaving the server's copy is what Enter and Escape do: replacing someone's edit is asked for.
    m_keep->setDefault(true);

    // The box's own accepted and rejected signals are not connected: the roles only place the
    // buttons, and each click is wired separately below.
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(m_replace, QDialogButtonBox::AcceptRole);
    buttons->addButton(m_differences, QDialogButtonBox::ActionRole);
    buttons->addButton(m_take, QDialogButtonBox::ActionRole);
    buttons->addButton(m_keep, QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);

    connect(m_replace, &QPushButton::clicked, this, [this] { choose(Choice::Replace); });
    connect(m_take, &QPushButton::clicked, this, [this] { choose(Choice::TakeServerCopy); });
    connect(m_keep, &QPushButton::clicked, this, [this] { choose(Choice::Keep); });
    connect(m_differences, &QPushButton::clicked, this, &ServerCopyQuestion::differencesChosen);
}

void ServerCopyQuestion::choose(Choice choice)
{
    // Stored before the dialog closes, since accept() and reject() emit signals whose slots may
    // read choice(). Replace and TakeServerCopy both end as accepted, so the dialog's result alone
    // cannot tell them apart.
    m_choice = choice;
    if (choice == Choice::Keep)
        reject();
    else
        accept();
}

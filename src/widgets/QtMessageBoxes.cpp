#include "QtMessageBoxes.h"

#include "core/AppState.h"

#include <QInputDialog>
#include <QMessageBox>

MessageAnswer QtMessageBoxes::show(const QString &title, const QString &text, MessageStyle style)
{
    const bool question = style != MessageStyle::Ok;
    const bool yesNo = style == MessageStyle::YesNoQuestion;
    QMessageBox box(question ? QMessageBox::Question : QMessageBox::NoIcon, title, text,
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, m_parent);
    const int result = box.exec();
    if (result == QMessageBox::Yes)
        return MessageAnswer::Yes;
    if (result == QMessageBox::No)
        return MessageAnswer::No;
    return MessageAnswer::Ok;
}

std::optional<QString> QtMessageBoxes::askSecret(const QString &prompt)
{
    bool accepted = false;
    const QString secret =
        QInputDialog::getText(m_parent, kApplicationTitle, prompt, QLineEdit::Password, QString(), &accepted);
    if (!accepted)
        return std::nullopt;
    return secret;
}

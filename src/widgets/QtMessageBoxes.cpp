// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtMessageBoxes.h"

#include "core/AppState.h"

#include <QCloseEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>

namespace {

// A question that only «Да» or «Нет» answers, as a Windows Yes/No box: Escape does nothing and
// the box has no close button, so a stray key (Ctrl+X, Exit, then Escape) never counts as «Нет».
class YesNoBox : public QMessageBox
{
public:
    YesNoBox(const QString &title, const QString &text, QWidget *parent)
        : QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent)
    {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Cancel) || event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
    // What else would close the box (the window manager's close, reject()) is not an answer.
    void reject() override {}
};

} // namespace

MessageAnswer QtMessageBoxes::show(const QString &title, const QString &text, MessageStyle style)
{
    if (style == MessageStyle::YesNoQuestion) {
        YesNoBox box(title, text, m_parent);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    QMessageBox box(style == MessageStyle::OkQuestion ? QMessageBox::Question : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok, m_parent);
    box.exec();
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

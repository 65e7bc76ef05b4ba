// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextDifferences.h"

#include "widgets/CentreOnOwner.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Shows a ready-made diff read-only in a dialog; this constructor only supplies the title and
// legend for unsaved text against its file, and hands the rest to the one below.
TextDifferences::TextDifferences(const QString &diff, QWidget *parent)
    : TextDifferences(diff, QStringLiteral("Korvel: отличия несохранённого текста от файла"),
                      QStringLiteral("«-» — строка файла на диске, «+» — строка несохранённого текста:"), parent)
{
}

TextDifferences::TextDifferences(const QString &diff, const QString &title, const QString &legend, QWidget *parent)
    : QDialog(parent), m_view(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("TextDifferences"));
    setWindowTitle(title);
    m_view->setObjectName(QStringLiteral("differences"));
    m_view->setReadOnly(true);
    // Each diff line stays on one row, so its leading sign always starts a row.
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setPlainText(diff);
    auto *buttons = new QDialogButtonBox(this);
    // RejectRole makes a click emit rejected(), which is connected to reject() below.
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(legend, this));
    layout->addWidget(m_view, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // As large as the window it is shown over, and centred on it.
    resize(parent ? parent->size().expandedTo(QSize(480, 320)) : QSize(720, 480));
    // Follows resize() because centring uses the dialog's size: over a 400 by 600 parent that is
    // 480 by 600.
    if (parent)
        centreOnOwner(*this);
}

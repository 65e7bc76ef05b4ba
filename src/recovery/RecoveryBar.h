// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/NoteBar.h"

// The bar under the pane that offers a text kept from an earlier run back, or says once that
// copies cannot be written. Hidden otherwise.
class RecoveryBar : public NoteBar
{
    Q_OBJECT

public:
    explicit RecoveryBar(QWidget *parent = nullptr);

    enum class Choices {
        All,         // Восстановить, Показать отличия, Отбросить
        DiscardOnly, // a copy that cannot be read: only Отбросить
        None,        // a note
    };
    void showMessage(const QString &text, Choices choices);

    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *differencesButton() const { return m_differences; }
    QPushButton *discardButton() const { return m_discard; }

signals:
    void restoreChosen();
    void differencesChosen();
    void discardChosen();
    // The bar closed without a choice: the copy stays for a later start.
    void laterChosen();

private:
    QPushButton *m_restore;
    QPushButton *m_differences;
    QPushButton *m_discard;
};

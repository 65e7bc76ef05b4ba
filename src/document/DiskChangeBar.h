// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/NoteBar.h"

// The bar under the pane that says another program changed, removed or renamed the shown file
// while the window holds unsaved edits of it (or could not read it again), and offers what to
// do. Hidden otherwise.
class DiskChangeBar : public NoteBar
{
    Q_OBJECT

public:
    explicit DiskChangeBar(QWidget *parent = nullptr);

    enum class Choices {
        All,      // Перечитать, Показать отличия, Оставить мой текст
        KeepOnly, // the file is gone: only Оставить мой текст
    };
    void showMessage(const QString &text, Choices choices);

    QPushButton *rereadButton() const { return m_reread; }
    QPushButton *differencesButton() const { return m_differences; }
    QPushButton *keepButton() const { return m_keep; }

signals:
    void rereadChosen();
    void differencesChosen();
    // Оставить мой текст, or the bar closed.
    void keepChosen();

private:
    QPushButton *m_reread;
    QPushButton *m_differences;
    QPushButton *m_keep;
};

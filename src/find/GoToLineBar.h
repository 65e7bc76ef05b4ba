// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PaneSearch.h"

#include <QWidget>

class EditorPane;
class QLabel;
class QLineEdit;

// The small Go to line bar under the pane: "строка" or "строка:столбец", Enter goes there.
class GoToLineBar : public QWidget
{
    Q_OBJECT

public:
    explicit GoToLineBar(EditorPane &pane, QWidget *parent = nullptr);

    // Ctrl+G: the bar shown, the field holding the caret's line.
    void openBar();
    // Enter: goes to the place in the field and gives the text the keyboard, or says what is
    // wrong with the field and stays.
    void go();
    void closeBar();

    QLineEdit *field() const { return m_field; }
    QLabel *note() const { return m_note; }

signals:
    void heightChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    EditorPane &m_pane;
    PaneSearch m_search;
    QLineEdit *m_field;
    QLabel *m_note;
};

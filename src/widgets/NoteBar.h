// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QHBoxLayout;
class QToolButton;

// A bar under the pane: a message on a line of its own (so a long path is not cut), the
// choices in a row under it and a close button. Hidden until a message is shown; it never
// takes the keyboard from the text: its buttons are reached by the mouse or their Alt keys.
class NoteBar : public QWidget
{
    Q_OBJECT

public:
    struct Names
    {
        QString bar, message, close;
    };
    NoteBar(const Names &names, const QString &closeTip, QWidget *parent = nullptr);

    // A choice in the row, in the order added.
    QPushButton *addChoice(const QString &caption, const QString &objectName);
    // Shows the bar (if hidden) with `text`.
    void showMessage(const QString &text);
    void hideBar();

    QLabel *message() const { return m_message; }
    QToolButton *closeButton() const { return m_close; }

signals:
    void closeChosen();
    void heightChanged();

private:
    QLabel *m_message;
    QToolButton *m_close;
    QHBoxLayout *m_choices;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// What Publish asks when the server's copy of the script is not what the last publish from
// here left there: replace it, leave it, look at the differences first (the question stays
// open meanwhile), or take the server's copy into the pane instead of publishing.
class ServerCopyQuestion : public QDialog
{
    Q_OBJECT

public:
    enum class Choice { Replace, Keep, TakeServerCopy };

    // `canTake`: the server's copy can be read in the document's encoding; `why` says why not.
    ServerCopyQuestion(const QString &text, bool canTake, const QString &why, QWidget *parent = nullptr);

    Choice choice() const { return m_choice; }

    QLabel *text() const { return m_text; }
    QPushButton *replaceButton() const { return m_replace; }
    QPushButton *differencesButton() const { return m_differences; }
    QPushButton *takeButton() const { return m_take; }
    QPushButton *keepButton() const { return m_keep; }

signals:
    void differencesChosen();

private:
    void choose(Choice choice);

    Choice m_choice = Choice::Keep;
    QLabel *m_text;
    QPushButton *m_replace;
    QPushButton *m_differences;
    QPushButton *m_take;
    QPushButton *m_keep;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

struct AppState;
class MessageBoxes;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsFile;

// The configuration dialog: the three settings in three boxes. OK takes them as typed and
// stores them in the settings file; Cancel and the close box change nothing.
class frmOpt : public QDialog
{
    Q_OBJECT

public:
    frmOpt(AppState &state, const SettingsFile &settings, MessageBoxes &boxes, QWidget *owner);

    // Fills the boxes from the settings.
    void Activate();
    // OK: the settings take the boxes' texts, the file is written, the dialog closes.
    void Command1_Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QFrame *Picture1;
    QLabel *Label5;
    QLabel *Label6;
    QLabel *Label4;
    QLineEdit *Text1;
    QLineEdit *Text2;
    QLineEdit *Text3;
    QFrame *Line4;
    QFrame *Line5;
    QFrame *Line6;
    QPushButton *Command1;
    QPushButton *Command2;

    QFrame *addLine(int x1, int x2, int y);

    AppState &m_state;
    const SettingsFile &m_settings;
    MessageBoxes &m_boxes;
};

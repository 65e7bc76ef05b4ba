// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPixmap>

class MessageBoxes;
class ProcessStarter;
class QLabel;
class QPushButton;
class Registry;

// The About dialog: the program's title, version and description over its picture, and a
// button that starts the System Information tool.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    frmAbout(Registry &registry, ProcessStarter &processes, MessageBoxes &boxes, QWidget *owner);

    // Fills the caption, the title and the version.
    void Load();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *cmdOK;
    QPushButton *cmdSysInfo;
    QLabel *lblDescription;
    QLabel *lblTitle;
    QLabel *lblVersion;
    QLabel *lblDisclaimer;

    QLabel *addLabel(const char *name, const QString &text, QRect geometry, qreal pointSize);

    Registry &m_registry;
    ProcessStarter &m_processes;
    MessageBoxes &m_boxes;
    QPixmap m_picture;
};

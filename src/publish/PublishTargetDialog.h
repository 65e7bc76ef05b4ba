// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PublishTarget.h"

#include <QDialog>

class FileDialogBackend;
class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// The target of a folder's publishes: server, port, user and remote folder; a key file or a
// password (asked for at publish time, never stored); LF line ends or the file's own, and
// mode 755 for the uploaded copy; then the server as the web sees it: the folder's public
// address, its error log, whether Korvel may request the page after a publish, how the server
// runs scripts and its idle limit. OK is enabled once server, user and folder are filled in
// (and the public address, if any, is an http or https one).
class PublishTargetDialog : public QDialog
{
    Q_OBJECT

public:
    PublishTargetDialog(const PublishTarget &target, const QString &localFolder, FileDialogBackend &files,
                        QWidget *parent = nullptr);

    PublishTarget target() const;

    // A new folder's proposal: port 22, the user's Ed25519 or RSA key if there is one, LF line
    // ends and mode 755 (CGI scripts run on Unix servers, where a CR before the LF breaks the
    // #! line).
    static PublishTarget proposal();

private:
    void updateOk();

    FileDialogBackend &m_files;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLineEdit *m_user;
    QLineEdit *m_folder;
    QRadioButton *m_byKey;
    QLineEdit *m_keyFile;
    QRadioButton *m_byPassword;
    QRadioButton *m_toLf;
    QRadioButton *m_asIs;
    QCheckBox *m_executable;
    QLineEdit *m_publicAddress;
    QLineEdit *m_errorLog;
    QCheckBox *m_requestAfterPublish;
    QRadioButton *m_asServer;
    QRadioButton *m_asOwner;
    QSpinBox *m_idleSeconds;
    QDialogButtonBox *m_buttons;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PublishJob.h"
#include "ServerCopy.h"
#include "widgets/OnDemand.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <memory>

class DocumentCommands;
class EditorPane;
class FileDialogBackend;
class MessageBoxes;
class OutputPanel;
class ProgressRow;
class QSettings;
class QThread;
class WindowQuestions;

// The Publish command: the script saved as Save saves it (nothing is published when that
// fails or is cancelled, or while a load runs), its folder's target asked for the first time
// (and again after a publish to it failed), then a PublishJob on a thread of its own, its
// steps in the output panel, its progress and Cancel in the progress row. Passwords are kept
// in memory for the program's run, per target; never written anywhere.
class PublishCommand : public QObject
{
    Q_OBJECT

public:
    PublishCommand(DocumentCommands &document, EditorPane &pane, FileDialogBackend &files, MessageBoxes &boxes,
                   OnDemand<OutputPanel> &panel, ProgressRow &progressRow, QWidget *window);
    ~PublishCommand() override;

    void Publish();
    // Publish target…: the dialog of the shown script's folder's target, at any time; what it
    // gives is kept for the folder's next publishes.
    void EditTarget();
    bool isRunning() const { return m_thread != nullptr; }
    void cancel();

    // The user's known_hosts: ~/.ssh/known_hosts (on Windows %USERPROFILE%\.ssh\known_hosts).
    static QString knownHostsPath();

    void setConnectSeconds(int seconds) { m_connectSeconds = seconds; }

    // The link «Журнал сервера» after a publish with a public address: the server's error log
    // since that publish's upload, read again over a login of its own.
    static constexpr const char *kLogScheme = "serverlog";
    void readServerLog();

signals:
    void progress(int percent);
    void finished(PublishJob::Outcome outcome);
    void serverLogShown();

private:
    bool chooseTarget(const QString &folder, PublishTarget &target);
    bool askTarget(QSettings &store, const QString &folder, const std::optional<PublishTarget> &known,
                   PublishTarget &target);
    void start(const PublishTarget &target, const QString &path);
    void ended(const PublishTarget &target, const QString &path, const PublishJob::Result &result);
    // The server's copy changed since the last publish from here: ServerCopyQuestion, with the
    // differences (server's copy against the pane's text) and the server's copy to take into
    // the pane as one undo step. True to replace it.
    bool askAboutServerCopy(const QString &text, const QByteArray &serverCopy);
    void showServerDifferences(const QByteArray &serverCopy, QWidget *owner);
    void takeServerCopy(const QByteArray &serverCopy);
    ServerCopy::Form documentForm() const;

    DocumentCommands &m_document;
    EditorPane &m_pane;
    FileDialogBackend &m_files;
    MessageBoxes &m_boxes;
    OnDemand<OutputPanel> &m_panel;
    ProgressRow &m_progressRow;
    QWidget *m_window;
    int m_connectSeconds = 15;
    QHash<QString, QString> m_passwords; // by user@host:port, this run only
    QSet<QString> m_failedFolders;       // whose target the next publish shows again
    PublishTarget m_publishing; // the running publish's target and remote path
    QString m_publishingTo;
    std::unique_ptr<WindowQuestions> m_questions;
    std::unique_ptr<PublishJob> m_job;
    QThread *m_thread = nullptr;
    // The last publish's page and where its log was marked, for «Журнал сервера».
    std::shared_ptr<class ServedPage> m_lastPage;
    PublishTarget m_lastTarget;
    QString m_lastPath;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "preview/ServerCheck.h"
#include "publish/RemoteCheck.h"
#include "widgets/OnDemand.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

struct AppState;
class DocumentCommands;
class EditorPane;
class MessageBoxes;
class OutputPanel;
class QsciScintilla;
class WindowQuestions;

// The Check for server command: what would make the script fail on a web server (ServerCheck),
// found in the background and listed in the output panel, each finding with a link to its line
// and, where there is one, a link that applies its fix. A text fix changes the pane as one undo
// step and leaves it unsaved; the mode fix asks first, then makes the file 755 and saves the
// pane with Save's own safe path.
//
// The per-user settings it reads: "ServerCheck/ServerPerl" (the server's perl, /usr/bin/perl
// unless named) and "ServerCheck/RunScript" (false: the script is not run for its headers).
//
// Where the script's folder has a publish target, the host itself is asked too (RemoteCheck,
// over the target's SSH account, its password asked as Publish asks it): its answers are
// listed as the server's, and stand in for this machine's on the same questions (the "#!"
// interpreter, the modules, the file's mode). An account that runs no commands falls back to
// this machine's answers, and the panel says so once.
class ServerCheckCommand : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kFixScheme = "fix";

    ServerCheckCommand(const AppState &state, EditorPane &pane, DocumentCommands &document, MessageBoxes &boxes,
                       OnDemand<OutputPanel> &panel);
    ~ServerCheckCommand() override;

    void Check();
    bool isRunning() const { return m_thread != nullptr; }
    const QList<ServerFinding> &findings() const { return m_findings; }
    // The host's answers of the last check; outcome Failed with no message when none was asked.
    const RemoteCheck::Result &serverAnswers() const { return m_remote; }
    // The check on the host: its time limit for the connection and each command.
    void setServerSeconds(int seconds) { m_serverSeconds = seconds; }

    // Applies the fix of findings()[index]; false when there was nothing to do.
    bool applyFix(int index);

    // The Perl lexer's style of every byte of the pane's text, styled to its end; empty when
    // the pane shows its text plain.
    static QByteArray lexerStyles(QsciScintilla &pane);
    // The link caption of a fix.
    static QString fixCaption(ServerFinding::Fix fix);
    // What a fix said it would do, once done: the link's text from then on.
    static QString fixDone(ServerFinding::Fix fix);

signals:
    void finished();

private:
    void report(const QList<ServerFinding> &findings);
    void reportServer(const QString &scriptPath);
    static RemoteCheck::Input remoteInput(const ServerCheckInput &input, const PublishTarget &target);
    void stop();

    const AppState &m_state;
    EditorPane &m_pane;
    DocumentCommands &m_document;
    MessageBoxes &m_boxes;
    OnDemand<OutputPanel> &m_panel;
    QString m_serverPerl;
    std::unique_ptr<QThread> m_thread;
    std::atomic_bool m_stop{false};
    QList<ServerFinding> m_findings;
    int m_run = 0; // a link of an earlier run's list does nothing
    bool m_ranSavedFile = false;
    std::unique_ptr<WindowQuestions> m_questions;
    std::optional<PublishTarget> m_target; // of the running or last check
    RemoteCheck::Result m_remote;
    QHash<QString, QString> m_passwords; // by user@host:port, this run only
    QSet<QString> m_saidCommandsRefused;  // the targets whose fallback was said
    int m_serverSeconds = 10;
};

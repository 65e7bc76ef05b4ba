// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/OnDemand.h"

#include <QObject>
#include <QProcess>
#include <QTimer>
#include <memory>

struct AppState;
class DocumentCommands;
class EditorPane;
class MessageBoxes;
class OutputPanel;
class SyntaxMarkers;

// The Check syntax command: perl compiles the text as it is in the pane (unsaved edits
// included; fed on standard input, so no file is written anywhere), in the script's folder,
// with warnings and the script's taint switch, in the background with a time limit. Its
// messages go to the output panel with links, their lines get marks. It runs only when
// asked: compiling runs a script's BEGIN blocks and `use` statements.
class SyntaxCheck : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimeLimit = 30 * 1000;

    SyntaxCheck(const AppState &state, EditorPane &pane, const DocumentCommands &document, MessageBoxes &boxes,
                OnDemand<OutputPanel> &panel);
    ~SyntaxCheck() override;

    void Check();

    bool isRunning() const;
    void setTimeLimit(int milliseconds) { m_timeLimit = milliseconds; }
    SyntaxMarkers &markers() { return *m_markers; }

signals:
    void finished();

private:
    void report(int exitCode, QProcess::ExitStatus status);
    void stop();

    const AppState &m_state;
    EditorPane &m_pane;
    const DocumentCommands &m_document;
    MessageBoxes &m_boxes;
    OnDemand<OutputPanel> &m_panel;
    SyntaxMarkers *m_markers;
    std::unique_ptr<QProcess> m_process;
    QTimer m_limit;
    int m_timeLimit = kTimeLimit;
    bool m_timedOut = false;
    QString m_checkedPath;
};

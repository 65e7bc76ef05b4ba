// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/OnDemand.h"

#include <QObject>
#include <memory>
#include <vector>

struct AppState;
class DocumentCommands;
class EditorPane;
class MessageBoxes;
class OutputPanel;
class SyntaxMarkers;

// The Check syntax command: perl compiles the text as it is in the pane (unsaved edits
// included; fed on standard input, so no file is written anywhere), in the script's folder,
// with warnings and the script's taint switch, off the window's thread with a time limit. Its
// messages go to the output panel with links, their lines get marks. It runs only when
// asked: compiling runs a script's BEGIN blocks and `use` statements, so perl runs as Preview
// runs a script (CgiRunner), and whatever those start ends with the check.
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
    struct Run;
    struct Outcome;
    void report(const Outcome &outcome);
    // Tells the current run to stop; it ends on its own thread, and says nothing.
    void stop();

    const AppState &m_state;
    EditorPane &m_pane;
    const DocumentCommands &m_document;
    MessageBoxes &m_boxes;
    OnDemand<OutputPanel> &m_panel;
    SyntaxMarkers *m_markers;
    std::unique_ptr<Run> m_run;
    std::vector<std::unique_ptr<Run>> m_stopped; // told to stop, perhaps still ending
    quint64 m_runs = 0;
    int m_timeLimit = kTimeLimit;
    QString m_checkedPath;
};

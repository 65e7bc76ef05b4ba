// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ReplacePass.h"

#include <QObject>
#include <QTimer>

#include <memory>

class EditorPane;

// Replace all on the pane in steps between the window's events, so that the window answers
// throughout: first the whole text is searched and the new text made (the pane read only; a
// cancel then leaves it untouched), then the pieces go in a few megabytes a step as one step
// of undo; a cancel then takes back what went in, and the text is as it was.
class ReplaceAllRun : public QObject
{
    Q_OBJECT

public:
    // Bytes of the text searched per step, and of the old text replaced per step; each step
    // takes some 10 to 30 ms.
    static constexpr qsizetype kSearchStepBytes = 2 * 1024 * 1024;
    static constexpr qsizetype kApplyStepBytes = 4 * 1024 * 1024;
    // Steps follow each other until a turn has taken this long; then the window's events come.
    // A turn per step spent more on the turns than on the steps.
    static constexpr int kTurnMs = 15;
    // Parts of a long text searched at once on helper threads (the pane is read only then), at
    // most one a processor.
    static constexpr int kSearchParts = 8;

    // Starts at once; `stepBytes`, when given, stands for both sizes and each turn takes one
    // step (for tests).
    ReplaceAllRun(EditorPane &pane, const SearchPattern &pattern, const QString &replacement,
                  qsizetype stepBytes = 0, QObject *parent = nullptr);
    ~ReplaceAllRun() override;

    // How far it is, 0 to 100.
    int percent() const;
    bool isApplying() const { return m_applied >= 0; }
    bool isRunning() const { return m_running; }
    // Stops it and leaves the text as it was: while it searches nothing has changed; while it
    // replaces, the part that went in is undone (one step of undo, so a text as long as the
    // part again waits that long once).
    void cancel();
    // Ends it now: cancelled while searching, else the rest replaced at once.
    void settle();

signals:
    void progress(int percent);
    void finished(qint64 count);
    void cancelled();
    // The search is over and the text starts to change.
    void applying();

private:
    void step();
    bool startApplying();
    void applySome(qsizetype budgetBytes);
    void takeBack();
    void end();

    EditorPane &m_pane;
    ReplacePass m_pass;
    qsizetype m_searchStep;
    qsizetype m_applyStep;
    int m_turnMs;
    qsizetype m_size;         // of the text before
    qsizetype m_oldReplaced = 0;  // bytes of the old text replaced so far
    qsizetype m_toReplace = 0;    // of the old text in all the pieces
    qsizetype m_applied = -1; // pieces in so far; -1 while searching
    bool m_wasReadOnly;
    bool m_couldUndoBefore;
    bool m_running = true;
    QTimer m_timer;
};

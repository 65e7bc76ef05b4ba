// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Utf8Search.h"

class EditorPane;

// Find and replace on the editor pane: the search rules of Utf8Search applied
// to the pane's own bytes, the match selected and brought into view, matches marked with an
// indicator where the view shows them.
class PaneSearch
{
public:
    explicit PaneSearch(EditorPane &pane);

    // What the find field opens with: the selection when it is on one line, else the word at
    // the caret (blank when there is none), and where it starts.
    struct Seed
    {
        QString text;
        qsizetype start = 0;
    };
    Seed seed() const;

    // The next match after the selection (the previous one before it), selected and shown.
    FoundMatch find(const SearchPattern &pattern, bool backward);
    void select(ByteMatch match);

    // Marks the matches on the lines in view and some way around them; the rest stay unmarked,
    // so that a pattern found a million times in a 100 MB script costs what the view shows.
    void markVisible(const SearchPattern &pattern);
    void clearMarks();
    // The indicator of the marks, defined with the first of them (-1 before).
    int indicator() const { return m_indicator; }
    static constexpr int kMarginLines = 100;

    // Replaces the selection when it is a match, and selects the next match. Returns whether
    // something was replaced.
    bool replace(const SearchPattern &pattern, const QString &replacement);
    // Replaces every match as one step of undo; returns how many there were.
    qint64 replaceAll(const SearchPattern &pattern, const QString &replacement);

    qsizetype selectionStart() const;
    qsizetype selectionEnd() const;

private:
    EditorPane &m_pane;
    int m_indicator = -1;
};

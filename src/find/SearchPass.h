// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Utf8Search.h"

// One pass over the whole text for the find bar, in steps that the window takes between
// events: from `anchor` to the end, where the first match is the one to show, then from the
// start back to `anchor`. On the way it counts the matches and the place of the one shown
// ("N из M"), so typing in the field never waits for a 100 MB script to be searched.
class SearchPass
{
public:
    SearchPass(const SearchPattern &pattern, qsizetype anchor);

    // Goes on over about `budgetBytes` more of `text` (the same text at every step) and
    // returns whether the pass is done.
    bool step(QByteArrayView text, qsizetype budgetBytes);
    bool done() const { return m_phase == Phase::Done; }

    // The match to show: the first at or after the anchor, else the first of all (wrapped).
    ByteMatch current() const { return m_current; }
    bool wrapped() const { return m_wrapped; }
    // The number of matches seen so far, and when done the current match's place among them.
    qint64 total() const { return m_after + m_before; }
    qint64 ordinal() const;

private:
    enum class Phase { After, Before, Done };

    SearchPattern m_pattern;
    qsizetype m_anchor;
    Phase m_phase = Phase::After;
    qsizetype m_pos;
    qint64 m_after = 0;
    qint64 m_before = 0;
    ByteMatch m_current;
    bool m_wrapped = false;
};

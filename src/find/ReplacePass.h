// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Utf8Search.h"

#include <vector>

// Replace all made in steps that the window takes between events: each step searches some
// more of the text and makes the new text of what it searched, as pieces that each take the
// place of a stretch of the old text. Nothing in the text changes meanwhile; the pieces go in
// only once the whole text is searched, so a search stopped halfway leaves it as it was.
class ReplacePass
{
public:
    // A text shorter than this a part is searched in one: helpers would cost more than they save.
    static constexpr qsizetype kLeastPartBytes = 1024 * 1024;

    // With `parts` above one, a text long enough is searched in that many parts at once (each
    // at least `leastPartBytes` long), one on the calling thread and the others on helper
    // threads; every step returns with the helpers done, so nothing reads the text between
    // steps.
    ReplacePass(const SearchPattern &pattern, const QString &replacement, int parts = 1,
                qsizetype leastPartBytes = kLeastPartBytes);

    // Goes on over about `budgetBytes` more of `text` (the same text at every step) in each
    // part and returns whether the whole text has been searched.
    bool step(QByteArrayView text, qsizetype budgetBytes);
    bool done() const { return m_done; }
    // How much of the text has been searched, in bytes.
    qsizetype searchedTo() const;

    // `text` takes the place of bytes [from, to) of the old text; the pieces are in order and
    // do not overlap. Known once done: each within a line, or where the matches are dense, long
    // ones that join them with the old text between.
    struct Piece
    {
        qsizetype from = 0;
        qsizetype to = 0;
        QByteArray text;
    };
    const std::vector<Piece> &pieces() const { return m_pieces; }
    qint64 count() const { return m_count; }

private:
    // A stretch of the text searched on its own: matches that start in [from, end).
    struct Part
    {
        qsizetype from = 0;
        qsizetype end = 0;
        qsizetype pos = 0; // searched up to here; past `end` when a match goes on past it
        qint64 count = 0;
        std::vector<Piece> pieces;
        bool done() const { return pos >= end; }
    };
    // Pieces within lines, or (matches closer than kBytesPerPieceAtLeast on average) a piece
    // a step, across lines.
    enum class Grain { Undecided, Lines, Long };
    static constexpr qsizetype kBytesPerPieceAtLeast = 256;
    void split(QByteArrayView text);
    void decideGrain(QByteArrayView text);
    void stepPart(Part &part, QByteArrayView text, qsizetype budgetBytes, bool withinLines) const;
    bool joinParts();

    SearchPattern m_pattern;
    QString m_replacement;
    bool m_fixed;
    QByteArray m_fixedBytes;
    int m_partCount;
    qsizetype m_leastPartBytes;
    std::vector<Part> m_parts; // made at the first step
    Grain m_grain = Grain::Undecided;
    bool m_done = false;
    qint64 m_count = 0;
    std::vector<Piece> m_pieces;
};

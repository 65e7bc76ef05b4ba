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
    ReplacePass(const SearchPattern &pattern, const QString &replacement);

    // Goes on over about `budgetBytes` more of `text` (the same text at every step) and
    // returns whether the whole text has been searched.
    bool step(QByteArrayView text, qsizetype budgetBytes);
    bool done() const { return m_done; }
    // How far the search has come, in bytes of the text.
    qsizetype searchedTo() const { return m_pos; }

    // `text` takes the place of bytes [from, to) of the old text; the pieces are in order and
    // do not overlap.
    struct Piece
    {
        qsizetype from = 0;
        qsizetype to = 0;
        QByteArray text;
    };
    const std::vector<Piece> &pieces() const { return m_pieces; }
    qint64 count() const { return m_count; }

private:
    SearchPattern m_pattern;
    QString m_replacement;
    bool m_fixed;
    QByteArray m_fixedBytes;
    qsizetype m_pos = 0;
    bool m_done = false;
    qint64 m_count = 0;
    std::vector<Piece> m_pieces;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplacePass.h"

ReplacePass::ReplacePass(const SearchPattern &pattern, const QString &replacement)
    : m_pattern(pattern),
      m_replacement(replacement),
      m_fixed(pattern.replacementIsFixed(replacement)),
      m_fixedBytes(m_fixed ? pattern.expand(replacement, {}).toUtf8() : QByteArray()),
      m_done(!pattern.isValid())
{}

bool ReplacePass::step(QByteArrayView text, qsizetype budgetBytes)
{
    if (m_done)
        return true;
    const Utf8Search search(m_pattern, text);
    // To a line's start: a step that ended between CR and LF would take the LF for a line.
    const qsizetype to = search.lineStartFrom(qMin(text.size(), m_pos + qMax<qsizetype>(1, budgetBytes)));
    qsizetype resume = to;
    Piece piece;
    qsizetype copied = -1; // the end of the old text copied into the piece so far
    search.forEachMatch(m_pos, to, [&](const QRegularExpressionMatch &match, ByteMatch bytes) {
        if (copied < 0)
            piece.from = copied = bytes.start;
        piece.text.append(text.data() + copied, bytes.start - copied);
        piece.text.append(m_fixed ? m_fixedBytes : m_pattern.expand(m_replacement, match).toUtf8());
        copied = bytes.end();
        ++m_count;
        // As the count of the find bar goes on: past this match, so that none is taken twice.
        resume = qMax(to, bytes.length > 0 ? bytes.end() : search.nextCharacter(bytes.start));
        return true;
    });
    if (copied >= 0) {
        piece.to = copied;
        m_pieces.push_back(std::move(piece));
    }
    m_pos = resume;
    m_done = m_pos >= text.size();
    return m_done;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplacePass.h"

#include <QSemaphore>
#include <QThreadPool>

ReplacePass::ReplacePass(const SearchPattern &pattern, const QString &replacement, int parts,
                         qsizetype leastPartBytes)
    : m_pattern(pattern),
      m_replacement(replacement),
      m_fixed(pattern.replacementIsFixed(replacement)),
      m_fixedBytes(m_fixed ? pattern.expand(replacement, {}).toUtf8() : QByteArray()),
      m_partCount(qMax(1, parts)),
      m_leastPartBytes(qMax<qsizetype>(1, leastPartBytes)),
      m_done(!pattern.isValid())
{}

qsizetype ReplacePass::searchedTo() const
{
    qsizetype searched = 0;
    for (const Part &part : m_parts)
        searched += qMin(part.pos, part.end) - part.from;
    return searched;
}

void ReplacePass::split(QByteArrayView text)
{
    const Utf8Search search(m_pattern, text);
    const int parts = int(qBound<qsizetype>(1, text.size() / m_leastPartBytes, qsizetype(m_partCount)));
    qsizetype from = 0;
    for (int part = 1; part <= parts; ++part) {
        // On line starts, as the steps end: a part that began between CR and LF would take the
        // LF for a line.
        const qsizetype end = part == parts ? text.size() : search.lineStartFrom(text.size() / parts * part);
        if (end > from || part == parts)
            m_parts.push_back({from, end, from, 0, {}});
        from = qMax(from, end);
    }
}

void ReplacePass::stepPart(Part &part, QByteArrayView text, qsizetype budgetBytes) const
{
    const Utf8Search search(m_pattern, text);
    // To a line's start: a step that ended between CR and LF would take the LF for a line.
    const qsizetype to = qMin(part.end, search.lineStartFrom(qMin(text.size(), part.pos + qMax<qsizetype>(1, budgetBytes))));
    qsizetype resume = to;
    Piece piece;
    qsizetype copied = -1; // the end of the old text copied into the piece so far
    search.forEachMatch(part.pos, to, [&](const QRegularExpressionMatch &match, ByteMatch bytes) {
        if (copied < 0)
            piece.from = copied = bytes.start;
        piece.text.append(text.data() + copied, bytes.start - copied);
        piece.text.append(m_fixed ? m_fixedBytes : m_pattern.expand(m_replacement, match).toUtf8());
        copied = bytes.end();
        ++part.count;
        // As the count of the find bar goes on: past this match, so that none is taken twice.
        resume = qMax(to, bytes.length > 0 ? bytes.end() : search.nextCharacter(bytes.start));
        return true;
    });
    if (copied >= 0) {
        piece.to = copied;
        part.pieces.push_back(std::move(piece));
    }
    part.pos = resume;
}

bool ReplacePass::step(QByteArrayView text, qsizetype budgetBytes)
{
    if (m_done)
        return true;
    if (m_parts.empty())
        split(text);
    std::vector<Part *> left;
    for (Part &part : m_parts)
        if (!part.done())
            left.push_back(&part);
    QSemaphore helped;
    for (size_t i = 1; i < left.size(); ++i)
        QThreadPool::globalInstance()->start([this, part = left[i], text, budgetBytes, &helped] {
            stepPart(*part, text, budgetBytes);
            helped.release();
        });
    if (!left.empty())
        stepPart(*left.front(), text, budgetBytes);
    helped.acquire(int(left.size()) - (left.empty() ? 0 : 1));
    m_done = joinParts();
    return m_done;
}

// Once every part is searched: their pieces in order. A match that went on past its part's
// end may cover the first matches of the next part, which is then searched again from where
// that match ended.
bool ReplacePass::joinParts()
{
    for (const Part &part : m_parts)
        if (!part.done())
            return false;
    for (size_t i = 1; i < m_parts.size(); ++i) {
        Part &part = m_parts[i];
        const qsizetype before = m_parts[i - 1].pos;
        if (before > part.from) {
            part = {before, qMax(before, part.end), before, 0, {}};
            return false;
        }
    }
    for (Part &part : m_parts) {
        m_count += part.count;
        for (Piece &piece : part.pieces)
            m_pieces.push_back(std::move(piece));
    }
    return true;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplacePass.h"

#include <QSemaphore>
#include <QThreadPool>

#include <cstring>

namespace {

bool holdsLineEnd(QByteArrayView text, qsizetype from, qsizetype to)
{
    const char *const begin = text.data() + from;
    const auto length = std::size_t(to - from);
    return std::memchr(begin, '\n', length) != nullptr || std::memchr(begin, '\r', length) != nullptr;
}

} // namespace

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

void ReplacePass::stepPart(Part &part, QByteArrayView text, qsizetype budgetBytes, bool withinLines) const
{
    const Utf8Search search(m_pattern, text);
    // To a line's start: a step that ended between CR and LF would take the LF for a line.
    const qsizetype to = qMin(part.end, search.lineStartFrom(qMin(text.size(), part.pos + qMax<qsizetype>(1, budgetBytes))));
    qsizetype resume = to;
    Piece piece;
    qsizetype copied = -1; // the end of the old text copied into the piece so far
    search.forEachMatch(part.pos, to, [&](const QRegularExpressionMatch &match, ByteMatch bytes) {
        // A line end between two matches ends the piece (see decideGrain()).
        if (withinLines && copied >= 0 && holdsLineEnd(text, copied, bytes.start)) {
            piece.to = copied;
            part.pieces.push_back(std::move(piece));
            piece = Piece();
            copied = -1;
        }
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
    const bool withinLines = m_grain != Grain::Long;
    QSemaphore helped;
    for (size_t i = 1; i < left.size(); ++i)
        QThreadPool::globalInstance()->start([this, part = left[i], text, budgetBytes, withinLines, &helped] {
            stepPart(*part, text, budgetBytes, withinLines);
            helped.release();
        });
    if (!left.empty())
        stepPart(*left.front(), text, budgetBytes, withinLines);
    helped.acquire(int(left.size()) - (left.empty() ? 0 : 1));
    if (m_grain == Grain::Undecided)
        decideGrain(text);
    m_done = joinParts();
    return m_done;
}

// Scintilla replaces a stretch byte by byte, and takes each of its lines out of the line index
// and puts it back: a piece that runs across lines costs for every line between its matches,
// and one within a line costs a replacement of its own. Where matches are far apart the pieces
// stay within lines (at 100 MB with 195,106 matches, 0.7 of the time); where they are close,
// one piece a line costs more than the lines (1,560,848 matches: 2.5 times), and a piece runs
// on over a step, joined with the old text between matches. Decided once, from the first step
// of every part: pieces of both kinds in one text made Scintilla's line index four times as
// slow as either.
void ReplacePass::decideGrain(QByteArrayView text)
{
    qsizetype pieces = 0;
    for (const Part &part : m_parts)
        pieces += qsizetype(part.pieces.size());
    if (pieces * kBytesPerPieceAtLeast <= searchedTo()) {
        m_grain = Grain::Lines;
        return;
    }
    m_grain = Grain::Long;
    for (Part &part : m_parts) {
        std::vector<Piece> joined;
        for (Piece &piece : part.pieces) {
            if (joined.empty()) {
                joined.push_back(std::move(piece));
                continue;
            }
            Piece &last = joined.back();
            last.text.append(text.data() + last.to, piece.from - last.to);
            last.text.append(piece.text);
            last.to = piece.to;
        }
        part.pieces = std::move(joined);
    }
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

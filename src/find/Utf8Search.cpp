// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utf8Search.h"

namespace {

// A single byte is enough to test: all bytes of a longer UTF-8 sequence are 0x80 or above, so a
// cut after a line end never splits a character.
bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Turns UTF-16 positions in a decoded slice back into byte positions, walking on from the
// last position asked for: a slice's matches are asked for in order.
class Utf16ToBytes
{
public:
    // Characters of several bytes give fewer UTF-16 units than bytes, so equal sizes mean that the
    // positions are the same and no walk is needed.
    Utf16ToBytes(const char *utf8, qsizetype size, qsizetype units)
        : m_data(reinterpret_cast<const uchar *>(utf8)),
          m_size(size),
          m_ascii(units == size)
    {}

    // The first byte of a sequence tells its length, and one of four bytes makes two units (a
    // surrogate pair). With characters of 1, 2, 4 and 1 bytes, unit 4 is byte 7: 1 + 2 + 4 bytes
    // for 1 + 1 + 2 units.
    qsizetype bytesAt(qsizetype units)
    {
        if (m_ascii)
            return units;
        // A position behind the last one is still answered, by walking again from the slice's
        // start.
        if (units < m_units)
            m_bytes = m_units = 0;
        while (m_units < units && m_bytes < m_size) {
            const uchar c = m_data[m_bytes];
            const int length = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            m_bytes += length;
            m_units += length == 4 ? 2 : 1;
        }
        // A sequence cut off at the slice's end would carry the count past it.
        return qMin(m_bytes, m_size);
    }

    // The way back, counting first bytes and skipping the continuation bytes. It leaves the walk
    // of bytesAt() where it was.
    qsizetype unitsAt(qsizetype bytes) const
    {
        if (m_ascii)
            return bytes;
        qsizetype units = 0;
        for (qsizetype i = 0; i < bytes; ++i) {
            const uchar c = m_data[i];
            if ((c & 0xC0) != 0x80)
                units += c >= 0xF0 ? 2 : 1;
        }
        return units;
    }

private:
    const uchar *m_data;
    qsizetype m_size;
    bool m_ascii;
    qsizetype m_bytes = 0;
    qsizetype m_units = 0;
};

} // namespace

// Only a reference to the pattern and a view of the text are kept, so both must outlive the search
// and the text must not change meanwhile. A slice of at least one byte keeps the loops moving on.
Utf8Search::Utf8Search(const SearchPattern &pattern, QByteArrayView text, qsizetype sliceBytes)
    : m_pattern(pattern),
      m_text(text),
      m_slice(qMax<qsizetype>(1, sliceBytes))
{}

qsizetype Utf8Search::lineStartAt(qsizetype position) const
{
    position = qBound<qsizetype>(0, position, m_text.size());
    while (position > 0 && !isLineEnd(m_text[position - 1]))
        --position;
    return position;
}

// Never lands between a CR and its LF. In "ab\r\ncd" both 1 and 3 give 4, and 5 gives 6, the
// text's size, as no further line starts.
qsizetype Utf8Search::lineStartFrom(qsizetype position) const
{
    const qsizetype size = m_text.size();
    position = qBound<qsizetype>(0, position, size);
    if (position == 0 || position == size)
        return position;
    if (m_text[position - 1] == '\n' || (m_text[position - 1] == '\r' && m_text[position] != '\n'))
        return position;
    while (position < size && !isLineEnd(m_text[position]))
        ++position;
    if (position < size && m_text[position] == '\r' && position + 1 < size && m_text[position + 1] == '\n')
        ++position;
    return qMin(position + 1, size);
}

// Lets the step by step passes get past an empty match, which would otherwise be found again at
// the same place.
qsizetype Utf8Search::nextCharacter(qsizetype position) const
{
    const qsizetype size = m_text.size();
    if (position >= size)
        return size;
    ++position;
    while (position < size && (uchar(m_text[position]) & 0xC0) == 0x80)
        ++position;
    return position;
}

// Each slice runs from a line start to a line start and is decoded on its own; `pos` is where the
// matching goes on and `start` where the decoding begins, so that `^` and a look-behind see the
// line before `pos`.
void Utf8Search::forEachMatch(qsizetype from, qsizetype to, const Visitor &visit) const
{
    if (!m_pattern.isValid())
        return;
    const QRegularExpression &expression = m_pattern.expression();
    const qsizetype size = m_text.size();
    to = qMin(to, size);
    qsizetype pos = qBound<qsizetype>(0, from, size);
    qsizetype start = lineStartAt(pos);
    qsizetype want = m_slice;
    bool retry = false; // a match goes on past the last slice's end, which may pass `to`
    while (pos < to) {
        // A retry is not held to `to`: the slice would stay as short as before and the same
        // partial match would come back without end.
        qsizetype end = lineStartFrom(qMin(retry ? size : to, pos + want));
        if (end <= pos)
            end = lineStartFrom(pos + 1);
        const char *bytes = m_text.data() + start;
        const QString subject = QString::fromUtf8(bytes, end - start);
        Utf16ToBytes map(bytes, end - start, subject.size());
        // Short of the end of the text, a match that reaches the slice's end may go on past it.
        const auto type = end < size ? QRegularExpression::PartialPreferFirstMatch : QRegularExpression::NormalMatch;
        // The preferred partial match is reported even where a shorter whole one exists: `\n+` at
        // a slice's end may have more empty lines to take in the next slice.
        QRegularExpressionMatchIterator matches = expression.globalMatch(subject, map.unitsAt(pos - start), type);
        bool partial = false;
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype matchStart = start + map.bytesAt(match.capturedStart());
            // The slice is rounded up to a line start and so may reach past `to`; matches come in
            // order, so the first one there ends the search.
            if (matchStart >= to)
                return;
            if (match.hasPartialMatch()) {
                partial = true;
                // The matches before this one have been visited already; going on from its start
                // neither repeats nor loses any.
                pos = matchStart;
                break;
            }
            const qsizetype matchEnd = start + map.bytesAt(match.capturedEnd());
            if (!visit(match, {matchStart, matchEnd - matchStart}))
                return;
        }
        // Each retry reaches further than the last, at the latest to the end of the text, where a
        // normal match is asked for and no partial one can come.
        if (partial) {
            // The same match again, on a slice twice as long from the line it starts in.
            want = 2 * (end - start);
            start = lineStartAt(pos);
            retry = true;
            continue;
        }
        // Whole again: the next slice begins on the line start where this one ended, at the usual
        // size.
        pos = start = end;
        want = m_slice;
        retry = false;
    }
}

ByteMatch Utf8Search::first(qsizetype from, qsizetype to) const
{
    ByteMatch found;
    forEachMatch(from, to, [&](const QRegularExpressionMatch &, ByteMatch match) {
        found = match;
        return false;
    });
    return found;
}

ByteMatch Utf8Search::last(qsizetype from, qsizetype to) const
{
    // Slice by slice backwards from `to`: the last match of the nearest slice that has one.
    qsizetype sliceEnd = qMin(to, m_text.size());
    from = qMax<qsizetype>(0, from);
    while (sliceEnd > from) {
        // The start moves back to a line start, so a line longer than a slice is taken whole from
        // there. A match belongs to the slice it starts in, even when it ends in a later one.
        const qsizetype sliceStart = qMax(from, lineStartAt(qMax(from, sliceEnd - m_slice)));
        ByteMatch found;
        forEachMatch(sliceStart, sliceEnd, [&](const QRegularExpressionMatch &, ByteMatch match) {
            found = match;
            return true;
        });
        if (found.found())
            return found;
        sliceEnd = sliceStart;
    }
    return {};
}

FoundMatch Utf8Search::next(qsizetype from) const
{
    const ByteMatch after = first(from, m_text.size());
    if (after.found())
        return {after, false};
    // Also reached when there is no match at all, so `wrapped` means something only if the match
    // is found.
    return {first(0, from), true};
}

FoundMatch Utf8Search::previous(qsizetype before) const
{
    const ByteMatch earlier = last(0, before);
    if (earlier.found())
        return {earlier, false};
    // The range takes in `before` itself, so a single match that starts right there is found
    // again.
    return {last(before, m_text.size()), true};
}

// Makes new text only from the first match's start to the last one's end. With "-" for `[ab]` in
// "xaybz" that is "-y-" for bytes 1 to 4, and the x and z are not copied.
ReplacedText Utf8Search::replaceAll(const QString &replacement) const
{
    ReplacedText result;
    const bool fixed = m_pattern.replacementIsFixed(replacement);
    const QByteArray fixedBytes = fixed ? m_pattern.expand(replacement, {}).toUtf8() : QByteArray();
    qsizetype copied = -1; // the end of the old text copied so far
    forEachMatch(0, m_text.size(), [&](const QRegularExpressionMatch &match, ByteMatch bytes) {
        if (copied < 0) {
            result.from = copied = bytes.start;
            result.text.reserve(m_text.size() - bytes.start);
        }
        result.text.append(m_text.data() + copied, bytes.start - copied);
        result.text.append(fixed ? fixedBytes : m_pattern.expand(replacement, match).toUtf8());
        copied = bytes.end();
        ++result.count;
        return true;
    });
    // Without a match `copied` is still -1, and the range becomes the empty one from 0 to 0.
    result.to = qMax<qsizetype>(copied, 0);
    result.from = qMin(result.from, result.to);
    return result;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SearchPattern.h"

#include <QByteArrayView>

#include <functional>

// A match as byte positions in a UTF-8 text.
struct ByteMatch
{
    qsizetype start = -1;
    qsizetype length = 0;
    bool found() const { return start >= 0; }
    qsizetype end() const { return start + length; }
    bool operator==(const ByteMatch &other) const { return start == other.start && length == other.length; }
};

// The next or previous match, and whether the search went round the end of the text for it.
struct FoundMatch
{
    ByteMatch match;
    bool wrapped = false;
};

// What Replace all makes: `text` takes the place of bytes [from, to) of the old text.
struct ReplacedText
{
    QByteArray text;
    qsizetype from = 0;
    qsizetype to = 0;
    qint64 count = 0;
};

// Searches a UTF-8 text (the pane's own bytes, without a copy) with a SearchPattern. The
// expression runs on UTF-16, so the text is decoded a slice at a time, a slice being whole
// lines of about `sliceBytes`: a search near the caret in a 100 MB script decodes only what
// it needs. A match that may go on past a slice's end (PCRE2's partial match) is tried again
// on a slice twice as long, so matches across lines and slices are found as in one piece;
// only a look-behind does not see past the start of the line a search starts in.
class Utf8Search
{
public:
    static constexpr qsizetype kSliceBytes = 1024 * 1024;

    Utf8Search(const SearchPattern &pattern, QByteArrayView text, qsizetype sliceBytes = kSliceBytes);

    // Calls `visit` with each match that starts in [from, to), in order, until it returns false.
    using Visitor = std::function<bool(const QRegularExpressionMatch &match, ByteMatch bytes)>;
    void forEachMatch(qsizetype from, qsizetype to, const Visitor &visit) const;

    // The first match starting in [from, to), and the last.
    ByteMatch first(qsizetype from, qsizetype to) const;
    ByteMatch last(qsizetype from, qsizetype to) const;

    // The first match at or after `from`, going round to the start of the text if there is none.
    FoundMatch next(qsizetype from) const;
    // The last match starting before `before`, going round to the end if there is none.
    FoundMatch previous(qsizetype before) const;

    // Every match replaced in one pass over the text.
    ReplacedText replaceAll(const QString &replacement) const;

    // The start of the line holding `position`, and the first line start at or after it.
    qsizetype lineStartAt(qsizetype position) const;
    qsizetype lineStartFrom(qsizetype position) const;
    // The position one character on from `position` (past a whole UTF-8 sequence).
    qsizetype nextCharacter(qsizetype position) const;

private:
    const SearchPattern &m_pattern;
    QByteArrayView m_text;
    qsizetype m_slice;
};

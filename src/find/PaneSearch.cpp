// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaneSearch.h"

#include "editor/EditorPane.h"

#include <QColor>

#include <cstdint>

namespace {

using Sci = QsciScintillaBase;

// Joins the pattern search to Scintilla: the pane's bytes go into a Utf8Search, and the byte
// ranges it finds go back as selections, indicator fills or target replacements. Offsets are UTF-8
// bytes on both sides, so they pass over unconverted but for the integer type. The pane's
// selection is the shared state: find() starts from it and moves it, and replace() tests it before
// calling find(). Each operation takes a new view of the bytes, since an edit makes an earlier one
// stale.
unsigned long ul(qsizetype value)
{
    return static_cast<unsigned long>(value);
}

} // namespace

PaneSearch::PaneSearch(EditorPane &pane) : m_pane(pane)
{}

qsizetype PaneSearch::selectionStart() const
{
    return m_pane.SendScintilla(Sci::SCI_GETSELECTIONSTART);
}

qsizetype PaneSearch::selectionEnd() const
{
    return m_pane.SendScintilla(Sci::SCI_GETSELECTIONEND);
}

PaneSearch::Seed PaneSearch::seed() const
{
    const QByteArrayView text = m_pane.bytesView();
    qsizetype start = selectionStart();
    qsizetype end = selectionEnd();
    if (start == end) {
        const long caret = m_pane.SendScintilla(Sci::SCI_GETCURRENTPOS);
        // The 1 asks for word characters only. In "foo bar" a caret at 5 gives 4 and 7, so "bar";
        // away from a word both ends stay at the caret and the text is empty.
        start = m_pane.SendScintilla(Sci::SCI_WORDSTARTPOSITION, ul(caret), 1L);
        end = m_pane.SendScintilla(Sci::SCI_WORDENDPOSITION, ul(caret), 1L);
    }
    const QByteArrayView seed = text.sliced(start, end - start);
    if (seed.contains('\n') || seed.contains('\r'))
        return {QString(), start};
    return {QString::fromUtf8(seed), start};
}

// Forward starts at the selection's end and backward at its start, so the match selected now is
// passed over. With nothing found the selection stays as it was.
FoundMatch PaneSearch::find(const SearchPattern &pattern, bool backward)
{
    const Utf8Search search(pattern, m_pane.bytesView());
    const qsizetype start = selectionStart();
    const qsizetype end = selectionEnd();
    FoundMatch found = backward ? search.previous(start) : search.next(end);
    // An empty match where the caret already is would be found again and again.
    if (!backward && found.match.found() && found.match.length == 0 && found.match.start == end && start == end)
        found = search.next(search.nextCharacter(end));
    if (found.match.found())
        select(found.match);
    return found;
}

void PaneSearch::select(ByteMatch match)
{
    // Anchor first, then caret: the caret lands on the match's end.
    m_pane.SendScintilla(Sci::SCI_SETSEL, ul(match.start), long(match.end()));
    // The whole match in view where it fits, its start above all.
    m_pane.SendScintilla(Sci::SCI_SCROLLRANGE, ul(match.end()), long(match.start));
}

void PaneSearch::clearMarks()
{
    if (m_indicator < 0)
        return;
    m_pane.SendScintilla(Sci::SCI_SETINDICATORCURRENT, ul(m_indicator));
    // The whole text, not just the view: marks set before a scroll may lie anywhere.
    m_pane.SendScintilla(Sci::SCI_INDICATORCLEARRANGE, 0UL, m_pane.SendScintilla(Sci::SCI_GETLENGTH));
}

void PaneSearch::markVisible(const SearchPattern &pattern)
{
    // Before the validity test, so that a pattern that became invalid leaves no old marks.
    clearMarks();
    if (!pattern.isValid())
        return;
    if (m_indicator < 0) {
        m_indicator = m_pane.indicatorDefine(QsciScintilla::StraightBoxIndicator);
        m_pane.setIndicatorForegroundColor(QColor(0xFF, 0xC8, 0x00, 0x80), m_indicator);
        m_pane.setIndicatorOutlineColor(QColor(0xE0, 0xA0, 0x00), m_indicator);
        m_pane.setIndicatorDrawUnder(true, m_indicator);
    }
    m_pane.SendScintilla(Sci::SCI_SETINDICATORCURRENT, ul(m_indicator));
    const long lines = m_pane.SendScintilla(Sci::SCI_GETLINECOUNT);
    const long first = m_pane.SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
    const long shown = m_pane.SendScintilla(Sci::SCI_LINESONSCREEN);
    const long fromLine = qMax(0L, first - kMarginLines);
    const long toLine = first + shown + kMarginLines;
    const qsizetype from = m_pane.SendScintilla(Sci::SCI_POSITIONFROMLINE, ul(fromLine));
    const qsizetype to = toLine >= lines ? m_pane.SendScintilla(Sci::SCI_GETLENGTH)
                                         : m_pane.SendScintilla(Sci::SCI_POSITIONFROMLINE, ul(toLine));
    const Utf8Search search(pattern, m_pane.bytesView());
    search.forEachMatch(from, to, [this](const QRegularExpressionMatch &, ByteMatch match) {
        // An empty match has no bytes to fill; the walk goes on past it.
        if (match.length > 0)
            m_pane.SendScintilla(Sci::SCI_INDICATORFILLRANGE, ul(match.start), long(match.length));
        return true;
    });
}

bool PaneSearch::replace(const SearchPattern &pattern, const QString &replacement)
{
    const Utf8Search search(pattern, m_pane.bytesView());
    const qsizetype start = selectionStart();
    const qsizetype end = selectionEnd();
    QByteArray text;
    bool matches = false;
    // Only the first match from the selection's start is looked at, and both ends must agree: with
    // "cat" found at 10 to 13, a selection of 10 to 12 is left alone. The replacement is expanded
    // here, while the match with its captures is at hand.
    search.forEachMatch(start, search.nextCharacter(start), [&](const QRegularExpressionMatch &match, ByteMatch bytes) {
        matches = bytes.start == start && bytes.end() == end;
        if (matches)
            text = pattern.expand(replacement, match).toUtf8();
        return false;
    });
    if (matches) {
        m_pane.SendScintilla(Sci::SCI_SETTARGETRANGE, ul(start), long(end));
        m_pane.SendScintilla(Sci::SCI_REPLACETARGET, std::uintptr_t(text.size()), text.constData());
        // The caret goes behind the new text, so that find() doesn't search it: "cat" at 10
        // replaced by "tiger" continues from 15.
        const qsizetype after = start + text.size();
        m_pane.SendScintilla(Sci::SCI_SETSEL, ul(after), long(after));
    }
    find(pattern, false);
    return matches;
}

qint64 PaneSearch::replaceAll(const SearchPattern &pattern, const QString &replacement)
{
    // The new text is made in one pass and put in at once: one change to the pane, however
    // many matches, where a Scintilla replacement per match took many times longer.
    const ReplacedText replaced = Utf8Search(pattern, m_pane.bytesView()).replaceAll(replacement);
    // Leaves before the undo action, so a run without matches changes nothing.
    if (replaced.count == 0)
        return 0;
    m_pane.SendScintilla(Sci::SCI_BEGINUNDOACTION);
    // The range is in offsets of the old text, valid until the replacement goes in.
    m_pane.SendScintilla(Sci::SCI_SETTARGETRANGE, ul(replaced.from), long(replaced.to));
    m_pane.SendScintilla(Sci::SCI_REPLACETARGET, std::uintptr_t(replaced.text.size()), replaced.text.constData());
    m_pane.SendScintilla(Sci::SCI_ENDUNDOACTION);
    return replaced.count;
}

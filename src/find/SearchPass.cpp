// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchPass.h"

// The anchor is only held to 0 or more here, since the text's size is first known in step(). A
// pattern that is empty or does not compile ends the pass at once, with no match and a count of
// zero.
SearchPass::SearchPass(const SearchPattern &pattern, qsizetype anchor)
    : m_pattern(pattern),
      m_anchor(qMax<qsizetype>(0, anchor)),
      m_pos(m_anchor)
{
    if (!m_pattern.isValid())
        m_phase = Phase::Done;
}

qint64 SearchPass::ordinal() const
{
    if (!m_current.found())
        return 0;
    // After a wrap nothing matched from the anchor on, so the match shown is the first in the
    // text. Otherwise every match before the anchor comes ahead of it: with 4 of them it is number
    // 5.
    return m_wrapped ? 1 : m_before + 1;
}

bool SearchPass::step(QByteArrayView text, qsizetype budgetBytes)
{
    const Utf8Search search(m_pattern, text);
    m_anchor = qMin(m_anchor, text.size());
    while (!done() && budgetBytes > 0) {
        const qsizetype phaseEnd = m_phase == Phase::After ? text.size() : m_anchor;
        const qsizetype to = qMin(phaseEnd, m_pos + budgetBytes);
        qsizetype resume = to;
        search.forEachMatch(m_pos, to, [&](const QRegularExpressionMatch &, ByteMatch match) {
            if (!m_current.found()) {
                m_current = match;
                m_wrapped = m_phase == Phase::Before;
            }
            ++(m_phase == Phase::After ? m_after : m_before);
            // The next step starts past this match, so it is never counted twice.
            resume = qMax(to, match.length > 0 ? match.end() : search.nextCharacter(match.start));
            return true;
        });
        // A match that runs past `to` uses up more than the budget; the loop then ends on a
        // negative rest.
        budgetBytes -= resume - m_pos;
        m_pos = resume;
        if (m_pos >= phaseEnd) {
            m_phase = m_phase == Phase::After ? Phase::Before : Phase::Done;
            m_pos = 0;
        }
    }
    return done();
}

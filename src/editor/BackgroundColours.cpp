// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundColours.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>

namespace {

// A step's share of a 16 ms frame, leaving the rest for the key and its paint.
constexpr qint64 kStepNs = 4 * 1000 * 1000;

} // namespace

BackgroundColours::BackgroundColours(QsciScintillaBase &pane) : QObject(&pane), m_pane(pane)
{
    m_next.setSingleShot(true);
    m_next.setInterval(0); // when the events waiting are done
    connect(&m_next, &QTimer::timeout, this, &BackgroundColours::step);
}

void BackgroundColours::setOn(bool on)
{
    m_on = on;
    if (on)
        m_next.start();
    else
        m_next.stop();
}

void BackgroundColours::textChanged()
{
    if (m_on && !m_next.isActive())
        m_next.start();
}

void BackgroundColours::step()
{
    const long length = m_pane.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const long from = m_pane.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
    if (!m_on || from >= length)
        return;
    const long to = std::min(length, from + m_bytesPerStep);
    QElapsedTimer took;
    took.start();
    m_pane.SendScintilla(QsciScintillaBase::SCI_COLOURISE, static_cast<unsigned long>(from), to);
    const qint64 ns = std::max<qint64>(took.nsecsElapsed(), 1);
    // From what this step did (the last may be short), growing slowly: a part of the text the
    // lexer goes through quickly may be followed by one it does not. The lexer starts each step
    // at a line's start: a step never shrinks below a few lines.
    const qint64 fitting = qint64(to - from) * kStepNs / ns;
    m_bytesPerStep = long(std::clamp<qint64>(std::min<qint64>(fitting, 2 * m_bytesPerStep), 4 * 1024, 1024 * 1024));
    m_next.start();
}

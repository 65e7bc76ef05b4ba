// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyntaxMarkers.h"

#include <Qsci/qsciscintilla.h>

#include <QHelpEvent>
#include <QToolTip>

// Keeps a list that pairs each Scintilla marker handle with its message, and asks the pane for the
// handle's current line whenever one is needed, so no stored line numbers go stale as text shifts.
// mark() refills the list, while the modification signal connected here drops entries whose lines
// are about to change. The tooltip filter on the viewport reads the same list through textAt().
// Callers count lines from 1 and the pane from 0, hence the ones added and subtracted.
SyntaxMarkers::SyntaxMarkers(QsciScintilla &pane) : QObject(&pane), m_pane(pane)
{
    m_pane.markerDefine(QsciScintilla::Circle, kMarker);
    m_pane.setMarkerBackgroundColor(QColor(0xD0, 0x20, 0x20), kMarker);
    m_pane.setMarkerForegroundColor(QColor(0x80, 0x00, 0x00), kMarker);
    m_pane.markerDefine(QsciScintilla::RightTriangle, kWarningMarker);
    m_pane.setMarkerBackgroundColor(QColor(0xF0, 0xB0, 0x20), kWarningMarker);
    m_pane.setMarkerForegroundColor(QColor(0x90, 0x60, 0x00), kWarningMarker);
    m_pane.viewport()->installEventFilter(this);
    // The notifications the pane sends before every insertion and deletion.
    connect(&m_pane, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int length, int, int, int, int, int, int) {
                // A deletion passes its byte length so that every line it spans is covered; an
                // insertion passes 0, as its text is not in the pane yet.
                if (type & (QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE))
                    lineEdited(position, (type & QsciScintillaBase::SC_MOD_BEFOREDELETE) ? length : 0);
            });
}

void SyntaxMarkers::lineEdited(int position, int removed)
{
    if (m_marks.isEmpty())
        return;
    // The lines the change touches: what a mark there said may no longer be so.
    const long first = m_pane.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    const long last = m_pane.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                           static_cast<unsigned long>(position + removed));
    // Runs backwards, so that removeAt(i) does not shift entries still to be visited.
    for (qsizetype i = m_marks.size() - 1; i >= 0; --i) {
        const int line = m_pane.markerLine(m_marks[i].first);
        if (line >= first && line <= last) {
            m_pane.markerDeleteHandle(m_marks[i].first);
            m_marks.removeAt(i);
        }
    }
}

void SyntaxMarkers::mark(const QList<QPair<int, QString>> &lines, Severity severity)
{
    const int marker = severity == Severity::Error ? kMarker : kWarningMarker;
    // Comes before the empty check, so that a run with no messages still removes the old marks.
    clear();
    if (lines.isEmpty())
        return;
    m_pane.setMarginType(kMargin, QsciScintilla::SymbolMargin);
    m_pane.setMarginMarkerMask(kMargin, (1 << kMarker) | (1 << kWarningMarker));
    m_pane.setMarginWidth(kMargin, 14);
    for (const auto &[line, text] : lines) {
        const int handle = m_pane.markerAdd(line - 1, marker);
        // A negative handle means no marker was added, so the message is not kept.
        if (handle >= 0)
            m_marks.append({handle, text});
    }
}

void SyntaxMarkers::clear()
{
    m_pane.markerDeleteAll(kMarker);
    m_pane.markerDeleteAll(kWarningMarker);
    m_marks.clear();
}

QList<int> SyntaxMarkers::markedLines() const
{
    QList<int> lines;
    for (const auto &mark : m_marks) {
        const int line = m_pane.markerLine(mark.first);
        // Several messages can share a line, which is listed once.
        if (line >= 0 && !lines.contains(line + 1))
            lines.append(line + 1);
    }
    return lines;
}

QString SyntaxMarkers::textAt(int line) const
{
    QStringList texts;
    for (const auto &mark : m_marks) {
        if (m_pane.markerLine(mark.first) == line - 1)
            texts.append(mark.second);
    }
    return texts.join(QLatin1Char('\n'));
}

int SyntaxMarkers::markerAt(int line) const
{
    const unsigned mask = m_pane.markersAtLine(line - 1);
    // The error symbol wins where a line carries both.
    if (mask & (1u << kMarker))
        return kMarker;
    return mask & (1u << kWarningMarker) ? kWarningMarker : -1;
}

bool SyntaxMarkers::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || m_marks.isEmpty())
        return QObject::eventFilter(watched, event);
    auto *help = static_cast<QHelpEvent *>(event);
    int margins = 0;
    for (int margin = 0; margin <= kMargin; ++margin)
        margins += m_pane.marginWidth(margin);
    if (help->pos().x() >= margins)
        return QObject::eventFilter(watched, event);
    const long position = m_pane.SendScintilla(QsciScintilla::SCI_POSITIONFROMPOINT, help->pos().x(), help->pos().y());
    const int line = static_cast<int>(m_pane.SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, position)) + 1;
    const QString text = textAt(line);
    if (text.isEmpty()) {
        QToolTip::hideText();
        // Returning true ends the event here, so the pane does not handle it too.
        return true;
    }
    QToolTip::showText(help->globalPos(), text, m_pane.viewport());
    return true;
}

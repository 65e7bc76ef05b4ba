// SPDX-License-Identifier: GPL-3.0-or-later
#include "GoToLine.h"

#include <Qsci/qsciscintillabase.h>

#include <QtGlobal>

void goToLine(QsciScintillaBase &pane, LinePosition place)
{
    using Sci = QsciScintillaBase;
    const auto ul = [](qint64 n) { return static_cast<unsigned long>(n); };
    place = place.clampedTo(pane.SendScintilla(Sci::SCI_GETLINECOUNT));
    const long line = long(place.line - 1);
    const long start = pane.SendScintilla(Sci::SCI_POSITIONFROMLINE, ul(line));
    const long end = pane.SendScintilla(Sci::SCI_GETLINEENDPOSITION, ul(line));
    const long characters = pane.SendScintilla(Sci::SCI_COUNTCHARACTERS, ul(start), end);
    const long column = long(qMin<qint64>(place.column - 1, characters));
    const long target = pane.SendScintilla(Sci::SCI_POSITIONRELATIVE, ul(start), column);
    const long first = pane.SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
    const long shown = pane.SendScintilla(Sci::SCI_LINESONSCREEN);
    const bool outOfSight = line < first || line >= first + shown;
    pane.SendScintilla(Sci::SCI_GOTOPOS, ul(target));
    // Not to the view's edge, where Scintilla would leave it: there the lines around it, which
    // the reader came to see (a message's cause is often just above), would be out of sight.
    if (outOfSight)
        pane.SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, ul(qMax(0L, line - shown / 2)));
}

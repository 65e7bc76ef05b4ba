// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>

// Where the editor pane goes in a main window of `windowSize` (its area inside the frame)
// whose menu bar is `menuHeight` high: all of the area under the menu bar but the
// `bottomHeight` that panels shown under the pane take, so that it grows and shrinks one for
// one with the window. A window too small for its menu leaves the pane no room.
inline QRect paneGeometry(QSize windowSize, int menuHeight, int bottomHeight = 0)
{
    return QRect(0, menuHeight, qMax(0, windowSize.width()),
                 qMax(0, windowSize.height() - menuHeight - qMax(0, bottomHeight)));
}

// Where the panels under the pane go: the window's full width at its bottom, under the pane.
inline QRect bottomGeometry(QSize windowSize, int menuHeight, int bottomHeight)
{
    const QRect pane = paneGeometry(windowSize, menuHeight, bottomHeight);
    return QRect(0, pane.bottom() + 1, pane.width(), qMax(0, windowSize.height() - pane.bottom() - 1));
}

// The pane and the output panel in the area above the bars under them, once the panel is shown:
// the panel takes the lower third of it, the pane the rest, so that the pane keeps most of the
// room.
struct PaneAreas
{
    QRect pane;
    QRect panel;
};

inline PaneAreas paneAreas(QSize windowSize, int menuHeight, bool panelShown, int bottomHeight = 0)
{
    const QRect area = paneGeometry(windowSize, menuHeight, bottomHeight);
    if (!panelShown)
        return {area, QRect()};
    const int panelHeight = area.height() / 3;
    return {QRect(area.left(), area.top(), area.width(), area.height() - panelHeight),
            QRect(area.left(), area.bottom() + 1 - panelHeight, area.width(), panelHeight)};
}

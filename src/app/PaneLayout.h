#pragma once

#include <QRect>
#include <QSize>

// Where the editor pane goes in a main window of `windowSize` (its area inside the frame)
// whose menu bar is `menuHeight` high: all of the area under the menu bar, so that it grows and
// shrinks one for one with the window. A window too small for its menu leaves the pane no room.
inline QRect paneGeometry(QSize windowSize, int menuHeight)
{
    return QRect(0, menuHeight, qMax(0, windowSize.width()), qMax(0, windowSize.height() - menuHeight));
}

// The pane and the output panel in that area once the panel is shown: the panel takes the
// lower third of it, the pane the rest, so that the pane keeps most of the room.
struct PaneAreas
{
    QRect pane;
    QRect panel;
};

inline PaneAreas paneAreas(QSize windowSize, int menuHeight, bool panelShown)
{
    const QRect area = paneGeometry(windowSize, menuHeight);
    if (!panelShown)
        return {area, QRect()};
    const int panelHeight = area.height() / 3;
    return {QRect(area.left(), area.top(), area.width(), area.height() - panelHeight),
            QRect(area.left(), area.bottom() + 1 - panelHeight, area.width(), panelHeight)};
}

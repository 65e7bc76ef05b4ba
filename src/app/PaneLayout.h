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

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

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The layout tables are written in twips, 1/1440 inch: 15 twips to one of Qt's device-independent
// pixels. Qt scales those for high-dpi screens itself.
constexpr int twips(int value)
{
    return value >= 0 ? (value * 2 + 15) / 30 : -((-value * 2 + 15) / 30);
}

inline QPoint twipsPoint(int x, int y)
{
    return {twips(x), twips(y)};
}
inline QSize twipsSize(int width, int height)
{
    return {twips(width), twips(height)};
}
inline QRect twipsRect(int x, int y, int width, int height)
{
    return {twipsPoint(x, y), twipsSize(width, height)};
}

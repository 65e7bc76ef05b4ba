// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window of `clientSize` goes so that its frame is centred on `ownerFrame`, when its
// own frame adds what the owner's does (the same window manager draws both): the position of
// its frame's top left corner, which is what QWidget::move() takes for a window.
QPoint centredFramePosition(const QRect &ownerFrame, const QRect &ownerClient, QSize clientSize);

// Puts `dialog` there over its parent window, before it is first shown. Qt itself centres the
// client areas, which leaves a dialog a title bar's height above the centre.
void centreOnOwner(QWidget &dialog);

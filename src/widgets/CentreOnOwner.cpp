// SPDX-License-Identifier: GPL-3.0-or-later
#include "CentreOnOwner.h"

#include <QWidget>

QPoint centredFramePosition(const QRect &ownerFrame, const QRect &ownerClient, QSize clientSize)
{
    const QSize frameSize = clientSize + (ownerFrame.size() - ownerClient.size());
    const QPoint centre = ownerFrame.topLeft() + QPoint(ownerFrame.width() / 2, ownerFrame.height() / 2);
    return centre - QPoint(frameSize.width() / 2, frameSize.height() / 2);
}

void centreOnOwner(QWidget &dialog)
{
    const QWidget *owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    if (owner == nullptr || !owner->isVisible())
        return;
    QPoint position = centredFramePosition(owner->frameGeometry(), owner->geometry(), dialog.size());
    // Where the window system has not told Qt the dialog's frame yet (X11, before the dialog
    // is first shown), move() places the client area: it goes inside the frame-to-be.
    if (dialog.frameGeometry() == dialog.geometry())
        position += owner->geometry().topLeft() - owner->frameGeometry().topLeft();
    dialog.move(position);
}

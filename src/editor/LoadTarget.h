// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScintillaLoader.h"
#include "core/LineEnd.h"

#include <QByteArray>

// What a background load asks of the view it loads into, all on the window's thread and in
// this order: loadStarted(); showFirstScreen() any number of times; loadEnded(); then, only
// when the whole text came in, showLoaded().
class LoadTarget
{
public:
    // The load has begun: the text shown now stays as it is, read only, until loadEnded().
    virtual void loadStarted() = 0;
    // The start of the text coming in, shown read only meanwhile; called again (the load
    // started over), the new start.
    virtual void showFirstScreen(const QByteArray &utf8) = 0;
    // Over, by a cancel, a failure or the whole text come in: the text shown before the load
    // shows again, as it was, editable if it was.
    virtual void loadEnded() = 0;
    // Shows the document `loader` built, checked first: throws a Failure when a line is too
    // long to show, and the text shown before stays.
    virtual void showLoaded(OwnedLoader loader, LineEnd lineEnd) = 0;

protected:
    ~LoadTarget() = default;
};

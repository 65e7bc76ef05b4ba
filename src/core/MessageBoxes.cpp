// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageBoxes.h"

#include "core/AppState.h"

// Wraps show() with the application title; an answer other than Yes counts as a no.
bool MessageBoxes::askYesNo(const QString &text)
{
    return show(kApplicationTitle, text, MessageStyle::YesNoQuestion) == MessageAnswer::Yes;
}

void MessageBoxes::tell(const QString &text)
{
    show(kApplicationTitle, text, MessageStyle::Ok);
}

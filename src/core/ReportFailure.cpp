// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ReportFailure.h"

#include "core/AppState.h"
#include "core/MessageBoxes.h"

// Shows the description unchanged under the application title; the box's answer is not used.
void ReportFailure(MessageBoxes &boxes, const QString &description)
{
    boxes.show(kApplicationTitle, description, MessageStyle::OkQuestion);
}

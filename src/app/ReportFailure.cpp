/*
 * Shows a failure's description in a message box under the application title.
 */
#include "ReportFailure.h"

#include "AppState.h"
#include "MessageBoxes.h"

void ReportFailure(MessageBoxes &boxes, const QString &description)
{
    boxes.show(kApplicationTitle, description, MessageStyle::OkQuestion);
}

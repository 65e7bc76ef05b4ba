// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class MessageBoxes;

// The one way a failure of start-up or of a document command reaches the user: its
// description in a box with the question-mark icon and a single OK button.
void ReportFailure(MessageBoxes &boxes, const QString &description);

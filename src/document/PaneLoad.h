// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DocumentFile.h"

class EditorPane;

// Opens a file in the editor pane: read piece by piece straight into it. Throws a Failure with
// the reason when it cannot be read or shown; the pane then shows the text it showed before.
DocumentFile::Loaded loadIntoPane(const QString &path, EditorPane &pane);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The two forms of the main window's caption, each followed directly by the current path.
enum class CaptionForm {
    ColonBlank, // "Korvel: " after start-up, New and a save under a new name
    BlankColon, // "Korvel :" after Open
};

QString captionText(CaptionForm form, const QString &path);

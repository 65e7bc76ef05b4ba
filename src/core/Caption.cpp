// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Caption.h"

#include "core/AppState.h"

// Joins the title, a colon with its blank on the side the form asks for, and the unchanged path.
QString captionText(CaptionForm form, const QString &path)
{
    const QString prefix = form == CaptionForm::ColonBlank ? kApplicationTitle + QStringLiteral(": ")
                                                           : kApplicationTitle + QStringLiteral(" :");
    return prefix + path;
}

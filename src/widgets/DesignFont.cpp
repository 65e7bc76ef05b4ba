// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/DesignFont.h"

#include <QStringList>

// Lists families in order of preference: Qt takes the first one installed, and the style hint
// guides its choice when none is.
QFont designFont(qreal pointSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

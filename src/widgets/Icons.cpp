// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/Icons.h"

#include <QFile>

static void initProgramResources()
{
    // The pictures are compiled into the program's library, which must register them itself.
    Q_INIT_RESOURCE(korvel);
}

QPixmap programPicture(const QString &name)
{
    initProgramResources();
    return QPixmap(QStringLiteral(":/pictures/%1.png").arg(name));
}

QIcon programIcon(const QString &name)
{
    initProgramResources();
    QIcon icon;
    for (int size : {16, 32, 48, 256}) {
        const QString file = QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

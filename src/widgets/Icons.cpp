// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/Icons.h"

#include <QImage>
#include <QResource>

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

// Each size is kept as its raw pixels (see src/CMakeLists.txt): an icon made at the start, the
// main window's, reads no image file and starts no image format plugin. A size the build left
// out is not there.
QIcon programIcon(const QString &name)
{
    QIcon icon;
    for (int size : {16, 32, 48, 256}) {
        const QResource resource(QStringLiteral(":/icons/%1-%2.rgba").arg(name).arg(size));
        const QByteArray pixels = resource.uncompressedData(); // not a copy: stored uncompressed
        if (pixels.size() != qsizetype(size) * size * 4)
            continue;
        const QImage image(reinterpret_cast<const uchar *>(pixels.constData()), size, size, size * 4,
                           QImage::Format_RGBA8888);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

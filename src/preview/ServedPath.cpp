// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServedPath.h"

#include <QDir>
#include <QFileInfo>

// Leads a decoded request path to a canonical path inside a folder. Forbidden segments are refused
// by their text first; then the path is resolved and compared with the resolved root, which finds
// symbolic links that point outside.
ServedPath ServedPath::resolve(const QString &folder, const QString &decodedPath)
{
    ServedPath result;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (folder.isEmpty() || root.isEmpty() || !decodedPath.startsWith(QLatin1Char('/'))) {
        result.kind = Kind::Refused;
        return result;
    }
    for (const QString &segment : decodedPath.split(QLatin1Char('/'))) {
        if (segment == QLatin1String("..") || segment.contains(QLatin1Char('\\')) || segment.contains(QLatin1Char(':'))
            || segment.contains(QChar(0))) {
            result.kind = Kind::Refused;
            return result;
        }
    }
    const QFileInfo info(root + decodedPath);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return result; // Missing
    // The closing "/" keeps a neighbour out: /srv/www2/a starts with /srv/www, but not with
    // /srv/www/.
    const QString inside = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (canonical != root && !canonical.startsWith(inside)) {
        result.kind = Kind::Refused;
        return result;
    }
    result.file = canonical;
    result.kind = QFileInfo(canonical).isDir() ? Kind::Folder : Kind::File;
    return result;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "CgiBinFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kNames = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kNames = Qt::CaseSensitive;
#endif

// `file` lies somewhere under `folder` (both canonical).
bool under(const QString &file, const QString &folder)
{
    const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return !folder.isEmpty() && file.startsWith(inside, kNames);
}

} // namespace

CgiBinFolder CgiBinFolder::of(const QString &scriptFile, const QString &cgiBinDir)
{
    const QFileInfo script(scriptFile);
    // Canonical, so that a link on the way or a "..\" in the settings leads where the files are.
    const QString file = script.canonicalFilePath().isEmpty() ? script.absoluteFilePath() : script.canonicalFilePath();
    CgiBinFolder result;
    result.folder = QFileInfo(file).absolutePath();
    const QString settings = cgiBinDir.trimmed().isEmpty() ? QString() : QFileInfo(cgiBinDir).canonicalFilePath();
    if (under(file, settings)) {
        result.folder = settings;
    } else {
        for (QDir up = QFileInfo(file).dir(); !up.isRoot();) {
            if (up.dirName().compare(QLatin1String("cgi-bin"), kNames) == 0) {
                result.folder = up.absolutePath();
                break;
            }
            if (!up.cdUp())
                break;
        }
    }
    result.scriptPath = QDir(result.folder).relativeFilePath(file);
    return result;
}

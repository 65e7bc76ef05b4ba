// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptMode.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace ScriptMode {

// Recognises a script by its first bytes and, separately, sets a file's mode; neither function
// calls the other.
bool isScript(const QByteArrayView text)
{
    const QByteArrayView bom("\xEF\xBB\xBF");
    // Empty text, or a mark alone, leaves nothing to match and gives false.
    const QByteArrayView start = text.startsWith(bom) ? text.sliced(bom.size()) : text;
    return start.startsWith("#!");
}

bool makeRunnable(const QString &path)
{
#ifdef Q_OS_UNIX
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
#else
    Q_UNUSED(path);
    return false;
#endif
}

} // namespace ScriptMode

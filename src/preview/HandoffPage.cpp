// SPDX-License-Identifier: GPL-3.0-or-later
#include "HandoffPage.h"

#include "core/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// A folder of this user's that no one else may enter or list.
bool isPrivate(const QString &path)
{
    struct stat info{};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}
#endif

} // namespace

QString HandoffPage::folder()
{
#ifdef _WIN32
    // %TEMP% is in the user's profile, which other users may not enter.
    return QDir::tempPath();
#else
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivate(runtime))
        return runtime;
    // Made with mode 0700 at once (no moment with wider rights), and checked to be ours
    // when it was there already: /tmp is everyone's, another user may have made the name.
    const QString own = QDir::tempPath() + QStringLiteral("/korvel-%1").arg(geteuid());
    if (mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        throw Failure(QStringLiteral("Не удалось создать папку %1: %2").arg(own, QString::fromLocal8Bit(strerror(errno))));
    if (!isPrivate(own))
        throw Failure(QStringLiteral("Папка %1 доступна не только вам (или принадлежит другому пользователю): "
                                     "Korvel не оставит в ней адрес предварительного просмотра.")
                          .arg(own));
    return own;
#endif
}

QString HandoffPage::write(const QString &address)
{
    // Created with mode 0600 and a name no one can guess.
    QTemporaryFile file(folder() + QStringLiteral("/korvel-preview-XXXXXXXX.html"));
    file.setAutoRemove(false);
    if (!file.open())
        throw Failure(QStringLiteral("Не удалось создать файл для браузера: %1").arg(file.errorString()));
    // The address is of URL-safe characters (a host name, a port, a base64url key): as safe
    // in a script's string as in HTML.
    const QString escaped = address.toHtmlEscaped();
    const QString page =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"referrer\" content=\"no-referrer\">"
                       "<script>location.replace(\"%1\")</script>"
                       "<meta http-equiv=\"refresh\" content=\"0;url=%1\">"
                       "<title>Korvel, предварительный просмотр</title></head>\n"
                       "<body><p>Открывается <a href=\"%1\">предварительный просмотр</a>…</p></body></html>\n")
            .arg(escaped);
    const QByteArray bytes = page.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.remove();
        throw Failure(QStringLiteral("Не удалось записать файл для браузера: %1").arg(why));
    }
    return file.fileName();
}

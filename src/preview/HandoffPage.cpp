// SPDX-License-Identifier: GPL-3.0-or-later
#include "HandoffPage.h"

#include "core/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdlib>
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
    if ((mkdir(QFile::encodeName(own).constData(), 0700) == 0 || errno == EEXIST) && isPrivate(own))
        return own;
    // The name is another user's (a folder or a link made first) or cannot be made: a folder
    // of a name no one can guess, made private by mkdtemp, for this run.
    return FreshFolder::beside(own);
#endif
}

#ifndef _WIN32
QString HandoffPage::FreshFolder::beside(const QString &own)
{
    static FreshFolder fresh;
    if (fresh.m_for != own || !isPrivate(fresh.m_path)) {
        fresh.removeEmpty();
        QByteArray name = QFile::encodeName(own + QStringLiteral("-XXXXXX"));
        if (mkdtemp(name.data()) == nullptr)
            throw Failure(QStringLiteral("Не удалось создать папку для браузера в %1: %2")
                              .arg(QDir::tempPath(), QString::fromLocal8Bit(strerror(errno))));
        fresh.m_for = own;
        fresh.m_path = QFile::decodeName(name);
    }
    return fresh.m_path;
}

void HandoffPage::FreshFolder::removeEmpty()
{
    // Its pages go once the browser has used them; an empty folder is left to no one.
    if (!m_path.isEmpty())
        rmdir(QFile::encodeName(m_path).constData());
    m_path.clear();
}
#endif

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

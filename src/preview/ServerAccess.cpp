// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerAccess.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {

#ifndef Q_OS_WIN
// Judges from POSIX modes whether a web server could run a CGI script, and words the refusal it
// would give. ServerAccess::of() checks the folders on the way to the script, then the script
// itself by the rules of the given ServerKind, and stops at the first obstacle, keeping its Denial
// and path. status() and refusal() work from that stored result, so of() has to come first;
// refusal() also reads the modes again through modeOf() for its text. On Windows of() finds no
// obstacle and refusal() comes back empty.
QString modeOf(const QString &path)
{
    const QFile::Permissions p = QFileInfo(path).permissions();
    const auto digit = [&](QFile::Permission r, QFile::Permission w, QFile::Permission x) {
        // One octal digit: 4 for read, 2 for write, 1 for execute. Read and execute without write
        // give 4 + 0 + 1 = 5, so rwxr-xr-x comes out as "755".
        return QString::number((p.testFlag(r) ? 4 : 0) + (p.testFlag(w) ? 2 : 0) + (p.testFlag(x) ? 1 : 0));
    };
    return digit(QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner)
           + digit(QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup)
           + digit(QFile::ReadOther, QFile::WriteOther, QFile::ExeOther);
}

bool writableByOthers(const QFile::Permissions mode)
{
    // Either bit is enough: 775 and 757 both count, 755 does not.
    return mode & (QFile::WriteGroup | QFile::WriteOther);
}

// Added only to refusals about the script's own mode. For a folder, checkTextAndMode offers no fix
// to apply, so those texts give just the chmod command.
const QString kCheckFixes = QStringLiteral("Команда Execute → Check for server исправит это одним действием.");
#endif

} // namespace

ServerAccess ServerAccess::of(const QString &scriptFile, const QString &cgiFolder, ServerKind kind)
{
    ServerAccess access;
#ifndef Q_OS_WIN
    const QFileInfo script(scriptFile);
    // A file that does not exist has an empty canonical path, so the absolute one stands in. The
    // canonical form is preferred because it is compared with `top`, which has its links resolved
    // too.
    const QString file = script.canonicalFilePath().isEmpty() ? script.absoluteFilePath() : script.canonicalFilePath();
    // Empty when the folder does not exist; the loop below then adds nothing and no folder is
    // judged.
    const QString top = QFileInfo(cgiFolder).canonicalFilePath();
    // The folders below the one served as /cgi-bin/ down to the script's own: the ones that
    // go to the server with the scripts (the served folder's own mode is the host's).
    QStringList way;
    // Climbs from the script's folder to just below `top`. With top /srv/cgi and file
    // /srv/cgi/a/b/x.pl, `way` becomes /srv/cgi/a, /srv/cgi/a/b. The slash added to the prefix
    // keeps /srv/cgi-old from passing for a folder below /srv/cgi.
    for (QDir folder = QFileInfo(file).dir();
         !top.isEmpty() && folder.absolutePath().startsWith(top + QLatin1Char('/')) && folder.absolutePath() != top;
         folder.cdUp())
        way.prepend(folder.absolutePath());
    // Outermost folder first, so the one reported is where the server's walk would end.
    for (const QString &folder : std::as_const(way)) {
        if (!QFileInfo(folder).permissions().testFlag(QFile::ExeOther))
            return {Denial::FolderClosed, folder};
    }
    const QFile::Permissions mode = script.permissions();
    if (kind == ServerKind::OwnUser) {
        // The third value becomes ownerMay: true for mode 744, false for 644, and refusal() words
        // the two differently.
        if (!mode.testFlag(QFile::ExeOther))
            return {Denial::NotExecutable, file, mode.testFlag(QFile::ExeOwner)};
        // Mode 711 gets this far: the system may execute it, but perl has to open the script as
        // well.
        if (!mode.testFlag(QFile::ReadOther))
            return {Denial::NotReadable, file};
    } else {
        // suEXEC's own order: the script's folder, the script, then its execute bit.
        if (!way.isEmpty() && writableByOthers(QFileInfo(way.last()).permissions()))
            return {Denial::FolderWritable, way.last()};
        if (writableByOthers(mode))
            return {Denial::Writable, file};
        // Only the owner's bit counts here, so mode 700 passes: suEXEC runs the script as its
        // owner.
        if (!mode.testFlag(QFile::ExeOwner))
            return {Denial::NotExecutable, file, false};
    }
#else
    Q_UNUSED(scriptFile)
    Q_UNUSED(cgiFolder)
    Q_UNUSED(kind)
#endif
    return access;
}

int ServerAccess::status() const
{
    // Denial::None gives 500 too, so look at `denial` before using the number.
    return denial == Denial::FolderClosed ? 403 : 500;
}

StartRefusal ServerAccess::refusal() const
{
    StartRefusal refusal;
#ifndef Q_OS_WIN
    const QString name = QFileInfo(path).fileName();
    const QString serverError = QStringLiteral(
        "Веб-сервер ответил бы «500 Internal Server Error», а в его журнале было бы: ");
    switch (denial) {
    case Denial::None:
        break;
    case Denial::FolderClosed:
        refusal.serverSays = QStringLiteral(
                                 "Веб-сервер ответил бы «403 Forbidden», а в его журнале было бы: (13)Permission "
                                 "denied: … unable to check htaccess file, ensure it is readable and that "
                                 "'%1/' is executable.")
                                 .arg(path);
        refusal.cause = QStringLiteral(
                            "Папка «%1» (режим %2) закрыта для других пользователей, а сервер ищет скрипт от "
                            "своего пользователя и войти в неё не может.")
                            .arg(path, modeOf(path));
        refusal.fix = QStringLiteral("Откройте папку другим пользователям: chmod 755 «%1».").arg(path);
        break;
    case Denial::NotExecutable:
        // Not even the owner may run the file, so this is worded as an ordinary failed start with
        // EACCES.
        if (!ownerMay)
            return explainRefusal(CgiStartFailure(path, EACCES, QStringLiteral("Permission denied")), path);
        refusal.serverSays = serverError + QStringLiteral("(13)Permission denied: exec of '%1' failed.").arg(path);
        refusal.cause = QStringLiteral(
                            "Выполнять файл (режим %1) может только его владелец, а сервер запускает скрипты "
                            "от своего пользователя, не от владельца.")
                            .arg(modeOf(path));
        refusal.fix = QStringLiteral("Сделайте файл исполняемым для всех (chmod 755 %1). ").arg(name) + kCheckFixes;
        break;
    case Denial::NotReadable:
        refusal.serverSays = serverError
                             + QStringLiteral("Can't open perl script \"%1\": Permission denied.").arg(path);
        refusal.cause = QStringLiteral("Файл (режим %1) не доступен на чтение другим пользователям: сервер запускает "
                                       "скрипт от своего пользователя, и perl не может его прочитать.")
                            .arg(modeOf(path));
        refusal.fix = QStringLiteral("Сделайте файл доступным на чтение всем (chmod 755 %1). ").arg(name) + kCheckFixes;
        break;
    case Denial::Writable:
        // Does not use serverError, because this message goes to suEXEC's log and not to the web
        // server's.
        refusal.serverSays = QStringLiteral(
                                 "Веб-сервер ответил бы «500 Internal Server Error», а в журнале suEXEC было "
                                 "бы: file is writable by others: (%1).")
                                 .arg(path);
        refusal.cause = QStringLiteral("Файл (режим %1) доступен на запись группе или всем: suEXEC не запускает такие "
                                       "скрипты.")
                            .arg(modeOf(path));
        refusal.fix = QStringLiteral("Оставьте запись только владельцу (chmod 755 %1). ").arg(name) + kCheckFixes;
        break;
    case Denial::FolderWritable:
        refusal.serverSays = QStringLiteral(
                                 "Веб-сервер ответил бы «500 Internal Server Error», а в журнале suEXEC было "
                                 "бы: directory is writable by others: (%1).")
                                 .arg(path);
        refusal.cause = QStringLiteral("Папка скрипта «%1» (режим %2) доступна на запись группе или всем: suEXEC не "
                                       "запускает скрипты из таких папок.")
                            .arg(path, modeOf(path));
        refusal.fix = QStringLiteral("Оставьте запись в папку только владельцу: chmod 755 «%1».").arg(path);
        break;
    }
#endif
    return refusal;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "PublishJob.h"

#include "PublishQuestions.h"
#include "SftpFiles.h"
#include "SshLogin.h"
#include "core/Failure.h"
#include "platform/KillPoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Runs one publish as a single sequence over one SFTP session: read the local bytes, log in, check
// the remote folder and name, ask before replacing, upload to a temporary name, rename, stat the
// outcome. A step that fails throws Failure, which run() turns into a Failed result, while
// declining and cancelling are ordinary returns that set their own outcome. The calling thread
// blocks throughout; cancel() reaches it through the atomic m_cancelled, which upload() polls
// between pieces. The session steps are read without a lock, so they have to be set before run().
PublishJob::PublishJob(Request request, PublishQuestions &questions, Events events)
    : m_request(std::move(request)),
      m_questions(questions),
      m_events(std::move(events))
{
    // Calling an empty std::function throws std::bad_function_call, so no-ops stand in and the
    // other methods call both without testing.
    if (!m_events.step)
        m_events.step = [](const QString &) {};
    if (!m_events.progress)
        m_events.progress = [](quint64, quint64) {};
}

QString PublishJob::temporaryName(const QString &fileName)
{
    // One fixed name per script: an upload cut short by a kill is overwritten and renamed away
    // by the next publish, so none is left behind for good.
    return QLatin1Char('.') + fileName + QStringLiteral(".korvel-upload");
}

QByteArray PublishJob::uploadBytes(QByteArray bytes, bool toLf)
{
    if (!toLf)
        return bytes;
    // Pairs go first: "a\r\nb\rc" becomes "a\nb\nc". Replacing lone CRs first would turn each CR
    // LF into two line ends.
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    return bytes;
}

PublishJob::Result PublishJob::run()
{
    // publish() fills this in place, so what it had set before throwing, such as passwordRejected,
    // is still in the Failed result.
    Result result;
    try {
        publish(result);
    } catch (const Failure &failure) {
        result.outcome = Outcome::Failed;
        result.message = failure.description();
    }
    return result;
}

void PublishJob::publish(Result &result)
{
    const PublishTarget &target = m_request.target;
    const QString fileName = QFileInfo(m_request.localPath).fileName();
    QFile local(m_request.localPath);
    if (!local.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Не удалось прочитать %1: %2")
                          .arg(QDir::toNativeSeparators(m_request.localPath), local.errorString()));
    // Converted before anything is sent, so the progress total, the size check and the final
    // message all count the uploaded bytes, not those on the local disk.
    const QByteArray bytes = uploadBytes(local.readAll(), target.toLf);
    local.close();

    SshLogin login;
    result.password = m_request.password;
    try {
        login.open(target, m_request.knownHosts, m_request.connectSeconds, m_questions, result.password,
                   m_events.step);
    } catch (const Failure &) {
        // Only a rejected password is dropped; a failure of another kind leaves it in the result
        // for the next try.
        result.passwordRejected = login.passwordRejected();
        if (result.passwordRejected)
            result.password.clear();
        throw;
    }
    SftpFiles files(login.session());

    const std::optional<SftpFiles::Attributes> folder = files.stat(target.remoteFolder);
    if (!folder)
        throw Failure(QStringLiteral("На сервере нет папки %1.").arg(target.remoteFolder));
    if (!folder->isFolder)
        throw Failure(QStringLiteral("%1 на сервере не папка.").arg(target.remoteFolder));

    const QString remotePath = target.remotePath(fileName);
    // A link in the script's place leads to a file of whoever made it: the new script would
    // become a link to what it names. Refused, with the reason.
    if (const std::optional<SftpFiles::Attributes> own = files.lstat(remotePath); own && own->isLink)
        throw Failure(QStringLiteral("%1 на сервере — символическая ссылка, а не файл: Korvel не публикует через "
                                     "ссылки. Удалите её на сервере или опубликуйте в папку, где лежит сам файл.")
                          .arg(remotePath));
    // Links are ruled out by now, so this describes the file itself. An empty `old` means a first
    // upload: no question is asked.
    const std::optional<SftpFiles::Attributes> old = files.stat(remotePath);
    if (old && !confirmReplace(files, old->stamp, remotePath, fileName)) {
        result.outcome = Outcome::Declined;
        result.message = QStringLiteral("Публикация отменена: %1 на сервере оставлен как есть.").arg(remotePath);
        return;
    }

    const QString temporaryPath = target.remotePath(temporaryName(fileName));
    // Whatever has that name now, a file left by a publish cut short or a link someone put
    // there, goes (a link is removed, never what it names); the upload then makes the name anew.
    files.removeQuietly(temporaryPath);
    // The rename puts a new file in the old one's place, so the old mode has to be carried over
    // here: a 0600 script that is not marked executable stays 0600.
    const unsigned mode = target.executable ? 0755u : (old ? old->permissions : 0644u);
    // Comes after the question, so a declined publish never gets here, and before the temporary
    // file is made.
    if (m_beforeUpload)
        m_beforeUpload(files);
    try {
        // False means cancelled and nothing else; errors arrive as Failure below. Both ways the
        // temporary file is removed.
        if (!upload(files, bytes, temporaryPath, mode)) {
            files.removeQuietly(temporaryPath);
            result.outcome = Outcome::Cancelled;
            result.message = QStringLiteral("Публикация прервана: %1 на сервере остался прежним.").arg(remotePath);
            return;
        }
        // The mode is printed in base 8, so 0755 (493 in decimal) reads as 755.
        m_events.step(QStringLiteral("Размер совпал (%1 байт), права %2.").arg(bytes.size()).arg(mode, 3, 8, QLatin1Char('0')));
        bool atomic = true;
        // The last look at m_cancelled is at the end of upload(): a cancel that comes from here on
        // changes nothing.
        files.replace(temporaryPath, remotePath, atomic);
        if (!atomic)
            m_events.step(QStringLiteral("Сервер не умеет заменять файл за один шаг: старый убран перед переименованием."));
    } catch (const Failure &) {
        files.removeQuietly(temporaryPath);
        throw;
    }
    const std::optional<SftpFiles::Attributes> now = files.stat(remotePath);
    if (!now)
        throw Failure(QStringLiteral("После переименования %1 на сервере не найден.").arg(remotePath));
    // Taken from the server after the rename, since confirmReplace() will compare it with the
    // server's own size and mtime next time.
    result.stamp = now->stamp;
    result.outcome = Outcome::Published;
    result.message = QStringLiteral("Опубликован %1 → %2:%3 (%4 байт%5).")
                         .arg(fileName, target.host, remotePath)
                         .arg(bytes.size())
                         .arg(target.toLf ? QStringLiteral(", концы строк LF") : QString());
    // The session belongs to locals of publish(), so the callback must not keep `files` after it
    // returns.
    if (m_published)
        m_published(files);
}

bool PublishJob::confirmReplace(SftpFiles &files, const RemoteStamp &now, const QString &remotePath,
                                const QString &fileName)
{
    // Both size and mtime must match to skip the question. A file of the same size but a newer
    // mtime is asked about, and so is one with no stamp from here.
    const std::optional<RemoteStamp> &last = m_request.lastStamp;
    if (last && *last == now)
        return true;
    const QString text =
        last ? QStringLiteral("Файл на сервере изменён после последней публикации отсюда:\n%1\n"
                              "было %2 байт, теперь %3 байт.\n\nЗаменить его файлом %4?")
                   .arg(remotePath)
                   .arg(last->size)
                   .arg(now.size)
                   .arg(fileName)
             : QStringLiteral("На сервере уже есть %1 (%2 байт), и отсюда он ещё не публиковался.\n\n"
                              "Заменить его файлом %3?")
                   .arg(remotePath)
                   .arg(now.size)
                   .arg(fileName);
    // The limit itself is still read: 33554432 bytes are fetched, one byte more is only asked
    // about.
    if (now.size > kServerCopyAtMost)
        return m_questions.replaceRemote(text);
    m_events.step(QStringLiteral("Чтение копии %1 с сервера (%2 байт)…").arg(remotePath).arg(now.size));
    QByteArray serverCopy;
    try {
        serverCopy = files.readAll(remotePath, kServerCopyAtMost);
    } catch (const Failure &failure) {
        // One the account may replace but not read (or that grew meanwhile) is only asked about.
        m_events.step(failure.description());
        return m_questions.replaceRemote(text);
    }
    return m_questions.replaceServerCopy(text, serverCopy);
}

bool PublishJob::upload(SftpFiles &files, const QByteArray &bytes, const QString &temporaryPath, unsigned mode)
{
    m_events.step(QStringLiteral("Передача %1 байт во временный %2…").arg(bytes.size()).arg(temporaryPath));
    files.createNew(temporaryPath);
    const quint64 total = quint64(bytes.size());
    quint64 sent = 0;
    m_events.progress(0, total);
    // 150000 bytes go as 65536, 65536 and 18928. An empty script skips the loop and is still
    // created and finished with a total of 0.
    while (sent < total) {
        if (m_cancelled)
            return false;
        const qsizetype piece = qMin<qsizetype>(kPiece, qsizetype(total - sent));
        files.write(bytes.constData() + sent, piece);
        sent += quint64(piece);
        m_events.progress(sent, total);
        killPoint("publish-upload");
    }
    // Catches a cancel made during the last piece, or with an empty script, before the file is
    // finished.
    if (m_cancelled)
        return false;
    files.finish(total, mode);
    return true;
}

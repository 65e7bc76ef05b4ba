// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServedPage.h"

#include "PageRequest.h"
#include "SftpFiles.h"
#include "SshLogin.h"

#include "core/Failure.h"

// Follows one script through a publish: beforeUpload() marks where the error log ends,
// afterPublish() requests the page and on a 5xx reads what the log gained since that mark.
// Everything gathers in m_report.
ServedPage::ServedPage(const PublishTarget &target, const QString &fileName, int seconds)
    : m_target(target),
      m_fileName(fileName),
      m_seconds(seconds)
{
    m_report.url = PageRequest::pageUrl(target.publicAddress, fileName);
}

void ServedPage::beforeUpload(SftpFiles &files)
{
    m_report.mark = ServerLog::mark(files, m_target.errorLog);
}

void ServedPage::afterPublish(SftpFiles &files)
{
    if (!m_target.requestAfterPublish)
        return;
    m_report.requested = true;
    const PageRequest::Answer answer = PageRequest::get(m_report.url, m_seconds);
    m_report.status = answer.status;
    m_report.requestError = answer.error;
    // An answer below 500 leaves the log unread.
    if (answer.status >= 500)
        readLog(files);
}

void ServedPage::readLog(SftpFiles &files)
{
    m_report.logProblem.clear();
    // Without a mark there is no point to read from, so the reason it is missing becomes the log's
    // problem.
    if (!m_report.mark.found) {
        m_report.logProblem = m_report.mark.problem;
        return;
    }
    try {
        const QByteArray added = ServerLog::since(files, m_report.mark);
        m_report.lines = ServerLog::linesAbout(added, m_target.remotePath(m_fileName));
        m_report.logRead = true;
    } catch (const Failure &failure) {
        m_report.logProblem = failure.description();
    }
}

void ServedPage::readLogAgain(const QString &knownHosts, PublishQuestions &questions, QString &password)
{
    // Declared before `files`, so the SFTP object is destroyed first, while its session still
    // exists.
    SshLogin login;
    login.open(m_target, knownHosts, m_seconds, questions, password, [](const QString &) {});
    SftpFiles files(login.session());
    readLog(files);
}

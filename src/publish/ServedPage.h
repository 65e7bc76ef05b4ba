// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PublishTarget.h"
#include "ServerLog.h"

#include <QList>
#include <QString>

class PublishQuestions;
class SftpFiles;

// The page as the server serves it, once a publish has put the script in place: its public
// address, one GET of it (unless the target says not to; it runs the script once more on the
// live server) and, on a 5xx, what the server's error log gained since just before the upload
// about this script. Runs on the publish's thread with its SFTP session (PublishJob's events).
class ServedPage
{
public:
    struct Report
    {
        QString url;
        bool requested = false;
        int status = 0;
        QString requestError;
        ServerLog::Mark mark;
        bool logRead = false;
        QString logProblem;
        QList<ServerLog::Line> lines;
    };

    ServedPage(const PublishTarget &target, const QString &fileName, int seconds = 10);

    // Just before the upload: where the error log ends.
    void beforeUpload(SftpFiles &files);
    // Once the script is in place: the request and, on a 5xx, the log.
    void afterPublish(SftpFiles &files);
    // The log since the mark, whatever the status.
    void readLog(SftpFiles &files);
    // The same later, over a login of its own (asked for from the panel): `password` is the one
    // the run knows, and the one asked for is left in it. Throws a Failure when the login fails.
    void readLogAgain(const QString &knownHosts, PublishQuestions &questions, QString &password);

    const Report &report() const { return m_report; }
    void setMark(const ServerLog::Mark &mark) { m_report.mark = mark; }

private:
    PublishTarget m_target;
    QString m_fileName;
    int m_seconds;
    Report m_report;
};

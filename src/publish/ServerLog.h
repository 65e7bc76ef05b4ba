// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class SftpFiles;

// The web server's error log on the host, read over SFTP: where it ends just before an upload
// (the mark), and after a failed request what was added since, never the whole file.
class ServerLog
{
public:
    // The places a hosting account usually reads its log at, relative to its home.
    static QStringList usualPlaces();

    struct Mark
    {
        QString path;      // as given to SFTP ("logs/error.log": in the account's home)
        QString shownPath; // as the panel names it ("~/logs/error.log")
        quint64 offset = 0;
        bool found = false;
        bool guessed = false; // not named by the target: one of the usual places
        QString problem;      // not found: why, plainly
    };
    // The log named by `named`, else the first of the usual places that is there.
    static Mark mark(SftpFiles &files, const QString &named);

    struct Line
    {
        QString text;
        int line = 0; // of the script, from "at /remote/x.cgi line 12."; 0: none named
    };
    // What the log gained since `mark`, at most `most` bytes (a log that shrank since, rotated,
    // is read from its start).
    static QByteArray since(SftpFiles &files, const Mark &mark, qsizetype most = 256 * 1024);
    // The lines of `log` that name the script at `remotePath`, with the script's line where the
    // message gives one.
    static QList<Line> linesAbout(const QByteArray &log, const QString &remotePath);
};

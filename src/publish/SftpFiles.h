// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PublishTarget.h"

#include <QString>
#include <optional>

struct ssh_session_struct;
struct sftp_session_struct;
struct sftp_file_struct;

// The SFTP side of a logged-in SSH session: what a publish does to remote files, each call
// throwing a Failure with the server's own words when it fails.
class SftpFiles
{
public:
    explicit SftpFiles(ssh_session_struct *session);
    ~SftpFiles();
    SftpFiles(const SftpFiles &) = delete;
    SftpFiles &operator=(const SftpFiles &) = delete;

    struct Attributes
    {
        RemoteStamp stamp;
        unsigned permissions = 0;
        bool isFolder = false;
    };
    // Nothing when there is no such file; a failure for any other error.
    std::optional<Attributes> stat(const QString &path);

    // A file open for writing, created or emptied, owner-only until its mode is set.
    void create(const QString &path);
    void write(const char *data, qsizetype size);
    // Flushed to the server's disk where it offers fsync, and closed.
    void finish();
    void chmod(const QString &path, unsigned mode);
    // Over an existing target: atomically where the server offers posix-rename; otherwise the
    // target is removed first (said by `atomic`).
    void replace(const QString &from, const QString &to, bool &atomic);
    // Best effort: for a temporary file after a failure.
    void removeQuietly(const QString &path);

    QString errorText() const;

private:
    static constexpr int kAnswerMs = 60 * 1000;

    void closeFile();
    void posixRename(const QString &from, const QString &to);

    ssh_session_struct *m_session;
    sftp_session_struct *m_sftp;
    sftp_file_struct *m_file = nullptr;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PublishTarget.h"

#include <QString>
#include <optional>

struct ssh_session_struct;
struct sftp_session_struct;
struct sftp_file_struct;
struct sftp_attributes_struct;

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
        bool isLink = false; // from lstat only
    };
    // Nothing when there is no such file; a failure for any other error. stat follows a
    // symbolic link, lstat tells of the link itself.
    std::optional<Attributes> stat(const QString &path);
    std::optional<Attributes> lstat(const QString &path);

    // A new file open for writing, owner-only until its mode is set. Never an existing name:
    // one that another user put there, a link to a file of theirs choosing above all, makes it
    // fail, so nothing is written through it.
    void createNew(const QString &path);
    void write(const char *data, qsizetype size);
    // On the open file itself, so no name that changes meanwhile can lead elsewhere: checks
    // that it holds `size` bytes, gives it `mode`, flushes it to the server's disk where the
    // server offers fsync, and closes it.
    void finish(quint64 size, unsigned mode);
    // Over an existing target: atomically where the server offers posix-rename; otherwise the
    // target is removed first (said by `atomic`).
    void replace(const QString &from, const QString &to, bool &atomic);
    // At most `most` bytes of the file at `path` from `offset` on (the file's end: none).
    QByteArray readFrom(const QString &path, quint64 offset, qsizetype most);

    // Best effort: for a temporary file after a failure.
    void removeQuietly(const QString &path);
    // The whole content of the file at `path`, read on a handle of its own; a failure when it
    // cannot be read or holds more than `atMost` bytes.
    QByteArray readAll(const QString &path, quint64 atMost);

    QString errorText() const;

private:
    static constexpr int kAnswerMs = 60 * 1000;

    void closeFile();
    std::optional<Attributes> attributes(sftp_attributes_struct *attributes, const QString &path);
    void posixRename(const QString &from, const QString &to);
    void setOpenFileMode(unsigned mode);
    // Sends the request `body` (its type, id and fields) on the SFTP channel and reads its
    // status; throws `failed` with the server's words in its %1 unless that is OK.
    void statusRequest(const QByteArray &body, const QString &failed);

    ssh_session_struct *m_session;
    sftp_session_struct *m_sftp;
    sftp_file_struct *m_file = nullptr;
};

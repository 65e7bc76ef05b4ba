// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PublishTarget.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class PublishQuestions;
class SftpFiles;

// One publish of a saved script to its target over SFTP, start to end, on whatever thread
// runs it (a blocking call: the window runs it on a thread of its own). The script's bytes
// (with LF line ends when the target asks for them; the local file is never touched) go to a
// temporary name in the remote folder, are checked by size, get their mode and only then are
// renamed over the remote script, atomically where the server offers posix-rename: a dropped
// connection or a kill leaves the old remote script whole. A remote script that changed since
// the last publish from here is asked about first, its content at hand for the question.
class PublishJob
{
public:
    struct Request
    {
        PublishTarget target;
        QString localPath;
        QString knownHosts;
        // What the last publish from here left on the server, if it did.
        std::optional<RemoteStamp> lastStamp;
        // The password this run already knows for the target, if any.
        QString password;
        int connectSeconds = 15;
    };

    struct Events
    {
        std::function<void(const QString &)> step;
        std::function<void(quint64 sent, quint64 total)> progress;
    };

    enum class Outcome { Published, Declined, Cancelled, Failed };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString message;
        // Published: what the server now holds, for the next publish's comparison.
        std::optional<RemoteStamp> stamp;
        // The password the login used (to keep for the run), empty when it was rejected.
        QString password;
        bool passwordRejected = false;
    };

    PublishJob(Request request, PublishQuestions &questions, Events events);

    // Called on the job's thread with its SFTP session: just before the upload, and once the
    // script is in place (what ServedPage does after a publish). Set before run().
    using SessionStep = std::function<void(SftpFiles &)>;
    void setSessionSteps(SessionStep beforeUpload, SessionStep published)
    {
        m_beforeUpload = std::move(beforeUpload);
        m_published = std::move(published);
    }

    Result run();
    // From any thread: the upload stops at its next piece and the temporary file is removed.
    void cancel() { m_cancelled = true; }

    // The name the upload takes in the remote folder until it is renamed over `fileName`.
    static QString temporaryName(const QString &fileName);
    // The bytes as uploaded: CR LF and lone CR made LF when `toLf`.
    static QByteArray uploadBytes(QByteArray bytes, bool toLf);

    static constexpr qsizetype kPiece = 64 * 1024;
    // A remote file up to this size is read before the question about it, for the user to
    // compare or take; a larger one is only asked about.
    static constexpr quint64 kServerCopyAtMost = 32 * 1024 * 1024;

private:
    void publish(Result &result);
    bool confirmReplace(SftpFiles &files, const RemoteStamp &now, const QString &remotePath, const QString &fileName);
    bool upload(SftpFiles &files, const QByteArray &bytes, const QString &temporaryPath, unsigned mode);

    Request m_request;
    PublishQuestions &m_questions;
    Events m_events;
    std::atomic_bool m_cancelled{false};
    SessionStep m_beforeUpload;
    SessionStep m_published;
};

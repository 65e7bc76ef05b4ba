#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

// One run of a CGI script as a child process, driven from the thread that made it without an
// event loop: the request body goes to its standard input, its standard output is read piece
// by piece as it comes (never gathered: a piece is read only when the last one has been
// passed on), its standard error is kept for the log. The run ends at its deadline or when
// `stop` becomes true, and the child is killed then.
class CgiRunner
{
public:
    enum class Read { Data, End, TimedOut, Stopped };

    // Standard error past this is dropped, with a note: the log is for reading.
    static constexpr qsizetype kErrorsKept = 256 * 1024;

    CgiRunner(QDeadlineTimer deadline, const std::atomic_bool &stop);
    ~CgiRunner();

    // Starts `perl` with `arguments` in `folder`. Throws a Failure when it cannot start.
    void start(const QString &perl, const QStringList &arguments, const QString &folder,
               const QProcessEnvironment &environment, const QByteArray &body);

    // Waits for the next piece of standard output.
    Read read(QByteArray *piece);

    // Standard error received since the last call.
    QString takeErrors();
    // The same as the script wrote it; adds to `dropped` how many bytes past kErrorsKept were not kept.
    QByteArray takeErrorBytes(qsizetype *dropped);

    void kill();

private:
    void collectErrors();

    QDeadlineTimer m_deadline;
    const std::atomic_bool &m_stop;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_errors;
    qsizetype m_errorsKept = 0;
    qsizetype m_errorsDropped = 0;
};

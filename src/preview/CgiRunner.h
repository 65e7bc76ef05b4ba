// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CgiHeaderBlock.h"
#include "core/Failure.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

// What starts: the program (the script file itself when it runs as a server runs it), its
// arguments after the program's own name, the working folder and the whole environment.
struct CgiLaunch
{
    QString program;
    QStringList arguments;
    QString folder;
    QProcessEnvironment environment;
};

// The system refused to start the program: `code` is its errno (GetLastError() on Windows),
// `systemText` the system's own words for it as a server's log shows them.
class CgiStartFailure : public Failure
{
public:
    CgiStartFailure(const QString &program, int code, const QString &systemText);
    int code() const { return m_code; }
    const QString &systemText() const { return m_systemText; }

private:
    int m_code;
    QString m_systemText;
};

// One run of a CGI script as a child process, driven from the thread that made it without an
// event loop: the request body goes to its standard input, its standard output is read piece
// by piece as it comes (never gathered: a piece is read only when the last one has been
// passed on), its standard error is kept for the log. The run ends at its deadline or when
// `stop` becomes true.
//
// Ending the run ends whatever the child started too, however it went: a child in a session
// or process group of its own included. On Linux the child runs below a DescendantGuard, its
// descendants' subreaper, which also ends them all when this program ends, by SIGKILL too; on
// Windows in a job object that kills them when its last handle closes. The child inherits no
// descriptor but its three pipes, and the default disposition of every signal, whatever the
// program has ignored or blocked.
class CgiRunner
{
public:
    enum class Read { Data, End, TimedOut, Stopped };

    // Standard error past this is dropped, with a note: the log is for reading.
    static constexpr qsizetype kErrorsKept = 256 * 1024;

    CgiRunner(QDeadlineTimer deadline, const std::atomic_bool &stop);
    ~CgiRunner();

    // From now on the deadline is an idle limit, as a web server's: it starts again, `ms`
    // long, whenever the child writes to its standard output.
    void restartDeadlineOnOutput(int ms) { m_idleMs = ms; }

    // Throws CgiStartFailure when the system will not start the program.
    void start(const CgiLaunch &launch, const QByteArray &body);

    // Waits for the next piece of standard output.
    Read read(QByteArray *piece);

    // Feeds `block` the output until it is complete or malformed (Data or End then), or the
    // run ends early (TimedOut or Stopped).
    Read readHeaders(CgiHeaderBlock &block);

    // Waits until the child itself has ended (End), what it writes to its standard output
    // dropped meanwhile, or until the run ends early (TimedOut or Stopped). Its descendants
    // may run on until kill().
    Read waitForExit();
    // The child's exit code once it has ended so; -1 when a signal ended it, or before its end.
    int exitCode() const;

    // Standard error received since the last call.
    QString takeErrors();
    // The same as the script wrote it; adds to `dropped` how many bytes past kErrorsKept were not kept.
    QByteArray takeErrorBytes(qsizetype *dropped);

    // Ends the child and every process it started.
    void kill();

private:
    struct Native;
    // Moves what the child wrote to its standard error so far into m_errors.
    void collectErrors();
    void keepErrors(const QByteArray &errors);
    // Stopped or TimedOut, the child killed, when the run is to end now; else Data.
    Read endsEarly();
    // How long the next wait may last.
    int waitSlice() const;
    // The child wrote to its standard output: an idle limit starts again.
    void outputCame();

    QDeadlineTimer m_deadline;
    int m_idleMs = 0;
    const std::atomic_bool &m_stop;
    std::unique_ptr<Native> d;
    QByteArray m_errors;
    qsizetype m_errorsKept = 0;
    qsizetype m_errorsDropped = 0;
};

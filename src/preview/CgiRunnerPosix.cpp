// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX child: started under a DescendantGuard, which holds every process the script
// starts and hands the system's own refusal (errno) of executing the file back to the caller.
#include "CgiRunner.h"

#include "DescendantGuard.h"

#include <QFile>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qsizetype kPiece = 64 * 1024;

// The system's text for `error` in the C locale, as a server's log has it ("No such file or
// directory"), whatever language the program speaks.
QString systemText(int error)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return QString::fromLocal8Bit(c ? strerror_l(error, c) : strerror(error));
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Blocks on nothing: the runner polls.
void nonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what there is; false at the end of the stream.
bool drain(int fd, QByteArray &into, qsizetype most)
{
    char buffer[16 * 1024];
    while (into.size() < most) {
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(qMin<qsizetype>(sizeof buffer, most - into.size())));
        if (got > 0) {
            into.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0; // EAGAIN: more may come; 0: the end
    }
    return true;
}

} // namespace

struct CgiRunner::Native
{
    DescendantGuard guard;
    bool started = false;
    int status = -1; // the program's wait status, once it has ended
    int in = -1;
    int out = -1;
    int err = -1;
    QByteArray body;
    qsizetype bodyWritten = 0;
    bool outEnded = false;

    void writeBody()
    {
        while (in >= 0 && bodyWritten < body.size()) {
            const ssize_t put = ::write(in, body.constData() + bodyWritten, static_cast<size_t>(body.size() - bodyWritten));
            if (put > 0) {
                bodyWritten += put;
            } else if (put < 0 && errno == EINTR) {
                continue;
            } else if (put < 0 && errno == EAGAIN) {
                return;
            } else {
                break; // the script closed its standard input: the rest is not wanted
            }
        }
        closeFd(in);
    }
};

CgiRunner::CgiRunner(QDeadlineTimer deadline, const std::atomic_bool &stop)
    : m_deadline(deadline),
      m_stop(stop),
      d(std::make_unique<Native>())
{
    // A script that ends before it has read its body must not end the program with SIGPIPE
    // (the child gets the default again).
    static const bool ignored = (std::signal(SIGPIPE, SIG_IGN), true);
    Q_UNUSED(ignored);
}

CgiRunner::~CgiRunner()
{
    kill();
}

void CgiRunner::start(const CgiLaunch &launch, const QByteArray &body)
{
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw CgiStartFailure(launch.program, errno, systemText(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(in[0]), ::close(in[1]);
        throw CgiStartFailure(launch.program, error, systemText(error));
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        throw CgiStartFailure(launch.program, error, systemText(error));
    }

    const QByteArray folder = QFile::encodeName(launch.folder);
    const QByteArray program = QFile::encodeName(launch.program);
    std::vector<QByteArray> words{program};
    for (const QString &argument : launch.arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> pairs;
    for (const QString &pair : launch.environment.toStringList())
        pairs.push_back(pair.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &pair : pairs)
        envp.push_back(pair.data());
    envp.push_back(nullptr);

    // The child gets these three alone: every other descriptor, the client's socket and those
    // of other requests among them, stays with the program (most are not close-on-exec: the
    // HTTP library's sockets).
    const DescendantGuard::Start what{program.constData(),
                                      argv.data(),
                                      envp.data(),
                                      folder.isEmpty() ? nullptr : folder.constData(),
                                      in[0],
                                      out[1],
                                      err[1]};
    const int error = d->guard.start(what);
    ::close(in[0]), ::close(out[1]), ::close(err[1]);
    if (error != 0) {
        ::close(in[1]), ::close(out[0]), ::close(err[0]);
        throw CgiStartFailure(launch.program, error, systemText(error));
    }
    d->started = true;
    d->in = in[1];
    d->out = out[0];
    d->err = err[0];
    nonBlocking(d->in);
    nonBlocking(d->out);
    nonBlocking(d->err);
    // Written as the script reads it, while its output is read: a script that reads
    // nothing cannot block the server.
    d->body = body;
    d->writeBody();
}

void CgiRunner::collectErrors()
{
    if (d->err < 0)
        return;
    QByteArray errors;
    if (!drain(d->err, errors, kErrorsKept + kPiece))
        closeFd(d->err);
    keepErrors(errors);
}

CgiRunner::Read CgiRunner::read(QByteArray *piece)
{
    for (;;) {
        collectErrors();
        if (d->out >= 0) {
            QByteArray got;
            const bool more = drain(d->out, got, kPiece);
            if (!more) {
                closeFd(d->out);
                d->outEnded = true;
            }
            if (!got.isEmpty()) {
                *piece = got;
                outputCame();
                return Read::Data;
            }
        }
        if (d->outEnded) {
            collectErrors();
            return Read::End;
        }
        if (const Read early = endsEarly(); early != Read::Data)
            return early;
        pollfd fds[3] = {{d->out, POLLIN, 0}, {d->err, POLLIN, 0}, {d->in, POLLOUT, 0}};
        ::poll(fds, 3, waitSlice());
        if (fds[2].revents)
            d->writeBody();
    }
}

CgiRunner::Read CgiRunner::waitForExit()
{
    for (;;) {
        collectErrors();
        if (d->out >= 0) {
            QByteArray dropped;
            if (!drain(d->out, dropped, kPiece))
                closeFd(d->out);
        }
        if (d->guard.ended(&d->status)) {
            collectErrors();
            return Read::End;
        }
        if (const Read early = endsEarly(); early != Read::Data)
            return early;
        pollfd fds[4] = {{d->out, POLLIN, 0}, {d->err, POLLIN, 0}, {d->in, POLLOUT, 0}, {d->guard.notices(), POLLIN, 0}};
        ::poll(fds, 4, waitSlice());
        if (fds[2].revents)
            d->writeBody();
    }
}

int CgiRunner::exitCode() const
{
    return d->status >= 0 && WIFEXITED(d->status) ? WEXITSTATUS(d->status) : -1;
}

void CgiRunner::kill()
{
    if (!d || !d->started)
        return;
    d->guard.ended(&d->status);
    d->guard.end();
    d->started = false;
    collectErrors();
    closeFd(d->in);
    closeFd(d->out);
    closeFd(d->err);
}

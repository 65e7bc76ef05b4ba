// SPDX-License-Identifier: GPL-3.0-or-later
#include "SshExec.h"

#include "SshLibrary.h"

#include "core/ShellQuote.h"

#include <QString>

namespace {

// Runs one command on a channel of its own: open, request, send the input, send its end, then read
// both streams in turn until the end or the deadline. Failures are returned in the Result and not
// thrown, and output gathered before a stop is kept. The holder closes and frees the channel on
// every return, while the session stays the caller's.
struct ChannelHolder
{
    ssh_channel channel = nullptr;
    ~ChannelHolder()
    {
        if (channel == nullptr)
            return;
        libssh().ssh_channel_close(channel);
        libssh().ssh_channel_free(channel);
    }
};

QString said(ssh_session session)
{
    return QString::fromUtf8(libssh().ssh_get_error(session));
}

// What is waiting on one of the channel's streams, within `ms`; false at its end or a failure.
bool readSome(ssh_channel channel, bool errors, int ms, QByteArray &into)
{
    char buffer[16 * 1024];
    const int n = libssh().ssh_channel_read_timeout(channel, buffer, sizeof buffer, errors ? 1 : 0, ms);
    if (n > 0)
        into.append(buffer, n);
    // Zero means that nothing came in time, which is no reason to stop; only a negative count is.
    return n >= 0;
}

} // namespace

SshExec::Result SshExec::runWords(ssh_session_struct *session, const QByteArrayList &words, const QByteArray &input,
                                  QDeadlineTimer deadline)
{
    return run(session, ShellQuote::command(words), input, deadline);
}

SshExec::Result SshExec::run(ssh_session_struct *session, const QByteArray &shellCode, const QByteArray &input,
                             QDeadlineTimer deadline)
{
    Result result;
    ChannelHolder holder;
    holder.channel = libssh().ssh_channel_new(session);
    if (holder.channel == nullptr || libssh().ssh_channel_open_session(holder.channel) != SSH_OK) {
        result.failure = said(session);
        return result;
    }
    if (libssh().ssh_channel_request_exec(holder.channel, shellCode.constData()) != SSH_OK) {
        result.failure = said(session);
        return result;
    }
    // From here on `failure` stays empty; `finished` and `exitStatus` tell how the command went.
    result.ran = true;
    for (qsizetype sent = 0; sent < input.size();) {
        const int written = libssh().ssh_channel_write(holder.channel, input.constData() + sent,
                                                       uint32_t(qMin<qsizetype>(input.size() - sent, 32 * 1024)));
        if (written <= 0)
            break; // the command stopped reading: what it said tells why
        sent += written;
    }
    // A command that reads its input to the end would wait forever without this.
    libssh().ssh_channel_send_eof(holder.channel);
    while (!deadline.hasExpired()) {
        // Short waits let both streams be drained in turn, so a command filling one of them is not
        // held up. With 20 ms left the wait is 20, with 3000 it is 50.
        const int wait = int(qBound(qint64(1), deadline.remainingTime(), qint64(50)));
        if (!readSome(holder.channel, false, wait, result.output) || !readSome(holder.channel, true, 0, result.errors))
            break;
        if (libssh().ssh_channel_is_eof(holder.channel)) {
            // What came before the end and is not read yet.
            for (qsizetype had = -1; had != result.output.size() + result.errors.size();) {
                // Repeats until a pass adds nothing; starting from -1 guarantees at least one
                // pass.
                had = result.output.size() + result.errors.size();
                readSome(holder.channel, false, 0, result.output);
                readSome(holder.channel, true, 0, result.errors);
            }
            result.finished = true;
            break;
        }
    }
    // Without a finished command the status stays -1, as there is none to ask for.
    if (result.finished)
        result.exitStatus = libssh().ssh_channel_get_exit_status(holder.channel);
    return result;
}

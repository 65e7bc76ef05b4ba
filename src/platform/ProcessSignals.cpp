// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ProcessSignals {

void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

#ifdef Q_OS_UNIX
namespace {

// The signal handler may only write to a pipe; the event loop reads it (the self-pipe way).
int g_terminationPipe[2] = {-1, -1};

void terminationArrived(int)
{
    const char byte = 1;
    (void)!::write(g_terminationPipe[1], &byte, 1);
}

} // namespace
#endif

void onTermination(QObject *context, std::function<void()> ended)
{
#ifdef Q_OS_UNIX
    if (g_terminationPipe[0] < 0) {
        if (::pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return; // SIGTERM then ends the process as it always did
    }
    auto *notifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [ended = std::move(ended)] {
        char bytes[16];
        while (::read(g_terminationPipe[0], bytes, sizeof bytes) > 0) {
        }
        ended();
    });
    struct sigaction action {};
    action.sa_handler = terminationArrived;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
#else
    Q_UNUSED(context);
    Q_UNUSED(ended);
#endif
}

} // namespace ProcessSignals

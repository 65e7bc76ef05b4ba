// SPDX-License-Identifier: GPL-3.0-or-later
#include "DescendantGuard.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Everything from here to start() runs in the forked guard: async-signal-safe calls only (no
// allocation, no lock, no stdio), since another thread may have held any lock at the fork.
namespace {

// Set by the guard's handler of the signals that tell it to end.
volatile sig_atomic_t g_told = 0;

void toldToEnd(int)
{
    g_told = 1;
}

// Only wakes the guard's wait up.
void childEnded(int) {}

void tell(int control, int value)
{
    while (::write(control, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

// A decimal number of `text` up to its terminating zero; 0 when it is not one.
pid_t numberIn(const char *text)
{
    pid_t number = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return 0;
        number = number * 10 + (*text - '0');
    }
    return number;
}

// The parent of process `name` (a folder of /proc, open as `proc`) from its stat line, where
// the parent follows the state after the last ')' (the command's name may hold any).
pid_t parentOf(int proc, const char *name)
{
    char path[32];
    int at = 0;
    for (const char *c = name; *c && at < 24; ++c)
        path[at++] = *c;
    for (const char *c = "/stat"; *c; ++c)
        path[at++] = *c;
    path[at] = 0;
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char line[512];
    const ssize_t got = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (got <= 0)
        return 0;
    ssize_t close = got - 1;
    while (close >= 0 && line[close] != ')')
        --close;
    pid_t parent = 0;
    for (ssize_t i = close + 4; i >= 4 && i < got && line[i] >= '0' && line[i] <= '9'; ++i)
        parent = parent * 10 + (line[i] - '0'); // ") S 1234 ..."
    return parent;
}

// SIGKILL to every child of the guard, found by the parent in each process's stat: for
// kernels built without /proc/<pid>/task/<tid>/children. False without /proc.
bool killChildrenByScan()
{
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return false;
    const pid_t self = ::getpid();
    alignas(dirent64) char entries[8192];
    ssize_t got;
    while ((got = ::getdents64(proc, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            at += entry->d_reclen;
            const pid_t pid = numberIn(entry->d_name);
            if (pid > 0 && parentOf(proc, entry->d_name) == self)
                ::kill(pid, SIGKILL);
        }
    }
    ::close(proc);
    return true;
}

// SIGKILL to every child of the guard: its own and the orphans it took in as their
// subreaper. False when the system cannot list them. A child not yet reaped keeps its number,
// so no other process is hit.
bool killChildren()
{
    const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return killChildrenByScan();
    char buffer[4096];
    pid_t pid = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] >= '0' && buffer[i] <= '9') {
                pid = pid * 10 + (buffer[i] - '0');
            } else {
                if (pid > 0)
                    ::kill(pid, SIGKILL);
                pid = 0;
            }
        }
    }
    if (pid > 0)
        ::kill(pid, SIGKILL);
    ::close(fd);
    return true;
}

// Closes every descriptor from `first` on: close_range(), or each one /proc lists where the
// kernel lacks it.
void closeFrom(int first)
{
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0)
        return;
    const int fds = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0)
        return;
    alignas(dirent64) char entries[4096];
    ssize_t got;
    while ((got = ::getdents64(fds, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            at += entry->d_reclen;
            const pid_t fd = numberIn(entry->d_name);
            if (fd >= first && fd != fds)
                ::close(fd);
        }
    }
    ::close(fds);
}

void setAll(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &action, nullptr); // SIGKILL, SIGSTOP and the C library's own refuse
}

// The program, forked by the guard: its group, signals and folder, then execve(). The
// system's refusal goes back to the guard on `report`.
[[noreturn]] void runProgram(const DescendantGuard::Start &start, int report)
{
    ::setpgid(0, 0);
    setAll(SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!start.folder || ::chdir(start.folder) == 0)
        ::execve(start.path, start.argv, start.envp);
    tell(report, errno);
    ::_exit(127);
}

// Kills every process below the guard and reaps them: a process whose parent dies comes to the
// guard, its subreaper, and is killed in the next round; the rounds end when none is left.
[[noreturn]] void endAll(pid_t program, bool programReaped)
{
    if (!programReaped) {
        // At once for most: its group cannot have passed to another while it is unreaped.
        ::kill(-program, SIGKILL);
        ::kill(program, SIGKILL);
    }
    for (;;) {
        const bool listed = killChildren();
        const pid_t pid = ::waitpid(-1, nullptr, listed ? 0 : WNOHANG);
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid <= 0)
            break; // none left; or, with no list, none more ended
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        } // those that died with it, before the next list
    }
    ::_exit(0);
}

[[noreturn]] void runGuard(const DescendantGuard::Start &start, int control)
{
    // Every handler of this program's back to the default; all signals blocked but while the
    // guard waits, where SIGCHLD wakes it and the signals that end a process tell it to end.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    setAll(SIG_DFL);
    struct sigaction action = {};
    action.sa_handler = toldToEnd;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        ::sigaction(sig, &action, nullptr);
    action.sa_handler = childEnded;
    ::sigaction(SIGCHLD, &action, nullptr);
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &action, nullptr);
    // Out of the terminal's group: a Ctrl+C reaches this program, whose end then ends the guard.
    ::setpgid(0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    ::prctl(PR_SET_NAME, "korvel-guard", 0, 0, 0); // what the process list shows

    // The program's three descriptors at 0, 1 and 2, the control socket at 3, nothing else:
    // first each out of the way of the others.
    int fds[4] = {start.in, start.out, start.err, control};
    for (int &fd : fds) {
        fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 4);
        if (fd < 0) {
            tell(control, errno);
            ::_exit(127);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (::dup2(fds[i], i) < 0) {
            tell(fds[3], errno);
            ::_exit(127);
        }
    }
    if (::dup3(fds[3], 3, O_CLOEXEC) < 0) {
        tell(fds[3], errno);
        ::_exit(127);
    }
    control = 3;
    closeFrom(4);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        tell(control, errno);
        ::_exit(127);
    }
    const pid_t program = ::_Fork();
    if (program == 0)
        runProgram(start, report[1]);
    const int forkError = errno;
    ::close(report[1]);
    // The pipes' ends are the program's alone: the caller sees their end when it lets go.
    ::close(0), ::close(1), ::close(2);
    if (program < 0) {
        tell(control, forkError);
        ::_exit(127);
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got != sizeof error)
        error = 0; // closed by the exec
    tell(control, error);
    if (error != 0)
        endAll(program, false);

    sigset_t none;
    sigemptyset(&none);
    bool reaped = false;
    for (;;) {
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (pid == program) {
                reaped = true;
                tell(control, status);
            }
        }
        if (g_told)
            break;
        pollfd wait = {control, POLLIN, 0};
        if (::ppoll(&wait, 1, nullptr, &none) > 0)
            break; // the caller closed its end, or ended: nothing else ever comes
    }
    endAll(program, reaped);
}

} // namespace

int DescendantGuard::start(const Start &start)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return errno;
    const pid_t pid = ::_Fork();
    if (pid == 0)
        runGuard(start, pair[1]);
    const int forkError = errno;
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        return forkError;
    }
    m_guard = pid;
    m_control = pair[0];
    int error = 0;
    ssize_t got;
    while ((got = ::read(m_control, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got != sizeof error)
        error = ECHILD; // the guard ended before it could say
    if (error != 0) {
        end();
        return error;
    }
    return 0;
}

bool DescendantGuard::ended(int *status)
{
    if (!m_ended && m_control >= 0) {
        int value = 0;
        const ssize_t got = ::recv(m_control, &value, sizeof value, MSG_DONTWAIT);
        if (got == sizeof value || got == 0) {
            m_ended = true;
            m_status = got == 0 ? SIGKILL : value; // the guard itself was killed
        }
    }
    if (m_ended)
        *status = m_status;
    return m_ended;
}

void DescendantGuard::end()
{
    if (m_guard <= 0)
        return;
    ::close(m_control);
    m_control = -1;
    while (::waitpid(m_guard, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_guard = -1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

// POSIX: a program run under a guard, a process of our own forked for the run. A process
// group does not hold a script's children: one that calls setsid() or setpgid() leaves it. The
// guard makes itself their child subreaper (Linux), so that every descendant of the program,
// whatever session or group it moves to, stays below it; it starts the program, reports how it
// ended, and when told to end (its control socket closed: by end(), or by the kernel when this
// program ends in any way, SIGKILL included) or sent SIGTERM, SIGHUP or SIGINT, it kills every
// process below it, reaps them and exits.
//
// This program has threads, so the forked guard calls only async-signal-safe functions, on
// what start() was handed, prepared before the fork. Korvel itself is not made the subreaper:
// the browser QProcess::startDetached leaves behind would become its child and need a reaper
// that never takes a QProcess's exit from it.
class DescendantGuard
{
public:
    // The program's start, each word ready for execve().
    struct Start
    {
        const char *path;
        char *const *argv;
        char *const *envp;
        const char *folder; // its working folder, or nullptr for this one's
        int in, out, err;   // its standard input, output and error; start() leaves them open
    };

    DescendantGuard() = default;
    DescendantGuard(const DescendantGuard &) = delete;
    DescendantGuard &operator=(const DescendantGuard &) = delete;
    ~DescendantGuard() { end(); }

    // Starts the guard and the program, in a process group of its own with every signal at
    // its default and none blocked, and only the three descriptors. Gives 0, or the errno with
    // which the system refused the start (exec's own: EACCES, ENOEXEC, ENOENT...; the folder's).
    int start(const Start &start);

    // Readable when the guard has news for ended(); -1 when there is no guard.
    int notices() const { return m_control; }

    // True once the program has ended, its wait status in `*status`; never waits.
    bool ended(int *status);

    // Ends the program and every process below the guard, and waits until the guard has reaped
    // them all and ended.
    void end();

private:
    pid_t m_guard = -1;
    int m_control = -1;
    bool m_ended = false;
    int m_status = 0;
};

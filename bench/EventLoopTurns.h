// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

// The longest turn of the event loop (the largest gap between two ticks of a 1 ms timer), in
// ms, while `command` runs and then until `busy` is false and `tailMs` more have passed.
inline double longestTurn(const std::function<void()> &command, const std::function<bool()> &busy, int tailMs = 0)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer ping;
    ping.setInterval(1);
    QObject::connect(&ping, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ping.start();
    QCoreApplication::processEvents();
    // From the command on.
    last = clock.nsecsElapsed();
    longest = 0;
    command();
    while (busy() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer tail;
    tail.start();
    while (tail.elapsed() < tailMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

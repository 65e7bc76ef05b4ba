// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the CGI script SCRIPT as Preview does, with no time limit, and waits until it has
// ended: a program for the tests to kill by SIGKILL while the script runs.
#include "preview/CgiRunner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QFileInfo script(QString::fromLocal8Bit(argv[1]));
    const std::atomic_bool stop{false};
    CgiRunner runner(QDeadlineTimer(QDeadlineTimer::Forever), stop);
    try {
        runner.start({script.absoluteFilePath(), {}, script.absolutePath(), QProcessEnvironment()}, QByteArray());
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 3;
    }
    QByteArray piece;
    while (runner.read(&piece) == CgiRunner::Read::Data) {
    }
    return 0;
}

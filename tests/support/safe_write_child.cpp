// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a document of SIZE bytes of 'n' over PATH, as the program's Save does, with the file
// size limited to LIMIT bytes (0: no limit), as a program that hits a quota half-way would.
// KORVEL_KILL_AT in the environment names a step of the save at which it dies by SIGKILL.
// Prints the failure's text and ends with 3 when the save fails.
#include "core/Failure.h"
#include "document/DocumentFile.h"
#include "platform/ProcessSignals.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    ProcessSignals::ignoreFileSizeSignal();
    const rlim_t limit = std::strtoull(argv[3], nullptr, 10);
    const rlimit fileSize{limit, limit};
    if (limit > 0 && setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        return 2;
    try {
        DocumentFile::write(QString::fromLocal8Bit(argv[1]), QByteArray(std::atoi(argv[2]), 'n'), LineEnd::Lf,
                            TextEncoding::Utf8);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 3;
    }
    return 0;
}

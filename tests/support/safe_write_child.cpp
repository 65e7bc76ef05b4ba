// Writes a document of SIZE bytes over PATH with the file size limited to LIMIT bytes, as a
// program that hits a full disk or a quota half-way would. Prints the failure's text.
#include "document/DocumentFile.h"
#include "core/Failure.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    std::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead of ending us
    const rlim_t limit = std::strtoull(argv[3], nullptr, 10);
    const rlimit fileSize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        return 2;
    try {
        DocumentFile::write(QString::fromLocal8Bit(argv[1]), QByteArray(std::atoi(argv[2]), 'n'),
                            LineEnd::Lf, TextEncoding::Utf8);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 3;
    }
    return 0;
}

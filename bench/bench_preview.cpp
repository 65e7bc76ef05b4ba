// SPDX-License-Identifier: GPL-3.0-or-later
// The preview server under a flood: ten requests at once, and one script printing 50 MB.
#include <numeric>
// Prints the program's resident memory (VmRSS) before, at its highest and after, and the time
// of the 50 MB answer against perl writing the same bytes to /dev/null (a ratio).
#include "preview/PreviewServer.h"
#include "support/PreviewVisit.h"
#include "support/ResidentMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Measures how much memory and time the preview server needs for heavy script output, with the
// HTTP client running in the same process as the server. A generated script prints as many
// megabytes as its query string asks for. One visit to the one-time address yields a cookie that
// every later request reuses. While ten parallel requests and then one large one run, a watcher
// thread keeps the highest memory reading in an atomic. The large answer is finally compared with
// running the same script directly.
std::string enter(PreviewServer &server, const QString &script)
{
    return PreviewVisit::enter(server.oneTimeAddress(script)).cookie;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("flood.cgi"));
    // One block is 65536 bytes, so 16 blocks make a megabyte: a query string of 5 prints 80
    // blocks, or 5242880 bytes. An empty or zero query falls back to 50.
    QFile file(script);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
        return 1;
    // $ENV{QUERY_STRING} megabytes of output.
    file.write("print \"Content-Type: application/octet-stream\\n\\n\";\nmy $b = 'x' x 65536;\n"
               "print $b for 1 .. 16 * ($ENV{QUERY_STRING} || 50);\n");
    // Closing flushes the buffered text, so perl finds the whole script on disk when a request
    // runs it.
    file.close();

    PreviewServer server;
    server.setFolders(dir.path(), dir.path());
    server.start();
    const std::string cookie = enter(server, QStringLiteral("flood.cgi"));
    std::atomic<qint64> highest{residentKb()};
    std::atomic_bool done{false};
    // Once started, this thread alone writes the peak, so its separate load and store cannot lose
    // an update. A spike shorter than the 5 ms pause can go unnoticed.
    std::thread watch([&] {
        while (!done) {
            highest = std::max(highest.load(), residentKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto fetch = [&](int megabytes, qint64 *received) {
        httplib::Client cli("127.0.0.1", server.port());
        cli.set_read_timeout(120);
        const std::string path = "/cgi-bin/flood.cgi?" + std::to_string(megabytes);
        // The receiver counts each chunk and drops it. Keeping the bodies would add the client's
        // own copies to the resident memory being measured.
        auto res = cli.Get(path.c_str(), {{"Cookie", cookie}, {"Host", server.hostHeader().toStdString()}}, [&](const char *, size_t n) {
            *received += static_cast<qint64>(n);
            return true;
        });
        // A request without a response gives 0, which can never be counted as a 200.
        return res ? res->status : 0;
    };

    const qint64 before = residentKb();
    std::vector<std::thread> ten;
    std::vector<qint64> received(10, 0);
    std::vector<int> status(10, 0);
    QElapsedTimer parallel;
    parallel.start();
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own slots, and the vectors keep their size, so no lock is needed.
    for (int i = 0; i < 10; ++i)
        ten.emplace_back([&, i] { status[i] = fetch(5, &received[i]); });
    for (std::thread &t : ten)
        t.join();
    const qint64 parallelMs = parallel.elapsed();
    const qint64 afterTen = residentKb();
    const int answered = static_cast<int>(std::count(status.begin(), status.end(), 200));

    qint64 big = 0;
    QElapsedTimer served;
    served.start();
    const int bigStatus = fetch(50, &big);
    const qint64 servedMs = served.elapsed();
    // The watcher loops until this flag is set, so it must come before the join.
    done = true;
    watch.join();

    QElapsedTimer direct;
    direct.start();
    QProcess perl;
    perl.setStandardOutputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUERY_STRING"), QStringLiteral("50"));
    perl.setProcessEnvironment(env);
    perl.start(QStandardPaths::findExecutable(QStringLiteral("perl")), {script});
    perl.waitForFinished(-1);
    // At least 1 ms, since this is the divisor of the ratio: 500 ms served against 250 ms direct
    // prints 2.00.
    const qint64 directMs = std::max<qint64>(1, direct.elapsed());

    std::printf("| measure | figure |\n|---|---|\n");
    std::printf("| ten requests at once, 5 MB each: answered with 200 | %d of 10 (%lld MB in all, %lld ms) |\n",
                answered, std::accumulate(received.begin(), received.end(), qint64(0)) / (1024 * 1024), parallelMs);
    std::printf("| one 50 MB answer: status, bytes | %d, %lld |\n", bigStatus, big);
    std::printf("| resident memory before / after the ten / highest | %lld / %lld / %lld kB |\n", before, afterTen,
                highest.load());
    std::printf("| growth at the highest | %lld kB |\n", highest.load() - before);
    std::printf("| 50 MB through the server vs perl to /dev/null | %.2f (%lld ms / %lld ms) |\n",
                double(servedMs) / double(directMs), servedMs, directMs);
    // Only the statuses decide the exit code; slow or memory-hungry runs still end with 0.
    return answered == 10 && bigStatus == 200 ? 0 : 1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// A prototype of the preview server on libmicrohttpd (Debian's libmicrohttpd-dev), to measure
// that library against the connection attacks beside the preview server itself: the same
// Host and cookie check, the same script run (CgiRunner, the server's meta-variables), the
// answer streamed, with only the library's own guards: a connection limit, an idle timeout,
// poll() for descriptors past 1023, a thread for each connection (so that a handler may wait
// for its script, as the preview's do). Not part of the program.
//
//   bench_mhd_server [CONNECTION-LIMIT [TIMEOUT-SECONDS]] FOLDER
//
// Serves FOLDER's scripts at /cgi-bin/; prints "PORT HOST COOKIE" and runs until its standard
// input ends.
#include "preview/CgiEnvironment.h"
#include "preview/CgiHeaderBlock.h"
#include "preview/CgiRunner.h"
#include "preview/ScriptStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <string>

namespace {

struct Site
{
    QString folder;
    std::string host;
    std::string cookie;
    std::atomic_bool stop{false};
};

struct Run
{
    std::unique_ptr<CgiRunner> runner;
    QByteArray pending;
};

ssize_t readOutput(void *cls, uint64_t, char *buffer, size_t most)
{
    auto *run = static_cast<Run *>(cls);
    if (run->pending.isEmpty()) {
        switch (run->runner->read(&run->pending)) {
        case CgiRunner::Read::Data:
            break;
        case CgiRunner::Read::End:
            return MHD_CONTENT_READER_END_OF_STREAM;
        case CgiRunner::Read::TimedOut:
        case CgiRunner::Read::Stopped:
            return MHD_CONTENT_READER_END_WITH_ERROR; // the chunked answer ends without its last chunk
        }
    }
    const size_t size = std::min<size_t>(most, static_cast<size_t>(run->pending.size()));
    std::memcpy(buffer, run->pending.constData(), size);
    run->pending.remove(0, static_cast<qsizetype>(size));
    return static_cast<ssize_t>(size);
}

void endRun(void *cls)
{
    delete static_cast<Run *>(cls);
}

MHD_Result page(MHD_Connection *connection, unsigned status, const char *text)
{
    MHD_Response *response = MHD_create_response_from_buffer(std::strlen(text), const_cast<char *>(text),
                                                             MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, "Content-Type", "text/plain");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result answer(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                  const char *, size_t *uploadSize, void **state)
{
    auto *site = static_cast<Site *>(cls);
    if (*state == nullptr) { // the head is in; the body (if any) comes in the next calls
        *state = site;
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        *uploadSize = 0;
        return MHD_YES;
    }
    const char *host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
    const char *cookie = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Cookie");
    if (!host || site->host != host || !cookie || std::strstr(cookie, site->cookie.c_str()) == nullptr)
        return page(connection, 403, "forbidden\n");
    const QString path = QString::fromUtf8(url);
    if (!path.startsWith(QLatin1String("/cgi-bin/")))
        return page(connection, 404, "not found\n");
    const QString name = path.mid(9);
    const QString file = QDir(site->folder).filePath(name);
    CgiRequest request;
    request.method = method;
    request.remoteAddress = "127.0.0.1";
    request.serverAddress = "127.0.0.1";
    request.serverName = QByteArray::fromStdString(site->host).split(':').first();
    request.uri = url;
    CgiTarget target{QStringLiteral("/cgi-bin/") + name, file, site->folder, QString(), site->folder};
    auto *run = new Run;
    run->runner = std::make_unique<CgiRunner>(QDeadlineTimer(30 * 1000), site->stop);
    CgiHeaderBlock block;
    try {
        const QProcessEnvironment env =
            cgiEnvironment(request, target, baseEnvironment(RunStyle::AsServer), "korvel_preview");
        run->runner->start(scriptLaunch(ScriptRunSettings(), file, env), QByteArray());
        run->runner->readHeaders(block);
    } catch (const Failure &) {
        delete run;
        return page(connection, 500, "not started\n");
    }
    if (block.state() != CgiHeaderBlock::State::Complete) {
        delete run;
        return page(connection, 500, "bad headers\n");
    }
    run->pending = block.takeRest();
    MHD_Response *response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, readOutput, run, endRun);
    for (const auto &[header, value] : block.headers())
        MHD_add_response_header(response, header.constData(), value.constData());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(block.status()), response);
    MHD_destroy_response(response);
    return queued;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [CONNECTION-LIMIT [TIMEOUT-SECONDS]] FOLDER\n", argv[0]);
        return 2;
    }
    Site site;
    site.folder = QString::fromLocal8Bit(argv[argc - 1]);
    const unsigned limit = argc > 2 ? static_cast<unsigned>(std::atoi(argv[1])) : 256;
    const unsigned timeout = argc > 3 ? static_cast<unsigned>(std::atoi(argv[2])) : 5;
    const quint64 secret = QRandomGenerator::system()->generate64();
    site.cookie = "korvel_preview=" + std::to_string(secret);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    MHD_Daemon *daemon = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ERROR_LOG, 0, nullptr,
        nullptr, answer, &site, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_LIMIT, limit,
        MHD_OPTION_CONNECTION_TIMEOUT, timeout, MHD_OPTION_LISTEN_BACKLOG_SIZE, static_cast<unsigned>(SOMAXCONN),
        MHD_OPTION_END);
    if (!daemon)
        return 1;
    const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    const int port = info ? info->port : 0;
    site.host = "prototype.localhost:" + std::to_string(port);
    std::printf("%d %s %s\n", port, site.host.c_str(), site.cookie.c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    site.stop = true;
    MHD_stop_daemon(daemon);
    return 0;
}

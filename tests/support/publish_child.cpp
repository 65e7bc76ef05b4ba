// SPDX-License-Identifier: GPL-3.0-or-later
// Publishes LOCAL to HOST:PORT as USER into FOLDER with KEY, trusting only KNOWN_HOSTS, as the
// program's Publish does, with no questions answered. KORVEL_KILL_AT=publish-upload in the
// environment makes it die by SIGKILL in the middle of the upload. Prints the failure's text
// and ends with 3 when the publish fails.
#include "publish/PublishJob.h"
#include "publish/PublishQuestions.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

struct NoAnswers : PublishQuestions
{
    bool trustNewHost(const QString &) override { return false; }
    std::optional<QString> secret(const QString &) override { return std::nullopt; }
    bool replaceRemote(const QString &) override { return true; }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 8)
        return 2;
    PublishJob::Request request;
    request.target.host = args[1];
    request.target.port = args[2].toInt();
    request.target.user = args[3];
    request.target.remoteFolder = args[4];
    request.target.keyFile = args[5];
    request.localPath = args[6];
    request.knownHosts = args[7];
    NoAnswers answers;
    PublishJob job(request, answers, {});
    const PublishJob::Result result = job.run();
    if (result.outcome == PublishJob::Outcome::Published)
        return 0;
    std::fprintf(stderr, "%s\n", qPrintable(result.message));
    return 3;
}

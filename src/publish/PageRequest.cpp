// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageRequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QUrl>

#include <httplib.h>

namespace {

#ifndef _WIN32
// korvel_https_get of the korvel-https module (publish/HttpsModule.cpp).
using KorvelHttpsGet = int (*)(const char *origin, const char *target, int seconds, const char *caFile, char *error,
                               int errorSize);
// Looked up as text at run time, so neither compiler nor linker notices when this name or the
// signature above differs from the module's.
constexpr const char *kKorvelHttpsGet = "korvel_https_get";

// The https module, in lib/korvel/plugins beside the program's folder (build/lib/korvel/plugins
// for the build's programs and tests, /usr/lib/korvel/plugins for the installed one: a folder
// below the package's own, so that no ldconfig runs for it); loaded once, never unloaded.
KorvelHttpsGet httpsGet(QString &error)
{
    static QLibrary module;
    // A failed load leaves the library unloaded, so the next https request tries again; after a
    // success this block is skipped.
    if (!module.isLoaded()) {
        module.setFileName(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("../lib/korvel/plugins/korvel-https")));
        if (!module.load()) {
            error = QStringLiteral("https недоступен: %1").arg(module.errorString());
            return nullptr;
        }
    }
    const auto get = reinterpret_cast<KorvelHttpsGet>(module.resolve(kKorvelHttpsGet));
    if (get == nullptr)
        error = QStringLiteral("https недоступен: в %1 нет %2").arg(module.fileName(), QLatin1String(kKorvelHttpsGet));
    return get;
}
#endif

} // namespace

QString PageRequest::pageUrl(const QString &publicUrl, const QString &fileName)
{
    QString base = publicUrl.trimmed();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // Slashes, "?" and "#" in the name are encoded too, so it stays one path segment: "a b.pl"
    // becomes "a%20b.pl".
    return base + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

PageRequest::Answer PageRequest::get(const QString &url, int seconds)
{
    Answer answer;
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        answer.error = QStringLiteral("адрес «%1» не http и не https").arg(url);
        return answer;
    }
    // port() is -1 when the address names none; the origin then has no port and the scheme's
    // default applies.
    const std::string origin = (scheme + QStringLiteral("://") + parsed.host()
                                + (parsed.port() > 0 ? QStringLiteral(":%1").arg(parsed.port()) : QString()))
                                   .toStdString();
    // The path and query stay percent-encoded, as the request line needs them; a "#" fragment is
    // not sent.
    QString target = parsed.path(QUrl::FullyEncoded);
    if (target.isEmpty())
        target = QStringLiteral("/");
    if (parsed.hasQuery())
        target += QLatin1Char('?') + parsed.query(QUrl::FullyEncoded);
    if (scheme == QLatin1String("https")) {
#ifdef _WIN32
        answer.error = QStringLiteral("https в сборке для Windows пока не поддерживается");
#else
        // On null, httpsGet has already put the reason in the answer's error, and the status stays
        // 0.
        if (const KorvelHttpsGet get = httpsGet(answer.error)) {
            char said[512] = {};
            // The temporary strings live until the call returns. An unset SSL_CERT_FILE gives an
            // empty string, which the module takes as no file given.
            answer.status = get(origin.c_str(), target.toStdString().c_str(), seconds,
                                qgetenv("SSL_CERT_FILE").constData(), said, int(sizeof said));
            if (answer.status == 0)
                answer.error = QString::fromUtf8(said);
        }
#endif
        return answer;
    }
    httplib::Client client(origin);
    client.set_connection_timeout(seconds);
    client.set_read_timeout(seconds);
    client.set_write_timeout(seconds);
    const httplib::Result result = client.Get(target.toStdString());
    // False means that no response came; a 404 or 500 is a response and goes back as the status.
    if (!result) {
        answer.error = QString::fromStdString(httplib::to_string(result.error()));
        return answer;
    }
    answer.status = result->status;
    return answer;
}

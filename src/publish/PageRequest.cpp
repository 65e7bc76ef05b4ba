// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageRequest.h"

#include <QUrl>

#include <httplib.h>

QString PageRequest::pageUrl(const QString &publicUrl, const QString &fileName)
{
    QString base = publicUrl.trimmed();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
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
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
    if (scheme == QLatin1String("https")) {
        answer.error = QStringLiteral("эта сборка Korvel не умеет https");
        return answer;
    }
#endif
    const std::string origin = (scheme + QStringLiteral("://") + parsed.host()
                                + (parsed.port() > 0 ? QStringLiteral(":%1").arg(parsed.port()) : QString()))
                                   .toStdString();
    httplib::Client client(origin);
    client.set_connection_timeout(seconds);
    client.set_read_timeout(seconds);
    client.set_write_timeout(seconds);
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    if (const QByteArray file = qgetenv("SSL_CERT_FILE"); !file.isEmpty())
        client.set_ca_cert_path(file.toStdString());
    client.enable_server_certificate_verification(true);
#endif
    QString target = parsed.path(QUrl::FullyEncoded);
    if (target.isEmpty())
        target = QStringLiteral("/");
    if (parsed.hasQuery())
        target += QLatin1Char('?') + parsed.query(QUrl::FullyEncoded);
    const httplib::Result result = client.Get(target.toStdString());
    if (!result) {
        answer.error = QString::fromStdString(httplib::to_string(result.error()));
        return answer;
    }
    answer.status = result->status;
    return answer;
}

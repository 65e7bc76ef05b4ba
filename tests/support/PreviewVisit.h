// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a browser does with the preview's handed-over address, through cpp-httplib's client:
// connects to 127.0.0.1 (browsers resolve "<name>.localhost" there themselves) naming the
// server's host, hands the key in, keeps the cookie and follows the page's refresh.

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <httplib.h>

struct PreviewVisit
{
    int status = 0;      // of the key's answer
    std::string cookie;  // "korvel_preview=<secret>", empty when none was set
    std::string target;  // where the answer's page leads on
    std::string host;    // the Host header the server wants
    int port = 0;

    // The address in a page HandoffPage wrote.
    static QString addressInPage(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression refresh(QStringLiteral("content=\"0;url=([^\"]+)\""));
        return refresh.match(QString::fromUtf8(file.readAll())).captured(1);
    }

    static PreviewVisit enter(const QString &address)
    {
        PreviewVisit visit;
        const QUrl url(address);
        visit.port = url.port();
        visit.host = url.host().toStdString() + ':' + std::to_string(visit.port);
        httplib::Client cli("127.0.0.1", visit.port);
        cli.set_read_timeout(60);
        const auto res = cli.Get(url.path().toStdString().c_str(), {{"Host", visit.host}});
        if (!res)
            return visit;
        visit.status = res->status;
        const std::string setCookie = res->get_header_value("Set-Cookie");
        visit.cookie = setCookie.substr(0, setCookie.find(';'));
        static const QRegularExpression refresh(QStringLiteral("content=\"0;url=([^\"]+)\""));
        visit.target = refresh.match(QString::fromStdString(res->body)).captured(1).toStdString();
        return visit;
    }

    // GET of the page the key led to, with the cookie, as the browser's next step.
    httplib::Result follow() const { return get(target); }

    // GET of `path` (with its query, sent as it is) with the cookie, as a link would be followed.
    httplib::Result get(const std::string &path) const
    {
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(60);
        return cli.Get(path.c_str(), {{"Host", host}, {"Cookie", cookie}});
    }

    // The same as HEAD.
    httplib::Result head(const std::string &path) const
    {
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(60);
        return cli.Head(path.c_str(), {{"Host", host}, {"Cookie", cookie}});
    }
};

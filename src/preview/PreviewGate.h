// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>

// Who may use the preview server. The browser is handed a one-time key in a file only the
// user can read (see HandoffPage); the server trades the key for a cookie whose secret is new
// with each key, so a secret seen once is worth nothing at the next Preview.
//
// The server answers only under a host name of its own, "<random>.localhost", which
// browsers resolve to the loopback address themselves. A cookie is sent to every port of the
// host it came from, and other users of the machine may listen on other ports of 127.0.0.1;
// under a name no one else knows, the cookie reaches no one else's port unless the page
// itself asks for its own name at another port, and as a site of its own the name keeps
// SameSite=Strict meaningful (every port of 127.0.0.1 is one site). A name and a cookie
// caught that way let no one else in: the server answers only the user's own programs
// (LoopbackPeer). A request must name that host (a page whose domain was rebound to
// 127.0.0.1 names its own), bring the cookie, and come from the server's own pages unless it
// is a top-level navigation from no page or another site. Safe to use from several threads.
class PreviewGate
{
public:
    static constexpr const char *kCookieName = "korvel_preview";
    // The path under which a key is handed in: "/.korvel/enter/<key>".
    static constexpr const char *kEnterPath = "/.korvel/enter/";

    PreviewGate();

    // "<random>.localhost", the same for as long as the gate lives.
    QByteArray hostName() const { return m_hostName; }
    // The Host header the server accepts: "<random>.localhost:<port>".
    void setPort(quint16 port);
    bool hostAllowed(const QByteArray &host) const;
    // "http://<random>.localhost:<port>"
    QByteArray origin() const;

    // What a request says of the page that made it (its Origin and Sec-Fetch-* headers, empty
    // when it sent none): whether it may be answered. A request from another origin (another
    // port of the same host included) is refused, unless it is the browser going to an
    // address at the top level (a link followed from another site, an address typed, the
    // handed-over key) and not from another port of the same host.
    struct Provenance
    {
        QByteArray method;
        QByteArray origin;
        QByteArray fetchSite;
        QByteArray fetchMode;
        QByteArray fetchDest;
    };
    bool provenanceAllowed(const Provenance &request) const;

    // A new key that leads once to `target` (a path on the server, such as "/cgi-bin/a.cgi").
    QByteArray issueKey(const QString &target);
    // A key not used before: its target and the Set-Cookie value with a new secret, which
    // from then on is the only one let in. The key is gone from then on.
    struct Admission
    {
        QString target;
        QByteArray setCookie;
    };
    std::optional<Admission> redeem(const QByteArray &key);

    // Whether a Cookie header holds the server's cookie with its present secret.
    bool cookieAllowed(const QByteArray &cookieHeader) const;

    static QByteArray randomSecret();

private:
    const QByteArray m_hostName;
    QByteArray m_secret;
    QByteArray m_host;
    mutable QMutex m_mutex;
    QHash<QByteArray, QString> m_keys;
};

#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>

// Who may use the preview server. The browser's first address carries a random key that
// works once (a command line can be read by every user in the process list); the server
// trades it for a cookie with a second secret, which only that browser has. A request must
// bring the cookie, and name the server's own address in its Host header (a page whose
// domain name was rebound to 127.0.0.1 names its own). Safe to use from several threads.
class PreviewGate
{
public:
    static constexpr const char *kCookieName = "korvel_preview";
    // The path under which a key is handed in: "/.korvel/enter/<key>".
    static constexpr const char *kEnterPath = "/.korvel/enter/";

    PreviewGate();

    // The Host header the server accepts: "127.0.0.1:<port>".
    void setPort(quint16 port);
    bool hostAllowed(const QByteArray &host) const;

    // A new key that leads once to `target` (a path on the server, such as "/cgi-bin/a.cgi").
    QByteArray issueKey(const QString &target);
    // The target of a key not used before; the key is gone from then on.
    std::optional<QString> redeem(const QByteArray &key);

    // Whether a Cookie header holds the server's cookie with its secret.
    bool cookieAllowed(const QByteArray &cookieHeader) const;
    // The Set-Cookie value that hands the secret to the browser.
    QByteArray setCookieValue() const;

private:
    static QByteArray randomSecret();

    QByteArray m_secret;
    QByteArray m_host;
    mutable QMutex m_mutex;
    QHash<QByteArray, QString> m_keys;
};

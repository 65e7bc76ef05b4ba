// SPDX-License-Identifier: GPL-3.0-or-later
#include "CgiEnvironment.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Builds the environment a CGI script is started with. serverBaseEnvironment() gives the small set
// a server passes on; cgiEnvironment() copies the base it is handed, clears request variables out
// of it, sets those of the server, script and request, and last turns the request's headers into
// variables. The clearing has to come first, because later steps set some variables only when the
// request has them and join repeated headers to what is already there. Bytes from the request
// become text through latin(), one character for each byte, so no byte is rejected.
QString latin(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// "User-Agent" becomes "HTTP_USER_AGENT".
QString metaName(const QByteArray &header)
{
    QByteArray name = header.toUpper();
    name.replace('-', '_');
    return QStringLiteral("HTTP_") + latin(name);
}

// Splits at semicolons, trims each piece and drops empty ones and the hidden name's. With `hidden`
// "k", "a=1;k=2; kk=3" gives "a=1; kk=3": the '=' in the comparison keeps names that merely begin
// alike.
QByteArray withoutCookie(const QByteArray &cookies, const QByteArray &hidden)
{
    QList<QByteArray> kept;
    for (const QByteArray &cookie : cookies.split(';')) {
        if (!cookie.trimmed().startsWith(hidden + '=') && !cookie.trimmed().isEmpty())
            kept.append(cookie.trimmed());
    }
    return kept.join("; ");
}

} // namespace

// Starts from an empty environment, not a copy of the program's, so a variable not named here does
// not reach the script. On Windows a name that is unset or empty is left out.
QProcessEnvironment serverBaseEnvironment()
{
    QProcessEnvironment env;
#ifdef Q_OS_WIN
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"SystemRoot", "PATH", "TEMP"}) {
        const QString value = own.value(QLatin1String(name));
        if (!value.isEmpty())
            env.insert(QLatin1String(name), value);
    }
#else
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
#endif
    return env;
}

QProcessEnvironment cgiEnvironment(const CgiRequest &request, const CgiTarget &target, const QProcessEnvironment &base,
                                   const QByteArray &hiddenCookie)
{
    QProcessEnvironment env = base;
    // The names come from `base` while the removal is done in `env`, so the list being walked does
    // not change.
    for (const QString &name : base.keys()) {
        if (name.startsWith(QLatin1String("HTTP_")))
            env.remove(name);
    }
    // These are set further down only under a condition, or not at all; a value left from `base`
    // would otherwise pass for this request's.
    const char *meta[] = {"AUTH_TYPE",       "CONTENT_LENGTH", "CONTENT_TYPE", "PATH_INFO",
                          "PATH_TRANSLATED", "REMOTE_IDENT",   "REMOTE_USER"};
    for (const char *name : meta)
        env.remove(QLatin1String(name));

    env.insert(QStringLiteral("GATEWAY_INTERFACE"), QStringLiteral("CGI/1.1"));
    env.insert(QStringLiteral("SERVER_SOFTWARE"), QStringLiteral("Korvel/" KORVEL_VERSION));
    // As Apache 2.4 with mod_cgi gives them: the name the request used (UseCanonicalName Off),
    // no REMOTE_HOST (HostnameLookups Off), the raw REQUEST_URI, ScriptAlias's context.
    env.insert(QStringLiteral("SERVER_NAME"), request.serverName.isEmpty() ? QStringLiteral("127.0.0.1")
                                                                           : latin(request.serverName));
    env.insert(QStringLiteral("SERVER_ADDR"), request.serverAddress.isEmpty() ? QStringLiteral("127.0.0.1")
                                                                              : latin(request.serverAddress));
    env.insert(QStringLiteral("SERVER_PORT"), QString::number(request.serverPort));
    env.insert(QStringLiteral("SERVER_PROTOCOL"), QStringLiteral("HTTP/1.1"));
    env.insert(QStringLiteral("SERVER_SIGNATURE"), QString());
    env.insert(QStringLiteral("REQUEST_METHOD"), latin(request.method));
    env.insert(QStringLiteral("REQUEST_SCHEME"), QStringLiteral("http"));
    env.insert(QStringLiteral("REQUEST_URI"), latin(request.uri));
    env.insert(QStringLiteral("QUERY_STRING"), latin(request.query));
    env.insert(QStringLiteral("SCRIPT_NAME"), target.scriptName);
    env.insert(QStringLiteral("SCRIPT_FILENAME"), QDir::toNativeSeparators(target.scriptFile));
    env.insert(QStringLiteral("CONTEXT_PREFIX"), QStringLiteral("/cgi-bin/"));
    // An empty cgiFolder means the script's own folder. The slash added below makes "/srv/cgi-bin"
    // into "/srv/cgi-bin/", the form that matches the prefix "/cgi-bin/".
    const QString cgiFolder = target.cgiFolder.isEmpty() ? QFileInfo(target.scriptFile).absolutePath() : target.cgiFolder;
    env.insert(QStringLiteral("CONTEXT_DOCUMENT_ROOT"), QDir::toNativeSeparators(cgiFolder + QLatin1Char('/')));
    env.insert(QStringLiteral("REMOTE_ADDR"), latin(request.remoteAddress));
    env.insert(QStringLiteral("REMOTE_PORT"), QString::number(request.remotePort));
    env.insert(QStringLiteral("DOCUMENT_ROOT"), QDir::toNativeSeparators(target.documentRoot));
    // Both variables stay absent when nothing followed the script's name. Otherwise the root
    // "/srv/www" and the path info "/a/b" give PATH_TRANSLATED "/srv/www/a/b"; the path info
    // brings the slash between them.
    if (!target.pathInfo.isEmpty()) {
        env.insert(QStringLiteral("PATH_INFO"), target.pathInfo);
        env.insert(QStringLiteral("PATH_TRANSLATED"),
                   QDir::toNativeSeparators(QDir::cleanPath(target.documentRoot + target.pathInfo)));
    }
    // A request without a body has no CONTENT_LENGTH at all, rather than "0".
    if (request.bodyLength > 0)
        env.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(request.bodyLength));
    // redirectedUrl alone decides whether this run follows a redirect; redirectedFrom is ignored
    // while it is empty. The earlier run's QUERY_STRING arrives as REDIRECT_QUERY_STRING, beside
    // this run's own.
    if (!request.redirectedUrl.isEmpty()) {
        for (const QString &name : request.redirectedFrom.keys())
            env.insert(QStringLiteral("REDIRECT_") + name, request.redirectedFrom.value(name));
        // Set after the loop, so that these two values win over a copied variable that ends up
        // with the same name.
        env.insert(QStringLiteral("REDIRECT_STATUS"), QStringLiteral("200"));
        env.insert(QStringLiteral("REDIRECT_URL"), request.redirectedUrl);
    }

    for (const auto &[name, value] : request.headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            env.insert(QStringLiteral("CONTENT_TYPE"), latin(value));
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0
                   || name.compare("Proxy", Qt::CaseInsensitive) == 0) {
            // The length is the body's own; a Proxy header would become HTTP_PROXY, which
            // HTTP libraries in the script read as their proxy setting ("httpoxy").
            continue;
        } else if (name.compare("Cookie", Qt::CaseInsensitive) == 0) {
            // When the hidden cookie was the only one, HTTP_COOKIE is not set, as if the browser
            // had sent none.
            const QByteArray kept = withoutCookie(value, hiddenCookie);
            if (!kept.isEmpty())
                env.insert(QStringLiteral("HTTP_COOKIE"), latin(kept));
        } else if (name.contains('_')) {
            // Apache 2.4 passes no header whose name has an underscore (it could pass for
            // another's: X_Forwarded vs X-Forwarded); the library's own entries (REMOTE_ADDR...)
            // are among them.
            continue;
        } else {
            // Names differing only in case meet in one variable: "Accept: a" and then "accept: b"
            // give HTTP_ACCEPT "a, b". An inherited HTTP_ACCEPT would be joined in too, had it not
            // been removed at the start.
            const QString meta = metaName(name);
            // Repeated headers are joined with commas, as HTTP allows.
            env.insert(meta, env.contains(meta) ? env.value(meta) + QStringLiteral(", ") + latin(value) : latin(value));
        }
    }
    return env;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>

// What a CGI script is told about the request that runs it.
struct CgiRequest
{
    QByteArray method;
    QByteArray query; // as it came, still encoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray remoteAddress;
    quint16 remotePort = 0;
    QByteArray serverAddress;
    quint16 serverPort = 0;
    QByteArray serverName; // the host the request named, without its port
    QByteArray uri;        // the request's target as it came: path and query, still encoded
    qint64 bodyLength = 0;
    // After a local redirect (Apache's internal redirect), the variables of the run that
    // redirected, given again as REDIRECT_*, and the path it answered (REDIRECT_URL); else empty.
    QProcessEnvironment redirectedFrom;
    QString redirectedUrl;
};

// Which script runs and what it is called in the request.
struct CgiTarget
{
    QString scriptName;   // "/cgi-bin/form.cgi"
    QString scriptFile;   // its full path
    QString cgiFolder;    // the folder served as /cgi-bin/, or empty for the script's own
    QString pathInfo;     // what followed the script's name in the path, decoded, or empty
    QString documentRoot; // the folder the server's other files come from
};

// What a web server gives a script besides the meta-variables: POSIX servers PATH alone, fixed
// at "/usr/local/bin:/usr/bin:/bin" (Apache's default); Windows servers SystemRoot, PATH and
// TEMP, without which programs there cannot start, taken from the program's own.
QProcessEnvironment serverBaseEnvironment();

// The meta-variables of RFC 3875, section 4.1, over `base` (serverBaseEnvironment(), or the
// program's own environment for a run as "perl FILE", so that perl's own variables reach it). Variables of the same names in
// `base` are replaced or dropped, so that nothing of the program's own leaks in as request data.
// `hiddenCookie` is removed from HTTP_COOKIE: the server's own cookie is not the script's.
QProcessEnvironment cgiEnvironment(const CgiRequest &request, const CgiTarget &target, const QProcessEnvironment &base,
                                   const QByteArray &hiddenCookie);

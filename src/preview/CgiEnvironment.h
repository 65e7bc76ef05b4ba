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
    quint16 serverPort = 0;
    qint64 bodyLength = 0;
};

// Which script runs and what it is called in the request.
struct CgiTarget
{
    QString scriptName;   // "/cgi-bin/form.cgi"
    QString scriptFile;   // its full path
    QString pathInfo;     // what followed the script's name in the path, decoded, or empty
    QString documentRoot; // the folder the server's other files come from
};

// The meta-variables of RFC 3875, section 4.1, over `base` (the program's own environment,
// so that PATH and perl's own variables reach the script). Variables of the same names in
// `base` are replaced or dropped, so that nothing of the program's own leaks in as request data.
// `hiddenCookie` is removed from HTTP_COOKIE: the server's own cookie is not the script's.
QProcessEnvironment cgiEnvironment(const CgiRequest &request, const CgiTarget &target, const QProcessEnvironment &base,
                                   const QByteArray &hiddenCookie);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PreviewLogEntry.h"
#include "ScriptStart.h"

#include <QObject>
#include <QString>
#include <memory>

// The preview web server inside the program: HTTP/1.1 on 127.0.0.1 at a free port, through
// cpp-httplib, under a host name of its own (see PreviewGate). It runs the scripts of one
// folder and its subfolders under /cgi-bin/<path> (see CgiBinFolder) as CGI/1.1 (RFC 3875)
// and serves the files of the document
// root; only the browser that was handed a one-time key gets in. Requests are answered on
// threads of their own, so the program's window never waits for a script; each run has a
// time limit, and so has each request's head.
class PreviewServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimeLimit = 30 * 1000;

    explicit PreviewServer(QObject *parent = nullptr);
    ~PreviewServer() override;

    // Where /cgi-bin/ scripts come from and where the other files come from. Either may
    // change while the server runs; a request in progress keeps the ones it started with.
    void setFolders(const QString &scriptFolder, const QString &documentRoot);
    // How scripts start (as a web server starts them, by default, refusing what the server's
    // kind would refuse: see ServerAccess).
    void setRunSettings(const ScriptRunSettings &settings);
    // Milliseconds a script may run before it is killed and the browser gets 504.
    void setTimeLimit(int milliseconds);
    // Milliseconds a client may take to send a request's line and headers before it is
    // cut off (kHeadLimit unless set).
    static constexpr int kHeadLimit = 5 * 1000;
    void setHeadLimit(int milliseconds);

    // Starts listening. Throws a Failure when no port can be had.
    void start();
    // Stops listening, cuts every connection off, ends the scripts that run and waits for
    // the threads (which then have nothing left to wait for).
    void stop();
    bool isRunning() const;
    // How many connections the server holds now (see GuardedHttpServer for its cap).
    int openConnections() const;

    quint16 port() const;
    // "http://<random>.localhost:<port>"
    QString origin() const;
    // "<random>.localhost:<port>", what a request's Host header must say.
    QByteArray hostHeader() const;
    // An address that lets a browser in once and leads it to the script `scriptName` of
    // the script folder ("shop/cart.cgi" for one in a subfolder).
    QString oneTimeAddress(const QString &scriptName);
    // A page that leads a browser to a new one-time address (see HandoffPage), for the
    // browser's command line; removed once the browser has been there, or at stop().
    QString handoffPage(const QString &scriptName);
    // Removes a page that no browser will read (the browser could not be started).
    void dropHandoffPage(const QString &page);

signals:
    // Emitted on the server's threads when a request has been answered.
    void requestServed(const PreviewLogEntry &entry);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

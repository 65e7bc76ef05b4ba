// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreviewServer.h"

#include "CgiEnvironment.h"
#include "CgiHeaderBlock.h"
#include "CgiRunner.h"
#include "GuardedHttpServer.h"
#include "HandoffPage.h"
#include "PreviewGate.h"
#include "ServedPath.h"
#include "ServerAccess.h"
#include "core/Failure.h"
#include "perl/PerlMessages.h"
#include "platform/LoopbackPeer.h"
#include "platform/OpenFileLimit.h"
#include "platform/TextEncoding.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QThreadStorage>
#include <QUrl>

#include <atomic>

namespace {

// A run of a script may lead to another path on the server (a local Location); no further
// than this, so that two scripts pointing at each other cannot loop (Apache's
// LimitInternalRecursion, 10 by default).
constexpr int kRedirectsFollowed = 10;
// 67,108,864 bytes. The library refuses a longer body; the limit matters because a body is held
// whole in memory and copied once more for the script.
constexpr size_t kLargestBody = 64 * 1024 * 1024;
// cpp-httplib takes a multipart/form-data body apart into form fields and keeps no bytes of
// it, but a CGI script reads the body itself. Such a request's Content-Type is put aside
// under this name before the library reads the body, and given back to the script.
const char *const kMultipartType = "X-Korvel-Multipart-Content-Type";

// What the log line of the request being answered on this thread gathers. Every step of a
// request (its gate, its handler, the streaming of its body and the log) runs on one thread.
struct RequestLog
{
    QElapsedTimer timer;
    QDateTime time;
    QString scriptFile;
    QByteArray errors; // as perl wrote them
    qsizetype errorsDropped = 0;
    QString note;
    bool serversOwn = false; // a request of Korvel's own, not the script's page: not listed
};
// Qt's thread storage, not thread_local (see platform/ThreadExits.h).
QThreadStorage<RequestLog> t_logs;
RequestLog &requestLog()
{
    return t_logs.localData();
}
// Headers the HTTP library adds to an answer of its own accord that a script's answer from a
// real server does not have: text/plain for a document without a type, Accept-Ranges for a
// HEAD (a script's output has no ranges). The handler notes them, the post-routing handler on
// the same thread takes them off.
struct NotTheScripts
{
    bool type = false;
    bool ranges = false;
};
QThreadStorage<NotTheScripts> t_notTheScriptsStore;
NotTheScripts &notTheScripts()
{
    return t_notTheScriptsStore.localData();
}

QByteArray bytes(const std::string &s)
{
    // The size is passed on, so zero bytes in an uploaded body do not end the copy early.
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// What stands before or after the first '?'.
QByteArray beforeQuery(const QByteArray &target)
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

// Only the first '?' divides: "/a?b=1?c" gives "b=1?c". "/a" and "/a?" both give an empty query.
QByteArray queryOf(const QByteArray &target)
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

// Title and detail may hold text from the request, such as its path, so both are escaped. Line
// breaks become <br> only after that, or the tag itself would be escaped. The single arg() call
// keeps a "%1" in the detail from being replaced.
void page(httplib::Response &res, int status, const QString &title, const QString &detail)
{
    res.status = status;
    const QString html =
        QStringLiteral(
            "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>%1</title></head>"
            "<body><h1>%1</h1><p>%2</p><p><small>Korvel, предварительный просмотр</small></p></body></html>\n")
            .arg(title.toHtmlEscaped(), detail.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    res.set_content(html.toStdString(), "text/html; charset=utf-8");
}

// The page Apache's mod_cgi answers a Location that is not a path of the server with (its
// own 302 page, ServerSignature off), byte for byte.
std::string movedPage(const QByteArray &location)
{
    QByteArray escaped = location;
    escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
           "<html><head>\n<title>302 Found</title>\n</head><body>\n<h1>Found</h1>\n"
           "<p>The document has moved <a href=\""
           + escaped.toStdString() + "\">here</a>.</p>\n</body></html>\n";
}

// Reads what is left of a script's output and throws it away, as a server does with the
// document of an answer it makes itself: the script runs to its end (or its limit).
void runToEnd(CgiRunner &runner)
{
    QByteArray piece;
    while (runner.read(&piece) == CgiRunner::Read::Data) {}
    runner.kill();
}

// The host a Host header names, without its port ("[::1]:80" gives "[::1]").
QByteArray hostName(const QByteArray &host)
{
    const qsizetype colon = host.lastIndexOf(':');
    return colon > host.lastIndexOf(']') ? host.left(colon) : host;
}

// Headers the server makes itself, whatever a (parsed) script says.
bool serversOwn(const QByteArray &name)
{
    // The library frames the body itself and gets the type along with the content provider; a
    // script's own copies would contradict or double these headers.
    for (const char *own : {"Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive", "Content-Type"}) {
        if (name.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An nph- script's header block as it wrote it, but for the server's own Referrer-Policy line
// after the status line in place of any of the script's: the server's host name is its
// secret, which no page's Referer may carry elsewhere (see setUp()).
QByteArray withOwnReferrerPolicy(const QByteArray &written)
{
    const qsizetype firstEnd = written.indexOf('\n') + 1;
    const QByteArray lineEnd = firstEnd >= 2 && written[firstEnd - 2] == '\r' ? "\r\n" : "\n";
    QByteArray head = written.left(firstEnd) + "Referrer-Policy: no-referrer" + lineEnd;
    for (qsizetype at = firstEnd; at < written.size();) {
        const qsizetype end = written.indexOf('\n', at);
        const qsizetype next = end < 0 ? written.size() : end + 1;
        const QByteArray line = written.mid(at, next - at);
        if (!line.toLower().startsWith("referrer-policy:"))
            head += line;
        at = next;
    }
    return head;
}

// Whether a path holds a "." or ".." step (either slash separates steps on Windows).
bool climbs(const QString &path)
{
    // "/a/../b" splits into "", "a", ".." and "b" and counts as climbing; "/a..b" does not, as
    // only whole steps are compared. The backslash separates steps here on every platform.
    static const QRegularExpression steps(QStringLiteral("[/\\\\]"));
    for (const QString &step : path.split(steps)) {
        if (step == QLatin1String("..") || step == QLatin1String("."))
            return true;
    }
    return false;
}

// How the log shows a request's target: its path decoded where that gives UTF-8 text (a
// Cyrillic script name reads as itself), the query as it came. A one-time key is not shown.
QString shownTarget(const std::string &target)
{
    const std::string enter = PreviewGate::kEnterPath;
    if (target.compare(0, enter.size(), enter) == 0)
        return QString::fromStdString(enter) + QStringLiteral("…");
    // "/cgi-bin/%D1%8F.cgi?q=%D1%8F" is shown as "/cgi-bin/я.cgi?q=%D1%8F".
    const QByteArray raw = bytes(target);
    const QByteArray path = QByteArray::fromPercentEncoding(beforeQuery(raw));
    const qsizetype mark = raw.indexOf('?');
    const QString query = mark < 0 ? QString() : QString::fromLatin1(raw.mid(mark));
    // A path such as "/%FF" or "/%00" has no readable decoded form, so the target is shown as it
    // came.
    if (!isValidUtf8(path.constData(), path.size()) || path.contains('\0'))
        return QString::fromLatin1(raw);
    return QString::fromUtf8(path) + query;
}

} // namespace

struct PreviewServer::Private
{
    PreviewServer *q = nullptr;
    GuardedHttpServer http;
    PreviewGate gate;
    // The pages handed to browsers and not used yet, by their key.
    QHash<QByteArray, QString> handoffs;
    std::atomic_bool stopping{false};
    // Each run's own stop, set by stopScripts() and stop(); held as long as its runner.
    std::vector<std::weak_ptr<std::atomic_bool>> runStops;
    std::shared_ptr<CgiRunner> newRunner(int idleLimit);
    std::unique_ptr<QThread> listener;
    quint16 port = 0;

    mutable QMutex mutex;
    QString scriptFolder;
    QString documentRoot;
    int timeLimit = kIdleLimit;
    ScriptRunSettings runSettings;

    void setUp();
    void removeHandoff(const QByteArray &key);
    httplib::Server::HandlerResponse admit(const httplib::Request &req, httplib::Response &res);
    // A run that a script's local redirect led to: how many came before it, and the script
    // that redirected, whose variables the next one gets again as REDIRECT_*.
    struct Hop
    {
        int depth = 0;
        QProcessEnvironment variables;
        QString url; // the path it answered, decoded
    };
    void dispatch(const httplib::Request &req, httplib::Response &res, const std::string &method, const QString &path,
                  const QByteArray &query, const Hop &hop);
    void serveFile(const std::string &method, const QString &path, httplib::Response &res);
    void runScript(const httplib::Request &req, httplib::Response &res, const std::string &method, const QString &path,
                   const QByteArray &query, const Hop &hop);
    void log(const httplib::Request &req, const httplib::Response &res);
};

PreviewServer::PreviewServer(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    // Lets an entry travel through a queued connection: requestServed is emitted on worker threads
    // while its receiver may live on another.
    qRegisterMetaType<PreviewLogEntry>();
    d->q = this;
    setHeadLimit(kHeadLimit);
}

PreviewServer::~PreviewServer()
{
    // The listener and the handlers use `d` through captured pointers, so they have to end before
    // it is destroyed.
    stop();
}

void PreviewServer::setFolders(const QString &scriptFolder, const QString &documentRoot)
{
    // serveFile and runScript copy these under the same lock, so a lookup sees either the old pair
    // or the new one. A script already running keeps what it was started with.
    QMutexLocker lock(&d->mutex);
    d->scriptFolder = scriptFolder;
    d->documentRoot = documentRoot;
}

void PreviewServer::setRunSettings(const ScriptRunSettings &settings)
{
    QMutexLocker lock(&d->mutex);
    d->runSettings = settings;
}

void PreviewServer::setIdleLimit(int milliseconds)
{
    QMutexLocker lock(&d->mutex);
    d->timeLimit = milliseconds;
}

std::shared_ptr<CgiRunner> PreviewServer::Private::newRunner(int idleLimit)
{
    auto stop = std::make_shared<std::atomic_bool>(stopping.load());
    {
        QMutexLocker lock(&mutex);
        runStops.erase(std::remove_if(runStops.begin(), runStops.end(),
                                      [](const std::weak_ptr<std::atomic_bool> &run) { return run.expired(); }),
                       runStops.end());
        runStops.push_back(stop);
    }
    const std::shared_ptr<CgiRunner> runner(new CgiRunner(QDeadlineTimer(idleLimit), *stop),
                                            [stop](CgiRunner *ended) { delete ended; });
    runner->restartDeadlineOnOutput(idleLimit);
    return runner;
}

int PreviewServer::runningScripts() const
{
    QMutexLocker lock(&d->mutex);
    return int(std::count_if(d->runStops.begin(), d->runStops.end(), [](const std::weak_ptr<std::atomic_bool> &run) {
        const auto stop = run.lock();
        return stop && !*stop;
    }));
}

void PreviewServer::stopScripts()
{
    QMutexLocker lock(&d->mutex);
    for (const std::weak_ptr<std::atomic_bool> &run : d->runStops)
        if (const auto stop = run.lock())
            *stop = true;
}

bool PreviewServer::isRunning() const
{
    // Tells whether start() has succeeded without a stop() since, not whether the thread is still
    // in its loop.
    return d->listener != nullptr;
}

int PreviewServer::openConnections() const
{
    return d->http.openConnections();
}

quint16 PreviewServer::port() const
{
    return d->port;
}

QString PreviewServer::origin() const
{
    return QString::fromLatin1(d->gate.origin());
}

QByteArray PreviewServer::hostHeader() const
{
    return d->gate.origin().mid(int(sizeof "http://") - 1);
}

void PreviewServer::setHeadLimit(int milliseconds)
{
    d->http.setHeadLimit(std::chrono::milliseconds(milliseconds));
}

QString PreviewServer::oneTimeAddress(const QString &scriptName)
{
    QStringList steps = scriptName.split(QLatin1Char('/'));
    for (QString &step : steps)
        step = QString::fromLatin1(QUrl::toPercentEncoding(step));
    const QString target = QStringLiteral("/cgi-bin/") + steps.join(QLatin1Char('/'));
    return origin() + QLatin1String(PreviewGate::kEnterPath) + QString::fromLatin1(d->gate.issueKey(target));
}

QString PreviewServer::handoffPage(const QString &scriptName)
{
    const QString address = oneTimeAddress(scriptName);
    const QString page = HandoffPage::write(address);
    QMutexLocker lock(&d->mutex);
    // The key is URL-safe base64, which has no '/', so the part after the last slash is the whole
    // key. The page is remembered under it and deleted when the key is redeemed or, if it is not,
    // by stop().
    d->handoffs.insert(address.section(QLatin1Char('/'), -1).toLatin1(), page);
    return page;
}

void PreviewServer::dropHandoffPage(const QString &page)
{
    QMutexLocker lock(&d->mutex);
    for (auto at = d->handoffs.begin(); at != d->handoffs.end(); ++at) {
        if (at.value() == page) {
            d->handoffs.erase(at);
            break;
        }
    }
    QFile::remove(page);
}

void PreviewServer::Private::removeHandoff(const QByteArray &key)
{
    QMutexLocker lock(&mutex);
    // take() gives an empty path for an unknown key, in which case nothing is deleted.
    const QString page = handoffs.take(key);
    if (!page.isEmpty())
        QFile::remove(page);
}

void PreviewServer::start()
{
    if (isRunning())
        return;
    // Its cap on connections follows the soft limit of descriptors: the hard one, where the
    // program's start has not raised it already (a test, the bench).
    raiseOpenFileLimit();
    d->setUp();
    const int port = d->http.bindLoopback();
    if (port <= 0)
        throw Failure(QStringLiteral("Не удалось открыть порт для сервера предварительного просмотра на 127.0.0.1."));
    d->port = static_cast<quint16>(port);
    d->gate.setPort(d->port);
    d->stopping = false;
    d->listener.reset(QThread::create([this] { d->http.serve(); }));
    d->listener->setObjectName(QStringLiteral("preview server"));
    d->listener->start();
}

void PreviewServer::stop()
{
    if (!isRunning())
        return;
    // Clients are cut off rather than waited for: a client that sends nothing, or reads
    // nothing, does not keep the program from closing.
    d->stopping = true;
    stopScripts();
    d->http.cutConnections();
    d->listener->wait();
    d->listener.reset();
    QMutexLocker lock(&d->mutex);
    for (const QString &page : std::as_const(d->handoffs))
        QFile::remove(page);
    d->handoffs.clear();
}

void PreviewServer::Private::setUp()
{
    // An idle connection holds its thread no longer than a second.
    http.setTimes(1, 10, 30);
    http.set_payload_max_length(kLargestBody);
    http.set_pre_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) { return admit(req, res); });
    // The server's host name is its secret: no answer lets a browser tell it to another site
    // in a Referer, a script's own policy included.
    http.set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
        res.headers.erase("Referrer-Policy");
        res.set_header("Referrer-Policy", "no-referrer");
        const NotTheScripts taken = std::exchange(notTheScripts(), NotTheScripts());
        if (taken.type)
            res.headers.erase("Content-Type");
        if (taken.ranges)
            res.headers.erase("Accept-Ranges");
    });
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) {
        dispatch(req, res, req.method, QString::fromStdString(req.path), queryOf(bytes(req.target)), Hop());
    };
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Put(".*", handler);
    http.Patch(".*", handler);
    http.Delete(".*", handler);
    http.set_logger([this](const httplib::Request &req, const httplib::Response &res) { log(req, res); });
}

httplib::Server::HandlerResponse PreviewServer::Private::admit(const httplib::Request &req, httplib::Response &res)
{
    requestLog() = RequestLog();
    notTheScripts() = NotTheScripts();
    requestLog().timer.start();
    requestLog().time = QDateTime::currentDateTime();
    // The browser sends the cookie and the server's name to every port of that name, where
    // another user may listen and catch both: only the user's own programs are answered.
    const LoopbackPeer peer = LoopbackPeer::find(bytes(req.remote_addr), static_cast<quint16>(qMax(req.remote_port, 0)),
                                                 bytes(req.local_addr), static_cast<quint16>(qMax(req.local_port, 0)));
    if (peer.owner() == LoopbackPeer::Owner::OtherUser || peer.owner() == LoopbackPeer::Owner::Unknown) {
        requestLog().note = peer.owner() == LoopbackPeer::Owner::OtherUser
                         ? QStringLiteral("отказано: соединение другого пользователя, %1").arg(peer.user())
                         : QStringLiteral("отказано: не удалось узнать, чьё это соединение (%1)").arg(peer.problem());
        QString detail = QStringLiteral(
            "Сервер предварительного просмотра отвечает только программам пользователя, запустившего Korvel.");
        if (peer.owner() == LoopbackPeer::Owner::Unknown)
            detail += QStringLiteral("\nНе удалось узнать, чья программа подключилась: %1.").arg(peer.problem());
        page(res, 403, QStringLiteral("Доступ запрещён"), detail);
        return httplib::Server::HandlerResponse::Handled;
    }
    // The request object is the library's own, not const; only its view here is.
    auto &headers = const_cast<httplib::Headers &>(req.headers);
    headers.erase(kMultipartType);
    const std::string type = req.get_header_value("Content-Type");
    if (req.is_multipart_form_data()) {
        headers.erase("Content-Type");
        headers.emplace(kMultipartType, type);
    }
    // Two lengths for one body: which one a server or a proxy in front of it believes is how
    // one request is smuggled inside another (RFC 9112, section 6.3).
    if (req.headers.count("Content-Length") > 1) {
        requestLog().note = QStringLiteral("отказано: в запросе несколько заголовков Content-Length");
        page(res, 400, QStringLiteral("Неверный запрос"),
             QStringLiteral("В запросе больше одного заголовка Content-Length."));
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.headers.count("Host") > 1) {
        requestLog().note = QStringLiteral("отказано: в запросе несколько заголовков Host");
        page(res, 400, QStringLiteral("Неверный запрос"), QStringLiteral("В запросе больше одного заголовка Host."));
        return httplib::Server::HandlerResponse::Handled;
    }
    if (!gate.hostAllowed(bytes(req.get_header_value("Host")))) {
        requestLog().note = QStringLiteral("отказано: в заголовке Host чужой адрес «%1»")
                         .arg(QString::fromStdString(req.get_header_value("Host")));
        page(res, 403, QStringLiteral("Доступ запрещён"), QStringLiteral("Сервер отвечает только по своему адресу."));
        return httplib::Server::HandlerResponse::Handled;
    }
    const PreviewGate::Provenance provenance{
        bytes(req.method), bytes(req.get_header_value("Origin")), bytes(req.get_header_value("Sec-Fetch-Site")),
        bytes(req.get_header_value("Sec-Fetch-Mode")), bytes(req.get_header_value("Sec-Fetch-Dest"))};
    if (!gate.provenanceAllowed(provenance)) {
        requestLog().note = QStringLiteral("отказано: запрос со страницы другого источника «%1»")
                         .arg(QString::fromStdString(req.has_header("Origin") ? req.get_header_value("Origin")
                                                                              : req.get_header_value("Sec-Fetch-Site")));
        page(res, 403, QStringLiteral("Доступ запрещён"),
             QStringLiteral("Сервер выполняет только запросы своих же страниц."));
        return httplib::Server::HandlerResponse::Handled;
    }
    const std::string enter = PreviewGate::kEnterPath;
    if (req.path.compare(0, enter.size(), enter) == 0) {
        const QByteArray key = bytes(req.path.substr(enter.size()));
        const std::optional<PreviewGate::Admission> admission = gate.redeem(key);
        if (!admission) {
            requestLog().note = QStringLiteral("отказано: одноразовый адрес уже использован или неверен");
            page(res, 403, QStringLiteral("Доступ запрещён"),
                 QStringLiteral("Этот адрес действовал один раз. Выберите «Preview» в Korvel ещё раз."));
            return httplib::Server::HandlerResponse::Handled;
        }
        removeHandoff(key);
        GuardedHttpServer::trustThisConnection();
        requestLog().serversOwn = true; // the browser let in, on its way to the script
        // A page of the server's own leads on: the browser came here from a file (another
        // site), and a SameSite=Strict cookie goes only with a navigation the server's own
        // page starts.
        res.set_header("Set-Cookie", admission->setCookie.toStdString());
        res.set_header("Cache-Control", "no-store");
        res.status = 200;
        const QString target = admission->target.toHtmlEscaped();
        // The target is a path of URL-safe characters (see oneTimeAddress): safe in a script's
        // string as well as in HTML.
        res.set_content(QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                                       "<script>location.replace(\"%1\")</script>"
                                       "<meta http-equiv=\"refresh\" content=\"0;url=%1\"><title>Korvel</title></head>"
                                       "<body><p><a href=\"%1\">%1</a></p></body></html>\n")
                            .arg(target)
                            .toStdString(),
                        "text/html; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (!gate.cookieAllowed(bytes(req.get_header_value("Cookie")))) {
        requestLog().note = QStringLiteral("отказано: нет cookie сервера");
        page(res, 403, QStringLiteral("Доступ запрещён"),
             QStringLiteral("Откройте страницу командой «Preview» в Korvel: сервер пускает только её браузер."));
        return httplib::Server::HandlerResponse::Handled;
    }
    // The browser's own: its connection is kept from newcomers.
    GuardedHttpServer::trustThisConnection();
    return httplib::Server::HandlerResponse::Unhandled;
}

void PreviewServer::Private::dispatch(const httplib::Request &req, httplib::Response &res, const std::string &method,
                                      const QString &path, const QByteArray &query, const Hop &hop)
{
    if (path.startsWith(QLatin1String("/cgi-bin/")))
        runScript(req, res, method, path, query, hop);
    else
        serveFile(method, path, res);
}

void PreviewServer::Private::serveFile(const std::string &method, const QString &path, httplib::Response &res)
{
    if (method != "GET" && method != "HEAD") {
        page(res, 405, QStringLiteral("Метод не поддерживается"),
             QStringLiteral("Файлы сервера можно только получать (GET)."));
        return;
    }
    QString root;
    {
        QMutexLocker lock(&mutex);
        root = documentRoot;
    }
    ServedPath served = ServedPath::resolve(root, path);
    if (served.kind == ServedPath::Kind::Folder)
        served = ServedPath::resolve(root, (path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'))
                                               + QStringLiteral("index.html"));
    switch (served.kind) {
    case ServedPath::Kind::Refused:
        requestLog().note = QStringLiteral("отказано: путь ведёт за пределы папки сервера «%1»").arg(root);
        page(res, 403, QStringLiteral("Доступ запрещён"), QStringLiteral("Путь ведёт за пределы папки сервера."));
        return;
    case ServedPath::Kind::Missing:
    case ServedPath::Kind::Folder:
        page(res, 404, QStringLiteral("Не найдено"), QStringLiteral("В папке сервера нет файла %1.").arg(path));
        return;
    case ServedPath::Kind::File:
        break;
    }
    auto file = std::make_shared<QFile>(served.file);
    if (!file->open(QIODevice::ReadOnly)) {
        page(res, 403, QStringLiteral("Доступ запрещён"), file->errorString());
        return;
    }
    static const QMimeDatabase mimes;
    const std::string type = mimes.mimeTypeForFile(served.file, QMimeDatabase::MatchExtension).name().toStdString();
    res.status = 200;
    res.set_content_provider(
        static_cast<size_t>(file->size()), type, [file](size_t offset, size_t length, httplib::DataSink &sink) {
            if (!file->seek(static_cast<qint64>(offset)))
                return false;
            const QByteArray piece = file->read(static_cast<qint64>(qMin<size_t>(length, 64 * 1024)));
            return !piece.isEmpty() && sink.write(piece.constData(), static_cast<size_t>(piece.size()));
        });
}

void PreviewServer::Private::runScript(const httplib::Request &req, httplib::Response &res, const std::string &method,
                                       const QString &path, const QByteArray &query, const Hop &hop)
{
    QString folder;
    QString root;
    int limit;
    ScriptRunSettings run;
    {
        QMutexLocker lock(&mutex);
        folder = scriptFolder;
        root = documentRoot;
        limit = timeLimit;
        run = runSettings;
    }
    // The script is the first step of the path that is a file, as Apache's ScriptAlias finds
    // it: folders on the way are the CGI-BIN folder's subfolders, the rest is PATH_INFO.
    const QString rest = path.mid(int(sizeof "/cgi-bin/") - 1);
    QString name;
    ServedPath script;
    for (qsizetype end = 0; end >= 0 && script.kind != ServedPath::Kind::File;) {
        end = rest.indexOf(QLatin1Char('/'), end + 1);
        name = rest.left(end);
        script = name.isEmpty() || name.endsWith(QLatin1Char('/'))
                     ? ServedPath()
                     : ServedPath::resolve(folder, QLatin1Char('/') + name);
        if (script.kind != ServedPath::Kind::Folder)
            break;
    }
    if (script.kind == ServedPath::Kind::Refused) {
        requestLog().note = QStringLiteral("отказано: скрипт вне папки скриптов");
        page(res, 403, QStringLiteral("Доступ запрещён"), QStringLiteral("Скрипт вне папки скриптов."));
        return;
    }
    const QString pathInfo = rest.mid(name.size());
    if (climbs(pathInfo)) {
        // PATH_TRANSLATED would name a file outside the document root.
        requestLog().note = QStringLiteral("отказано: в PATH_INFO есть «..»");
        page(res, 403, QStringLiteral("Доступ запрещён"), QStringLiteral("Путь ведёт за пределы папки сервера."));
        return;
    }
    if (script.kind != ServedPath::Kind::File) {
        if (ServedPath::resolve(folder, QLatin1Char('/') + rest).kind == ServedPath::Kind::Folder) {
            // As Apache's mod_cgi: "attempt to invoke directory as script".
            requestLog().note = QStringLiteral("отказано: папка, а не скрипт");
            page(res, 403, QStringLiteral("Доступ запрещён"), QStringLiteral("«%1» — папка, а не скрипт.").arg(path));
            return;
        }
        page(res, 404, QStringLiteral("Не найдено"), QStringLiteral("В папке скриптов нет скрипта «%1».").arg(name));
        return;
    }
    requestLog().scriptFile = script.file;

    CgiRequest request;
    request.method = QByteArray::fromStdString(method);
    request.query = query;
    for (const auto &[name, value] : req.headers)
        request.headers.append({name == kMultipartType ? QByteArray("Content-Type") : bytes(name), bytes(value)});
    request.remoteAddress = bytes(req.remote_addr);
    request.remotePort = static_cast<quint16>(qMax(req.remote_port, 0));
    request.serverAddress = bytes(req.local_addr);
    request.serverPort = port;
    request.serverName = hostName(bytes(req.get_header_value("Host")));
    request.uri = bytes(req.target);
    request.redirectedFrom = hop.variables;
    request.redirectedUrl = hop.url;
    const bool first = hop.depth == 0;
    request.bodyLength = first ? static_cast<qint64>(req.body.size()) : 0;
    CgiTarget target;
    target.scriptName = QStringLiteral("/cgi-bin/") + name;
    target.scriptFile = script.file;
    target.cgiFolder = QFileInfo(folder).canonicalFilePath();
    target.pathInfo = pathInfo;
    target.documentRoot = root;

    if (run.style == RunStyle::AsServer) {
        // The server's user may not get at the script: it answers before anything runs.
        const ServerAccess access = ServerAccess::of(script.file, folder, run.kind);
        if (access.denial != ServerAccess::Denial::None) {
            const QString text = access.refusal().text();
            requestLog().note = text;
            page(res, access.status(),
                 access.status() == 403 ? QStringLiteral("Доступ запрещён")
                                        : QStringLiteral("Сервер не запустил бы этот скрипт"),
                 text);
            return;
        }
    }
    const std::shared_ptr<CgiRunner> runner = newRunner(limit);
    try {
        const QProcessEnvironment env =
            cgiEnvironment(request, target, baseEnvironment(run.style), PreviewGate::kCookieName);
        runner->start(scriptLaunch(run, script.file, env), first ? bytes(req.body) : QByteArray());
    } catch (const CgiStartFailure &failure) {
        const StartRefusal refusal = explainRefusal(failure, script.file);
        requestLog().note = refusal.text();
        page(res, 500, QStringLiteral("Сервер не запустил бы этот скрипт"), refusal.text());
        return;
    } catch (const Failure &failure) {
        requestLog().note = failure.description();
        page(res, 500, QStringLiteral("Скрипт не запустился"), failure.description());
        return;
    }

    const bool nph = name.section(QLatin1Char('/'), -1).startsWith(QLatin1String("nph-"));
    CgiHeaderBlock block(nph ? CgiHeaderBlock::Mode::NonParsed : CgiHeaderBlock::Mode::Parsed);
    const auto timedOut = [limit] {
        requestLog().note = QStringLiteral("скрипт остановлен: он ничего не выводил дольше %1 с").arg(limit / 1000.0);
    };
    switch (runner->readHeaders(block)) {
    case CgiRunner::Read::TimedOut:
        requestLog().errors += runner->takeErrorBytes(&requestLog().errorsDropped);
        timedOut();
        page(res, 504, QStringLiteral("Скрипт не ответил вовремя"), requestLog().note);
        return;
    case CgiRunner::Read::Stopped:
        if (stopping) {
            page(res, 503, QStringLiteral("Сервер остановлен"), QStringLiteral("Korvel закрывается."));
        } else {
            requestLog().note = QStringLiteral("скрипт остановлен из окна Korvel");
            page(res, 503, QStringLiteral("Скрипт остановлен"), QStringLiteral("Скрипт остановлен из окна Korvel."));
        }
        return;
    case CgiRunner::Read::Data:
    case CgiRunner::Read::End:
        break;
    }
    requestLog().errors += runner->takeErrorBytes(&requestLog().errorsDropped);
    if (block.state() == CgiHeaderBlock::State::Malformed) {
        runner->kill();
        requestLog().errors += runner->takeErrorBytes(&requestLog().errorsDropped);
        requestLog().note = QStringLiteral("ошибка в заголовках: ") + block.problem();
        page(res, 500, QStringLiteral("Ошибка в заголовках скрипта"),
             QStringLiteral("Скрипт %1 не вывел правильных заголовков CGI: %2.").arg(name, block.problem()));
        return;
    }
    if (block.isLocalRedirect() || block.isServersRedirect()) {
        // As mod_cgi: the script's document is read to its end and thrown away; its other
        // headers (its cookies above all) go with the answer, which is another path's of
        // this server or a 302 of the server's own.
        runToEnd(*runner);
        requestLog().errors += runner->takeErrorBytes(&requestLog().errorsDropped);
        const QByteArray location = block.header("Location");
        for (const auto &[name, value] : block.headers()) {
            if (!serversOwn(name) && (block.isServersRedirect() || name.compare("Location", Qt::CaseInsensitive) != 0))
                res.set_header(name.toStdString(), value.toStdString());
        }
        if (block.isServersRedirect()) {
            res.status = 302;
            res.set_content(movedPage(location), "text/html; charset=iso-8859-1");
            return;
        }
        if (hop.depth >= kRedirectsFollowed) {
            page(res, 500, QStringLiteral("Слишком много перенаправлений"), QString::fromUtf8(location));
            return;
        }
        // The variables as a server gives them, whichever way the script ran.
        const Hop next{hop.depth + 1,
                       cgiEnvironment(request, target, serverBaseEnvironment(), PreviewGate::kCookieName), path};
        dispatch(req, res, "GET", QUrl::fromPercentEncoding(beforeQuery(location)), queryOf(location), next);
        return;
    }

    res.status = block.status();
    if (nph) {
        // As a server passes an nph- script's output (RFC 3875, section 5): every byte as the
        // script wrote it, its own status line first, the answer ending with the connection;
        // only the Referrer-Policy is the server's.
        const QByteArray head = withOwnReferrerPolicy(block.written()) + block.takeRest();
        bool sent = GuardedHttpServer::writeAsIs(head.constData(), static_cast<size_t>(head.size()));
        for (QByteArray piece; sent;) {
            const CgiRunner::Read read = runner->read(&piece);
            if (read == CgiRunner::Read::TimedOut)
                timedOut();
            if (read != CgiRunner::Read::Data)
                break;
            sent = GuardedHttpServer::writeAsIs(piece.constData(), static_cast<size_t>(piece.size()));
        }
        requestLog().errors += runner->takeErrorBytes(&requestLog().errorsDropped);
        return;
    }
    for (const auto &[name, value] : block.headers()) {
        if (serversOwn(name))
            continue;
        res.set_header(name.toStdString(), value.toStdString());
    }
    const std::string type = block.header("Content-Type").toStdString();
    // A HEAD's answer, also where a local redirect made the request a GET.
    const bool head = req.method == "HEAD";
    notTheScripts() = {type.empty(), head};
    if (head) {
        // The headers a GET gets (RFC 9110, 9.3.2), the document thrown away: the library
        // writes no body for HEAD, and the script runs to its end as on a server, which reads
        // its output all the same.
        res.set_chunked_content_provider(
            type, [](size_t, httplib::DataSink &) { return false; }, [runner](bool) { runToEnd(*runner); });
        return;
    }
    auto pending = std::make_shared<QByteArray>(block.takeRest());
    res.set_chunked_content_provider(
        type,
        [runner, pending, timedOut](size_t, httplib::DataSink &sink) {
            if (!pending->isEmpty()) {
                const QByteArray piece = std::exchange(*pending, QByteArray());
                return sink.write(piece.constData(), static_cast<size_t>(piece.size()));
            }
            QByteArray piece;
            switch (runner->read(&piece)) {
            case CgiRunner::Read::Data:
                return sink.write(piece.constData(), static_cast<size_t>(piece.size()));
            case CgiRunner::Read::End:
                requestLog().errors += runner->takeErrorBytes(&requestLog().errorsDropped);
                sink.done();
                return true;
            case CgiRunner::Read::TimedOut:
                requestLog().errors += runner->takeErrorBytes(&requestLog().errorsDropped);
                timedOut();
                return false;
            case CgiRunner::Read::Stopped:
                return false;
            }
            return false;
        },
        [runner](bool) { runner->kill(); });
}

void PreviewServer::Private::log(const httplib::Request &req, const httplib::Response &res)
{
    // The browser's own question for an icon the site does not have says nothing of the script.
    const bool noIcon = req.path == "/favicon.ico" && res.status == 404;
    if (std::exchange(requestLog().serversOwn, false) || noIcon) {
        requestLog() = RequestLog();
        return;
    }
    PreviewLogEntry entry;
    entry.time = requestLog().time;
    entry.method = QString::fromStdString(req.method);
    entry.target = shownTarget(req.target);
    entry.status = res.status;
    entry.milliseconds = requestLog().timer.isValid() ? requestLog().timer.elapsed() : 0;
    entry.scriptFile = requestLog().scriptFile;
    entry.errors = decodePerlOutput(requestLog().errors, requestLog().scriptFile);
    if (requestLog().errorsDropped > 0)
        entry.errors += QStringLiteral("\n[ещё %1 байт сообщений об ошибках не показано]").arg(requestLog().errorsDropped);
    entry.note = requestLog().note;
    // Nothing of the request stays behind in the thread, which may outlive the server.
    requestLog() = RequestLog();
    emit q->requestServed(entry);
}

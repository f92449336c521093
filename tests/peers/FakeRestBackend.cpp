/*
 * Serves scripted HTTP/1.1 replies on a loopback TCP port for tests of the REST client.
 * onNewConnection tracks each socket with a Connection; onReadyRead buffers bytes until a full
 * head and body are in, parses them into a Request and passes it to handle(). handle() records the
 * request, checks route, Content-Type and Authorization against the routes table, then picks the
 * first queued reply for that method and path, else the standing one, else a 500. answer() writes
 * the reply, optionally after a delay, and closes the connection, so each connection carries one
 * request. Each rejection is also logged in problems().
 */
#include "peers/FakeRestBackend.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tarn::test {

namespace {

// A head still lacking its blank line past 64 KiB is rejected, as is a Content-Length above 1 MiB.
constexpr qsizetype maxHeaderBytes = 64 * 1024;
constexpr qsizetype maxBodyBytes = 1024 * 1024;

struct Route {
    const char *method;
    const char *path;
    // True: the route needs an Authorization: Bearer header. False: the request must carry no
    // Authorization at all.
    bool bearer;
};

// The backend's routes and whether they need an access or refresh token.
constexpr Route routes[] = {
    {"POST", "/api/users/sessions", false},   {"GET", "/api/users/sessions", true},
    {"GET", "/api/users/sessions/fsd", true}, {"GET", "/api/users/histories/self", true},
    {"GET", "/api/users/profiles/self", true}, {"GET", "/api/server/rating", true},
};

// Key for m_queues and m_standing and the prefix of problem texts, e.g. "GET /api/server/rating";
// the query string is never part of it.
QString routeKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Unknown codes get this generic phrase; the status number is still sent as given.
    default: return "Status";
    }
}

// Base64url without padding, the encoding of each JWT segment.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

// Compact JSON body with the given status; contentType is not set here.
FakeRestBackend::Reply FakeRestBackend::Reply::json(const QJsonObject &object, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

// Wraps data in the {code, message, data} object that the backend answers with.
FakeRestBackend::Reply FakeRestBackend::Reply::envelope(const QString &code, const QString &message,
                                                        const QJsonObject &data, int status)
{
    return json(QJsonObject{{QStringLiteral("code"), code},
                            {QStringLiteral("message"), message},
                            {QStringLiteral("data"), data}},
                status);
}

// Exact body and Content-Type; an empty contentType leaves the header out in answer().
FakeRestBackend::Reply FakeRestBackend::Reply::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

// A reply that makes answer() abort the connection without writing anything.
FakeRestBackend::Reply FakeRestBackend::Reply::dropped()
{
    Reply reply;
    reply.drop = true;
    return reply;
}

// Header names are stored lower-cased by onReadyRead, so the lookup ignores case; a missing header
// gives an empty array.
QByteArray FakeRestBackend::Request::header(const QByteArray &name) const
{
    return headers.value(name.toLower());
}

// Takes what follows "Bearer " (7 bytes); any other scheme, lower-case "bearer " included, gives
// an empty string.
QString FakeRestBackend::Request::bearer() const
{
    const QByteArray value = header("authorization");
    return value.startsWith("Bearer ") ? QString::fromUtf8(value.mid(7)) : QString();
}

// Listens on an ephemeral loopback port; failing to listen ends the test process through qFatal.
FakeRestBackend::FakeRestBackend(QObject *parent)
    : QObject(parent),
      m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeRestBackend::onNewConnection);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("FakeRestBackend: cannot listen: %s", qPrintable(m_server->errorString()));
}

FakeRestBackend::~FakeRestBackend() = default;

quint16 FakeRestBackend::port() const
{
    return m_server->serverPort();
}

QString FakeRestBackend::rootUrl() const
{
    // The numeric loopback address, matching the address listen() bound above.
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeRestBackend::enqueue(const QByteArray &method, const QString &path, const Reply &reply)
{
    // Queued replies for one route are used once each, in order, before the standing reply is
    // consulted.
    m_queues[routeKey(method, path)].append(reply);
}

void FakeRestBackend::setReply(const QByteArray &method, const QString &path, const Reply &reply)
{
    // The standing reply answers every later request whose queue is empty; setting it again
    // replaces it.
    m_standing.insert(routeKey(method, path), reply);
}

QList<FakeRestBackend::Request> FakeRestBackend::requests() const
{
    return m_requests;
}

QList<FakeRestBackend::Request> FakeRestBackend::requests(const QByteArray &method, const QString &path) const
{
    QList<Request> out;
    for (const Request &request : m_requests) {
        if (request.method == method && request.path == path)
            out.append(request);
    }
    return out;
}

QStringList FakeRestBackend::problems() const
{
    return m_problems;
}

void FakeRestBackend::clear()
{
    // Drops every script and record but keeps open connections and the listening port.
    m_queues.clear();
    m_standing.clear();
    m_requests.clear();
    m_problems.clear();
}

void FakeRestBackend::signInAnyone(const QString &refreshToken, const QString &fsdToken)
{
    // Scripts standing replies for all six routes, so each request the client makes succeeds. The
    // session token is a JWT expiring a day from now, and both session routes return the same
    // body.
    const QString jwt = makeJwt(QDateTime::currentSecsSinceEpoch() + 24 * 3600);
    const QJsonObject user{{"username", "lilei"}, {"cid", 1234567}, {"email", "lilei@example.org"}};
    const Reply session = Reply::envelope(QStringLiteral("LOGIN_SUCCESS"), {},
                                          QJsonObject{{"token", jwt}, {"flush_token", refreshToken}, {"user", user}});
    setReply("POST", QStringLiteral("/api/users/sessions"), session);
    setReply("GET", QStringLiteral("/api/users/sessions"), session);
    setReply("GET", QStringLiteral("/api/users/sessions/fsd"), Reply::json(QJsonObject{{"token", fsdToken}}));
    // The profile under a code the client takes (it waits for one, "加载中...", otherwise).
    setReply("GET", QStringLiteral("/api/users/profiles/self"),
             Reply::envelope(QStringLiteral("GET_CURRENT_PROFILE_SUCCESS"), {},
                             QJsonObject{{"total_pilot_time", 3600}, {"total_atc_time", 0}, {"permission", 0},
                                         {"rating", 1}}));
    setReply("GET", QStringLiteral("/api/users/histories/self"),
             Reply::envelope(QStringLiteral("GET_USER_HISTORY"), {},
                             QJsonObject{{"pilots", QJsonArray{}},
                                         {"controllers", QJsonArray{}},
                                         {"total_pilot_time", 3600},
                                         {"total_atc_time", 0}}));
    setReply("GET", QStringLiteral("/api/server/rating"),
             Reply::envelope(QStringLiteral("GET_TIME_RATING"), {}, QJsonObject{}));
}

QString FakeRestBackend::makeJwt(qint64 exp)
{
    // A token with subject "1001" and the given expiry, in seconds since the epoch.
    return makeJwt(QJsonObject{{QStringLiteral("sub"), QStringLiteral("1001")}, {QStringLiteral("exp"), exp}});
}

QString FakeRestBackend::makeJwt(const QJsonObject &claims)
{
    const QByteArray header = R"({"alg":"HS256","typ":"JWT"})";
    const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact);
    // The third segment encodes a fixed word, not a computed HS256 signature; only the header and
    // claims carry data.
    return QString::fromLatin1(base64Url(header) + '.' + base64Url(payload) + '.' + base64Url("signature"));
}

void FakeRestBackend::onNewConnection()
{
    // Drains every pending connection, because one newConnection signal can stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeRestBackend::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    // Once a connection is answered, further bytes are read and discarded so they do not pile up.
    if (it == m_connections.end() || it->answered) {
        socket->readAll();
        return;
    }
    it->buffer += socket->readAll();

    // Nothing is parsed until the head is complete; the size check only bounds how much is
    // buffered while waiting.
    const qsizetype headerEnd = it->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (it->buffer.size() > maxHeaderBytes) {
            it->answered = true;
            answer(socket, fail(400, QStringLiteral("request head too large")));
        }
        return;
    }

    Request request;
    // Splits on \n only; trimmed() later drops the \r of each CRLF line.
    const QList<QByteArray> lines = it->buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // "GET /api/server/rating HTTP/1.1" splits into three parts; a target holding spaces, or a
    // version other than HTTP/1.x, is rejected.
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        it->answered = true;
        answer(socket, fail(400, QStringLiteral("bad request line")));
        return;
    }
    request.method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    const qsizetype question = target.indexOf('?');
    // The query is kept apart and never decoded; routing uses the path alone.
    request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
    request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are skipped; a repeated header keeps its
        // last value.
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }

    bool lengthOk = true;
    // A missing Content-Length counts as 0; a value such as "12abc" fails toLongLong and is
    // rejected.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong(&lengthOk);
    if (!lengthOk || length < 0 || length > maxBodyBytes) {
        it->answered = true;
        answer(socket, fail(400, QStringLiteral("bad Content-Length")));
        return;
    }
    const qsizetype bodyStart = headerEnd + 4;
    // With headerEnd 100, bodyStart is 104; a 150-byte buffer holds 46 body bytes, so a length of
    // 60 waits for more.
    if (it->buffer.size() - bodyStart < length)
        return; // wait for the rest of the body
    request.body = it->buffer.mid(bodyStart, length);
    // Marked answered before handle(), so bytes after the body are never read as a second request.
    it->answered = true;
    it->buffer.clear();
    handle(socket, request);
}

FakeRestBackend::Reply FakeRestBackend::fail(int status, const QString &problem)
{
    // Records the problem and builds a JSON error reply with the given status under the code
    // FAKE_BACKEND_REJECTED.
    m_problems.append(problem);
    return Reply::json(QJsonObject{{QStringLiteral("code"), QStringLiteral("FAKE_BACKEND_REJECTED")},
                                   {QStringLiteral("message"), problem}},
                       status);
}

void FakeRestBackend::handle(QTcpSocket *socket, const Request &request)
{
    // Recorded before any check, so rejected requests also appear in requests().
    m_requests.append(request);
    const QString where = routeKey(request.method, request.path);

    const Route *route = nullptr;
    bool pathKnown = false;
    // A path known under another method gives 405 rather than 404, e.g. DELETE
    // /api/users/sessions.
    for (const Route &candidate : routes) {
        if (request.path == QLatin1StringView(candidate.path)) {
            pathKnown = true;
            if (request.method == candidate.method)
                route = &candidate;
        }
    }
    if (!route) {
        answer(socket, fail(pathKnown ? 405 : 404, QStringLiteral("no route for %1").arg(where)));
        return;
    }
    // Every route, GET included, must carry exactly application/json; a charset parameter is
    // rejected as well.
    if (request.header("content-type") != "application/json") {
        answer(socket, fail(415, QStringLiteral("%1: Content-Type is \"%2\"")
                                             .arg(where, QString::fromLatin1(request.header("content-type")))));
        return;
    }
    const QByteArray authorization = request.header("authorization");
    if (route->bearer && request.bearer().isEmpty()) {
        answer(socket, fail(401, QStringLiteral("%1: no bearer token").arg(where)));
        return;
    }
    // A route without a bearer token must carry no Authorization header of any scheme.
    if (!route->bearer && !authorization.isEmpty()) {
        answer(socket, fail(400, QStringLiteral("%1: unexpected Authorization").arg(where)));
        return;
    }

    // Queued replies come first, so a test can script a sequence, e.g. one 503 and then the
    // standing success.
    QList<Reply> &queue = m_queues[where];
    if (!queue.isEmpty()) {
        answer(socket, queue.takeFirst());
    } else if (m_standing.contains(where)) {
        answer(socket, m_standing.value(where));
    } else {
        answer(socket, fail(500, QStringLiteral("%1: no reply scripted").arg(where)));
    }
}

void FakeRestBackend::answer(QTcpSocket *socket, const Reply &reply)
{
    // The lambda holds a QPointer copy, so a socket deleted during the delay receives nothing.
    // Every reply sends Connection: close and disconnects once written.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, reply] {
        if (!guard)
            return;
        if (reply.drop) {
            guard->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        if (!reply.contentType.isEmpty())
            out += "Content-Type: " + reply.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += reply.body;
        guard->write(out);
        guard->disconnectFromHost();
    };
    // The timer uses socket as its context, so it is dropped when the socket goes first.
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, socket, send);
    else
        send();
}

} // namespace tarn::test

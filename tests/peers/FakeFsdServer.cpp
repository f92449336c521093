/*
 * Runs a scriptable FSD peer inside the test's Qt event loop. listen and addListener create
 * QTcpServers sharing one port, and each accepted socket becomes a numbered Client. onReadyRead
 * splits a client's bytes into CRLF lines, records each with a monotonic timestamp, signals it and
 * offers it to the rules in the order they were added. Replies and server orders go out through
 * sendLine and sendRaw to a client id, where -1 means the latest. The wait helpers spin the event
 * loop with QTest::qWaitFor until the recorded state satisfies them.
 */
#include "peers/FakeFsdServer.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <chrono>

namespace tarn::test {

qint64 FakeFsdServer::monotonicMs()
{
    using namespace std::chrono;
    return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

FakeFsdServer::FakeFsdServer(QObject *parent)
    : QObject(parent)
{
}

FakeFsdServer::~FakeFsdServer() = default;

bool FakeFsdServer::listen(const QHostAddress &address, quint16 port)
{
    QTcpServer *server = makeListener(address, port);
    if (!server)
        return false;
    m_address = address;
    // serverPort() gives the port actually bound, so a request for port 0 records the free port
    // chosen, and later listeners reuse it.
    m_port = server->serverPort();
    return true;
}

bool FakeFsdServer::addListener(const QHostAddress &address)
{
    // This works only after a successful listen(), since m_port stays 0 until then.
    return m_port != 0 && makeListener(address, m_port) != nullptr;
}

QTcpServer *FakeFsdServer::makeListener(const QHostAddress &address, quint16 port)
{
    auto *server = new QTcpServer(this);
    if (!server->listen(address, port)) {
        qWarning() << "FakeFsdServer: cannot listen on" << address.toString() << port << server->errorString();
        delete server;
        return nullptr;
    }
    // The server pointer is captured so that each connection records which listener accepted it.
    connect(server, &QTcpServer::newConnection, this, [this, server] { onNewConnection(server); });
    m_servers.append(server);
    return server;
}

void FakeFsdServer::refuseConnections()
{
    // Closing only the listeners keeps existing client sockets open.
    for (QTcpServer *server : std::as_const(m_servers))
        server->close();
}

void FakeFsdServer::addRule(const QRegularExpression &pattern, const QStringList &replies)
{
    addRule(pattern, [this, replies](int client, const QRegularExpressionMatch &match) {
        // reply is a copy per call, so the template keeps its "{n}" markers for the next line.
        // With the IP rule, "$CQABC:SERVER:IP" captures "ABC" as 1 and sends "$CRSERVER:ABC:IP:"
        // followed by the address.
        for (QString reply : replies) {
            for (int i = match.lastCapturedIndex(); i >= 0; --i)
                reply.replace(QStringLiteral("{%1}").arg(i), match.captured(i));
            sendLine(reply, client);
        }
    });
}

void FakeFsdServer::enableLoginService(const LoginService &service)
{
    if (service.identify)
        setGreeting({QStringLiteral("$DISERVER:CLIENT:TARN FSD TEST:1a2b3c4d5e6f")});
    // "#AP" callsign:SERVER:cid:password:rating:revision:…; "#AA" callsign:SERVER:name:cid:password:rating:revision
    addRule(QRegularExpression(QStringLiteral("^#(AP|AA)(.*)$")), [this, service](int client, const QRegularExpressionMatch &m) {
        // Example: "#APABC:SERVER:123:pw:1:9" splits into ABC, SERVER, 123, pw, 1, 9. For a pilot
        // the credential is index 3 ("pw") and the revision index 5 ("9"); "#AA" carries a name
        // first, which shifts both by one.
        const bool pilot = m.captured(1) == QLatin1String("AP");
        QStringList fields = m.captured(2).split(QLatin1Char(':'));
        const int credentialField = pilot ? 3 : 4;
        const int revisionField = credentialField + 2;
        // A line with too few fields to reach the revision counts as a refused login.
        if (fields.size() <= revisionField) {
            ++m_refusedLogins;
            sendLine(QStringLiteral("$ERSERVER:%1:002::Syntax error").arg(fields.value(0)), client);
            closeClient(client);
            return;
        }
        const QString credential = fields.at(credentialField);
        const QString revision = fields.at(revisionField);
        // An empty password or token turns that mode off, so an empty credential never matches it.
        const bool ok = (!service.password.isEmpty() && credential == service.password && revision == QLatin1String("9"))
            || (!service.token.isEmpty() && credential == service.token && revision == QLatin1String("100"));
        if (!ok) {
            ++m_refusedLogins;
            sendLine(QStringLiteral("$ERSERVER:%1:006::Invalid CID/password").arg(fields.at(0)), client);
            closeClient(client);
            return;
        }
        ++m_acceptedLogins;
        fields[credentialField].clear();
        // The accepted example goes back as "#APABC:SERVER:123::1:9".
        sendLine(QLatin1Char('#') + m.captured(1) + fields.join(QLatin1Char(':')), client);
    });
    if (service.answerIp) {
        addRule(QRegularExpression(QStringLiteral("^\\$CQ([^:]*):SERVER:IP$")),
                QStringList{QStringLiteral("$CRSERVER:{1}:IP:") + service.ipAddress});
    }
}

void FakeFsdServer::sendServerIdentification(int client)
{
    sendLine(QStringLiteral("$DISERVER:CLIENT:TARN FSD TEST:1a2b3c4d5e6f"), client);
}

void FakeFsdServer::sendChallenge(const QString &callsign, const QString &challenge, int client)
{
    sendLine(QStringLiteral("$ZCSERVER:%1:%2").arg(callsign, challenge), client);
}

void FakeFsdServer::sendPing(const QString &callsign, const QString &timestamp, int client)
{
    sendLine(QStringLiteral("$PISERVER:%1:%2").arg(callsign, timestamp), client);
}

void FakeFsdServer::sendKill(const QString &callsign, const QString &reason, int client)
{
    sendLine(QStringLiteral("$!!SERVER:%1:%2").arg(callsign, reason), client);
}

void FakeFsdServer::sendSendFast(const QString &callsign, bool enabled, int client)
{
    sendLine(QStringLiteral("$SFSERVER:%1:%2").arg(callsign, enabled ? QStringLiteral("1") : QStringLiteral("0")), client);
}

void FakeFsdServer::addRule(const QRegularExpression &pattern, Handler handler)
{
    m_rules.append({pattern, std::move(handler)});
}

QHostAddress FakeFsdServer::listenerAddressOf(int client) const
{
    // An unknown id yields a default Client, with a null socket and a null address.
    return m_clients.value(resolve(client)).listener;
}

QTcpSocket *FakeFsdServer::socketOf(int client) const
{
    return m_clients.value(resolve(client)).socket;
}

bool FakeFsdServer::isClientConnected(int client) const
{
    const QTcpSocket *socket = socketOf(client);
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

bool FakeFsdServer::waitForClients(int count, int timeoutMs)
{
    // clientCount includes closed clients, because entries are never removed, so this waits for
    // connections made, not for ones still open.
    return QTest::qWaitFor([&] { return clientCount() >= count; }, timeoutMs);
}

void FakeFsdServer::onNewConnection(QTcpServer *server)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        const int id = m_nextClient++;
        // Reparenting ties the socket's lifetime to this server.
        socket->setParent(this);
        m_clients.insert(id, Client{socket, {}, server->serverAddress()});
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { emit clientDisconnected(id); });
        if (m_readingPaused)
            socket->setReadBufferSize(1);
        // The greeting is written after clientConnected, so directly connected receivers run
        // before it is sent.
        emit clientConnected(id);
        sendLines(m_greeting, id);
    }
}

void FakeFsdServer::setReadingPaused(bool paused)
{
    m_readingPaused = paused;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        if (!it->socket)
            continue;
        // A full read buffer stops Qt reading from the socket at all.
        it->socket->setReadBufferSize(paused ? 1 : 0);
        if (!paused)
            QMetaObject::invokeMethod(this, [this, id = it.key()] { onReadyRead(id); }, Qt::QueuedConnection);
    }
}

void FakeFsdServer::onReadyRead(int client)
{
    auto it = m_clients.find(client);
    if (it == m_clients.end() || !it->socket)
        return;
    it->buffer.append(it->socket->readAll());
    qsizetype start = 0;
    QStringList lines;
    // Only complete CRLF lines are taken, and a partial tail stays buffered. Example: "A\r\nB"
    // yields "A" and leaves "B" for the next read.
    for (qsizetype end = it->buffer.indexOf("\r\n"); end >= 0; end = it->buffer.indexOf("\r\n", start)) {
        lines.append(QString::fromLatin1(it->buffer.mid(start, end - start)));
        start = end + 2;
    }
    it->buffer.remove(0, start);

    for (const QString &line : std::as_const(lines)) {
        if (!isClientConnected(client))
            break; // closed by a rule: a real server reads no further
        m_received.append({client, line, monotonicMs()});
        emit lineReceived(client, line);
        const QList<Rule> rules = m_rules; // a handler may add rules
        // Only the first matching rule, in the order added, handles a line, so a later rule cannot
        // take over a line an earlier rule matches.
        for (const Rule &rule : rules) {
            const QRegularExpressionMatch match = rule.pattern.match(line);
            if (match.hasMatch()) {
                rule.handler(client, match);
                break;
            }
        }
    }
}

void FakeFsdServer::sendLine(const QString &line, int client)
{
    sendRaw(line.toLatin1() + "\r\n", client);
}

void FakeFsdServer::sendLines(const QStringList &lines, int client)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    if (!bytes.isEmpty())
        sendRaw(bytes, client);
}

void FakeFsdServer::sendRaw(const QByteArray &bytes, int client)
{
    QTcpSocket *socket = socketOf(client);
    // A closed or unknown client gets a warning instead of a write.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        qWarning() << "FakeFsdServer: no connected client" << resolve(client);
        return;
    }
    socket->write(bytes);
    socket->flush();
}

void FakeFsdServer::sendChunked(const QByteArray &bytes, int chunkSize, int client)
{
    // A chunk size below 1 is treated as 1.
    chunkSize = qMax(1, chunkSize);
    for (qsizetype pos = 0; pos < bytes.size(); pos += chunkSize) {
        sendRaw(bytes.mid(pos, chunkSize), client);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
}

void FakeFsdServer::closeClient(int client)
{
    if (QTcpSocket *socket = socketOf(client))
        socket->close();
}

QStringList FakeFsdServer::receivedLines() const
{
    QStringList lines;
    for (const ReceivedLine &r : m_received)
        lines.append(r.line);
    return lines;
}

QString FakeFsdServer::waitForLine(const QString &prefix, int timeoutMs, qsizetype from)
{
    return waitFor([&prefix](const QString &line) { return line.startsWith(prefix); }, timeoutMs, from);
}

QString FakeFsdServer::waitForLine(const QRegularExpression &pattern, int timeoutMs, qsizetype from)
{
    return waitFor([&pattern](const QString &line) { return pattern.match(line).hasMatch(); }, timeoutMs, from);
}

QString FakeFsdServer::waitFor(const std::function<bool(const QString &)> &matches, int timeoutMs, qsizetype from)
{
    QString found;
    // next persists across polls, so each recorded line is tested once. A negative from starts at
    // 0, and on timeout found stays empty.
    qsizetype next = qMax<qsizetype>(0, from);
    (void)QTest::qWaitFor(
        [&] {
            for (; next < m_received.size(); ++next) {
                if (matches(m_received.at(next).line)) {
                    found = m_received.at(next).line;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

} // namespace tarn::test

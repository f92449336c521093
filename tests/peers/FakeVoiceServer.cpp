/*
 * Plays a voice server on loopback: a TCP listener takes control connections and a UDP socket
 * takes voice datagrams, both on ports the system picks when start runs. Each accepted socket gets
 * a Connection entry holding its unread bytes and whether its first line, the token, has arrived;
 * onReadyRead splits the stream on newlines, keeps the token and records every later line.
 * m_client is the latest connection and the target of the plain send calls, while the ...To calls
 * index into m_connections. onDatagrams records every datagram, remembers its sender for
 * sendDatagram and optionally echoes or relays voice packets.
 */
#include "peers/FakeVoiceServer.h"

#include "voice/VoicePacket.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace tarn::test {

FakeVoiceServer::FakeVoiceServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_udp(new QUdpSocket(this))
{
    // Loopback only: never ask the system for a proxy.
    m_server->setProxy(QNetworkProxy::NoProxy);
    m_udp->setProxy(QNetworkProxy::NoProxy);
    connect(m_server, &QTcpServer::newConnection, this, &FakeVoiceServer::onNewConnection);
    connect(m_udp, &QUdpSocket::readyRead, this, &FakeVoiceServer::onDatagrams);
}

FakeVoiceServer::~FakeVoiceServer() = default;

bool FakeVoiceServer::start()
{
    // TCP is set up first; if listening fails the UDP socket is never bound and false comes back.
    // Ports are 0 until this succeeds, so address() is only useful afterwards.
    return m_server->listen(QHostAddress::LocalHost, 0) && m_udp->bind(QHostAddress::LocalHost, 0);
}

quint16 FakeVoiceServer::tcpPort() const
{
    return m_server->serverPort();
}

quint16 FakeVoiceServer::udpPort() const
{
    return m_udp->localPort();
}

tarn::voice::VoiceServerAddress FakeVoiceServer::address() const
{
    return {QStringLiteral("127.0.0.1"), tcpPort(), udpPort()};
}

void FakeVoiceServer::setExpectedToken(const QByteArray &token)
{
    m_expectedToken = token;
}

void FakeVoiceServer::setEchoVoice(bool echo)
{
    m_echoVoice = echo;
}

bool FakeVoiceServer::hasClient() const
{
    // m_client is a QPointer, so a socket that has already been deleted reads as no client.
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

QList<QJsonObject> FakeVoiceServer::controlMessages() const
{
    QList<QJsonObject> result;
    for (const QByteArray &line : m_lines) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            result.append(doc.object());
    }
    return result;
}

void FakeVoiceServer::setKeepClients(bool keep)
{
    m_keepClients = keep;
}

void FakeVoiceServer::setRelayVoice(bool relay)
{
    m_relayVoice = relay;
}

// Counts only entries whose socket still exists and is connected, so kept connections the peer
// closed are not counted.
int FakeVoiceServer::clientCount() const
{
    int n = 0;
    for (const Connection &c : m_connections)
        n += c.socket && c.socket->state() == QAbstractSocket::ConnectedState;
    return n;
}

// The pointer refers into m_connections and is invalidated by any change to that list, such as
// dropConnection or a new connection clearing it.
FakeVoiceServer::Connection *FakeVoiceServer::connectionOf(QTcpSocket *socket)
{
    for (Connection &c : m_connections) {
        if (c.socket == socket)
            return &c;
    }
    return nullptr;
}

void FakeVoiceServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Disconnecting the old socket from this before deleting it means its later disconnected
        // signal never reaches the lambda, so clientDisconnected is not emitted for a replaced
        // client.
        if (m_client && !m_keepClients) {
            m_client->disconnect(this);
            m_client->deleteLater();
            m_connections.clear();
        }
        m_client = socket;
        m_connections.append(Connection{socket, {}, false});
        // Counts every accepted connection, including replaced and dropped ones.
        ++m_connectionCount;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == m_client)
                Q_EMIT clientDisconnected();
        });
        Q_EMIT clientConnected();
        // Reads bytes that may already have arrived before readyRead was connected; with nothing
        // buffered this only appends an empty read.
        onReadyRead(socket);
    }
}

void FakeVoiceServer::onReadyRead(QTcpSocket *socket)
{
    Connection *connection = connectionOf(socket);
    if (!connection)
        return;
    connection->pending += socket->readAll();
    qsizetype nl;
    // The entry is looked up again on each pass because dropConnection removes it; once dropped
    // the loop ends and any lines still pending are discarded. For pending "abc\n{...}\n" the
    // first pass takes token "abc", the second records "{...}"; the newline is stripped but a
    // carriage return would stay.
    while ((connection = connectionOf(socket)) && (nl = connection->pending.indexOf('\n')) >= 0) {
        const QByteArray line = connection->pending.left(nl);
        connection->pending.remove(0, nl + 1);
        if (!connection->haveToken) {
            connection->haveToken = true;
            // Every connection's token is stored and signalled, even one that is then rejected;
            // m_token holds the latest.
            m_token = line;
            Q_EMIT tokenReceived(line);
            // Only the current client is checked, so an older kept connection with a wrong token
            // stays open.
            if (!m_expectedToken.isEmpty() && line != m_expectedToken && socket == m_client) {
                sendError(QStringLiteral("Invalid token"));
                dropConnection();
            }
            continue;
        }
        m_lines.append(line);
        Q_EMIT controlLineReceived(line);
    }
}

void FakeVoiceServer::onDatagrams()
{
    while (m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp->receiveDatagram();
        // The most recent sender becomes the target of sendDatagram, even if it was a different
        // peer before.
        m_peerAddress = datagram.senderAddress();
        m_peerPort = static_cast<quint16>(datagram.senderPort());
        const QPair<QHostAddress, quint16> peer{m_peerAddress, m_peerPort};
        // Peers are added once each and never removed, so relaying keeps reaching every address
        // seen so far.
        if (!m_udpPeers.contains(peer))
            m_udpPeers.append(peer);
        const QByteArray bytes = datagram.data();
        m_datagrams.append(bytes);
        Q_EMIT datagramReceived(bytes);
        if (m_echoVoice || m_relayVoice) {
            const auto packet = voice::decodeVoicePacket(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                         static_cast<std::size_t>(bytes.size()));
            // Datagrams that fail to decode or carry no payload are still recorded and signalled,
            // but never echoed or relayed.
            if (!packet || packet->payload.empty())
                continue;
            if (m_echoVoice)
                sendDatagram(bytes);
            if (m_relayVoice) {
                for (const auto &other : std::as_const(m_udpPeers)) {
                    if (other != peer)
                        m_udp->writeDatagram(bytes, other.first, other.second);
                }
            }
        }
    }
}

void FakeVoiceServer::writeLine(QTcpSocket *socket, const QByteArray &line)
{
    if (socket) {
        socket->write(line + '\n');
        socket->flush();
    }
}

void FakeVoiceServer::sendLineTo(int client, const QByteArray &line)
{
    // Indices outside the list are ignored; indices follow m_connections, which shrinks when a
    // connection is dropped, so later ones move down.
    if (client >= 0 && client < m_connections.size())
        writeLine(m_connections.at(client).socket, line);
}

void FakeVoiceServer::sendControlTo(int client, const QString &type, const QString &data)
{
    const QJsonObject object{{QStringLiteral("type"), type},
                             {QStringLiteral("data"), data},
                             {QStringLiteral("callsign"), QString()},
                             {QStringLiteral("cid"), 0},
                             {QStringLiteral("transmitter"), 0}};
    // Compact JSON has no newlines inside, so the single trailing newline keeps the
    // one-message-per-line framing.
    sendLineTo(client, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void FakeVoiceServer::sendWelcomeTo(int client, const QString &callsign)
{
    sendControlTo(client, QStringLiteral("message"), QStringLiteral("SERVER:%1:Welcome to voice").arg(callsign));
}

void FakeVoiceServer::sendRaw(const QByteArray &bytes)
{
    // Without a current client the bytes are silently discarded.
    if (m_client) {
        m_client->write(bytes);
        m_client->flush();
    }
}

void FakeVoiceServer::sendLine(const QByteArray &line)
{
    sendRaw(line + '\n');
}

void FakeVoiceServer::sendControl(const QString &type, const QString &data, const QString &callsign, int cid,
                                  int transmitter)
{
    const QJsonObject object{{QStringLiteral("type"), type},
                             {QStringLiteral("data"), data},
                             {QStringLiteral("callsign"), callsign},
                             {QStringLiteral("cid"), cid},
                             {QStringLiteral("transmitter"), transmitter}};
    sendLine(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void FakeVoiceServer::sendWelcome(const QString &callsign)
{
    sendControl(QStringLiteral("message"), QStringLiteral("SERVER:%1:Welcome to voice").arg(callsign));
}

void FakeVoiceServer::sendError(const QString &text)
{
    sendControl(QStringLiteral("error"), text);
}

void FakeVoiceServer::sendDisconnect()
{
    sendControl(QStringLiteral("disconnect"));
}

void FakeVoiceServer::sendDatagram(const QByteArray &bytes)
{
    // Does nothing until at least one datagram has arrived, since the peer port starts at 0.
    if (m_peerPort != 0)
        m_udp->writeDatagram(bytes, m_peerAddress, m_peerPort);
}

void FakeVoiceServer::dropConnection()
{
    if (m_client) {
        QTcpSocket *socket = m_client;
        // Clearing m_client first and disconnecting the socket from this means no
        // clientDisconnected is emitted and no further lines are read from it.
        m_client = nullptr;
        m_connections.removeIf([socket](const Connection &c) { return c.socket == socket; });
        socket->disconnect(this);
        // Let queued lines (an error, say) go out before the close.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
    }
}

} // namespace tarn::test

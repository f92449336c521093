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

void FakeVoiceServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_client) {
            m_client->disconnect(this);
            m_client->deleteLater();
        }
        m_client = socket;
        m_pending.clear();
        m_haveToken = false;
        ++m_connectionCount;
        connect(socket, &QTcpSocket::readyRead, this, &FakeVoiceServer::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == m_client)
                Q_EMIT clientDisconnected();
        });
        Q_EMIT clientConnected();
        onReadyRead();
    }
}

void FakeVoiceServer::onReadyRead()
{
    if (!m_client)
        return;
    m_pending += m_client->readAll();
    qsizetype nl;
    while (m_client && (nl = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 1);
        if (!m_haveToken) {
            m_haveToken = true;
            m_token = line;
            Q_EMIT tokenReceived(line);
            if (!m_expectedToken.isEmpty() && line != m_expectedToken) {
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
        m_peerAddress = datagram.senderAddress();
        m_peerPort = static_cast<quint16>(datagram.senderPort());
        const QByteArray bytes = datagram.data();
        m_datagrams.append(bytes);
        Q_EMIT datagramReceived(bytes);
        if (m_echoVoice) {
            const auto packet = voice::decodeVoicePacket(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                         static_cast<std::size_t>(bytes.size()));
            if (packet && !packet->payload.empty())
                sendDatagram(bytes);
        }
    }
}

void FakeVoiceServer::sendRaw(const QByteArray &bytes)
{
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
    if (m_peerPort != 0)
        m_udp->writeDatagram(bytes, m_peerAddress, m_peerPort);
}

void FakeVoiceServer::dropConnection()
{
    if (m_client) {
        QTcpSocket *socket = m_client;
        m_client = nullptr;
        socket->disconnect(this);
        // Let queued lines (an error, say) go out before the close.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
    }
}

} // namespace tarn::test

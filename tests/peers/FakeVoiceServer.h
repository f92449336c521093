#pragma once

#include "voice/VoiceServerAddress.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace tarn::test {

// A voice server on 127.0.0.1 (TCP control lines, UDP voice), both on
// ephemeral ports. It takes the first line of a connection as the access
// token, records every later control line and every datagram, and sends
// whatever a test asks for. One client at a time: a new connection replaces
// the previous one, unless several clients are kept (setKeepClients); the
// plain send calls then go to the latest, the ...To calls to any of them.
class FakeVoiceServer : public QObject {
    Q_OBJECT

public:
    explicit FakeVoiceServer(QObject *parent = nullptr);
    ~FakeVoiceServer() override;

    bool start();
    quint16 tcpPort() const;
    quint16 udpPort() const;
    tarn::voice::VoiceServerAddress address() const;

    // When set, a different token gets an "error" line and the connection is dropped.
    void setExpectedToken(const QByteArray &token);
    // Sends each datagram that carries voice back to its sender.
    void setEchoVoice(bool echo);
    // Keeps earlier connections open when a new one comes in.
    void setKeepClients(bool keep);
    // Sends each datagram that carries voice to every other UDP peer, as the
    // real server does for stations on one frequency.
    void setRelayVoice(bool relay);
    int clientCount() const;

    int connectionCount() const { return m_connectionCount; }
    bool hasClient() const;
    QByteArray token() const { return m_token; }
    QList<QByteArray> controlLines() const { return m_lines; }
    // The recorded control lines that are JSON objects.
    QList<QJsonObject> controlMessages() const;
    QList<QByteArray> datagrams() const { return m_datagrams; }

    void sendRaw(const QByteArray &bytes);
    void sendLine(const QByteArray &line);
    void sendControl(const QString &type, const QString &data = {}, const QString &callsign = {}, int cid = 0,
                     int transmitter = 0);
    void sendWelcome(const QString &callsign);
    void sendError(const QString &text);
    void sendDisconnect();
    // To the address the client's datagrams came from.
    void sendDatagram(const QByteArray &bytes);
    void dropConnection();
    // To the index-th kept connection, in the order they came in.
    void sendLineTo(int client, const QByteArray &line);
    void sendControlTo(int client, const QString &type, const QString &data = {});
    void sendWelcomeTo(int client, const QString &callsign);

Q_SIGNALS:
    void clientConnected();
    void tokenReceived(const QByteArray &token);
    void controlLineReceived(const QByteArray &line);
    void datagramReceived(const QByteArray &datagram);
    void clientDisconnected();

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray pending;
        bool haveToken = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void onDatagrams();
    Connection *connectionOf(QTcpSocket *socket);
    void writeLine(QTcpSocket *socket, const QByteArray &line);

    QTcpServer *m_server = nullptr;
    QUdpSocket *m_udp = nullptr;
    QPointer<QTcpSocket> m_client;
    QList<Connection> m_connections;
    bool m_keepClients = false;
    bool m_relayVoice = false;
    QList<QPair<QHostAddress, quint16>> m_udpPeers;
    QByteArray m_expectedToken;
    bool m_echoVoice = false;
    int m_connectionCount = 0;
    QByteArray m_token;
    QList<QByteArray> m_lines;
    QList<QByteArray> m_datagrams;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
};

} // namespace tarn::test

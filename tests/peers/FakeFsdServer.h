#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace tarn::test {

// An FSD server on loopback for tests: records every received line, sends
// lines or raw bytes, and answers lines by script. One object may listen on
// several addresses with the same port, so a change of server ("$XX" to
// 127.0.0.2) lands on the same recorder.
class FakeFsdServer : public QObject
{
    Q_OBJECT

public:
    struct ReceivedLine
    {
        int client = 0;
        QString line;        // without its CRLF
        // ms on the monotonic clock (monotonicMs): a step of the wall clock
        // while a test times lines moves nothing
        qint64 receivedAt = 0;
    };
    // Now on the clock of ReceivedLine::receivedAt, in ms.
    static qint64 monotonicMs();

    // Called for a line matching a rule; `client` is the sender.
    using Handler = std::function<void(int client, const QRegularExpressionMatch &match)>;

    explicit FakeFsdServer(QObject *parent = nullptr);
    ~FakeFsdServer() override;

    // Listens on address (127.0.0.1 by default) and port (0: any free port).
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    // A further listener on another loopback address, on the same port.
    bool addListener(const QHostAddress &address);
    quint16 port() const { return m_port; }
    QString host() const { return m_address.toString(); }

    // Stops accepting: later connections to the port are refused. port() stays valid.
    void refuseConnections();

    // Lines sent to every client as soon as it connects (CRLF added).
    void setGreeting(const QStringList &lines) { m_greeting = lines; }

    // On a received line matching pattern, send replies to its sender (CRLF
    // added). "{n}" in a reply is replaced by capture n of the match.
    void addRule(const QRegularExpression &pattern, const QStringList &replies);
    void addRule(const QRegularExpression &pattern, Handler handler);
    void clearRules() { m_rules.clear(); }

    // What the server's login service expects and answers.
    struct LoginService {
        QString password;                      // password mode: "#AP"/"#AA" with it and revision 9
        QString token;                         // token mode: with it and revision 100
        QString ipAddress = QStringLiteral("127.0.0.1"); // answer to "$CQ…:SERVER:IP"
        bool identify = true;                  // "$DI" greeting on connect
        bool answerIp = true;
    };
    // Acts as the network's login: greets with "$DI", checks the credential
    // and revision of every "#AP"/"#AA", echoes an accepted one to its sender
    // with the credential blanked, or answers "$ER…" and closes; answers the
    // IP query. Further rules may be added on top.
    void enableLoginService(const LoginService &service);
    // The "#AP"/"#AA" lines the login service accepted and refused.
    int acceptedLogins() const { return m_acceptedLogins; }
    int refusedLogins() const { return m_refusedLogins; }

    // Server orders, to a callsign on the latest (or given) client.
    void sendServerIdentification(int client = -1);
    void sendChallenge(const QString &callsign, const QString &challenge, int client = -1);
    void sendPing(const QString &callsign, const QString &timestamp, int client = -1);
    void sendKill(const QString &callsign, const QString &reason, int client = -1);
    void sendSendFast(const QString &callsign, bool enabled, int client = -1);

    // Clients are numbered from 1 in the order they connected (closed ones
    // included); -1 names the latest.
    int clientCount() const { return int(m_clients.size()); }
    int latestClient() const { return m_nextClient - 1; }
    QHostAddress listenerAddressOf(int client = -1) const;
    bool isClientConnected(int client = -1) const;
    bool waitForClients(int count, int timeoutMs = 10000);

    void sendLine(const QString &line, int client = -1);
    void sendLines(const QStringList &lines, int client = -1);
    void sendRaw(const QByteArray &bytes, int client = -1);
    // Writes bytes in chunks of chunkSize, each after a turn of the event loop,
    // so the receiver is likely to see many small reads. Returns when all are written.
    void sendChunked(const QByteArray &bytes, int chunkSize, int client = -1);
    void closeClient(int client = -1);
    // Stops reading from every client (and from clients still to come) until
    // resumed: what they send piles up in the socket buffers and then in
    // theirs, as with a server that has stopped reading.
    void setReadingPaused(bool paused);

    QList<ReceivedLine> received() const { return m_received; }
    QStringList receivedLines() const;
    void clearReceived() { m_received.clear(); }

    // Waits until a recorded line at index `from` or later starts with prefix
    // (or matches pattern) and returns it; an empty text on timeout. Pass
    // receivedCount() as `from` to wait for a line still to come.
    QString waitForLine(const QString &prefix, int timeoutMs = 10000, qsizetype from = 0);
    QString waitForLine(const QRegularExpression &pattern, int timeoutMs = 10000, qsizetype from = 0);
    qsizetype receivedCount() const { return m_received.size(); }

signals:
    void clientConnected(int client);
    void clientDisconnected(int client);
    void lineReceived(int client, const QString &line);

private:
    struct Client
    {
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        QHostAddress listener;
    };
    struct Rule
    {
        QRegularExpression pattern;
        Handler handler;
    };

    QTcpServer *makeListener(const QHostAddress &address, quint16 port);
    void onNewConnection(QTcpServer *server);
    void onReadyRead(int client);
    QTcpSocket *socketOf(int client) const;
    QString waitFor(const std::function<bool(const QString &)> &matches, int timeoutMs, qsizetype from);
    int resolve(int client) const { return client < 0 ? latestClient() : client; }

    QList<QTcpServer *> m_servers;
    QHash<int, Client> m_clients;
    QList<Rule> m_rules;
    QList<ReceivedLine> m_received;
    QStringList m_greeting;
    QHostAddress m_address;
    quint16 m_port = 0;
    int m_nextClient = 1;
    int m_acceptedLogins = 0;
    int m_refusedLogins = 0;
    bool m_readingPaused = false;
};

} // namespace tarn::test

#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

class QUdpSocket;

namespace tarn::test {

// X-Plane's UDP dataref interface on a loopback address, for tests. Records
// every RREF, DREF and CMND packet, keeps a dataref map that DREF writes and
// scripted commands change, and answers subscriptions with RREF replies sent
// to the address and port that subscribed, once on demand or streamed.
class FakeXPlane : public QObject
{
    Q_OBJECT

public:
    struct Subscription
    {
        qint32 index = 0;
        qint32 rate = 0;
        QByteArray path;
    };
    struct Write
    {
        QByteArray path;
        float value = 0;
    };
    struct Record
    {
        quint32 index = 0;
        float value = 0;
    };

    explicit FakeXPlane(QObject *parent = nullptr);
    ~FakeXPlane() override;

    // Binds to address on a free port.
    bool listen(const QHostAddress &address = QHostAddress::LocalHost);
    // Listens on loopback as X-Plane 12 with the aircraft near Shanghai, and
    // points the client's X-Plane settings here (address, UDP port, one CSL folder).
    bool listenAsXPlane12();
    quint16 port() const;
    // A second socket on another loopback address, for replies that must be
    // ignored because they come from elsewhere.
    bool addForeignSender(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.2")));

    // Everything received, in order.
    const QList<QByteArray> &packets() const { return m_packets; }
    const QList<Subscription> &subscriptions() const { return m_subscriptions; }
    const QList<Write> &writes() const { return m_writes; }
    const QList<QByteArray> &commands() const { return m_commands; }
    // Packets that were not RREF, DREF or CMND of a valid size.
    int malformedCount() const { return m_malformed; }
    void clearRecords();

    // The dataref map (0 for a path never set).
    void setValue(const QByteArray &path, float value) { m_values.insert(path, value); }
    float value(const QByteArray &path) const { return m_values.value(path, 0.0f); }
    // A command that sets a dataref when it arrives.
    void setCommandEffect(const QByteArray &command, const QByteArray &path, float value);

    // One reply with the current value of every subscribed dataref.
    void sendReplies();
    // One reply with the given records; from the foreign address when asked.
    void sendReply(const QList<Record> &records, bool fromForeign = false);
    void sendRaw(const QByteArray &datagram, bool fromForeign = false);
    static QByteArray reply(const QList<Record> &records);
    // Sends sendReplies() every intervalMs; 0 stops.
    void setStreaming(int intervalMs);
    bool hasClient() const { return m_clientPort != 0; }
    // X-Plane quits and starts again: it forgets every subscription and whom
    // to answer; the dataref values stay.
    void restart();

signals:
    void packetReceived(const QByteArray &packet);

private:
    void onReadyRead();

    QUdpSocket *m_socket = nullptr;
    QUdpSocket *m_foreign = nullptr;
    QTimer m_streamTimer;
    QList<QByteArray> m_packets;
    QList<Subscription> m_subscriptions;
    QHash<qint32, QByteArray> m_subscribed; // index -> path
    QList<Write> m_writes;
    QList<QByteArray> m_commands;
    QHash<QByteArray, float> m_values;
    QHash<QByteArray, QPair<QByteArray, float>> m_commandEffects;
    int m_malformed = 0;
    QHostAddress m_clientAddress;
    quint16 m_clientPort = 0;
};

} // namespace tarn::test

#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QUdpSocket;

namespace tarn::fsd {
class HostLookup;
}

namespace tarn::test {

// Answers the FSD client's host look-ups, for as long as it lives: a name
// with a record is answered on the next turn of the event loop, any other
// look-up waits until the test answers it (or forever).
//
// In process (the default) it stands in for the look-up itself. Over UDP it is
// a DNS server on loopback that the client's real look-up asks (this process
// points look-ups at it; a child process is pointed at udpPort()).
class FakeNameServer : public QObject {
    Q_OBJECT

public:
    enum class Transport { InProcess, Udp };

    explicit FakeNameServer(Transport transport = Transport::InProcess);
    ~FakeNameServer() override;

    // Udp: the port it listens on at 127.0.0.1 (0 when it could not bind).
    quint16 udpPort() const;

    // Answers look-ups of host with address from now on; an empty address is a failed look-up.
    void setRecord(const QString &host, const QString &address);
    // Answers every look-up of host that is still waiting; returns how many there were.
    int answer(const QString &host, const QString &address);

    QStringList waitingHosts() const;
    int lookupCount() const { return m_lookups; }

signals:
    // A look-up has started; emitted after the client has begun waiting for it.
    void lookupStarted(const QString &host);

private:
    class Lookup;
    struct Query;
    void started(Lookup *lookup);
    void onDatagrams();
    void reply(const Query &query, const QString &address);

    QHash<QString, QString> m_records;
    QList<QPointer<Lookup>> m_waiting;
    QUdpSocket *m_udp = nullptr;
    QList<Query> m_waitingQueries;
    int m_lookups = 0;
};

} // namespace tarn::test

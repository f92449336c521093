/*
 * Answers host look-ups for tests in one of two ways. With Transport::Udp it binds a loopback UDP
 * socket, makes it HostLookup's name server and parses each query datagram; otherwise it installs
 * a HostLookup factory whose Lookup objects report to it on start(). In both modes, a host given
 * to setRecord is answered right away, and any other waits until answer() names it. Every look-up
 * counts in m_lookups and raises lookupStarted, and the destructor undoes the global HostLookup
 * setting.
 */
#include "peers/FakeNameServer.h"

#include "fsd/HostLookup.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <utility>

namespace tarn::test {

class FakeNameServer::Lookup final : public fsd::HostLookup {
public:
    // m_server is a QPointer, so a Lookup that outlives its server is simply never reported or
    // answered.
    Lookup(FakeNameServer *server, QObject *parent)
        : HostLookup(parent)
        , m_server(server)
    {
    }

    void start(const QString &host) override
    {
        m_host = host;
        if (m_server)
            m_server->started(this);
    }
    void abort() override { m_done = true; }

    void reply(const QString &address)
    {
        // Only the first reply, and none after abort(), emits finished.
        if (std::exchange(m_done, true))
            return;
        emit finished(address);
    }

    const QString &host() const { return m_host; }
    bool done() const { return m_done; }

private:
    QPointer<FakeNameServer> m_server;
    QString m_host;
    bool m_done = false;
};

struct FakeNameServer::Query {
    QHostAddress sender;
    quint16 port = 0;
    QByteArray bytes; // the query as it came
    QString host;
    qsizetype questionEnd = 0;
};

FakeNameServer::FakeNameServer(Transport transport)
{
    if (transport == Transport::Udp) {
        m_udp = new QUdpSocket(this);
        // If binding fails, the name server setting is left as it was.
        if (m_udp->bind(QHostAddress::LocalHost, 0))
            fsd::HostLookup::setNameServer(QHostAddress::LocalHost, m_udp->localPort());
        connect(m_udp, &QUdpSocket::readyRead, this, &FakeNameServer::onDatagrams);
        return;
    }
    // The factory holds a QPointer, so lookups created after the server is gone are not reported
    // to it.
    fsd::HostLookup::setFactory([self = QPointer<FakeNameServer>(this)](QObject *parent) -> fsd::HostLookup * {
        return new Lookup(self, parent);
    });
}

FakeNameServer::~FakeNameServer()
{
    if (m_udp)
        fsd::HostLookup::setNameServer(QHostAddress(), 0);
    else
        fsd::HostLookup::setFactory({});
}

quint16 FakeNameServer::udpPort() const
{
    return m_udp ? m_udp->localPort() : 0;
}

void FakeNameServer::onDatagrams()
{
    while (m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp->receiveDatagram();
        Query query{datagram.senderAddress(), quint16(datagram.senderPort()), datagram.data(), {}, 12};
        // The name of the one question: length-prefixed labels up to a zero.
        QStringList labels;
        const QByteArray &bytes = query.bytes;
        // Each label is one length byte followed by that many bytes. For a query on "a.b", the
        // labels "a" and "b" are collected and questionEnd lands on the terminating zero.
        while (query.questionEnd < bytes.size() && bytes.at(query.questionEnd) != 0) {
            const int length = quint8(bytes.at(query.questionEnd));
            labels << QString::fromLatin1(bytes.mid(query.questionEnd + 1, length));
            query.questionEnd += 1 + length;
        }
        query.questionEnd += 1 + 4; // the zero, type and class
        // Short or truncated datagrams are dropped without an answer or a lookupStarted.
        if (bytes.size() < 12 || query.questionEnd > bytes.size())
            continue;
        query.host = labels.join(u'.');
        ++m_lookups;
        const auto record = m_records.constFind(query.host);
        if (record != m_records.constEnd())
            reply(query, *record);
        else
            m_waitingQueries.append(query);
        emit lookupStarted(query.host);
    }
}

// An A record for address, or "no such name" for an empty one.
void FakeNameServer::reply(const Query &query, const QString &address)
{
    // The reply starts as a copy of the query's header and question, so the query's id and
    // question are echoed unchanged before its flag and count bytes are overwritten.
    QByteArray answer = query.bytes.left(query.questionEnd);
    const bool found = !address.isEmpty();
    answer[2] = char(0x81); // a response, recursion wanted
    answer[3] = char(found ? 0x80 : 0x83); // recursion available; NXDOMAIN without an address
    answer[4] = 0;
    answer[5] = 1;
    answer[6] = 0;
    answer[7] = char(found ? 1 : 0);
    answer[8] = answer[9] = answer[10] = answer[11] = 0;
    if (found) {
        const quint32 ipv4 = QHostAddress(address).toIPv4Address();
        const char record[] = {char(0xC0), 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4,
                               char(ipv4 >> 24), char(ipv4 >> 16), char(ipv4 >> 8), char(ipv4)};
        answer.append(record, sizeof record);
    }
    m_udp->writeDatagram(answer, query.sender, query.port);
}

void FakeNameServer::setRecord(const QString &host, const QString &address)
{
    // A later call for the same host replaces the address; only look-ups started after that call
    // see the new one.
    m_records.insert(host, address);
}

int FakeNameServer::answer(const QString &host, const QString &address)
{
    int answered = 0;
    // The waiting lists are taken out and rebuilt, so unmatched entries keep their order; the
    // count covers UDP queries and Lookup objects alike.
    const QList<Query> queries = std::exchange(m_waitingQueries, {});
    for (const Query &query : queries) {
        if (query.host != host) {
            m_waitingQueries.append(query);
            continue;
        }
        ++answered;
        reply(query, address);
    }
    const QList<QPointer<Lookup>> waiting = std::exchange(m_waiting, {});
    for (const QPointer<Lookup> &lookup : waiting) {
        // Deleted or aborted lookups are dropped from the list here.
        if (!lookup || lookup->done())
            continue;
        if (lookup->host() != host) {
            m_waiting.append(lookup);
            continue;
        }
        ++answered;
        lookup->reply(address);
    }
    return answered;
}

QStringList FakeNameServer::waitingHosts() const
{
    QStringList hosts;
    for (const Query &query : m_waitingQueries)
        hosts.append(query.host);
    // Only lookups still alive and not done are listed.
    for (const QPointer<Lookup> &lookup : m_waiting) {
        if (lookup && !lookup->done())
            hosts.append(lookup->host());
    }
    return hosts;
}

void FakeNameServer::started(Lookup *lookup)
{
    ++m_lookups;
    const auto record = m_records.constFind(lookup->host());
    if (record != m_records.constEnd()) {
        // Never inside start(): a real answer comes from the event loop.
        QTimer::singleShot(0, lookup, [lookup, address = *record] { lookup->reply(address); });
    } else {
        m_waiting.append(lookup);
    }
    // Queued, so that receivers run inside the client's wait, as a pilot's
    // click during the look-up would.
    QMetaObject::invokeMethod(this, [this, host = lookup->host()] { emit lookupStarted(host); }, Qt::QueuedConnection);
}

} // namespace tarn::test

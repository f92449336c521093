#include "peers/FakeNameServer.h"

#include "fsd/HostLookup.h"

#include <QTimer>

#include <utility>

namespace tarn::test {

class FakeNameServer::Lookup final : public fsd::HostLookup {
public:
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

FakeNameServer::FakeNameServer()
{
    fsd::HostLookup::setFactory([self = QPointer<FakeNameServer>(this)](QObject *parent) -> fsd::HostLookup * {
        return new Lookup(self, parent);
    });
}

FakeNameServer::~FakeNameServer()
{
    fsd::HostLookup::setFactory({});
}

void FakeNameServer::setRecord(const QString &host, const QString &address)
{
    m_records.insert(host, address);
}

int FakeNameServer::answer(const QString &host, const QString &address)
{
    int answered = 0;
    const QList<QPointer<Lookup>> waiting = std::exchange(m_waiting, {});
    for (const QPointer<Lookup> &lookup : waiting) {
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

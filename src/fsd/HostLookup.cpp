#include "fsd/HostLookup.h"

#include <QDebug>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>
#else
#include <QDnsLookup>
#endif

namespace tarn::fsd {

namespace {

struct NameServer {
    quint32 ipv4 = 0; // host byte order
    quint16 port = 53;
};

std::mutex nameServerMutex;
std::optional<NameServer> nameServerOverride;

std::optional<NameServer> currentNameServer()
{
    std::lock_guard lock(nameServerMutex);
    return nameServerOverride;
}

#ifdef Q_OS_UNIX

// Asks the resolver for the A records of name; blocks for as long as the
// resolver takes (its own timeouts and retries).
QString queryFirstAddress(const QByteArray &name, const std::optional<NameServer> &server)
{
    struct __res_state state {};
    if (res_ninit(&state) != 0) {
        res_nclose(&state);
        return {};
    }
    if (server) {
        state.nsaddr_list[0].sin_family = AF_INET;
        state.nsaddr_list[0].sin_port = htons(server->port);
        state.nsaddr_list[0].sin_addr.s_addr = htonl(server->ipv4);
        state.nscount = 1;
    }
    std::vector<unsigned char> reply(NS_MAXMSG);
    const int length = res_nquery(&state, name.constData(), ns_c_in, ns_t_a, reply.data(), int(reply.size()));
    res_nclose(&state);
    if (length <= 0)
        return {};
    // A reply longer than the buffer is cut to it; its first records still parse.
    return HostLookup::firstAddressOfReply(
        QByteArray(reinterpret_cast<const char *>(reply.data()), std::min<int>(length, int(reply.size()))));
}

// What a look-up and its resolver thread share. The thread posts its answer
// only while the look-up still wants it; abort() and the look-up's
// destructor take the owner away under the same lock.
struct Pending {
    std::mutex mutex;
    HostLookup *owner = nullptr;
};

// Each query runs on a detached thread of its own. The standard DNS look-up
// runs on a thread pool that the application waits for when it ends, so a
// resolver that takes its time (13 s for a server that never answers) would
// keep a program that was asked to quit alive in the background.
class ResolverLookup final : public HostLookup
{
public:
    using HostLookup::HostLookup;
    ~ResolverLookup() override { abort(); }

    void start(const QString &host) override
    {
        m_pending = std::make_shared<Pending>();
        m_pending->owner = this;
        std::thread([pending = m_pending, name = host.toUtf8(), server = currentNameServer()] {
            const QString address = queryFirstAddress(name, server);
            std::lock_guard lock(pending->mutex);
            if (HostLookup *owner = pending->owner) {
                auto *self = static_cast<ResolverLookup *>(owner);
                QMetaObject::invokeMethod(
                    self, [self, address] { self->deliver(address); }, Qt::QueuedConnection);
            }
        }).detach();
    }

    void abort() override
    {
        m_done = true;
        if (!m_pending)
            return;
        std::lock_guard lock(m_pending->mutex);
        m_pending->owner = nullptr;
    }

private:
    void deliver(const QString &address)
    {
        if (std::exchange(m_done, true))
            return;
        emit finished(address);
    }

    std::shared_ptr<Pending> m_pending;
    bool m_done = false;
};

#else

class ResolverLookup final : public HostLookup
{
public:
    using HostLookup::HostLookup;

    void start(const QString &host) override
    {
        m_query.setType(QDnsLookup::A);
        m_query.setName(host);
        if (const std::optional<NameServer> server = currentNameServer())
            m_query.setNameserver(QHostAddress(server->ipv4));
        connect(&m_query, &QDnsLookup::finished, this, [this] {
            const QList<QDnsHostAddressRecord> records = m_query.hostAddressRecords();
            const bool found = m_query.error() == QDnsLookup::NoError && !records.isEmpty();
            emit finished(found ? records.first().value().toString() : QString());
        });
        m_query.lookup();
    }

    void abort() override
    {
        m_query.disconnect(this);
        m_query.abort();
    }

private:
    QDnsLookup m_query;
};

#endif

HostLookup::Factory &installedFactory()
{
    static HostLookup::Factory factory;
    return factory;
}

} // namespace

HostLookup *HostLookup::create(QObject *parent)
{
    if (const Factory &factory = installedFactory())
        return factory(parent);
    return new ResolverLookup(parent);
}

void HostLookup::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

void HostLookup::setNameServer(const QHostAddress &address, quint16 port)
{
    std::lock_guard lock(nameServerMutex);
    bool ipv4 = false;
    const quint32 value = address.toIPv4Address(&ipv4);
    if (address.isNull() || !ipv4)
        nameServerOverride.reset();
    else
        nameServerOverride = NameServer{value, port};
}

QString HostLookup::firstAddressOfReply(const QByteArray &reply)
{
#ifdef Q_OS_UNIX
    ns_msg message;
    const auto *data = reinterpret_cast<const unsigned char *>(reply.constData());
    if (reply.isEmpty() || ns_initparse(data, int(reply.size()), &message) != 0)
        return {};
    const int answers = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < answers; ++i) {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) != 0)
            return {};
        // Answers may start with the aliases (CNAME) of the name.
        if (ns_rr_type(record) != ns_t_a || ns_rr_class(record) != ns_c_in || ns_rr_rdlen(record) != 4)
            continue;
        const unsigned char *address = ns_rr_rdata(record);
        return QHostAddress(quint32(address[0]) << 24 | quint32(address[1]) << 16 | quint32(address[2]) << 8
                            | quint32(address[3]))
            .toString();
    }
    return {};
#else
    Q_UNUSED(reply);
    return {};
#endif
}

} // namespace tarn::fsd

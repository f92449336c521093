#include "fsd/HostLookup.h"

#include <QDebug>
#include <QHostAddress>
#include <QMetaObject>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#endif

#if defined(__GLIBC__)
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <resolv.h>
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

struct Answer {
    QString address; // empty when there is none
    QString failure; // why, when there is none
};

// Asks the system for the first IPv4 address of name, as every other program
// on the machine gets it: the hosts file, then DNS (whatever the system is set
// up to ask). Blocks for as long as the system takes (the resolver's own
// timeouts and retries).
Answer systemAddressOf(const QByteArray &name, const std::optional<NameServer> &server)
{
#if defined(__GLIBC__)
    if (server) {
        // This thread's resolver state only: the DNS part of the look-up asks
        // that server, for the name as given (no search domains). A state the
        // program changed is kept by the resolver, not read again from the
        // system's configuration.
        res_init();
        _res.nsaddr_list[0].sin_family = AF_INET;
        _res.nsaddr_list[0].sin_port = htons(server->port);
        _res.nsaddr_list[0].sin_addr.s_addr = htonl(server->ipv4);
        _res.nscount = 1;
        _res.options &= ~(RES_DNSRCH | RES_DEFNAMES);
#ifdef RES_NORELOAD
        _res.options |= RES_NORELOAD;
#endif
    }
#else
    Q_UNUSED(server);
#endif
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *results = nullptr;
    const int status = getaddrinfo(name.constData(), nullptr, &hints, &results);
    if (status != 0) {
#ifdef Q_OS_WIN
        return {QString(), QStringLiteral("error %1").arg(status)};
#else
        return {QString(), QString::fromLocal8Bit(gai_strerror(status))};
#endif
    }
    Answer answer{QString(), QStringLiteral("no IPv4 address")};
    for (const addrinfo *result = results; result; result = result->ai_next) {
        if (result->ai_family == AF_INET && result->ai_addr && result->ai_addrlen >= sizeof(sockaddr_in)) {
            answer.address = QHostAddress(result->ai_addr).toString();
            answer.failure.clear();
            break;
        }
    }
    freeaddrinfo(results);
    return answer;
}

// What a look-up and its resolver thread share. The thread posts its answer
// only while the look-up still wants it; abort() and the look-up's
// destructor take the owner away under the same lock.
struct Pending {
    std::mutex mutex;
    HostLookup *owner = nullptr;
};

// Each query runs on a detached thread of its own. The standard look-ups run
// on a thread pool that the application waits for when it ends, so a
// resolver that takes its time (many seconds for a name server that never
// answers) would keep a program that was asked to quit alive in the background.
class SystemLookup final : public HostLookup
{
public:
    using HostLookup::HostLookup;
    ~SystemLookup() override { abort(); }

    void start(const QString &host) override
    {
        m_host = host;
        // Names go out in their ASCII-compatible form: the hosts file and DNS
        // hold "xn--" labels, never raw UTF-8.
        const QByteArray name = QUrl::toAce(host);
        if (name.isEmpty()) {
            QMetaObject::invokeMethod(
                this, [this] { deliver({QString(), QStringLiteral("not a valid host name")}); }, Qt::QueuedConnection);
            return;
        }
        m_pending = std::make_shared<Pending>();
        m_pending->owner = this;
        std::thread([pending = m_pending, name, server = currentNameServer()] {
            const Answer answer = systemAddressOf(name, server);
            std::lock_guard lock(pending->mutex);
            if (HostLookup *owner = pending->owner) {
                auto *self = static_cast<SystemLookup *>(owner);
                QMetaObject::invokeMethod(
                    self, [self, answer] { self->deliver(answer); }, Qt::QueuedConnection);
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
    void deliver(const Answer &answer)
    {
        if (std::exchange(m_done, true))
            return;
        if (answer.address.isEmpty())
            qWarning().noquote() << QStringLiteral("Name lookup of %1 found no address: %2").arg(m_host, answer.failure);
        emit finished(answer.address);
    }

    std::shared_ptr<Pending> m_pending;
    QString m_host;
    bool m_done = false;
};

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
    return new SystemLookup(parent);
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

} // namespace tarn::fsd

#include "fsd/HostLookup.h"

#include <QDnsLookup>
#include <QHostAddress>

namespace tarn::fsd {

namespace {

class DnsHostLookup final : public HostLookup
{
public:
    using HostLookup::HostLookup;

    void start(const QString &host) override
    {
        m_query.setType(QDnsLookup::A);
        m_query.setName(host);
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
    return new DnsHostLookup(parent);
}

void HostLookup::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

} // namespace tarn::fsd

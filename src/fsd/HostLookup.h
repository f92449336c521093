#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QHostAddress;

namespace tarn::fsd {

// One look-up of a host's IPv4 address (a DNS query for its A records).
// Emits finished exactly once, with the first address as text, or empty when
// the name has none or the query failed; never after abort().
class HostLookup : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start(const QString &host) = 0;
    // Ends the look-up at once. The DNS query itself is abandoned, never
    // waited for: a resolver that takes its time keeps nothing alive, so the
    // program can end while a query is still out.
    virtual void abort() = 0;

    // Makes a look-up owned by parent: the DNS one, or what setFactory installed.
    static HostLookup *create(QObject *parent);

    // Replaces how look-ups are made for the whole process (a test answers
    // names itself, when it chooses); an empty factory brings DNS back.
    using Factory = std::function<HostLookup *(QObject *parent)>;
    static void setFactory(Factory factory);

    // DNS look-ups ask this server (IPv4, any port) instead of the system's
    // resolvers from now on; a null address brings those back. Tests use it.
    static void setNameServer(const QHostAddress &address, quint16 port);

    // The first IPv4 address among the answer records of a DNS reply, as
    // text; empty when there is none or the reply is malformed.
    static QString firstAddressOfReply(const QByteArray &reply);

signals:
    void finished(const QString &address);
};

} // namespace tarn::fsd

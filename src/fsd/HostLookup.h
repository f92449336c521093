#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QHostAddress;

namespace tarn::fsd {

// One look-up of a host's IPv4 address, as the system resolves the name (its
// hosts file, then DNS). Emits finished exactly once, with the first address
// as text, or empty when the name has none or the look-up failed; never
// after abort().
class HostLookup : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start(const QString &host) = 0;
    // Ends the look-up at once. The system's look-up itself is abandoned,
    // never waited for: a resolver that takes its time keeps nothing alive,
    // so the program can end while a query is still out.
    virtual void abort() = 0;

    // Makes a look-up owned by parent: the system's, or what setFactory installed.
    static HostLookup *create(QObject *parent);

    // Replaces how look-ups are made for the whole process (a test answers
    // names itself, when it chooses); an empty factory brings the system's
    // look-up back.
    using Factory = std::function<HostLookup *(QObject *parent)>;
    static void setFactory(Factory factory);

    // The DNS part of look-ups asks this server (IPv4, any port) instead of
    // the system's name servers from now on, for the name as given; the
    // hosts file is still read first. A null address brings the system's
    // servers back. Tests use it (with the GNU C library only).
    static void setNameServer(const QHostAddress &address, quint16 port);

signals:
    void finished(const QString &address);
};

} // namespace tarn::fsd

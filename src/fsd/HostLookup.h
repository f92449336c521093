#pragma once

#include <QObject>
#include <QString>

#include <functional>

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
    virtual void abort() = 0;

    // Makes a look-up owned by parent: the DNS one, or what setFactory installed.
    static HostLookup *create(QObject *parent);

    // Replaces how look-ups are made for the whole process (a test answers
    // names itself, when it chooses); an empty factory brings DNS back.
    using Factory = std::function<HostLookup *(QObject *parent)>;
    static void setFactory(Factory factory);

signals:
    void finished(const QString &address);
};

} // namespace tarn::fsd

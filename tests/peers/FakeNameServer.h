#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace tarn::fsd {
class HostLookup;
}

namespace tarn::test {

// Answers the FSD client's host look-ups in place of DNS, for as long as it
// lives: a name with a record is answered on the next turn of the event loop,
// any other look-up waits until the test answers it (or forever).
class FakeNameServer : public QObject {
    Q_OBJECT

public:
    FakeNameServer();
    ~FakeNameServer() override;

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
    void started(Lookup *lookup);

    QHash<QString, QString> m_records;
    QList<QPointer<Lookup>> m_waiting;
    int m_lookups = 0;
};

} // namespace tarn::test

#pragma once

#include "model/AircraftVisualState.h"
#include "model/RemoteAircraft.h"
#include "model/VelocityVector.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>

namespace tarn {
class Clock;
}

namespace tarn::simulator {
class Simulator;
}

namespace tarn::manager {

class NetworkManager;

// Decides when a remote pilot is shown in the simulator as a complete
// aircraft (type and full configuration known, standing or sending fast
// positions), follows the simulator's confirmations, and removes pilots that
// the network deletes or that fall silent. Main thread only.
class AircraftManager : public QObject {
    Q_OBJECT

public:
    explicit AircraftManager(std::shared_ptr<NetworkManager> networkManager, QObject *parent = nullptr);
    ~AircraftManager() override;

    // Test seam: time as staleness and add expiry read it.
    void setClock(const Clock *clock);

    // The records, in order of arrival (tests and pages read them), deleted
    // pilots still waiting for their removal included.
    QList<model::RemoteAircraft> aircraft() const;
    const model::RemoteAircraft *find(const QString &callsign) const;

    // One stale sweep now (the timer runs it every 10 s while connected).
    void removeStaleAircraft();

    static constexpr int staleIntervalMs = 10000;
    static constexpr qint64 staleAfterMs = 15000;
    static constexpr qint64 addRequestExpiryMs = 10000;

private:
    void bindSimulator();
    void rebind();
    void addAircraft(const QString &callsign, const model::AircraftVisualState &visualState);
    void introduce(const QString &callsign);
    void processPendingAdds();
    bool isReady(const model::RemoteAircraft &record) const;
    void setState(const QString &callsign, model::RemoteAircraft &record, quint8 state);
    void removeRecord(const QString &callsign);
    QDateTime nowUtc() const;

    void onNetworkDisconnected();
    void onCapabilitiesResponseReceived(const QString &callsign, const QString &capabilities);
    void onCapabilitiesRequestReceived(const QString &callsign);
    void onSlowPositionUpdateReceived(const QString &callsign, const model::AircraftVisualState &visualState,
                                      double groundSpeed);
    void onFastPositionUpdateReceived(const QString &callsign, const model::AircraftVisualState &visualState,
                                      const model::VelocityVector &positional, const model::VelocityVector &rotational);
    void onAircraftConfigurationInfoReceived(const QString &from, const QString &text);
    void onAircraftInfoReceived(const QString &callsign, const QString &equipment, const QString &airline);
    void onPilotDeleted(const QString &callsign, bool removedFromSimulator);
    void onAircraftAddedToSim(const QString &callsign);
    void onAircraftRemovedFromSim(const QString &callsign);

    struct Entry {
        quint64 order = 0; // arrival number: the list order
        model::RemoteAircraft record;
        // The network deleted the pilot: never added again, only waits for the
        // simulator to confirm the removal.
        bool deleted = false;
        // The pilot was sent its first-contact queries (a record taken in from
        // the simulator has not been yet: its first position sends them).
        bool introduced = true;
    };

    std::shared_ptr<NetworkManager> m_networkManager;
    std::shared_ptr<simulator::Simulator> m_simulator;
    QList<QMetaObject::Connection> m_simulatorConnections;
    QTimer m_staleTimer;
    const Clock *m_clock = nullptr;
    // Records by callsign, and their callsigns in arrival order.
    QHash<QString, Entry> m_records;
    std::map<quint64, QString> m_order;
    // Records not in the simulator (waiting or add requested), in arrival order:
    // the only ones an add pass needs to look at.
    std::map<quint64, QString> m_pending;
    quint64 m_nextOrder = 0;
};

} // namespace tarn::manager

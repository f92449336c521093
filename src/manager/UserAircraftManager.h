#pragma once

#include "model/AircraftConfigurationInfo.h"
#include "model/RadioStackState.h"
#include "model/UserAircraftConfigData.h"
#include "model/UserAircraftData.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace tarn::simulator {
class Simulator;
}

namespace tarn::manager {

class NetworkManager;

// Tells the other pilots how the own aircraft looks: broadcasts each change
// of its configuration (at most a burst of 10, then one per 5 s), answers
// requests for the full configuration, and switches the transponder to mode C
// when the aircraft lifts off. Main thread only.
class UserAircraftManager : public QObject {
    Q_OBJECT

public:
    explicit UserAircraftManager(std::shared_ptr<NetworkManager> networkManager, QObject *parent = nullptr);
    ~UserAircraftManager() override;

    static constexpr int maxAllowance = 10;
    static constexpr int refillIntervalMs = 5000;

    int broadcastAllowance() const { return m_broadcastAllowance; }
    const std::optional<AircraftConfigurationInfo> &lastBroadcastConfiguration() const
    {
        return m_lastBroadcastConfiguration;
    }

    // One allowance back (the timer does it every 5 s); sends what was held back.
    void refillToken();

    static bool configurationDiffers(const AircraftConfigurationInfo &a, const AircraftConfigurationInfo &b);

private:
    void bindSimulator();
    void rebind();
    void onUserAircraftDataChanged(const model::UserAircraftData &data);
    void onUserAircraftConfigDataChanged(const model::UserAircraftConfigData &data);
    void applyConfigSample(const model::UserAircraftConfigData &data);
    void onAircraftConfigurationInfoReceived(const QString &from, const QString &text);
    void broadcastIfChanged();

    std::shared_ptr<NetworkManager> m_networkManager;
    std::shared_ptr<simulator::Simulator> m_simulator;
    QList<QMetaObject::Connection> m_simulatorConnections;
    QTimer m_allowanceTimer;
    int m_broadcastAllowance = maxAllowance;
    model::UserAircraftConfigData m_userAircraftConfigData;
    model::RadioStackState m_radioStackState;
    std::optional<AircraftConfigurationInfo> m_lastBroadcastConfiguration;
    bool m_wasAirborne = false;
    bool m_simulatorConnected = false;
    bool m_hasConfigSample = false;
    // A change was held back for want of allowance.
    bool m_heldBack = false;
    // The simulator's own-aircraft data carries a position. Without it the
    // configuration samples are the zeros of a bridge that has no data.
    bool m_liveData = false;
    // The latest configuration sample that came while the data was not live.
    std::optional<model::UserAircraftConfigData> m_sampleWithoutData;
};

} // namespace tarn::manager

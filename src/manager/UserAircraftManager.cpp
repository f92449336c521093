#include "manager/UserAircraftManager.h"

#include "manager/NetworkManager.h"
#include "model/AircraftConfigurationMessage.h"
#include "simulator/Simulator.h"

namespace tarn::manager {

UserAircraftManager::UserAircraftManager(std::shared_ptr<NetworkManager> networkManager, QObject *parent)
    : QObject(parent)
    , m_networkManager(std::move(networkManager))
{
    connect(m_networkManager.get(), &NetworkManager::aircraftConfigurationInfoReceived, this,
            &UserAircraftManager::onAircraftConfigurationInfoReceived);
    connect(m_networkManager.get(), &NetworkManager::simulatorChanged, this, &UserAircraftManager::rebind);
    connect(&m_allowanceTimer, &QTimer::timeout, this, &UserAircraftManager::refillToken);
    m_allowanceTimer.start(refillIntervalMs);
}

UserAircraftManager::~UserAircraftManager()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_simulatorConnections))
        disconnect(connection);
}

void UserAircraftManager::rebind()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_simulatorConnections))
        disconnect(connection);
    m_simulatorConnections.clear();
    m_simulator = m_networkManager->simulator();
    // A new adapter has delivered nothing yet, and is not connected until it
    // says so: the old one's flags and radios must not judge its first samples.
    m_liveData = false;
    m_sampleWithoutData.reset();
    m_simulatorConnected = false;
    m_hasConfigSample = false;
    m_radioStackState = {};
    bindSimulator();
}

void UserAircraftManager::bindSimulator()
{
    if (!m_simulator)
        return;
    simulator::Simulator *s = m_simulator.get();
    m_simulatorConnections
        << connect(s, &simulator::Simulator::userAircraftDataChanged, this,
                   &UserAircraftManager::onUserAircraftDataChanged)
        << connect(s, &simulator::Simulator::userAircraftConfigDataChanged, this,
                   &UserAircraftManager::onUserAircraftConfigDataChanged)
        << connect(s, &simulator::Simulator::radioStackStateChanged, this,
                   [this](const model::RadioStackState &state) { m_radioStackState = state; })
        << connect(s, &simulator::Simulator::simConnectionStateChanged, this, [this](bool connected) {
               m_simulatorConnected = connected;
               if (!connected)
                   m_hasConfigSample = false;
           });
}

void UserAircraftManager::refillToken()
{
    if (m_broadcastAllowance <= maxAllowance - 1)
        ++m_broadcastAllowance;
    // The change held back goes out now, when it is still a change; otherwise
    // peers would show stale gear or lights until some other change happens.
    if (m_heldBack) {
        m_heldBack = false;
        broadcastIfChanged();
    }
}

void UserAircraftManager::broadcastIfChanged()
{
    if (!m_lastBroadcastConfiguration || m_broadcastAllowance <= 0)
        return;
    const AircraftConfigurationInfo current = toAircraftConfiguration(m_userAircraftConfigData);
    if (!configurationDiffers(current, *m_lastBroadcastConfiguration))
        return;
    m_networkManager->broadcastAircraftConfiguration(aircraftConfigurationDelta(*m_lastBroadcastConfiguration, current));
    m_lastBroadcastConfiguration = current;
    --m_broadcastAllowance;
}

void UserAircraftManager::onUserAircraftDataChanged(const model::UserAircraftData &data)
{
    const bool wasLive = m_liveData;
    m_liveData = data.isLive();
    if (!m_liveData || wasLive || !m_sampleWithoutData)
        return;
    // A configuration that arrived just before the first position (bridges
    // deliver their groups in any order) is the simulator's own: take it now.
    // The all-zero record is what a bridge without data reports: never taken.
    const model::UserAircraftConfigData held = *m_sampleWithoutData;
    m_sampleWithoutData.reset();
    if (held != model::UserAircraftConfigData())
        applyConfigSample(held);
}

void UserAircraftManager::onUserAircraftConfigDataChanged(const model::UserAircraftConfigData &data)
{
    // While the simulator gives no live data (not yet, or stopped), its
    // configuration is not the aircraft's: keep the last real one.
    if (!m_liveData) {
        m_sampleWithoutData = data;
        return;
    }
    m_sampleWithoutData.reset();
    applyConfigSample(data);
}

void UserAircraftManager::applyConfigSample(const model::UserAircraftConfigData &data)
{
    if (data != m_userAircraftConfigData)
        m_userAircraftConfigData = data;

    if (!m_lastBroadcastConfiguration) {
        m_lastBroadcastConfiguration = toAircraftConfiguration(m_userAircraftConfigData);
    } else if (m_broadcastAllowance > 0) {
        m_heldBack = false;
        broadcastIfChanged();
    } else {
        m_heldBack = true;
    }

    if (m_simulatorConnected && m_hasConfigSample) {
        const bool airborne = !m_userAircraftConfigData.onGround;
        if (airborne && !m_wasAirborne && !m_radioStackState.squawkingModeC && m_simulator)
            m_simulator->transponderModeToggle();
        m_wasAirborne = airborne;
    }
    m_hasConfigSample = true;
}

void UserAircraftManager::onAircraftConfigurationInfoReceived(const QString &from, const QString &text)
{
    const AircraftConfigurationMessage message = parseAircraftConfigurationMessage(text);
    if (!message.request || !*message.request)
        return;
    AircraftConfigurationInfo configuration = toAircraftConfiguration(m_userAircraftConfigData);
    configuration.isFullData = true;
    m_networkManager->sendAircraftConfiguration(from, configuration);
}

bool UserAircraftManager::configurationDiffers(const AircraftConfigurationInfo &a, const AircraftConfigurationInfo &b)
{
    return a.gearDown != b.gearDown || a.flapsPct != b.flapsPct || a.spoilersOut != b.spoilersOut
        || a.onGround != b.onGround || a.lights != b.lights || a.engines != b.engines;
}

} // namespace tarn::manager

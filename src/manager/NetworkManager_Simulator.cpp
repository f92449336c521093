// Binding the simulator adapter, the own-aircraft state it delivers, and the voice radios.

#include "manager/NetworkManager.h"

#include "simulator/Simulator.h"

#include <utility>

namespace tarn::manager {

void NetworkManager::setSimulator(std::shared_ptr<simulator::Simulator> adapter)
{
    if (!adapter)
        return;
    if (m_simulator) {
        m_simulator->removeAllRemoteAircraft();
        m_simulator->clearControllers();
    }
    disconnectSimulatorSignals();
    // The old bridge's data ends here (announced while it is still bound);
    // the reports hold it until the new bridge's data is live.
    m_simulatorConnected = false;
    followSimulatorData(false);
    m_simulator = std::move(adapter);
    connectSimulatorSignals();
    if (!m_simulatorWatchdogTimer.isActive())
        m_simulatorWatchdogTimer.start();
    // The watchdog's rounds let go of the data or vouch for it: the pages hear of either.
    connect(&m_simulatorWatchdogTimer, &QTimer::timeout, this, &NetworkManager::relaySimulatorAircraftLive,
            Qt::UniqueConnection);

    m_userAircraftData = {};
    m_userAircraftConfigData = {};
    m_radioStackState = {};
    m_transmitFrequencies.clear();
    m_simulatorPaused = false;
    m_simulatorConnected = false;
    m_simulatorLossReported = false;
    m_simulatorVouched = false;
    m_nonFiniteLogged = false;
    forgetFiniteValues();
    m_liveSampleCount = 0;
    m_lastSimulatorDataMs = 0;
    m_lastLiveSampleMonotonicMs = 0;

    setSimulatorLinkUp(false);
    emit simulatorConnectionStateChanged(false);
    emitSimulatorData();
    relaySimulatorAircraftLive();
    resyncRemotePilots();
    emit simulatorChanged();

    // Only the adapter still bound on the next turn is asked to connect.
    std::shared_ptr<simulator::Simulator> bound = m_simulator;
    QTimer::singleShot(0, this, [this, bound]() {
        if (m_simulator == bound)
            bound->reconnectSimulator();
    });
}

void NetworkManager::reconnectSimulator() const
{
    if (!m_simulator)
        return;
    // The pilot asked for it: a short gap in the data is expected, not a stop.
    m_reconnectGraceUntilMs = monotonicMs() + simulatorDataTimeoutMs;
    m_simulator->reconnectSimulator();
}

void NetworkManager::connectSimulatorSignals()
{
    using simulator::Simulator;
    Simulator *s = m_simulator.get();
    m_simulatorConnections
        << connect(s, &Simulator::userAircraftDataChanged, this, &NetworkManager::onSimulatorUserAircraftDataChanged)
        << connect(s, &Simulator::userAircraftConfigDataChanged, this,
                   &NetworkManager::onSimulatorUserAircraftConfigDataChanged)
        << connect(s, &Simulator::radioStackStateChanged, this, &NetworkManager::onSimulatorRadioStackStateChanged)
        << connect(s, &Simulator::requestStationInfo, this, &NetworkManager::requestControllerAtis)
        << connect(s, &Simulator::radioMessageSent, this, &NetworkManager::sendRadioMessage)
        << connect(s, &Simulator::privateMessageSent, this, &NetworkManager::sendPrivateMessage)
        << connect(s, &Simulator::forceDisconnect, this, &NetworkManager::onSimulatorForceDisconnect)
        << connect(s, &Simulator::simConnectionStateChanged, this, &NetworkManager::onSimulatorConnectionStateChanged)
        << connect(s, &Simulator::simConnectionFailed, this, &NetworkManager::onSimulatorConnectionFailed)
        << connect(s, &Simulator::aircraftRemovedFromSim, this, &NetworkManager::onSimulatorAircraftRemoved)
        << connect(s, &Simulator::pluginVersionChecked, this, &NetworkManager::simulatorPluginStatusUpdated)
        << connect(s, &Simulator::cslValidationChecked, this, &NetworkManager::simulatorCslStatusUpdated)
        << connect(s, &Simulator::trafficMappingStatusChanged, this,
                   &NetworkManager::simulatorTrafficMappingStatusUpdated)
        << connect(s, &Simulator::xplaneVersionUpdated, this, &NetworkManager::simulatorXPlaneVersionUpdated)
        << connect(s, &Simulator::simPausedStateChanged, this, &NetworkManager::onSimulatorPausedStateChanged)
        << connect(s, &Simulator::trafficSnapshotChanged, this, &NetworkManager::simulatorTrafficSnapshotUpdated)
        // A link that is up before the aircraft's data proves it (MSFS in its
        // menus) is the pages' to show; the simulator counts as connected
        // only once simConnectionStateChanged says so.
        << connect(s, &Simulator::simLinkStateChanged, this, &NetworkManager::setSimulatorLinkUp);
}

void NetworkManager::disconnectSimulatorSignals()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_simulatorConnections))
        disconnect(connection);
    m_simulatorConnections.clear();
}

void NetworkManager::emitSimulatorData()
{
    const model::UserAircraftData &d = m_userAircraftData;
    const model::UserAircraftConfigData &c = m_userAircraftConfigData;
    const model::RadioStackState &r = m_radioStackState;
    emit simulatorDataUpdated(m_simulatorConnected, d.latitude, d.longitude, d.altitudeMslM, d.altitudeAglM,
                              d.altitudePressure, d.pitch, d.heading, d.bank, d.latitudeVelocity,
                              d.longitudeVelocity, d.altitudeVelocity, d.pitchVelocity, d.headingVelocity,
                              d.bankVelocity, d.groundSpeed, d.noseWheelAngle, c.onGround, c.gearDown, c.flapsRatio,
                              c.speedbrakeRatio, c.speedbrakeArmed, c.engineCount, c.engine1Running,
                              c.engine2Running, c.engine3Running, c.engine4Running, c.engine1Reversing,
                              c.engine2Reversing, c.engine3Reversing, c.engine4Reversing, c.beaconOn,
                              c.landingLightsOn, c.taxiLightsOn, c.navLightsOn, c.strobesOn, r.avionicsPowerOn,
                              r.com1ReceiveEnabled, r.com2ReceiveEnabled, r.com1TransmitEnabled,
                              r.com2TransmitEnabled, r.com1Frequency, r.com2Frequency, double(r.com1Volume),
                              double(r.com2Volume), r.transponderCode, r.squawkingModeC, r.squawkingIdent,
                              m_simulatorPaused);
}

void NetworkManager::onSimulatorUserAircraftDataChanged(const model::UserAircraftData &data)
{
    if (data == m_userAircraftData)
        return;
    m_userAircraftData = data;
    if (data.isLive()) {
        m_simulatorVouched = false; // new values: the question starts afresh
        m_lastSimulatorDataMs = nowMs();
        m_lastLiveSampleMonotonicMs = monotonicMs();
        const int before = m_liveSampleCount;
        if (m_liveSampleCount <= 2)
            ++m_liveSampleCount;
        if (before >= 2 && !m_simulatorConnected) {
            m_simulatorConnected = true;
            emit simulatorConnectionStateChanged(true);
        }
    }
    emitSimulatorData();
    followSimulatorData(true);
    relaySimulatorAircraftLive();
}

void NetworkManager::onSimulatorUserAircraftConfigDataChanged(const model::UserAircraftConfigData &data)
{
    if (data == m_userAircraftConfigData)
        return;
    m_userAircraftConfigData = data;
    emitSimulatorData();
    followSimulatorData(false);
}

void NetworkManager::onSimulatorRadioStackStateChanged(const model::RadioStackState &state)
{
    if (state == m_radioStackState)
        return;
    m_radioStackState = state;
    m_transmitFrequencies.clear();
    if (state.com1TransmitEnabled)
        m_transmitFrequencies.append(state.com1Frequency);
    else if (state.com2TransmitEnabled)
        m_transmitFrequencies.append(state.com2Frequency);
    emitSimulatorData();
    followSimulatorData(false);
    if (m_voiceClient->isReady())
        applyVoiceRadioSettings();
    emit radioStatesUpdate(state);
}

void NetworkManager::applyVoiceRadioSettings()
{
    if (!m_voiceClient->isReady())
        return;
    const model::RadioStackState &r = m_radioStackState;
    m_com1Channel.frequency = static_cast<std::int32_t>(r.com1Frequency);
    m_com1Channel.transmit = r.com1TransmitEnabled;
    m_com1Channel.receive = r.com1ReceiveEnabled;
    m_com1Channel.volume = static_cast<float>(r.com1Volume / 100.0);
    m_voiceClient->updateRadio(m_com1Channel);

    m_com2Channel.frequency = static_cast<std::int32_t>(r.com2Frequency);
    m_com2Channel.receive = r.com2ReceiveEnabled;
    // Only one radio transmits: COM1 wins.
    m_com2Channel.transmit = r.com2TransmitEnabled && !r.com1TransmitEnabled;
    m_com2Channel.volume = static_cast<float>(r.com2Volume / 100.0);
    m_voiceClient->updateRadio(m_com2Channel);
}

void NetworkManager::onVoiceConnectionStateChanged(voice::ConnectionState state)
{
    if (state == voice::ConnectionState::Ready && m_voiceClient->isReady())
        applyVoiceRadioSettings();
}

void NetworkManager::setSimulatorLinkUp(bool up)
{
    if (std::exchange(m_simulatorLinkUp, up) != up)
        emit simulatorLinkStateChanged(up);
}

void NetworkManager::relaySimulatorAircraftLive()
{
    const bool live = hasLiveSimulatorData();
    if (std::exchange(m_simulatorAircraftLiveRelayed, live) != live)
        emit simulatorAircraftLiveChanged(live);
}

void NetworkManager::onSimulatorConnectionStateChanged(bool connected)
{
    setSimulatorLinkUp(connected);
    // A bridge may report its link down while its simulator goes on sending
    // (a failed call, a plugin that left, a reconnect of the plugin link):
    // whether the data stopped is decided by the data, so nothing stops
    // here. A simulator that comes back after such a loss shows none of our
    // traffic any more: it is offered again on the next connection.
    if (!connected && hasSimulatorPosition() && refreshFromCurrentSimulatorData()) {
        m_simulatorLossReported = true;
        qInfo() << "Simulator link reported lost while the simulator still sends data: its data is followed on";
        emit simulatorConnectionStateChanged(true);
        relaySimulatorAircraftLive();
        return;
    }
    const bool was = m_simulatorConnected;
    m_simulatorConnected = connected;
    m_lastSimulatorDataMs = 0;
    if (!connected)
        m_liveSampleCount = 0;
    emit simulatorConnectionStateChanged(connected);
    if (was != connected)
        emitSimulatorData();
    // A simulator (or plugin) that comes back after a loss shows none of our
    // traffic any more: offer every live pilot again, as to a newly bound one.
    if (!connected) {
        m_simulatorLossReported = true;
    } else if (m_simulatorLossReported) {
        m_simulatorLossReported = false;
        resyncRemotePilots();
    }
    // A bridge reports changes only: one that connects to a parked or paused
    // aircraft may send nothing more, so its current state is asked for.
    if (connected)
        refreshFromCurrentSimulatorData();
    followSimulatorData(false);
    relaySimulatorAircraftLive();
}

void NetworkManager::onSimulatorConnectionFailed(const QString &message)
{
    setSimulatorLinkUp(false);
    if (hasSimulatorPosition() && refreshFromCurrentSimulatorData()) {
        // Reported as ever, but the simulator still sends: the pages show it connected.
        m_simulatorLossReported = true;
        emit simulatorConnectionFailed(message);
        emit simulatorConnectionStateChanged(true);
        relaySimulatorAircraftLive();
        return;
    }
    m_simulatorConnected = false;
    m_liveSampleCount = 0;
    m_lastSimulatorDataMs = 0;
    emit simulatorConnectionStateChanged(false);
    emit simulatorConnectionFailed(message);
    followSimulatorData(false);
    relaySimulatorAircraftLive();
}

void NetworkManager::onSimulatorPausedStateChanged(bool paused)
{
    m_simulatorPaused = paused;
    emitSimulatorData();
}

} // namespace tarn::manager

// Own position reports and the simulator-data watchdog.

#include "manager/NetworkManager.h"

#include "simulator/Simulator.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace tarn::manager {

namespace {

constexpr double feetPerMetre = 3.28084;
constexpr double stoppedRate = 0.005;
constexpr int watchdogTimeoutMs = 3000;

// Truncates toward zero; NaN gives 0 and values beyond the field's range are
// clamped first, so no simulator value reaches an undefined conversion.
qint32 toWireInt(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<qint32>::min();
    constexpr double high = std::numeric_limits<qint32>::max();
    if (value <= low)
        return std::numeric_limits<qint32>::min();
    if (value >= high)
        return std::numeric_limits<qint32>::max();
    return static_cast<qint32>(std::trunc(value));
}

bool isStill(double rate)
{
    return std::abs(rate) < stoppedRate; // false for NaN: an unknown rate counts as moving
}

} // namespace

bool NetworkManager::isAircraftStopped() const
{
    const model::UserAircraftData &d = m_userAircraftData;
    return isStill(d.latitudeVelocity) && isStill(d.altitudeVelocity) && isStill(d.longitudeVelocity)
        && isStill(d.pitchVelocity) && isStill(d.headingVelocity);
}

void NetworkManager::onPositionTimer()
{
    if (m_simulatorPaused)
        sendPausedPositionReport();
    else if (!isAircraftStopped())
        sendFastPositionReport(int(fsd::FastPilotPositionType::Slow));
    sendPositionReport();
}

void NetworkManager::onFastPositionTimer()
{
    if (m_simulatorPaused)
        sendPausedPositionReport();
    else if (isAircraftStopped())
        sendStoppedPositionReport();
    else
        sendFastPositionReport(int(fsd::FastPilotPositionType::Fast));
}

void NetworkManager::sendPositionReport()
{
    if (!m_fsdClient->isConnected())
        return;
    const model::UserAircraftData &d = m_userAircraftData;
    if (m_connectInfo.observerMode) {
        send(fsd::pdu::ATCPosition(m_connectInfo.callsign, {99998}, fsd::NetworkFacility::Observer, 40,
                                   fsd::NetworkRating::Observer, d.latitude, d.longitude));
        return;
    }
    if (!m_simulator)
        return;
    const double trueAltitude = m_simulator->trueAltitudeFeet();
    const double pressureAltitude = m_simulator->pressureAltitudeFeet();
    const model::RadioStackState &radios = m_radioStackState;
    send(fsd::pdu::PilotPosition(m_connectInfo.callsign, radios.transponderCode, radios.squawkingModeC,
                                 radios.squawkingIdent, fsd::NetworkRating::Observer, d.latitude, d.longitude,
                                 toWireInt(trueAltitude), toWireInt(pressureAltitude), toWireInt(d.groundSpeed),
                                 d.pitch, d.heading, d.bank, m_userAircraftConfigData.onGround));
}

void NetworkManager::sendMotionReport(fsd::FastPilotPositionType kind, bool withMotion)
{
    if (m_connectInfo.observerMode || !m_simulator || !m_fsdClient->isConnected())
        return;
    const model::UserAircraftData &d = m_userAircraftData;
    const double trueAltitude = m_simulator->trueAltitudeFeet();
    // Read once per report like the slow report does; the second altitude
    // field carries the height above ground, which receivers expect there.
    (void)m_simulator->pressureAltitudeFeet();
    const double heightAboveGround = d.altitudeAglM * feetPerMetre;
    send(fsd::pdu::FastPilotPosition(kind, m_connectInfo.callsign, d.latitude, d.longitude, trueAltitude,
                                     heightAboveGround, d.pitch, d.heading, d.bank,
                                     m_userAircraftConfigData.onGround,
                                     withMotion ? d.longitudeVelocity : 0.0, withMotion ? d.altitudeVelocity : 0.0,
                                     withMotion ? d.latitudeVelocity : 0.0, withMotion ? d.pitchVelocity : 0.0,
                                     withMotion ? d.headingVelocity : 0.0, withMotion ? d.bankVelocity : 0.0,
                                     withMotion ? d.noseWheelAngle : 0.0));
}

void NetworkManager::sendFastPositionReport(int kind)
{
    sendMotionReport(kind == int(fsd::FastPilotPositionType::Slow) ? fsd::FastPilotPositionType::Slow
                                                                   : fsd::FastPilotPositionType::Fast,
                     true);
}

void NetworkManager::sendStoppedPositionReport()
{
    sendMotionReport(fsd::FastPilotPositionType::Stopped, false);
}

void NetworkManager::sendPausedPositionReport()
{
    sendMotionReport(fsd::FastPilotPositionType::Fast, false);
}

void NetworkManager::checkSimulatorData()
{
    if (!m_simulatorConnected || m_lastSimulatorDataMs <= 0)
        return;
    if (monotonicMs() - m_lastLiveSampleMonotonicMs <= watchdogTimeoutMs)
        return;
    m_simulatorConnected = false;
    m_liveSampleCount = 0;
    emit simulatorConnectionStateChanged(false);
    emitSimulatorData();
}

} // namespace tarn::manager

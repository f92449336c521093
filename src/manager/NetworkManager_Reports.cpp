// Own position reports and the simulator-data watchdog.
//
// A report never carries values that did not come from the simulator: while
// its data is not live (lost, silent, or a bridge that passes on zeros), the
// reports hold the last live state as a stopped aircraft: ground speed and
// rates zero, no fast reports. Holding rather than falling silent keeps the
// aircraft where controllers last saw it and keeps the server's range filter
// (and so the nearby traffic) working until the data returns.

#include "manager/NetworkManager.h"

#include "simulator/Simulator.h"

#include <cmath>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace tarn::manager {

namespace {

constexpr double feetPerMetre = 3.28084;
constexpr double stoppedRate = 0.005;
// Bridges emit changes only: after this long without one, the watchdog asks
// the bridge whether its unchanged values still stand.
constexpr int askCurrentAfterMs = 1000;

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

// A number the simulator gave as not finite is no value. The wire has no form
// for it, and 0 would be a level, an attitude or a course: a report carries
// the last finite one instead, and claims no motion for a rate. The position
// itself is never mended this way: a sample without one is held whole. Nor is
// a number the bound simulator has not once given as finite: there is nothing
// to carry, and its data does not count as live until it has.
bool settle(double &value, double held)
{
    if (std::isfinite(value))
        return false;
    value = held;
    return true;
}

// The numbers a report carries the last finite one of, with their names for the log.
struct CarriedField {
    double model::UserAircraftData::*member;
    const char *name;
};
constexpr CarriedField carriedFields[] = {{&model::UserAircraftData::altitudeAglM, "height above ground"},
                                          {&model::UserAircraftData::pitch, "pitch"},
                                          {&model::UserAircraftData::heading, "heading"},
                                          {&model::UserAircraftData::bank, "bank"}};
// The rates (and the ground speed): a report claims no motion for one that is not finite.
constexpr double model::UserAircraftData::*motionFields[] = {
    &model::UserAircraftData::groundSpeed, &model::UserAircraftData::latitudeVelocity,
    &model::UserAircraftData::altitudeVelocity, &model::UserAircraftData::longitudeVelocity,
    &model::UserAircraftData::pitchVelocity, &model::UserAircraftData::headingVelocity,
    &model::UserAircraftData::bankVelocity, &model::UserAircraftData::noseWheelAngle};

// sample with each number that is not finite settled as above; changed tells whether any was.
model::UserAircraftData settled(model::UserAircraftData sample, const model::UserAircraftData &held,
                                bool *changed = nullptr)
{
    bool any = false;
    // The fields the reports carry; the bridge's altitudes are settled where they are read.
    for (const CarriedField &field : carriedFields)
        any = settle(sample.*field.member, held.*field.member) || any;
    for (auto field : motionFields)
        any = settle(sample.*field, 0.0) || any;
    if (changed)
        *changed = any;
    return sample;
}

double finiteOr(double value, double held)
{
    settle(value, held);
    return value;
}

} // namespace

bool NetworkManager::isAircraftStopped() const
{
    const model::UserAircraftData &d = m_userAircraftData;
    return isStill(d.latitudeVelocity) && isStill(d.altitudeVelocity) && isStill(d.longitudeVelocity)
        && isStill(d.pitchVelocity) && isStill(d.headingVelocity);
}

bool NetworkManager::hasSimulatorPosition() const
{
    return m_simulator && m_simulatorConnected && m_lastSimulatorDataMs > 0 && m_userAircraftData.isLive();
}

bool NetworkManager::hasLiveSimulatorData() const
{
    return hasSimulatorPosition() && m_finiteValues.missing().isEmpty();
}

QStringList NetworkManager::FiniteValues::missing() const
{
    QStringList names;
    for (const CarriedField &field : carriedFields)
        if (!std::isfinite(data.*field.member))
            names.append(QLatin1StringView(field.name));
    if (!std::isfinite(trueAltitudeFeet))
        names.append(u"true altitude"_s);
    if (!std::isfinite(pressureAltitudeFeet))
        names.append(u"pressure altitude"_s);
    return names;
}

void NetworkManager::forgetFiniteValues()
{
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    m_finiteValues = {};
    for (const CarriedField &field : carriedFields)
        m_finiteValues.data.*field.member = none;
    m_finiteValues.trueAltitudeFeet = none;
    m_finiteValues.pressureAltitudeFeet = none;
}

void NetworkManager::noteFiniteValues(bool readAltitudes)
{
    bool nonFinite = false;
    m_finiteValues.data = settled(m_userAircraftData, m_finiteValues.data, &nonFinite);
    if (readAltitudes) {
        const double trueAltitude = m_simulator->trueAltitudeFeet();
        const double pressureAltitude = m_simulator->pressureAltitudeFeet();
        nonFinite = !std::isfinite(trueAltitude) || !std::isfinite(pressureAltitude) || nonFinite;
        m_finiteValues.trueAltitudeFeet = finiteOr(trueAltitude, m_finiteValues.trueAltitudeFeet);
        m_finiteValues.pressureAltitudeFeet = finiteOr(pressureAltitude, m_finiteValues.pressureAltitudeFeet);
    }
    const QStringList missing = m_finiteValues.missing();
    if (!missing.isEmpty()) {
        if (!std::exchange(m_finiteValues.missingLogged, true))
            qWarning().noquote() << u"Simulator has given no finite %1 yet: its aircraft data does not count as "
                                    u"live for the position reports until it does"_s.arg(missing.join(u", "_s));
        return;
    }
    if (std::exchange(m_finiteValues.missingLogged, false))
        qInfo() << "Simulator now gives every value the position reports carry";
    if (readAltitudes && nonFinite && !std::exchange(m_nonFiniteLogged, true))
        qWarning() << "Simulator values that are not finite numbers: position reports carry the last finite "
                      "ones it gave, and no motion for a rate";
}

bool NetworkManager::reportsHeld() const
{
    return m_lastLiveState.valid && !hasLiveSimulatorData();
}

void NetworkManager::onPositionTimer()
{
    if (reportsHeld()) {
        sendPositionReport(); // stopped: no fast report
        return;
    }
    if (m_simulatorPaused)
        sendPausedPositionReport();
    else if (!isAircraftStopped())
        sendFastPositionReport(int(fsd::FastPilotPositionType::Slow));
    sendPositionReport();
}

void NetworkManager::onFastPositionTimer()
{
    if (reportsHeld())
        return;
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
    const bool held = reportsHeld();
    const model::UserAircraftData d = held ? m_lastLiveState.data : settled(m_userAircraftData, m_finiteValues.data);
    if (m_connectInfo.observerMode) {
        // An observer without a position reports the zero position, as one
        // without a simulator does.
        const bool placed = held || d.isLive();
        send(fsd::pdu::ATCPosition(m_connectInfo.callsign, {99998}, fsd::NetworkFacility::Observer, 40,
                                   fsd::NetworkRating::Observer, placed ? d.latitude : 0.0,
                                   placed ? d.longitude : 0.0));
        return;
    }
    if (!m_simulator)
        return;
    const double trueAltitude = held ? m_lastLiveState.trueAltitudeFeet
                                     : finiteOr(m_simulator->trueAltitudeFeet(), m_finiteValues.trueAltitudeFeet);
    const double pressureAltitude =
        held ? m_lastLiveState.pressureAltitudeFeet
             : finiteOr(m_simulator->pressureAltitudeFeet(), m_finiteValues.pressureAltitudeFeet);
    const model::RadioStackState &radios = held ? m_lastLiveState.radios : m_radioStackState;
    const bool onGround = held ? m_lastLiveState.config.onGround : m_userAircraftConfigData.onGround;
    // Held: a stopped aircraft, and no ident the pilot is not pressing now.
    // Paused: no ground speed either, as the paused fast report claims no motion.
    send(fsd::pdu::PilotPosition(m_connectInfo.callsign, radios.transponderCode, radios.squawkingModeC,
                                 !held && radios.squawkingIdent, fsd::NetworkRating::Observer, d.latitude,
                                 d.longitude, toWireInt(trueAltitude), toWireInt(pressureAltitude),
                                 held || m_simulatorPaused ? 0 : toWireInt(d.groundSpeed), d.pitch, d.heading,
                                 d.bank, onGround));
}

void NetworkManager::sendMotionReport(fsd::FastPilotPositionType kind, bool withMotion)
{
    if (m_connectInfo.observerMode || !m_simulator || !m_fsdClient->isConnected())
        return;
    const bool held = reportsHeld();
    if (held) {
        if (kind != fsd::FastPilotPositionType::Stopped)
            return; // a held aircraft claims no motion
        withMotion = false;
    }
    const model::UserAircraftData d = held ? m_lastLiveState.data : settled(m_userAircraftData, m_finiteValues.data);
    double trueAltitude = m_lastLiveState.trueAltitudeFeet;
    if (!held) {
        trueAltitude = finiteOr(m_simulator->trueAltitudeFeet(), m_finiteValues.trueAltitudeFeet);
        // Read once per report like the slow report does; the second altitude
        // field carries the height above ground, which receivers expect there.
        (void)m_simulator->pressureAltitudeFeet();
    }
    const double heightAboveGround = d.altitudeAglM * feetPerMetre;
    send(fsd::pdu::FastPilotPosition(kind, m_connectInfo.callsign, d.latitude, d.longitude, trueAltitude,
                                     heightAboveGround, d.pitch, d.heading, d.bank,
                                     held ? m_lastLiveState.config.onGround : m_userAircraftConfigData.onGround,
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
    if (!m_simulator)
        return;
    // Once the bridge vouches for unchanged values, it is asked on every round,
    // so that a simulator that goes silent is let go of as soon as it is.
    if (!m_simulatorConnected || m_lastSimulatorDataMs <= 0 || m_simulatorVouched
        || monotonicMs() - m_lastLiveSampleMonotonicMs > askCurrentAfterMs)
        refreshFromCurrentSimulatorData();
    if (m_simulatorConnected && m_lastSimulatorDataMs > 0
        && monotonicMs() - m_lastLiveSampleMonotonicMs > simulatorDataTimeoutMs)
        dropSimulatorData();
    followSimulatorData(false);
}

void NetworkManager::dropSimulatorData()
{
    m_simulatorConnected = false;
    m_liveSampleCount = 0;
    m_simulatorVouched = false;
    emit simulatorConnectionStateChanged(false);
    emitSimulatorData();
}

bool NetworkManager::refreshFromCurrentSimulatorData()
{
    if (!m_simulator || !m_userAircraftData.isLive())
        return false;
    if (!m_simulator->isUserAircraftDataCurrent()) {
        // It stood for its unchanged values and no longer does: the simulator
        // froze, is loading or has gone, as good as a quit. Waiting out the
        // watchdog would claim the last motion for seconds longer.
        if (std::exchange(m_simulatorVouched, false) && m_simulatorConnected)
            dropSimulatorData();
        return false;
    }
    m_simulatorVouched = true;
    m_lastSimulatorDataMs = nowMs();
    m_lastLiveSampleMonotonicMs = monotonicMs();
    if (!m_simulatorConnected) {
        m_simulatorConnected = true;
        m_liveSampleCount = 3;
        emit simulatorConnectionStateChanged(true);
        emitSimulatorData();
    }
    return true;
}

void NetworkManager::followSimulatorData(bool newSample)
{
    // The bridge's altitudes belong to the state they come with (a bridge
    // that loses the simulator may compute them from zeros afterwards): read
    // with each new sample, and on every round while the reports do not follow.
    if (hasSimulatorPosition())
        noteFiniteValues(newSample || !m_reportsLive);
    if (hasLiveSimulatorData()) {
        const bool becameLive = !std::exchange(m_reportsLive, true);
        m_lastLiveState.data = m_finiteValues.data;
        m_lastLiveState.config = m_userAircraftConfigData;
        m_lastLiveState.radios = m_radioStackState;
        m_lastLiveState.trueAltitudeFeet = m_finiteValues.trueAltitudeFeet;
        m_lastLiveState.pressureAltitudeFeet = m_finiteValues.pressureAltitudeFeet;
        m_lastLiveState.valid = true;
        m_dataStopPending = false; // back within the pilot's reconnect: nothing to tell
        if (becameLive && std::exchange(m_dataStopAnnounced, false))
            qInfo() << "Simulator data is back: position reports follow the simulator again";
        return;
    }
    if (std::exchange(m_reportsLive, false) && m_lastLiveState.valid) {
        // The reports hold from now on; a reconnect the pilot asked for is
        // a data stop only when the data is not back within the watchdog's time.
        if (monotonicMs() < m_reconnectGraceUntilMs)
            m_dataStopPending = true;
        else
            announceDataStop();
        return;
    }
    if (m_dataStopPending && monotonicMs() >= m_reconnectGraceUntilMs) {
        m_dataStopPending = false;
        announceDataStop();
    }
}

void NetworkManager::announceDataStop()
{
    m_dataStopAnnounced = true;
    qWarning() << "Simulator data stopped: position reports hold the last position from the simulator, stopped";
    // Only a session that reports (logged in) has a position the network sees;
    // one that logs in later hears of it when its reports start.
    if (!m_fsdClient->isConnected() || !m_positionTimer.isActive())
        return;
    noticeDataStop();
    // Clients that extrapolate from fast reports stop the aircraft now.
    sendStoppedPositionReport();
}

void NetworkManager::noticeDataStop()
{
    postNotice(u"Simulator data stopped. The network still sees your last position, as a stopped aircraft, "
               u"until the simulator sends data again."_s,
               common::MessageType::Error);
}

} // namespace tarn::manager

/*
 * Turns simulator state, pushed in through calls, into the texts and flags the simulator page
 * binds to. applySnapshot formats every field first, then stores each one through assignIfChanged
 * and emits dataChanged once if any of them differed. The status setters emit stateChanged, and
 * the traffic handlers emit trafficChanged through updateTrafficSummary. The aircraft-live flag is
 * derived from the flight-running flag, the data-live flag and the stored coordinates, and is
 * judged again whenever one of them is set. The request methods only filter out empty input and
 * pass the rest on as signals.
 */
#include "ui/viewmodel/SimulatorPageViewModel.h"

#include "model/UserAircraftData.h"
#include "ui/viewmodel/ChangeTracking.h"
#include "ui/viewmodel/StatusTexts.h"

#include <QStringList>
#include <QVariantMap>

#include <cmath>

namespace tarn::ui {

namespace {

// 0 is no frequency the simulator gave (a bridge without the radio, a
// radio the simulator does not fill).
QString frequencyText(quint32 kHz)
{
    // kHz are shown in MHz with three decimals: 118700 becomes "118.700".
    return kHz == 0 ? QStringLiteral("--") : QString::number(kHz / 1000.0, 'f', 3);
}

QString transponderText(quint32 code)
{
    // The code is read as qint32 and reduced to its last four digits, keeping the sign: 7 gives
    // "0007", 12345 gives "2345", and a code that reads as -1 gives "-0001".
    const int remainder = qint32(code) % 10000;
    const QString digits = QString::number(remainder < 0 ? -remainder : remainder).rightJustified(4, QLatin1Char('0'));
    return remainder < 0 ? QLatin1Char('-') + digits : digits;
}

QString radioList(bool com1, bool com2, const QString &com1Text, const QString &com2Text)
{
    // With both radios enabled this gives e.g. "COM1 118.700 / COM2 --", and with neither it gives
    // "无".
    QStringList parts;
    if (com1)
        parts << QStringLiteral("COM1 %1").arg(com1Text);
    if (com2)
        parts << QStringLiteral("COM2 %1").arg(com2Text);
    return parts.isEmpty() ? QStringLiteral("无") : parts.join(QStringLiteral(" / "));
}

// A value the simulator gave as not finite shows as a bare "--", never as
// "inf" or "nan", nor with a unit.
QString numberText(double value, int decimals, const QString &unit = QString())
{
    // For example, 12.34 with one decimal and unit " 节" gives "12.3 节".
    return std::isfinite(value) ? QString::number(value, 'f', decimals) + unit : QStringLiteral("--");
}

QString trafficSummaryText(qsizetype count)
{
    // A count of zero gets its own wording rather than "附近 0 个交通目标".
    return count == 0 ? QStringLiteral("附近暂无交通目标") : QStringLiteral("附近 %1 个交通目标").arg(count);
}

} // namespace

// The starting texts match what the helpers produce for an empty state (frequency "--", traffic
// summary for 0), so a first snapshot that carries nothing marks only the fields that really
// differ.
SimulatorPageViewModel::SimulatorPageViewModel(QObject *parent)
    : QObject(parent)
    , m_currentMode(QStringLiteral("NONE"))
    , m_simulatorFamily(QStringLiteral("NONE"))
    , m_simulatorDisplayName(QStringLiteral("未选择"))
    , m_simulatorStatusText(status::notConnected())
    , m_pluginStatusText(QStringLiteral("未知"))
    , m_cslStatusText(QStringLiteral("未知"))
    , m_trafficMappingStatusText(QStringLiteral("未知"))
    , m_xplaneVersionText(QStringLiteral("未获取"))
    , m_com1Frequency(frequencyText(0))
    , m_com2Frequency(frequencyText(0))
    , m_transponderCode(QStringLiteral("0000"))
    , m_flapsLabel(QStringLiteral("0%"))
    , m_speedbrakeLabel(QStringLiteral("0%"))
    , m_activeTransmitLabel(QStringLiteral("无"))
    , m_activeReceiveLabel(QStringLiteral("无"))
    , m_motionSummary(QStringLiteral("暂无运动数据"))
    , m_engineSummary(QStringLiteral("未检测到发动机"))
    , m_trafficSummary(trafficSummaryText(0))
{
}

SimulatorPageViewModel::~SimulatorPageViewModel() = default;

// For example, -0.2 becomes 0.0, 1.3 becomes 1.0, and 0.4 is kept.
double SimulatorPageViewModel::clampRatio(double ratio)
{
    // A value that is not finite is no ratio the simulator gave: it is kept
    // as it is, so its label reads "--" rather than retracted or full.
    if (!std::isfinite(ratio))
        return ratio;
    if (ratio < 0.0)
        return 0.0;
    return ratio > 1.0 ? 1.0 : ratio;
}

QString SimulatorPageViewModel::ratioLabel(double clampedRatio)
{
    if (!std::isfinite(clampedRatio))
        return QStringLiteral("--");
    // Expects a ratio that clampRatio has already bounded: 0.456 becomes "46%", since 45.6 is
    // rounded to no decimals.
    return QString::number(clampedRatio * 100.0, 'f', 0) + QLatin1Char('%');
}

void SimulatorPageViewModel::setCurrentMode(const QString &mode)
{
    // The signal is emitted only when assignIfChanged reports a new value, so setting the same
    // mode again does not notify the page.
    if (assignIfChanged(m_currentMode, mode))
        emit stateChanged();
}

void SimulatorPageViewModel::updateSimulatorFamily(const QString &mode)
{
    // The mode is normalized before it is matched: " xplane" becomes "XPLANE", and an empty mode
    // becomes "NONE". An unknown mode such as "FSX" is stored as the family, but its display name
    // is "未选择".
    QString family = mode.trimmed().toUpper();
    if (family.isEmpty())
        family = QStringLiteral("NONE");
    QString name;
    if (family == QLatin1String("MSFS"))
        name = QStringLiteral("Microsoft Flight Simulator");
    else if (family == QLatin1String("XPLANE"))
        name = QStringLiteral("X-Plane");
    else if (family == QLatin1String("ATC"))
        name = QStringLiteral("语音管制");
    else
        name = QStringLiteral("未选择");
    bool changed = assignIfChanged(m_simulatorFamily, family);
    // assignIfChanged is called before the "|| changed", so short-circuiting never skips the
    // assignment. Reversing the operands would leave the name stale once the family had changed.
    changed = assignIfChanged(m_simulatorDisplayName, name) || changed;
    if (changed)
        emit stateChanged();
}

void SimulatorPageViewModel::setSimulatorState(bool connected, const QString &text)
{
    bool changed = assignIfChanged(m_simulatorConnected, connected);
    changed = assignIfChanged(m_simulatorStatusText, text) || changed;
    if (changed)
        emit stateChanged();
}

void SimulatorPageViewModel::setSimulatorLinkUp(bool up)
{
    if (assignIfChanged(m_simulatorLinkUp, up))
        emit stateChanged();
}

void SimulatorPageViewModel::setSimulatorAwaitingReturn(bool awaiting)
{
    if (assignIfChanged(m_simulatorAwaitingReturn, awaiting))
        emit stateChanged();
}

void SimulatorPageViewModel::setAircraftDataLive(bool live)
{
    // The raw flag is stored even when the derived flag stays the same, so a later coordinate
    // update can still make the aircraft live.
    m_aircraftDataLive = live;
    if (assignIfChanged(m_aircraftLive, judgeAircraftLive()))
        emit dataChanged();
}

void SimulatorPageViewModel::setSimulatorFlightRunning(bool running)
{
    // Same pattern as setAircraftDataLive: store the input, then emit only if the derived live
    // flag flips.
    m_flightRunning = running;
    if (assignIfChanged(m_aircraftLive, judgeAircraftLive()))
        emit dataChanged();
}

bool SimulatorPageViewModel::judgeAircraftLive() const
{
    // The session's own rule on the coordinates, so the page never calls an
    // aircraft live that the session would not report; nor one whose
    // simulator said that its flight stopped, while the session still waits
    // out its data.
    return m_flightRunning && m_aircraftDataLive && model::UserAircraftData::isPosition(m_latitude, m_longitude);
}

void SimulatorPageViewModel::onPluginStatusUpdated(bool valid)
{
    if (assignIfChanged(m_pluginStatusText, valid ? QStringLiteral("有效") : QStringLiteral("无效")))
        emit stateChanged();
}

void SimulatorPageViewModel::onCslStatusUpdated(bool valid)
{
    if (assignIfChanged(m_cslStatusText, valid ? QStringLiteral("有效") : QStringLiteral("无效")))
        emit stateChanged();
}

void SimulatorPageViewModel::onTrafficMappingStatusUpdated(const QString &status)
{
    const QString text = status.trimmed();
    if (assignIfChanged(m_trafficMappingStatusText, text.isEmpty() ? QStringLiteral("未知") : text))
        emit stateChanged();
}

void SimulatorPageViewModel::onXPlaneVersionUpdated(int version)
{
    const QString text = version >= 1 ? QStringLiteral("X-Plane %1").arg(version) : QStringLiteral("未获取");
    if (assignIfChanged(m_xplaneVersionText, text))
        emit stateChanged();
}

void SimulatorPageViewModel::onTrafficSnapshotUpdated(const QVariantList &contacts)
{
    // From now on the count comes from the snapshot list, not from the placed callsigns; only
    // resetSimulatorTraffic switches back.
    m_snapshotDelivered = true;
    // A changed list forces trafficChanged even when the count and the summary stay the same, e.g.
    // two contacts replaced by two others.
    updateTrafficSummary(assignIfChanged(m_trafficContacts, contacts));
}

void SimulatorPageViewModel::onAircraftAddedToSim(const QString &callsign)
{
    // Empty and repeated callsigns are ignored, so the placed count counts distinct callsigns.
    if (callsign.isEmpty() || m_aircraftInSim.contains(callsign))
        return;
    m_aircraftInSim.insert(callsign);
    updateTrafficSummary(false);
}

void SimulatorPageViewModel::onAircraftRemovedFromSim(const QString &callsign)
{
    // remove reports whether the callsign was present; removing an unknown one emits nothing.
    if (m_aircraftInSim.remove(callsign))
        updateTrafficSummary(false);
}

void SimulatorPageViewModel::clearAircraftInSim()
{
    // Unlike resetSimulatorTraffic, this keeps snapshot mode, so with a snapshot already delivered
    // the shown count does not change.
    m_aircraftInSim.clear();
    updateTrafficSummary(false);
}

void SimulatorPageViewModel::resetSimulatorTraffic()
{
    m_aircraftInSim.clear();
    // Going back to counting placed callsigns until the newly bound bridge delivers a snapshot of
    // its own.
    m_snapshotDelivered = false;
    updateTrafficSummary(false);
    // The mapping text is the bound bridge's own: the previous one's ("X-Plane
    // CSL 有效") says nothing of the new one until it reports.
    if (assignIfChanged(m_trafficMappingStatusText, QStringLiteral("未知")))
        emit stateChanged();
}

void SimulatorPageViewModel::updateTrafficSummary(bool listChanged)
{
    // A bridge with a traffic snapshot reports everything around the aircraft;
    // one without it (X-Plane) is counted by what the session placed there.
    const qsizetype count = m_snapshotDelivered ? m_trafficContacts.size() : m_aircraftInSim.size();
    // The summary is assigned first and listChanged is checked after, so the text is updated
    // whichever one triggers the signal.
    if (assignIfChanged(m_trafficSummary, trafficSummaryText(count)) || listChanged)
        emit trafficChanged();
}

// Everything is formatted before anything is stored, and the coordinates are stored before the
// live flag is judged, because judgeAircraftLive reads m_latitude and m_longitude. Moving the
// live-flag line above the coordinates would judge the previous position.
void SimulatorPageViewModel::applySnapshot(
    bool simConnected, double latitude, double longitude, double altitudeMslM, double altitudeAglM,
    double altitudePressure, double pitch, double heading, double bank, double latitudeVelocity,
    double longitudeVelocity, double altitudeVelocity, double pitchVelocity, double headingVelocity,
    double bankVelocity, double groundSpeed, double noseWheelAngle, bool onGround, bool gearDown, double flapsRatio,
    double speedbrakeRatio, bool speedbrakeArmed, int engineCount, bool engine1Running, bool engine2Running,
    bool engine3Running, bool engine4Running, bool engine1Reversing, bool engine2Reversing, bool engine3Reversing,
    bool engine4Reversing, bool beaconOn, bool landingLightsOn, bool taxiLightsOn, bool navLightsOn, bool strobesOn,
    bool avionicsPowerOn, bool com1ReceiveEnabled, bool com2ReceiveEnabled, bool com1TransmitEnabled,
    bool com2TransmitEnabled, quint32 com1Frequency, quint32 com2Frequency, double com1Volume, double com2Volume,
    quint32 transponderCode, bool squawkingModeC, bool squawkingIdent, bool simPaused)
{
    // Texts first.
    const QString com1Text = frequencyText(com1Frequency);
    const QString com2Text = frequencyText(com2Frequency);
    const double flaps = clampRatio(flapsRatio);
    const double speedbrake = clampRatio(speedbrakeRatio);
    const QString flapsText = ratioLabel(flaps);
    // While armed, the label reads "预位" instead of a percentage, but the clamped ratio is still
    // stored below.
    const QString speedbrakeText = speedbrakeArmed ? QStringLiteral("预位") : ratioLabel(speedbrake);
    const QString receiveText = radioList(com1ReceiveEnabled, com2ReceiveEnabled, com1Text, com2Text);
    const QString transmitText = radioList(com1TransmitEnabled, com2TransmitEnabled, com1Text, com2Text);
    const QString motionText = QStringLiteral("地速 %1 | 垂直速度 %2 | 前轮角 %3")
                                   .arg(numberText(groundSpeed, 1, QStringLiteral(" 节")),
                                        numberText(altitudeVelocity, 2, QStringLiteral(" m/s")),
                                        numberText(noseWheelAngle, 1, QStringLiteral("°")));

    QVariantList engines;
    QString engineText;
    // No engines, or a negative count, leaves the engine list empty and shows only the "none
    // detected" text.
    if (engineCount <= 0) {
        engineText = QStringLiteral("未检测到发动机");
    } else {
        const bool running[4] = {engine1Running, engine2Running, engine3Running, engine4Running};
        const bool reversing[4] = {engine1Reversing, engine2Reversing, engine3Reversing, engine4Reversing};
        // Only four engine flags exist, so at most four entries are built. A six-engine aircraft
        // still shows "6 台发动机", with its running and reversing counts taken over the first four.
        const int n = qMin(engineCount, 4);
        int runningCount = 0;
        int reversingCount = 0;
        engines.reserve(n);
        for (int i = 0; i < n; ++i) {
            QVariantMap entry;
            entry.insert(QStringLiteral("index"), i + 1);
            entry.insert(QStringLiteral("running"), running[i]);
            entry.insert(QStringLiteral("reversing"), reversing[i]);
            entry.insert(QStringLiteral("label"), QStringLiteral("ENG%1").arg(i + 1));
            engines.append(entry);
            runningCount += running[i] ? 1 : 0;
            reversingCount += reversing[i] ? 1 : 0;
        }
        QStringList parts{QStringLiteral("%1 台发动机").arg(engineCount), QStringLiteral("%1 台运行中").arg(runningCount)};
        if (reversingCount > 0)
            parts << QStringLiteral("%1 台反推").arg(reversingCount);
        engineText = parts.join(QStringLiteral(" | "));
    }

    // Then store, noting any change.
    bool changed = assignIfChanged(m_simulatorConnected, simConnected);
    changed = assignIfChanged(m_latitude, latitude) || changed;
    changed = assignIfChanged(m_longitude, longitude) || changed;
    // Must come after the two coordinate assignments above; see the note on ordering at the top of
    // this method.
    changed = assignIfChanged(m_aircraftLive, judgeAircraftLive()) || changed;
    changed = assignIfChanged(m_altitudeMslM, altitudeMslM) || changed;
    changed = assignIfChanged(m_altitudeAglM, altitudeAglM) || changed;
    changed = assignIfChanged(m_altitudePressure, altitudePressure) || changed;
    changed = assignIfChanged(m_heading, heading) || changed;
    changed = assignIfChanged(m_groundSpeed, groundSpeed) || changed;
    changed = assignIfChanged(m_pitch, pitch) || changed;
    changed = assignIfChanged(m_bank, bank) || changed;
    changed = assignIfChanged(m_latitudeVelocity, latitudeVelocity) || changed;
    changed = assignIfChanged(m_longitudeVelocity, longitudeVelocity) || changed;
    changed = assignIfChanged(m_altitudeVelocity, altitudeVelocity) || changed;
    changed = assignIfChanged(m_pitchVelocity, pitchVelocity) || changed;
    changed = assignIfChanged(m_headingVelocity, headingVelocity) || changed;
    changed = assignIfChanged(m_bankVelocity, bankVelocity) || changed;
    changed = assignIfChanged(m_noseWheelAngle, noseWheelAngle) || changed;
    // The clamped values are stored, so a ratio of 1.3 is held as 1.0. A non-finite ratio is
    // stored as it came, matching its "--" label.
    changed = assignIfChanged(m_flapsRatio, flaps) || changed;
    changed = assignIfChanged(m_speedbrakeRatio, speedbrake) || changed;
    changed = assignIfChanged(m_speedbrakeArmed, speedbrakeArmed) || changed;
    changed = assignIfChanged(m_flapsLabel, flapsText) || changed;
    changed = assignIfChanged(m_speedbrakeLabel, speedbrakeText) || changed;
    changed = assignIfChanged(m_simPaused, simPaused) || changed;
    changed = assignIfChanged(m_onGround, onGround) || changed;
    changed = assignIfChanged(m_gearDown, gearDown) || changed;
    changed = assignIfChanged(m_avionicsPowerOn, avionicsPowerOn) || changed;
    changed = assignIfChanged(m_com1ReceiveEnabled, com1ReceiveEnabled) || changed;
    changed = assignIfChanged(m_com2ReceiveEnabled, com2ReceiveEnabled) || changed;
    changed = assignIfChanged(m_com1TransmitEnabled, com1TransmitEnabled) || changed;
    changed = assignIfChanged(m_com2TransmitEnabled, com2TransmitEnabled) || changed;
    changed = assignIfChanged(m_squawkingModeC, squawkingModeC) || changed;
    changed = assignIfChanged(m_squawkingIdent, squawkingIdent) || changed;
    changed = assignIfChanged(m_beaconOn, beaconOn) || changed;
    changed = assignIfChanged(m_landingLightsOn, landingLightsOn) || changed;
    changed = assignIfChanged(m_taxiLightsOn, taxiLightsOn) || changed;
    changed = assignIfChanged(m_navLightsOn, navLightsOn) || changed;
    changed = assignIfChanged(m_strobesOn, strobesOn) || changed;
    changed = assignIfChanged(m_engineCount, engineCount) || changed;
    changed = assignIfChanged(m_com1Frequency, com1Text) || changed;
    changed = assignIfChanged(m_com2Frequency, com2Text) || changed;
    changed = assignIfChanged(m_com1Volume, com1Volume) || changed;
    changed = assignIfChanged(m_com2Volume, com2Volume) || changed;
    // The transponder is held as its four-digit text, so a change in the digits beyond the last
    // four is not seen as a change.
    changed = assignIfChanged(m_transponderCode, transponderText(transponderCode)) || changed;
    changed = assignIfChanged(m_activeReceiveLabel, receiveText) || changed;
    changed = assignIfChanged(m_activeTransmitLabel, transmitText) || changed;
    changed = assignIfChanged(m_motionSummary, motionText) || changed;
    changed = assignIfChanged(m_engineSummary, engineText) || changed;
    changed = assignIfChanged(m_engineStates, engines) || changed;
    if (changed)
        emit dataChanged();
}

void SimulatorPageViewModel::requestReconnect()
{
    // This and the other request methods only emit; whatever is connected to the signals does the
    // work.
    emit reconnectRequested();
}

void SimulatorPageViewModel::requestSetCom1Frequency(double mhz)
{
    // Zero and negative frequencies are dropped, and so is NaN, since any comparison with NaN is
    // false.
    if (mhz > 0)
        emit setCom1FrequencyRequested(mhz);
}

void SimulatorPageViewModel::requestSetCom2Frequency(double mhz)
{
    if (mhz > 0)
        emit setCom2FrequencyRequested(mhz);
}

void SimulatorPageViewModel::requestSetTransponderCode(const QString &code)
{
    // Whitespace-only codes are dropped, but an accepted code is passed on untrimmed.
    if (!code.trimmed().isEmpty())
        emit setTransponderCodeRequested(code);
}

void SimulatorPageViewModel::requestTransponderIdent()
{
    emit transponderIdentRequested();
}

void SimulatorPageViewModel::requestTransponderModeToggle()
{
    emit transponderModeToggleRequested();
}

} // namespace tarn::ui

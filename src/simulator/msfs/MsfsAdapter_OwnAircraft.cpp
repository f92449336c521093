// The own aircraft, its radios and transponder: values from the session's
// update groups, change-only emission, and the writes back to the simulator.

#include "simulator/msfs/MsfsAdapter.h"

#include "core/Clock.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarn::simulator::msfs {

namespace {

constexpr double feetPerMetre = 3.28084;

// The value of a key, or the fallback when the map lacks it.
double number(const QVariantMap &data, const QString &key, double fallback)
{
    const auto it = data.constFind(key);
    return it == data.cend() ? fallback : it->toDouble();
}

void readNumber(const QVariantMap &data, const char *key, double &field)
{
    const auto it = data.constFind(QLatin1String(key));
    if (it != data.cend())
        field = it->toDouble();
}

void readFlag(const QVariantMap &data, const char *key, bool &field)
{
    const auto it = data.constFind(QLatin1String(key));
    if (it != data.cend())
        field = it->toBool();
}

// A frequency from the simulator in kHz: above 1000 it is kHz already, else MHz.
quint32 frequencyKhz(double value)
{
    if (!(value > 0.0))
        return 0;
    const double khz = value > 1000.0 ? value : value * 1000.0;
    if (!(khz < double(std::numeric_limits<quint32>::max())))
        return std::numeric_limits<quint32>::max();
    return static_cast<quint32>(std::llround(khz));
}

} // namespace

void MsfsAdapter::onSessionDataReceived(const QVariantMap &data)
{
    model::UserAircraftData aircraft = m_userAircraftData;
    model::UserAircraftConfigData config = m_userAircraftConfigData;
    model::RadioStackState radio = m_radioStackState;
    bool paused = m_paused;

    readNumber(data, "latitude", aircraft.latitude);
    readNumber(data, "longitude", aircraft.longitude);
    readNumber(data, "altitudeMslM", aircraft.altitudeMslM);
    readNumber(data, "altitudeAglM", aircraft.altitudeAglM);
    readNumber(data, "altitudePressure", aircraft.altitudePressure);
    readNumber(data, "qnh", aircraft.qnh);
    readNumber(data, "groundSpeed", aircraft.groundSpeed);
    readNumber(data, "pitch", aircraft.pitch);
    readNumber(data, "heading", aircraft.heading);
    readNumber(data, "bank", aircraft.bank);
    readNumber(data, "latitudeVelocity", aircraft.latitudeVelocity);
    readNumber(data, "longitudeVelocity", aircraft.longitudeVelocity);
    readNumber(data, "altitudeVelocity", aircraft.altitudeVelocity);
    readNumber(data, "pitchVelocity", aircraft.pitchVelocity);
    readNumber(data, "headingVelocity", aircraft.headingVelocity);
    readNumber(data, "bankVelocity", aircraft.bankVelocity);
    readNumber(data, "noseWheelAngle", aircraft.noseWheelAngle);

    // Gear position and flaps arrive in percent.
    config.gearDown = number(data, QStringLiteral("gearDown"), config.gearDown ? 100.0 : 0.0) > 0.5;
    config.flapsRatio = number(data, QStringLiteral("flapsRatio"), config.flapsRatio * 100.0) / 100.0;

    // Aircraft report their speed brake through different variables: the
    // largest wins, clamped to 0..1, one that is not a number counting as 0.
    // When any of them is not finite the speed brake has no position to show:
    // it goes on as an infinity of the clamped value's side, so that the
    // network's spoiler flag (a ratio above 0) still reads out for +inf and
    // in for NaN or -inf, and an unchanged one compares equal.
    double speedbrake = number(data, QStringLiteral("speedbrakeRatio"), config.speedbrakeRatio);
    bool speedbrakeFinite = std::isfinite(speedbrake);
    if (std::isnan(speedbrake))
        speedbrake = 0.0;
    for (const char *key : {"speedbrakeLeftPosition", "speedbrakeRightPosition", "speedbrakeHandlePositionRaw",
                            "speedbrakeLeftPositionRaw", "speedbrakeRightPositionRaw", "airbusSpeedbrakeHandlePosition",
                            "iniSpeedbrakeHandle"}) {
        const auto it = data.constFind(QLatin1String(key));
        if (it != data.cend()) {
            const double value = it->toDouble();
            speedbrakeFinite = speedbrakeFinite && std::isfinite(value);
            if (value > speedbrake)
                speedbrake = value;
        }
    }
    speedbrake = std::clamp(speedbrake, 0.0, 1.0);
    constexpr double infinity = std::numeric_limits<double>::infinity();
    config.speedbrakeRatio = speedbrakeFinite ? speedbrake : speedbrake > 0.0 ? infinity : -infinity;

    bool armed = config.speedbrakeArmed;
    readFlag(data, "speedbrakeArmed", armed);
    if (!armed)
        armed = data.value(QStringLiteral("airbusSpeedbrakeArmed"), false).toBool();
    if (!armed)
        armed = data.value(QStringLiteral("iniSpeedbrakeArmed"), false).toBool();
    config.speedbrakeArmed = armed;

    if (data.contains(QStringLiteral("engineCount")))
        config.engineCount = data.value(QStringLiteral("engineCount")).toInt();
    readFlag(data, "engine1Running", config.engine1Running);
    readFlag(data, "engine2Running", config.engine2Running);
    readFlag(data, "engine3Running", config.engine3Running);
    readFlag(data, "engine4Running", config.engine4Running);
    readFlag(data, "engine1Reversing", config.engine1Reversing);
    readFlag(data, "engine2Reversing", config.engine2Reversing);
    readFlag(data, "engine3Reversing", config.engine3Reversing);
    readFlag(data, "engine4Reversing", config.engine4Reversing);
    readFlag(data, "beaconOn", config.beaconOn);
    readFlag(data, "landingLightsOn", config.landingLightsOn);
    readFlag(data, "taxiLightsOn", config.taxiLightsOn);
    readFlag(data, "navLightsOn", config.navLightsOn);
    readFlag(data, "strobesOn", config.strobesOn);
    readFlag(data, "onGround", config.onGround);

    readFlag(data, "avionicsPowerOn", radio.avionicsPowerOn);
    readFlag(data, "com1TransmitEnabled", radio.com1TransmitEnabled);
    readFlag(data, "com2TransmitEnabled", radio.com2TransmitEnabled);
    // The simulator has no receive flag per radio: the radio selected for
    // transmit receives, and its one "receive all" switch adds the other.
    readFlag(data, "com1ReceiveEnabled", m_comReceiveAll);
    radio.com1ReceiveEnabled = m_comReceiveAll || radio.com1TransmitEnabled;
    radio.com2ReceiveEnabled = m_comReceiveAll || radio.com2TransmitEnabled;
    radio.com1Frequency = frequencyKhz(number(data, QStringLiteral("com1Frequency"), radio.com1Frequency / 1000.0));
    radio.com2Frequency = frequencyKhz(number(data, QStringLiteral("com2Frequency"), radio.com2Frequency / 1000.0));
    radio.com1Volume = 100;
    radio.com2Volume = 100;
    if (data.contains(QStringLiteral("transponderCode")))
        radio.transponderCode =
            static_cast<quint16>(std::clamp(data.value(QStringLiteral("transponderCode")).toInt(), 0, 0xFFFF));
    // Transponder states: 1 standby, 3 on, 4 altitude reporting and above.
    radio.squawkingModeC =
        number(data, QStringLiteral("squawkingModeC"), radio.squawkingModeC ? 4.0 : 1.0) >= 4.0;
    radio.squawkingIdent = false;

    readFlag(data, "simPaused", paused);

    emitChangedUserData(aircraft, config, radio, paused);
}

void MsfsAdapter::emitChangedUserData(const model::UserAircraftData &data, const model::UserAircraftConfigData &config,
                                      const model::RadioStackState &radio, bool paused)
{
    if (data != m_userAircraftData) {
        m_userAircraftData = data;
        emit userAircraftDataChanged(data);
    }
    if (config != m_userAircraftConfigData) {
        m_userAircraftConfigData = config;
        emit userAircraftConfigDataChanged(config);
    }
    if (radio != m_radioStackState) {
        m_radioStackState = radio;
        emit radioStackStateChanged(radio);
    }
    if (paused != m_paused) {
        m_paused = paused;
        if (paused)
            m_pausedSinceMs = m_clock->monotonicMSecs();
        emit simPausedStateChanged(paused);
    }
}

void MsfsAdapter::onInputEventValueChanged(const QString &name, double value)
{
    const QString lower = name.toLower();
    if (!lower.contains(QLatin1String("spoiler")) && !lower.contains(QLatin1String("speedbrake"))
        && !lower.contains(QLatin1String("speed_brake")))
        return;
    if (std::isnan(value))
        return;
    if (value > 1.0)
        value /= 100.0;
    model::UserAircraftConfigData config = m_userAircraftConfigData;
    // An infinite value goes on as it is, as one among the data's values does.
    config.speedbrakeRatio = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : value;
    emitChangedUserData(m_userAircraftData, config, m_radioStackState, m_paused);
}

// --- radios and transponder ----------------------------------------------------

std::uint32_t MsfsAdapter::comFrequencyHz(float freq)
{
    if (!(freq > 0.0f))
        return 0;
    float hz = freq;
    if (freq > 1000000.0f)
        hz = freq;
    else if (freq > 1000.0f)
        hz = freq * 1000.0f;
    else
        hz = freq * 1000000.0f;
    if (!(hz < 4294967295.0f))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::lround(hz));
}

void MsfsAdapter::setTransponderCode(int code)
{
    m_session.setDataValue(SimKey::transponderCode, QVariant(code));
}

void MsfsAdapter::setCom1Frequency(float freq)
{
    m_session.sendCommand(SimCommand::Com1RadioSetHz, comFrequencyHz(freq));
}

void MsfsAdapter::setCom2Frequency(float freq)
{
    m_session.sendCommand(SimCommand::Com2RadioSetHz, comFrequencyHz(freq));
}

void MsfsAdapter::transponderIdent()
{
    m_session.sendCommand(SimCommand::TransponderIdent, 0);
}

void MsfsAdapter::transponderModeToggle()
{
    m_session.setDataValue(SimKey::squawkingModeC, QVariant(int(m_radioStackState.squawkingModeC ? 1 : 4)));
}

double MsfsAdapter::pressureAltitudeFeet()
{
    // Below 0 is a real pressure altitude (high pressure at a low field).
    if (std::isfinite(m_userAircraftData.altitudePressure))
        return m_userAircraftData.altitudePressure;
    return m_userAircraftData.altitudeMslM * feetPerMetre;
}

double MsfsAdapter::trueAltitudeFeet()
{
    return m_userAircraftData.altitudeMslM * feetPerMetre;
}

} // namespace tarn::simulator::msfs

/*
 * Builds and reads the UDP packets of the X-Plane dataref protocol. rrefRequest subscribes a path
 * under an index, drefWrite sets a value, and commandPacket triggers a command. Replies that pass
 * isRrefReply are split into records by rrefRecord. applyDatarefValue then writes each record's
 * value into aircraft, configuration or radio state, using the index from the subscription table.
 * The helper conversions truncate and clamp floats into the integer ranges the state fields hold,
 * so NaN and out-of-range values never overflow.
 */
#include "simulator/xplane/DatarefProtocol.h"

#include "model/RadioStackState.h"
#include "model/UserAircraftConfigData.h"
#include "model/UserAircraftData.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace tarn::simulator::xplane {

namespace {

// Each entry's first number equals its position in the table, and it is the index that
// applyDatarefValue switches on.
constexpr std::array<DatarefSubscription, datarefCount> subscriptions{{
    {0, 1, "sim/cockpit2/switches/avionics_power_on"},
    {1, 2, "sim/cockpit2/radios/actuators/audio_com_selection"},
    {2, 2, "sim/cockpit2/radios/actuators/audio_selection_com1"},
    {3, 2, "sim/cockpit2/radios/actuators/audio_selection_com2"},
    {4, 2, "sim/cockpit2/radios/actuators/com1_frequency_hz_833"},
    {5, 1, "sim/cockpit2/radios/actuators/com1_standby_frequency_hz_833"},
    {6, 2, "sim/cockpit2/radios/actuators/com2_frequency_hz_833"},
    {7, 1, "sim/cockpit2/radios/actuators/com2_standby_frequency_hz_833"},
    {8, 1, "sim/cockpit2/radios/actuators/audio_volume_com1"},
    {9, 1, "sim/cockpit2/radios/actuators/audio_volume_com2"},
    {10, 1, "sim/cockpit/radios/transponder_mode"},
    {11, 1, "sim/cockpit/radios/transponder_id"},
    {12, 1, "sim/cockpit/radios/transponder_code"},
    {13, 1, "sim/cockpit2/switches/beacon_on"},
    {14, 1, "sim/cockpit2/switches/landing_lights_on"},
    {15, 1, "sim/cockpit2/switches/taxi_light_on"},
    {16, 1, "sim/cockpit2/switches/navigation_lights_on"},
    {17, 1, "sim/cockpit2/switches/strobe_lights_on"},
    {18, 5, "sim/flightmodel/position/latitude"},
    {19, 5, "sim/flightmodel/position/longitude"},
    {20, 5, "sim/flightmodel/position/elevation"},
    {21, 5, "sim/flightmodel/position/y_agl"},
    {22, 5, "sim/flightmodel2/position/pressure_altitude"},
    {23, 1, "sim/weather/barometer_sealevel_inhg"},
    {24, 1, "sim/weather/aircraft/altimeter_temperature_error"},
    {25, 5, "sim/flightmodel/position/groundspeed"},
    {26, 5, "sim/flightmodel/position/theta"},
    {27, 5, "sim/flightmodel/position/psi"},
    {28, 5, "sim/flightmodel/position/phi"},
    {29, 5, "sim/flightmodel/position/local_vz"},
    {30, 5, "sim/flightmodel/position/local_vy"},
    {31, 5, "sim/flightmodel/position/local_vx"},
    {32, 5, "sim/flightmodel/position/Qrad"},
    {33, 5, "sim/flightmodel/position/Rrad"},
    {34, 5, "sim/flightmodel/position/Prad"},
    {35, 1, "sim/aircraft/engine/acf_num_engines"},
    {36, 1, "sim/flightmodel/engine/ENGN_running[0]"},
    {37, 1, "sim/flightmodel/engine/ENGN_running[1]"},
    {38, 1, "sim/flightmodel/engine/ENGN_running[2]"},
    {39, 1, "sim/flightmodel/engine/ENGN_running[3]"},
    {40, 1, "sim/flightmodel/engine/ENGN_propmode[0]"},
    {41, 1, "sim/flightmodel/engine/ENGN_propmode[1]"},
    {42, 1, "sim/flightmodel/engine/ENGN_propmode[2]"},
    {43, 1, "sim/flightmodel/engine/ENGN_propmode[3]"},
    {44, 2, "sim/flightmodel/failures/onground_any"},
    {45, 1, "sim/cockpit/switches/gear_handle_status"},
    {46, 5, "sim/flightmodel/controls/flaprat"},
    {47, 5, "sim/cockpit2/controls/speedbrake_ratio"},
    {48, 5, "sim/cockpit2/annunciators/speedbrake_armed"},
    {49, 15, "sim/flightmodel2/gear/tire_steer_actual_deg[0]"},
    {50, 1, "sim/operation/prefs/replay_mode"},
    {51, 1, "sim/time/paused"},
    {52, 1, "sim/version/xplane_internal_version"},
}};

// The order in which the requests go out: the attitude, then the velocities,
// then ground speed.
constexpr std::array<quint32, datarefCount> order{
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
    18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 31, 30, 29, 32, 33, 34, 25, 35,
    36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,
};

// Copies at most fieldSize - 1 bytes, so a longer path is cut short. The terminating zero comes
// from the buffer having been zero-filled beforehand. An empty path copies nothing.
void putPath(char *field, qsizetype fieldSize, QByteArrayView path)
{
    // The field must end in a zero byte.
    const qsizetype length = qMin(path.size(), fieldSize - 1);
    if (length > 0)
        std::memcpy(field, path.data(), size_t(length));
}

template <typename Int>
Int clampTruncate(double value)
{
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    if (truncated <= double(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (truncated >= double(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return Int(truncated);
}

} // namespace

const std::array<DatarefSubscription, datarefCount> &datarefSubscriptions()
{
    return subscriptions;
}

const std::array<quint32, datarefCount> &subscriptionOrder()
{
    return order;
}

// Lays out the tag at offset 0, a zero byte at 4, the rate at 5, the index at 9 and the path from
// 13. The integers are little-endian. Every byte not written stays zero.
QByteArray rrefRequest(QByteArrayView path, qint32 index, qint32 rate)
{
    QByteArray packet(rrefRequestSize, '\0');
    char *bytes = packet.data();
    std::memcpy(bytes, "RREF", 4);
    qToLittleEndian<qint32>(rate, bytes + 5);
    qToLittleEndian<qint32>(index, bytes + 9);
    putPath(bytes + 13, 400, path);
    return packet;
}

// Same layout idea as the request: the little-endian float goes at offset 5 and the path goes into
// a 500-byte field from offset 9.
QByteArray drefWrite(QByteArrayView path, float value)
{
    QByteArray packet(drefWriteSize, '\0');
    char *bytes = packet.data();
    std::memcpy(bytes, "DREF", 4);
    qToLittleEndian<float>(value, bytes + 5);
    putPath(bytes + 9, 500, path);
    return packet;
}

// The packet is the tag, a zero byte, the path and a trailing zero byte, so a 10-character path
// gives 16 bytes.
QByteArray commandPacket(QByteArrayView path)
{
    QByteArray packet(path.size() + 6, '\0');
    char *bytes = packet.data();
    std::memcpy(bytes, "CMND", 4);
    if (!path.isEmpty())
        std::memcpy(bytes + 5, path.data(), size_t(path.size()));
    return packet;
}

// Only the header is checked, and null data gives false.
bool isRrefReply(const char *data, qsizetype size)
{
    return data && size >= rrefHeaderSize && std::memcmp(data, "RREF", 4) == 0;
}

// Does no bounds check, so the caller must keep record below the count of whole records after the
// header. Each record holds a little-endian index followed by a float.
RrefRecord rrefRecord(const char *data, qsizetype record)
{
    const char *at = data + rrefHeaderSize + record * rrefRecordSize;
    return {qFromLittleEndian<quint32>(at), qFromLittleEndian<float>(at + 4)};
}

qint32 volumePercent(double value)
{
    if (std::isnan(value))
        return 0;
    // For example, 0.455 rounds to 46.
    const double percent = std::round(value * 100.0); // half away from zero
    // Values above 1.0 clamp to 100, and negative values clamp to 0.
    return qBound(0, clampTruncate<qint32>(percent), 100);
}

quint32 truncatedKhz(double value)
{
    // Negative values give 0, and fractions are dropped, so 121500.9 becomes 121500.
    return clampTruncate<quint32>(value);
}

quint16 transponderCodeValue(double value)
{
    // The code is kept in 16 bits, as the record holds it.
    return quint16(clampTruncate<qint32>(value));
}

qint32 truncatedInt(double value)
{
    return clampTruncate<qint32>(value);
}

// Zero, negative and NaN give 0. Values above 1000 are taken as already in kHz, and smaller ones
// are scaled, so 121.5 becomes 121500.
float toDatarefKhz(float frequency)
{
    if (!(frequency > 0.0f))
        return 0.0f;
    if (frequency > 1000.0f)
        return frequency;
    return frequency * 1000.0f;
}

// Writes the one field that matches the index and returns None. Indices 50 to 52 write nothing;
// they report an effect that the caller must act on with the same value. Unknown indices give
// Skipped.
DatarefEffect applyDatarefValue(quint32 index, float received, model::UserAircraftData &d,
                                model::UserAircraftConfigData &c, model::RadioStackState &r)
{
    const double v = received; // widened before any arithmetic
    const bool nonZero = v != 0.0; // NaN counts as non-zero
    switch (index) {
    case 0: r.avionicsPowerOn = nonZero; break;
    // Only 6 and 7 change the transmit selection; any other value leaves both flags as they were.
    case 1:
        if (v == 6.0) {
            r.com1TransmitEnabled = true;
            r.com2TransmitEnabled = false;
        } else if (v == 7.0) {
            r.com1TransmitEnabled = false;
            r.com2TransmitEnabled = true;
        }
        break;
    case 2: r.com1ReceiveEnabled = nonZero; break;
    case 3: r.com2ReceiveEnabled = nonZero; break;
    case 4: r.com1Frequency = truncatedKhz(v); break;
    case 5: r.com1StandbyFrequency = truncatedKhz(v); break;
    case 6: r.com2Frequency = truncatedKhz(v); break;
    case 7: r.com2StandbyFrequency = truncatedKhz(v); break;
    case 8: r.com1Volume = volumePercent(v); break;
    case 9: r.com2Volume = volumePercent(v); break;
    // A mode value of 3 or more counts as squawking mode C.
    case 10: r.squawkingModeC = v >= 3.0; break;
    case 11: r.squawkingIdent = nonZero; break;
    case 12: r.transponderCode = transponderCodeValue(v); break;
    case 13: c.beaconOn = nonZero; break;
    case 14: c.landingLightsOn = nonZero; break;
    case 15: c.taxiLightsOn = nonZero; break;
    case 16: c.navLightsOn = nonZero; break;
    case 17: c.strobesOn = nonZero; break;
    case 18: d.latitude = v; break;
    case 19: d.longitude = v; break;
    case 20: d.altitudeMslM = v; break;
    case 21: d.altitudeAglM = v; break;
    case 22: d.altitudePressure = v; break;
    // inHg to hPa: 29.92 gives about 1013.2.
    case 23: d.qnh = v * 33.8639; break;
    case 24: d.altimeterTemperatureError = v; break;
    // m/s to knots: 100 gives about 194.4.
    case 25: d.groundSpeed = v * 1.94384; break;
    case 26: d.pitch = v; break;
    case 27: d.heading = v; break;
    case 28: d.bank = v; break;
    // Indices 29, 32 and 34 are stored negated; the other velocities keep the sign they arrive
    // with.
    case 29: d.latitudeVelocity = -v; break;
    case 30: d.altitudeVelocity = v; break;
    case 31: d.longitudeVelocity = v; break;
    case 32: d.pitchVelocity = -v; break;
    case 33: d.headingVelocity = v; break;
    case 34: d.bankVelocity = -v; break;
    case 35: c.engineCount = truncatedInt(v); break;
    case 36: c.engine1Running = nonZero; break;
    case 37: c.engine2Running = nonZero; break;
    case 38: c.engine3Running = nonZero; break;
    case 39: c.engine4Running = nonZero; break;
    // Only a mode of exactly 3 sets reversing; any other value clears it.
    case 40: c.engine1Reversing = v == 3.0; break;
    case 41: c.engine2Reversing = v == 3.0; break;
    case 42: c.engine3Reversing = v == 3.0; break;
    case 43: c.engine4Reversing = v == 3.0; break;
    case 44: c.onGround = nonZero; break;
    case 45: c.gearDown = nonZero; break;
    case 46: c.flapsRatio = v; break;
    case 47: c.speedbrakeRatio = v; break;
    // Armed only above 0.5, so a value of exactly 0.5 is off.
    case 48: c.speedbrakeArmed = v > 0.5; break;
    case 49: d.noseWheelAngle = v; break;
    case 50: return DatarefEffect::Replay;
    case 51: return DatarefEffect::Pause;
    case 52: return DatarefEffect::Version;
    default: return DatarefEffect::Skipped;
    }
    return DatarefEffect::None;
}

} // namespace tarn::simulator::xplane

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <array>

namespace tarn::model {
class UserAircraftData;
class UserAircraftConfigData;
class RadioStackState;
} // namespace tarn::model

namespace tarn::simulator::xplane {

// X-Plane's UDP dataref interface: RREF subscriptions and replies, DREF writes
// and CMND packets. Pure functions; the adapter owns the socket.

struct DatarefSubscription {
    quint32 index;
    qint32 rate; // replies per second
    const char *path;
};

inline constexpr int datarefCount = 53;
inline constexpr quint32 maxDatarefIndex = datarefCount - 1;

inline constexpr qsizetype rrefRequestSize = 413;
inline constexpr qsizetype drefWriteSize = 509;
inline constexpr qsizetype rrefHeaderSize = 5;
inline constexpr qsizetype rrefRecordSize = 8;

// Every subscription, element i holding index i.
const std::array<DatarefSubscription, datarefCount> &datarefSubscriptions();
// The order in which the subscriptions are requested.
const std::array<quint32, datarefCount> &subscriptionOrder();

// Dataref and command paths the radio and transponder writes use.
namespace dataref {
inline constexpr const char *transponderCode = "sim/cockpit/radios/transponder_code";
inline constexpr const char *transponderMode = "sim/cockpit/radios/transponder_mode";
inline constexpr const char *com1Frequency = "sim/cockpit2/radios/actuators/com1_frequency_hz_833";
inline constexpr const char *com2Frequency = "sim/cockpit2/radios/actuators/com2_frequency_hz_833";
inline constexpr const char *transponderIdentCommand = "sim/transponder/transponder_ident";
inline constexpr const char *transponderStandbyCommand = "sim/transponder/transponder_standby";
inline constexpr const char *transponderAltCommand = "sim/transponder/transponder_alt";
} // namespace dataref

// Outgoing packets, little-endian, unused bytes zero. A path longer than its
// field is cut so that the field still ends in a zero byte.
QByteArray rrefRequest(QByteArrayView path, qint32 index, qint32 rate);
QByteArray drefWrite(QByteArrayView path, float value);
QByteArray commandPacket(QByteArrayView path);

// A reply: "RREF", one ignored byte, then 8-byte records (index, float value).
// A trailing partial record is ignored.
bool isRrefReply(const char *data, qsizetype size);
inline qsizetype rrefRecordCount(qsizetype size)
{
    return size < rrefHeaderSize ? 0 : (size - rrefHeaderSize) / rrefRecordSize;
}
struct RrefRecord {
    quint32 index;
    float value;
};
RrefRecord rrefRecord(const char *data, qsizetype record);

// What a value does beyond the three records.
enum class DatarefEffect : quint8 {
    None,
    Replay,  // replay mode value
    Pause,   // paused value
    Version, // X-Plane's internal version
    Skipped, // index out of range
};

// Writes one received value into the own-aircraft records. Indexes whose value
// only triggers something (replay, pause, version) or that are out of range
// change nothing and say so.
DatarefEffect applyDatarefValue(quint32 index, float value, model::UserAircraftData &data,
                                model::UserAircraftConfigData &config, model::RadioStackState &radio);

// Frequency to write to the COM datarefs, in kHz: 0 or less gives 0, above
// 1000 is kHz already, anything else is MHz.
float toDatarefKhz(float frequency);

// Conversions shared with the adapter. NaN and out-of-range values are clamped
// before any integer conversion.
qint32 volumePercent(double value);
quint32 truncatedKhz(double value);
quint16 transponderCodeValue(double value);
qint32 truncatedInt(double value);

} // namespace tarn::simulator::xplane

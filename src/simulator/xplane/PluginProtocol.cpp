/*
 * Encodes the client's messages to the X-Plane plugin as MessagePack and decodes the plugin's
 * replies. It also picks the plugin endpoint URL and checks callsign shape. Each
 * PluginMessageWriter method calls begin to clear the one shared buffer and open the [type,
 * [payload]] envelope. It then packs exactly the announced number of payload elements through a
 * PackSink and returns a view of the buffer, which the next call overwrites. decodePluginMessage
 * unpacks with size limits, maps the type string through incomingTypes and reads each payload by
 * type. Any mismatch becomes nullopt with a reason.
 */
#include "simulator/xplane/PluginProtocol.h"

#include "model/AircraftVisualState.h"
#include "model/Controller.h"
#include "model/RemoteAircraft.h"
#include "model/VelocityVector.h"

#include <QRegularExpression>
#include <QtEndian>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tarn::simulator::xplane {

namespace {

// Packing starts in a buffer of this size; it only grows for an oversized message.
constexpr size_t initialPackCapacity = 8192;

// The sink msgpack's packer writes through: every byte is appended to the referenced buffer, so
// the buffer must outlive the sink and the packer.
class PackSink {
public:
    explicit PackSink(std::vector<char> &buffer) : m_buffer(buffer) {}
    void write(const char *data, size_t size) { m_buffer.insert(m_buffer.end(), data, data + size); }

    // msgpack-cxx writes integral floating-point values as integers; the
    // plugin expects float 64 for every double and float 32 for the flaps.
    void writeFloat64(double value)
    {
        // MessagePack's float 64 marker followed by the value in big-endian order, 9 bytes in all,
        // so even 1.0 stays a double on the wire.
        char bytes[9];
        bytes[0] = char(0xcb);
        qToBigEndian<double>(value, bytes + 1);
        write(bytes, sizeof bytes);
    }
    void writeFloat32(float value)
    {
        // Same scheme for float 32: marker plus 4 big-endian bytes, 5 bytes in all.
        char bytes[5];
        bytes[0] = char(0xca);
        qToBigEndian<float>(value, bytes + 1);
        write(bytes, sizeof bytes);
    }

private:
    std::vector<char> &m_buffer;
};

using Packer = msgpack::packer<PackSink>;

// The length is counted in UTF-8 bytes, not QString characters: "é" is one character but a length
// of 2.
void packString(Packer &packer, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    packer.pack_str(uint32_t(utf8.size()));
    packer.pack_str_body(utf8.constData(), uint32_t(utf8.size()));
}

// An unknown value goes out as nil rather than false, so the plugin can tell "not known" from
// "off".
void packOptional(Packer &packer, const std::optional<bool> &value)
{
    if (value)
        packer.pack(*value);
    else
        packer.pack_nil();
}

// Starts [type, [payload...]] with room for `elements` payload elements.
void begin(Packer &packer, std::vector<char> &buffer, const char *type, uint32_t elements)
{
    // Packing only appends, so without this clear each message would follow the previous one; it
    // also invalidates any view returned earlier.
    buffer.clear();
    packer.pack_array(2);
    const size_t length = std::strlen(type);
    packer.pack_str(uint32_t(length));
    packer.pack_str_body(type, uint32_t(length));
    // Callers must pack exactly `elements` values afterwards, or the array header no longer
    // matches the bytes that follow.
    packer.pack_array(elements);
}

QByteArrayView bytesOf(const std::vector<char> &buffer)
{
    // The view points into the vector's storage, so it dangles once the buffer is cleared or
    // reallocated by the next message.
    return QByteArrayView(buffer.data(), qsizetype(buffer.size()));
}

std::optional<QString> readString(const msgpack::object &object)
{
    // Both STR and BIN are accepted as text; any other type gives nullopt so callers can fail.
    if (object.type != msgpack::type::STR && object.type != msgpack::type::BIN)
        return std::nullopt;
    const char *data = object.type == msgpack::type::STR ? object.via.str.ptr : object.via.bin.ptr;
    const uint32_t size = object.type == msgpack::type::STR ? object.via.str.size : object.via.bin.size;
    // Read up to the first zero byte.
    const void *zero = size ? std::memchr(data, 0, size) : nullptr;
    // For example "AB\0C" reads as "AB"; with no zero byte the whole size is used, and size 0
    // gives an empty string.
    const qsizetype length = zero ? qsizetype(static_cast<const char *>(zero) - data) : qsizetype(size);
    return QString::fromUtf8(data, length);
}

// A missing element reads as empty; one of the wrong type fails.
std::optional<QString> stringElement(const msgpack::object_array &payload, uint32_t index)
{
    // A payload shorter than expected is not an error here: e.g. index 1 of a one-element payload
    // yields an empty string.
    if (index >= payload.size)
        return QString();
    return readString(payload.ptr[index]);
}

struct TypeName {
    const char *name;
    PluginMessage::Type type;
};

// Looked up linearly by typeOf; the order of entries does not matter as long as names are unique.
constexpr TypeName incomingTypes[] = {
    {"VER", PluginMessage::Type::Version},
    {"CSL", PluginMessage::Type::Csl},
    {"ADDED", PluginMessage::Type::Added},
    {"DELETED", PluginMessage::Type::Deleted},
    {"REQSTATION", PluginMessage::Type::RequestStation},
    {"RDIOSENT", PluginMessage::Type::RadioSent},
    {"PRIVSENT", PluginMessage::Type::PrivateSent},
    {"FORCEDISC", PluginMessage::Type::ForceDisconnect},
    {"SHUTDOWN", PluginMessage::Type::Shutdown},
};

// Called only after decodePluginMessage has checked that the object is STR or BIN. Lengths are
// compared first, so "VERX" or "VE" never matches "VER".
PluginMessage::Type typeOf(const msgpack::object &object)
{
    const char *data = object.type == msgpack::type::STR ? object.via.str.ptr : object.via.bin.ptr;
    const uint32_t size = object.type == msgpack::type::STR ? object.via.str.size : object.via.bin.size;
    for (const TypeName &candidate : incomingTypes) {
        if (std::strlen(candidate.name) == size && std::memcmp(candidate.name, data, size) == 0)
            return candidate.type;
    }
    return PluginMessage::Type::Unknown;
}

// Always returns nullopt so a caller can write `return fail(...)`; the reason is stored only when
// error is non-null.
std::optional<PluginMessage> fail(QString *error, const char *why)
{
    if (error)
        *error = QString::fromLatin1(why);
    return std::nullopt;
}

} // namespace

QString PluginEndpoint::urlFor(const QString &networkAddress) const
{
    if (isLocalAddress(networkAddress))
        return ipcUrl;
    return QStringLiteral("tcp://%1:%2").arg(networkAddress, QString::number(tcpPort));
}

bool PluginEndpoint::isLocalAddress(const QString &networkAddress)
{
    // Lower-cased first so "LocalHost" counts as local. Other loopback spellings do not and are
    // dialled over TCP.
    const QString lower = networkAddress.toLower();
    return lower.isEmpty() || lower == QLatin1String("127.0.0.1") || lower == QLatin1String("localhost");
}

PluginMessageWriter::PluginMessageWriter()
{
    // Reserved once so ordinary messages never regrow the buffer; capacity survives the clear in
    // begin.
    m_buffer.reserve(initialPackCapacity);
}

QString PluginMessageWriter::frequencyText(quint32 khz)
{
    // kHz to MHz text with three decimals: 122800 gives "122.800".
    return QString::number(double(khz) / 1000.0, 'f', 3);
}

QByteArrayView PluginMessageWriter::version(int protocolVersion)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "VER", 1);
    packer.pack(protocolVersion);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::cslPaths(const QStringList &paths, bool valid)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "CSL", 2);
    // The paths form one nested array, the first of the two payload elements; the validity flag is
    // the second.
    packer.pack_array(uint32_t(paths.size()));
    for (const QString &path : paths)
        packString(packer, path);
    packer.pack(valid);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::addAircraft(const model::RemoteAircraft &aircraft)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    // Nine payload elements: three strings followed by six doubles for position and attitude.
    begin(packer, m_buffer, "ADD", 9);
    packString(packer, aircraft.callsign);
    packString(packer, aircraft.airline);
    packString(packer, aircraft.typeCode);
    const model::AircraftVisualState &state = aircraft.visualState;
    for (double value : {state.latitude, state.longitude, state.altitude, state.heading, state.bank, state.pitch})
        sink.writeFloat64(value);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::aircraftConfig(const model::RemoteAircraft &aircraft)
{
    const manager::AircraftConfigurationInfo &config = aircraft.configuration;
    PackSink sink(m_buffer);
    Packer packer(sink);
    // Twelve elements: callsign, full-data flag, two engine flags, ground, flaps, gear and five
    // lights.
    begin(packer, m_buffer, "ACCONF", 12);
    packString(packer, aircraft.callsign);

    // Full data is only ever claimed, never denied.
    if (config.isFullData.value_or(false))
        packer.pack_true();
    else
        packer.pack_nil();

    const auto &engines = config.engines;
    // Engine state is sent only when some engine value exists and at least one reversing value is
    // known; otherwise both engine fields go out as nil.
    const bool reversingKnown = std::any_of(engines.engineReversing.begin(), engines.engineReversing.end(),
                                            [](const std::optional<bool> &v) { return v.has_value(); });
    if (engines.hasAny() && reversingKnown) {
        // Unknown entries count as false, so the result is true when any one engine is known to be
        // on or reversing.
        auto anyTrue = [](const auto &values) {
            return std::any_of(values.begin(), values.end(), [](const std::optional<bool> &v) { return v.value_or(false); });
        };
        packer.pack(anyTrue(engines.engineOn));
        packer.pack(anyTrue(engines.engineReversing));
    } else {
        packer.pack_nil();
        packer.pack_nil();
    }

    packOptional(packer, config.onGround);
    if (config.flapsPct)
        sink.writeFloat32(float(double(*config.flapsPct) / 100.0));
    else
        packer.pack_nil();
    packOptional(packer, config.gearDown);
    packOptional(packer, config.lights.beaconOn);
    packOptional(packer, config.lights.landingOn);
    packOptional(packer, config.lights.navOn);
    packOptional(packer, config.lights.strobeOn);
    packOptional(packer, config.lights.taxiOn);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::deleteAircraft(const QString &callsign, const QString &reason)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "DEL", 2);
    packString(packer, callsign);
    packString(packer, reason);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::deleteAll()
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    // An empty payload array still follows the type, keeping the two-element envelope.
    begin(packer, m_buffer, "DELALL", 0);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::controllers(const QList<model::Controller> &controllers)
{
    // The count is taken in a first pass because the array header must precede its elements. Both
    // passes use the same isShown test, so the header matches what is written.
    uint32_t shown = 0;
    auto isShown = [](const model::Controller &c) {
        return c.isValidAtc && c.frequency != model::Controller::noFrequency;
    };
    for (const model::Controller &controller : controllers)
        shown += isShown(controller) ? 1 : 0;

    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "ATC", 1);
    packer.pack_array(shown);
    for (const model::Controller &controller : controllers) {
        if (!isShown(controller))
            continue;
        // Each station is a four-element array: callsign, real name, MHz text and the raw kHz
        // integer.
        packer.pack_array(4);
        packString(packer, controller.callsign);
        packString(packer, controller.realName);
        packString(packer, frequencyText(controller.frequency));
        packer.pack(controller.frequency);
    }
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::position(const model::RemoteAircraft &aircraft,
                                             const model::AircraftVisualState &state)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    // Nine elements: callsign and eight doubles, ground speed last.
    begin(packer, m_buffer, "POS", 9);
    packString(packer, aircraft.callsign);
    for (double value : {state.latitude, state.longitude, state.altitude, state.altitudeAgl, state.heading,
                         state.bank, state.pitch, aircraft.groundSpeed})
        sink.writeFloat64(value);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::fastPosition(const model::RemoteAircraft &aircraft,
                                                 const model::AircraftVisualState &state,
                                                 const model::VelocityVector &positional,
                                                 const model::VelocityVector &rotational)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    // Sixteen elements: callsign then fifteen doubles, with the two velocity vectors between pitch
    // and the nose wheel angle.
    begin(packer, m_buffer, "FSTPOS", 16);
    packString(packer, aircraft.callsign);
    for (double value : {state.latitude, state.longitude, state.altitude, state.altitudeAgl, state.heading,
                         state.bank, state.pitch, positional.x, positional.y, positional.z, rotational.x,
                         rotational.y, rotational.z, state.noseWheelAngle, aircraft.groundSpeed})
        sink.writeFloat64(value);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::heartbeat(const QString &callsign)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "HB", 1);
    packString(packer, callsign);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::radioMessageSent(const QString &text)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "RDIOSENT", 1);
    packString(packer, text);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::radioMessageReceived(const QString &from, const QString &text, bool isDirect)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "RDIORCVD", 3);
    packString(packer, from);
    packString(packer, text);
    packer.pack(isDirect);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::notification(const QString &text, int rgb)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "NOTIF", 2);
    packString(packer, text);
    packer.pack(rgb);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::privateMessageSent(const QString &to, const QString &text)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "PRIVSENT", 2);
    packString(packer, to);
    packString(packer, text);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::privateMessageReceived(const QString &from, const QString &text)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "PRIVRCVD", 2);
    packString(packer, from);
    packString(packer, text);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::networkConnected(const QString &callsign, const QString &selcal, bool observer)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "CONN", 3);
    packString(packer, callsign);
    packString(packer, selcal);
    packer.pack(observer);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::networkDisconnected()
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    begin(packer, m_buffer, "DISCON", 0);
    return bytesOf(m_buffer);
}

QByteArrayView PluginMessageWriter::stationCallsign(int radio, const QString &callsign)
{
    PackSink sink(m_buffer);
    Packer packer(sink);
    // The radio index comes before the callsign in the payload.
    begin(packer, m_buffer, "STATION_CALLSIGN", 2);
    packer.pack(radio);
    packString(packer, callsign);
    return bytesOf(m_buffer);
}

std::optional<PluginMessage> decodePluginMessage(QByteArrayView bytes, QString *error)
{
    // Rejected before unpacking, so the limits below never see a zero bound.
    if (bytes.isEmpty())
        return fail(error, "empty message");
    try {
        // No array, map or string can hold more elements or bytes than the
        // message has, so a forged length cannot make the decoder allocate more.
        const auto bound = std::size_t(bytes.size());
        // The last argument caps nesting depth at 32, bounding recursion on deeply nested input.
        const msgpack::unpack_limit limit(bound, bound, bound, bound, bound, 32);
        const msgpack::object_handle handle =
            msgpack::unpack(bytes.data(), std::size_t(bytes.size()), nullptr, nullptr, limit);
        // Decoded objects point into memory the handle owns. Strings are copied into QString
        // before this function returns, so nothing outlives it.
        const msgpack::object &envelope = handle.get();
        if (envelope.type != msgpack::type::ARRAY)
            return fail(error, "envelope is not an array");

        PluginMessage message;
        const msgpack::object_array &items = envelope.via.array;
        if (items.size == 0)
            return message; // an empty type matches nothing
        const msgpack::object &typeObject = items.ptr[0];
        if (typeObject.type != msgpack::type::STR && typeObject.type != msgpack::type::BIN)
            return fail(error, "type is not a string");
        message.type = typeOf(typeObject);
        // These two return before the payload is looked at, so a SHUTDOWN without a payload still
        // decodes.
        if (message.type == PluginMessage::Type::Unknown || message.type == PluginMessage::Type::Shutdown)
            return message;

        if (items.size < 2 || items.ptr[1].type != msgpack::type::ARRAY)
            return fail(error, "payload is not an array");
        const msgpack::object_array &payload = items.ptr[1].via.array;

        switch (message.type) {
        case PluginMessage::Type::Version: {
            // An empty VER payload is accepted with hasVersion left false.
            if (payload.size == 0)
                return message;
            const msgpack::object &value = payload.ptr[0];
            // Only integers that fit qint32 pass: 3000000000 fails, -5 arrives as NEGATIVE_INTEGER
            // and passes, and a float fails.
            if (value.type == msgpack::type::POSITIVE_INTEGER
                && value.via.u64 <= uint64_t(std::numeric_limits<qint32>::max())) {
                message.version = qint32(value.via.u64);
            } else if (value.type == msgpack::type::NEGATIVE_INTEGER
                       && value.via.i64 >= int64_t(std::numeric_limits<qint32>::min())) {
                message.version = qint32(value.via.i64);
            } else {
                return fail(error, "version is not a 32-bit integer");
            }
            message.hasVersion = true;
            return message;
        }
        case PluginMessage::Type::Csl: {
            // Missing paths leave the list empty. One non-string entry fails the whole message
            // rather than being skipped.
            if (payload.size > 0) {
                const msgpack::object &paths = payload.ptr[0];
                if (paths.type != msgpack::type::ARRAY)
                    return fail(error, "CSL paths are not an array");
                for (uint32_t i = 0; i < paths.via.array.size; ++i) {
                    const std::optional<QString> path = readString(paths.via.array.ptr[i]);
                    if (!path)
                        return fail(error, "CSL path is not a string");
                    message.cslPaths.append(*path);
                }
            }
            // Without the flag cslValid stays false, so an omitted flag reads as invalid.
            if (payload.size > 1) {
                if (payload.ptr[1].type != msgpack::type::BOOLEAN)
                    return fail(error, "CSL flag is not a bool");
                message.cslValid = payload.ptr[1].via.boolean;
            }
            return message;
        }
        case PluginMessage::Type::PrivateSent: {
            // The addressee goes to text and the message to second; missing elements read as
            // empty.
            const std::optional<QString> to = stringElement(payload, 0);
            const std::optional<QString> text = stringElement(payload, 1);
            if (!to || !text)
                return fail(error, "element is not a string");
            message.text = *to;
            message.second = *text;
            return message;
        }
        default: {
            // Added, Deleted, RequestStation, RadioSent and ForceDisconnect each carry one string,
            // taken into text.
            const std::optional<QString> text = stringElement(payload, 0);
            if (!text)
                return fail(error, "element is not a string");
            message.text = *text;
            return message;
        }
        }
    } catch (const std::exception &e) {
        // Unpacking errors, including a length or depth over the limits, end up here as nullopt
        // with the exception's text.
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return std::nullopt;
    }
}

bool isPlausibleCallsign(const QString &callsign)
{
    // The whole text: "$" alone would also accept a trailing newline.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_]{2,12}")));
    return pattern.match(callsign).hasMatch();
}

} // namespace tarn::simulator::xplane

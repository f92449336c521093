/*
 * Converts control messages between the struct and one line of JSON using nlohmann::json. Type
 * names map to enum values by their position in typeNames. Parsing reads each known member through
 * helpers that leave the default in place when the member is absent. Integer members accept any
 * JSON number or boolean, clamped to int32. A member of the wrong type stops the parse, and the
 * reason goes to the optional error string.
 */
#include "voice/ControlMessage.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace tarn::voice {

namespace {

// An entry's index is its enum value, so the order must follow ControlMessageType; Disconnect, the
// last entry, is the fallback name.
constexpr std::array<std::string_view, 8> typeNames = {
    "channel", "ping", "pong", "error", "text_receive", "voice_receive", "message", "disconnect",
};

template <typename T>
std::int32_t clampToInt32(T value)
{
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // A floating value outside int32 is saturated before the cast, because casting it directly
    // would be undefined. For example, 3e9 gives 2147483647, NaN gives 0, and -2.7 truncates to
    // -2.
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(value))
            return 0;
        if (value <= static_cast<T>(lo))
            return lo;
        if (value >= static_cast<T>(hi))
            return hi;
        return static_cast<std::int32_t>(value);
    } else if constexpr (std::is_signed_v<T>) {
        return value < lo ? lo : value > hi ? hi : static_cast<std::int32_t>(value);
    } else {
        // Unsigned values are never below lo, so only the upper bound is checked.
        return value > static_cast<std::uint64_t>(hi) ? hi : static_cast<std::int32_t>(value);
    }
}

bool readInt(const nlohmann::json &object, const char *key, std::int32_t &out, std::string *error)
{
    const auto it = object.find(key);
    // An absent member counts as success and leaves out unchanged.
    if (it == object.end())
        return true;
    switch (it->type()) {
    case nlohmann::json::value_t::number_integer:
        out = clampToInt32(it->get<std::int64_t>());
        return true;
    case nlohmann::json::value_t::number_unsigned:
        out = clampToInt32(it->get<std::uint64_t>());
        return true;
    case nlohmann::json::value_t::number_float:
        out = clampToInt32(it->get<double>());
        return true;
    case nlohmann::json::value_t::boolean:
        // A boolean reads as 1 or 0 rather than failing.
        out = it->get<bool>() ? 1 : 0;
        return true;
    default:
        if (error)
            *error = std::string("member \"") + key + "\" must be a number, not " + it->type_name();
        return false;
    }
}

bool readString(const nlohmann::json &object, const char *key, std::string &out, std::string *error)
{
    const auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_string()) {
        if (error)
            *error = std::string("member \"") + key + "\" must be a string, not " + it->type_name();
        return false;
    }
    out = it->get_ref<const std::string &>();
    return true;
}

} // namespace

std::string controlMessageTypeName(const ControlMessage &msg)
{
    const auto index = static_cast<std::size_t>(msg.type);
    // An out-of-range enum value falls back to the last name, "disconnect".
    return std::string(index < typeNames.size() ? typeNames[index] : typeNames.back());
}

ControlMessageType controlMessageTypeFromName(const std::string &name)
{
    for (std::size_t i = 0; i < typeNames.size(); ++i) {
        if (typeNames[i] == name)
            return static_cast<ControlMessageType>(i);
    }
    return ControlMessageType::Disconnect;
}

std::string serializeControlMessage(const ControlMessage &msg)
{
    // nlohmann::json keeps object members in a sorted map, which gives the
    // fixed member order the server expects.
    nlohmann::json object = {
        {"callsign", msg.callsign},
        {"cid", msg.cid},
        {"data", msg.data},
        {"transmitter", msg.transmitter},
        {"type", controlMessageTypeName(msg)},
    };
    // An indent of -1 gives compact output with no newlines, so the message fits on one line of
    // the wire.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<ControlMessage> parseControlMessage(std::string_view line, std::string *error)
{
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(line.begin(), line.end());
    } catch (const nlohmann::json::exception &e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
    if (!value.is_object()) {
        if (error)
            *error = std::string("expected an object, not ") + value.type_name();
        return std::nullopt;
    }

    ControlMessage msg;
    // A line with no "type" member becomes Disconnect.
    std::string typeName = "disconnect";
    // The short-circuit stops at the first mistyped member, so error names only that one, and the
    // partly filled msg is discarded.
    if (!readString(value, "type", typeName, error) || !readInt(value, "cid", msg.cid, error)
        || !readString(value, "callsign", msg.callsign, error)
        || !readInt(value, "transmitter", msg.transmitter, error) || !readString(value, "data", msg.data, error))
        return std::nullopt;
    msg.type = controlMessageTypeFromName(typeName);
    return msg;
}

} // namespace tarn::voice

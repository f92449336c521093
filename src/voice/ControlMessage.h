#pragma once

#include <QMetaType>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::voice {

// Kinds of control message on the voice server's TCP connection.
enum class ControlMessageType : std::uint8_t {
    Channel = 0,
    Ping = 1,
    Pong = 2,
    Error = 3,
    TextReceive = 4,
    VoiceReceive = 5,
    Message = 6,
    Disconnect = 7,
};

// One JSON control line. Texts are UTF-8.
struct ControlMessage {
    ControlMessageType type = ControlMessageType::Disconnect;
    std::int32_t cid = 0;
    std::string callsign;
    std::int32_t transmitter = 0;
    std::string data;

    bool operator==(const ControlMessage &) const = default;
};

// Compact JSON with the members sorted by key, without the line end. Invalid
// UTF-8 in the texts is written as U+FFFD rather than failing.
std::string serializeControlMessage(const ControlMessage &msg);

// Wire name of the message's type; values out of range read as "disconnect".
std::string controlMessageTypeName(const ControlMessage &msg);

// Exact, case-sensitive match; anything unknown is Disconnect.
ControlMessageType controlMessageTypeFromName(const std::string &name);

// Reads one control line (without its "\n"). Missing members take their
// defaults, unknown ones are ignored. Nothing, with *error set to the reason,
// when the line is not JSON, not an object or a member has the wrong type.
std::optional<ControlMessage> parseControlMessage(std::string_view line, std::string *error = nullptr);

} // namespace tarn::voice

Q_DECLARE_METATYPE(tarn::voice::ControlMessage)

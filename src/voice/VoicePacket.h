#pragma once

#include <QMetaType>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::voice {

// One voice datagram: an Opus frame with its sender and frequency.
struct VoicePacket {
    std::uint32_t cid = 0;
    std::int32_t transmitter = 0;
    std::int32_t frequency = 0; // kHz
    std::string callsign;       // UTF-8
    std::vector<std::uint8_t> payload;

    bool operator==(const VoicePacket &) const = default;
};

// Little-endian datagram: cid u32, transmitter u8, frequency i32, callsign
// length u8, callsign, payload, "\n". Throws std::invalid_argument with
// "Callsign too long", "Frequency too large" or "Transmitter ID too large"
// (checked in that order).
std::vector<std::uint8_t> encodeVoicePacket(int cid, int transmitter, int frequency, const std::string &callsign,
                                            const std::vector<std::uint8_t> &payload);

// Nothing when the bytes are not a well-formed datagram.
std::optional<VoicePacket> decodeVoicePacket(const std::uint8_t *data, std::size_t length);

} // namespace tarn::voice

Q_DECLARE_METATYPE(tarn::voice::VoicePacket)

/*
 * Builds and reads the voice datagram: a ten-byte little-endian header, then the callsign, the
 * payload and a closing newline. Encoding checks its limits first, sizes the buffer once, then
 * writes each field through the two byte helpers. Decoding checks the length and the end mark
 * before it reads any field, so no read passes the buffer's end.
 */
#include "voice/VoicePacket.h"

#include <algorithm>
#include <stdexcept>

namespace tarn::voice {

namespace {

constexpr std::size_t headerSize = 10; // cid, transmitter, frequency, callsign length
constexpr std::uint8_t endMark = '\n';

void putU32(std::uint8_t *out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

std::uint32_t getU32(const std::uint8_t *in)
{
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

} // namespace

std::vector<std::uint8_t> encodeVoicePacket(int cid, int transmitter, int frequency, const std::string &callsign,
                                            const std::vector<std::uint8_t> &payload)
{
    if (callsign.size() > 254)
        throw std::invalid_argument("Callsign too long");
    if (frequency > 199999)
        throw std::invalid_argument("Frequency too large");
    // Compared unsigned, so a negative id is refused too rather than wrapping.
    if (static_cast<unsigned>(transmitter) >= 255)
        throw std::invalid_argument("Transmitter ID too large");

    // One extra byte holds the end mark; a 6-byte callsign and 40-byte payload give 10 + 6 + 40 +
    // 1 = 57 bytes.
    std::vector<std::uint8_t> out(headerSize + callsign.size() + payload.size() + 1);
    std::uint8_t *p = out.data();
    putU32(p, static_cast<std::uint32_t>(cid));
    p[4] = static_cast<std::uint8_t>(transmitter);
    putU32(p + 5, static_cast<std::uint32_t>(frequency));
    p[9] = static_cast<std::uint8_t>(callsign.size());
    p += headerSize;
    if (!callsign.empty())
        p = std::copy(callsign.begin(), callsign.end(), p);
    if (!payload.empty())
        p = std::copy(payload.begin(), payload.end(), p);
    *p = endMark;
    return out;
}

std::optional<VoicePacket> decodeVoicePacket(const std::uint8_t *data, std::size_t length)
{
    // The short-length test comes first, so a zero length returns before data[length - 1] or
    // data[9] is read.
    if (!data || length < headerSize || data[length - 1] != endMark)
        return std::nullopt;
    const std::size_t callsignLength = data[9];
    // The callsign length comes from the datagram itself, so it is checked against the real
    // length; an exact fit leaves an empty payload.
    if (length < headerSize + callsignLength + 1)
        return std::nullopt;

    VoicePacket packet;
    packet.cid = getU32(data);
    packet.transmitter = data[4];
    // The four bytes are read unsigned, then converted to the signed field.
    packet.frequency = static_cast<std::int32_t>(getU32(data + 5));
    const auto *callsign = data + headerSize;
    packet.callsign.assign(reinterpret_cast<const char *>(callsign), callsignLength);
    // The payload runs up to the end mark but not through it, so a newline byte inside the payload
    // is kept.
    packet.payload.assign(callsign + callsignLength, data + length - 1);
    return packet;
}

} // namespace tarn::voice

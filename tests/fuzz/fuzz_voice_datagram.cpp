// Voice datagrams: decoding any bytes, and encode∘decode giving the packet back.

#include "FuzzSupport.h"

#include "voice/VoicePacket.h"

#include <stdexcept>

using namespace tarn::voice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<VoicePacket> packet = decodeVoicePacket(data, size);
    if (!packet)
        return 0;
    std::vector<std::uint8_t> encoded;
    try {
        encoded = encodeVoicePacket(static_cast<int>(packet->cid), packet->transmitter, packet->frequency,
                                    packet->callsign, packet->payload);
    } catch (const std::invalid_argument &) {
        return 0; // values the sender refuses (negative transmitter, ...)
    }
    const std::optional<VoicePacket> again = decodeVoicePacket(encoded.data(), encoded.size());
    TARN_FUZZ_CHECK(again && *again == *packet);
    return 0;
}

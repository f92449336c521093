#pragma once

#include <cstdint>
#include <string>

namespace tarn::voice {

// One PortAudio host API (an audio driver the user can choose).
struct HostApiInfo {
    int32_t index = -1;
    uint8_t type = 0; // PaHostApiTypeId, kept in one byte
    std::string name; // UTF-8, as PortAudio gives it
    int32_t defaultInputDevice = -1;
    int32_t defaultOutputDevice = -1;
};

} // namespace tarn::voice

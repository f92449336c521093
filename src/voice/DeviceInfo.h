#pragma once

#include <cstdint>
#include <string>

namespace tarn::voice {

// One PortAudio device.
struct DeviceInfo {
    int32_t index = -1;
    std::string name; // UTF-8
    int32_t hostApi = -1;
    int32_t maxInputChannels = 0;
    int32_t maxOutputChannels = 0;
    double defaultSampleRate = 0.0;
};

} // namespace tarn::voice

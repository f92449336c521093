#pragma once

#include "voice/StreamParams.h"

#include <cstdint>

namespace tarn::voice {

// The audio engine's record of one direction's device.
struct DeviceConfig {
    int32_t deviceIndex = 0;
    bool hasDevice = false; // false: PortAudio's default device
    int32_t sampleRate = 44100;
    int32_t channels = 1;

    StreamParams params() const
    {
        return {sampleRate, channels, channels * int32_t(sampleRate / 50.0), deviceIndex, hasDevice};
    }
};

} // namespace tarn::voice

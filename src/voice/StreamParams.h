#pragma once

#include <cstdint>

namespace tarn::voice {

// The parameters of one audio stream start.
struct StreamParams {
    int32_t sampleRate = 48000;
    int32_t channels = 1;    // interleaved, 1 or 2
    int32_t blockSamples = 960; // one 20 ms block over all channels
    int32_t deviceIndex = 0; // PortAudio device index
    bool hasDevice = false;  // false: PortAudio's default device of that direction
};

} // namespace tarn::voice

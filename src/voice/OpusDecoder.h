#pragma once

#include "voice/OpusCodec.h"

#include <cstdint>
#include <vector>

struct OpusDecoder;

namespace tarn::voice {

struct StreamParams;

// Opus decoder fixed to 48 kHz and 20 ms frames. Decodes any Opus frame, mono
// or stereo, into its own channel count. Never throws.
class OpusDecoder : public OpusCodec<::OpusDecoder> {
public:
    OpusDecoder();

    void init(const StreamParams &params);
    // Interleaved floats in [-1, 1); empty on any failure.
    std::vector<float> decode(const std::vector<uint8_t> &frame);

private:
    void create(int channels);
};

} // namespace tarn::voice

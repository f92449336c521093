#pragma once

#include "voice/OpusCodec.h"

#include <cstdint>
#include <vector>

struct OpusEncoder;

namespace tarn::voice {

struct StreamParams;

// Opus encoder fixed to 48 kHz, 20 ms frames, VoIP mode at 24 kbit/s.
// Used by one thread at a time; never throws.
class OpusEncoder : public OpusCodec<::OpusEncoder> {
public:
    OpusEncoder();

    // Re-creates the encoder for the parameters' channel count. On failure the
    // encoder stays unusable (every encode gives nothing) until the next init.
    void init(const StreamParams &params);
    // One frame of interleaved 16-bit PCM; empty on any failure.
    std::vector<uint8_t> encode(const int16_t *pcm, int frameSize);

private:
    void create(int channels);
};

} // namespace tarn::voice

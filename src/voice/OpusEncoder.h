#pragma once

#include <cstdint>
#include <vector>

struct OpusEncoder;

namespace tarn::voice {

struct StreamParams;

// Opus encoder fixed to 48 kHz, 20 ms frames, VoIP mode at 24 kbit/s.
// Used by one thread at a time; never throws.
class OpusEncoder {
public:
    OpusEncoder();
    ~OpusEncoder();
    OpusEncoder(const OpusEncoder &) = delete;
    OpusEncoder &operator=(const OpusEncoder &) = delete;

    // Re-creates the encoder for the parameters' channel count. On failure the
    // encoder stays unusable (every encode gives nothing) until the next init.
    void init(const StreamParams &params);
    // One frame of interleaved 16-bit PCM; empty on any failure.
    std::vector<uint8_t> encode(const int16_t *pcm, int frameSize);

    bool isValid() const;
    int channels() const;
    int frameSamples() const;

private:
    void create(int channels);

    ::OpusEncoder *m_handle = nullptr;
    int32_t m_channels = 1;
    int32_t m_frameSamples = 960;
};

} // namespace tarn::voice

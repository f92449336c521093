#pragma once

#include <cstdint>
#include <vector>

struct OpusDecoder;

namespace tarn::voice {

struct StreamParams;

// Opus decoder fixed to 48 kHz and 20 ms frames. Decodes any Opus frame, mono
// or stereo, into its own channel count. Never throws.
class OpusDecoder {
public:
    OpusDecoder();
    ~OpusDecoder();
    OpusDecoder(const OpusDecoder &) = delete;
    OpusDecoder &operator=(const OpusDecoder &) = delete;

    void init(const StreamParams &params);
    // Interleaved floats in [-1, 1); empty on any failure.
    std::vector<float> decode(const std::vector<uint8_t> &frame);

    bool isValid() const;
    int channels() const;
    int frameSamples() const;

private:
    void create(int channels);

    ::OpusDecoder *m_handle = nullptr;
    int32_t m_channels = 1;
    int32_t m_frameSamples = 960;
};

} // namespace tarn::voice

/*
 * Creates Opus VoIP encoders at 48 kHz and 24 kbit/s for a channel count, and encodes one PCM
 * frame at a time into a packet trimmed to its real length.
 */
#include "voice/OpusEncoder.h"

#include "voice/StreamParams.h"

#include <opus.h>

namespace tarn::voice {

namespace {
constexpr int bitRate = 24000;
constexpr int maxFrameBytes = 4000;
} // namespace

OpusEncoder::OpusEncoder()
    : OpusCodec(&opus_encoder_destroy)
{
    create(1);
}

void OpusEncoder::init(const StreamParams &params)
{
    create(params.channels);
}

void OpusEncoder::create(int channels)
{
    prepare(channels);
    int error = OPUS_OK;
    ::OpusEncoder *handle = opus_encoder_create(sampleRate, channels, OPUS_APPLICATION_VOIP, &error);
    // The bit rate is set only on a handle that adopt kept.
    if (adopt(handle, error, "OpusEncoder: failed to create encoder:"))
        opus_encoder_ctl(m_handle, OPUS_SET_BITRATE(bitRate));
}

std::vector<uint8_t> OpusEncoder::encode(const int16_t *pcm, int frameSize)
{
    if (!pcm || !m_handle)
        return {};
    std::vector<uint8_t> out(maxFrameBytes);
    const opus_int32 n = opus_encode(m_handle, pcm, frameSize, out.data(), maxFrameBytes);
    if (n < 0) {
        qWarning() << "OpusEncoder: encode error:" << opusErrorText(n);
        return {};
    }
    // n is the packet's byte count, at most maxFrameBytes.
    out.resize(size_t(n));
    return out;
}

} // namespace tarn::voice

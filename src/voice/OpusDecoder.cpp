/*
 * Creates Opus decoders at 48 kHz for a given channel count and decodes one frame at a time into
 * interleaved floats; each init replaces the handle, and after a failed creation decode returns
 * nothing until a later creation succeeds.
 */
#include "voice/OpusDecoder.h"

#include "voice/StreamParams.h"

#include <opus.h>

#include <climits>

namespace tarn::voice {

OpusDecoder::OpusDecoder()
    : OpusCodec(&opus_decoder_destroy)
{
    // Mono until init supplies the stream's channel count.
    create(1);
}

void OpusDecoder::init(const StreamParams &params)
{
    create(params.channels);
}

void OpusDecoder::create(int channels)
{
    prepare(channels);
    int error = OPUS_OK;
    ::OpusDecoder *handle = opus_decoder_create(sampleRate, channels, &error);
    adopt(handle, error, "OpusDecoder: failed to create decoder:");
}

std::vector<float> OpusDecoder::decode(const std::vector<uint8_t> &frame)
{
    // A handle exists only for a channel count Opus accepted (1 or 2), so the
    // buffer size below is always sound.
    if (frame.empty() || !m_handle)
        return {};
    if (frame.size() > size_t(INT_MAX)) {
        qWarning() << "OpusDecoder: decode error:" << opusErrorText(OPUS_INVALID_PACKET);
        return {};
    }
    // Room for one full 20 ms frame over all channels, e.g. 960 × 2 = 1920 samples in stereo.
    std::vector<opus_int16> pcm(size_t(m_frameSamples), 0);
    const int n = opus_decode(m_handle, frame.data(), opus_int32(frame.size()), pcm.data(), samplesPerChannel, 0);
    if (n < 0) {
        qWarning() << "OpusDecoder: decode error:" << opusErrorText(n);
        return {};
    }
    // n counts samples per channel; dividing by 32768 maps the int16 range into [-1, 1).
    std::vector<float> out(size_t(n) * size_t(m_channels));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(pcm[i]) / 32768.0f;
    return out;
}

} // namespace tarn::voice

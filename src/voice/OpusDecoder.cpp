#include "voice/OpusDecoder.h"

#include "voice/StreamParams.h"

#include <QDebug>

#include <opus.h>

#include <climits>

namespace tarn::voice {

namespace {
constexpr int sampleRate = 48000;
constexpr int samplesPerChannel = 960; // 20 ms at 48 kHz
} // namespace

OpusDecoder::OpusDecoder()
{
    create(1);
}

OpusDecoder::~OpusDecoder()
{
    if (m_handle)
        opus_decoder_destroy(m_handle);
}

void OpusDecoder::init(const StreamParams &params)
{
    create(params.channels);
}

void OpusDecoder::create(int channels)
{
    if (m_handle) {
        opus_decoder_destroy(m_handle);
        m_handle = nullptr;
    }
    m_channels = channels;
    m_frameSamples = channels * samplesPerChannel;
    int error = OPUS_OK;
    ::OpusDecoder *handle = opus_decoder_create(sampleRate, channels, &error);
    if (error != OPUS_OK || !handle) {
        if (handle)
            opus_decoder_destroy(handle);
        qWarning() << "OpusDecoder: failed to create decoder:" << QString::fromUtf8(opus_strerror(error));
        return;
    }
    m_handle = handle;
}

std::vector<float> OpusDecoder::decode(const std::vector<uint8_t> &frame)
{
    // A handle exists only for a channel count Opus accepted (1 or 2), so the
    // buffer size below is always sound.
    if (frame.empty() || !m_handle)
        return {};
    if (frame.size() > size_t(INT_MAX)) {
        qWarning() << "OpusDecoder: decode error:" << QString::fromUtf8(opus_strerror(OPUS_INVALID_PACKET));
        return {};
    }
    std::vector<opus_int16> pcm(size_t(m_frameSamples), 0);
    const int n = opus_decode(m_handle, frame.data(), opus_int32(frame.size()), pcm.data(), samplesPerChannel, 0);
    if (n < 0) {
        qWarning() << "OpusDecoder: decode error:" << QString::fromUtf8(opus_strerror(n));
        return {};
    }
    std::vector<float> out(size_t(n) * size_t(m_channels));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(pcm[i]) / 32768.0f;
    return out;
}

bool OpusDecoder::isValid() const
{
    return m_handle != nullptr;
}

int OpusDecoder::channels() const
{
    return m_channels;
}

int OpusDecoder::frameSamples() const
{
    return m_frameSamples;
}

} // namespace tarn::voice

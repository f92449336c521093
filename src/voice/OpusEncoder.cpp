#include "voice/OpusEncoder.h"

#include "voice/StreamParams.h"

#include <QDebug>

#include <opus.h>

namespace tarn::voice {

namespace {
constexpr int sampleRate = 48000;
constexpr int samplesPerChannel = 960; // 20 ms at 48 kHz
constexpr int bitRate = 24000;
constexpr int maxFrameBytes = 4000;
} // namespace

OpusEncoder::OpusEncoder()
{
    create(1);
}

OpusEncoder::~OpusEncoder()
{
    if (m_handle)
        opus_encoder_destroy(m_handle);
}

void OpusEncoder::init(const StreamParams &params)
{
    create(params.channels);
}

void OpusEncoder::create(int channels)
{
    if (m_handle) {
        opus_encoder_destroy(m_handle);
        m_handle = nullptr;
    }
    m_channels = channels;
    m_frameSamples = channels * samplesPerChannel;
    int error = OPUS_OK;
    ::OpusEncoder *handle = opus_encoder_create(sampleRate, channels, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || !handle) {
        if (handle)
            opus_encoder_destroy(handle);
        qWarning() << "OpusEncoder: failed to create encoder:" << QString::fromUtf8(opus_strerror(error));
        return;
    }
    opus_encoder_ctl(handle, OPUS_SET_BITRATE(bitRate));
    m_handle = handle;
}

std::vector<uint8_t> OpusEncoder::encode(const int16_t *pcm, int frameSize)
{
    if (!pcm || !m_handle)
        return {};
    std::vector<uint8_t> out(maxFrameBytes);
    const opus_int32 n = opus_encode(m_handle, pcm, frameSize, out.data(), maxFrameBytes);
    if (n < 0) {
        qWarning() << "OpusEncoder: encode error:" << QString::fromUtf8(opus_strerror(n));
        return {};
    }
    out.resize(size_t(n));
    return out;
}

bool OpusEncoder::isValid() const
{
    return m_handle != nullptr;
}

int OpusEncoder::channels() const
{
    return m_channels;
}

int OpusEncoder::frameSamples() const
{
    return m_frameSamples;
}

} // namespace tarn::voice

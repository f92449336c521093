/*
 * Captures microphone audio through a 16-bit PortAudio input stream and turns each callback block
 * into one encoded Opus frame. start, stop, restart and reconfigure each take the lifecycle lock
 * and work through startLocked and stopLocked, so a start never interleaves with a stop. PortAudio
 * calls captureCallback, which hands the block to processCapture. While transmitting, it applies
 * the gain, resamples to 48 kHz, encodes one zero-padded frame, and emits the block's volume and
 * the bytes. configure reserves the work buffers so blocks of the configured size need no
 * allocation in the callback.
 */
#include "voice/InputAudioStream.h"

#include "voice/OpusEncoder.h"
#include "voice/PortAudioStreamList.h"
#include "voice/Resample.h"

#include <QDebug>

#include <portaudio.h>

#include <algorithm>
#include <cmath>

namespace tarn::voice {

namespace {

constexpr int codecRate = 48000;
constexpr int codecFrameSamples = 960; // per channel, 20 ms at 48 kHz

int captureCallback(const void *input, void *, unsigned long frames, const PaStreamCallbackTimeInfo *,
                    PaStreamCallbackFlags, void *user)
{
    // The block is interleaved 16-bit samples because the stream is opened as paInt16; returning
    // paContinue keeps the stream going until stopLocked stops it.
    static_cast<InputAudioStream *>(user)->processCapture(static_cast<const int16_t *>(input), frames);
    return paContinue;
}

// Clamps to the 16-bit range and truncates; NaN (from an absurd gain) is silence.
int16_t toSample(float value)
{
    if (std::isnan(value))
        return 0;
    // The cast truncates toward zero: 100.7 becomes 100, while 40000.0 is first clamped to 32767.
    return int16_t(std::clamp(value, -32768.0f, 32767.0f));
}

} // namespace

InputAudioStream::InputAudioStream(OpusEncoder *encoder, QObject *parent)
    : QObject(parent)
    , m_encoder(encoder)
{
    qRegisterMetaType<tarn::voice::VolumeInfo>();
    qRegisterMetaType<std::vector<uint8_t>>();
}

InputAudioStream::~InputAudioStream()
{
    stop();
}

void InputAudioStream::configure(const StreamParams &params)
{
    // A running stream keeps its format and buffers; the call then does nothing.
    if (m_running.load())
        return;
    m_sampleRate = params.sampleRate;
    m_channels = params.channels;
    const size_t block = size_t(std::max(0, params.blockSamples));
    m_gained.reserve(block);
    m_scaled.reserve(block);
    // Holds one codec frame of all channels, e.g. 1920 samples for stereo; fewer than one channel
    // still gets 960 samples.
    m_frame.assign(size_t(codecFrameSamples) * size_t(std::max(1, m_channels)), 0);
}

void InputAudioStream::start(const StreamParams &params)
{
    std::lock_guard lock(m_lifecycle);
    startLocked(params);
}

void InputAudioStream::startLocked(const StreamParams &params)
{
    if (m_running.load())
        return;
    configure(params);
    // Without a chosen device the default input is used; a negative index ends the start with a
    // warning.
    const PaDeviceIndex device = params.hasDevice ? params.deviceIndex : Pa_GetDefaultInputDevice();
    const PaDeviceInfo *info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
    if (!info) {
        qWarning() << "InputAudioStream: no such input device:" << device;
        return;
    }
    PaStreamParameters input{};
    input.device = device;
    input.channelCount = params.channels;
    input.sampleFormat = paInt16;
    input.suggestedLatency = info->defaultLowInputLatency;
    input.hostApiSpecificStreamInfo = nullptr;
    // PortAudio counts frames, not samples: a 1920-sample stereo block is 960 frames per buffer.
    const unsigned long framesPerBuffer = params.channels > 0 ? unsigned(params.blockSamples / params.channels) : 0;

    PaStream *stream = nullptr;
    PaError error = paNoError;
    {
        std::lock_guard streams(portAudioStreamListMutex());
        error = Pa_OpenStream(&stream, &input, nullptr, params.sampleRate, framesPerBuffer, paClipOff,
                              &captureCallback, this);
        if (error == paNoError)
            ++openPortAudioStreams();
    }
    if (error != paNoError) {
        qWarning() << "InputAudioStream: Pa_OpenStream failed:" << Pa_GetErrorText(error);
        return;
    }
    error = Pa_StartStream(stream);
    if (error != paNoError) {
        qWarning() << "InputAudioStream: Pa_StartStream failed:" << Pa_GetErrorText(error);
        // The stream was counted when it opened, so it is closed through the list helper under the
        // same lock.
        std::lock_guard streams(portAudioStreamListMutex());
        closeOpenedPortAudioStream(stream);
        return;
    }
    // m_stream is set only once the stream has started, so stopLocked never stops a stream that
    // failed to start.
    m_stream = stream;
    m_running.store(true);
    qDebug() << "InputAudioStream: started";
}

void InputAudioStream::stop()
{
    std::lock_guard lock(m_lifecycle);
    stopLocked();
}

void InputAudioStream::stopLocked()
{
    // Only a stream that runs stops: stopping a stopped one (the engine's
    // shutdown after the session's end, the destructor) says nothing.
    const bool wasRunning = m_stream || m_running.load();
    // Not running from here on, however long the device makes the stop wait.
    m_running.store(false);
    if (m_stream) {
        portAudioStreamEnd().stop.load()(m_stream);
        std::lock_guard streams(portAudioStreamListMutex());
        closeOpenedPortAudioStream(m_stream);
        m_stream = nullptr;
    }
    m_running.store(false);
    if (wasRunning)
        qDebug() << "InputAudioStream: stopped";
}

void InputAudioStream::restart(const StreamParams &params)
{
    std::lock_guard lock(m_lifecycle);
    stopLocked();
    startLocked(params);
}

void InputAudioStream::reconfigure(const StreamParams &params)
{
    std::lock_guard lock(m_lifecycle);
    const bool wasRunning = m_running.load();
    if (wasRunning)
        stopLocked();
    // The encoder changes only while no callback runs, since a running stream was stopped just
    // above.
    if (m_encoder)
        m_encoder->init(params);
    if (wasRunning)
        startLocked(params);
}

void InputAudioStream::setTransmitting(bool transmitting)
{
    m_transmitting.store(transmitting);
}

void InputAudioStream::setMicGain(int gainDb)
{
    m_micGainDb.store(gainDb);
}

bool InputAudioStream::isRunning() const
{
    return m_running.load();
}

bool InputAudioStream::stopsOnItsOwn()
{
    std::lock_guard lifecycle(m_lifecycle);
    return !m_stream || Pa_GetStreamHostApiType(m_stream) == paALSA;
}

bool InputAudioStream::isTransmitting() const
{
    return m_transmitting.load();
}

int InputAudioStream::micGain() const
{
    return m_micGainDb.load();
}

void InputAudioStream::processCapture(const int16_t *input, unsigned long frames)
{
    if (!m_transmitting.load() || !input || frames == 0 || m_channels < 1 || m_sampleRate <= 0)
        return;
    // An encoder of another channel count would read past the frame.
    if (!m_encoder || m_encoder->channels() != m_channels
        || m_frame.size() != size_t(codecFrameSamples) * size_t(m_channels))
        return;

    const size_t n = size_t(frames) * size_t(m_channels);
    // Converts decibels to a linear factor: +6 dB gives about 2.0, -20 dB gives 0.1, and 0 dB
    // leaves the samples unchanged.
    const float gain = powf(10.0f, float(m_micGainDb.load()) / 20.0f);
    m_gained.resize(n);
    m_scaled.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // The gained sample is clipped to 16 bits before it is scaled to about -1..1, so the float
        // copy carries the same clipping.
        m_gained[i] = toSample(float(input[i]) * gain);
        m_scaled[i] = float(m_gained[i]) / 32768.0f;
    }

    const std::vector<float> resampled = resampleFloat(m_scaled.data(), n, m_channels, m_sampleRate, codecRate);
    if (resampled.empty())
        return;
    const size_t frameSamples = m_frame.size();
    // At 44100 Hz a 20 ms block of 882 mono frames resamples to about 960 samples; anything beyond
    // one frame is cut, and a short result is zero-padded below.
    const size_t copied = std::min(frameSamples, resampled.size());
    for (size_t i = 0; i < copied; ++i)
        m_frame[i] = toSample(resampled[i] * 32767.0f);
    std::fill(m_frame.begin() + std::ptrdiff_t(copied), m_frame.end(), int16_t(0));

    // The encoder always gets a full 960-frame frame, whatever the device rate.
    std::vector<uint8_t> encoded = m_encoder->encode(m_frame.data(), codecFrameSamples);
    if (encoded.empty())
        return;

    // The volume is measured on the gained block before resampling, and both signals go out only
    // when encoding produced bytes.
    Q_EMIT inputVolumeChanged(volumeOf(m_gained.data(), n, 1.0 / 32768.0));
    Q_EMIT encodedAudioReady(std::move(encoded));
}

} // namespace tarn::voice

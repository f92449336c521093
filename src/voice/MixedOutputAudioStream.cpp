/*
 * Plays received voice and tones through a float32 PortAudio output stream that mixes per-source
 * block queues. pushVoice, on the caller's thread, decodes a frame, resamples it from 48 kHz to
 * the device rate, applies the gain and appends it to the source's queue in blocks of the stream's
 * size; a conflicting frame queues a tone block instead. render, called by PortAudio, plays one
 * queued tone block if there is one, otherwise sums the front block of each source and limits the
 * sum with tanh. m_mutex guards the queues between pushes and the callback.
 */
#include "voice/MixedOutputAudioStream.h"

#include "voice/OpusDecoder.h"
#include "voice/PortAudioStreamList.h"
#include "voice/Resample.h"

#include <QDebug>

#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarn::voice {

namespace {

constexpr int codecRate = 48000;

int playbackCallback(const void *, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *,
                     PaStreamCallbackFlags, void *user)
{
    static_cast<MixedOutputAudioStream *>(user)->render(static_cast<float *>(output), frames);
    return paContinue;
}

} // namespace

void MixedOutputAudioStream::BlockQueue::allocate(int samples, int blocks)
{
    // Resets the ring and drops anything queued: 1764-sample blocks (20 ms of 44.1 kHz stereo)
    // times 32 gives 56448 floats.
    blockSamples = samples;
    capacity = blocks;
    head = 0;
    count = 0;
    storage.assign(size_t(std::max(0, samples)) * size_t(std::max(0, blocks)), 0.0f);
}

bool MixedOutputAudioStream::BlockQueue::push(const float *samples, size_t size)
{
    // A full queue refuses the new block rather than overwrite the oldest, and an unallocated
    // queue refuses everything.
    if (count >= capacity || blockSamples <= 0)
        return false;
    // Writes to the slot after the last queued block, wrapping around: with head 30 and 3 queued
    // in a ring of 32, it writes slot 1.
    float *slot = storage.data() + size_t((head + count) % capacity) * size_t(blockSamples);
    const size_t copied = std::min(size, size_t(blockSamples));
    std::memcpy(slot, samples, copied * sizeof(float));
    std::fill(slot + copied, slot + blockSamples, 0.0f);
    ++count;
    return true;
}

const float *MixedOutputAudioStream::BlockQueue::front() const
{
    return storage.data() + size_t(head) * size_t(blockSamples);
}

void MixedOutputAudioStream::BlockQueue::pop()
{
    head = (head + 1) % capacity;
    --count;
}

MixedOutputAudioStream::MixedOutputAudioStream(OpusDecoder *decoder, QObject *parent)
    : QObject(parent)
    , m_decoder(decoder)
{
    qRegisterMetaType<tarn::voice::VolumeInfo>();
}

MixedOutputAudioStream::~MixedOutputAudioStream()
{
    stop();
}

bool MixedOutputAudioStream::prepareLocked(const StreamParams &params)
{
    // A running stream keeps its format, so the callback never sees the queues resized; a start
    // then does nothing.
    if (m_running.load())
        return false;
    m_sampleRate.store(params.sampleRate);
    m_blockSamples.store(params.blockSamples);
    m_channels.store(params.channels);
    {
        std::lock_guard tone(m_toneMutex);
        m_conflictTone.setSampleRate(params.sampleRate);
    }
    // The callback is not running yet, so the queues can be sized here.
    std::lock_guard lock(m_mutex);
    // Queues of sources added earlier are resized to the new block and lose what they held;
    // appendBlocks later rejects samples cut to an older block size.
    m_toneQueue.allocate(params.blockSamples, maxToneBlocks);
    for (auto &[id, queue] : m_sources)
        queue.allocate(params.blockSamples, maxSourceBlocks);
    return true;
}

void MixedOutputAudioStream::start(const StreamParams &params)
{
    std::lock_guard lifecycle(m_lifecycle);
    startLocked(params);
}

void MixedOutputAudioStream::startLocked(const StreamParams &params)
{
    if (!prepareLocked(params))
        return;
    const PaDeviceIndex device = params.hasDevice ? params.deviceIndex : Pa_GetDefaultOutputDevice();
    qDebug() << "MixedOutputAudioStream: starting with" << params.channels << "channels";
    const PaDeviceInfo *info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
    if (!info) {
        qWarning() << "MixedOutputAudioStream: no such output device:" << device;
        return;
    }
    PaStreamParameters output{};
    output.device = device;
    output.channelCount = params.channels;
    output.sampleFormat = paFloat32;
    output.suggestedLatency = info->defaultLowOutputLatency;
    output.hostApiSpecificStreamInfo = nullptr;
    // Frames per buffer come from samples: 1764 stereo samples are 882 frames, one 20 ms block at
    // 44.1 kHz.
    const unsigned long framesPerBuffer = params.channels > 0 ? unsigned(params.blockSamples / params.channels) : 0;

    PaStream *stream = nullptr;
    PaError error = paNoError;
    {
        std::lock_guard streams(portAudioStreamListMutex());
        error = Pa_OpenStream(&stream, nullptr, &output, params.sampleRate, framesPerBuffer, paClipOff,
                              &playbackCallback, this);
        if (error == paNoError)
            ++openPortAudioStreams();
    }
    if (error != paNoError) {
        qWarning() << "MixedOutputAudioStream: Pa_OpenStream failed:" << Pa_GetErrorText(error);
        return;
    }
    error = Pa_StartStream(stream);
    if (error != paNoError) {
        qWarning() << "MixedOutputAudioStream: Pa_StartStream failed:" << Pa_GetErrorText(error);
        std::lock_guard streams(portAudioStreamListMutex());
        closeOpenedPortAudioStream(stream);
        return;
    }
    m_stream = stream;
    m_running.store(true);
    qDebug() << "MixedOutputAudioStream: started";
}

void MixedOutputAudioStream::startWithoutDevice(const StreamParams &params)
{
    std::lock_guard lifecycle(m_lifecycle);
    // Only the running flag is set, so pushVoice queues blocks and render can be driven by hand
    // with no device.
    if (prepareLocked(params))
        m_running.store(true);
}

void MixedOutputAudioStream::stop()
{
    std::lock_guard lifecycle(m_lifecycle);
    stopLocked();
}

void MixedOutputAudioStream::stopLocked()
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
    {
        // Sources are forgotten, not emptied, so each must be added again after a stop; the tone
        // queue keeps its storage and is only emptied.
        std::lock_guard lock(m_mutex);
        m_sources.clear();
        m_toneQueue.count = 0;
        m_toneQueue.head = 0;
    }
    if (wasRunning)
        qDebug() << "MixedOutputAudioStream: stopped";
}

void MixedOutputAudioStream::restart(const StreamParams &params)
{
    std::lock_guard lifecycle(m_lifecycle);
    stopLocked();
    startLocked(params);
}

void MixedOutputAudioStream::addSource(int id)
{
    // Sized outside the lock; the callback only ever waits for the insert.
    BlockQueue queue;
    // Before any start the block size is 0 and the queue stays unallocated, refusing pushes until
    // prepareLocked sizes it.
    const int block = m_blockSamples.load();
    if (block > 0)
        queue.allocate(block, maxSourceBlocks);
    std::lock_guard lock(m_mutex);
    // A known id keeps its queue and its queued blocks; the new queue is discarded.
    m_sources.try_emplace(id, std::move(queue));
}

void MixedOutputAudioStream::removeSource(int id)
{
    BlockQueue removed;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_sources.find(id);
        if (it == m_sources.end())
            return;
        // Moving the queue out lets its storage be freed after the lock is released, so the
        // callback waits only for the erase.
        removed = std::move(it->second);
        m_sources.erase(it);
    }
    // removed frees its blocks here, outside the lock.
}

void MixedOutputAudioStream::pushVoice(int sourceId, const std::vector<uint8_t> &frame, bool conflict, float gain)
{
    if (!m_running.load())
        return;
    const int block = m_blockSamples.load();
    const int channels = m_channels.load();
    if (block < 1 || channels < 1)
        return;

    if (conflict) {
        const int frames = block / channels;
        m_toneBlock.resize(size_t(block));
        std::fill(m_toneBlock.begin(), m_toneBlock.end(), 0.0f);
        {
            std::lock_guard tone(m_toneMutex);
            // The tone is generated under its own lock because prepareLocked retunes it to the
            // device rate; each mono sample goes to every channel, scaled by the gain, and the
            // Opus frame itself is not decoded.
            const std::vector<float> samples = m_conflictTone.generate(frames);
            for (int f = 0; f < frames; ++f) {
                for (int c = 0; c < channels; ++c)
                    m_toneBlock[size_t(f * channels + c)] = samples[size_t(f)] * gain;
            }
        }
        // The tone queue plays ahead of all voice in render.
        pushToneBlock(m_toneBlock);
        return;
    }

    // Frames from a decoder of another channel count (during a device change)
    // would be cut into blocks of the wrong shape.
    if (!m_decoder || m_decoder->channels() != channels)
        return;
    const std::vector<float> decoded = m_decoder->decode(frame);
    if (decoded.empty())
        return;
    // Volume is measured on the decoded 48 kHz samples, before gain and resampling.
    Q_EMIT outputVolumeChanged(volumeOf(decoded.data(), decoded.size()));

    // Converts from the codec rate to the device rate: 1920 stereo samples at 48 kHz become about
    // 1764 at 44.1 kHz, one block.
    std::vector<float> samples = resampleFloat(decoded.data(), decoded.size(), channels, codecRate, m_sampleRate.load());
    if (samples.empty())
        return;
    // Each source is clamped to -1..1 before queueing; sums of several sources are limited later
    // in render.
    for (float &s : samples)
        s = std::clamp(s * gain, -1.0f, 1.0f);
    appendBlocks(sourceId, samples, block);
}

void MixedOutputAudioStream::appendBlocks(int sourceId, const std::vector<float> &samples, int block)
{
    std::lock_guard lock(m_mutex);
    auto it = m_sources.find(sourceId);
    // A restart in between may have changed the block size.
    if (it == m_sources.end() || it->second.blockSamples != block)
        return;
    // Cuts the samples into blocks: 1800 samples with 1764-sample blocks give one full block and
    // one of 36 samples padded with zeros.
    for (size_t offset = 0; offset < samples.size(); offset += size_t(block)) {
        const size_t size = std::min(size_t(block), samples.size() - offset);
        if (!it->second.push(samples.data() + offset, size))
            break; // full: this and the rest are dropped
    }
}

void MixedOutputAudioStream::pushToneBlock(const std::vector<float> &block)
{
    if (!m_running.load() || m_blockSamples.load() < 1 || block.empty())
        return;
    std::lock_guard lock(m_mutex);
    m_toneQueue.push(block.data(), block.size());
}

void MixedOutputAudioStream::render(float *output, unsigned long frames)
{
    if (!output)
        return;
    const size_t n = size_t(frames) * size_t(std::max(1, m_channels.load()));
    std::lock_guard lock(m_mutex);
    // While tone is queued it replaces the voice mix, and the source queues keep their blocks for
    // later.
    if (m_toneQueue.count > 0) {
        const size_t copied = std::min(n, size_t(m_toneQueue.blockSamples));
        std::memcpy(output, m_toneQueue.front(), copied * sizeof(float));
        std::fill(output + copied, output + n, 0.0f);
        m_toneQueue.pop();
        return;
    }
    std::fill(output, output + n, 0.0f);
    bool mixed = false;
    for (auto &[id, queue] : m_sources) {
        if (queue.count == 0)
            continue;
        const float *block = queue.front();
        // Each source adds its front block over at most n samples, so a block longer than the
        // buffer is cut.
        const size_t used = std::min(n, size_t(queue.blockSamples));
        for (size_t i = 0; i < used; ++i)
            output[i] += block[i];
        queue.pop();
        mixed = true;
    }
    if (mixed) {
        // tanh limits the sum softly: two sources at 0.8 sum to 1.6, which plays as about 0.92,
        // while quiet samples pass nearly unchanged. With nothing mixed the buffer stays silent.
        for (size_t i = 0; i < n; ++i)
            output[i] = tanhf(output[i]);
    }
}

bool MixedOutputAudioStream::isRunning() const
{
    return m_running.load();
}

bool MixedOutputAudioStream::stopsOnItsOwn()
{
    std::lock_guard lifecycle(m_lifecycle);
    return !m_stream || Pa_GetStreamHostApiType(m_stream) == paALSA;
}

int MixedOutputAudioStream::sampleRate() const
{
    return m_sampleRate.load();
}

int MixedOutputAudioStream::channels() const
{
    return m_channels.load();
}

int MixedOutputAudioStream::blockSamples() const
{
    return m_blockSamples.load();
}

bool MixedOutputAudioStream::hasSource(int id) const
{
    std::lock_guard lock(m_mutex);
    return m_sources.count(id) != 0;
}

int MixedOutputAudioStream::queuedBlocks(int id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_sources.find(id);
    return it == m_sources.end() ? -1 : it->second.count;
}

int MixedOutputAudioStream::queuedToneBlocks() const
{
    std::lock_guard lock(m_mutex);
    return m_toneQueue.count;
}

} // namespace tarn::voice

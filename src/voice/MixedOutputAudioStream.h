#pragma once

#include "voice/StreamParams.h"
#include "voice/ToneGenerator.h"
#include "voice/VolumeInfo.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tarn::voice {

class OpusDecoder;

// One playback device (headphones or speakers). Received Opus frames are
// decoded, converted to the device rate and queued per source in 20 ms
// blocks; the playback callback mixes one block of every source through a
// soft limiter, and queued tone blocks play ahead of any voice.
class MixedOutputAudioStream : public QObject {
    Q_OBJECT

public:
    static constexpr int maxSourceBlocks = 32; // 640 ms
    static constexpr int maxToneBlocks = 16;   // 320 ms

    // The decoder belongs to the caller and must outlive the stream.
    explicit MixedOutputAudioStream(OpusDecoder *decoder, QObject *parent = nullptr);
    ~MixedOutputAudioStream() override;

    void start(const StreamParams &params);
    // Also forgets every source and queued tone block.
    void stop();
    void restart(const StreamParams &params);

    void addSource(int id);
    void removeSource(int id);
    void pushVoice(int sourceId, const std::vector<uint8_t> &frame, bool conflict, float gain);
    void pushToneBlock(const std::vector<float> &block);

    bool isRunning() const;
    // The stream may stop while others stop: it has no device stream open, or
    // one on a host API whose stop waits for this stream alone (ALSA). JACK's,
    // for one, waits on a signal that all its streams share.
    bool stopsOnItsOwn();
    int sampleRate() const;
    int channels() const;
    int blockSamples() const;
    bool hasSource(int id) const;
    int queuedBlocks(int id) const; // -1 for an unknown source
    int queuedToneBlocks() const;

    // Takes the format of the parameters without opening a device and marks
    // the stream running, so the queues and the mixer work without a device.
    // Only while stopped; stop() ends it.
    void startWithoutDevice(const StreamParams &params);
    // The body of the playback callback: fills frames x channels samples.
    void render(float *output, unsigned long frames);

Q_SIGNALS:
    void outputVolumeChanged(tarn::voice::VolumeInfo volume);

private:
    // A fixed ring of equal blocks, allocated up front so the playback
    // callback never allocates.
    struct BlockQueue {
        std::vector<float> storage;
        int blockSamples = 0;
        int capacity = 0;
        int head = 0;
        int count = 0;

        void allocate(int blockSamples, int capacity);
        bool push(const float *samples, size_t size); // zero-padded to a block
        const float *front() const;
        void pop();
    };

    bool prepareLocked(const StreamParams &params);
    void startLocked(const StreamParams &params);
    void stopLocked();
    void appendBlocks(int sourceId, const std::vector<float> &samples, int block);

    OpusDecoder *m_decoder;
    // Used only by pushVoice, under its own lock so a start elsewhere can
    // retune it without touching the callback's lock.
    ToneGenerator m_conflictTone{44100, 293.66f, 0.3f};
    std::mutex m_toneMutex;
    void *m_stream = nullptr; // PaStream
    std::atomic<bool> m_running{false};
    // Written only while stopped, read by pushes and the callback.
    std::atomic<int32_t> m_sampleRate{44100};
    std::atomic<int32_t> m_blockSamples{0};
    std::atomic<int32_t> m_channels{1};

    // Start, stop and restart; never taken by the playback callback.
    std::mutex m_lifecycle;
    // Guards the queues; the callback holds it while it mixes, others only to
    // move ready blocks in or out.
    mutable std::mutex m_mutex;
    std::unordered_map<int, BlockQueue> m_sources;
    BlockQueue m_toneQueue;

    // Work buffers of pushVoice (GUI thread).
    std::vector<float> m_toneBlock;
};

} // namespace tarn::voice

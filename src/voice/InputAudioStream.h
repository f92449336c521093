#pragma once

#include "voice/StreamParams.h"
#include "voice/VolumeInfo.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tarn::voice {

class OpusEncoder;

// The microphone stream: 20 ms blocks of 16-bit capture which, while the user
// transmits, are gained, converted to 48 kHz and encoded as one Opus frame.
// Both signals are emitted on the capture thread.
class InputAudioStream : public QObject {
    Q_OBJECT

public:
    // The encoder belongs to the caller and must outlive the stream.
    explicit InputAudioStream(OpusEncoder *encoder, QObject *parent = nullptr);
    ~InputAudioStream() override;

    void start(const StreamParams &params);
    void stop();
    void restart(const StreamParams &params);
    // Re-creates the encoder for the parameters' channel count. A running
    // stream is stopped for it and started again with the parameters, so the
    // capture callback never sees the encoder change.
    void reconfigure(const StreamParams &params);

    void setTransmitting(bool transmitting);
    void setMicGain(int gainDb);
    bool isRunning() const;
    // The stream may stop while others stop: it has no device stream open, or
    // one on a host API whose stop waits for this stream alone (ALSA). JACK's,
    // for one, waits on a signal that all its streams share.
    bool stopsOnItsOwn();
    bool isTransmitting() const;
    int micGain() const;

    // Takes the rate and channel count of the parameters and sizes the work
    // buffers for one block, without opening a device. Only while stopped.
    void configure(const StreamParams &params);
    // The body of the capture callback: one block of interleaved samples.
    void processCapture(const int16_t *input, unsigned long frames);

Q_SIGNALS:
    void encodedAudioReady(std::vector<uint8_t> data);
    void inputVolumeChanged(tarn::voice::VolumeInfo volume);

private:
    void startLocked(const StreamParams &params);
    void stopLocked();

    OpusEncoder *m_encoder;
    void *m_stream = nullptr; // PaStream
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_transmitting{false};
    std::atomic<int32_t> m_micGainDb{0};
    int32_t m_sampleRate = 44100;
    int32_t m_channels = 1;

    // Start, stop and encoder changes; never taken by the capture callback.
    std::mutex m_lifecycle;
    // Work buffers of the capture callback, sized for one block at start.
    std::vector<int16_t> m_gained;
    std::vector<float> m_scaled;
    std::vector<int16_t> m_frame;
};

} // namespace tarn::voice

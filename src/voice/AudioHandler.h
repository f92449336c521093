#pragma once

#include "voice/DeviceConfig.h"
#include "voice/InputAudioStream.h"
#include "voice/MixedOutputAudioStream.h"
#include "voice/OpusDecoder.h"
#include "voice/OpusEncoder.h"
#include "voice/RadioChannel.h"
#include "voice/ToneGenerator.h"
#include "voice/VolumeInfo.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarn {
class AppConfig;
}

namespace tarn::voice {

// The audio engine of a voice session: the microphone stream and its
// encoder, the headphone and speaker outputs with their decoders, the
// push-to-talk and conflict tones, and the microphone and conflict-tone
// tests. Lives on the GUI thread; every call into PortAudio that may wait on
// the sound server (its initialisation, a stream's open, start and stop) runs
// on the process's audio device thread (AudioDeviceThread.h). The window uses
// the request functions, which post that work and return at once; the plain
// ones below run it there and wait for it (the engine's tests).
class AudioHandler : public QObject {
    Q_OBJECT

public:
    // Source id of the microphone test's loopback, apart from every radio's.
    static constexpr int micTestSourceId = -1;

    explicit AudioHandler(QObject *parent = nullptr);
    ~AudioHandler() override;

    void reloadSettings();
    void setMicGain(int gainDb);
    void setPttPressFreq(float frequency);
    void setPttReleaseFreq(float frequency);
    void setPttVolume(float volume);
    void setPttPlayDevice(int device);
    void setConflictPlayDevice(int device);
    void setConflictVolume(float volume);

    void setTransmitting(bool transmitting);
    void playPttTone(bool pressed);

    // Wait for the device thread.
    void onInputDeviceChanged(int deviceIndex);
    void onOutputHeadphoneDeviceChanged(int deviceIndex);
    void onOutputSpeakerDeviceChanged(int deviceIndex);
    // Return at once; the device is used once its stream can start.
    void requestInputDevice(int deviceIndex);
    void requestHeadphoneDevice(int deviceIndex);
    void requestSpeakerDevice(int deviceIndex);

    void addRadio(const RadioChannel &radio);
    void removeRadio(int id);
    void moveRadio(const RadioChannel &radio);
    void playReceivedVoice(const RadioChannel &radio, const std::vector<uint8_t> &frame, bool conflict);

    // Wait for the device thread.
    void startStreams();
    void stopStreams();
    // Return at once. Once the streams have been started (or failed to, each
    // failure reported by deviceOpenFailed first), streamsStarted(ticket).
    void requestStartStreams(quint64 ticket);
    void requestStopStreams();

    void startMicTest(bool useSpeaker);
    void stopMicTest();
    void startPlayConflict();
    void stopPlayConflict();

    // Every stop of the streams (the session's, a test's, the shutdown's)
    // waits for them about a second at most: a stream whose device does not
    // let it stop is left stopping on a thread of its own, named in the log,
    // and is not started again (a start reports it as not opened) until that
    // stop has ended; PortAudio stays initialised under it.
    // From now on the stops wait until this deadline at most, if it comes
    // earlier. However little time is left, the stops under one deadline get
    // a short grace, once. For the end of a session (the quit, a logout),
    // after which the engine goes.
    void setStopDeadline(const QDeadlineTimer &deadline);
    // Waits for the device thread, however long it takes.
    void shutdown();
    // The same, waiting until the deadline at most (with the stops' grace
    // past it, unless withGrace is false): true when the shutdown has run.
    // Past it, the shutdown runs whenever the device thread gets to it, and
    // the engine must not be destroyed before (deleteWhenStopped).
    bool shutdownWithin(const QDeadlineTimer &deadline, bool withGrace = true);
    // A stream left stopping past the deadline has not stopped yet. The
    // engine must then not be destroyed (its destructor would wait for it).
    bool isStreamStopping() const;
    // A stream whose stop outlived its time to stop has not stopped yet.
    bool isStreamLeftStopping() const;
    // Work posted to the device thread that has not run yet.
    bool isDeviceWorkPending() const { return m_deviceWork.load(std::memory_order_acquire) > 0; }
    // For an engine whose owner lets it go after its shutdown: it deletes
    // itself once no stream is left stopping and its device work has run, as
    // this thread's event loop finds (later, or never when the device stays
    // stuck or no loop runs).
    void deleteWhenStopped();

    // State for the pages and tests.
    InputAudioStream &input() { return m_input; }
    MixedOutputAudioStream &headphoneOutput() { return m_headphoneOutput; }
    MixedOutputAudioStream &speakerOutput() { return m_speakerOutput; }
    DeviceConfig inputConfig() const;
    DeviceConfig headphoneConfig() const;
    DeviceConfig speakerConfig() const;
    const OpusEncoder &encoder() const { return m_encoder; }
    const OpusDecoder &headphoneDecoder() const { return m_headphoneDecoder; }
    const OpusDecoder &speakerDecoder() const { return m_speakerDecoder; }
    const ToneGenerator &pressTone() const { return m_pressTone; }
    const ToneGenerator &releaseTone() const { return m_releaseTone; }
    const ToneGenerator &conflictTone() const { return m_conflictTone; }
    float pttVolume() const { return m_pttVolume; }
    float conflictVolume() const { return m_conflictVolume; }
    uint8_t pttPlayDevice() const { return m_pttPlayDevice; }
    uint8_t conflictPlayDevice() const { return m_conflictPlayDevice; }
    bool isTestActive() const { return m_testActive; }
    bool isConflictTestRunning() const { return m_conflictTimer.isActive(); }
    // Waits for the device thread (tests).
    bool isPortAudioOpen() const;
    // Device work queued or running (tests wait for it).
    int pendingTasks() const { return m_deviceWork.load(std::memory_order_acquire); }

Q_SIGNALS:
    void encodedAudioReady(std::vector<uint8_t> data);
    void inputVolumeChanged(tarn::voice::VolumeInfo volume);
    void outputVolumeChanged(tarn::voice::VolumeInfo volume);
    // A stream of the voice session or of a device test did not open: which
    // one (0 input, 1 headphones, 2 speaker) and the device's name (empty
    // when there is no such device). Emitted from the thread that started
    // the streams.
    void deviceOpenFailed(int stream, const QString &deviceName);
    // The streams of requestStartStreams(ticket) were started, or failed to.
    // Emitted from the device thread.
    // refused: a stream was not started as a stop of it, or of another
    // session's streams, still runs (a sound server that does not answer).
    void streamsStarted(quint64 ticket, bool refused);

private:
    enum class Output { Headphone, Speaker };

    void onConfigChanged(const QString &key);
    void conflictTick();
    // Posts work to the device thread; counted until it has run.
    void postDeviceWork(std::function<void()> work);
    // On the device thread.
    // True when a stream was not started as its last stop still runs.
    bool startStreamsHere();
    void stopStreamsHere();
    void shutdownHere();
    void inputDeviceHere(int deviceIndex);
    std::optional<StreamParams> outputDeviceHere(Output output, int deviceIndex);
    void requestOutputDevice(Output output, int deviceIndex);
    // On this object's thread: the decoder and tones follow the output's format.
    void applyOutputFormat(Output output, const StreamParams &params);
    void beginShutdown();
    // A stream refused because its last stop still ran starts once that stop
    // has ended, if something still wants it (looked at from this thread).
    void armResumeCheck();
    void checkResume();
    void resumeHere(int index);
    bool wantedLocked(int index) const;
    MixedOutputAudioStream &stream(Output output);
    // 1 headphones, 2 speaker (the indices of deviceOpenFailed).
    MixedOutputAudioStream &outputAt(int index);
    OpusDecoder &decoder(Output output);
    DeviceConfig &configLocked(Output output);
    static Output outputFor(bool speaker) { return speaker ? Output::Speaker : Output::Headphone; }
    // 1 headphones, 2 speaker (the indices of deviceOpenFailed).
    static int indexOf(Output output) { return output == Output::Speaker ? 2 : 1; }
    // One tone block for an output: every tone sample on every channel.
    std::vector<float> toneBlock(ToneGenerator &tone, const MixedOutputAudioStream &output, float gain);

    // With m_lifecycle held: adds every source that belongs on a running
    // output again (after its start or restart), and stops the streams that
    // neither the session nor a test needs any more.
    void restoreSourcesLocked(Output output);
    void stopUnneededLocked();
    // With m_lifecycle held: stops the streams named (indices as in
    // deviceOpenFailed), together where their devices allow it, within the
    // stop deadline.
    void stopLocked(const std::vector<int> &streams);
    void stopWithinDeadlineLocked(const std::vector<int> &streams, const QDeadlineTimer &deadline);
    // With m_lifecycle held: the stream (index as above) was left stopping
    // and that stop has not ended yet.
    bool stillStoppingLocked(int index);
    // With m_lifecycle held: starts the stream with its device's parameters,
    // unless it is still stopping. True when it runs.
    bool startLocked(int index);

    DeviceConfig m_inputConfig;
    DeviceConfig m_headphoneConfig;
    DeviceConfig m_speakerConfig;
    AppConfig *m_config;
    OpusEncoder m_encoder;
    OpusDecoder m_headphoneDecoder;
    OpusDecoder m_speakerDecoder;
    uint8_t m_pttPlayDevice = 0;
    uint8_t m_conflictPlayDevice = 0;
    InputAudioStream m_input;
    MixedOutputAudioStream m_headphoneOutput;
    MixedOutputAudioStream m_speakerOutput;
    ToneGenerator m_pressTone;
    ToneGenerator m_releaseTone;
    ToneGenerator m_conflictTone;
    float m_pttVolume = 0.3f;
    float m_conflictVolume = 0.5f;
    bool m_testActive = false;
    bool m_micTestUseSpeaker = false;
    QTimer m_conflictTimer;
    QMetaObject::Connection m_loopbackConnection;
    std::atomic<bool> m_portAudioOpen{false};

    // Serialises every stream start and stop sequence, from the GUI thread or
    // a pool task, and guards the device configs and the holds below.
    mutable std::mutex m_lifecycle;
    bool m_sessionHold = false;
    bool m_micTestHold = false;
    bool m_conflictHold = false;
    bool m_conflictOnSpeaker = false;
    // Bumped by every stop, so a test task that starts late does nothing.
    std::atomic<uint64_t> m_micTestGeneration{0};
    std::atomic<uint64_t> m_conflictGeneration{0};
    std::atomic<bool> m_shutDown{false};
    // The shutdown has run on the device thread.
    std::atomic<bool> m_shutdownDone{false};
    // Guards the stop deadline, its grace and the flag below; never held
    // across a wait.
    mutable std::mutex m_deadlineMutex;
    QDeadlineTimer m_stopDeadline{QDeadlineTimer::Forever};
    // The destructor's stops wait for the streams however long they take.
    bool m_stopsWaitForEver = false;
    // The input device changed while its stream was still stopping: the
    // encoder is made for it at the next start.
    bool m_inputEncoderStale = false;
    // The short time past the deadline that stops under it share, from the
    // first of them that waited for a stream.
    std::optional<QDeadlineTimer> m_stopGrace;
    // Per stream (input, headphones, speaker): a stop running on a thread of
    // its own, set while one may still run.
    struct BackgroundStop;
    // Guards m_stopping; never held across a wait.
    mutable std::mutex m_stoppingMutex;
    std::array<std::shared_ptr<BackgroundStop>, 3> m_stopping;
    // Streams (bit per index) refused a start while their stop still ran.
    std::atomic<int> m_refusedWhileStopping{0};
    QTimer m_resumeCheck;
    std::atomic<int> m_deviceWork{0};

    // Radio id -> on the speaker output; kept across output restarts.
    mutable std::mutex m_radiosMutex;
    std::map<int, bool> m_radioOutputs;
};

} // namespace tarn::voice

// The engine's mixing, tones, encoding and device tests live here; the start and stop of its streams on their devices (the device lifecycle), in AudioStreamLifecycle.h.
#pragma once

#include "voice/AudioStreamLifecycle.h"
#include "voice/DeviceChoice.h"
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

#include <cstdint>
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
// ones below run it there and wait for it (the engine's tests). The streams'
// lifecycle on their devices is AudioStreamLifecycle's; the functions about
// it here pass the call on.
class AudioHandler : public QObject {
    Q_OBJECT

public:
    // Source id of the microphone test's loopback, apart from every radio's.
    static constexpr int micTestSourceId = AudioStreamLifecycle::micTestSourceId;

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
    // The same by the pilot's choice, by name (a device index is only good
    // within the PortAudio start that listed it): the device is found among
    // PortAudio's devices now, and again as its stream starts. A choice the
    // same as the last changes no device. Either way, a stream that the
    // session or a test wants and that did not open (its device missing
    // then) tries to open again.
    void requestInputDevice(const DeviceChoice &choice);
    void requestHeadphoneDevice(const DeviceChoice &choice);
    void requestSpeakerDevice(const DeviceChoice &choice);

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
    // The same, waiting until the deadline at most: true when the shutdown
    // has run. Unless withGrace is false, the stops' grace past the deadline
    // is waited for too while the work ahead of the shutdown is seen bounded
    // (the shutdown itself, or an earlier stop of the streams), never for
    // work that may not end (a start or device change the sound server
    // holds, PortAudio's initialisation, another user's work).
    // Past it, the shutdown runs whenever the device thread gets to it, and
    // the engine must not be destroyed before (deleteWhenStopped).
    bool shutdownWithin(const QDeadlineTimer &deadline, bool withGrace = true);
    // A stream left stopping past the deadline has not stopped yet. The
    // engine must then not be destroyed (its destructor would wait for it).
    bool isStreamStopping() const;
    // A stream whose stop outlived its time to stop has not stopped yet.
    bool isStreamLeftStopping() const;
    // Work posted to the device thread that has not run yet.
    bool isDeviceWorkPending() const { return m_streams.isDeviceWorkPending(); }
    // For an engine whose owner lets it go after its shutdown: it deletes
    // itself once no stream is left stopping and its device work has run, as
    // this thread's event loop finds (later, or never when the device stays
    // stuck or no loop runs).
    void deleteWhenStopped();

    // State for the pages and tests.
    InputAudioStream &input() { return m_streams.input(); }
    MixedOutputAudioStream &headphoneOutput() { return m_streams.headphoneOutput(); }
    MixedOutputAudioStream &speakerOutput() { return m_streams.speakerOutput(); }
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
    int pendingTasks() const { return m_streams.pendingTasks(); }

Q_SIGNALS:
    void encodedAudioReady(std::vector<uint8_t> data);
    void inputVolumeChanged(tarn::voice::VolumeInfo volume);
    void outputVolumeChanged(tarn::voice::VolumeInfo volume);
    // A stream of the voice session or of a device test did not open: which
    // one (0 input, 1 headphones, 2 speaker) and the device's name (empty
    // when there is no such device). Emitted from the thread that started
    // the streams.
    void deviceOpenFailed(int stream, const QString &deviceName);
    // A stream of the voice session or of a device test has opened (started,
    // or started again on another device): which one, as above. Emitted from
    // the thread that started it.
    void deviceOpened(int stream);
    // The streams of requestStartStreams(ticket) were started, or failed to;
    // nothing is emitted for a start that a stop asked for since has voided.
    // Emitted from the device thread.
    // refused: a stream was not started as a stop of it, or of another
    // session's streams, still runs (a sound server that does not answer).
    void streamsStarted(quint64 ticket, bool refused);

private:
    using Output = AudioStreamLifecycle::Output;

    void onConfigChanged(const QString &key);
    void conflictTick();
    // The tests' sounds end; the shutdown follows.
    void endTestSounds();
    // On this object's thread: the decoder and tones follow the output's format.
    void applyOutputFormat(Output output, const StreamParams &params);
    MixedOutputAudioStream &stream(Output output) { return m_streams.output(output); }
    OpusDecoder &decoder(Output output);
    static Output outputFor(bool speaker) { return speaker ? Output::Speaker : Output::Headphone; }
    // One tone block for an output: every tone sample on every channel.
    std::vector<float> toneBlock(ToneGenerator &tone, const MixedOutputAudioStream &output, float gain);

    AppConfig *m_config;
    OpusEncoder m_encoder;
    OpusDecoder m_headphoneDecoder;
    OpusDecoder m_speakerDecoder;
    uint8_t m_pttPlayDevice = 0;
    uint8_t m_conflictPlayDevice = 0;
    // The streams, which use the encoder and decoders above.
    AudioStreamLifecycle m_streams;
    ToneGenerator m_pressTone;
    ToneGenerator m_releaseTone;
    ToneGenerator m_conflictTone;
    float m_pttVolume = 0.3f;
    float m_conflictVolume = 0.5f;
    bool m_testActive = false;
    QTimer m_conflictTimer;
    QMetaObject::Connection m_loopbackConnection;
};

} // namespace tarn::voice

// The engine's device lifecycle lives here; what it mixes, plays and encodes lives in AudioHandler.h.
#pragma once

#include "voice/DeviceChoice.h"
#include "voice/DeviceConfig.h"
#include "voice/InputAudioStream.h"
#include "voice/MixedOutputAudioStream.h"
#include "voice/StreamParams.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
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

namespace tarn::voice {

class BackgroundStop;
class OpusDecoder;
class OpusEncoder;

// The audio engine's streams on their devices: the microphone stream and the
// headphone and speaker outputs, started and stopped on the process's audio
// device thread (AudioDeviceThread.h) for the voice session and the device
// tests, moved to the devices chosen, and shut down within a deadline. The
// engine (AudioHandler) owns this, feeds the streams and takes what they
// capture; this owns the streams, their devices' configs, the requests and
// their tickets, the record of stops left running, the restart of a stream
// once such a stop has ended, and PortAudio's initialisation.
// Lives on the engine's thread; the request functions post their work to the
// device thread and return at once, the plain ones run it there and wait.
class AudioStreamLifecycle : public QObject {
    Q_OBJECT

public:
    enum class Output { Headphone, Speaker };
    // Source id of the microphone test's loopback, apart from every radio's.
    static constexpr int micTestSourceId = -1;
    // How often an engine left with a stream still stopping looks whether it
    // may go, or start that stream again.
    static constexpr int stoppedCheckMs = 200;
    // How often a voice session whose streams did not all open (their
    // devices refused or missing while the sound server did not answer)
    // tries them again, for as long as it lasts.
    static constexpr int reopenIntervalMs = 2500;

    // The encoder and decoders belong to the engine and outlive this.
    AudioStreamLifecycle(OpusEncoder *encoder, OpusDecoder *headphoneDecoder, OpusDecoder *speakerDecoder,
                         QObject *parent = nullptr);
    ~AudioStreamLifecycle() override;

    // Initialises PortAudio on the device thread (a sound server that does
    // not answer holds it there, not here).
    void openPortAudio();
    // For the engine's destructor: after a shutdown, waits for its work on
    // the device thread to be counted out (and has PortAudio's hold end
    // there once a stream left stopping has ended); else shuts down now,
    // waiting for every stream however long it takes.
    void endWithEngine();

    InputAudioStream &input() { return m_input; }
    MixedOutputAudioStream &headphoneOutput() { return m_headphoneOutput; }
    MixedOutputAudioStream &speakerOutput() { return m_speakerOutput; }
    MixedOutputAudioStream &output(Output output);
    DeviceConfig inputConfig() const;
    DeviceConfig headphoneConfig() const;
    DeviceConfig speakerConfig() const;

    // Which output a radio's source belongs on; restored there after every
    // start or restart of that output.
    void setRadioOutput(int id, bool speaker);
    void forgetRadio(int id);

    // As AudioHandler's functions of the same names.
    void startStreams();
    void stopStreams();
    void requestStartStreams(quint64 ticket);
    void requestStopStreams();

    // The streams of the device tests: the microphone test's capture and
    // output (its loopback source added there), the conflict-tone test's.
    void requestMicTest(bool useSpeaker);
    void requestMicTestEnd();
    void requestConflictTest(bool onSpeaker);
    void requestConflictTestEnd();

    // Device changes. The output's format, once its device is known, is for
    // the engine's decoder and tones: returned, or announced by
    // outputFormatChanged on this object's thread. A device index is one of
    // PortAudio's start now in force: its device's name is the choice from
    // then on. Every start of a stream finds its choice again, by name, in
    // PortAudio's start now in force (which a read of the device lists may
    // have begun afresh since, numbering the devices anew), and a start whose
    // chosen device is missing reads the devices again first, while no
    // stream is open.
    void changeInputDevice(int deviceIndex);
    std::optional<StreamParams> changeOutputDevice(Output output, int deviceIndex);
    void requestInputDevice(int deviceIndex);
    void requestOutputDevice(Output output, int deviceIndex);
    // The same by the pilot's choice; one the same as the last changes no device.
    void requestInputDevice(const DeviceChoice &choice);
    void requestOutputDevice(Output output, const DeviceChoice &choice);

    // As AudioHandler's functions of the same names.
    void setStopDeadline(const QDeadlineTimer &deadline);
    void shutdown();
    bool shutdownWithin(const QDeadlineTimer &deadline, bool withGrace);
    bool isStreamStopping() const;
    bool isStreamLeftStopping() const;
    bool isDeviceWorkPending() const { return m_deviceWork.load(std::memory_order_acquire) > 0; }
    int pendingTasks() const { return m_deviceWork.load(std::memory_order_acquire); }
    bool isPortAudioOpen() const;
    // No stream refused a start is looked after any more, and no stream of
    // the session that did not open is tried again (the engine goes).
    void stopResumeChecks();

Q_SIGNALS:
    // As AudioHandler's signals of the same names.
    void deviceOpenFailed(int stream, const QString &deviceName);
    void deviceOpened(int stream);
    void streamsStarted(quint64 ticket, bool refused);
    void outputFormatChanged(bool speaker, tarn::voice::StreamParams params);

private:
    // What a piece of this object's device work is, for the shutdown's wait:
    // a stop of the streams (the shutdown's included) ends by its deadline
    // and the grace past it; other work (PortAudio's initialisation, a
    // start, a device change) may be held by a sound server that does not
    // answer for as long as it does not.
    enum class Work { Unbounded, Stop };
    // Posts work to the device thread; counted until it has run.
    void postDeviceWork(std::function<void()> work, Work kind = Work::Unbounded);
    void beginShutdown();
    // On the device thread.
    // True when a stream was not started as its last stop still runs. Starts
    // nothing once a stop of the session's streams was asked for after the
    // start (generation, as m_sessionGeneration was then).
    bool startStreamsHere(uint64_t generation);
    void stopStreamsHere();
    void shutdownHere();
    void inputDeviceHere(int deviceIndex);
    std::optional<StreamParams> outputDeviceHere(Output output, int deviceIndex);
    // A choice announced again (the lists read anew) is taken as it was.
    void inputChoiceHere(const DeviceChoice &choice);
    std::optional<StreamParams> outputChoiceHere(Output output, const DeviceChoice &choice);
    // After a device choice: a stream that the session or a test wants and
    // that is not running (it did not open, its device missing while the
    // sound server did not answer) opens on the device chosen, if it can now.
    void openIfWantedHere(int index);
    // The device found for a choice (unset: PortAudio's default device)
    // taken for the stream (index as in deviceOpenFailed); invalid ones are
    // reported. Returns an output's new format.
    void takeInputDevice(int deviceIndex, const std::optional<DeviceChoice> &choice);
    std::optional<StreamParams> takeOutputDevice(Output output, int deviceIndex,
                                                 const std::optional<DeviceChoice> &choice);
    // On this object's thread, for the engine's decoder and tones.
    void announceOutputFormat(Output output, const StreamParams &params);
    // With m_lifecycle held, before the streams named start: each stopped
    // one finds its device again in PortAudio's start now in force (the
    // lookup by name: DeviceLookup.h); when a
    // chosen device is missing there and no stream is open, PortAudio starts
    // afresh first (a start made while the sound server did not answer may
    // lack devices).
    // fresh: the devices are read again whatever the choices, and a missing
    // one goes unsaid (a try again of streams that did not open on the list
    // in force, whose start has said so).
    void findDevicesLocked(const std::vector<int> &streams, bool fresh = false);
    void findDeviceLocked(int index, bool quiet = false);
    DeviceConfig &configAt(int index);
    // A stream refused because its last stop still ran starts once that stop
    // has ended, if something still wants it (looked at from this thread).
    void armResumeCheck();
    void checkResume();
    void resumeHere(int index);
    bool wantedLocked(int index) const;
    // The session's streams that did not open are tried again, the devices
    // read afresh (while no stream is open), every reopenIntervalMs until
    // all run; a stop of the session's streams ends it. From any thread:
    // the timer belongs to this object's; the try runs on the device thread.
    void armReopen(uint64_t generation);
    void reopenTick();
    void reopenHere(uint64_t generation);
    // 1 headphones, 2 speaker (the indices of deviceOpenFailed).
    MixedOutputAudioStream &outputAt(int index);
    DeviceConfig &configLocked(Output output);
    // 1 headphones, 2 speaker (the indices of deviceOpenFailed).
    static int indexOf(Output output) { return output == Output::Speaker ? 2 : 1; }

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
    InputAudioStream m_input;
    MixedOutputAudioStream m_headphoneOutput;
    MixedOutputAudioStream m_speakerOutput;
    std::atomic<bool> m_portAudioOpen{false};

    // Serialises every stream start and stop sequence, from the GUI thread or
    // a pool task, and guards the device configs and the holds below.
    mutable std::mutex m_lifecycle;
    bool m_sessionHold = false;
    bool m_micTestHold = false;
    bool m_micTestUseSpeaker = false;
    bool m_conflictHold = false;
    bool m_conflictOnSpeaker = false;
    // Bumped by every stop, so a test task that starts late does nothing.
    std::atomic<uint64_t> m_micTestGeneration{0};
    std::atomic<uint64_t> m_conflictGeneration{0};
    // The same for the session's streams: bumped as their stop is asked for,
    // so that a start asked for before (a connect that failed, was refused
    // or ended meanwhile) opens nothing, whenever the device thread gets to it.
    std::atomic<uint64_t> m_sessionGeneration{0};
    // The generation of the start that set m_sessionHold.
    uint64_t m_sessionHoldGeneration = 0;
    // Per stream (input, headphones, speaker), under m_lifecycle: the device
    // as chosen, unset for PortAudio's default device. The config holds the
    // index found for it.
    std::array<std::optional<DeviceChoice>, 3> m_choices;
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
    // Guards m_stopping; never held across a wait.
    mutable std::mutex m_stoppingMutex;
    std::array<std::shared_ptr<BackgroundStop>, 3> m_stopping;
    // Streams (bit per index) refused a start while their stop still ran.
    std::atomic<int> m_refusedWhileStopping{0};
    QTimer m_resumeCheck;
    // Single shot: at most one try again of the session's streams is
    // waiting or running at a time. Both on this object's thread.
    QTimer m_reopenTimer;
    uint64_t m_reopenGeneration = 0;
    std::atomic<int> m_deviceWork{0};
    // A stop of this object's runs on the device thread now.
    std::atomic<bool> m_stopRunning{false};

    // Radio id -> on the speaker output; kept across output restarts.
    mutable std::mutex m_radiosMutex;
    std::map<int, bool> m_radioOutputs;
};

} // namespace tarn::voice

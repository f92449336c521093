#include "voice/AudioHandler.h"

#include "core/AppConfig.h"
#include "voice/AudioMemory.h"
#include "voice/PortAudioStreamList.h"

#include <QDebug>

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tarn::voice {

namespace {

constexpr float conflictToneFrequency = 293.66f;
constexpr float toneAmplitude = 0.3f;
constexpr int defaultToneRate = 44100;
constexpr int conflictTickMs = 20;
// However little of a stop's deadline is left (a quit whose server took it
// all), the streams get this long to stop: a device that takes its samples
// stops within milliseconds, and its stream is then closed rather than left.
// Once per deadline: the first stop that waits for a stream starts it, and
// every later stop under the same deadline ends with it.
constexpr qint64 stopGraceMs = 250;
// How often an engine left with a stream still stopping looks whether it may go.
constexpr int stoppedCheckMs = 200;
// The longest any stop of the streams waits for them, unless an earlier
// deadline is set: a device that takes or gives no more samples (a hung
// sound server) never lets its stream's stop return, and the stops run on
// the GUI thread. Such a stream is left stopping, and is not started again
// until that stop has ended.
constexpr qint64 stopBudgetMs = 1000;

int wholeDecibels(double gain)
{
    if (!std::isfinite(gain))
        return 0;
    return int(std::clamp(std::trunc(gain), double(INT_MIN), double(INT_MAX)));
}

// The device's channel count as a stream takes it: 1 or 2.
int32_t streamChannels(int maxChannels)
{
    return std::clamp(maxChannels, 1, 2);
}

// The name of the device a stream of this configuration opens; empty when
// there is no such device.
QString deviceName(const DeviceConfig &config, bool input)
{
    const PaDeviceIndex index = config.hasDevice ? config.deviceIndex
                                                 : (input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice());
    const PaDeviceInfo *info = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
    return info && info->name ? QString::fromUtf8(info->name) : QString();
}

// A stream that did not open: 0 input, 1 headphones, 2 speaker.
struct StreamFailure {
    int stream;
    QString device;
};

const char *const streamNames[] = {"input", "headphone output", "speaker output"};

void logStreamFailure(const char *what, const StreamFailure &failure)
{
    qWarning().noquote() << QStringLiteral("%1: the %2 device %3 could not be opened")
                                .arg(QLatin1String(what), QLatin1String(streamNames[failure.stream]),
                                     failure.device.isEmpty() ? QStringLiteral("(none)")
                                                              : QLatin1Char('"') + failure.device + QLatin1Char('"'));
}

// One stream to stop, and whether it may stop beside others.
struct StreamStop {
    std::function<void()> stop;
    bool onItsOwn = false;
};

template <typename Stream>
StreamStop stopOf(Stream &stream)
{
    return {[&stream] { stream.stop(); }, stream.stopsOnItsOwn()};
}

// Stops streams together, each on a thread of its own but the first, which
// stops on the caller's: a device's stop waits for it to play out or hand
// over its last buffer, so streams stopped in turn add up their waits. Where
// one of them cannot stop beside others, they stop in turn.
void stopTogether(const std::vector<StreamStop> &stops)
{
    const bool together =
        std::all_of(stops.begin(), stops.end(), [](const StreamStop &stop) { return stop.onItsOwn; });
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (!together) {
            stops[i].stop();
            continue;
        }
        try {
            helpers.emplace_back(stops[i].stop);
        } catch (const std::system_error &) {
            stops[i].stop(); // no thread to be had: stopped here, in turn
        }
    }
    if (!stops.empty())
        stops.front().stop();
    for (std::thread &helper : helpers)
        helper.join();
}

// Starts a thread that nobody joins; false when no thread is to be had.
bool startDetached(std::function<void()> work)
{
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

} // namespace

struct AudioHandler::BackgroundStop {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    void finish()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
    }
    bool isDone()
    {
        std::lock_guard lock(mutex);
        return done;
    }
    // True once the stop has finished; false when the deadline came first.
    bool waitUntil(const QDeadlineTimer &deadline)
    {
        std::unique_lock lock(mutex);
        if (deadline.isForever()) {
            finished.wait(lock, [this] { return done; });
            return true;
        }
        return finished.wait_for(lock, deadline.remainingTimeAsDuration(), [this] { return done; });
    }
};

AudioHandler::AudioHandler(QObject *parent)
    : QObject(parent)
    , m_config(&AppConfig::instance())
    , m_input(&m_encoder, this)
    , m_headphoneOutput(&m_headphoneDecoder, this)
    , m_speakerOutput(&m_speakerDecoder, this)
    , m_pressTone(defaultToneRate, float(m_config->get(settingKeys::voicePttPressFreq)), toneAmplitude)
    , m_releaseTone(defaultToneRate, float(m_config->get(settingKeys::voicePttReleaseFreq)), toneAmplitude)
    , m_conflictTone(defaultToneRate, conflictToneFrequency, toneAmplitude)
    , m_conflictTimer(this)
    , m_portAudioOpen(Pa_Initialize() == paNoError)
{
    qRegisterMetaType<tarn::voice::VolumeInfo>();
    qRegisterMetaType<std::vector<uint8_t>>();
    keepAudioBuffersResident();

    // The capture stream emits on PortAudio's thread: these arrive queued.
    connect(&m_input, &InputAudioStream::encodedAudioReady, this, &AudioHandler::encodedAudioReady);
    connect(&m_input, &InputAudioStream::inputVolumeChanged, this, &AudioHandler::inputVolumeChanged);
    connect(&m_headphoneOutput, &MixedOutputAudioStream::outputVolumeChanged, this,
            &AudioHandler::outputVolumeChanged);
    connect(&m_speakerOutput, &MixedOutputAudioStream::outputVolumeChanged, this, &AudioHandler::outputVolumeChanged);
    connect(&m_conflictTimer, &QTimer::timeout, this, &AudioHandler::conflictTick);
    connect(m_config, &AppConfig::configChanged, this, &AudioHandler::onConfigChanged, Qt::DirectConnection);
}

AudioHandler::~AudioHandler()
{
    // A stream left stopping still uses the members: it is waited for, as
    // destroying it would wait for it anyway.
    {
        std::lock_guard lock(m_lifecycle);
        m_stopDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
        m_stopsWaitForEver = true;
    }
    shutdown();
}

void AudioHandler::setStopDeadline(const QDeadlineTimer &deadline)
{
    std::lock_guard lock(m_lifecycle);
    m_stopDeadline = deadline;
    m_stopGrace.reset();
}

bool AudioHandler::isStreamStopping() const
{
    std::lock_guard lock(m_lifecycle);
    return std::any_of(m_stopping.begin(), m_stopping.end(),
                       [](const std::shared_ptr<BackgroundStop> &stop) { return stop && !stop->isDone(); });
}

void AudioHandler::deleteWhenStopped()
{
    if (!isStreamStopping()) {
        deleteLater();
        return;
    }
    // Looked at now and then: the stops left running have no way to tell
    // this thread when they end, and the engine must outlive them.
    auto *check = new QTimer(this);
    connect(check, &QTimer::timeout, this, [this, check] {
        if (isStreamStopping())
            return;
        check->stop();
        deleteLater();
    });
    check->start(stoppedCheckMs);
}

void AudioHandler::shutdown()
{
    m_conflictTimer.stop();
    if (m_loopbackConnection)
        disconnect(m_loopbackConnection);
    {
        std::lock_guard lock(m_lifecycle);
        m_shutDown = true;
        m_sessionHold = m_micTestHold = m_conflictHold = false;
        ++m_micTestGeneration;
        ++m_conflictGeneration;
    }
    // Tasks that have not started are taken back; running ones only open or
    // close streams and never wait for this thread.
    m_tasks.close();
    m_tasks.cancelAndWait();
    {
        std::lock_guard lock(m_lifecycle);
        stopLocked({0, 1, 2});
    }
    if (m_portAudioOpen) {
        // Terminating closes every open stream, stopping it first: under a
        // stream that is still stopping it would wait for the same device.
        if (isStreamStopping()) {
            qWarning() << "Audio shutdown: PortAudio left initialised, as a stream is still stopping";
            return;
        }
        // The last hold closes what is still open, going through PortAudio's list.
        std::lock_guard streams(portAudioStreamListMutex());
        Pa_Terminate();
        m_portAudioOpen = false;
    }
}

// --- settings ---------------------------------------------------------------

void AudioHandler::reloadSettings()
{
    setMicGain(wholeDecibels(m_config->get(settingKeys::voiceMicGain)));
    setPttPressFreq(float(m_config->get(settingKeys::voicePttPressFreq)));
    setPttReleaseFreq(float(m_config->get(settingKeys::voicePttReleaseFreq)));
    setPttVolume(float(m_config->get(settingKeys::voicePttVolume)));
    setPttPlayDevice(m_config->get(settingKeys::voicePttPlayDevice));
    setConflictPlayDevice(m_config->get(settingKeys::voiceConflictPlayDevice));
    setConflictVolume(float(m_config->get(settingKeys::voiceConflictVolume)));
}

void AudioHandler::onConfigChanged(const QString &key)
{
    if (key == QLatin1String(settingKeys::voiceMicGain.key))
        setMicGain(wholeDecibels(m_config->get(settingKeys::voiceMicGain)));
    else if (key == QLatin1String(settingKeys::voicePttPressFreq.key))
        setPttPressFreq(float(m_config->get(settingKeys::voicePttPressFreq)));
    else if (key == QLatin1String(settingKeys::voicePttReleaseFreq.key))
        setPttReleaseFreq(float(m_config->get(settingKeys::voicePttReleaseFreq)));
    else if (key == QLatin1String(settingKeys::voicePttVolume.key))
        setPttVolume(float(m_config->get(settingKeys::voicePttVolume)));
    else if (key == QLatin1String(settingKeys::voicePttPlayDevice.key))
        setPttPlayDevice(m_config->get(settingKeys::voicePttPlayDevice));
    else if (key == QLatin1String(settingKeys::voiceConflictPlayDevice.key))
        setConflictPlayDevice(m_config->get(settingKeys::voiceConflictPlayDevice));
    else if (key == QLatin1String(settingKeys::voiceConflictVolume.key))
        setConflictVolume(float(m_config->get(settingKeys::voiceConflictVolume)));
}

void AudioHandler::setMicGain(int gainDb)
{
    m_input.setMicGain(gainDb);
}

void AudioHandler::setPttPressFreq(float frequency)
{
    m_pressTone.setFrequency(frequency);
}

void AudioHandler::setPttReleaseFreq(float frequency)
{
    m_releaseTone.setFrequency(frequency);
}

void AudioHandler::setPttVolume(float volume)
{
    m_pttVolume = volume;
}

void AudioHandler::setPttPlayDevice(int device)
{
    m_pttPlayDevice = uint8_t(device);
}

void AudioHandler::setConflictPlayDevice(int device)
{
    m_conflictPlayDevice = uint8_t(device);
}

void AudioHandler::setConflictVolume(float volume)
{
    m_conflictVolume = volume;
}

// --- tones and voice --------------------------------------------------------

void AudioHandler::setTransmitting(bool transmitting)
{
    m_input.setTransmitting(transmitting);
}

std::vector<float> AudioHandler::toneBlock(ToneGenerator &tone, const MixedOutputAudioStream &output, float gain)
{
    const int channels = std::max(1, output.channels());
    const int frames = output.blockSamples() / channels;
    const std::vector<float> samples = tone.generate(frames);
    std::vector<float> block(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c)
            block[size_t(f * channels + c)] = samples[size_t(f)] * gain;
    }
    return block;
}

void AudioHandler::playPttTone(bool pressed)
{
    MixedOutputAudioStream &output = stream(outputFor(m_pttPlayDevice != 0));
    if (!output.isRunning())
        return;
    output.pushToneBlock(toneBlock(pressed ? m_pressTone : m_releaseTone, output, m_pttVolume * 0.5f));
}

void AudioHandler::conflictTick()
{
    MixedOutputAudioStream &output = stream(outputFor(m_conflictPlayDevice != 0));
    if (!output.isRunning())
        return;
    output.pushToneBlock(toneBlock(m_conflictTone, output, m_conflictVolume));
}

void AudioHandler::playReceivedVoice(const RadioChannel &radio, const std::vector<uint8_t> &frame, bool conflict)
{
    if (!radio.receive || radio.volume == 0.0f)
        return;
    if (conflict)
        stream(outputFor(m_conflictPlayDevice != 0)).pushVoice(radio.id, frame, true, m_conflictVolume);
    else
        stream(outputFor(radio.useSpeaker)).pushVoice(radio.id, frame, false, radio.volume);
}

// --- radios -----------------------------------------------------------------

void AudioHandler::addRadio(const RadioChannel &radio)
{
    {
        std::lock_guard lock(m_radiosMutex);
        m_radioOutputs[radio.id] = radio.useSpeaker;
    }
    stream(outputFor(radio.useSpeaker)).addSource(radio.id);
}

void AudioHandler::removeRadio(int id)
{
    {
        std::lock_guard lock(m_radiosMutex);
        m_radioOutputs.erase(id);
    }
    m_headphoneOutput.removeSource(id);
    m_speakerOutput.removeSource(id);
}

void AudioHandler::moveRadio(const RadioChannel &radio)
{
    {
        std::lock_guard lock(m_radiosMutex);
        m_radioOutputs[radio.id] = radio.useSpeaker;
    }
    stream(outputFor(!radio.useSpeaker)).removeSource(radio.id);
    stream(outputFor(radio.useSpeaker)).addSource(radio.id);
}

void AudioHandler::restoreSourcesLocked(Output output)
{
    MixedOutputAudioStream &target = stream(output);
    if (!target.isRunning())
        return;
    const bool speaker = output == Output::Speaker;
    {
        std::lock_guard lock(m_radiosMutex);
        for (const auto &[id, onSpeaker] : m_radioOutputs) {
            if (onSpeaker == speaker)
                target.addSource(id);
        }
    }
    if (m_micTestHold && m_micTestUseSpeaker == speaker)
        target.addSource(micTestSourceId);
}

// --- streams ----------------------------------------------------------------

MixedOutputAudioStream &AudioHandler::stream(Output output)
{
    return output == Output::Speaker ? m_speakerOutput : m_headphoneOutput;
}

MixedOutputAudioStream &AudioHandler::outputAt(int index)
{
    return stream(index == 2 ? Output::Speaker : Output::Headphone);
}

OpusDecoder &AudioHandler::decoder(Output output)
{
    return output == Output::Speaker ? m_speakerDecoder : m_headphoneDecoder;
}

DeviceConfig &AudioHandler::configLocked(Output output)
{
    return output == Output::Speaker ? m_speakerConfig : m_headphoneConfig;
}

DeviceConfig AudioHandler::inputConfig() const
{
    std::lock_guard lock(m_lifecycle);
    return m_inputConfig;
}

DeviceConfig AudioHandler::headphoneConfig() const
{
    std::lock_guard lock(m_lifecycle);
    return m_headphoneConfig;
}

DeviceConfig AudioHandler::speakerConfig() const
{
    std::lock_guard lock(m_lifecycle);
    return m_speakerConfig;
}

void AudioHandler::startStreams()
{
    QList<StreamFailure> failures;
    {
        std::lock_guard lock(m_lifecycle);
        if (m_shutDown)
            return;
        m_sessionHold = true;
        const bool input = startLocked(0);
        const bool headphones = startLocked(1);
        const bool speaker = startLocked(2);
        restoreSourcesLocked(Output::Headphone);
        restoreSourcesLocked(Output::Speaker);
        // The session is ready all the same; without a stream the pilot
        // cannot talk or hear, and is told which device failed.
        if (!input)
            failures.append({0, deviceName(m_inputConfig, true)});
        if (!headphones)
            failures.append({1, deviceName(m_headphoneConfig, false)});
        if (!speaker)
            failures.append({2, deviceName(m_speakerConfig, false)});
    }
    for (const StreamFailure &failure : std::as_const(failures)) {
        logStreamFailure("Voice session", failure);
        Q_EMIT deviceOpenFailed(failure.stream, failure.device);
    }
}

bool AudioHandler::stillStoppingLocked(int index)
{
    std::shared_ptr<BackgroundStop> &pending = m_stopping[size_t(index)];
    if (pending && pending->isDone())
        pending.reset();
    return pending != nullptr;
}

bool AudioHandler::startLocked(int index)
{
    // A start beside a stop that still runs would wait for the same device
    // (and hold every other start and stop with it), or open the device a
    // second time: the stream stays down until that stop has ended.
    if (stillStoppingLocked(index)) {
        qWarning().noquote() << QStringLiteral("Audio: the %1 stream is still stopping (its device takes or gives no "
                                               "more samples); it is not started again until it has stopped")
                                    .arg(QLatin1String(streamNames[index]));
        return false;
    }
    if (index == 0) {
        // The encoder of a device change made while the stream was stopping.
        if (std::exchange(m_inputEncoderStale, false))
            m_input.reconfigure(m_inputConfig.params());
        m_input.start(m_inputConfig.params());
        return m_input.isRunning();
    }
    MixedOutputAudioStream &output = outputAt(index);
    output.start(configLocked(index == 2 ? Output::Speaker : Output::Headphone).params());
    return output.isRunning();
}

void AudioHandler::stopStreams()
{
    std::lock_guard lock(m_lifecycle);
    m_sessionHold = false;
    stopUnneededLocked();
}

void AudioHandler::stopUnneededLocked()
{
    const bool micHeadphone = m_micTestHold && !m_micTestUseSpeaker;
    const bool micSpeaker = m_micTestHold && m_micTestUseSpeaker;
    const bool conflictHeadphone = m_conflictHold && !m_conflictOnSpeaker;
    const bool conflictSpeaker = m_conflictHold && m_conflictOnSpeaker;
    std::vector<int> streams;
    if (!m_sessionHold && !m_micTestHold && !m_conflictHold)
        streams.push_back(0);
    if (!m_sessionHold && !micHeadphone && !conflictHeadphone)
        streams.push_back(1);
    if (!m_sessionHold && !micSpeaker && !conflictSpeaker)
        streams.push_back(2);
    stopLocked(streams);
}

void AudioHandler::stopLocked(const std::vector<int> &streams)
{
    const QDeadlineTimer deadline =
        m_stopsWaitForEver ? m_stopDeadline : std::min(m_stopDeadline, QDeadlineTimer(stopBudgetMs));
    // A stream left stopping before is never stopped a second time beside
    // that stop: it is waited for as far as the deadline allows, else left.
    std::vector<int> idle;
    for (const int index : streams) {
        if (const std::shared_ptr<BackgroundStop> pending = m_stopping[size_t(index)]) {
            if (!pending->waitUntil(deadline))
                continue;
            m_stopping[size_t(index)].reset();
        }
        idle.push_back(index);
    }
    if (!deadline.isForever()) {
        stopWithinDeadlineLocked(idle, deadline);
        return;
    }
    std::vector<StreamStop> stops;
    for (const int index : idle)
        stops.push_back(index == 0 ? stopOf(m_input) : stopOf(outputAt(index)));
    stopTogether(stops);
}

void AudioHandler::stopWithinDeadlineLocked(const std::vector<int> &streams, const QDeadlineTimer &deadline)
{
    if (streams.empty())
        return;
    // Every stop runs on a thread of its own (or, where the devices cannot
    // stop beside each other, all in turn on one), so the wait for them can
    // end at the deadline: a device that takes no more samples never lets
    // its stream's stop return.
    struct Job {
        std::function<void()> stop;
        std::shared_ptr<BackgroundStop> progress;
    };
    std::vector<Job> jobs;
    bool together = true;
    std::vector<int> waited;
    for (const int index : streams) {
        const bool running = index == 0 ? m_input.isRunning() : outputAt(index).isRunning();
        StreamStop stop = index == 0 ? stopOf(m_input) : stopOf(outputAt(index));
        // Nothing open, nothing to wait for: stopped here.
        if (!running) {
            stop.stop();
            continue;
        }
        waited.push_back(index);
        together = together && stop.onItsOwn;
        auto progress = std::make_shared<BackgroundStop>();
        m_stopping[size_t(index)] = progress;
        jobs.push_back({std::move(stop.stop), std::move(progress)});
    }
    const auto run = [](const std::vector<Job> &turn) {
        for (const Job &job : turn) {
            job.stop();
            job.progress->finish();
        }
    };
    if (together) {
        for (const Job &job : jobs) {
            if (!startDetached([run, job] { run({job}); }))
                run({job}); // no thread to be had: stopped here, without a bound
        }
    } else if (!startDetached([run, jobs] { run(jobs); })) {
        run(jobs);
    }
    if (!waited.empty() && !m_stopGrace)
        m_stopGrace = QDeadlineTimer(stopGraceMs);
    const QDeadlineTimer until = m_stopGrace ? std::max(deadline, *m_stopGrace) : deadline;
    for (const int index : waited) {
        if (m_stopping[size_t(index)]->waitUntil(until)) {
            m_stopping[size_t(index)].reset();
            continue;
        }
        // Nothing starts on it until that stop has ended (startLocked).
        qWarning().noquote() << QStringLiteral("Audio: the %1 stream was still stopping when the time to stop ran "
                                               "out (its device takes or gives no more samples); left as it is")
                                    .arg(QLatin1String(streamNames[index]));
    }
}

// --- tests ------------------------------------------------------------------

void AudioHandler::startMicTest(bool useSpeaker)
{
    if (m_testActive)
        stopMicTest();
    const Output output = outputFor(useSpeaker);
    MixedOutputAudioStream &target = stream(output);
    target.addSource(micTestSourceId);
    m_loopbackConnection = connect(&m_input, &InputAudioStream::encodedAudioReady, this,
                                   [this, output](const std::vector<uint8_t> &frame) {
                                       stream(output).pushVoice(micTestSourceId, frame, false, 1.0f);
                                   });
    // Marked here, before the task runs, so an early stop is never lost.
    m_testActive = true;
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_lifecycle);
        m_micTestUseSpeaker = useSpeaker; // pool tasks read it when they restore sources
        m_micTestHold = true;
        generation = ++m_micTestGeneration;
    }
    m_tasks.start([this, output, generation] {
        QList<StreamFailure> failures;
        {
            std::lock_guard lock(m_lifecycle);
            if (m_shutDown || generation != m_micTestGeneration)
                return;
            const bool input = startLocked(0);
            const bool played = startLocked(indexOf(output));
            restoreSourcesLocked(output);
            // A test that hears nothing says why, as the session does.
            if (!input)
                failures.append({0, deviceName(m_inputConfig, true)});
            if (!played)
                failures.append({indexOf(output), deviceName(configLocked(output), false)});
        }
        for (const StreamFailure &failure : std::as_const(failures)) {
            logStreamFailure("Microphone test", failure);
            Q_EMIT deviceOpenFailed(failure.stream, failure.device);
        }
    });
}

void AudioHandler::stopMicTest()
{
    if (!m_testActive)
        return;
    if (m_loopbackConnection)
        disconnect(m_loopbackConnection);
    m_loopbackConnection = {};
    {
        std::lock_guard lock(m_lifecycle);
        ++m_micTestGeneration;
        m_micTestHold = false;
        stream(outputFor(m_micTestUseSpeaker)).removeSource(micTestSourceId);
        stopUnneededLocked();
    }
    m_testActive = false;
}

void AudioHandler::startPlayConflict()
{
    m_conflictTimer.start(conflictTickMs);
    const Output output = outputFor(m_conflictPlayDevice != 0);
    m_testActive = true;
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_lifecycle);
        m_conflictHold = true;
        m_conflictOnSpeaker = output == Output::Speaker;
        generation = ++m_conflictGeneration;
    }
    m_tasks.start([this, output, generation] {
        std::optional<StreamFailure> failure;
        {
            std::lock_guard lock(m_lifecycle);
            if (m_shutDown || generation != m_conflictGeneration)
                return;
            startLocked(0);
            const bool played = startLocked(indexOf(output));
            restoreSourcesLocked(output);
            // The tone needs only its output.
            if (!played)
                failure = StreamFailure{indexOf(output), deviceName(configLocked(output), false)};
        }
        if (failure) {
            logStreamFailure("Conflict tone test", *failure);
            Q_EMIT deviceOpenFailed(failure->stream, failure->device);
        }
    });
}

void AudioHandler::stopPlayConflict()
{
    m_conflictTimer.stop();
    std::lock_guard lock(m_lifecycle);
    ++m_conflictGeneration;
    m_conflictHold = false;
    stopUnneededLocked();
}

// --- devices ----------------------------------------------------------------

void AudioHandler::onInputDeviceChanged(int deviceIndex)
{
    if (deviceIndex < 0) {
        deviceIndex = Pa_GetDefaultInputDevice();
        if (deviceIndex < 0) {
            qCritical() << "No input device selected and no default device found";
            return;
        }
    }
    const PaDeviceInfo *info = Pa_GetDeviceInfo(deviceIndex);
    if (!info) {
        qWarning() << "Input device change failed: invalid device" << deviceIndex;
        return;
    }
    qInfo().noquote() << QStringLiteral("Input device change to %1, %2 channels")
                             .arg(QString::fromUtf8(info->name ? info->name : ""),
                                  QString::number(info->maxInputChannels));
    std::lock_guard lock(m_lifecycle);
    m_inputConfig.deviceIndex = deviceIndex;
    m_inputConfig.hasDevice = true;
    m_inputConfig.sampleRate = int32_t(info->defaultSampleRate);
    m_inputConfig.channels = streamChannels(info->maxInputChannels);
    // A capture still stopping keeps its encoder until it has stopped; the
    // next start takes the new one.
    if (stillStoppingLocked(0)) {
        m_inputEncoderStale = true;
        return;
    }
    // Stops a running capture for the encoder change and starts it again.
    m_input.reconfigure(m_inputConfig.params());
}

void AudioHandler::onOutputHeadphoneDeviceChanged(int deviceIndex)
{
    changeOutputDevice(Output::Headphone, deviceIndex);
}

void AudioHandler::onOutputSpeakerDeviceChanged(int deviceIndex)
{
    changeOutputDevice(Output::Speaker, deviceIndex);
}

void AudioHandler::changeOutputDevice(Output output, int deviceIndex)
{
    const bool speaker = output == Output::Speaker;
    if (deviceIndex < 0) {
        deviceIndex = Pa_GetDefaultOutputDevice();
        if (deviceIndex < 0) {
            qCritical() << "No output device selected and no default device found";
            return;
        }
    }
    const PaDeviceInfo *info = Pa_GetDeviceInfo(deviceIndex);
    if (!info) {
        qWarning() << (speaker ? "Output(speaker) device change failed: invalid device"
                               : "Output(headphone) device change failed: invalid device")
                   << deviceIndex;
        return;
    }
    qInfo().noquote() << QStringLiteral("%1 %2, %3 channels")
                             .arg(speaker ? QStringLiteral("Output(speaker) device change to")
                                          : QStringLiteral("Output(headphone) device change to"),
                                  QString::fromUtf8(info->name ? info->name : ""),
                                  QString::number(info->maxOutputChannels));
    std::lock_guard lock(m_lifecycle);
    DeviceConfig &config = configLocked(output);
    config.deviceIndex = deviceIndex;
    config.hasDevice = true;
    config.sampleRate = int32_t(info->defaultSampleRate);
    config.channels = streamChannels(info->maxOutputChannels);
    const StreamParams params = config.params();

    decoder(output).init(params);
    if ((m_pttPlayDevice != 0) == speaker) {
        m_pressTone.setSampleRate(params.sampleRate);
        m_releaseTone.setSampleRate(params.sampleRate);
    }
    if ((m_conflictPlayDevice != 0) == speaker)
        m_conflictTone.setSampleRate(params.sampleRate);
    MixedOutputAudioStream &target = stream(output);
    // An output still stopping starts with the new device next time.
    if (target.isRunning() && !stillStoppingLocked(indexOf(output))) {
        target.restart(params);
        restoreSourcesLocked(output);
    }
}

} // namespace tarn::voice

#include "voice/AudioHandler.h"

#include "core/AppConfig.h"
#include "voice/AudioDeviceThread.h"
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
// How often an engine left with a stream still stopping looks whether it may
// go, or start that stream again.
constexpr int stoppedCheckMs = 200;
// The longest any stop of the streams waits for them, unless an earlier
// deadline is set: a device that takes or gives no more samples (a hung
// sound server) never lets its stream's stop return, and the stops run on
// the one device thread, which every later start and stop waits for. Such a
// stream is left stopping, and is not started again until that stop has
// ended.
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
    // Outlived its time to stop: counted process-wide until it ends.
    bool left = false;

    void finish()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
            if (left)
                audioDeviceThread::leftStopEnded();
        }
        finished.notify_all();
    }
    bool isDone()
    {
        std::lock_guard lock(mutex);
        return done;
    }
    bool isLeft()
    {
        std::lock_guard lock(mutex);
        return left && !done;
    }
    void markLeft()
    {
        std::lock_guard lock(mutex);
        if (done || left)
            return;
        left = true;
        audioDeviceThread::stopLeftRunning();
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
    , m_resumeCheck(this)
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
    m_resumeCheck.setInterval(stoppedCheckMs);
    connect(&m_resumeCheck, &QTimer::timeout, this, &AudioHandler::checkResume);
    // PortAudio is initialised on the device thread: against a sound server
    // that does not answer, it waits there, not here.
    postDeviceWork([this] { m_portAudioOpen.store(Pa_Initialize() == paNoError); });
}

AudioHandler::~AudioHandler()
{
    if (m_shutdownDone.load()) {
        // The shutdown's work has run; its count goes down right after.
        while (m_deviceWork.load(std::memory_order_acquire) > 0)
            std::this_thread::yield();
        // PortAudio was left initialised under a stream still stopping, which
        // has stopped since (the engine goes only then): its hold ends on the
        // device thread, without this object and without waiting for it.
        if (m_portAudioOpen.load() && !isStreamStopping()) {
            audioDeviceThread::post([] {
                std::lock_guard streams(portAudioStreamListMutex());
                Pa_Terminate();
            });
        }
        return;
    }
    // A stream left stopping still uses the members: it is waited for, as
    // destroying it would wait for it anyway.
    {
        std::lock_guard lock(m_deadlineMutex);
        m_stopDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
        m_stopsWaitForEver = true;
    }
    shutdown();
    while (m_deviceWork.load(std::memory_order_acquire) > 0)
        std::this_thread::yield();
}

void AudioHandler::postDeviceWork(std::function<void()> work)
{
    m_deviceWork.fetch_add(1, std::memory_order_acq_rel);
    audioDeviceThread::post([this, work = std::move(work)] {
        work();
        // The last use of this object by the device thread.
        m_deviceWork.fetch_sub(1, std::memory_order_acq_rel);
    });
}

bool AudioHandler::isPortAudioOpen() const
{
    bool open = false;
    audioDeviceThread::runAndWait([this, &open] { open = m_portAudioOpen.load(); });
    return open;
}

void AudioHandler::setStopDeadline(const QDeadlineTimer &deadline)
{
    std::lock_guard lock(m_deadlineMutex);
    m_stopDeadline = deadline;
    m_stopGrace.reset();
}

bool AudioHandler::isStreamStopping() const
{
    std::lock_guard lock(m_stoppingMutex);
    return std::any_of(m_stopping.begin(), m_stopping.end(),
                       [](const std::shared_ptr<BackgroundStop> &stop) { return stop && !stop->isDone(); });
}

bool AudioHandler::isStreamLeftStopping() const
{
    std::lock_guard lock(m_stoppingMutex);
    return std::any_of(m_stopping.begin(), m_stopping.end(),
                       [](const std::shared_ptr<BackgroundStop> &stop) { return stop && stop->isLeft(); });
}

void AudioHandler::deleteWhenStopped()
{
    m_resumeCheck.stop();
    const auto busy = [this] { return isStreamStopping() || isDeviceWorkPending(); };
    if (!busy()) {
        deleteLater();
        return;
    }
    // Looked at now and then: the stops left running and the device thread
    // have no way to tell this thread when they end, and the engine must
    // outlive them.
    auto *check = new QTimer(this);
    connect(check, &QTimer::timeout, this, [this, check, busy] {
        if (busy())
            return;
        check->stop();
        deleteLater();
    });
    check->start(stoppedCheckMs);
}

void AudioHandler::beginShutdown()
{
    m_conflictTimer.stop();
    m_resumeCheck.stop();
    if (m_loopbackConnection)
        disconnect(m_loopbackConnection);
    m_loopbackConnection = {};
    // Test starts still queued do nothing.
    m_shutDown.store(true);
    ++m_micTestGeneration;
    ++m_conflictGeneration;
}

void AudioHandler::shutdown()
{
    beginShutdown();
    audioDeviceThread::runAndWait([this] { shutdownHere(); });
}

bool AudioHandler::shutdownWithin(const QDeadlineTimer &deadline, bool withGrace)
{
    beginShutdown();
    auto done = std::make_shared<BackgroundStop>();
    postDeviceWork([this, done] {
        shutdownHere();
        done->finish();
    });
    // The stops under the deadline get their grace past it (stopLocked).
    const QDeadlineTimer until = deadline.isForever() || !withGrace
                                     ? deadline
                                     : QDeadlineTimer(deadline.remainingTime() + stopGraceMs + 50);
    return done->waitUntil(until);
}

void AudioHandler::shutdownHere()
{
    {
        std::lock_guard lock(m_lifecycle);
        m_sessionHold = m_micTestHold = m_conflictHold = false;
        stopLocked({0, 1, 2});
    }
    m_shutdownDone.store(true);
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
        m_portAudioOpen.store(false);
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
    audioDeviceThread::runAndWait([this] { startStreamsHere(); });
}

void AudioHandler::requestStartStreams(quint64 ticket)
{
    if (m_shutDown.load())
        return;
    postDeviceWork([this, ticket] {
        // Beside a stop that another session left running, a stream would
        // wait for the same device: nothing is opened.
        if (audioDeviceThread::anyStopLeftRunning()) {
            Q_EMIT streamsStarted(ticket, true);
            return;
        }
        const bool refused = startStreamsHere();
        Q_EMIT streamsStarted(ticket, refused);
    });
}

void AudioHandler::stopStreams()
{
    audioDeviceThread::runAndWait([this] { stopStreamsHere(); });
}

void AudioHandler::requestStopStreams()
{
    if (m_shutDown.load())
        return;
    postDeviceWork([this] { stopStreamsHere(); });
}

bool AudioHandler::startStreamsHere()
{
    QList<StreamFailure> failures;
    bool refused = false;
    {
        std::lock_guard lock(m_lifecycle);
        if (m_shutDown)
            return false;
        m_sessionHold = true;
        refused = stillStoppingLocked(0) || stillStoppingLocked(1) || stillStoppingLocked(2);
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
    return refused;
}

bool AudioHandler::stillStoppingLocked(int index)
{
    std::lock_guard lock(m_stoppingMutex);
    std::shared_ptr<BackgroundStop> &pending = m_stopping[size_t(index)];
    if (pending && pending->isDone())
        pending.reset();
    return pending != nullptr;
}

bool AudioHandler::wantedLocked(int index) const
{
    if (m_sessionHold)
        return true;
    if (index == 0)
        return m_micTestHold || m_conflictHold;
    const bool speaker = index == 2;
    return (m_micTestHold && m_micTestUseSpeaker == speaker) || (m_conflictHold && m_conflictOnSpeaker == speaker);
}

void AudioHandler::armResumeCheck()
{
    // From any thread: the timer belongs to this object's.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_shutDown.load() && !m_resumeCheck.isActive())
                m_resumeCheck.start();
        },
        Qt::QueuedConnection);
}

void AudioHandler::checkResume()
{
    if (m_shutDown.load()) {
        m_resumeCheck.stop();
        return;
    }
    int refused = m_refusedWhileStopping.load();
    for (int index = 0; index < 3; ++index) {
        if (!(refused & (1 << index)))
            continue;
        {
            std::lock_guard lock(m_stoppingMutex);
            const std::shared_ptr<BackgroundStop> &pending = m_stopping[size_t(index)];
            if (pending && !pending->isDone())
                continue;
        }
        m_refusedWhileStopping.fetch_and(~(1 << index));
        refused &= ~(1 << index);
        postDeviceWork([this, index] { resumeHere(index); });
    }
    if (refused == 0)
        m_resumeCheck.stop();
}

void AudioHandler::resumeHere(int index)
{
    std::optional<StreamFailure> failure;
    {
        std::lock_guard lock(m_lifecycle);
        const bool running = index == 0 ? m_input.isRunning() : outputAt(index).isRunning();
        if (m_shutDown || running || !wantedLocked(index))
            return;
        qInfo().noquote() << QStringLiteral("Audio: the %1 stream has stopped at last; started again")
                                 .arg(QLatin1String(streamNames[index]));
        if (!startLocked(index)) {
            failure = StreamFailure{index, index == 0 ? deviceName(m_inputConfig, true)
                                                      : deviceName(configLocked(index == 2 ? Output::Speaker
                                                                                           : Output::Headphone),
                                                                   false)};
        } else if (index > 0) {
            restoreSourcesLocked(index == 2 ? Output::Speaker : Output::Headphone);
        }
    }
    if (failure) {
        logStreamFailure("Restart after a stop", *failure);
        Q_EMIT deviceOpenFailed(failure->stream, failure->device);
    }
}

bool AudioHandler::startLocked(int index)
{
    // A start beside a stop that still runs would wait for the same device
    // (and hold every other start and stop with it), or open the device a
    // second time: the stream stays down until that stop has ended.
    if (stillStoppingLocked(index)) {
        qWarning().noquote() << QStringLiteral("Audio: the %1 stream is still stopping (its device takes or gives no "
                                               "more samples); it is started again once it has stopped")
                                    .arg(QLatin1String(streamNames[index]));
        m_refusedWhileStopping.fetch_or(1 << index);
        armResumeCheck();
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

void AudioHandler::stopStreamsHere()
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
    QDeadlineTimer deadline;
    {
        std::lock_guard lock(m_deadlineMutex);
        deadline = m_stopsWaitForEver ? m_stopDeadline : std::min(m_stopDeadline, QDeadlineTimer(stopBudgetMs));
    }
    // A stream left stopping before is never stopped a second time beside
    // that stop: it is waited for as far as the deadline allows, else left.
    std::vector<int> idle;
    for (const int index : streams) {
        std::shared_ptr<BackgroundStop> pending;
        {
            std::lock_guard lock(m_stoppingMutex);
            pending = m_stopping[size_t(index)];
        }
        if (pending) {
            if (!pending->waitUntil(deadline))
                continue;
            std::lock_guard lock(m_stoppingMutex);
            if (m_stopping[size_t(index)] == pending)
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
        {
            std::lock_guard lock(m_stoppingMutex);
            m_stopping[size_t(index)] = progress;
        }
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
    QDeadlineTimer until = deadline;
    {
        std::lock_guard lock(m_deadlineMutex);
        if (!waited.empty() && !m_stopGrace)
            m_stopGrace = QDeadlineTimer(stopGraceMs);
        if (m_stopGrace)
            until = std::max(deadline, *m_stopGrace);
    }
    for (const int index : waited) {
        std::shared_ptr<BackgroundStop> progress;
        {
            std::lock_guard lock(m_stoppingMutex);
            progress = m_stopping[size_t(index)];
        }
        if (progress->waitUntil(until)) {
            std::lock_guard lock(m_stoppingMutex);
            if (m_stopping[size_t(index)] == progress)
                m_stopping[size_t(index)].reset();
            continue;
        }
        // Counted process-wide until it ends: no voice session starts beside it.
        progress->markLeft();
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
    // Marked here, before the work runs, so an early stop is never lost.
    m_testActive = true;
    const uint64_t generation = ++m_micTestGeneration;
    postDeviceWork([this, useSpeaker, output, generation] {
        QList<StreamFailure> failures;
        {
            std::lock_guard lock(m_lifecycle);
            if (m_shutDown || generation != m_micTestGeneration)
                return;
            m_micTestUseSpeaker = useSpeaker;
            m_micTestHold = true;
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
    ++m_micTestGeneration;
    m_testActive = false;
    postDeviceWork([this] {
        std::lock_guard lock(m_lifecycle);
        m_micTestHold = false;
        m_headphoneOutput.removeSource(micTestSourceId);
        m_speakerOutput.removeSource(micTestSourceId);
        stopUnneededLocked();
    });
}

void AudioHandler::startPlayConflict()
{
    m_conflictTimer.start(conflictTickMs);
    const Output output = outputFor(m_conflictPlayDevice != 0);
    m_testActive = true;
    const uint64_t generation = ++m_conflictGeneration;
    postDeviceWork([this, output, generation] {
        std::optional<StreamFailure> failure;
        {
            std::lock_guard lock(m_lifecycle);
            if (m_shutDown || generation != m_conflictGeneration)
                return;
            m_conflictHold = true;
            m_conflictOnSpeaker = output == Output::Speaker;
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
    ++m_conflictGeneration;
    postDeviceWork([this] {
        std::lock_guard lock(m_lifecycle);
        m_conflictHold = false;
        stopUnneededLocked();
    });
}

// --- devices ----------------------------------------------------------------

void AudioHandler::onInputDeviceChanged(int deviceIndex)
{
    audioDeviceThread::runAndWait([this, deviceIndex] { inputDeviceHere(deviceIndex); });
}

void AudioHandler::requestInputDevice(int deviceIndex)
{
    if (m_shutDown.load())
        return;
    postDeviceWork([this, deviceIndex] { inputDeviceHere(deviceIndex); });
}

void AudioHandler::inputDeviceHere(int deviceIndex)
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
    std::optional<StreamParams> params;
    audioDeviceThread::runAndWait(
        [this, deviceIndex, &params] { params = outputDeviceHere(Output::Headphone, deviceIndex); });
    if (params)
        applyOutputFormat(Output::Headphone, *params);
}

void AudioHandler::onOutputSpeakerDeviceChanged(int deviceIndex)
{
    std::optional<StreamParams> params;
    audioDeviceThread::runAndWait(
        [this, deviceIndex, &params] { params = outputDeviceHere(Output::Speaker, deviceIndex); });
    if (params)
        applyOutputFormat(Output::Speaker, *params);
}

void AudioHandler::requestHeadphoneDevice(int deviceIndex)
{
    requestOutputDevice(Output::Headphone, deviceIndex);
}

void AudioHandler::requestSpeakerDevice(int deviceIndex)
{
    requestOutputDevice(Output::Speaker, deviceIndex);
}

void AudioHandler::requestOutputDevice(Output output, int deviceIndex)
{
    if (m_shutDown.load())
        return;
    postDeviceWork([this, output, deviceIndex] {
        if (const std::optional<StreamParams> params = outputDeviceHere(output, deviceIndex)) {
            QMetaObject::invokeMethod(
                this, [this, output, format = *params] { applyOutputFormat(output, format); }, Qt::QueuedConnection);
        }
    });
}

void AudioHandler::applyOutputFormat(Output output, const StreamParams &params)
{
    // The decoder and the tones are used on this thread only; a voice frame
    // decoded for another channel count than the stream's is dropped.
    const bool speaker = output == Output::Speaker;
    decoder(output).init(params);
    if ((m_pttPlayDevice != 0) == speaker) {
        m_pressTone.setSampleRate(params.sampleRate);
        m_releaseTone.setSampleRate(params.sampleRate);
    }
    if ((m_conflictPlayDevice != 0) == speaker)
        m_conflictTone.setSampleRate(params.sampleRate);
}

std::optional<StreamParams> AudioHandler::outputDeviceHere(Output output, int deviceIndex)
{
    const bool speaker = output == Output::Speaker;
    if (deviceIndex < 0) {
        deviceIndex = Pa_GetDefaultOutputDevice();
        if (deviceIndex < 0) {
            qCritical() << "No output device selected and no default device found";
            return std::nullopt;
        }
    }
    const PaDeviceInfo *info = Pa_GetDeviceInfo(deviceIndex);
    if (!info) {
        qWarning() << (speaker ? "Output(speaker) device change failed: invalid device"
                               : "Output(headphone) device change failed: invalid device")
                   << deviceIndex;
        return std::nullopt;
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

    MixedOutputAudioStream &target = stream(output);
    // An output still stopping starts with the new device next time.
    if (target.isRunning() && !stillStoppingLocked(indexOf(output))) {
        target.restart(params);
        restoreSourcesLocked(output);
    }
    return params;
}

} // namespace tarn::voice

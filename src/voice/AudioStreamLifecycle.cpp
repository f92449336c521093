#include "voice/AudioStreamLifecycle.h"

#include "voice/AudioDeviceThread.h"
#include "voice/BackgroundStop.h"
#include "voice/DeviceLookup.h"
#include "voice/PortAudioStreamList.h"

#include <QDebug>
#include <QList>
#include <QMetaObject>
#include <QStringList>

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tarn::voice {

namespace {

// However little of a stop's deadline is left (a quit whose server took it
// all), the streams get this long to stop: a device that takes its samples
// stops within milliseconds, and its stream is then closed rather than left.
// Once per deadline: the first stop that waits for a stream starts it, and
// every later stop under the same deadline ends with it.
constexpr qint64 stopGraceMs = 250;
// Past its deadline, a shutdown is waited for within the grace only while
// the device thread is seen in a stop of the streams, looked at this often;
// not seen so for this long (between a stop's end and the shutdown's start,
// or waking for it), it is taken to be in other work.
constexpr qint64 shutdownPollMs = 5;
constexpr qint64 shutdownLookMs = 20;
// The longest any stop of the streams waits for them, unless an earlier
// deadline is set: a device that takes or gives no more samples (a hung
// sound server) never lets its stream's stop return, and the stops run on
// the one device thread, which every later start and stop waits for. Such a
// stream is left stopping, and is not started again until that stop has
// ended.
constexpr qint64 stopBudgetMs = 1000;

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

} // namespace

AudioStreamLifecycle::AudioStreamLifecycle(OpusEncoder *encoder, OpusDecoder *headphoneDecoder,
                                           OpusDecoder *speakerDecoder, QObject *parent)
    : QObject(parent)
    , m_input(encoder, this)
    , m_headphoneOutput(headphoneDecoder, this)
    , m_speakerOutput(speakerDecoder, this)
    , m_resumeCheck(this)
    , m_reopenTimer(this)
{
    m_resumeCheck.setInterval(stoppedCheckMs);
    connect(&m_resumeCheck, &QTimer::timeout, this, &AudioStreamLifecycle::checkResume);
    m_reopenTimer.setSingleShot(true);
    m_reopenTimer.setInterval(reopenIntervalMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, &AudioStreamLifecycle::reopenTick);
}

AudioStreamLifecycle::~AudioStreamLifecycle() = default;

void AudioStreamLifecycle::openPortAudio()
{
    // PortAudio is initialised on the device thread: against a sound server
    // that does not answer, it waits there, not here.
    postDeviceWork([this] { m_portAudioOpen.store(Pa_Initialize() == paNoError); });
}

void AudioStreamLifecycle::endWithEngine()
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

void AudioStreamLifecycle::postDeviceWork(std::function<void()> work, Work kind)
{
    m_deviceWork.fetch_add(1, std::memory_order_acq_rel);
    audioDeviceThread::post([this, kind, work = std::move(work)] {
        if (kind == Work::Stop)
            m_stopRunning.store(true, std::memory_order_release);
        work();
        m_stopRunning.store(false, std::memory_order_release);
        // The last use of this object by the device thread.
        m_deviceWork.fetch_sub(1, std::memory_order_acq_rel);
    });
}

bool AudioStreamLifecycle::isPortAudioOpen() const
{
    bool open = false;
    audioDeviceThread::runAndWait([this, &open] { open = m_portAudioOpen.load(); });
    return open;
}

void AudioStreamLifecycle::setStopDeadline(const QDeadlineTimer &deadline)
{
    std::lock_guard lock(m_deadlineMutex);
    m_stopDeadline = deadline;
    m_stopGrace.reset();
}

bool AudioStreamLifecycle::isStreamStopping() const
{
    std::lock_guard lock(m_stoppingMutex);
    return std::any_of(m_stopping.begin(), m_stopping.end(),
                       [](const std::shared_ptr<BackgroundStop> &stop) { return stop && !stop->isDone(); });
}

bool AudioStreamLifecycle::isStreamLeftStopping() const
{
    std::lock_guard lock(m_stoppingMutex);
    return std::any_of(m_stopping.begin(), m_stopping.end(),
                       [](const std::shared_ptr<BackgroundStop> &stop) { return stop && stop->isLeft(); });
}

void AudioStreamLifecycle::stopResumeChecks()
{
    m_resumeCheck.stop();
    m_reopenTimer.stop();
}

void AudioStreamLifecycle::beginShutdown()
{
    m_resumeCheck.stop();
    m_reopenTimer.stop();
    // Test starts still queued do nothing.
    m_shutDown.store(true);
    ++m_micTestGeneration;
    ++m_conflictGeneration;
}

void AudioStreamLifecycle::shutdown()
{
    beginShutdown();
    audioDeviceThread::runAndWait([this] { shutdownHere(); });
}

bool AudioStreamLifecycle::shutdownWithin(const QDeadlineTimer &deadline, bool withGrace)
{
    beginShutdown();
    auto done = std::make_shared<BackgroundStop>();
    postDeviceWork(
        [this, done] {
            shutdownHere();
            done->finish();
        },
        Work::Stop);
    const bool grace = withGrace && !deadline.isForever();
    const QDeadlineTimer graceEnd = grace ? QDeadlineTimer(deadline.remainingTime() + stopGraceMs + 50) : deadline;
    if (done->waitUntil(deadline))
        return true;
    if (!grace)
        return false;
    // The stops under the deadline get their grace past it (stopLocked): the
    // shutdown's own, and this object's earlier stops that it waits behind.
    // It is waited for past the deadline only while the device thread is
    // seen in one of them. Other work ahead of it (a start or a device change
    // the sound server holds, PortAudio's initialisation, another user's
    // work) has no such bound and gets no grace: it may never end, and the
    // quit's time is up. A short look lets the device thread get from a stop
    // to the shutdown, or wake for it.
    QDeadlineTimer look(shutdownLookMs);
    while (!graceEnd.hasExpired()) {
        if (m_stopRunning.load(std::memory_order_acquire))
            look.setRemainingTime(shutdownLookMs);
        else if (look.hasExpired())
            break;
        if (done->waitUntil(std::min(graceEnd, QDeadlineTimer(shutdownPollMs))))
            return true;
    }
    return done->isDone();
}

void AudioStreamLifecycle::shutdownHere()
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

// --- radios' sources ----------------------------------------------------------

void AudioStreamLifecycle::setRadioOutput(int id, bool speaker)
{
    std::lock_guard lock(m_radiosMutex);
    m_radioOutputs[id] = speaker;
}

void AudioStreamLifecycle::forgetRadio(int id)
{
    std::lock_guard lock(m_radiosMutex);
    m_radioOutputs.erase(id);
}

void AudioStreamLifecycle::restoreSourcesLocked(Output output)
{
    MixedOutputAudioStream &target = this->output(output);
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

MixedOutputAudioStream &AudioStreamLifecycle::output(Output output)
{
    return output == Output::Speaker ? m_speakerOutput : m_headphoneOutput;
}

MixedOutputAudioStream &AudioStreamLifecycle::outputAt(int index)
{
    return output(index == 2 ? Output::Speaker : Output::Headphone);
}

DeviceConfig &AudioStreamLifecycle::configLocked(Output output)
{
    return output == Output::Speaker ? m_speakerConfig : m_headphoneConfig;
}

DeviceConfig AudioStreamLifecycle::inputConfig() const
{
    std::lock_guard lock(m_lifecycle);
    return m_inputConfig;
}

DeviceConfig AudioStreamLifecycle::headphoneConfig() const
{
    std::lock_guard lock(m_lifecycle);
    return m_headphoneConfig;
}

DeviceConfig AudioStreamLifecycle::speakerConfig() const
{
    std::lock_guard lock(m_lifecycle);
    return m_speakerConfig;
}

void AudioStreamLifecycle::startStreams()
{
    const uint64_t generation = m_sessionGeneration.load();
    audioDeviceThread::runAndWait([this, generation] { startStreamsHere(generation); });
}

void AudioStreamLifecycle::requestStartStreams(quint64 ticket)
{
    if (m_shutDown.load())
        return;
    const uint64_t generation = m_sessionGeneration.load();
    postDeviceWork([this, ticket, generation] {
        // Beside a stop that another session left running, a stream would
        // wait for the same device: nothing is opened.
        if (audioDeviceThread::anyStopLeftRunning()) {
            Q_EMIT streamsStarted(ticket, true);
            return;
        }
        // A session that has ended since (its connect failed or was ended
        // while earlier work, a device read, held this thread) opens nothing.
        if (generation != m_sessionGeneration.load())
            return;
        const bool refused = startStreamsHere(generation);
        Q_EMIT streamsStarted(ticket, refused);
    });
}

void AudioStreamLifecycle::stopStreams()
{
    ++m_sessionGeneration;
    audioDeviceThread::runAndWait([this] { stopStreamsHere(); });
}

void AudioStreamLifecycle::requestStopStreams()
{
    // Taken now, not when the device thread gets to the stop: a start asked
    // for before and still waiting there opens nothing.
    ++m_sessionGeneration;
    if (m_shutDown.load())
        return;
    postDeviceWork([this] { stopStreamsHere(); }, Work::Stop);
}

bool AudioStreamLifecycle::startStreamsHere(uint64_t generation)
{
    QList<StreamFailure> failures;
    std::vector<int> opened;
    bool refused = false;
    {
        std::lock_guard lock(m_lifecycle);
        if (m_shutDown || generation != m_sessionGeneration.load())
            return false;
        m_sessionHold = true;
        m_sessionHoldGeneration = generation;
        refused = stillStoppingLocked(0) || stillStoppingLocked(1) || stillStoppingLocked(2);
        findDevicesLocked({0, 1, 2});
        // Each stream in turn, unless the session has ended meanwhile (its
        // stop, asked for since, stops what has opened).
        bool running[3] = {false, false, false};
        bool cancelled = false;
        for (int index = 0; index < 3; ++index) {
            cancelled = cancelled || generation != m_sessionGeneration.load();
            if (cancelled)
                break;
            const bool wasRunning = index == 0 ? m_input.isRunning() : outputAt(index).isRunning();
            running[index] = startLocked(index);
            if (running[index] && !wasRunning)
                opened.push_back(index);
        }
        restoreSourcesLocked(Output::Headphone);
        restoreSourcesLocked(Output::Speaker);
        // The session is ready all the same; without a stream the pilot
        // cannot talk or hear, and is told which device failed.
        if (!cancelled) {
            if (!running[0])
                failures.append({0, deviceName(m_inputConfig, true)});
            if (!running[1])
                failures.append({1, deviceName(m_headphoneConfig, false)});
            if (!running[2])
                failures.append({2, deviceName(m_speakerConfig, false)});
        }
    }
    for (const int index : opened)
        Q_EMIT deviceOpened(index);
    for (const StreamFailure &failure : std::as_const(failures)) {
        logStreamFailure("Voice session", failure);
        Q_EMIT deviceOpenFailed(failure.stream, failure.device);
    }
    // The session is ready without them: they are tried again by themselves
    // (a stream refused while its stop runs starts once that stop has ended).
    QStringList down;
    for (const StreamFailure &failure : std::as_const(failures)) {
        if (!(m_refusedWhileStopping.load() & (1 << failure.stream)))
            down << QLatin1String(streamNames[failure.stream]);
    }
    if (!down.isEmpty()) {
        qInfo().noquote() << QStringLiteral("Audio: the voice session's %1 did not open; tried again every %2 ms "
                                            "until it does or the session ends")
                                 .arg(down.join(QStringLiteral(", ")), QString::number(reopenIntervalMs));
        armReopen(generation);
    }
    return refused;
}

void AudioStreamLifecycle::armReopen(uint64_t generation)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            // Not for a session whose stop has been asked for since.
            if (m_shutDown.load() || generation != m_sessionGeneration.load())
                return;
            m_reopenGeneration = generation;
            m_reopenTimer.start();
        },
        Qt::QueuedConnection);
}

void AudioStreamLifecycle::reopenTick()
{
    const uint64_t generation = m_reopenGeneration;
    if (m_shutDown.load() || generation != m_sessionGeneration.load())
        return;
    // The next try is armed once this one has run: one at a time.
    postDeviceWork([this, generation] { reopenHere(generation); });
}

void AudioStreamLifecycle::reopenHere(uint64_t generation)
{
    std::vector<int> opened;
    bool again = false;
    {
        std::lock_guard lock(m_lifecycle);
        if (m_shutDown || generation != m_sessionGeneration.load() || !m_sessionHold
            || m_sessionHoldGeneration != generation)
            return;
        // A stream still stopping starts once that stop has ended (resumeHere).
        std::vector<int> down;
        for (int index = 0; index < 3; ++index) {
            const bool running = index == 0 ? m_input.isRunning() : outputAt(index).isRunning();
            if (!running && !stillStoppingLocked(index))
                down.push_back(index);
        }
        if (down.empty())
            return;
        // PortAudio's hold may have failed to begin while the sound server
        // did not answer.
        if (!m_portAudioOpen.load())
            m_portAudioOpen.store(Pa_Initialize() == paNoError);
        // The list in force has failed these streams: it is read again,
        // unless a stream is open on it.
        findDevicesLocked(down, true);
        for (const int index : down) {
            if (generation != m_sessionGeneration.load())
                break;
            // Still no device for it: nothing to open, and nothing to say
            // again every few seconds.
            const DeviceConfig &config = configAt(index);
            const PaDeviceIndex device = config.hasDevice ? config.deviceIndex
                                         : index == 0     ? Pa_GetDefaultInputDevice()
                                                          : Pa_GetDefaultOutputDevice();
            if (device < 0 || !startLocked(index)) {
                again = true;
                continue;
            }
            if (index > 0)
                restoreSourcesLocked(index == 2 ? Output::Speaker : Output::Headphone);
            opened.push_back(index);
            qInfo().noquote() << QStringLiteral("Audio: the voice session's %1 device %2 has opened on a later try")
                                     .arg(QLatin1String(streamNames[index]),
                                          QLatin1Char('"') + deviceName(configAt(index), index == 0)
                                              + QLatin1Char('"'));
        }
    }
    for (const int index : opened)
        Q_EMIT deviceOpened(index);
    if (again)
        armReopen(generation);
}

bool AudioStreamLifecycle::stillStoppingLocked(int index)
{
    std::lock_guard lock(m_stoppingMutex);
    std::shared_ptr<BackgroundStop> &pending = m_stopping[size_t(index)];
    if (pending && pending->isDone())
        pending.reset();
    return pending != nullptr;
}

bool AudioStreamLifecycle::wantedLocked(int index) const
{
    // Not by a session whose stop has been asked for since its start.
    if (m_sessionHold && m_sessionHoldGeneration == m_sessionGeneration.load())
        return true;
    if (index == 0)
        return m_micTestHold || m_conflictHold;
    const bool speaker = index == 2;
    return (m_micTestHold && m_micTestUseSpeaker == speaker) || (m_conflictHold && m_conflictOnSpeaker == speaker);
}

void AudioStreamLifecycle::armResumeCheck()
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

void AudioStreamLifecycle::checkResume()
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

void AudioStreamLifecycle::resumeHere(int index)
{
    std::optional<StreamFailure> failure;
    {
        std::lock_guard lock(m_lifecycle);
        const bool running = index == 0 ? m_input.isRunning() : outputAt(index).isRunning();
        if (m_shutDown || running || !wantedLocked(index))
            return;
        qInfo().noquote() << QStringLiteral("Audio: the %1 stream has stopped at last; started again")
                                 .arg(QLatin1String(streamNames[index]));
        findDevicesLocked({index});
        if (!wantedLocked(index))
            return;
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
    } else {
        Q_EMIT deviceOpened(index);
    }
}

bool AudioStreamLifecycle::startLocked(int index)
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

void AudioStreamLifecycle::stopStreamsHere()
{
    std::lock_guard lock(m_lifecycle);
    m_sessionHold = false;
    stopUnneededLocked();
}

void AudioStreamLifecycle::stopUnneededLocked()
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

void AudioStreamLifecycle::stopLocked(const std::vector<int> &streams)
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

void AudioStreamLifecycle::stopWithinDeadlineLocked(const std::vector<int> &streams, const QDeadlineTimer &deadline)
{
    if (streams.empty())
        return;
    // Every stop runs on a thread of its own (or, where the devices cannot
    // stop beside each other, all in turn on one), so the wait for them can
    // end at the deadline: a device that takes no more samples never lets
    // its stream's stop return.
    std::vector<std::pair<StreamStop, std::shared_ptr<BackgroundStop>>> jobs;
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
        auto progress = std::make_shared<BackgroundStop>();
        {
            std::lock_guard lock(m_stoppingMutex);
            m_stopping[size_t(index)] = progress;
        }
        jobs.emplace_back(std::move(stop), std::move(progress));
    }
    stopInBackground(jobs);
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

// --- the device tests' streams ------------------------------------------------

void AudioStreamLifecycle::requestMicTest(bool useSpeaker)
{
    const Output output = useSpeaker ? Output::Speaker : Output::Headphone;
    const uint64_t generation = ++m_micTestGeneration;
    postDeviceWork([this, useSpeaker, output, generation] {
        QList<StreamFailure> failures;
        {
            std::lock_guard lock(m_lifecycle);
            if (m_shutDown || generation != m_micTestGeneration)
                return;
            m_micTestUseSpeaker = useSpeaker;
            m_micTestHold = true;
            findDevicesLocked({0, indexOf(output)});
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
        for (const int index : {0, indexOf(output)}) {
            if (std::none_of(failures.cbegin(), failures.cend(),
                             [index](const StreamFailure &failure) { return failure.stream == index; }))
                Q_EMIT deviceOpened(index);
        }
    });
}

void AudioStreamLifecycle::requestMicTestEnd()
{
    ++m_micTestGeneration;
    postDeviceWork(
        [this] {
            std::lock_guard lock(m_lifecycle);
            m_micTestHold = false;
            m_headphoneOutput.removeSource(micTestSourceId);
            m_speakerOutput.removeSource(micTestSourceId);
            stopUnneededLocked();
        },
        Work::Stop);
}

void AudioStreamLifecycle::requestConflictTest(bool onSpeaker)
{
    const Output output = onSpeaker ? Output::Speaker : Output::Headphone;
    const uint64_t generation = ++m_conflictGeneration;
    postDeviceWork([this, output, generation] {
        std::optional<StreamFailure> failure;
        {
            std::lock_guard lock(m_lifecycle);
            if (m_shutDown || generation != m_conflictGeneration)
                return;
            m_conflictHold = true;
            m_conflictOnSpeaker = output == Output::Speaker;
            findDevicesLocked({0, indexOf(output)});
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
        } else {
            Q_EMIT deviceOpened(indexOf(output));
        }
    });
}

void AudioStreamLifecycle::requestConflictTestEnd()
{
    ++m_conflictGeneration;
    postDeviceWork(
        [this] {
            std::lock_guard lock(m_lifecycle);
            m_conflictHold = false;
            stopUnneededLocked();
        },
        Work::Stop);
}

// --- devices ----------------------------------------------------------------

void AudioStreamLifecycle::changeInputDevice(int deviceIndex)
{
    audioDeviceThread::runAndWait([this, deviceIndex] { inputDeviceHere(deviceIndex); });
}

void AudioStreamLifecycle::requestInputDevice(int deviceIndex)
{
    if (m_shutDown.load())
        return;
    postDeviceWork([this, deviceIndex] { inputDeviceHere(deviceIndex); });
}

void AudioStreamLifecycle::inputDeviceHere(int deviceIndex)
{
    if (deviceIndex < 0) {
        deviceIndex = Pa_GetDefaultInputDevice();
        if (deviceIndex < 0) {
            qCritical() << "No input device selected and no default device found";
            return;
        }
        takeInputDevice(deviceIndex, std::nullopt);
        return;
    }
    takeInputDevice(deviceIndex, deviceLookup::choiceOf(deviceIndex));
}

void AudioStreamLifecycle::requestInputDevice(const DeviceChoice &choice)
{
    if (m_shutDown.load())
        return;
    postDeviceWork([this, choice] { inputChoiceHere(choice); });
}

void AudioStreamLifecycle::inputChoiceHere(const DeviceChoice &choice)
{
    PaDeviceIndex current = -1;
    bool same = false;
    {
        std::lock_guard lock(m_lifecycle);
        same = m_inputConfig.hasDevice && m_choices[0] == choice;
        current = m_inputConfig.hasDevice ? m_inputConfig.deviceIndex : -1;
    }
    if (!same) {
        if (deviceLookup::isMissing(choice, true, current))
            deviceLookup::logMissing(0, choice);
        const PaDeviceIndex device = deviceLookup::deviceFor(choice, true, current);
        if (device < 0) {
            qCritical() << "No input device selected and no default device found";
            // The next start looks for it again.
            std::lock_guard lock(m_lifecycle);
            m_choices[0] = choice;
        } else {
            takeInputDevice(device, choice);
        }
    }
    openIfWantedHere(0);
}

void AudioStreamLifecycle::openIfWantedHere(int index)
{
    std::optional<StreamFailure> failure;
    {
        std::lock_guard lock(m_lifecycle);
        const bool running = index == 0 ? m_input.isRunning() : outputAt(index).isRunning();
        if (m_shutDown || running || !wantedLocked(index) || stillStoppingLocked(index))
            return;
        findDevicesLocked({index});
        // The read of the devices may have waited on the sound server while
        // the session ended.
        if (!wantedLocked(index))
            return;
        if (!startLocked(index))
            failure = StreamFailure{index, deviceName(configAt(index), index == 0)};
        else if (index > 0)
            restoreSourcesLocked(index == 2 ? Output::Speaker : Output::Headphone);
    }
    if (failure) {
        logStreamFailure("Device choice", *failure);
        Q_EMIT deviceOpenFailed(failure->stream, failure->device);
    } else {
        Q_EMIT deviceOpened(index);
    }
}

void AudioStreamLifecycle::takeInputDevice(int deviceIndex, const std::optional<DeviceChoice> &choice)
{
    const PaDeviceInfo *info = Pa_GetDeviceInfo(deviceIndex);
    // A device without capture channels is none for the microphone (PortAudio
    // would fail its open by crashing).
    if (!info || !deviceLookup::hasChannels(*info, true)) {
        qWarning() << "Input device change failed: invalid device" << deviceIndex;
        return;
    }
    qInfo().noquote() << QStringLiteral("Input device change to %1, %2 channels")
                             .arg(QString::fromUtf8(info->name ? info->name : ""),
                                  QString::number(info->maxInputChannels));
    bool reopened = false;
    {
        std::lock_guard lock(m_lifecycle);
        m_choices[0] = choice;
        m_inputConfig.deviceIndex = deviceIndex;
        m_inputConfig.hasDevice = true;
        m_inputConfig.sampleRate = int32_t(info->defaultSampleRate);
        m_inputConfig.channels = deviceLookup::streamChannels(info->maxInputChannels);
        // A capture still stopping keeps its encoder until it has stopped; the
        // next start takes the new one.
        if (stillStoppingLocked(0)) {
            m_inputEncoderStale = true;
            return;
        }
        // Stops a running capture for the encoder change and starts it again.
        const bool wasRunning = m_input.isRunning();
        m_input.reconfigure(m_inputConfig.params());
        reopened = wasRunning && m_input.isRunning();
    }
    if (reopened)
        Q_EMIT deviceOpened(0);
}

std::optional<StreamParams> AudioStreamLifecycle::changeOutputDevice(Output output, int deviceIndex)
{
    std::optional<StreamParams> params;
    audioDeviceThread::runAndWait(
        [this, output, deviceIndex, &params] { params = outputDeviceHere(output, deviceIndex); });
    return params;
}

void AudioStreamLifecycle::requestOutputDevice(Output output, int deviceIndex)
{
    if (m_shutDown.load())
        return;
    postDeviceWork([this, output, deviceIndex] {
        if (const std::optional<StreamParams> params = outputDeviceHere(output, deviceIndex))
            announceOutputFormat(output, *params);
    });
}

void AudioStreamLifecycle::requestOutputDevice(Output output, const DeviceChoice &choice)
{
    if (m_shutDown.load())
        return;
    postDeviceWork([this, output, choice] {
        if (const std::optional<StreamParams> params = outputChoiceHere(output, choice))
            announceOutputFormat(output, *params);
    });
}

void AudioStreamLifecycle::announceOutputFormat(Output output, const StreamParams &params)
{
    QMetaObject::invokeMethod(
        this,
        [this, speaker = output == Output::Speaker, format = params] { Q_EMIT outputFormatChanged(speaker, format); },
        Qt::QueuedConnection);
}

std::optional<StreamParams> AudioStreamLifecycle::outputDeviceHere(Output output, int deviceIndex)
{
    if (deviceIndex < 0) {
        deviceIndex = Pa_GetDefaultOutputDevice();
        if (deviceIndex < 0) {
            qCritical() << "No output device selected and no default device found";
            return std::nullopt;
        }
        return takeOutputDevice(output, deviceIndex, std::nullopt);
    }
    return takeOutputDevice(output, deviceIndex, deviceLookup::choiceOf(deviceIndex));
}

std::optional<StreamParams> AudioStreamLifecycle::outputChoiceHere(Output output, const DeviceChoice &choice)
{
    const int index = indexOf(output);
    PaDeviceIndex current = -1;
    bool same = false;
    {
        std::lock_guard lock(m_lifecycle);
        const DeviceConfig &config = configLocked(output);
        same = config.hasDevice && m_choices[size_t(index)] == choice;
        current = config.hasDevice ? config.deviceIndex : -1;
    }
    std::optional<StreamParams> params;
    if (!same) {
        if (deviceLookup::isMissing(choice, false, current))
            deviceLookup::logMissing(index, choice);
        const PaDeviceIndex device = deviceLookup::deviceFor(choice, false, current);
        if (device < 0) {
            qCritical() << "No output device selected and no default device found";
            std::lock_guard lock(m_lifecycle);
            m_choices[size_t(index)] = choice;
        } else {
            params = takeOutputDevice(output, device, choice);
        }
    }
    openIfWantedHere(index);
    return params;
}

std::optional<StreamParams> AudioStreamLifecycle::takeOutputDevice(Output output, int deviceIndex,
                                                                   const std::optional<DeviceChoice> &choice)
{
    const bool speaker = output == Output::Speaker;
    const PaDeviceInfo *info = Pa_GetDeviceInfo(deviceIndex);
    if (!info || !deviceLookup::hasChannels(*info, false)) {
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
    bool reopened = false;
    StreamParams params;
    {
        std::lock_guard lock(m_lifecycle);
        m_choices[size_t(indexOf(output))] = choice;
        DeviceConfig &config = configLocked(output);
        config.deviceIndex = deviceIndex;
        config.hasDevice = true;
        config.sampleRate = int32_t(info->defaultSampleRate);
        config.channels = deviceLookup::streamChannels(info->maxOutputChannels);
        params = config.params();

        MixedOutputAudioStream &target = this->output(output);
        // An output still stopping starts with the new device next time.
        if (target.isRunning() && !stillStoppingLocked(indexOf(output))) {
            target.restart(params);
            restoreSourcesLocked(output);
            reopened = target.isRunning();
        }
    }
    if (reopened)
        Q_EMIT deviceOpened(indexOf(output));
    return params;
}

// --- devices found again at a start -----------------------------------------

DeviceConfig &AudioStreamLifecycle::configAt(int index)
{
    return index == 0 ? m_inputConfig : configLocked(index == 2 ? Output::Speaker : Output::Headphone);
}

void AudioStreamLifecycle::findDevicesLocked(const std::vector<int> &streams, bool fresh)
{
    // Only streams about to start: a running one keeps its device.
    std::vector<int> stopped;
    std::vector<deviceLookup::StreamDevice> devices;
    for (const int index : streams) {
        const bool running = index == 0 ? m_input.isRunning() : outputAt(index).isRunning();
        if (!running && !stillStoppingLocked(index)) {
            stopped.push_back(index);
            devices.push_back({index, m_choices[size_t(index)], configAt(index)});
        }
    }
    deviceLookup::readAgainIfMissing(devices, fresh);
    for (const int index : stopped)
        findDeviceLocked(index, fresh);
}

void AudioStreamLifecycle::findDeviceLocked(int index, bool quiet)
{
    DeviceConfig &config = configAt(index);
    if (!deviceLookup::findDevice(index, m_choices[size_t(index)], config, quiet))
        return;
    if (index == 0)
        m_inputEncoderStale = true;
    else
        announceOutputFormat(index == 2 ? Output::Speaker : Output::Headphone, config.params());
}

} // namespace tarn::voice

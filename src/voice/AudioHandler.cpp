/*
 * Forms the voice engine that the rest of the program talks to. It owns the Opus encoder and the
 * two decoders, the stream lifecycle built on them, three tone generators and the conflict tone
 * timer. Starting, stopping, device changes and shutdown are passed on to AudioStreamLifecycle.
 * Settings from AppConfig go into the input stream, the tones and the play-device choices, and
 * received voice and tone blocks are routed to the headphone or the speaker mixed output. When an
 * output's format changes, that output's decoder and the tones played on it are set to the new
 * sample rate.
 */
#include "voice/AudioHandler.h"

#include "core/AppConfig.h"
#include "voice/AudioMemory.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

namespace tarn::voice {

namespace {

// Fixed, unlike the push-to-talk tones, whose frequencies come from the configuration.
constexpr float conflictToneFrequency = 293.66f;
constexpr float toneAmplitude = 0.3f;
// The rate the tones use until applyOutputFormat gives them the rate of their output stream.
constexpr int defaultToneRate = 44100;
// While the conflict test runs, one tone block is pushed every 20 ms.
constexpr int conflictTickMs = 20;

// Turns a configured gain into whole decibels: NaN or infinity gives 0, and the value is truncated
// toward zero and clamped to int. For example, -3.7 gives -3 and 1e12 gives INT_MAX.
int wholeDecibels(double gain)
{
    if (!std::isfinite(gain))
        return 0;
    return int(std::clamp(std::trunc(gain), double(INT_MIN), double(INT_MAX)));
}

} // namespace

AudioHandler::AudioHandler(QObject *parent)
    : QObject(parent)
    , m_config(&AppConfig::instance())
    , m_streams(&m_encoder, &m_headphoneDecoder, &m_speakerDecoder, this)
    , m_pressTone(defaultToneRate, float(m_config->get(settingKeys::voicePttPressFreq)), toneAmplitude)
    , m_releaseTone(defaultToneRate, float(m_config->get(settingKeys::voicePttReleaseFreq)), toneAmplitude)
    , m_conflictTone(defaultToneRate, conflictToneFrequency, toneAmplitude)
    , m_conflictTimer(this)
{
    // Registered so that queued connections can carry volume readings and encoded frames between
    // threads.
    qRegisterMetaType<tarn::voice::VolumeInfo>();
    qRegisterMetaType<std::vector<uint8_t>>();
    keepAudioBuffersResident();

    // The capture stream emits on PortAudio's thread: these arrive queued.
    connect(&m_streams.input(), &InputAudioStream::encodedAudioReady, this, &AudioHandler::encodedAudioReady);
    connect(&m_streams.input(), &InputAudioStream::inputVolumeChanged, this, &AudioHandler::inputVolumeChanged);
    connect(&m_streams.headphoneOutput(), &MixedOutputAudioStream::outputVolumeChanged, this,
            &AudioHandler::outputVolumeChanged);
    connect(&m_streams.speakerOutput(), &MixedOutputAudioStream::outputVolumeChanged, this,
            &AudioHandler::outputVolumeChanged);
    // Emitted on the thread that did the work, as the lifecycle emits them.
    connect(&m_streams, &AudioStreamLifecycle::deviceOpenFailed, this, &AudioHandler::deviceOpenFailed,
            Qt::DirectConnection);
    connect(&m_streams, &AudioStreamLifecycle::deviceOpened, this, &AudioHandler::deviceOpened,
            Qt::DirectConnection);
    connect(&m_streams, &AudioStreamLifecycle::streamsStarted, this, &AudioHandler::streamsStarted,
            Qt::DirectConnection);
    // This uses the default connection with this object as context. When the lifecycle emits from
    // another thread, the lambda runs queued on this object's thread, where the decoders and tones
    // are used.
    connect(&m_streams, &AudioStreamLifecycle::outputFormatChanged, this,
            [this](bool speaker, const StreamParams &params) { applyOutputFormat(outputFor(speaker), params); });
    connect(&m_conflictTimer, &QTimer::timeout, this, &AudioHandler::conflictTick);
    // Direct, so a changed setting is applied on the thread that changed it, before AppConfig's
    // emit returns.
    connect(m_config, &AppConfig::configChanged, this, &AudioHandler::onConfigChanged, Qt::DirectConnection);
    // Called last, after every connection is made, so that signals emitted by the work it starts
    // reach this object.
    m_streams.openPortAudio();
}

AudioHandler::~AudioHandler()
{
    // The conflict timer and the mic loopback are stopped first, so that nothing pushes into the
    // outputs while the streams are ended.
    endTestSounds();
    // Waits for what the device thread still does with the streams.
    m_streams.endWithEngine();
}

// --- the streams' lifecycle -------------------------------------------------

bool AudioHandler::isPortAudioOpen() const
{
    return m_streams.isPortAudioOpen();
}

void AudioHandler::setStopDeadline(const QDeadlineTimer &deadline)
{
    m_streams.setStopDeadline(deadline);
}

bool AudioHandler::isStreamStopping() const
{
    return m_streams.isStreamStopping();
}

bool AudioHandler::isStreamLeftStopping() const
{
    return m_streams.isStreamLeftStopping();
}

void AudioHandler::deleteWhenStopped()
{
    m_streams.stopResumeChecks();
    // The engine may be deleted only once no stream stop is left running and the device thread has
    // no work for it pending.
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
    check->start(AudioStreamLifecycle::stoppedCheckMs);
}

void AudioHandler::endTestSounds()
{
    m_conflictTimer.stop();
    // Only a live connection is disconnected; clearing it afterwards makes a second call do
    // nothing.
    if (m_loopbackConnection)
        disconnect(m_loopbackConnection);
    m_loopbackConnection = {};
}

void AudioHandler::shutdown()
{
    endTestSounds();
    m_streams.shutdown();
}

bool AudioHandler::shutdownWithin(const QDeadlineTimer &deadline, bool withGrace)
{
    endTestSounds();
    return m_streams.shutdownWithin(deadline, withGrace);
}

DeviceConfig AudioHandler::inputConfig() const
{
    return m_streams.inputConfig();
}

DeviceConfig AudioHandler::headphoneConfig() const
{
    return m_streams.headphoneConfig();
}

DeviceConfig AudioHandler::speakerConfig() const
{
    return m_streams.speakerConfig();
}

void AudioHandler::startStreams()
{
    m_streams.startStreams();
}

void AudioHandler::requestStartStreams(quint64 ticket)
{
    m_streams.requestStartStreams(ticket);
}

void AudioHandler::stopStreams()
{
    m_streams.stopStreams();
}

void AudioHandler::requestStopStreams()
{
    m_streams.requestStopStreams();
}

// --- settings ---------------------------------------------------------------

void AudioHandler::reloadSettings()
{
    // Applies every voice setting at once, through the same setters onConfigChanged uses for a
    // single key.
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
    // Only the one changed key is applied; keys that are not voice settings fall through and are
    // ignored.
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
    m_streams.input().setMicGain(gainDb);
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
    // Read as a flag: 0 plays the push-to-talk tones on headphones, and any other value plays them
    // on the speaker.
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
    m_streams.input().setTransmitting(transmitting);
}

std::vector<float> AudioHandler::toneBlock(ToneGenerator &tone, const MixedOutputAudioStream &output, float gain)
{
    // Clamped to at least 1 so the division below cannot be by zero. For example, blockSamples 960
    // with 2 channels gives 480 frames. Each mono tone sample is copied into both channels, giving
    // 960 floats, and a remainder of the division is dropped.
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
    // The configured volume is halved for these tones: a volume of 1.0 plays at gain 0.5.
    MixedOutputAudioStream &output = stream(outputFor(m_pttPlayDevice != 0));
    // Nothing is generated while the output is stopped, so the tone's phase does not advance.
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
    // Frames from a radio that does not receive, or whose volume is zero, are dropped before they
    // reach any output.
    if (!radio.receive || radio.volume == 0.0f)
        return;
    // Conflicting frames go to the conflict play device at the conflict volume, with the conflict
    // flag set. Other frames go to the radio's own output at the radio's volume.
    if (conflict)
        stream(outputFor(m_conflictPlayDevice != 0)).pushVoice(radio.id, frame, true, m_conflictVolume);
    else
        stream(outputFor(radio.useSpeaker)).pushVoice(radio.id, frame, false, radio.volume);
}

// --- radios -----------------------------------------------------------------

void AudioHandler::addRadio(const RadioChannel &radio)
{
    // The lifecycle learns which output the radio uses before the source is added to that output's
    // mix.
    m_streams.setRadioOutput(radio.id, radio.useSpeaker);
    stream(outputFor(radio.useSpeaker)).addSource(radio.id);
}

void AudioHandler::removeRadio(int id)
{
    // The source is removed from both outputs, so it goes whichever output it was on.
    m_streams.forgetRadio(id);
    m_streams.headphoneOutput().removeSource(id);
    m_streams.speakerOutput().removeSource(id);
}

void AudioHandler::moveRadio(const RadioChannel &radio)
{
    m_streams.setRadioOutput(radio.id, radio.useSpeaker);
    // Taken from the output it leaves before being added to the one it joins, so it is never mixed
    // on both.
    stream(outputFor(!radio.useSpeaker)).removeSource(radio.id);
    stream(outputFor(radio.useSpeaker)).addSource(radio.id);
}

// --- tests ------------------------------------------------------------------

void AudioHandler::startMicTest(bool useSpeaker)
{
    // A running test is stopped first, which drops its loopback connection, so two loopbacks never
    // feed one output.
    if (m_testActive)
        stopMicTest();
    const Output output = outputFor(useSpeaker);
    MixedOutputAudioStream &target = stream(output);
    // Added before the loopback is connected, so the first looped-back frame finds its source in
    // the mix.
    target.addSource(micTestSourceId);
    // Captures the output by value, so the loopback keeps its target even if the settings change
    // during the test.
    m_loopbackConnection = connect(&m_streams.input(), &InputAudioStream::encodedAudioReady, this,
                                   [this, output](const std::vector<uint8_t> &frame) {
                                       stream(output).pushVoice(micTestSourceId, frame, false, 1.0f);
                                   });
    // Marked here, before the work runs, so an early stop is never lost.
    m_testActive = true;
    m_streams.requestMicTest(useSpeaker);
}

void AudioHandler::stopMicTest()
{
    if (!m_testActive)
        return;
    if (m_loopbackConnection)
        disconnect(m_loopbackConnection);
    m_loopbackConnection = {};
    // Cleared before the end is requested, so a second stop returns at once.
    m_testActive = false;
    m_streams.requestMicTestEnd();
}

void AudioHandler::startPlayConflict()
{
    // The timer runs conflictTick, which pushes tone blocks only while the chosen output is
    // running.
    m_conflictTimer.start(conflictTickMs);
    const Output output = outputFor(m_conflictPlayDevice != 0);
    m_testActive = true;
    m_streams.requestConflictTest(output == Output::Speaker);
}

void AudioHandler::stopPlayConflict()
{
    m_conflictTimer.stop();
    m_streams.requestConflictTestEnd();
}

// --- devices ----------------------------------------------------------------

void AudioHandler::onInputDeviceChanged(int deviceIndex)
{
    m_streams.changeInputDevice(deviceIndex);
}

void AudioHandler::requestInputDevice(int deviceIndex)
{
    m_streams.requestInputDevice(deviceIndex);
}

void AudioHandler::onOutputHeadphoneDeviceChanged(int deviceIndex)
{
    // The output's decoder and tones are set up only when the change yields new stream parameters.
    if (const std::optional<StreamParams> params = m_streams.changeOutputDevice(Output::Headphone, deviceIndex))
        applyOutputFormat(Output::Headphone, *params);
}

void AudioHandler::onOutputSpeakerDeviceChanged(int deviceIndex)
{
    if (const std::optional<StreamParams> params = m_streams.changeOutputDevice(Output::Speaker, deviceIndex))
        applyOutputFormat(Output::Speaker, *params);
}

void AudioHandler::requestHeadphoneDevice(int deviceIndex)
{
    m_streams.requestOutputDevice(Output::Headphone, deviceIndex);
}

void AudioHandler::requestSpeakerDevice(int deviceIndex)
{
    m_streams.requestOutputDevice(Output::Speaker, deviceIndex);
}

void AudioHandler::requestInputDevice(const DeviceChoice &choice)
{
    m_streams.requestInputDevice(choice);
}

void AudioHandler::requestHeadphoneDevice(const DeviceChoice &choice)
{
    m_streams.requestOutputDevice(Output::Headphone, choice);
}

void AudioHandler::requestSpeakerDevice(const DeviceChoice &choice)
{
    m_streams.requestOutputDevice(Output::Speaker, choice);
}

OpusDecoder &AudioHandler::decoder(Output output)
{
    return output == Output::Speaker ? m_speakerDecoder : m_headphoneDecoder;
}

void AudioHandler::applyOutputFormat(Output output, const StreamParams &params)
{
    // The decoder and the tones are used on this thread only; a voice frame
    // decoded for another channel count than the stream's is dropped.
    const bool speaker = output == Output::Speaker;
    decoder(output).init(params);
    // Tone rates follow only the output the tones play on. With push-to-talk on the speaker and
    // the speaker opened at 48000 Hz, the press and release tones move to 48000 Hz, while a
    // headphone change leaves them alone.
    if ((m_pttPlayDevice != 0) == speaker) {
        m_pressTone.setSampleRate(params.sampleRate);
        m_releaseTone.setSampleRate(params.sampleRate);
    }
    if ((m_conflictPlayDevice != 0) == speaker)
        m_conflictTone.setSampleRate(params.sampleRate);
}

} // namespace tarn::voice

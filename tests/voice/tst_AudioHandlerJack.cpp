// The audio engine on a private JACK server, paced like a sound card: the
// beep and the conflict tone on the chosen output, the microphone loopback
// test, and a radio's voice that stays audible across tests and device
// changes. What an output plays is recorded by the server fixture.
#include "core/AppConfig.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/JackServerFixture.h"
#include "peers/PortAudioTonePlayer.h"
#include "peers/TestSupport.h"
#include "peers/ToneAnalysis.h"
#include "voice/AudioHandler.h"
#include "voice/OpusEncoder.h"

#include <QSignalSpy>
#include <QTest>

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace tarn;
using tarn::test::JackServerFixture;
using tarn::test::TonePlayer;
using voice::AudioHandler;
using voice::RadioChannel;

namespace {

// The stretch of a recording that is not silent.
std::vector<float> sound(const std::vector<float> &recorded)
{
    auto loud = [](float s) { return std::fabs(s) > 1e-4f; };
    const auto first = std::find_if(recorded.begin(), recorded.end(), loud);
    const auto last = std::find_if(recorded.rbegin(), recorded.rend(), loud);
    if (first == recorded.end())
        return {};
    return std::vector<float>(first, last.base());
}

// Where the first sound of a recording lies: from its first loud sample to the
// last one before 0.1 s of quiet (or the end so far). Empty when all is quiet.
std::pair<size_t, size_t> firstSound(const std::vector<float> &recorded)
{
    constexpr size_t quietAfter = 48000 / 10;
    auto loud = [](float s) { return std::fabs(s) > 1e-4f; };
    const auto first = std::find_if(recorded.begin(), recorded.end(), loud);
    if (first == recorded.end())
        return {0, 0};
    const size_t start = size_t(first - recorded.begin());
    size_t end = start + 1;
    for (size_t i = end; i < recorded.size() && i - end < quietAfter; ++i) {
        if (loud(recorded[i]))
            end = i + 1;
    }
    return {start, end};
}

// Encoded 20 ms frames of a loud 1 kHz tone.
std::vector<uint8_t> voiceFrame(int index)
{
    voice::OpusEncoder encoder;
    std::vector<int16_t> pcm(960);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(20000 * std::sin(2 * M_PI * 1000.0 * double(i + size_t(index) * 960) / 48000.0));
    return encoder.encode(pcm.data(), 960);
}

} // namespace

class TestAudioHandlerJack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        AppConfig::setApplicationDirectoryOverride(test::makeEmptyDirectory(QStringLiteral("app")));
        AppConfig::instance();
        QVERIFY2(m_jack.start(), qPrintable(m_jack.log()));
    }

    void init()
    {
        AppConfig &config = AppConfig::instance();
        config.reset(settingKeys::voicePttPlayDevice);
        config.reset(settingKeys::voiceConflictPlayDevice);
        config.reset(settingKeys::voicePttVolume);
        config.reset(settingKeys::voiceConflictVolume);
        m_audio = std::make_unique<AudioHandler>();
        // PortAudio starts on the audio device thread: waited for.
        QVERIFY(m_audio->isPortAudioOpen());
        const PaHostApiInfo *api = Pa_GetHostApiInfo(Pa_HostApiTypeIdToHostApiIndex(paJACK));
        QVERIFY(api);
        m_system = api->defaultOutputDevice;
        m_audio->onInputDeviceChanged(api->defaultInputDevice);
        m_audio->onOutputHeadphoneDeviceChanged(m_system);
        m_audio->onOutputSpeakerDeviceChanged(m_system);
    }

    void cleanup()
    {
        m_jack.stopRecording();
        m_audio.reset(); // PortAudio's JACK client goes before the next engine
    }

    void beepPlaysOnTheChosenOutput_data()
    {
        QTest::addColumn<int>("device");
        QTest::newRow("headphones") << 0;
        QTest::newRow("speakers") << 1;
    }

    void beepPlaysOnTheChosenOutput()
    {
        QFETCH(int, device);
        AppConfig::instance().set(settingKeys::voicePttPlayDevice, device, settingKeys::voicePttVolume, 0.5);
        m_audio->reloadSettings();
        m_audio->playPttTone(true); // nothing runs yet: no beep, no error

        const QStringList ports = startSessionStreams();
        // First the other output: it stays silent for 0.3 s of recording.
        QVERIFY(recordFromTheNextCycle(ports.at(device == 0 ? 2 : 0)));
        const size_t quietFrom = m_jack.recording().size();
        m_audio->playPttTone(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_jack.recording().size() >= quietFrom + 48000 * 3 / 10, 10000);
        QCOMPARE(test::peak(m_jack.recording()), 0.0f);

        // The chosen output. A beep that the server still routed past the
        // recorder all the same is played again after each second of quiet.
        QVERIFY(recordFromTheNextCycle(ports.at(device == 0 ? 0 : 2)));
        size_t playedAt = m_jack.recording().size();
        m_audio->playPttTone(true);
        std::vector<float> beep;
        const bool heard = QTest::qWaitFor(
            [&] {
                const std::vector<float> recorded = m_jack.recording();
                const auto [start, end] = firstSound(recorded);
                if (start == end) {
                    if (recorded.size() >= playedAt + 48000) {
                        playedAt = recorded.size();
                        m_audio->playPttTone(true);
                    }
                    return false;
                }
                if (recorded.size() < end + 48000 / 5)
                    return false; // the beep may still go on
                beep.assign(recorded.begin() + std::ptrdiff_t(start), recorded.begin() + std::ptrdiff_t(end));
                return true;
            },
            30000);
        QVERIFY2(heard, "no beep recorded");
        QVERIFY2(beep.size() >= 900, qPrintable(QString::number(beep.size())));
        // One 20 ms block at 0.15 x the volume: 1500 Hz from a 32-sample table.
        QVERIFY2(beep.size() <= 960, qPrintable(QString::number(beep.size())));
        QVERIFY2(std::fabs(test::peak(beep) - 0.075f) < 0.002f, qPrintable(QString::number(test::peak(beep))));
        QVERIFY(std::fabs(test::pitch(beep, 48000) - 1500.0) < 60.0);
    }

    void conflictTestPlaysTheConflictTone()
    {
        AppConfig::instance().set(settingKeys::voiceConflictPlayDevice, 1, settingKeys::voiceConflictVolume, 0.5);
        m_audio->reloadSettings();
        const QStringList before = m_jack.outputPorts(QStringLiteral("^PortAudio:"));
        m_audio->startPlayConflict();
        QVERIFY(m_audio->isTestActive());
        QTRY_VERIFY_WITH_TIMEOUT(m_audio->pendingTasks() == 0, 10000);
        QVERIFY(m_audio->speakerOutput().isRunning());
        QVERIFY(!m_audio->headphoneOutput().isRunning());
        QVERIFY(m_audio->input().isRunning());
        const QStringList ports = added(before, m_jack.outputPorts(QStringLiteral("^PortAudio:")));
        QVERIFY(m_jack.startRecording({ports.value(0)}));
        QTRY_VERIFY_WITH_TIMEOUT(sound(m_jack.recording()).size() >= 48000 / 5, 5000);
        const std::vector<float> tone = sound(m_jack.recording());
        QVERIFY2(std::fabs(test::peak(tone) - 0.15f) < 0.005f, qPrintable(QString::number(test::peak(tone))));
        QVERIFY(std::fabs(test::pitch(tone, 48000) - 294.5) < 15.0);

        m_audio->stopPlayConflict();
        QTRY_VERIFY_WITH_TIMEOUT(m_audio->pendingTasks() == 0, 10000);
        QVERIFY(!m_audio->speakerOutput().isRunning());
        QVERIFY(!m_audio->input().isRunning());
        QVERIFY(m_audio->isTestActive()); // cleared only by the end of a microphone test
        m_audio->stopMicTest();
        QVERIFY(!m_audio->isTestActive());
    }

    void micTestLoopsTheMicrophoneToTheOutput()
    {
        m_audio->setTransmitting(true);
        const QStringList before = m_jack.outputPorts(QStringLiteral("^PortAudio:"));
        m_audio->startMicTest(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_audio->pendingTasks() == 0, 10000);
        QVERIFY(m_audio->speakerOutput().isRunning());
        QVERIFY(m_audio->speakerOutput().hasSource(AudioHandler::micTestSourceId));
        const QStringList outs = added(before, m_jack.outputPorts(QStringLiteral("^PortAudio:")));

        // The test's microphone: a tone player wired into the engine's capture only.
        const QStringList beforePlayer = m_jack.outputPorts(QStringLiteral("^PortAudio:"));
        TonePlayer player;
        QVERIFY(player.start(m_system));
        const QStringList playerPorts = added(beforePlayer, m_jack.outputPorts(QStringLiteral("^PortAudio:")));
        QVERIFY(!playerPorts.isEmpty());
        for (const QString &in : m_jack.inputPorts(QStringLiteral("^PortAudio:in_"))) {
            for (const QString &system : m_jack.outputPorts(QStringLiteral("^system:")))
                m_jack.disconnectPorts(system, in);
            QVERIFY(m_jack.connectPorts(playerPorts.at(0), in));
        }
        QVERIFY(m_jack.startRecording({outs.value(0)}));
        QTRY_VERIFY_WITH_TIMEOUT(test::peak(m_jack.recording()) > 0.2f, 10000);
        QTest::qWait(300);
        const std::vector<float> looped = sound(m_jack.recording());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // Instrumented, the capture path (resampler and Opus, both ways) cannot
        // keep JACK's 20 ms pace, so the loop has gaps and its pitch cannot be
        // measured; that the tone comes through at all is checked above.
        Q_UNUSED(looped);
#else
        QVERIFY(std::fabs(test::pitch(looped, 48000) - 1000.0) < 50.0);
#endif

        m_audio->stopMicTest();
        QVERIFY(!m_audio->isTestActive());
        QTRY_VERIFY_WITH_TIMEOUT(m_audio->pendingTasks() == 0, 10000);
        QVERIFY(!m_audio->speakerOutput().isRunning());
        QVERIFY(!m_audio->input().isRunning());
    }

    void anEarlyStopLeavesNothingOpen()
    {
        m_audio->startMicTest(false);
        m_audio->stopMicTest();
        m_audio->startPlayConflict();
        m_audio->stopPlayConflict();
        QTRY_VERIFY_WITH_TIMEOUT(m_audio->pendingTasks() == 0, 10000);
        QVERIFY(!m_audio->input().isRunning());
        QVERIFY(!m_audio->headphoneOutput().isRunning());
        QVERIFY(!m_audio->speakerOutput().isRunning());
        // A destroyed engine takes back or waits for its tasks.
        m_audio->startMicTest(true);
        m_audio.reset();
    }

    void radioVoiceStaysAudibleAfterTestsAndDeviceChanges()
    {
        m_audio->addRadio(RadioChannel{0, 122800, true, true, 1.0f, false});
        m_audio->addRadio(RadioChannel{1, 121500, false, true, 1.0f, true});
        QStringList ports = startSessionStreams();
        QVERIFY(m_audio->headphoneOutput().hasSource(0));
        QVERIFY(m_audio->speakerOutput().hasSource(1));
        QVERIFY(!m_audio->headphoneOutput().hasSource(1));

        // A microphone test on the headphones during the session.
        m_audio->startMicTest(false);
        QTRY_VERIFY_WITH_TIMEOUT(m_audio->pendingTasks() == 0, 10000);
        m_audio->stopMicTest();
        QTRY_VERIFY_WITH_TIMEOUT(m_audio->pendingTasks() == 0, 10000);
        QVERIFY(m_audio->headphoneOutput().isRunning());
        QVERIFY(m_audio->input().isRunning());
        QVERIFY(m_audio->headphoneOutput().hasSource(0));
        QVERIFY(!m_audio->headphoneOutput().hasSource(AudioHandler::micTestSourceId));
        QVERIFY(playsVoice(ports.at(0), RadioChannel{0, 122800, true, true, 1.0f, false}));

        // A device change restarts the output with the radio's source.
        const QStringList before = m_jack.outputPorts(QStringLiteral("^PortAudio:"));
        m_audio->onOutputSpeakerDeviceChanged(m_system);
        QVERIFY(m_audio->speakerOutput().hasSource(1));
        ports = added(before, m_jack.outputPorts(QStringLiteral("^PortAudio:")));
        QVERIFY(!ports.isEmpty());
        QVERIFY(playsVoice(ports.at(0), RadioChannel{1, 121500, false, true, 1.0f, true}));

        // A receiver that is off, or at volume 0, plays nothing even in a conflict.
        QTRY_COMPARE_WITH_TIMEOUT(m_audio->speakerOutput().queuedBlocks(1), 0, 5000);
        m_audio->playReceivedVoice(RadioChannel{1, 121500, false, false, 1.0f, true}, voiceFrame(0), false);
        m_audio->playReceivedVoice(RadioChannel{1, 121500, false, true, 0.0f, true}, voiceFrame(0), true);
        QCOMPARE(m_audio->speakerOutput().queuedBlocks(1), 0);
        QCOMPARE(m_audio->speakerOutput().queuedToneBlocks(), 0);

        // The streams stop with the session, and come back with their sources.
        m_audio->stopStreams();
        QVERIFY(!m_audio->speakerOutput().isRunning());
        m_audio->startStreams();
        QVERIFY(m_audio->headphoneOutput().hasSource(0));
        QVERIFY(m_audio->speakerOutput().hasSource(1));
    }

    void inputDeviceChangeWhileCapturing()
    {
        m_audio->setTransmitting(true);
        startSessionStreams();
        QSignalSpy frames(m_audio.get(), &AudioHandler::encodedAudioReady);
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() > 2, 5000);
        const PaHostApiInfo *api = Pa_GetHostApiInfo(Pa_HostApiTypeIdToHostApiIndex(paJACK));
        for (int i = 0; i < 3; ++i)
            m_audio->onInputDeviceChanged(api->defaultInputDevice);
        QVERIFY(m_audio->input().isRunning());
        frames.clear();
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() > 2, 5000);
    }

    void cleanupTestCase()
    {
        m_jack.stop();
    }

private:
    // Starts the session's streams; the ports of the headphone output come
    // first, then the speaker's.
    QStringList startSessionStreams()
    {
        const QStringList before = m_jack.outputPorts(QStringLiteral("^PortAudio:"));
        m_audio->startStreams();
        return added(before, m_jack.outputPorts(QStringLiteral("^PortAudio:")));
    }

    // Records the port once the recorder's connection is in the server's
    // graph: a connection counts from a later cycle, so two whole periods
    // recorded after it was made are waited for.
    bool recordFromTheNextCycle(const QString &port)
    {
        if (!m_jack.startRecording({port}))
            return false;
        return QTest::qWaitFor([&] { return m_jack.recording().size() >= 2 * 1024; }, 10000);
    }

    static QStringList added(const QStringList &before, const QStringList &after)
    {
        QStringList result;
        for (const QString &port : after) {
            if (!before.contains(port))
                result << port;
        }
        return result;
    }

    bool playsVoice(const QString &port, const RadioChannel &radio)
    {
        if (!m_jack.startRecording({port}))
            return false;
        for (int i = 0; i < 10; ++i)
            m_audio->playReceivedVoice(radio, voiceFrame(i), false);
        const bool heard = QTest::qWaitFor([&] { return test::peak(m_jack.recording()) > 0.3f; }, 5000);
        m_jack.stopRecording();
        return heard;
    }

    test::AlsaDeviceFixture m_alsa{test::AlsaDeviceFixture::Devices::None};
    JackServerFixture m_jack;
    std::unique_ptr<AudioHandler> m_audio;
    int m_system = -1;
};

QTEST_GUILESS_MAIN(TestAudioHandlerJack)
#include "tst_AudioHandlerJack.moc"

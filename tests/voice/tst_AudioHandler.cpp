// The audio engine's settings and device handling, and capture from the ALSA
// plug-in devices (unpaced) through the engine.
#include "core/AppConfig.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/DeviceThreadHold.h"
#include "peers/LogCapture.h"
#include "peers/ScopedEnvironment.h"
#include "peers/TestSupport.h"
#include "voice/AudioDeviceThread.h"
#include "voice/AudioDevices.h"
#include "voice/AudioHandler.h"
#include "voice/OpusDecoder.h"

#include <QSignalSpy>
#include <QTest>

#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace tarn;
using tarn::test::AlsaDeviceFixture;
using voice::AudioHandler;

// Lets QSignalSpy store the std::vector<uint8_t> argument of encodedAudioReady. The type is
// registered in initTestCase.
Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

// Used as the type of every DeviceChoice these tests make.
constexpr uint8_t alsaType = 8;
// Work on the audio device thread: the wait only catches a hang.
constexpr int deviceWorkMs = int(10000 * tarn::test::instrumentedSlowdown);

// Returns the DeviceInfo's own index field, not its position in the list, for the first exact name
// match, or -1 if there is none.
int deviceNamed(const QList<voice::DeviceInfo> &devices, const QString &name)
{
    for (const auto &device : devices) {
        if (QString::fromStdString(device.name) == name)
            return device.index;
    }
    return -1;
}

// Puts every voice key that these tests write back to its default, so one test's settings do not
// reach the next.
void resetVoiceSettings()
{
    AppConfig &config = AppConfig::instance();
    config.reset(settingKeys::voiceMicGain);
    config.reset(settingKeys::voicePttPressFreq);
    config.reset(settingKeys::voicePttReleaseFreq);
    config.reset(settingKeys::voicePttVolume);
    config.reset(settingKeys::voicePttPlayDevice);
    config.reset(settingKeys::voiceConflictPlayDevice);
    config.reset(settingKeys::voiceConflictVolume);
}

} // namespace

class TestAudioHandler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The settings directory is overridden before the first AppConfig::instance, so settings start
    // empty. JACK_DEFAULT_SERVER names a server that no test here starts, so libjack has no server
    // to find.
    void initTestCase()
    {
        qRegisterMetaType<std::vector<uint8_t>>();
        AppConfig::setApplicationDirectoryOverride(test::makeEmptyDirectory(QStringLiteral("app")));
        AppConfig::instance();
        m_environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
    }

    void init()
    {
        resetVoiceSettings();
    }

    void constructionReadsTheToneFrequencies()
    {
        AppConfig::instance().set(settingKeys::voicePttPressFreq, 1200.0, settingKeys::voicePttReleaseFreq, 800.0);
        AlsaDeviceFixture alsa(AlsaDeviceFixture::Devices::None);
        AudioHandler audio;
        QCOMPARE(audio.pressTone().frequency(), 1200.0f);
        QCOMPARE(audio.releaseTone().frequency(), 800.0f);
        // 44100 is the tone rate before any output device has set one.
        QCOMPARE(audio.pressTone().sampleRate(), 44100);
        QCOMPARE(audio.conflictTone().frequency(), 293.66f);
        // Until reloadSettings the volumes are the engine's own.
        QCOMPARE(audio.pttVolume(), 0.3f);
        QCOMPARE(audio.conflictVolume(), 0.5f);
        audio.reloadSettings();
        QCOMPARE(audio.pttVolume(), 1.0f);
        QCOMPARE(audio.conflictVolume(), 1.0f);
        QVERIFY(audio.isPortAudioOpen());
        audio.shutdown();
        QVERIFY(!audio.isPortAudioOpen());
    }

    void settingChangesReachTheEngine_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        // Gain is kept within -3 to 5, and NaN becomes 0.
        QTest::newRow("gain -3.9") << "Voice/MicGain" << -3.9 << -3.0;
        QTest::newRow("gain 5.7") << "Voice/MicGain" << 5.7 << 5.0;
        QTest::newRow("gain nan") << "Voice/MicGain" << std::nan("") << 0.0;
        QTest::newRow("press") << "Voice/PttPressFreq" << 1750.5 << 1750.5;
        QTest::newRow("release") << "Voice/PttReleaseFreq" << 640.0 << 640.0;
        QTest::newRow("ptt volume") << "Voice/PttVolume" << 0.25 << 0.25;
        QTest::newRow("conflict volume") << "Voice/ConflictVolume" << 0.75 << 0.75;
        QTest::newRow("ptt device") << "Voice/PttPlayDevice" << 1.0 << 1.0;
        // 257 is 0x101, so keeping only the low byte gives 1.
        QTest::newRow("ptt device, one byte") << "Voice/PttPlayDevice" << 257.0 << 1.0;
        QTest::newRow("conflict device") << "Voice/ConflictPlayDevice" << 2.0 << 2.0;
    }

    void settingChangesReachTheEngine()
    {
        QFETCH(QString, key);
        QFETCH(double, value);
        QFETCH(double, expected);
        AlsaDeviceFixture alsa(AlsaDeviceFixture::Devices::None);
        AudioHandler audio;
        audio.reloadSettings();
        AppConfig &config = AppConfig::instance();
        // Reads back the engine value that belongs to this row's key. Any key not matched falls
        // through to the conflict device.
        const auto read = [&]() -> double {
            if (key == "Voice/MicGain")
                return audio.input().micGain();
            if (key == "Voice/PttPressFreq")
                return audio.pressTone().frequency();
            if (key == "Voice/PttReleaseFreq")
                return audio.releaseTone().frequency();
            if (key == "Voice/PttVolume")
                return audio.pttVolume();
            if (key == "Voice/ConflictVolume")
                return audio.conflictVolume();
            if (key == "Voice/PttPlayDevice")
                return audio.pttPlayDevice();
            return audio.conflictPlayDevice();
        };
        // Device keys are stored as int and the others as double.
        if (key == "Voice/PttPlayDevice")
            config.set(settingKeys::voicePttPlayDevice, int(value));
        else if (key == "Voice/ConflictPlayDevice")
            config.set(settingKeys::voiceConflictPlayDevice, int(value));
        else if (key == "Voice/MicGain")
            config.set(settingKeys::voiceMicGain, value);
        else if (key == "Voice/PttPressFreq")
            config.set(settingKeys::voicePttPressFreq, value);
        else if (key == "Voice/PttReleaseFreq")
            config.set(settingKeys::voicePttReleaseFreq, value);
        else if (key == "Voice/PttVolume")
            config.set(settingKeys::voicePttVolume, value);
        else
            config.set(settingKeys::voiceConflictVolume, value);
        // The engine keeps floats, so both sides are compared as float.
        QCOMPARE(float(read()), float(expected));

        // Read again from the store by a fresh engine as well.
        AudioHandler second;
        second.reloadSettings();
        QCOMPARE(second.input().micGain(), audio.input().micGain());
        QCOMPARE(second.pttVolume(), audio.pttVolume());
    }

    void deviceChanges()
    {
        AlsaDeviceFixture alsa;
        AudioHandler audio;
        test::LogCapture log(false);
        const auto inputs = voice::getVoiceInputDevices();
        const auto outputs = voice::getVoiceOutputDevices();
        const int capture = deviceNamed(inputs, AlsaDeviceFixture::captureDevice());
        const int playback = deviceNamed(outputs, AlsaDeviceFixture::playbackDevice());
        // These are DeviceInfo indices, which are passed to the engine below.
        QVERIFY(capture >= 0 && playback >= 0);

        // No device info: logged, neither stored nor opened.
        audio.onInputDeviceChanged(9999);
        audio.onOutputHeadphoneDeviceChanged(9998);
        audio.onOutputSpeakerDeviceChanged(9997);
        QVERIFY(log.contains(QStringLiteral("Input device change failed: invalid device 9999")));
        QVERIFY(log.contains(QStringLiteral("Output(headphone) device change failed: invalid device 9998")));
        QVERIFY(log.contains(QStringLiteral("Output(speaker) device change failed: invalid device 9997")));
        QVERIFY(!audio.inputConfig().hasDevice);
        QVERIFY(!audio.headphoneConfig().hasDevice);
        QVERIFY(!audio.speakerConfig().hasDevice);

        const PaDeviceInfo *in = Pa_GetDeviceInfo(capture);
        audio.onInputDeviceChanged(capture);
        QVERIFY(log.contains(QStringLiteral("Input device change to %1, %2 channels")
                                 .arg(AlsaDeviceFixture::captureDevice())
                                 .arg(in->maxInputChannels)));
        const voice::DeviceConfig input = audio.inputConfig();
        QVERIFY(input.hasDevice);
        QCOMPARE(input.deviceIndex, capture);
        QCOMPARE(input.sampleRate, int(in->defaultSampleRate));
        // The channel count is clamped to 1..2; a device with 8 input channels gives 2. The
        // encoder takes the same count.
        QCOMPARE(input.channels, std::clamp(in->maxInputChannels, 1, 2));
        QCOMPARE(audio.encoder().channels(), input.channels);

        // The speaker carries the push-to-talk tones: they follow its rate.
        AppConfig::instance().set(settingKeys::voicePttPlayDevice, 1);
        audio.reloadSettings();
        const PaDeviceInfo *out = Pa_GetDeviceInfo(playback);
        audio.onOutputSpeakerDeviceChanged(playback);
        QVERIFY(log.contains(QStringLiteral("Output(speaker) device change to %1, %2 channels")
                                 .arg(AlsaDeviceFixture::playbackDevice())
                                 .arg(out->maxOutputChannels)));
        QCOMPARE(audio.speakerConfig().deviceIndex, playback);
        QCOMPARE(audio.speakerDecoder().channels(), audio.speakerConfig().channels);
        QCOMPARE(audio.pressTone().sampleRate(), int(out->defaultSampleRate));
        QCOMPARE(audio.releaseTone().sampleRate(), int(out->defaultSampleRate));
        QCOMPARE(audio.conflictTone().sampleRate(), 44100); // plays on the headphones

        // -1: the default output device.
        audio.onOutputHeadphoneDeviceChanged(-1);
        QCOMPARE(audio.headphoneConfig().deviceIndex, Pa_GetDefaultOutputDevice());
        QVERIFY(audio.headphoneConfig().hasDevice);
        QVERIFY(log.contains(QStringLiteral("Output(headphone) device change to")));
    }

    void noDefaultDevice()
    {
        AlsaDeviceFixture alsa(AlsaDeviceFixture::Devices::None);
        AudioHandler audio;
        // On a machine with a default input, -1 would resolve to it and the log line below would
        // not appear.
        if (Pa_GetDefaultInputDevice() >= 0)
            QSKIP("this machine has a default input device");
        test::LogCapture log(false);
        audio.onInputDeviceChanged(-1);
        QVERIFY(log.contains(QStringLiteral("No input device selected and no default device found")));
        QVERIFY(!audio.inputConfig().hasDevice);
    }

    // A tone in the capture file comes out as Opus frames while transmitting.
    void captureFromTheMicrophone()
    {
        AlsaDeviceFixture alsa(AlsaDeviceFixture::Devices::Plugins, 48000, 1);
        // Four seconds at amplitude 16000, so capture does not run dry while frames are awaited.
        std::vector<int16_t> tone(48000 * 4);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t(16000 * std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0));
        alsa.setCaptureSamples(tone);
        AudioHandler audio;
        const int capture = deviceNamed(voice::getVoiceInputDevices(), AlsaDeviceFixture::captureDevice());
        // Both outputs use the null device, so they run without making sound.
        const int null = deviceNamed(voice::getVoiceOutputDevices(), AlsaDeviceFixture::nullDevice());
        audio.onInputDeviceChanged(capture);
        audio.onOutputHeadphoneDeviceChanged(null);
        audio.onOutputSpeakerDeviceChanged(null);
        QSignalSpy frames(&audio, &AudioHandler::encodedAudioReady);
        QSignalSpy levels(&audio, &AudioHandler::inputVolumeChanged);

        audio.startStreams();
        QVERIFY(audio.input().isRunning());
        QVERIFY(audio.headphoneOutput().isRunning());
        QVERIFY(audio.speakerOutput().isRunning());
        audio.setTransmitting(true);
        // At least 10 frames are waited for, because frame and level 5 are examined below and the
        // earliest ones are passed over.
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 10, 10000);
        audio.setTransmitting(false);
        audio.stopStreams();
        QVERIFY(!audio.input().isRunning());
        QVERIFY(!audio.headphoneOutput().isRunning());

        // About -9 dBFS: a sine of half the full scale.
        const auto level = levels.at(5).at(0).value<voice::VolumeInfo>();
        // The expected -9.28 is within 0.1 dB of this sine's RMS level: 16000/32768 ≈ 0.488 peak,
        // /√2 ≈ 0.345, and 20·log10 ≈ -9.24.
        QVERIFY2(std::fabs(level.db - -9.28f) < 0.5f, qPrintable(QString::number(level.db)));
        voice::OpusDecoder decoder;
        const std::vector<float> decoded = decoder.decode(frames.at(5).at(0).value<std::vector<uint8_t>>());
        // One 20 ms frame at 48 kHz is 960 samples.
        QCOMPARE(decoded.size(), size_t(960));
        int crossings = 0;
        for (size_t i = 1; i < decoded.size(); ++i)
            crossings += (decoded[i - 1] < 0) != (decoded[i] < 0);
        // 1 kHz over 20 ms is 20 cycles, or about 40 sign changes. The ±4 margin allows for the
        // frame's phase and the codec.
        QVERIFY2(crossings >= 36 && crossings <= 44, qPrintable(QString::number(crossings))); // 1 kHz
    }

    // A device chosen by name while PortAudio numbered the devices one way
    // opens by that name once a new start of PortAudio (a read of the lists
    // while no stream was open) has numbered them anew.
    void aChoiceIsFoundByNameInTheStartOfItsStream()
    {
        // Held in an optional so that emplace can destroy the old fixture and put a new one in its
        // place.
        std::optional<AlsaDeviceFixture> alsa;
        alsa.emplace(AlsaDeviceFixture::Devices::Plugins);
        AudioHandler audio;
        const voice::DeviceChoice playback{alsaType, AlsaDeviceFixture::playbackDevice()};
        audio.requestHeadphoneDevice(playback);
        audio.requestSpeakerDevice(voice::DeviceChoice{alsaType, QStringLiteral("Default")});
        // Device requests run on the audio device thread, so the test waits until none is pending.
        QTRY_COMPARE_WITH_TIMEOUT(audio.pendingTasks(), 0, deviceWorkMs);
        const int numberedFirst = audio.headphoneConfig().deviceIndex;
        QCOMPARE(numberedFirst, deviceNamed(voice::getVoiceOutputDevices(), playback.name));

        // Without the capture device, the playback device's index shifts once PortAudio numbers
        // the devices again.
        alsa.emplace(AlsaDeviceFixture::Devices::PlaybackOnly);
        // The scope is made and dropped on the device thread, and the call waits for it. The check
        // below shows the output list numbered anew.
        voice::audioDeviceThread::runAndWait([] { const voice::FreshPortAudioScope fresh; });
        const int numberedNow = deviceNamed(voice::getVoiceOutputDevices(), playback.name);
        QVERIFY(numberedNow >= 0 && numberedNow != numberedFirst);

        QSignalSpy opened(&audio, &AudioHandler::deviceOpened);
        audio.startStreams();
        QVERIFY(audio.headphoneOutput().isRunning());
        QCOMPARE(audio.headphoneConfig().deviceIndex, numberedNow);
        QVERIFY(!opened.isEmpty() && opened.first().at(0).toInt() == 1);
        audio.stopStreams();
    }

    // The engine's PortAudio started while the chosen device was missing (a
    // sound server that did not answer then); the device is there now: the
    // start reads the devices afresh before it opens, and opens the chosen one.
    void aStartWhoseDeviceIsMissingReadsTheDevicesFirst()
    {
        std::optional<AlsaDeviceFixture> alsa;
        alsa.emplace(AlsaDeviceFixture::Devices::None);
        AudioHandler audio;
        test::LogCapture log(false);
        audio.requestHeadphoneDevice(voice::DeviceChoice{alsaType, AlsaDeviceFixture::playbackDevice()});
        QTRY_COMPARE_WITH_TIMEOUT(audio.pendingTasks(), 0, deviceWorkMs);
        QVERIFY(log.contains(QStringLiteral("is not among PortAudio's devices")));

        alsa.emplace(AlsaDeviceFixture::Devices::Plugins);
        audio.startStreams();
        QVERIFY(audio.headphoneOutput().isRunning());
        // Compared by name, since the index depends on how PortAudio numbered the devices at the
        // start.
        QCOMPARE(QString::fromStdString(voice::getDeviceInfo(audio.headphoneConfig().deviceIndex).name),
                 AlsaDeviceFixture::playbackDevice());
        audio.stopStreams();
    }

    // A session started while its chosen devices were missing (PortAudio
    // listed none: a sound server that did not answer) runs without streams;
    // once the devices are back and the choices are announced again (the
    // lists read anew), its streams open on them, and say so. A session
    // ended meanwhile opens nothing.
    void aSessionWithoutItsDevicesOpensThemWhenTheyAreBack_data()
    {
        QTest::addColumn<bool>("sessionEnded");
        QTest::newRow("session on") << false;
        QTest::newRow("session ended") << true;
    }
    void aSessionWithoutItsDevicesOpensThemWhenTheyAreBack()
    {
        QFETCH(bool, sessionEnded);
        std::optional<AlsaDeviceFixture> alsa;
        alsa.emplace(AlsaDeviceFixture::Devices::None);
        AudioHandler audio;
        test::LogCapture log(false);
        const voice::DeviceChoice null{alsaType, AlsaDeviceFixture::nullDevice()};
        const auto announce = [&] {
            audio.requestInputDevice(null);
            audio.requestHeadphoneDevice(null);
            audio.requestSpeakerDevice(null);
        };
        announce();
        // The spies are made after the first announcement, so they count only what the start
        // reports.
        QSignalSpy failed(&audio, &AudioHandler::deviceOpenFailed);
        QSignalSpy opened(&audio, &AudioHandler::deviceOpened);
        audio.requestStartStreams(1);
        QTRY_COMPARE_WITH_TIMEOUT(audio.pendingTasks(), 0, deviceWorkMs);
        // All three streams (input, headphones, speaker) fail to open while no device is listed.
        QCOMPARE(failed.count(), 3);
        QVERIFY(opened.isEmpty());

        alsa.emplace(AlsaDeviceFixture::Devices::Plugins);
        {
            // The session ends while the choices announced just before wait
            // for the device thread.
            test::DeviceThreadHold hold(test::DeviceThreadHold::Kind::Asleep);
            announce();
            if (sessionEnded)
                audio.requestStopStreams();
        }
        QTRY_COMPARE_WITH_TIMEOUT(audio.pendingTasks(), 0, deviceWorkMs);
        const bool anyRuns =
            audio.input().isRunning() || audio.headphoneOutput().isRunning() || audio.speakerOutput().isRunning();
        if (sessionEnded) {
            QVERIFY(!anyRuns);
            QVERIFY(opened.isEmpty());
        } else {
            QVERIFY(audio.input().isRunning() && audio.headphoneOutput().isRunning()
                    && audio.speakerOutput().isRunning());
            QList<int> streams;
            for (const QList<QVariant> &report : std::as_const(opened))
                streams << report.at(0).toInt();
            // The reports may come in any order, so they are sorted before comparing.
            std::sort(streams.begin(), streams.end());
            QCOMPARE(streams, (QList<int>{0, 1, 2}));
            QCOMPARE(audio.headphoneConfig().deviceIndex,
                     deviceNamed(voice::getVoiceOutputDevices(), AlsaDeviceFixture::nullDevice()));
            // Still 3, so no stream failed again.
            QCOMPARE(failed.count(), 3);
        }
        audio.stopStreams();
    }

private:
    // Lives as long as the test object, so the environment override holds for every test function.
    test::ScopedEnvironment m_environment;
};

QTEST_GUILESS_MAIN(TestAudioHandler)
#include "tst_AudioHandler.moc"

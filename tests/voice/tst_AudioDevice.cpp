// Driver and device choice against real PortAudio devices: none at all, the
// ALSA plug-in devices of the fixture, and a private JACK server.
#include "core/AppConfig.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/DeviceThreadHold.h"
#include "peers/JackServerFixture.h"
#include "peers/LogCapture.h"
#include "peers/ScopedEnvironment.h"
#include "peers/TestSupport.h"
#include "voice/AudioDevice.h"
#include "voice/AudioDevices.h"
#include "voice/AudioHandler.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <portaudio.h>

#include <cmath>
#include <optional>
#include <stdexcept>

using namespace tarn;
using tarn::test::AlsaDeviceFixture;
using tarn::voice::AudioDevice;

namespace {

// The device list is read on the audio device thread, after PortAudio's start
// there: the wait only catches a hang.
constexpr int listWaitMs = int(10000 * tarn::test::instrumentedSlowdown);

// Host API type numbers stored as the voice driver setting. driverTypeChoosesItsHostApi checks
// that 8 picks the driver named ALSA and 7 the one named OSS. The JACK test checks 12 against the
// chosen host API's type.
constexpr int alsaType = 8;
constexpr int ossType = 7;
constexpr int jackType = 12;

// Every signal of an AudioDevice in the order it came, with its argument.
struct SignalLog {
    // Each connection has no context object, so it lasts as long as the device emits. Entries read
    // like "list", "choice" or "input 4". Tests compare the whole list, so both which signals came
    // and their order matter.
    explicit SignalLog(AudioDevice &device)
    {
        QObject::connect(&device, &AudioDevice::deviceListChanged, [this] { entries << QStringLiteral("list"); });
        QObject::connect(&device, &AudioDevice::deviceChanged, [this] { entries << QStringLiteral("choice"); });
        QObject::connect(&device, &AudioDevice::inputDeviceChanged,
                         [this](int i) { entries << QStringLiteral("input %1").arg(i); });
        QObject::connect(&device, &AudioDevice::outputHeadphoneDeviceChanged,
                         [this](int i) { entries << QStringLiteral("headphone %1").arg(i); });
        QObject::connect(&device, &AudioDevice::outputSpeakerDeviceChanged,
                         [this](int i) { entries << QStringLiteral("speaker %1").arg(i); });
    }
    // Tests clear it between steps, so that only the signals of the next step are compared.
    QStringList entries;
};

// The full announcement of a device-list read: the list, the choice, then input, headphone and
// speaker in that order. For example, announced(-1, -1, -1) gives "list", "choice", "input -1",
// "headphone -1", "speaker -1".
QStringList announced(int input, int headphone, int speaker)
{
    return {QStringLiteral("list"), QStringLiteral("choice"), QStringLiteral("input %1").arg(input),
            QStringLiteral("headphone %1").arg(headphone), QStringLiteral("speaker %1").arg(speaker)};
}

// Looks a device up by exact name and returns its PortAudio index. A result of -2 means no match,
// which keeps it apart from the -1 that selectedInputDevice gives for the Default choice.
int deviceIndex(const QList<voice::DeviceInfo> &devices, const QString &name)
{
    for (const auto &device : devices) {
        if (QString::fromStdString(device.name) == name)
            return device.index;
    }
    return -2;
}

// Stores the driver type and the three device names in one set call. Each slot calls it before
// making its AudioDevice.
void saveChoice(int driver, const QString &input, const QString &headphone, const QString &speaker)
{
    AppConfig::instance().set(settingKeys::voiceDriver, driver, settingKeys::voiceInputDevice, input,
                              settingKeys::voiceOutputHeadphoneDevice, headphone,
                              settingKeys::voiceOutputSpeakerDevice, speaker);
}

// The first entry of every input and output name list, at list index 0. It stands for the host
// API's default device.
const QString defaultName = QStringLiteral("Default");

// Every enumeration brackets itself with Pa_Initialize/Pa_Terminate, and each
// full start probes all ALSA plug-ins. Holding one initialisation for a test,
// as the audio engine does for a session, keeps the inner ones cheap. Made
// after the fixtures, so PortAudio sees their devices.
struct PortAudioHold {
    // Lives as a local for one test slot, so PortAudio stays initialised from the slot's start to
    // its end.
    PortAudioHold() { Pa_Initialize(); }
    ~PortAudioHold() { Pa_Terminate(); }
};

} // namespace

// Each slot makes its own fixtures and AudioDevice, waits for the asynchronous list read, then
// checks the names, indexes and signals that read produced.
class TestAudioDevice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The override comes before the first instance() call, so settings go to a fresh empty
        // directory.
        AppConfig::setApplicationDirectoryOverride(test::makeEmptyDirectory(QStringLiteral("app")));
        AppConfig::instance();
        // Never pick up a JACK server that happens to run on this machine.
        m_environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
    }

    void init()
    {
        // Runs before every slot. It stores driver type 13, which falls back to the first driver
        // in these tests, and Default for every device, so a slot that saves nothing starts from
        // the same choice.
        saveChoice(13, defaultName, defaultName, defaultName);
    }

    void noDevicesGivesDefaultOnlyAndFallsBackToTheFirstDriver()
    {
        AlsaDeviceFixture alsa(AlsaDeviceFixture::Devices::None);
        AudioDevice device;
        SignalLog log(device);
        // Making the device reads nothing; the lists come only from ensureDeviceListLoaded.
        QVERIFY(!device.isDeviceListLoaded());
        device.ensureDeviceListLoaded();
        // The read runs on the audio device thread, so the check polls until a load has finished
        // and none is under way.
        QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);

        QVERIFY(device.isDeviceListLoaded());
        QVERIFY(!device.hostApis().isEmpty());
        QCOMPARE(device.driverIndex(), 0);
        QCOMPARE(int(device.driverType()), 13); // kept, so saving writes it back
        QCOMPARE(device.inputDeviceNames(), QStringList{defaultName});
        QCOMPARE(device.outputDeviceNames(), QStringList{defaultName});
        QCOMPARE(device.inputIndex(), 0);
        // All three announcements carry -1 here. With devices present, a Default choice announces
        // the host API's default index instead.
        QCOMPARE(device.selectedInputDevice(), -1);
        QCOMPARE(log.entries, announced(-1, -1, -1));

        // Asking again after a read that found nothing adds no announcement, so the log stays at
        // five entries.
        device.ensureDeviceListLoaded();

        QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);
        QCOMPARE(log.entries.size(), 5);
        // With no device in PortAudio, both index 0 and index -1 throw std::runtime_error. The
        // second case also pins the exact message.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, voice::getDeviceInfo(0));
        try {
            voice::getDeviceInfo(-1);
            QFAIL("no exception for a device that does not exist");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QByteArray(error.what()), QByteArray("Failed to get device info"));
        }
    }

    void savedNamesAreMatchedByteForByte_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<int>("listIndex");
        // Each row stores one name for both input and headphone and expects an input list index.
        // The input names are Default, capture and null, at indexes 0, 1 and 2.
        QTest::newRow("default") << defaultName << 0;
        QTest::newRow("capture") << AlsaDeviceFixture::captureDevice() << 1;
        QTest::newRow("null") << AlsaDeviceFixture::nullDevice() << 2;
        // The uppercased null name matches nothing, so matching is case-sensitive and falls back
        // to Default at index 0.
        QTest::newRow("other case") << AlsaDeviceFixture::nullDevice().toUpper() << 0;
        QTest::newRow("gone") << QStringLiteral("USB Headset") << 0;
        // The playback device is an output only: as an input it matches nothing, while as a
        // headphone it is found.
        QTest::newRow("playback only") << AlsaDeviceFixture::playbackDevice() << 0;
    }

    void savedNamesAreMatchedByteForByte()
    {
        QFETCH(QString, saved);
        QFETCH(int, listIndex);
        // The default fixture gives ALSA a capture, a playback and a null device, as the name
        // lists below show.
        AlsaDeviceFixture alsa;
        PortAudioHold portAudio;
        // The speaker stays Default, so it always announces the host API's default output.
        saveChoice(alsaType, saved, saved, defaultName);
        AudioDevice device;
        SignalLog log(device);
        device.ensureDeviceListLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);

        QCOMPARE(device.inputDeviceNames(),
                 (QStringList{defaultName, AlsaDeviceFixture::captureDevice(), AlsaDeviceFixture::nullDevice()}));
        QCOMPARE(device.outputDeviceNames(),
                 (QStringList{defaultName, AlsaDeviceFixture::playbackDevice(), AlsaDeviceFixture::nullDevice()}));
        QCOMPARE(device.inputIndex(), listIndex);
        QCOMPARE(device.inputName(), saved); // a missing device's name stays stored
        const auto &api = device.hostApis().at(device.driverIndex());
        // List index 1 is the first device because Default takes index 0, so listIndex 2 gives
        // inputDevices().at(1).index. A Default choice announces the host API's default input
        // instead.
        const int input = listIndex > 0 ? device.inputDevices().at(listIndex - 1).index : api.defaultInputDevice;
        // For Default, the announced index is the host default, yet selectedInputDevice reports
        // -1.
        QCOMPARE(device.selectedInputDevice(), listIndex > 0 ? input : -1);
        // A result above 0 means the saved name was found among the outputs, as for the null and
        // playback rows. Otherwise the headphone announcement falls back to the default output.
        const int headphone = device.findOutputHeadphoneDevice() > 0 ? deviceIndex(device.outputDevices(), saved)
                                                                      : api.defaultOutputDevice;
        QCOMPARE(log.entries, announced(input, headphone, api.defaultOutputDevice));
    }

    void driverTypeChoosesItsHostApi_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("missing type") << 13 << QStringLiteral("ALSA");
        QTest::newRow("alsa") << alsaType << QStringLiteral("ALSA");
        QTest::newRow("oss") << ossType << QStringLiteral("OSS");
    }

    void driverTypeChoosesItsHostApi()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        AlsaDeviceFixture alsa;
        PortAudioHold portAudio;
        saveChoice(type, defaultName, defaultName, defaultName);
        AudioDevice device;
        device.ensureDeviceListLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);
        // value() gives an empty string for a bad index, so a wrong driver index fails the compare
        // instead of asserting.
        QCOMPARE(device.driverNames().value(device.driverIndex()), name);
        // The stored type is kept as saved, even the 13 of the first row, whose driver falls back
        // to ALSA.
        QCOMPARE(int(device.driverType()), type);
        QCOMPARE(device.findDriverIndex(), device.driverIndex());
        // With PortAudio held, each listed index still names the same device when looked up
        // directly.
        for (const auto &input : device.inputDevices())
            QCOMPARE(voice::getDeviceInfo(input.index).name, input.name);
    }

    void setDriverResetsEveryChoiceToDefault()
    {
        AlsaDeviceFixture alsa;
        PortAudioHold portAudio;
        // The names stored are ALSA devices, but the driver stored is OSS.
        saveChoice(ossType, AlsaDeviceFixture::captureDevice(), AlsaDeviceFixture::nullDevice(),
                   AlsaDeviceFixture::playbackDevice());
        AudioDevice device;
        device.ensureDeviceListLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);
        QCOMPARE(device.inputDeviceNames(), QStringList{defaultName}); // OSS has no devices here
        // Attached after the first read, so it sees only what the driver changes announce.
        SignalLog log(device);

        device.setDriver(device.hostApis().size()); // out of range: ignored
        // Negative indexes are ignored just like too large ones, with no signal.
        device.setDriver(-1);
        QVERIFY(log.entries.isEmpty());

        // Index 0 is the ALSA driver here, and choosing it starts a fresh read.
        device.setDriver(0);

        QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);
        QCOMPARE(int(device.driverType()), alsaType);
        QCOMPARE(device.inputDeviceNames().size(), 3);
        // The stored ALSA names are not matched again: choosing a driver puts all three choices
        // back to Default.
        for (const QString &n : {device.inputName(), device.headphoneName(), device.speakerName()})
            QCOMPARE(n, defaultName);
        QCOMPARE(device.inputIndex(), 0);
        QCOMPARE(device.outputHeadphoneIndex(), 0);
        QCOMPARE(device.outputSpeakerIndex(), 0);
        const auto &api = device.hostApis().at(0);
        QVERIFY(api.defaultOutputDevice >= 0);
        // Headphone and speaker both announce the default output, since both are Default.
        QCOMPARE(log.entries, announced(api.defaultInputDevice, api.defaultOutputDevice, api.defaultOutputDevice));
    }

    void choosingDevicesByListIndex()
    {
        AlsaDeviceFixture alsa;
        PortAudioHold portAudio;
        saveChoice(alsaType, defaultName, defaultName, defaultName);
        AudioDevice device;
        device.ensureDeviceListLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);
        // Attached after the load, so only the choices made below are logged.
        SignalLog log(device);
        const auto outputs = device.outputDevices();
        const auto inputs = device.inputDevices();

        // List index 1 is inputDevices().at(0). A single choice announces "choice" and the one
        // device, with no "list".
        device.setInput(1);
        QCOMPARE(device.inputName(), AlsaDeviceFixture::captureDevice());
        QCOMPARE(device.selectedInputDevice(), inputs.at(0).index);
        QCOMPARE(log.entries, (QStringList{QStringLiteral("choice"), QStringLiteral("input %1").arg(inputs.at(0).index)}));

        // Back to "Default": nothing is announced, running streams keep their device.
        log.entries.clear();
        device.setInput(0);
        QCOMPARE(device.inputName(), defaultName);
        QCOMPARE(device.inputIndex(), 0);
        QCOMPARE(device.selectedInputDevice(), -1);
        QVERIFY(log.entries.isEmpty());

        // The name list has one more entry than the device list.
        device.setOutputSpeaker(outputs.size() + 1);
        device.setOutputHeadphone(-1);
        QVERIFY(log.entries.isEmpty());
        // With three outputs the name list has four entries, 0 to 3. So outputs.size() is the last
        // valid index and picks outputs.last(), while outputs.size() + 1 was out of range.
        device.setOutputSpeaker(outputs.size());
        QCOMPARE(device.speakerName(), QString::fromStdString(outputs.last().name));
        QCOMPARE(device.selectedOutputSpeakerDevice(), outputs.last().index);
        // Headphone list index 1 maps to outputs.first(), the playback device.
        device.setOutputHeadphone(1);
        QCOMPARE(device.headphoneName(), AlsaDeviceFixture::playbackDevice());
        QCOMPARE(log.entries, (QStringList{QStringLiteral("choice"),
                                           QStringLiteral("speaker %1").arg(outputs.last().index),
                                           QStringLiteral("choice"),
                                           QStringLiteral("headphone %1").arg(outputs.first().index)}));
    }

    // The lists read first found no device, PortAudio being held meanwhile
    // (as the audio engine holds it for a session) since a start that found
    // none (a sound server that did not answer); the devices are there now.
    // Reading the lists again, or choosing the driver, lists them and finds
    // the stored choices, in a PortAudio started afresh beneath the hold.
    void listsWithoutDevicesAreReadAgain_data()
    {
        QTest::addColumn<bool>("byDriver");
        QTest::addColumn<int>("devicesAtFirst");
        // The Devices value is carried as an int and cast back when the fixture is made.
        QTest::newRow("read again") << false << int(AlsaDeviceFixture::Devices::None);
        QTest::newRow("driver chosen") << true << int(AlsaDeviceFixture::Devices::None);
        // Outputs, but no microphone: no voice either.
        QTest::newRow("read again, no microphone at first") << false << int(AlsaDeviceFixture::Devices::PlaybackOnly);
    }
    void listsWithoutDevicesAreReadAgain()
    {
        QFETCH(bool, byDriver);
        QFETCH(int, devicesAtFirst);
        // Held in an optional so emplace can swap the fixture mid-test; emplace destroys the
        // current fixture before building the next.
        std::optional<AlsaDeviceFixture> alsa;
        alsa.emplace(AlsaDeviceFixture::Devices(devicesAtFirst));
        PortAudioHold portAudio;
        saveChoice(alsaType, AlsaDeviceFixture::captureDevice(), AlsaDeviceFixture::playbackDevice(), defaultName);
        AudioDevice device;
        device.ensureDeviceListLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);
        QCOMPARE(device.inputDeviceNames(), QStringList{defaultName});
        // Lists without any microphone count as incomplete, as the playback-only row shows, and
        // such lists are read again when asked.
        QVERIFY(device.isDeviceListIncomplete());
        QCOMPARE(device.inputName(), AlsaDeviceFixture::captureDevice()); // kept for the next read

        // From here on, ALSA lists the capture, playback and null devices.
        alsa.emplace(AlsaDeviceFixture::Devices::Plugins);
        SignalLog log(device);
        if (byDriver)
            device.setDriver(device.driverIndex());
        else
            device.ensureDeviceListLoaded();
        // Either call starts the read asynchronously, so loading is already true when it returns.
        QVERIFY(device.isDeviceListLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!device.isDeviceListLoading(), listWaitMs);

        QCOMPARE(device.inputDeviceNames(),
                 (QStringList{defaultName, AlsaDeviceFixture::captureDevice(), AlsaDeviceFixture::nullDevice()}));
        QVERIFY(!device.isDeviceListIncomplete());
        const auto &api = device.hostApis().at(device.driverIndex());
        // Choosing a driver, even the same one, resets every choice to Default, so all three
        // announce host defaults.
        if (byDriver) {
            QCOMPARE(device.inputIndex(), 0);
            QCOMPARE(log.entries, announced(api.defaultInputDevice, api.defaultOutputDevice, api.defaultOutputDevice));
        } else {
            // A plain re-read finds the stored capture and playback names, each at list index 1.
            QCOMPARE(device.inputIndex(), 1);
            QCOMPARE(device.outputHeadphoneIndex(), 1);
            QCOMPARE(log.entries, announced(device.inputDevices().at(0).index, device.outputDevices().at(0).index,
                                            api.defaultOutputDevice));
        }
        // The held PortAudio has these devices, by the same indexes.
        for (const auto &input : device.inputDevices())
            QCOMPARE(voice::getDeviceInfo(input.index).name, input.name);

        // Lists read whole are not read again.
        log.entries.clear();
        // The lists are complete now, so this ask starts no read and announces nothing.
        device.ensureDeviceListLoaded();
        QVERIFY(!device.isDeviceListLoading());
        QVERIFY(log.entries.isEmpty());
    }

    // A read of the lists while a voice session runs (they came back
    // without a microphone: the driver stored has none): PortAudio is not
    // started afresh beneath the session, whose capture and outputs play on.
    void aReadDuringASessionLeavesItsStreamsRunning()
    {
        AlsaDeviceFixture alsa;
        // Four seconds of samples at 48000 per second.
        std::vector<int16_t> tone(48000 * 4);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t(16000 * std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0));
        alsa.setCaptureSamples(tone);
        // OSS lists no device here, so the lists come back incomplete and the next ask reads again
        // while the streams below run.
        saveChoice(ossType, defaultName, defaultName, defaultName);
        AudioDevice device;
        device.ensureDeviceListLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);
        QVERIFY(device.isDeviceListIncomplete());

        voice::AudioHandler audio;
        // Indexes come from the voice device lists, not from the AudioDevice. Capture feeds the
        // input, playback the headphones and null the speaker.
        const int capture = deviceIndex(voice::getVoiceInputDevices(), AlsaDeviceFixture::captureDevice());
        const int playback = deviceIndex(voice::getVoiceOutputDevices(), AlsaDeviceFixture::playbackDevice());
        const int null = deviceIndex(voice::getVoiceOutputDevices(), AlsaDeviceFixture::nullDevice());
        audio.onInputDeviceChanged(capture);
        audio.onOutputHeadphoneDeviceChanged(playback);
        audio.onOutputSpeakerDeviceChanged(null);
        // Ten encoded frames show the capture is running.
        QSignalSpy frames(&audio, &voice::AudioHandler::encodedAudioReady);
        audio.startStreams();
        audio.setTransmitting(true);
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 10, listWaitMs);
        // The file grows as the headphone stream writes to the fixture's playback device.
        const auto played = [&alsa] { return QFileInfo(alsa.playbackFile()).size(); };
        QTRY_VERIFY_WITH_TIMEOUT(played() > 0, listWaitMs);

        // The re-read of incomplete lists, made while the streams run.
        device.ensureDeviceListLoaded();
        QVERIFY(device.isDeviceListLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!device.isDeviceListLoading(), listWaitMs);
        // Frames and file size are counted afresh, so only output after the read can pass the
        // checks below.
        frames.clear();
        const qint64 playedBefore = played();
        QTRY_VERIFY2_WITH_TIMEOUT(frames.size() >= 10, "the capture stopped with the read", listWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(played() > playedBefore, "the headphones stopped with the read", listWaitMs);
        QVERIFY(audio.input().isRunning());
        audio.setTransmitting(false);
        audio.stopStreams();
    }

    // Once a voice session has stopped, a read of the lists starts PortAudio
    // afresh again, and finds the devices as they are now (here: gone).
    void aReadAfterASessionFindsTheDevicesAsTheyAreNow()
    {
        std::optional<AlsaDeviceFixture> alsa;
        alsa.emplace(AlsaDeviceFixture::Devices::Plugins);
        saveChoice(alsaType, AlsaDeviceFixture::captureDevice(), defaultName, defaultName);
        AudioDevice device;
        device.ensureDeviceListLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);
        // The stored capture name is found at list index 1.
        QCOMPARE(device.inputIndex(), 1);
        {
            // Made in a block, so the handler is destroyed only after the last checks.
            voice::AudioHandler audio;
            const int null = deviceIndex(voice::getVoiceOutputDevices(), AlsaDeviceFixture::nullDevice());
            audio.onInputDeviceChanged(
                deviceIndex(voice::getVoiceInputDevices(), AlsaDeviceFixture::nullDevice()));
            audio.onOutputHeadphoneDeviceChanged(null);
            audio.onOutputSpeakerDeviceChanged(null);
            // Two sessions in a row; each starts all streams, checks they run, then stops them.
            for (int session = 0; session < 2; ++session) {
                audio.startStreams();
                QVERIFY(audio.input().isRunning() && audio.headphoneOutput().isRunning());
                audio.stopStreams();
            }
            // The engine, and its hold on PortAudio, stays.
            alsa.emplace(AlsaDeviceFixture::Devices::None);
            // Choosing the same driver reads afresh. With no ALSA device left, each list falls
            // back to Default only.
            device.setDriver(device.driverIndex());
            QVERIFY(device.isDeviceListLoading());
            QTRY_VERIFY_WITH_TIMEOUT(!device.isDeviceListLoading(), listWaitMs);
            QCOMPARE(device.inputDeviceNames(), QStringList{defaultName});
            QCOMPARE(device.outputDeviceNames(), QStringList{defaultName});
        }
    }

    // Asked again while a read is under way (a second page opening, a voice
    // connect): one read, and its lists announced once.
    void oneReadAtATime_data()
    {
        // With loadedBefore, the asks below re-read incomplete lists instead of making the first
        // read.
        QTest::addColumn<bool>("loadedBefore");
        QTest::newRow("first read") << false;
        QTest::newRow("read again") << true;
    }
    void oneReadAtATime()
    {
        QFETCH(bool, loadedBefore);
        // No devices, so every read comes back incomplete and logs that once.
        AlsaDeviceFixture alsa(AlsaDeviceFixture::Devices::None);
        saveChoice(alsaType, defaultName, defaultName, defaultName);
        AudioDevice device;
        if (loadedBefore) {
            device.ensureDeviceListLoaded();
            QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);
            QVERIFY(device.isDeviceListIncomplete());
        }
        // Made after any earlier read, so its count covers only the reads asked for below.
        test::LogCapture log(false);
        SignalLog announcements(device);
        {
            // Keeps the audio device thread asleep for this block, so all three asks arrive before
            // any read can run. Leaving the block lets the thread go.
            test::DeviceThreadHold hold(test::DeviceThreadHold::Kind::Asleep);
            for (int ask = 0; ask < 3; ++ask)
                device.ensureDeviceListLoaded();
            // The first ask marks loading, and the two after it join that read.
            QVERIFY(device.isDeviceListLoading());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!device.isDeviceListLoading(), listWaitMs);
        // One incomplete read logged for three asks shows the asks were merged into a single read.
        QCOMPARE(log.count(QStringLiteral("the device lists came back incomplete")), 1);
        // Only a first read announces "list"; a re-read of the same empty lists announces none.
        QCOMPARE(announcements.entries.count(QStringLiteral("list")), loadedBefore ? 0 : 1);
    }

    void jackServerIsADriverWithItsOwnDevices()
    {
        AlsaDeviceFixture alsa;
        // A private JACK server, whose log is printed if it fails to start.
        test::JackServerFixture jack;
        QVERIFY2(jack.start(), qPrintable(jack.log()));
        std::optional<PortAudioHold> portAudio;
        // In an optional so the hold can end before the server stops.
        portAudio.emplace();
        // Input and speaker are stored as the JACK "system" device, the headphone as Default.
        saveChoice(jackType, QStringLiteral("system"), defaultName, QStringLiteral("system"));
        {
            // In a block, so the AudioDevice is gone before the PortAudio hold is reset.
            AudioDevice device;
            SignalLog log(device);
            device.ensureDeviceListLoaded();
            QTRY_VERIFY_WITH_TIMEOUT(device.isDeviceListLoaded() && !device.isDeviceListLoading(), listWaitMs);
            QCOMPARE(int(device.hostApis().at(device.driverIndex()).type), jackType);
            QCOMPARE(device.inputDeviceNames(), (QStringList{defaultName, QStringLiteral("system")}));
            QCOMPARE(device.outputDeviceNames(), (QStringList{defaultName, QStringLiteral("system")}));
            // The only JACK device, at list index 1 in both name lists.
            const int system = device.inputDevices().at(0).index;
            QCOMPARE(device.inputIndex(), 1);
            QCOMPARE(device.outputSpeakerIndex(), 1);
            const auto &api = device.hostApis().at(device.driverIndex());
            // The speaker announces the same index as the input, so "system" is one PortAudio
            // device listed for both directions.
            QCOMPARE(log.entries, announced(system, api.defaultOutputDevice, system));
        }
        portAudio.reset(); // PortAudio's JACK client goes before the server
        jack.stop();
    }

private:
    // Keeps JACK_DEFAULT_SERVER set for the whole life of the test object.
    test::ScopedEnvironment m_environment;
};

// Builds a main with a QCoreApplication and no GUI that runs every slot.
QTEST_GUILESS_MAIN(TestAudioDevice)
#include "tst_AudioDevice.moc"

// Voice settings view model: loading and saving the Voice/ keys, change rules
// of the setters, the key text shown, push-to-talk capture through the
// service with a hand-driven input source, and the device lists and choices
// on the ALSA plug-in devices of the audio fixture.
#include "core/AppConfig.h"
#include "input/PttHandler.h"
#include "input/PttKey.h"
#include "input/PttService.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/DeviceThreadHold.h"
#include "peers/FakeGlobalInputSource.h"
#include "peers/ScopedEnvironment.h"
#include "peers/SignalRecorder.h"
#include "peers/TestSupport.h"
#include "ui/viewmodel/VoiceSettingsViewModel.h"
#include "voice/AudioDevice.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

using namespace tarn;
using tarn::test::AlsaDeviceFixture;
using tarn::test::SignalRecorder;
using tarn::ui::viewmodel::VoiceSettingsViewModel;

namespace {

// The device list is read on the audio device thread, after PortAudio's start
// there: the wait only catches a hang.
constexpr int listWaitMs = int(10000 * tarn::test::instrumentedSlowdown);

// Stored Voice/Driver value that init writes before every test; the fixture tests expect save() to
// write it back as is, while driverNames() at the chosen driverIndex() reads "ALSA".
constexpr int alsaType = 8;
// Init stores this for all three device keys, and each device list read from the fixture starts
// with it.
const QString defaultName = QStringLiteral("Default");
// Keys that save() is expected to announce through configChanged, in exactly this order, counting
// keys whose value the test left unchanged; reordering the writes in save() fails the comparison
// against this list.
const QStringList voiceKeys{
    "Voice/Driver",          "Voice/InputDevice",       "Voice/OutputHeadphoneDevice", "Voice/OutputSpeakerDevice",
    "Voice/PttKey",          "Voice/MicGain",           "Voice/PttVolume",             "Voice/PttPressFreq",
    "Voice/PttReleaseFreq",  "Voice/PttPlayDevice",     "Voice/ConflictVolume",        "Voice/ConflictPlayDevice",
};

// Collects the first argument of each recorded configChanged emission, in emission order.
QStringList keysOf(const QSignalSpy &spy)
{
    QStringList keys;
    for (const auto &args : spy)
        keys << args.at(0).toString();
    return keys;
}

} // namespace

// Each private slot is one test: init rewrites the voice keys before every slot, and cleanup
// destroys the view model before the audio device and the service, because the view model holds
// raw pointers to both.
class tst_VoiceSettingsViewModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadsEveryKey();
    void setterChangeRules();
    void keyText_data();
    void keyText();
    void pttCapture();
    void saveBeforeDevicesKeepsStoredChoice();
    void deviceListsAndChoices();
    void newDriverResetsChoices();
    void reloadTakesBackTheStoredChoices_data();
    void reloadTakesBackTheStoredChoices();
    void incompleteListsAreReadAgain_data();
    void incompleteListsAreReadAgain();

private:
    void makeViewModel();

    test::ScopedEnvironment m_environment;
    test::FakeGlobalInputSource *m_source = nullptr;
    std::unique_ptr<input::PttService> m_ptt;
    std::unique_ptr<voice::AudioDevice> m_audio;
    std::unique_ptr<VoiceSettingsViewModel> m_vm;
};

void tst_VoiceSettingsViewModel::initTestCase()
{
    // The override must come before instance() first builds the singleton, so the whole run reads
    // and writes config in a fresh empty directory.
    AppConfig::setApplicationDirectoryOverride(test::makeEmptyDirectory(QStringLiteral("app")));
    AppConfig::instance();
    // Never pick up a JACK server that happens to run on this machine.
    m_environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
    // Every PttHandler built afterwards gets a fake source, and m_source is pointed at the latest
    // one so tests can press keys by hand; ownership goes to the caller through the returned
    // unique_ptr.
    input::PttHandler::setInputSourceFactory([this] {
        auto source = std::make_unique<test::FakeGlobalInputSource>();
        m_source = source.get();
        return source;
    });
}

void tst_VoiceSettingsViewModel::init()
{
    // Known driver, device names and key before each test; the other voice keys go back to their
    // defaults, so no test sees what an earlier one saved.
    auto &config = AppConfig::instance();
    config.set(settingKeys::voiceDriver, alsaType, settingKeys::voiceInputDevice, defaultName,
               settingKeys::voiceOutputHeadphoneDevice, defaultName, settingKeys::voiceOutputSpeakerDevice,
               defaultName, settingKeys::voicePttKey, QStringLiteral("kb:163"));
    config.reset(settingKeys::voiceMicGain);
    config.reset(settingKeys::voicePttVolume);
    config.reset(settingKeys::voicePttPressFreq);
    config.reset(settingKeys::voicePttReleaseFreq);
    config.reset(settingKeys::voicePttPlayDevice);
    config.reset(settingKeys::voiceConflictVolume);
    config.reset(settingKeys::voiceConflictPlayDevice);
}

void tst_VoiceSettingsViewModel::cleanup()
{
    // Reverse order of creation, since the view model keeps raw pointers to the audio device and
    // the service.
    m_vm.reset();
    m_audio.reset();
    m_ptt.reset();
}

void tst_VoiceSettingsViewModel::makeViewModel()
{
    // The service and the audio device must exist first because the view model takes them as raw
    // pointers; building it also reads the config, as loadsEveryKey sees right after construction.
    m_ptt = std::make_unique<input::PttService>();
    m_audio = std::make_unique<voice::AudioDevice>();
    m_vm = std::make_unique<VoiceSettingsViewModel>(m_ptt.get(), m_audio.get());
}

void tst_VoiceSettingsViewModel::loadsEveryKey()
{
    // Every stored value differs from its default, so each property shows it was read from config
    // and not defaulted.
    AppConfig::instance().set(settingKeys::voiceMicGain, -3.5, settingKeys::voicePttVolume, 0.25,
                              settingKeys::voicePttPressFreq, 1750.5, settingKeys::voicePttReleaseFreq, 900.0,
                              settingKeys::voicePttPlayDevice, 1, settingKeys::voiceConflictVolume, 0.5,
                              settingKeys::voiceConflictPlayDevice, 258, settingKeys::voicePttKey,
                              QStringLiteral("ms:1"));
    makeViewModel();
    // 258 reads back as 2 because 258 = 256 + 2 and only the low byte is kept; the stored "ms:1"
    // comes back as its display name.
    const QVariantMap expected{
        {"micGain", -3.5},      {"pttVolume", 0.25},      {"pttPressFreq", 1750.5}, {"pttReleaseFreq", 900.0},
        {"pttDevice", 1},       {"conflictVolume", 0.5},  {"conflictDevice", 2}, // kept in one byte
        {"pttKey", "鼠标左键"}, {"pttListening", false},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(m_vm->property(it.key().toLatin1()), it.value());
    // propertyOffset skips the inherited QObject properties, so 17 counts only the view model's
    // own; adding or removing a property fails here until this count and the expected map are
    // updated.
    QCOMPARE(m_vm->metaObject()->propertyCount() - m_vm->metaObject()->propertyOffset(), 17);
    QCOMPARE(m_vm->property("deviceListLoading"), false);

    // The device list stays unopened until a page or a test needs it.
    QVERIFY(!m_audio->isDeviceListLoaded());
    // load() emits these three signals in this order, whether or not the device list has been
    // opened.
    SignalRecorder recorder(m_vm.get());
    m_vm->load();
    QCOMPARE(recorder.take(), (QStringList{"deviceListChanged", "deviceChanged", "settingsChanged"}));
}

void tst_VoiceSettingsViewModel::setterChangeRules()
{
    makeViewModel();
    SignalRecorder recorder(m_vm.get());
    // Counts every AppConfig write made by the setters below, which must stay zero.
    QSignalSpy written(&AppConfig::instance(), &AppConfig::configChanged);

    for (const char *name : {"micGain", "pttVolume", "pttPressFreq", "pttReleaseFreq", "conflictVolume"}) {
        // For each double property, writing the current value emits nothing, and a change of 0.5
        // emits settingsChanged exactly once and is stored as written.
        const double current = m_vm->property(name).toDouble();
        QVERIFY(m_vm->setProperty(name, current));
        QVERIFY2(recorder.take().isEmpty(), name);
        QVERIFY(m_vm->setProperty(name, current + 0.5));
        QCOMPARE(recorder.take(), QStringList{"settingsChanged"});
        QCOMPARE(m_vm->property(name).toDouble(), current + 0.5);
        // A NaN is always a change; no range is enforced.
        QVERIFY(m_vm->setProperty(name, std::nan("")));
        QVERIFY(m_vm->setProperty(name, std::nan("")));
        QCOMPARE(recorder.take(), (QStringList{"settingsChanged", "settingsChanged"}));
        // A large negative value is taken unchanged, since the setters clamp nothing.
        QVERIFY(m_vm->setProperty(name, -1e6));
        QCOMPARE(m_vm->property(name).toDouble(), -1e6);
        recorder.take();
    }
    // The device setters emit on every call, even with an equal value, and keep one byte: 257 =
    // 256 + 1 reads back as 1.
    for (const char *name : {"pttDevice", "conflictDevice"}) {
        QVERIFY(m_vm->setProperty(name, 0));
        QVERIFY(m_vm->setProperty(name, 0)); // no change check
        QCOMPARE(recorder.take(), (QStringList{"settingsChanged", "settingsChanged"}));
        QVERIFY(m_vm->setProperty(name, 257));
        QCOMPARE(m_vm->property(name).toInt(), 1);
        recorder.take();
    }
    QCOMPARE(written.count(), 0); // only save() writes
}

void tst_VoiceSettingsViewModel::keyText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    const QString unset = QStringLiteral("未设置");
    // This row takes its expected text from pttKeyDisplayName itself, so it does not depend on
    // that key's name; the other rows use fixed text.
    QTest::newRow("right ctrl") << "kb:163" << input::pttKeyDisplayName(input::PttKey{QStringLiteral("kb:163")});
    QTest::newRow("mouse") << "ms:4" << "鼠标中键";
    QTest::newRow("joystick") << "js:0:3" << "手柄 0 按钮 3";
    QTest::newRow("empty") << "" << unset;
    // Prefix matching is exact and case-sensitive, so an unknown prefix, an upper-case prefix or a
    // bare number all fall back to the unset placeholder.
    QTest::newRow("unknown prefix") << "xx:163" << unset;
    QTest::newRow("upper case prefix") << "KB:163" << unset;
    QTest::newRow("bare number") << "163" << unset;
}

void tst_VoiceSettingsViewModel::keyText()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    AppConfig::instance().set(settingKeys::voicePttKey, stored);
    makeViewModel();
    QCOMPARE(m_vm->pttKey(), shown);
    // An unreadable or empty binding must still display text rather than an empty label.
    QVERIFY(!shown.isEmpty());
}

void tst_VoiceSettingsViewModel::pttCapture()
{
    makeViewModel();
    QVERIFY(m_source);
    SignalRecorder recorder(m_vm.get());
    // Listening starts at once and emits pttListeningChanged exactly once.
    m_vm->startPttListening();
    QVERIFY(m_vm->pttListening());
    QCOMPARE(recorder.take(), QStringList{"pttListeningChanged"});

    // 0x41 is 65, so the captured binding reads "kb:65"; a single press ends listening and yields
    // three signals in this order, two of them pttListeningChanged.
    m_source->key(0x41, true); // A
    QVERIFY(!m_vm->pttListening());
    QCOMPARE(recorder.take(), (QStringList{"pttListeningChanged", "pttDisplayNameChanged", "pttListeningChanged"}));
    QCOMPARE(m_vm->pttKeyText(), QStringLiteral("kb:65"));
    QCOMPARE(m_vm->pttKey(), input::pttKeyDisplayName(input::PttKey{QStringLiteral("kb:65")}));
    // The release comes after capture has ended, and no signals or state are checked after it.
    m_source->key(0x41, false);

    // The new binding reaches config.ini only with the next save.
    QCOMPARE(AppConfig::instance().get(settingKeys::voicePttKey), QStringLiteral("kb:163"));
    m_vm->save();
    // save() copies the captured binding into Voice/PttKey.
    QCOMPARE(AppConfig::instance().get(settingKeys::voicePttKey), QStringLiteral("kb:65"));

    // A binding set by the main window is shown as well; clearing shows "未设置".
    m_ptt->setBoundKey(QStringLiteral("ms:2"));
    QCOMPARE(m_vm->pttKey(), QStringLiteral("鼠标右键"));
    // Clearing the binding falls back to the unset placeholder.
    m_ptt->clearBinding();
    QCOMPARE(m_vm->pttKey(), QStringLiteral("未设置"));
}

void tst_VoiceSettingsViewModel::saveBeforeDevicesKeepsStoredChoice()
{
    // Driver 12 and these names match nothing in any list; because the device list is never
    // opened, save() must write them back exactly as stored instead of resolving them through list
    // indices.
    AppConfig::instance().set(settingKeys::voiceDriver, 12, settingKeys::voiceInputDevice, QStringLiteral("USB Mic"),
                              settingKeys::voiceOutputHeadphoneDevice, QStringLiteral("USB Headset"),
                              settingKeys::voiceOutputSpeakerDevice, QStringLiteral("HDMI"));
    makeViewModel();
    m_vm->setPttPressFreq(1234.5);
    m_vm->setConflictDevice(1);
    // Created after the setters, so it counts only the writes made by save().
    QSignalSpy written(&AppConfig::instance(), &AppConfig::configChanged);
    m_vm->save();
    QCOMPARE(keysOf(written), voiceKeys);
    const auto &config = AppConfig::instance();
    QCOMPARE(config.get(settingKeys::voiceDriver), 12);
    QCOMPARE(config.get(settingKeys::voiceInputDevice), QStringLiteral("USB Mic"));
    QCOMPARE(config.get(settingKeys::voiceOutputHeadphoneDevice), QStringLiteral("USB Headset"));
    QCOMPARE(config.get(settingKeys::voiceOutputSpeakerDevice), QStringLiteral("HDMI"));
    QCOMPARE(config.get(settingKeys::voicePttPressFreq), 1234.5);
    QCOMPARE(config.get(settingKeys::voiceConflictPlayDevice), 1);
    // Saving alone must not open the device list.
    QVERIFY(!m_audio->isDeviceListLoaded());
}

void tst_VoiceSettingsViewModel::deviceListsAndChoices()
{
    // The fixture provides the ALSA capture, playback and null devices, and it must outlive the
    // audio device, hence the resets at the end.
    AlsaDeviceFixture alsa;
    // Storing the null device as speaker makes its choice land on index 2 rather than the default
    // 0.
    AppConfig::instance().set(settingKeys::voiceOutputSpeakerDevice, AlsaDeviceFixture::nullDevice());
    makeViewModel();
    SignalRecorder recorder(m_vm.get());
    m_vm->ensureDeviceListLoaded();
    // The list is read on the device thread, so the test waits until it is loaded and no read is
    // still running.
    QTRY_VERIFY_WITH_TIMEOUT(m_audio->isDeviceListLoaded() && !m_audio->isDeviceListLoading(), listWaitMs);
    QVERIFY(m_audio->isDeviceListLoaded());
    QCOMPARE(recorder.take(), (QStringList{"deviceListLoadingChanged", "deviceListChanged", "deviceChanged",
                                           "deviceListLoadingChanged"}));
    // Asking again once a complete list is loaded starts no read and emits nothing.
    m_vm->ensureDeviceListLoaded();
    QTRY_VERIFY_WITH_TIMEOUT(m_audio->isDeviceListLoaded() && !m_audio->isDeviceListLoading(), listWaitMs);
    QVERIFY(recorder.take().isEmpty());

    QCOMPARE(m_vm->driverNames().value(m_vm->driverIndex()), QStringLiteral("ALSA"));
    // The view-model lists put "Default" first, then the fixture's device, then the null device.
    QCOMPARE(m_vm->inputDeviceNames(),
             (QStringList{defaultName, AlsaDeviceFixture::captureDevice(), AlsaDeviceFixture::nullDevice()}));
    QCOMPARE(m_vm->outputDeviceNames(),
             (QStringList{defaultName, AlsaDeviceFixture::playbackDevice(), AlsaDeviceFixture::nullDevice()}));
    QCOMPARE(m_vm->inputIndex(), 0);
    QCOMPARE(m_vm->outputHeadphoneIndex(), 0);
    // Index 2 is the stored null device's place in the output list.
    QCOMPARE(m_vm->outputSpeakerIndex(), 2);

    QVERIFY(QMetaObject::invokeMethod(m_vm.get(), "setInput", Q_ARG(int, 1)));
    QVERIFY(QMetaObject::invokeMethod(m_vm.get(), "setOutputHeadphone", Q_ARG(int, 1)));
    QVERIFY(QMetaObject::invokeMethod(m_vm.get(), "setOutputSpeaker", Q_ARG(int, 0)));
    // The four calls yield only two deviceChanged, and index 9, past the three entries, leaves the
    // speaker at 0.
    QVERIFY(QMetaObject::invokeMethod(m_vm.get(), "setOutputSpeaker", Q_ARG(int, 9))); // out of range
    QCOMPARE(recorder.take(), (QStringList{"deviceChanged", "deviceChanged"}));
    QCOMPARE(m_vm->inputIndex(), 1);
    QCOMPARE(m_vm->outputHeadphoneIndex(), 1);
    QCOMPARE(m_vm->outputSpeakerIndex(), 0);

    // The choice reaches config.ini only with the save.
    QCOMPARE(AppConfig::instance().get(settingKeys::voiceInputDevice), defaultName);
    m_vm->save();
    const auto &config = AppConfig::instance();
    // The driver is saved as its stored type value, and the devices by name, not by index.
    QCOMPARE(config.get(settingKeys::voiceDriver), alsaType);
    QCOMPARE(config.get(settingKeys::voiceInputDevice), AlsaDeviceFixture::captureDevice());
    QCOMPARE(config.get(settingKeys::voiceOutputHeadphoneDevice), AlsaDeviceFixture::playbackDevice());
    // Speaker index 0 is written as "Default".
    QCOMPARE(config.get(settingKeys::voiceOutputSpeakerDevice), defaultName);
    m_vm.reset();
    m_audio.reset(); // before the fixture's devices go
}

void tst_VoiceSettingsViewModel::newDriverResetsChoices()
{
    AlsaDeviceFixture alsa;
    // All three stored choices name fixture devices, so a reset to "Default" shows up at every
    // index.
    AppConfig::instance().set(settingKeys::voiceInputDevice, AlsaDeviceFixture::captureDevice(),
                              settingKeys::voiceOutputHeadphoneDevice, AlsaDeviceFixture::playbackDevice(),
                              settingKeys::voiceOutputSpeakerDevice, AlsaDeviceFixture::nullDevice());
    makeViewModel();
    SignalRecorder recorder(m_vm.get());
    // Setting a driver opens the device list first; 0 is the first host API.
    m_vm->setDriver(0);
    QTRY_VERIFY_WITH_TIMEOUT(m_audio->isDeviceListLoaded() && !m_audio->isDeviceListLoading(), listWaitMs);
    QVERIFY(m_audio->isDeviceListLoaded());
    // Both the list read and the driver switch emit deviceListChanged and deviceChanged, and a
    // single loading start/stop pair wraps all four.
    QCOMPARE(recorder.take(), (QStringList{"deviceListLoadingChanged", "deviceListChanged", "deviceChanged",
                                           "deviceListChanged", "deviceChanged", "deviceListLoadingChanged"}));
    // After the switch, every index is 0 and the audio device itself names "Default" for each
    // role.
    QCOMPARE(m_vm->inputIndex(), 0);
    QCOMPARE(m_vm->outputHeadphoneIndex(), 0);
    QCOMPARE(m_vm->outputSpeakerIndex(), 0);
    QCOMPARE(m_audio->inputName(), defaultName);
    QCOMPARE(m_audio->headphoneName(), defaultName);
    QCOMPARE(m_audio->speakerName(), defaultName);
    m_vm.reset();
    m_audio.reset();
}

// The settings page's reload: the working copy, the push-to-talk key and the
// device choices come back as config.ini holds them, whatever the pilot did
// to them since; the device list announces only the choices that move, and a
// read under way is left to finish.
void tst_VoiceSettingsViewModel::reloadTakesBackTheStoredChoices_data()
{
    QTest::addColumn<QString>("edit");
    // What the audio device list announces at the reload itself.
    QTest::addColumn<QStringList>("announced");
    // Without an opened list, reload restores the stored values and emits nothing from the audio
    // device.
    QTest::newRow("lists never read") << "none, unread" << QStringList{};
    QTest::newRow("nothing edited") << "none" << QStringList{};
    // All three choices were moved, so reload restores each; the list expects the input and
    // speaker signals among three deviceChanged.
    QTest::newRow("devices chosen") << "devices"
                                    << QStringList{"deviceChanged", "inputDeviceChanged", "deviceChanged",
                                                   "outputSpeakerDeviceChanged", "deviceChanged"};
    // Going back to the stored driver starts a new read, which announces only that loading began.
    QTest::newRow("another driver") << "driver" << QStringList{"deviceListLoadingChanged"};
    // A read already running is left to finish, so reload announces nothing of its own.
    QTest::newRow("another driver, its read under way") << "driver, reading" << QStringList{};
    // The device thread is held asleep, so the driver is set while the first read is still
    // pending.
    QTest::newRow("a driver picked during the first read") << "driver, first read" << QStringList{};
}

void tst_VoiceSettingsViewModel::reloadTakesBackTheStoredChoices()
{
    QFETCH(QString, edit);
    QFETCH(QStringList, announced);
    AlsaDeviceFixture alsa;
    auto &config = AppConfig::instance();
    // A microphone and a speaker chosen, the headphones on "Default".
    config.set(settingKeys::voiceInputDevice, AlsaDeviceFixture::captureDevice(),
               settingKeys::voiceOutputSpeakerDevice, AlsaDeviceFixture::nullDevice(), settingKeys::voiceMicGain,
               -2.5, settingKeys::voicePttVolume, 1.5, settingKeys::voicePttPlayDevice, 1);
    makeViewModel();
    // The service starts bound to the stored key, so the capture below moves it away from config.
    m_ptt->setBoundKey(config.get(settingKeys::voicePttKey));
    const auto settled = [this] { return !m_audio->isDeviceListLoading(); };
    std::unique_ptr<test::DeviceThreadHold> hold;
    if (edit == QLatin1String("driver, first read")) {
        // The hold keeps the device thread busy, so ensureDeviceListLoaded cannot finish before
        // setDriver(1) arrives and nothing here waits.
        hold = std::make_unique<test::DeviceThreadHold>(test::DeviceThreadHold::Kind::Asleep);
        m_vm->ensureDeviceListLoaded();
        m_vm->setDriver(1);
    } else if (edit != QLatin1String("none, unread")) {
        // Every other case except "none, unread" waits for the first read and checks that the
        // stored names map to indices 1, 0 and 2.
        m_vm->ensureDeviceListLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(m_audio->isDeviceListLoaded() && settled(), listWaitMs);
        QCOMPARE(m_vm->inputIndex(), 1);
        QCOMPARE(m_vm->outputHeadphoneIndex(), 0);
        QCOMPARE(m_vm->outputSpeakerIndex(), 2);
    }
    // Taken before any edit; with the list still unread it can be below 0, which the final checks
    // allow for.
    const int storedDriver = m_vm->driverIndex();
    // The pilot's edits, none saved.
    m_vm->setMicGain(6);
    m_vm->setPttVolume(0.2);
    m_vm->setPttDevice(0);
    m_vm->startPttListening();
    // Capture rebinds the service at once, even though config keeps "kb:163".
    m_source->key(0x41, true);
    m_source->key(0x41, false);
    QCOMPARE(m_ptt->boundKey().text, QStringLiteral("kb:65"));
    if (edit == QLatin1String("devices")) {
        m_vm->setInput(2);
        m_vm->setOutputHeadphone(1);
        m_vm->setOutputSpeaker(0);
    } else if (edit.startsWith(QLatin1String("driver")) && edit != QLatin1String("driver, first read")) {
        QVERIFY(m_vm->driverNames().size() > 1);
        // Picks whichever driver is not the stored one.
        m_vm->setDriver(storedDriver == 0 ? 1 : 0);
        // "driver" waits for the new read and sees the input reset to "Default"; "driver, reading"
        // leaves the read running on purpose.
        if (edit == QLatin1String("driver")) {
            QTRY_VERIFY_WITH_TIMEOUT(settled(), listWaitMs);
            QCOMPARE(m_audio->inputName(), defaultName);
        } else {
            QVERIFY(m_audio->isDeviceListLoading());
        }
    }

    // Records every audio device signal from the reload on and compares them with the row's
    // announced list.
    SignalRecorder recorder(m_audio.get(), SignalRecorder::Signals::All);
    QSignalSpy shown(m_vm.get(), &VoiceSettingsViewModel::pttDisplayNameChanged);
    m_vm->reload();
    QCOMPARE(recorder.take(), announced);
    // Restoring the key emits exactly one display name change.
    QCOMPARE(shown.count(), 1);
    // Saved at once, the stored choices are written back, a driver's read under way or not.
    QCOMPARE(m_vm->micGain(), -2.5);
    QCOMPARE(m_vm->pttVolume(), 1.5);
    QCOMPARE(m_vm->pttDevice(), 1);
    QCOMPARE(m_vm->pttKeyText(), QStringLiteral("kb:163"));
    QCOMPARE(m_ptt->boundKey().text, QStringLiteral("kb:163"));
    // Saving straight after reload must write the stored choices, whether or not a read is still
    // running.
    QVERIFY(m_vm->save());
    QCOMPARE(config.get(settingKeys::voiceDriver), alsaType);
    QCOMPARE(config.get(settingKeys::voiceInputDevice), AlsaDeviceFixture::captureDevice());
    QCOMPARE(config.get(settingKeys::voiceOutputHeadphoneDevice), defaultName);
    QCOMPARE(config.get(settingKeys::voiceOutputSpeakerDevice), AlsaDeviceFixture::nullDevice());
    QCOMPARE(config.get(settingKeys::voiceMicGain), -2.5);

    // Releasing the hold lets the held first read finish.
    hold.reset();
    if (edit == QLatin1String("none, unread")) {
        // The lists stay unread until a page or a connect needs them.
        QVERIFY(!m_audio->isDeviceListLoaded());
        QVERIFY(!m_audio->isDeviceListLoading());
    } else {
        // Once every read settles, the driver is back on ALSA and the choices are the stored ones;
        // view-model input index 1 matches the first entry of the audio device's own input list.
        QTRY_VERIFY_WITH_TIMEOUT(m_audio->isDeviceListLoaded() && settled(), listWaitMs);
        QCOMPARE(m_vm->driverNames().value(m_vm->driverIndex()), QStringLiteral("ALSA"));
        if (storedDriver >= 0)
            QCOMPARE(m_vm->driverIndex(), storedDriver);
        QCOMPARE(m_vm->inputIndex(), 1);
        QCOMPARE(m_vm->outputHeadphoneIndex(), 0);
        QCOMPARE(m_vm->outputSpeakerIndex(), 2);
        QCOMPARE(m_audio->selectedInputDevice(), m_audio->inputDevices().at(0).index);
        QCOMPARE(m_audio->speakerName(), AlsaDeviceFixture::nullDevice());
        QCOMPARE(m_audio->headphoneName(), defaultName);
    }
    m_vm.reset();
    m_audio.reset();
}

// Lists read without their devices (none here: no microphone, no output)
// are read again as the voice tab opens, or before a choice is made in it,
// not only a first time.
void tst_VoiceSettingsViewModel::incompleteListsAreReadAgain_data()
{
    QTest::addColumn<int>("action");
    QTest::newRow("voice tab opened") << 0;
    QTest::newRow("input chosen") << 1;
    QTest::newRow("speaker chosen") << 2;
}

void tst_VoiceSettingsViewModel::incompleteListsAreReadAgain()
{
    QFETCH(int, action);
    // With no fixture devices, the read completes but is marked incomplete.
    AlsaDeviceFixture alsa(AlsaDeviceFixture::Devices::None);
    makeViewModel();
    m_vm->ensureDeviceListLoaded();
    QTRY_VERIFY_WITH_TIMEOUT(m_audio->isDeviceListLoaded() && !m_audio->isDeviceListLoading(), listWaitMs);
    QVERIFY(m_audio->isDeviceListIncomplete());
    // Each action must start a new read straight away, since loading is checked right after with
    // no wait.
    if (action == 0)
        m_vm->ensureDeviceListLoaded();
    else if (action == 1)
        m_vm->setInput(0);
    else
        m_vm->setOutputSpeaker(0);
    QVERIFY2(m_audio->isDeviceListLoading(), "the incomplete lists were not read again");
    QTRY_VERIFY_WITH_TIMEOUT(!m_audio->isDeviceListLoading(), listWaitMs);
    // The view model and the audio device go before the fixture removes its devices.
    m_vm.reset();
    m_audio.reset();
}

QTEST_GUILESS_MAIN(tst_VoiceSettingsViewModel)
#include "tst_VoiceSettingsViewModel.moc"

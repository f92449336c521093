// Qt Quick tests of the settings, voice service, messages and simulator pages against the
// real view models. The harness gives each test fresh view models over a
// temporary config.ini, ALSA plug-in audio devices and a hand-driven input
// source, and lets QML drive what the main window's wiring and the voice
// session would do (traffic feeds, network state, voice client signals).
#include "core/AppConfig.h"
#include "core/SettingKey.h"
#include "input/PttHandler.h"
#include "input/PttKey.h"
#include "input/PttService.h"
#include "model/Controller.h"
#include "model/RadioStackState.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/DeviceThreadHold.h"
#include "peers/FakeGlobalInputSource.h"
#include "peers/ScopedEnvironment.h"
#include "peers/SharedConfigFolder.h"
#include "peers/TestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/VoiceViewModels.h"
#include "ui/backend/BackendModule.h"
#include "ui/viewmodel/MessagesPageViewModel.h"
#include "ui/viewmodel/SimulatorPageViewModel.h"
#include "ui/viewmodel/SnapshotArgs.h"
#include "ui/viewmodel/SettingsViewModel.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "ui/viewmodel/VoiceSettingsViewModel.h"
#include "voice/AudioDevice.h"
#include "voice/AudioHandler.h"
#include "voice/VoiceClient.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>

#include <memory>
#include <utility>
#include <variant>

using namespace tarn;

namespace {

// ALSA's host-API type id, so the device lists come from the plug-in devices.
constexpr int alsaType = 8;

class Harness : public QObject {
    Q_OBJECT

public:
    Harness(QQmlEngine *engine, test::FakeGlobalInputSource *const *source)
        : m_engine(engine)
        , m_source(source)
    {
    }
    ~Harness() override
    {
        releaseAudioDeviceThread();
        dropVoice();
    }

    Q_INVOKABLE void setBackend(const QString &name, QObject *value)
    {
        m_engine->rootContext()->setContextProperty(name, value);
    }

    // --- messages -------------------------------------------------------

    Q_INVOKABLE QObject *newMessages()
    {
        setBackend(QStringLiteral("messagesBackend"), nullptr);
        delete m_messages;
        m_messages = new ui::MessagesPageViewModel(this);
        setBackend(QStringLiteral("messagesBackend"), m_messages);
        return m_messages;
    }
    Q_INVOKABLE void setNetworkConnected(bool connected) { m_messages->setNetworkConnected(connected); }
    Q_INVOKABLE void serverMessage(const QString &text) { m_messages->onServerMessageReceived(text); }
    Q_INVOKABLE void systemMessage(const QString &text) { m_messages->appendSystemMessage(text); }
    Q_INVOKABLE void privateReceived(const QString &from, const QString &text)
    {
        m_messages->onPrivateMessageReceived(from, text);
    }
    Q_INVOKABLE void privateSent(const QString &to, const QString &text) { m_messages->onPrivateMessageSent(to, text); }
    Q_INVOKABLE void broadcast(const QString &from, const QString &text)
    {
        m_messages->onBroadcastMessageReceived(from, text);
    }
    Q_INVOKABLE void radio(const QString &from, const QString &text, const QStringList &frequencies, bool isDirect)
    {
        m_messages->onRadioMessage(from, text, frequencies, isDirect);
    }
    Q_INVOKABLE void wallopSent(const QString &text) { m_messages->onWallopSent(text); }
    Q_INVOKABLE void selcal(const QString &from, const QStringList &frequencies)
    {
        m_messages->onSelcalAlert(from, frequencies);
    }
    Q_INVOKABLE void controller(const QString &callsign, int frequencyKhz, const QString &name)
    {
        model::Controller station;
        station.callsign = callsign;
        station.frequency = quint32(frequencyKhz);
        station.normalizedFrequency = quint32(frequencyKhz);
        station.realName = name;
        station.isValidAtc = true;
        m_messages->onControllerChanged(station);
    }

    // --- simulator ------------------------------------------------------

    Q_INVOKABLE QObject *newSimulator(const QString &family)
    {
        setBackend(QStringLiteral("simulatorBackend"), nullptr);
        delete m_simulator;
        m_simulator = new ui::SimulatorPageViewModel(this);
        m_simulator->updateSimulatorFamily(family);
        setBackend(QStringLiteral("simulatorBackend"), m_simulator);
        return m_simulator;
    }
    // What the wiring hands the page: the session's connection state, the
    // bridge's link, whether the session has a live aircraft, and a snapshot
    // (the given values over a quiet default).
    Q_INVOKABLE void simulatorState(bool connected, const QString &text)
    {
        m_simulator->setSimulatorState(connected, text);
    }
    Q_INVOKABLE void simulatorLink(bool up) { m_simulator->setSimulatorLinkUp(up); }
    Q_INVOKABLE void aircraftDataLive(bool live) { m_simulator->setAircraftDataLive(live); }
    // The bridge's word that its simulator's flight stopped or runs.
    Q_INVOKABLE void flightRunning(bool running) { m_simulator->setSimulatorFlightRunning(running); }
    Q_INVOKABLE void snapshot(const QVariantMap &values)
    {
        test::SnapshotArgs args;
        const auto number = [&values](const char *name, double &field) {
            if (values.contains(QLatin1String(name)))
                field = values.value(QLatin1String(name)).toDouble();
        };
        args.simConnected = values.value(QStringLiteral("simConnected"), true).toBool();
        number("latitude", args.latitude);
        number("longitude", args.longitude);
        number("altitudeMslM", args.altitudeMslM);
        number("altitudeAglM", args.altitudeAglM);
        number("altitudePressure", args.altitudePressure);
        number("pitch", args.pitch);
        number("heading", args.heading);
        number("bank", args.bank);
        number("latitudeVelocity", args.latitudeVelocity);
        number("longitudeVelocity", args.longitudeVelocity);
        number("altitudeVelocity", args.altitudeVelocity);
        number("headingVelocity", args.headingVelocity);
        number("groundSpeed", args.groundSpeed);
        number("noseWheelAngle", args.noseWheelAngle);
        number("flapsRatio", args.flapsRatio);
        number("speedbrakeRatio", args.speedbrakeRatio);
        args.applyTo(*m_simulator);
    }
    // The bridge's traffic snapshot and mapping status, as the session relays them.
    Q_INVOKABLE void traffic(const QVariantList &contacts) { m_simulator->onTrafficSnapshotUpdated(contacts); }
    Q_INVOKABLE void mappingStatus(const QString &text) { m_simulator->onTrafficMappingStatusUpdated(text); }

    // --- settings and voice ---------------------------------------------

    // Fresh settings and voice settings view models (and a fresh voice service
    // view model over the same services) after config.ini got the given values.
    Q_INVOKABLE void newVoiceSettings(const QVariantMap &config)
    {
        dropVoice();
        auto &store = AppConfig::instance();
        for (const auto &key : settingKeys::all())
            std::visit([&store](const auto *k) { store.reset(*k); }, key);
        store.set(settingKeys::voiceDriver, alsaType);
        for (auto it = config.cbegin(); it != config.cend(); ++it)
            setConfig(it.key(), it.value());
        m_vm = std::make_unique<test::VoiceViewModels>();
    }
    Q_INVOKABLE QObject *settings() const { return m_vm ? m_vm->settings.get() : nullptr; }
    Q_INVOKABLE QObject *voiceSettings() const { return m_vm ? m_vm->voiceSettings.get() : nullptr; }
    Q_INVOKABLE QObject *voice() const { return m_vm ? m_vm->voice.get() : nullptr; }
    Q_INVOKABLE bool deviceListLoaded() const { return m_vm && m_vm->audioDevice->isDeviceListLoaded(); }
    // A choice as the audio device list holds it: "driver" (its type id),
    // "input", "headphone" or "speaker" (the device's name).
    Q_INVOKABLE QString audioChoice(const QString &kind) const
    {
        const voice::AudioDevice &devices = *m_vm->audioDevice;
        if (kind == QLatin1String("driver"))
            return QString::number(devices.driverType());
        if (kind == QLatin1String("input"))
            return devices.inputName();
        return kind == QLatin1String("headphone") ? devices.headphoneName() : devices.speakerName();
    }
    // The key the push-to-talk service listens for, and how the page names a key.
    Q_INVOKABLE QString boundPttKey() const { return m_vm->ptt->boundKey().text; }
    Q_INVOKABLE QString pttKeyName(const QString &key) const
    {
        return input::pttKeyDisplayName(input::PttKey{key});
    }
    // The audio device thread kept busy until released, as a sound server
    // that does not answer keeps it: the device lists wait meanwhile.
    Q_INVOKABLE void holdAudioDeviceThread()
    {
        m_deviceThreadHold.reset();
        m_deviceThreadHold = std::make_unique<test::DeviceThreadHold>(test::DeviceThreadHold::Kind::Asleep);
    }
    Q_INVOKABLE void releaseAudioDeviceThread()
    {
        if (m_deviceThreadHold)
            m_deviceThreadHold->release();
        m_deviceThreadHold.reset();
    }
    Q_INVOKABLE int soundWaitMs() const { return int(10000 * test::instrumentedSlowdown); }

    // A new empty folder in the test's temporary folder, by absolute path.
    Q_INVOKABLE QString makeDirectory(const QString &name) const { return test::makeEmptyDirectory(name); }

    // config.ini made impossible to write, even for root: a folder takes the
    // file's place. The values stay readable from the store's memory.
    Q_INVOKABLE bool blockConfigFile(bool blocked)
    {
        const QString path = QDir(AppConfig::instance().applicationDirectory()).filePath(QStringLiteral("config.ini"));
        if (!blocked)
            return QDir(path).removeRecursively();
        QFile::remove(path);
        return QDir().mkpath(path);
    }

    // config.ini changed by hand while the program runs: the line that starts
    // with the given text (a "Key=") is replaced.
    Q_INVOKABLE bool editConfigByHand(const QString &start, const QString &line) const
    {
        const QString path = QDir(AppConfig::instance().applicationDirectory()).filePath(QStringLiteral("config.ini"));
        return test::editByHand(path, {{start.toUtf8(), line.toUtf8()}});
    }

    // config.ini's path, as a failed save names it.
    Q_INVOKABLE QString configPath() const
    {
        return QDir::toNativeSeparators(
            QDir(AppConfig::instance().applicationDirectory()).filePath(QStringLiteral("config.ini")));
    }

    // A settings value as the store returns it.
    Q_INVOKABLE QVariant config(const QString &name) const
    {
        QVariant result;
        for (const auto &key : settingKeys::all())
            std::visit(
                [&](const auto *k) {
                    if (QLatin1String(k->key) == name)
                        result = QVariant::fromValue(AppConfig::instance().get(*k));
                },
                key);
        return result;
    }
    Q_INVOKABLE void setConfig(const QString &name, const QVariant &value)
    {
        for (const auto &key : settingKeys::all())
            std::visit(
                [&](const auto *k) {
                    using Value = std::decay_t<decltype(AppConfig::instance().get(*k))>;
                    if (QLatin1String(k->key) == name)
                        AppConfig::instance().set(*k, value.value<Value>());
                },
                key);
    }

    // A key of the hand-driven global input source.
    Q_INVOKABLE void key(int virtualKey, bool down)
    {
        if (*m_source)
            (*m_source)->key(virtualKey, down);
    }

    // What the voice session reports.
    Q_INVOKABLE void voiceState(int state)
    {
        Q_EMIT m_vm->voiceClient->connectionStateChanged(voice::ConnectionState(state));
    }
    Q_INVOKABLE void voiceSent(int percent, double db)
    {
        Q_EMIT m_vm->voiceClient->voiceDataSent(voice::VolumeInfo{float(db), percent});
    }
    Q_INVOKABLE void voiceReceived(const QString &callsign, int frequencyKhz, int percent, double db)
    {
        Q_EMIT m_vm->voiceClient->voiceDataReceived(callsign, frequencyKhz, voice::VolumeInfo{float(db), percent});
    }
    Q_INVOKABLE void voiceError(const QString &text) { Q_EMIT m_vm->voiceClient->errorOccurred(text); }
    // The server's welcome came: the session's streams are being started.
    Q_INVOKABLE void voiceStreamsStarting() { Q_EMIT m_vm->voiceClient->streamsStarting(); }
    // A stream of the session that did not open (0 input, 1 headphones, 2 speaker), as the engine reports it.
    Q_INVOKABLE void deviceOpenFailed(int stream, const QString &deviceName)
    {
        Q_EMIT m_vm->voiceClient->audioHandler()->deviceOpenFailed(stream, deviceName);
    }
    Q_INVOKABLE void radios(int com1Khz, int com1StandbyKhz, bool com1Tx, bool com1Rx, int com1Volume, int com2Khz,
                            bool com2Rx)
    {
        model::RadioStackState state;
        state.com1Frequency = quint32(com1Khz);
        state.com1StandbyFrequency = quint32(com1StandbyKhz);
        state.com1TransmitEnabled = com1Tx;
        state.com1ReceiveEnabled = com1Rx;
        state.com1Volume = com1Volume;
        state.com2Frequency = quint32(com2Khz);
        state.com2ReceiveEnabled = com2Rx;
        state.com2Volume = 100;
        m_vm->voice->radioStackUpdate(state);
    }
    // The bridge's link as the main window's wiring passes it to the voice page.
    Q_INVOKABLE void voiceSimulatorLink(bool up) { m_vm->voice->setSimulatorLinkUp(up); }

private:
    void dropVoice() { m_vm.reset(); }

    QQmlEngine *m_engine;
    test::FakeGlobalInputSource *const *m_source;
    QPointer<ui::MessagesPageViewModel> m_messages;
    QPointer<ui::SimulatorPageViewModel> m_simulator;
    std::unique_ptr<test::VoiceViewModels> m_vm;
    std::unique_ptr<test::DeviceThreadHold> m_deviceThreadHold;
};

} // namespace

int main(int argc, char **argv)
{
    ui::backend::keepModuleLinked();
    // A long folder name, as a pilot may keep the program in: the paths the
    // pages show (a failed save names config.ini) are long.
    test::VoiceTestEnvironment environment(QStringLiteral("TarnClient 联飞客户端 - the copy a pilot keeps in a long-named folder"));
    static test::FakeGlobalInputSource *source = nullptr;
    input::PttHandler::setInputSourceFactory([] {
        auto made = std::make_unique<test::FakeGlobalInputSource>();
        source = made.get();
        return made;
    });

    tarn::test::QuickTestSetup setup([](QQmlEngine *engine) {
        auto *harness = new Harness(engine, &source);
        harness->setParent(engine);
        QQmlContext *context = engine->rootContext();
        for (const char *name : {"dashboardBackend", "simulatorBackend", "serverBackend", "messagesBackend",
                                 "settingsBackend", "voiceSettingsBackend", "voiceBackend"})
            context->setContextProperty(QString::fromLatin1(name), nullptr);
        context->setContextProperty(QStringLiteral("harness"), harness);
    });
    return tarn::test::runQuickTests(argc, argv, "QmlPages", QUICK_TEST_SOURCE_DIR, setup);
}

#include "tst_QmlPages.moc"

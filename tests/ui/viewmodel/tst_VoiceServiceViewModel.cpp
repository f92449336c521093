// Voice service view model on a real voice session (VoiceClient against
// FakeVoiceServer), a push-to-talk service with a hand-driven input source and
// the audio device list: states and their texts, the radios, the hold timers
// of the TX/RX indicators, the error log, push-to-talk and the device tests
// against the state rules. Outputs run without a device where sound is
// inspected; no test needs a sound card.
#include "core/AppConfig.h"
#include "input/PttHandler.h"
#include "input/PttService.h"
#include "network/ApiService.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakeGlobalInputSource.h"
#include "peers/FakeRestBackend.h"
#include "peers/FakeVoiceServer.h"
#include "peers/LogCapture.h"
#include "peers/ScopedEnvironment.h"
#include "peers/SignalRecorder.h"
#include "peers/TestSupport.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "voice/AudioDevice.h"
#include "voice/AudioHandler.h"
#include "voice/OpusEncoder.h"
#include "voice/VoiceClient.h"
#include "voice/VoicePacket.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <cmath>
#include <memory>

using namespace tarn;
using tarn::test::FakeRestBackend;
using tarn::test::FakeVoiceServer;
using tarn::test::SignalRecorder;
using tarn::ui::VoiceServiceViewModel;
using voice::ConnectionState;
using voice::VolumeInfo;
using namespace Qt::StringLiterals;

namespace {

// Waits for work on the audio device thread only catch a hang.
constexpr int soundWaitMs = int(10000 * tarn::instrumentedSlowdown);

constexpr int rightCtrl = 0xA3;
// Qt's coarse timers may fire up to 5 % early.
constexpr qint64 minimumHoldMs = VoiceServiceViewModel::holdMs * 95 / 100;

QByteArray voiceDatagram(const std::string &callsign, int frequency)
{
    voice::OpusEncoder encoder;
    std::vector<int16_t> pcm(960);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(12000 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    const auto bytes = voice::encodeVoicePacket(99, 0, frequency, callsign, encoder.encode(pcm.data(), 960));
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

class tst_VoiceServiceViewModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initialValues();
    void stateTexts_data();
    void stateTexts();
    void radioStack_data();
    void radioStack();
    void volumesAndLoopbackTarget();
    void eventLogCapAndOrder();
    void connectErrorLifetime_data();
    void connectErrorLifetime();
    void holdTimers();
    void pushToTalk();
    void microphoneTestRules();
    void conflictTestRules();
    void deviceTestsWithoutDevices();
    void lateDeviceTestReports_data();
    void lateDeviceTestReports();
    void sessionAgainstTheVoiceServer();
    void serverClosesTheLink_data();
    void serverClosesTheLink();
    void noVoiceServer();
    void devicesBeingOpenedHint_data();
    void devicesBeingOpenedHint();
    void devicesBeingOpenedHintInASession();
    void incompleteListsAreReadAgain_data();
    void incompleteListsAreReadAgain();
    void deviceWarningGoesOnceItsStreamOpens();

private:
    VoiceServiceViewModel &vm() { return *m_vm; }
    void emitState(ConnectionState state) { Q_EMIT m_client->connectionStateChanged(state); }

    test::ScopedEnvironment m_environment;
    test::AlsaDeviceFixture m_alsa{test::AlsaDeviceFixture::Devices::None};
    std::unique_ptr<FakeRestBackend> m_backend;
    test::FakeGlobalInputSource *m_source = nullptr;
    std::unique_ptr<input::PttService> m_ptt;
    std::unique_ptr<voice::AudioDevice> m_audioDevice;
    std::unique_ptr<voice::VoiceClient> m_client;
    std::unique_ptr<VoiceServiceViewModel> m_vm;
};

void tst_VoiceServiceViewModel::initTestCase()
{
    AppConfig::setApplicationDirectoryOverride(test::makeEmptyDirectory(QStringLiteral("app")));
    AppConfig::instance();
    m_environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
    // The process-wide REST client reads its backend once, on first use.
    m_backend = std::make_unique<FakeRestBackend>();
    m_environment.set("TARN_API_URL", m_backend->rootUrl().toUtf8());
    input::PttHandler::setInputSourceFactory([this] {
        auto source = std::make_unique<test::FakeGlobalInputSource>();
        m_source = source.get();
        return source;
    });
}

void tst_VoiceServiceViewModel::init()
{
    m_ptt = std::make_unique<input::PttService>();
    m_audioDevice = std::make_unique<voice::AudioDevice>();
    m_client = std::make_unique<voice::VoiceClient>();
    m_client->setCid(1234567);
    m_vm = std::make_unique<VoiceServiceViewModel>(m_client.get(), m_ptt.get(), m_audioDevice.get());
}

void tst_VoiceServiceViewModel::cleanup()
{
    m_vm.reset();
    m_client.reset();
    m_audioDevice.reset();
    m_ptt.reset();
}

void tst_VoiceServiceViewModel::initialValues()
{
    const QVariantMap expected{
        // No bridge is connected to a simulator yet: no radio is known.
        {"connected", false},        {"connectionStateText", "未连接"}, {"com1Freq", "--"},
        {"com1TX", false},           {"com1RX", false},                {"com1Volume", 1.0},
        {"com2Freq", "--"},          {"com2TX", false},                {"com2RX", false},
        {"com2Volume", 1.0},         {"eventLog", QVariantList()},     {"pttActive", false},
        {"sending", false},          {"receiving", false},             {"micTesting", false},
        {"loopbackTarget", 0},       {"conflictTesting", false},       {"inputLevel", 0.0},
        {"inputDb", -96.0},          {"outputLevel", 0.0},             {"outputDb", -96.0},
        {"callsign", ""},            {"lastReceiveFreq", 0.0},         {"lastReceiveCallsign", ""},
        {"deviceWarning", ""},       {"connectError", ""},             {"connectHint", ""},
    };
    QCOMPARE(vm().metaObject()->propertyCount() - vm().metaObject()->propertyOffset(), int(expected.size()));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(vm().property(it.key().toLatin1()), it.value());
}

void tst_VoiceServiceViewModel::stateTexts_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("text");
    QTest::newRow("disconnected") << 0 << false << "未连接";
    QTest::newRow("connecting") << 1 << false << "连接中...";
    QTest::newRow("connected") << 2 << true << "已连接";
    QTest::newRow("authenticating") << 3 << true << "认证中...";
    QTest::newRow("ready") << 4 << true << "就绪";
    QTest::newRow("out of range") << 9 << false << "未知状态";
}

void tst_VoiceServiceViewModel::stateTexts()
{
    QFETCH(int, state);
    QFETCH(bool, connected);
    QFETCH(QString, text);
    SignalRecorder recorder(m_vm.get());
    emitState(ConnectionState(state));
    QCOMPARE(vm().connected(), connected);
    QCOMPARE(vm().connectionStateText(), text);
    // Only a ready session has a callsign (this client has had no welcome).
    QCOMPARE(vm().callsign(), state == 4 ? QString() : QStringLiteral("Unknown"));
    QCOMPARE(recorder.take(), QStringList{"connectStateChanged"});
}

void tst_VoiceServiceViewModel::radioStack_data()
{
    QTest::addColumn<quint32>("active");
    QTest::addColumn<quint32>("standby");
    QTest::addColumn<qint32>("volume");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("com2Text"); // COM2 has the two frequencies the other way round
    QTest::addColumn<double>("shownVolume");
    QTest::newRow("usual") << 122800u << 118025u << 80 << "122.8 MHz / 118.025 MHz" << "118.025 MHz / 122.8 MHz"
                           << 0.8;
    // 0 is a frequency the simulator did not give: MSFS fills no standby.
    QTest::newRow("zero") << 0u << 0u << 0 << "--" << "--" << 0.0;
    QTest::newRow("no standby") << 122800u << 0u << 100 << "122.8 MHz / --" << "-- / 122.8 MHz" << 1.0;
    QTest::newRow("whole MHz") << 121000u << 121500u << 100 << "121 MHz / 121.5 MHz" << "121.5 MHz / 121 MHz" << 1.0;
    QTest::newRow("odd volume") << 135975u << 199998u << 33 << "135.975 MHz / 199.998 MHz"
                                << "199.998 MHz / 135.975 MHz" << 0.33;
}

void tst_VoiceServiceViewModel::radioStack()
{
    QFETCH(quint32, active);
    QFETCH(quint32, standby);
    QFETCH(qint32, volume);
    QFETCH(QString, text);
    QFETCH(QString, com2Text);
    QFETCH(double, shownVolume);
    model::RadioStackState state;
    state.com1Frequency = active;
    state.com1StandbyFrequency = standby;
    state.com1TransmitEnabled = true;
    state.com1ReceiveEnabled = false;
    state.com1Volume = volume;
    state.com2Frequency = standby;
    state.com2StandbyFrequency = active;
    state.com2TransmitEnabled = false;
    state.com2ReceiveEnabled = true;
    state.com2Volume = 100 - volume;

    vm().setSimulatorLinkUp(true);
    SignalRecorder recorder(m_vm.get());
    QVERIFY(QMetaObject::invokeMethod(m_vm.get(), "radioStackUpdate", Q_ARG(tarn::model::RadioStackState, state)));
    vm().radioStackUpdate(state); // unchanged: announced again
    QCOMPARE(recorder.take(), (QStringList{"com1InfoChanged", "com2InfoChanged", "com1InfoChanged", "com2InfoChanged"}));
    QCOMPARE(vm().com1Freq(), text);
    QVERIFY(vm().com1TX());
    QVERIFY(!vm().com1RX());
    QCOMPARE(vm().com1Volume(), shownVolume);
    QVERIFY(!vm().com2TX());
    QVERIFY(vm().com2RX());
    QCOMPARE(vm().com2Volume(), (100 - volume) / 100.0);
    QCOMPARE(vm().com2Freq(), com2Text);

    // The bridge is down: its last radios are no current ones, neither their
    // frequencies nor their switches. The volumes stay; the rest comes back
    // with the bridge.
    vm().setSimulatorLinkUp(false);
    vm().setSimulatorLinkUp(false);
    QCOMPARE(recorder.take(), (QStringList{"com1InfoChanged", "com2InfoChanged"}));
    QCOMPARE(vm().com1Freq(), QStringLiteral("--"));
    QCOMPARE(vm().com2Freq(), QStringLiteral("--"));
    QVERIFY(!vm().com1TX());
    QVERIFY(!vm().com2RX());
    QCOMPARE(vm().com1Volume(), shownVolume);
    vm().radioStackUpdate(state);
    QCOMPARE(vm().com1Freq(), QStringLiteral("--"));
    QVERIFY(!vm().com1TX());
    vm().setSimulatorLinkUp(true);
    QCOMPARE(vm().com1Freq(), text);
    QVERIFY(vm().com1TX());
    QVERIFY(vm().com2RX());
}

void tst_VoiceServiceViewModel::volumesAndLoopbackTarget()
{
    SignalRecorder recorder(m_vm.get());
    QVERIFY(vm().setProperty("com1Volume", -0.1));
    QCOMPARE(vm().com1Volume(), 1.0);
    QVERIFY(vm().setProperty("com1Volume", 1.5));
    QVERIFY(vm().setProperty("com1Volume", 1.5));
    QCOMPARE(vm().com1Volume(), 1.5);
    QVERIFY(vm().setProperty("com2Volume", -3.0));
    QVERIFY(vm().setProperty("com2Volume", 0.0));
    QCOMPARE(vm().com2Volume(), 0.0);
    QVERIFY(vm().setProperty("loopbackTarget", 1));
    QVERIFY(vm().setProperty("loopbackTarget", 1));
    QCOMPARE(vm().loopbackTarget(), 1);
    QVERIFY(vm().setProperty("loopbackTarget", 256 + 1)); // one byte
    QCOMPARE(vm().loopbackTarget(), 1);
    QCOMPARE(recorder.take(), (QStringList{"com1InfoChanged", "com1InfoChanged", "com2InfoChanged",
                                           "voiceTestingChanged", "voiceTestingChanged", "voiceTestingChanged"}));
}

void tst_VoiceServiceViewModel::eventLogCapAndOrder()
{
    QSignalSpy changed(m_vm.get(), &VoiceServiceViewModel::eventLogChanged);
    for (int i = 1; i <= 101; ++i)
        Q_EMIT m_client->errorOccurred(QStringLiteral("e%1 %2").arg(i));
    QCOMPARE(changed.count(), 101);
    const QVariantList log = vm().eventLog();
    QCOMPARE(log.size(), VoiceServiceViewModel::maxEventLogRows);
    QCOMPARE(log.first().toMap().value("text").toString(), QStringLiteral("ERROR: e101 %2"));
    QCOMPARE(log.last().toMap().value("text").toString(), QStringLiteral("ERROR: e2 %2")); // e1 pushed out
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    QVERIFY(time.match(log.first().toMap().value("time").toString()).hasMatch());
    QCOMPARE(log.first().toMap().keys(), (QStringList{"text", "time"}));
}

// A refused connect leaves its reason for the page's state area beside the
// connect button (and its row in the log); the next connect, however it
// starts, and a session come up take it away, the attempt's end does not.
void tst_VoiceServiceViewModel::connectErrorLifetime_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("kept");
    QTest::newRow("attempt ends") << "disconnected" << true;
    QTest::newRow("next connect clicked") << "connect" << false;
    QTest::newRow("connect started elsewhere") << "connecting" << false;
    QTest::newRow("session ready") << "ready" << false;
}

void tst_VoiceServiceViewModel::connectErrorLifetime()
{
    QFETCH(QString, step);
    QFETCH(bool, kept);
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    m_client->networkHandler().setServerAddress({QStringLiteral("127.0.0.1"), port, port});

    const QString refusal =
        QStringLiteral("音频设备仍未停止（声音服务可能无响应），暂时无法连接语音；请在设备恢复后重新连接");
    QSignalSpy changed(m_vm.get(), &VoiceServiceViewModel::connectErrorChanged);
    Q_EMIT m_client->errorOccurred(refusal);
    QCOMPARE(vm().connectError(), refusal);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(vm().eventLog().first().toMap().value("text").toString(), "ERROR: "_L1 + refusal);

    if (step == "connect"_L1) {
        vm().connectToVoiceServer();
        // Gone as the attempt starts, before anything of it comes back.
        QCOMPARE(vm().connectError(), QString());
        QCOMPARE(changed.count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(vm().connectionStateText(), QStringLiteral("未连接"), 10000);
    } else {
        emitState(step == "disconnected"_L1 ? ConnectionState::Disconnected
                  : step == "connecting"_L1 ? ConnectionState::Connecting
                                            : ConnectionState::Ready);
        QCOMPARE(vm().connectError(), kept ? refusal : QString());
        QCOMPARE(changed.count(), kept ? 1 : 2);
    }
    QCOMPARE(vm().eventLog().last().toMap().value("text").toString(), "ERROR: "_L1 + refusal);
}

void tst_VoiceServiceViewModel::holdTimers()
{
    SignalRecorder recorder(m_vm.get());
    QElapsedTimer clock;
    clock.start();
    Q_EMIT m_client->voiceDataSent(VolumeInfo{-12.5f, 70});
    Q_EMIT m_client->voiceDataReceived(QStringLiteral("CES123"), 122800, VolumeInfo{-20.0f, 40});
    QVERIFY(vm().sending());
    QVERIFY(vm().receiving());
    QCOMPARE(vm().inputLevel(), 70.0);
    QCOMPARE(vm().inputDb(), -12.5);
    QCOMPARE(vm().outputLevel(), 40.0);
    QCOMPARE(vm().outputDb(), -20.0);
    QCOMPARE(vm().lastReceiveCallsign(), QStringLiteral("CES123"));
    QCOMPARE(vm().lastReceiveFreq(), 122.8);
    QCOMPARE(recorder.take(), (QStringList{"sendingChanged", "inputLevelChanged", "receivingChanged",
                                           "outputLevelChanged"}));

    // A second packet restarts the send timer: it falls back a full hold
    // after the last packet, not after the first.
    QTest::qWait(40);
    const qint64 second = clock.elapsed();
    Q_EMIT m_client->voiceDataSent(VolumeInfo{-10.0f, 75});
    QTRY_VERIFY_WITH_TIMEOUT(!vm().receiving(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!vm().sending(), 2000);
    QVERIFY(clock.elapsed() - second >= minimumHoldMs);
    QCOMPARE(vm().inputLevel(), 0.0);
    QCOMPARE(vm().inputDb(), -96.0);
    QCOMPARE(vm().outputLevel(), 0.0);
    QCOMPARE(vm().outputDb(), -96.0);
    QCOMPARE(vm().lastReceiveCallsign(), QStringLiteral("CES123")); // kept
    const QStringList fell = recorder.take();
    QCOMPARE(fell.count("receivingChanged"), 1);
    QCOMPARE(fell.count("outputLevelChanged"), 1);
    if (second < minimumHoldMs) // the first timer was still running
        QCOMPARE(fell.count("sendingChanged"), 2);
}

void tst_VoiceServiceViewModel::pushToTalk()
{
    voice::AudioHandler *audio = m_client->audioHandler();
    audio->headphoneOutput().startWithoutDevice({48000, 1, 960, 0, false});
    const auto &headphones = audio->headphoneOutput();
    QSignalSpy ptt(m_vm.get(), &VoiceServiceViewModel::pttActiveChanged);

    // From the page: each change reaches the voice client once (its press
    // and release tones show it).
    vm().setPtt(true);
    vm().setPtt(true);
    QVERIFY(vm().pttActive());
    QCOMPARE(ptt.count(), 1);
    QCOMPARE(headphones.queuedToneBlocks(), 1);
    vm().setPtt(false);
    vm().setPtt(false);
    QCOMPARE(ptt.count(), 2);
    QCOMPARE(headphones.queuedToneBlocks(), 2);

    // From the bound key, through the push-to-talk service.
    m_ptt->setBoundKey(QStringLiteral("kb:163"));
    QVERIFY(m_source);
    m_source->key(rightCtrl, true);
    QVERIFY(vm().pttActive());
    QCOMPARE(ptt.count(), 3);
    QCOMPARE(headphones.queuedToneBlocks(), 3);
    m_source->key(rightCtrl, false);
    QVERIFY(!vm().pttActive());
    QCOMPARE(ptt.count(), 4);
}

void tst_VoiceServiceViewModel::microphoneTestRules()
{
    QVERIFY(!m_audioDevice->isDeviceListLoaded());
    SignalRecorder recorder(m_vm.get());
    vm().startMicTest();
    voice::AudioHandler *audio = m_client->audioHandler();
    QTRY_VERIFY_WITH_TIMEOUT(m_audioDevice->isDeviceListLoaded(), int(10000 * test::instrumentedSlowdown));
    QVERIFY(vm().micTesting());
    QVERIFY(audio->isTestActive());
    QCOMPARE(recorder.take(), QStringList{"voiceTestingChanged"});
    vm().startMicTest(); // already running
    QVERIFY(recorder.take().isEmpty());

    // While the test runs the meters follow the engine.
    Q_EMIT audio->inputVolumeChanged(VolumeInfo{-30.0f, 45});
    Q_EMIT audio->outputVolumeChanged(VolumeInfo{-33.0f, 41});
    QCOMPARE(vm().inputLevel(), 45.0);
    QCOMPARE(vm().inputDb(), -30.0);
    QCOMPARE(vm().outputLevel(), 41.0);
    QCOMPARE(recorder.take(), (QStringList{"inputLevelChanged", "outputLevelChanged"}));

    vm().stopMicTest();
    QVERIFY(!vm().micTesting());
    QVERIFY(!audio->isTestActive());
    QCOMPARE(vm().inputLevel(), 0.0);
    QCOMPARE(vm().outputDb(), -96.0);
    QCOMPARE(recorder.take(), (QStringList{"voiceTestingChanged", "inputLevelChanged", "outputLevelChanged"}));
    vm().stopMicTest(); // not running
    Q_EMIT audio->inputVolumeChanged(VolumeInfo{-30.0f, 45}); // ignored now
    QCOMPARE(vm().inputLevel(), 0.0);
    QVERIFY(recorder.take().isEmpty());

    // A session that starts ends the test; while it runs no test starts.
    vm().setLoopbackTarget(1);
    vm().startMicTest();
    QVERIFY(audio->isTestActive());
    recorder.take();
    emitState(ConnectionState::Connecting);
    QVERIFY(!vm().micTesting());
    QVERIFY(!audio->isTestActive());
    QCOMPARE(recorder.take(), (QStringList{"voiceTestingChanged", "inputLevelChanged", "outputLevelChanged",
                                           "connectStateChanged"}));
    for (ConnectionState state : {ConnectionState::Connecting, ConnectionState::Connected, ConnectionState::Ready}) {
        emitState(state);
        vm().startMicTest();
        QVERIFY(!vm().micTesting());
    }
    QVERIFY(!audio->isTestActive());
    emitState(ConnectionState::Disconnected);
    vm().startMicTest();
    QVERIFY(vm().micTesting());
    vm().stopMicTest();
    QTRY_COMPARE_WITH_TIMEOUT(audio->pendingTasks(), 0, soundWaitMs);
}

void tst_VoiceServiceViewModel::conflictTestRules()
{
    SignalRecorder recorder(m_vm.get());
    vm().startPlayConflict();
    voice::AudioHandler *audio = m_client->audioHandler();
    QTRY_VERIFY_WITH_TIMEOUT(m_audioDevice->isDeviceListLoaded(), int(10000 * test::instrumentedSlowdown));
    QVERIFY(vm().conflictTesting());
    QVERIFY(audio->isConflictTestRunning());
    vm().startPlayConflict(); // started again
    QCOMPARE(recorder.take(), (QStringList{"voiceTestingChanged", "voiceTestingChanged"}));

    vm().stopPlayConflict();
    QVERIFY(!vm().conflictTesting());
    QVERIFY(!audio->isConflictTestRunning());
    QCOMPARE(recorder.take(), (QStringList{"voiceTestingChanged", "inputLevelChanged", "outputLevelChanged"}));

    // The tone never outlives the disconnected state: a session that starts
    // stops it, and no new one starts until the session ends.
    vm().startPlayConflict();
    recorder.take();
    emitState(ConnectionState::Connecting);
    QVERIFY(!vm().conflictTesting());
    QVERIFY(!audio->isConflictTestRunning());
    QCOMPARE(recorder.take(), (QStringList{"voiceTestingChanged", "inputLevelChanged", "outputLevelChanged",
                                           "connectStateChanged"}));
    emitState(ConnectionState::Ready);
    recorder.take();
    vm().startPlayConflict();
    vm().stopPlayConflict(); // nothing runs
    QVERIFY(!audio->isConflictTestRunning());
    QVERIFY(recorder.take().isEmpty());

    emitState(ConnectionState::Disconnected);
    vm().startPlayConflict();
    QVERIFY(audio->isConflictTestRunning());
    vm().stopPlayConflict();
    QVERIFY(!audio->isConflictTestRunning());
    QTRY_COMPARE_WITH_TIMEOUT(audio->pendingTasks(), 0, soundWaitMs);
}

// No sound card here: a device test that opens nothing says which devices
// failed, for the page to show in place of "capturing...", and only while it runs.
void tst_VoiceServiceViewModel::deviceTestsWithoutDevices()
{
    vm().startMicTest();
    QTRY_VERIFY_WITH_TIMEOUT(vm().deviceWarning().contains(QStringLiteral("、耳机输出（")), soundWaitMs);
    QVERIFY2(vm().deviceWarning().startsWith(QStringLiteral("无法打开音频设备：输入设备（")), qPrintable(vm().deviceWarning()));
    QVERIFY(!vm().deviceWarning().contains(QStringLiteral("扬声器")));
    vm().stopMicTest();
    QCOMPARE(vm().deviceWarning(), QString());

    // The tone needs only its output (the headphones by default), not the microphone.
    vm().startPlayConflict();
    QTRY_VERIFY_WITH_TIMEOUT(!vm().deviceWarning().isEmpty(), 5000);
    QVERIFY2(vm().deviceWarning().startsWith(QStringLiteral("无法打开音频设备：耳机输出（")), qPrintable(vm().deviceWarning()));
    QVERIFY(!vm().deviceWarning().contains(QStringLiteral("、")));
    vm().stopPlayConflict();
    QCOMPARE(vm().deviceWarning(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(m_client->audioHandler()->pendingTasks(), 0, soundWaitMs);
    QCOMPARE(vm().deviceWarning(), QString());
}

// A test's devices are opened on a pool thread and their failures queued to
// this thread: a test ended before they arrive (stopped, or by a session that
// starts) must not leave its devices reported as failed, on the page nor in
// the log.
void tst_VoiceServiceViewModel::lateDeviceTestReports_data()
{
    QTest::addColumn<bool>("conflictTone");
    QTest::addColumn<bool>("sessionStarts");
    QTest::newRow("microphone test stopped") << false << false;
    QTest::newRow("conflict tone stopped") << true << false;
    QTest::newRow("microphone test ended by a session") << false << true;
}

void tst_VoiceServiceViewModel::lateDeviceTestReports()
{
    QFETCH(bool, conflictTone);
    QFETCH(bool, sessionStarts);
    if (conflictTone)
        vm().startPlayConflict();
    else
        vm().startMicTest();
    // The test's task has run and queued its reports; none is delivered yet.
    voice::AudioHandler *audio = m_client->audioHandler();
    QDeadlineTimer deadline(soundWaitMs);
    while (audio->pendingTasks() > 0 && !deadline.hasExpired())
        QThread::msleep(5);
    QCOMPARE(audio->pendingTasks(), 0);
    QCOMPARE(vm().deviceWarning(), QString());

    if (sessionStarts)
        emitState(ConnectionState::Connecting);
    else if (conflictTone)
        vm().stopPlayConflict();
    else
        vm().stopMicTest();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(vm().deviceWarning(), QString());
    QCOMPARE(vm().eventLog(), QVariantList());
}

void tst_VoiceServiceViewModel::sessionAgainstTheVoiceServer()
{
    test::LogCapture log(false);
    // Signed in: the backend's access token opens the voice session.
    const QString jwt = FakeRestBackend::makeJwt(QDateTime::currentSecsSinceEpoch() + 3600);
    m_backend->enqueue("POST", QStringLiteral("/api/users/sessions"),
                       FakeRestBackend::Reply::envelope(
                           "LOGIN_SUCCESS", QStringLiteral("ok"),
                           QJsonObject{{"token", jwt}, {"flush_token", "rt"},
                                       {"user", QJsonObject{{"username", "dave"}, {"cid", 1234567}}}}));
    bool signedIn = false;
    network::ApiService::instance().login(QStringLiteral("dave"), QStringLiteral("pw"),
                                          [&signedIn](bool ok, const QString &) { signedIn = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(signedIn, 5000);

    FakeVoiceServer server;
    QVERIFY(server.start());
    m_client->networkHandler().setServerAddress(server.address());
    vm().startMicTest();
    QVERIFY(vm().micTesting());

    QStringList texts;
    connect(m_vm.get(), &VoiceServiceViewModel::connectStateChanged, this,
            [&texts, this] { texts << vm().connectionStateText(); });
    vm().connectToVoiceServer();
    QVERIFY(log.contains(QStringLiteral("Connecting to voice server...")));
    QVERIFY(!vm().micTesting()); // the connection attempt ended the test
    QTRY_COMPARE_WITH_TIMEOUT(server.token(), jwt.toUtf8(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(vm().connectionStateText(), QStringLiteral("已连接"), 10000);
    QCOMPARE(vm().callsign(), QStringLiteral("Unknown"));
    server.sendWelcome(QStringLiteral("CES2352"));
    QTRY_COMPARE_WITH_TIMEOUT(vm().connectionStateText(), QStringLiteral("就绪"), soundWaitMs);
    QCOMPARE(texts, (QStringList{"连接中...", "已连接", "就绪"}));
    QCOMPARE(vm().callsign(), QStringLiteral("CES2352"));
    QVERIFY(vm().connected());
    // No sound card here: "就绪" comes with the reason the pilot will not be
    // heard nor hear, one row per device that did not open.
    const auto rowTexts = [this] {
        QStringList texts;
        for (const QVariant &row : vm().eventLog())
            texts << row.toMap().value("text").toString();
        return texts;
    };
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts().size(), 3, 5000);
    const QStringList deviceRows = rowTexts();
    QVERIFY2(deviceRows.value(2).startsWith(QStringLiteral("无法打开音频设备（输入设备）：")), qPrintable(deviceRows.join('\n')));
    QVERIFY2(deviceRows.value(1).startsWith(QStringLiteral("无法打开音频设备（耳机输出）：")), qPrintable(deviceRows.join('\n')));
    QVERIFY2(deviceRows.value(0).startsWith(QStringLiteral("无法打开音频设备（扬声器输出）：")), qPrintable(deviceRows.join('\n')));
    QVERIFY(log.contains(QStringLiteral("Voice session: the input device")));
    // And as one line for the page's header, in the order reported.
    const QString warning = vm().deviceWarning();
    const qsizetype input = warning.indexOf(QStringLiteral("输入设备（"));
    const qsizetype headphones = warning.indexOf(QStringLiteral("、耳机输出（"));
    const qsizetype speaker = warning.indexOf(QStringLiteral("、扬声器输出（"));
    QVERIFY2(warning.startsWith(QStringLiteral("无法打开音频设备：")) && input > 0 && headphones > input
                 && speaker > headphones && warning.endsWith(QStringLiteral("）")),
             qPrintable(warning));

    // Voice received on a listened frequency lights the receive indicator.
    voice::AudioHandler *audio = m_client->audioHandler();
    audio->headphoneOutput().startWithoutDevice({48000, 1, 960, 0, false});
    m_client->registerRadio(voice::RadioChannel{0, 118025, true, true, 1.0f, false});
    QTRY_VERIFY(!server.datagrams().isEmpty()); // the server knows where to send voice
    server.sendDatagram(voiceDatagram("CCA101", 118025));
    QTRY_VERIFY_WITH_TIMEOUT(vm().receiving(), 5000);
    QCOMPARE(vm().lastReceiveCallsign(), QStringLiteral("CCA101"));
    QCOMPARE(vm().lastReceiveFreq(), 118.025);
    QVERIFY(vm().outputLevel() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!vm().receiving(), 2000);
    QCOMPARE(vm().outputDb(), -96.0);

    // Voice sent while push-to-talk is held lights the send indicator.
    vm().setPtt(true);
    voice::OpusEncoder encoder;
    std::vector<int16_t> pcm(960, 3000);
    Q_EMIT audio->encodedAudioReady(encoder.encode(pcm.data(), 960));
    QTRY_VERIFY_WITH_TIMEOUT(vm().sending(), 5000);
    vm().setPtt(false);
    QTRY_VERIFY_WITH_TIMEOUT(!vm().sending(), 2000);

    // A server error becomes a log row; the session stays up.
    server.sendError(QStringLiteral("Rate limit"));
    QTRY_COMPARE_WITH_TIMEOUT(vm().eventLog().size(), 4, 5000);
    QCOMPARE(vm().eventLog().first().toMap().value("text").toString(), QStringLiteral("ERROR: Rate limit"));
    QCOMPARE(vm().connectionStateText(), QStringLiteral("就绪"));
    QCOMPARE(vm().connectError(), QString()); // no connect failed

    m_client->disconnectFromServer();
    QCOMPARE(vm().connectionStateText(), QStringLiteral("未连接"));
    QCOMPARE(vm().callsign(), QStringLiteral("Unknown"));
    QVERIFY(!vm().connected());
    QCOMPARE(vm().deviceWarning(), QString()); // no session, no device to open
    // Our own disconnect is no news for the log.
    QCOMPARE(vm().eventLog().size(), 4);
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(jwt), qPrintable(line));
    network::ApiService::instance().clearSession();
}

// The voice server goes away (its link drops, or it ends the session): the
// event log says so, and the page is back to not connected.
void tst_VoiceServiceViewModel::serverClosesTheLink_data()
{
    QTest::addColumn<bool>("dropLink");
    QTest::newRow("link dropped") << true;
    QTest::newRow("session ended by the server") << false;
}

void tst_VoiceServiceViewModel::serverClosesTheLink()
{
    QFETCH(bool, dropLink);
    FakeVoiceServer server;
    QVERIFY(server.start());
    m_client->networkHandler().setServerAddress(server.address());
    vm().connectToVoiceServer();
    QTRY_COMPARE_WITH_TIMEOUT(vm().connectionStateText(), QStringLiteral("已连接"), 10000);
    server.sendWelcome(QStringLiteral("CES2352"));
    QTRY_COMPARE_WITH_TIMEOUT(vm().connectionStateText(), QStringLiteral("就绪"), soundWaitMs);
    // The three devices this machine lacks come first.
    QTRY_COMPARE_WITH_TIMEOUT(vm().eventLog().size(), 3, 5000);
    const qsizetype rows = vm().eventLog().size();

    if (dropLink)
        server.dropConnection();
    else
        server.sendDisconnect();
    QTRY_COMPARE_WITH_TIMEOUT(vm().connectionStateText(), QStringLiteral("未连接"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(vm().eventLog().size(), rows + 1, 5000);
    QCOMPARE(vm().eventLog().first().toMap().value("text").toString(), QStringLiteral("语音服务器已断开连接"));
    QVERIFY(!vm().connected());
    m_client->disconnectFromServer();
    QCOMPARE(vm().eventLog().size(), rows + 1);
}

// Nothing listens: the refusal reaches the event log and the page is back to
// not connected, with the connect and the device tests offered again.
void tst_VoiceServiceViewModel::noVoiceServer()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    m_client->networkHandler().setServerAddress({QStringLiteral("127.0.0.1"), port, port});

    vm().connectToVoiceServer();
    QCOMPARE(vm().connectionStateText(), QStringLiteral("连接中..."));
    QTRY_COMPARE_WITH_TIMEOUT(vm().connectionStateText(), QStringLiteral("未连接"), 10000);
    QVERIFY(!vm().connected());
    QCOMPARE(vm().eventLog().size(), 1);
    QVERIFY(vm().eventLog().first().toMap().value("text").toString().startsWith(
        QStringLiteral("ERROR: Failed to connect to server at 127.0.0.1")));
    // The page says why beside the button, not only in the log.
    QCOMPARE("ERROR: "_L1 + vm().connectError(), vm().eventLog().first().toMap().value("text").toString());
    vm().startMicTest();
    QVERIFY(vm().micTesting());
    vm().stopMicTest();
}

// "已连接" with the welcome in and the streams not yet started is not a
// working session: the hint under the state says the devices are being
// opened, until the session is ready or the connect fails.
void tst_VoiceServiceViewModel::devicesBeingOpenedHint_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("hint");
    const QString opening = QStringLiteral("正在打开音频设备...");
    QTest::newRow("welcome, then ready") << 2 << 4 << opening;
    QTest::newRow("welcome, then the connect fails") << 2 << 0 << opening;
    QTest::newRow("welcome, then a new connect") << 2 << 1 << opening;
    QTest::newRow("welcome again in a ready session") << 4 << 0 << QString();
}

void tst_VoiceServiceViewModel::devicesBeingOpenedHint()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, hint);
    QSignalSpy changed(m_vm.get(), &VoiceServiceViewModel::connectHintChanged);
    emitState(ConnectionState::Connecting);
    emitState(ConnectionState(before));
    QCOMPARE(vm().connectHint(), QString()); // the link alone is not the session
    Q_EMIT m_client->streamsStarting();
    QCOMPARE(vm().connectHint(), hint);
    QCOMPARE(vm().connectionStateText(), before == 2 ? QStringLiteral("已连接") : QStringLiteral("就绪"));
    emitState(ConnectionState(after));
    QCOMPARE(vm().connectHint(), QString());
    QCOMPARE(changed.count(), hint.isEmpty() ? 0 : 2);
}

// Against the voice server, the hint comes with the welcome and goes with "就绪".
void tst_VoiceServiceViewModel::devicesBeingOpenedHintInASession()
{
    FakeVoiceServer server;
    QVERIFY(server.start());
    m_client->networkHandler().setServerAddress(server.address());
    QStringList seen;
    connect(m_vm.get(), &VoiceServiceViewModel::connectHintChanged, this,
            [&seen, this] { seen << vm().connectionStateText() + u':' + vm().connectHint(); });
    vm().connectToVoiceServer();
    QTRY_COMPARE_WITH_TIMEOUT(vm().connectionStateText(), QStringLiteral("已连接"), 10000);
    server.sendWelcome(QStringLiteral("CES2352"));
    QTRY_COMPARE_WITH_TIMEOUT(vm().connectionStateText(), QStringLiteral("就绪"), soundWaitMs);
    QCOMPARE(seen, (QStringList{QStringLiteral("已连接:正在打开音频设备..."), QStringLiteral("就绪:")}));
    m_client->disconnectFromServer();
}

// No device here: the lists read came back incomplete. The voice connect
// and each device test has them read again (the sound server may answer
// now), not only a first time.
void tst_VoiceServiceViewModel::incompleteListsAreReadAgain_data()
{
    QTest::addColumn<int>("action");
    QTest::newRow("voice connect") << 0;
    QTest::newRow("microphone test") << 1;
    QTest::newRow("conflict-tone test") << 2;
}

void tst_VoiceServiceViewModel::incompleteListsAreReadAgain()
{
    QFETCH(int, action);
    m_audioDevice->ensureDeviceListLoaded();
    QTRY_VERIFY_WITH_TIMEOUT(m_audioDevice->isDeviceListLoaded() && !m_audioDevice->isDeviceListLoading(),
                             soundWaitMs);
    QVERIFY(m_audioDevice->isDeviceListIncomplete());
    FakeVoiceServer server;
    QVERIFY(server.start());
    m_client->networkHandler().setServerAddress(server.address());

    if (action == 0)
        vm().connectToVoiceServer();
    else if (action == 1)
        vm().startMicTest();
    else
        vm().startPlayConflict();
    QVERIFY2(m_audioDevice->isDeviceListLoading(), "the incomplete lists were not read again");

    QTRY_VERIFY_WITH_TIMEOUT(!m_audioDevice->isDeviceListLoading(), soundWaitMs);
    vm().stopMicTest();
    vm().stopPlayConflict();
    m_client->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(m_client->audioHandler()->pendingTasks(), 0, soundWaitMs);
}

// A device that did not open is shown until its stream opens after all (on
// the device chosen since, or once its last stop has ended): then that
// device's warning goes, and only that one.
void tst_VoiceServiceViewModel::deviceWarningGoesOnceItsStreamOpens()
{
    voice::AudioHandler *audio = m_client->audioHandler();
    emitState(ConnectionState::Connecting);
    emitState(ConnectionState::Connected);
    Q_EMIT audio->deviceOpenFailed(1, u"out03"_s);
    Q_EMIT audio->deviceOpenFailed(2, u"mic06"_s);
    QCOMPARE(vm().deviceWarning(), u"无法打开音频设备：耳机输出（out03）、扬声器输出（mic06）"_s);
    emitState(ConnectionState::Ready);
    QSignalSpy changed(m_vm.get(), &VoiceServiceViewModel::deviceWarningChanged);
    Q_EMIT audio->deviceOpened(0);
    QCOMPARE(changed.count(), 0);
    Q_EMIT audio->deviceOpened(2);
    QCOMPARE(vm().deviceWarning(), u"无法打开音频设备：耳机输出（out03）"_s);
    Q_EMIT audio->deviceOpened(1);
    QCOMPARE(vm().deviceWarning(), QString());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(vm().eventLog().size(), 2); // the failures stay in the log
    QTRY_COMPARE_WITH_TIMEOUT(audio->pendingTasks(), 0, soundWaitMs);
}

QTEST_GUILESS_MAIN(tst_VoiceServiceViewModel)
#include "tst_VoiceServiceViewModel.moc"

// A voice session over a sound server that stops answering (the tests' own
// PulseAudio server, stopped by a signal), through the pilot's path: the
// real window under the session lifecycle, signed in, connected to the
// network. The window answers throughout; a voice connect ends with the
// reason; a quit reaches the network at once; a device change returns at
// once; once the server runs again, the voice connects with all three
// streams, and the device chosen meanwhile is the one in use.

#include "app/SessionLifecycle.h"
#include "core/AppConfig.h"
#include "manager/NetworkManager.h"
#include "manager/SessionFixture.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/DeviceThreadHold.h"
#include "peers/FakeFsdServer.h"
#include "peers/FakeSimulator.h"
#include "peers/FakeVoiceServer.h"
#include "peers/LogCapture.h"
#include "peers/LoopWatch.h"
#include "peers/PulseServerFixture.h"
#include "peers/ScopedEnvironment.h"
#include "peers/TestSupport.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowProbe.h"
#include "ui/UiTestSupport.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "ui/viewmodel/VoiceSettingsViewModel.h"
#include "voice/AudioDevice.h"
#include "voice/AudioDeviceThread.h"
#include "voice/AudioDevices.h"
#include "voice/AudioHandler.h"
#include "voice/VoiceClient.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

using namespace tarn;
using namespace tarn::test;
using namespace Qt::StringLiterals;

namespace {

// The window stands still this long at most (a stalled sound server would
// hold it for as long as the stall lasts).
constexpr qint64 standsStillMs = 1000 * instrumentedSlowdown;
// The logout holds the window longer in one go: it waits up to 300 ms for the
// UI sound thread and then takes the whole main window down, which on a busy
// machine takes most of a second more. A stalled server would hold it for as
// long as the stall lasts.
constexpr qint64 logoutStandsStillMs = 2500 * instrumentedSlowdown;
// A quit asked for reaches the network within about a second.
constexpr qint64 quitReachesTheNetworkMs = 2500 * instrumentedSlowdown;
// A stall that a logout might wait on ends by itself after this long, so
// that such a logout is measured rather than hung.
constexpr int stallEndsByItselfMs = int(logoutStandsStillMs) + 2500;

const QString noAnswerText =
    QStringLiteral("音频设备没有响应（声音服务可能无响应），语音连接失败；请在设备恢复后重新连接");
const QString stillStoppingText =
    QStringLiteral("音频设备仍未停止（声音服务可能无响应），暂时无法连接语音；请在设备恢复后重新连接");

// What came before the connect whose failure a case looks at.
enum Before : int {
    // Nothing: the first voice connect of the sign-in.
    Nothing,
    // A logout with the streams running, the server stalled, whose stop was
    // left running before the next sign-in's connect.
    StalledLogout,
    // The same, its stop left only once that connect has reached the server.
    StalledLogoutLeftDuringTheConnect,
    // A failed voice connect (the server stalled), then a logout.
    FailedConnectAndLogout,
};


// A signed-in pilot connected to the network, PortAudio's devices on the
// fixture's PulseAudio server (ALSA's default and pulse devices).
struct StalledSession {
    enum class Devices {
        // ALSA's default and pulse devices, on the server's one output.
        Defaults,
        // Also "tarn_headset", on a sink and source of the server's that are
        // not the default ones.
        Headset,
    };
    explicit StalledSession(Devices devices = Devices::Defaults, const QString &simulatorMode = QStringLiteral("MSFS"))
        : alsa(devices == Devices::Headset ? AlsaDeviceFixture::Devices::Headset : AlsaDeviceFixture::Devices::None)
        , pulse(devices == Devices::Headset ? PulseServerFixture::Devices::OutputAndHeadset
                                            : PulseServerFixture::Devices::Output)
        , mode(simulatorMode)
    {
    }

    AlsaDeviceFixture alsa;
    PulseServerFixture pulse;
    const QString mode;
    ScopedEnvironment environment;
    FakeVoiceServer voiceServer;
    FakeFsdServer fsd;
    std::optional<ui::LoginWindow> login;
    std::optional<app::SessionLifecycle> session;

    ~StalledSession() { pulse.resume(); }

    bool start()
    {
        // Streams an earlier case left stopping have ended.
        if (!QTest::qWaitFor([] { return !voice::audioDeviceThread::anyStopLeftRunning(); }, 20000))
            return false;
        if (!pulse.start())
            return false;
        environment.set("PULSE_SERVER", pulse.server().toUtf8());
        environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
        if (!voiceServer.start() || !fsd.listen())
            return false;
        FakeFsdServer::LoginService service;
        service.password = QStringLiteral("pw-secret");
        fsd.enableLoginService(service);
        environment.set("TARN_FSD_SERVER", QStringLiteral("127.0.0.1:%1").arg(fsd.port()).toUtf8());
        AppConfig::instance().set(settingKeys::authVatsim, false);
        const app::SessionLifecycle::SimulatorFactory simulator = [] {
            return std::shared_ptr<simulator::Simulator>(new FakeSimulator, app::DeferredDelete{});
        };
        login.emplace();
        session.emplace(*login, simulator, simulator);
        return signIn();
    }

    // Signs in (again) and connects to the network from the server page.
    bool signIn()
    {
        if (!signInToBackend())
            return false;
        emit login->loginSuccess();
        if (!session->mainWindow())
            return false;
        ui::MainWindowProbe probe(*session->mainWindow());
        probe.dashboard().requestModeChange(mode);
        return connectToNetwork();
    }

    // "连接服务器" on the server page, until connected. The simulator reports
    // live data first, as a running one does all along: a row slowed down by
    // a stall (and an instrumented build) outlasts the age at which its last
    // report counts as stopped, and a pilot connect needs current data.
    bool connectToNetwork()
    {
        ui::MainWindowProbe probe(*session->mainWindow());
        auto *sim = dynamic_cast<FakeSimulator *>(session->networkManager()->simulator().get());
        if (!sim)
            return false;
        for (int n = 1; n <= 3; ++n)
            emit sim->userAircraftDataChanged(liveSample(n));
        probe.serverPage().setCallsign(QStringLiteral("CCA123"));
        probe.serverPage().setTypeCode(QStringLiteral("B738"));
        probe.serverPage().requestConnect();
        if (!QTest::qWaitFor([&] { return probe.dashboard().serverStatusText() == QStringLiteral("已连接"); },
                             int(10000 * instrumentedSlowdown)))
            return false;
        voice().networkHandler().setServerAddress(voiceServer.address());
        return true;
    }

    voice::VoiceClient &voice() { return session->networkManager()->voiceClient(); }
    ui::MainWindowProbe probe() { return ui::MainWindowProbe(*session->mainWindow()); }

    struct ConnectAttempt {
        // The reason came with the click, before anything reached the server.
        bool refusedAtOnce = false;
        bool reachedTheServer = false;
    };

    // "连接语音服务器" on the voice page; once the server has the link,
    // beforeWelcome, then the server's welcome; then waits for the session to
    // be ready or to fail (its reason in errors).
    ConnectAttempt connectVoice(QSignalSpy &errors, const std::function<void()> &beforeWelcome = {})
    {
        ConnectAttempt attempt;
        const int connections = voiceServer.connectionCount();
        probe().voiceService().connectToVoiceServer();
        attempt.refusedAtOnce = !errors.isEmpty();
        (void)QTest::qWaitFor(
            [&] { return errors.count() > 0 || (voiceServer.connectionCount() > connections && voiceServer.hasClient()); },
            10000 * int(instrumentedSlowdown));
        attempt.reachedTheServer = voiceServer.connectionCount() > connections;
        if (attempt.reachedTheServer && errors.isEmpty()) {
            if (beforeWelcome)
                beforeWelcome();
            voiceServer.sendWelcome(QStringLiteral("CCA123"));
        }
        (void)QTest::qWaitFor([&] { return errors.count() > 0 || voice().state() == voice::ConnectionState::Ready; },
                              15000 * int(instrumentedSlowdown));
        return attempt;
    }

    // 退出登录 from the main window while the server is stalled, measured:
    // how long the window stood still in one go until the login window was
    // back; -1 if it never was. The stall goes on afterwards; should the
    // logout wait on it, it ends by itself.
    qint64 logOutDuringTheStall()
    {
        pulse.pauseFor(stallEndsByItselfMs);
        LoopWatch watch;
        emit session->mainWindow()->logoutRequested();
        const bool back = QTest::qWaitFor([&] { return !session->networkManager() && login->isVisible(); },
                                          int(10000 * instrumentedSlowdown));
        const qint64 stoodStill = watch.longestPause();
        pulse.pause();
        return back ? stoodStill : -1;
    }

    bool allStreamsRun()
    {
        voice::AudioHandler *audio = voice().audioHandler();
        return audio->input().isRunning() && audio->headphoneOutput().isRunning()
            && audio->speakerOutput().isRunning();
    }

    // The quit, measured until the network has the logoff.
    qint64 quitUntilLogoff()
    {
        QElapsedTimer clock;
        clock.start();
        const QPointer<ui::MainWindow> window = session->mainWindow();
        session->quit();
        if (fsd.waitForLine(QStringLiteral("#DPCCA123"), int(10000 * instrumentedSlowdown)).isEmpty())
            return -1;
        const qint64 elapsed = clock.elapsed();
        delete window.data();
        return elapsed;
    }
};

// PulseAudio's client gives up on a device's opening after 30 s without an
// answer: a stall this long from the start of a device read costs the read
// the first device it opens (the capture side of ALSA's "pulse").
constexpr int pastTheOpeningLimitMs = 36000;
// And past the limits of the first two openings (both sides of "pulse").
constexpr int pastTwoOpeningLimitsMs = 66000;

// The streams opened on the server that are not on the headset (empty when
// all are), or a word when the session's input or headphones are missing.
QString streamsOffTheHeadset(const QStringList &streams)
{
    QStringList off;
    for (const QString &stream : streams) {
        if (stream != u"capture "_s + PulseServerFixture::headsetInput()
            && stream != u"playback "_s + PulseServerFixture::headsetOutput())
            off << stream;
    }
    if (!streams.contains(u"capture "_s + PulseServerFixture::headsetInput()))
        off << u"(no capture on the headset)"_s;
    if (!streams.contains(u"playback "_s + PulseServerFixture::headsetOutput()))
        off << u"(no playback on the headset)"_s;
    return off.isEmpty() ? QString() : off.join(u", "_s) + u" (all: "_s + streams.join(u", "_s) + u')';
}

// The devices the audio engine was told to use (its log lines) that are not
// the headset; empty when all are.
QString devicesOtherThanTheHeadset(const LogCapture &log)
{
    QStringList other;
    for (const QString &line : log.lines()) {
        for (const QString &change : {u"Input device change to "_s, u"Output(headphone) device change to "_s,
                                      u"Output(speaker) device change to "_s}) {
            if (line.startsWith(change) && !line.startsWith(change + AlsaDeviceFixture::headsetDevice() + u','))
                other << line;
        }
    }
    return other.join(u"; "_s);
}

// The pilot's choice in config.ini: ALSA, and the headset for every stream.
struct HeadsetChosen {
    HeadsetChosen()
    {
        const QString headset = AlsaDeviceFixture::headsetDevice();
        AppConfig::instance().set(settingKeys::voiceDriver, 8 /* ALSA */, settingKeys::voiceInputDevice, headset,
                                  settingKeys::voiceOutputHeadphoneDevice, headset,
                                  settingKeys::voiceOutputSpeakerDevice, headset);
    }
    ~HeadsetChosen()
    {
        auto &config = AppConfig::instance();
        config.reset(settingKeys::voiceDriver);
        config.reset(settingKeys::voiceInputDevice);
        config.reset(settingKeys::voiceOutputHeadphoneDevice);
        config.reset(settingKeys::voiceOutputSpeakerDevice);
    }
};

QString errorsText(const QSignalSpy &errors)
{
    QStringList texts;
    for (const QList<QVariant> &error : errors)
        texts << error.at(0).toString();
    return texts.join(u'\n');
}

} // namespace

class TestVoiceWithStalledSoundServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { sessionEnvironment(); }
    void init() { failOnQmlWarnings(); }

    // The server stalls before the connect: the first of the sign-in, or one
    // after a logout during the stall and a new sign-in. A logout while the
    // streams ran leaves their stop running: the next connect is refused at
    // once when that stop is known to be left (nothing reaches the voice
    // server), and as the streams would start when it is left during the
    // connect. A logout after a failed connect does not wait for the engine,
    // whose device work the stall holds.
    void voiceConnectFailsWithTheReason_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("reason");
        QTest::newRow("first of the sign-in") << int(Nothing) << noAnswerText;
        QTest::newRow("after a stalled logout") << int(StalledLogout) << stillStoppingText;
        QTest::newRow("after a stalled logout, its stop left during the connect")
            << int(StalledLogoutLeftDuringTheConnect) << stillStoppingText;
        QTest::newRow("after a failed connect and a logout") << int(FailedConnectAndLogout) << noAnswerText;
    }
    void voiceConnectFailsWithTheReason()
    {
        QFETCH(int, before);
        QFETCH(QString, reason);
        // Holds the device thread from one case's logout to its next connect.
        std::optional<DeviceThreadHold> hold;
        StalledSession stalled;
        QVERIFY2(stalled.start(), qPrintable(stalled.pulse.log()));
        QPointer<voice::AudioHandler> earlierEngine;
        if (before == StalledLogout || before == StalledLogoutLeftDuringTheConnect) {
            QSignalSpy errors(&stalled.voice(), &voice::VoiceClient::errorOccurred);
            stalled.connectVoice(errors);
            QVERIFY2(stalled.voice().state() == voice::ConnectionState::Ready, qPrintable(errorsText(errors)));
            // The device choices, read meanwhile, may restart a stream.
            QTRY_VERIFY_WITH_TIMEOUT(stalled.allStreamsRun() && !stalled.voice().audioHandler()->isDeviceWorkPending(),
                                     10000 * int(instrumentedSlowdown));
            earlierEngine = stalled.voice().audioHandler();
            // The logout's stop of the streams waits until the connect has
            // reached the server (a logout that waited on it would be held
            // until the hold's limit).
            if (before == StalledLogoutLeftDuringTheConnect)
                hold.emplace(DeviceThreadHold::Kind::Asleep, std::chrono::milliseconds(30000 * instrumentedSlowdown));
            const qint64 logoutStoodStill = stalled.logOutDuringTheStall();
            QVERIFY2(logoutStoodStill >= 0 && logoutStoodStill < logoutStandsStillMs,
                     qPrintable(QString::number(logoutStoodStill)));
            QVERIFY(stalled.signIn());
            if (before == StalledLogout)
                QTRY_VERIFY_WITH_TIMEOUT(voice::audioDeviceThread::anyStopLeftRunning(),
                                         10000 * int(instrumentedSlowdown));
        } else if (before == FailedConnectAndLogout) {
            stalled.pulse.pause();
            QSignalSpy errors(&stalled.voice(), &voice::VoiceClient::errorOccurred);
            stalled.connectVoice(errors);
            QVERIFY2(errorsText(errors) == noAnswerText, qPrintable(errorsText(errors)));
            earlierEngine = stalled.voice().audioHandler();
            const qint64 logoutStoodStill = stalled.logOutDuringTheStall();
            QVERIFY2(logoutStoodStill >= 0 && logoutStoodStill < logoutStandsStillMs,
                     qPrintable(QString::number(logoutStoodStill)));
            QVERIFY(stalled.signIn());
        } else {
            stalled.pulse.pause();
        }

        LoopWatch watch;
        QSignalSpy errors(&stalled.voice(), &voice::VoiceClient::errorOccurred);
        const StalledSession::ConnectAttempt attempt = stalled.connectVoice(errors, [&] {
            if (!hold)
                return;
            hold->release();
            QTRY_VERIFY_WITH_TIMEOUT(voice::audioDeviceThread::anyStopLeftRunning(), 10000 * int(instrumentedSlowdown));
        });
        QVERIFY2(!errors.isEmpty(), "the connect neither failed nor was refused");
        QVERIFY2(errorsText(errors) == reason, qPrintable(errorsText(errors)));
        // A stop known to be left refuses the connect before anything reaches the voice server.
        QCOMPARE(attempt.refusedAtOnce, before == StalledLogout);
        QCOMPARE(attempt.reachedTheServer, before != StalledLogout);
        QCOMPARE(stalled.voice().state(), voice::ConnectionState::Disconnected);
        QVERIFY2(watch.longestPause() < standsStillMs, qPrintable(QString::number(watch.longestPause())));
        const QStringList openedBefore = stalled.pulse.alsaStreamsOpened();

        // The server runs again: the device work of the failed or refused
        // connect ends, and opens no stream; then the voice connects, its
        // three streams run.
        stalled.pulse.resume();
        if (earlierEngine)
            QTRY_VERIFY_WITH_TIMEOUT(earlierEngine.isNull(), 20000 * int(instrumentedSlowdown));
        QTRY_VERIFY_WITH_TIMEOUT(!stalled.voice().audioHandler()->isDeviceWorkPending(),
                                 20000 * int(instrumentedSlowdown));
        QVERIFY2(stalled.pulse.alsaStreamsOpened() == openedBefore,
                 qPrintable(u"opened after the connect ended: "_s
                            + stalled.pulse.alsaStreamsOpened().mid(openedBefore.size()).join(u',')));
        errors.clear();
        stalled.connectVoice(errors);
        QVERIFY2(stalled.voice().state() == voice::ConnectionState::Ready, qPrintable(errorsText(errors)));
        QTRY_VERIFY_WITH_TIMEOUT(stalled.allStreamsRun() && !stalled.voice().audioHandler()->isDeviceWorkPending(),
                                 10000 * int(instrumentedSlowdown));

        // Stalled again, with the streams running: a quit reaches the network at once.
        stalled.pulse.pause();
        const qint64 logoffAfter = stalled.quitUntilLogoff();
        QVERIFY2(logoffAfter >= 0 && logoffAfter < quitReachesTheNetworkMs, qPrintable(QString::number(logoffAfter)));
        // The streams left stopping end once the server runs again.
        stalled.pulse.resume();
        QTRY_VERIFY_WITH_TIMEOUT(!voice::audioDeviceThread::anyStopLeftRunning(), 20000 * int(instrumentedSlowdown));
    }

    // The server stalls across a sign-in's first device read and voice
    // connect, long enough for the read to lose a device: once it answers
    // again, opening the voice settings or the next voice connect reads the
    // lists again, and the session opens the devices the pilot chose by name,
    // without a new sign-in.
    void devicesComeBackAfterALongStall_data()
    {
        QTest::addColumn<bool>("settingsFirst");
        QTest::newRow("voice settings opened") << true;
        QTest::newRow("voice connect") << false;
    }
    void devicesComeBackAfterALongStall()
    {
        QFETCH(bool, settingsFirst);
        const QString pulse = QStringLiteral("pulse");
        auto &config = AppConfig::instance();
        config.set(settingKeys::voiceDriver, 8 /* ALSA */, settingKeys::voiceInputDevice, pulse,
                   settingKeys::voiceOutputHeadphoneDevice, pulse, settingKeys::voiceOutputSpeakerDevice,
                   QStringLiteral("default"));
        const auto restoreChoices = qScopeGuard([&config] {
            config.reset(settingKeys::voiceDriver);
            config.reset(settingKeys::voiceInputDevice);
            config.reset(settingKeys::voiceOutputHeadphoneDevice);
            config.reset(settingKeys::voiceOutputSpeakerDevice);
        });
        StalledSession stalled;
        QVERIFY2(stalled.start(), qPrintable(stalled.pulse.log()));
        voice::AudioDevice &devices = stalled.probe().audioDevice();

        // Stalled: the voice settings open (the sign-in's first read of the
        // lists), and a voice connect fails with its reason.
        stalled.pulse.pause();
        QElapsedTimer stall;
        stall.start();
        stalled.probe().voiceSettings().ensureDeviceListLoaded();
        QSignalSpy errors(&stalled.voice(), &voice::VoiceClient::errorOccurred);
        stalled.connectVoice(errors);
        QVERIFY2(!errors.isEmpty(), "the connect neither failed nor was refused");
        QTest::qWait(int(qMax<qint64>(0, pastTheOpeningLimitMs - stall.elapsed())));
        stalled.pulse.resume();
        QTRY_VERIFY_WITH_TIMEOUT(devices.isDeviceListLoaded() && !devices.isDeviceListLoading(),
                                 60000 * int(instrumentedSlowdown));
        // The read gave the microphone up: the choice fell back to "Default".
        QVERIFY2(!devices.inputDeviceNames().contains(pulse), qPrintable(devices.inputDeviceNames().join(u',')));
        QCOMPARE(devices.inputIndex(), 0);
        voice::AudioHandler *audio = stalled.voice().audioHandler();
        QTRY_VERIFY_WITH_TIMEOUT(!audio->isDeviceWorkPending() && !audio->isStreamStopping(),
                                 20000 * int(instrumentedSlowdown));

        if (settingsFirst) {
            stalled.probe().voiceSettings().ensureDeviceListLoaded();
            QTRY_VERIFY_WITH_TIMEOUT(!devices.isDeviceListLoading() && devices.inputIndex() == 1,
                                     10000 * int(instrumentedSlowdown));
            QCOMPARE(devices.inputDeviceNames().value(1), pulse);
        }
        errors.clear();
        stalled.connectVoice(errors);
        QVERIFY2(stalled.voice().state() == voice::ConnectionState::Ready, qPrintable(errorsText(errors)));
        QCOMPARE(devices.inputDeviceNames().value(devices.inputIndex()), pulse);

        // What the engine opened: the devices by the pilot's names, in the
        // device list PortAudio has now.
        const auto openedName = [](const voice::DeviceConfig &config) {
            if (!config.hasDevice)
                return QStringLiteral("(PortAudio's default)");
            try {
                return QString::fromStdString(voice::getDeviceInfo(config.deviceIndex).name);
            } catch (const std::runtime_error &) {
                return QStringLiteral("(no such device)");
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(stalled.allStreamsRun() && !audio->isDeviceWorkPending()
                                     && openedName(audio->inputConfig()) == pulse,
                                 10000 * int(instrumentedSlowdown));
        QCOMPARE(openedName(audio->headphoneConfig()), pulse);
        QCOMPARE(openedName(audio->speakerConfig()), QStringLiteral("default"));
        QCOMPARE(audio->inputConfig().deviceIndex, devices.selectedInputDevice());
    }

    // Another microphone picked in the voice settings while the server is
    // stalled: the window goes on at once, and the new device is in use once
    // the server runs again.
    void deviceChangeWhileTheServerIsStalled()
    {
        StalledSession stalled;
        QVERIFY2(stalled.start(), qPrintable(stalled.pulse.log()));
        QSignalSpy errors(&stalled.voice(), &voice::VoiceClient::errorOccurred);
        stalled.connectVoice(errors);
        QVERIFY2(stalled.voice().state() == voice::ConnectionState::Ready, qPrintable(errorsText(errors)));
        voice::AudioDevice &devices = stalled.probe().audioDevice();
        QTRY_VERIFY_WITH_TIMEOUT(devices.isDeviceListLoaded(), int(10000 * test::instrumentedSlowdown));
        QTRY_VERIFY_WITH_TIMEOUT(stalled.allStreamsRun() && !stalled.voice().audioHandler()->isDeviceWorkPending(),
                                 10000 * int(instrumentedSlowdown));
        QVERIFY(devices.inputDevices().size() >= 2);
        voice::AudioHandler *audio = stalled.voice().audioHandler();
        // Another device than the one the capture has.
        const int current = audio->inputConfig().deviceIndex;
        int choice = 1;
        while (choice <= devices.inputDevices().size() && devices.inputDevices().at(choice - 1).index == current)
            ++choice;
        QVERIFY(choice <= devices.inputDevices().size());
        const int wanted = devices.inputDevices().at(choice - 1).index;

        stalled.pulse.pause();
        LoopWatch watch;
        QElapsedTimer clock;
        clock.start();
        stalled.probe().voiceSettings().setInput(choice);
        QVERIFY2(clock.elapsed() < standsStillMs, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(1500);
        QVERIFY2(watch.longestPause() < standsStillMs, qPrintable(QString::number(watch.longestPause())));

        stalled.pulse.resume();
        QTRY_VERIFY_WITH_TIMEOUT(!audio->isDeviceWorkPending() && !audio->isStreamStopping(),
                                 20000 * int(instrumentedSlowdown));
        QTRY_VERIFY_WITH_TIMEOUT(audio->input().isRunning(), 10000 * int(instrumentedSlowdown));
        QCOMPARE(audio->inputConfig().deviceIndex, wanted);
        QVERIFY(stalled.allStreamsRun());
    }

    // The sound server stalls so that every connect to it is refused at once
    // (its queue of connections full): a voice connect comes up ready with
    // no stream open, and the voice page warns of every device. Once the
    // server answers, the streams open by themselves, on the devices the
    // pilot chose, and the warnings go; a session ended before that opens
    // nothing.
    void streamsOpenOnceARefusingServerAnswers_data()
    {
        QTest::addColumn<bool>("headset");
        QTest::addColumn<bool>("endedFirst");
        QTest::newRow("default devices") << false << false;
        QTest::newRow("headset chosen") << true << false;
        QTest::newRow("session ended before the server answers") << true << true;
    }
    void streamsOpenOnceARefusingServerAnswers()
    {
        QFETCH(bool, headset);
        QFETCH(bool, endedFirst);
        std::optional<HeadsetChosen> chosen;
        if (headset)
            chosen.emplace();
        StalledSession session(headset ? StalledSession::Devices::Headset : StalledSession::Devices::Defaults);
        QVERIFY2(session.start(), qPrintable(session.pulse.log()));
        session.pulse.pause();
        QVERIFY2(session.pulse.fillPendingConnections() > 0, "the stalled server took no connection");
        QSignalSpy errors(&session.voice(), &voice::VoiceClient::errorOccurred);
        session.connectVoice(errors);
        QVERIFY2(session.voice().state() == voice::ConnectionState::Ready, qPrintable(errorsText(errors)));
        voice::AudioHandler *audio = session.voice().audioHandler();
        const auto noneRuns = [audio] {
            return !audio->input().isRunning() && !audio->headphoneOutput().isRunning()
                && !audio->speakerOutput().isRunning();
        };
        QVERIFY(noneRuns());
        QTRY_VERIFY_WITH_TIMEOUT(!session.probe().voiceService().deviceWarning().isEmpty(),
                                 5000 * int(instrumentedSlowdown));
        const QStringList openedBefore = session.pulse.alsaStreamsOpened();

        if (endedFirst) {
            session.voiceServer.sendDisconnect();
            QTRY_COMPARE_WITH_TIMEOUT(session.voice().state(), voice::ConnectionState::Disconnected,
                                      10000 * int(instrumentedSlowdown));
        }
        session.pulse.resume();
        const int reopenWaitMs = int((3 * voice::AudioStreamLifecycle::reopenIntervalMs + 10000) * instrumentedSlowdown);
        if (endedFirst) {
            QTest::qWait(3 * voice::AudioStreamLifecycle::reopenIntervalMs);
            QTRY_VERIFY_WITH_TIMEOUT(!audio->isDeviceWorkPending(), reopenWaitMs);
            QVERIFY(noneRuns());
            QVERIFY2(session.pulse.alsaStreamsOpened() == openedBefore,
                     qPrintable(u"opened after the session ended: "_s
                                + session.pulse.alsaStreamsOpened().mid(openedBefore.size()).join(u',')));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(session.allStreamsRun(), reopenWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(session.probe().voiceService().deviceWarning(), QString(),
                                  5000 * int(instrumentedSlowdown));
        QCOMPARE(session.voice().state(), voice::ConnectionState::Ready);
        if (headset) {
            const QString off = streamsOffTheHeadset(session.pulse.alsaStreamsOpened());
            QVERIFY2(off.isEmpty(), qPrintable(off));
        }
    }

    // The pilot chose a headset that is not the default device: from the
    // first voice connect of the sign-in on, every stream of the session
    // opens on it, none on another device first; the same for the next
    // session of the sign-in.
    // A voice connect that fails or is ended while a read of the device
    // lists waits on the stalled sound server: once the server answers, that
    // read returns the devices, and no stream of that connect opens, the
    // microphone least of all; the next connect opens the streams.
    void noStreamOfAnEndedConnectOpensAfterwards_data()
    {
        QTest::addColumn<int>("end");
        QTest::newRow("failed, the sound server not answering") << 0;
        QTest::newRow("ended by the voice server") << 1;
        QTest::newRow("link to the voice server lost") << 2;
        QTest::newRow("network disconnected by the pilot") << 3;
    }
    void noStreamOfAnEndedConnectOpensAfterwards()
    {
        QFETCH(int, end);
        const HeadsetChosen chosen;
        StalledSession session(StalledSession::Devices::Headset);
        QVERIFY2(session.start(), qPrintable(session.pulse.log()));
        voice::AudioDevice &devices = session.probe().audioDevice();
        session.pulse.pause();
        QSignalSpy errors(&session.voice(), &voice::VoiceClient::errorOccurred);
        if (end == 0) {
            session.connectVoice(errors);
            QVERIFY2(errorsText(errors) == noAnswerText, qPrintable(errorsText(errors)));
        } else {
            session.probe().voiceService().connectToVoiceServer();
            QTRY_VERIFY_WITH_TIMEOUT(session.voiceServer.hasClient()
                                         && session.voice().state() == voice::ConnectionState::Connected,
                                     10000 * int(instrumentedSlowdown));
            session.voiceServer.sendWelcome(u"CCA123"_s);
            QTRY_VERIFY_WITH_TIMEOUT(session.probe().voiceService().connectHint() == u"正在打开音频设备..."_s,
                                     10000 * int(instrumentedSlowdown));
            if (end == 1)
                session.voiceServer.sendDisconnect();
            else if (end == 2)
                session.voiceServer.dropConnection();
            else
                session.probe().serverPage().requestDisconnect();
            QTRY_COMPARE_WITH_TIMEOUT(session.voice().state(), voice::ConnectionState::Disconnected,
                                      10000 * int(instrumentedSlowdown));
        }
        QVERIFY(devices.isDeviceListLoading());

        session.pulse.resume();
        voice::AudioHandler *audio = session.voice().audioHandler();
        QTRY_VERIFY_WITH_TIMEOUT(!devices.isDeviceListLoading() && !audio->isDeviceWorkPending(),
                                 20000 * int(instrumentedSlowdown));
        // The late read brought the devices.
        QCOMPARE(devices.inputDeviceNames().value(devices.inputIndex()), AlsaDeviceFixture::headsetDevice());
        QVERIFY2(session.pulse.alsaStreamsOpened().isEmpty(), qPrintable(session.pulse.alsaStreamsOpened().join(u',')));
        QVERIFY(!audio->input().isRunning() && !audio->headphoneOutput().isRunning()
                && !audio->speakerOutput().isRunning());
        QCOMPARE(session.voice().state(), voice::ConnectionState::Disconnected);

        if (end == 3)
            QVERIFY(session.connectToNetwork());
        errors.clear();
        session.connectVoice(errors);
        QVERIFY2(session.voice().state() == voice::ConnectionState::Ready, qPrintable(errorsText(errors)));
        QTRY_VERIFY_WITH_TIMEOUT(session.allStreamsRun() && !audio->isDeviceWorkPending(),
                                 10000 * int(instrumentedSlowdown));
        const QString off = streamsOffTheHeadset(session.pulse.alsaStreamsOpened());
        QVERIFY2(off.isEmpty(), qPrintable(off));
    }

    // The sound server stalls across the sign-in's first read of the lists
    // (the voice settings opened) and a voice connect, long enough for the
    // read to lose a device listed before the headset chosen (PulseAudio's
    // client gives up on each opening after 30 s): the read comes back
    // incomplete and numbers the devices otherwise than PortAudio's next
    // start. The engine is only ever told the headset; the next voice connect
    // opens every stream on it, and the voice page shows no device warning.
    void aLongStallAcrossTheFirstReadChangesNoChoice()
    {
        const HeadsetChosen chosen;
        StalledSession session(StalledSession::Devices::Headset);
        QVERIFY2(session.start(), qPrintable(session.pulse.log()));
        voice::AudioDevice &devices = session.probe().audioDevice();
        LogCapture log(false);

        session.pulse.pause();
        QElapsedTimer stall;
        stall.start();
        session.probe().voiceSettings().ensureDeviceListLoaded();
        QSignalSpy errors(&session.voice(), &voice::VoiceClient::errorOccurred);
        session.connectVoice(errors);
        QVERIFY2(errorsText(errors) == noAnswerText, qPrintable(errorsText(errors)));
        // Past two openings' limit: "pulse", before the headset, is lost whole.
        QTest::qWait(int(qMax<qint64>(0, pastTwoOpeningLimitsMs - stall.elapsed())));
        session.pulse.resume();
        voice::AudioHandler *audio = session.voice().audioHandler();
        QTRY_VERIFY_WITH_TIMEOUT(devices.isDeviceListLoaded() && !devices.isDeviceListLoading()
                                     && !audio->isDeviceWorkPending(),
                                 60000 * int(instrumentedSlowdown));
        QVERIFY2(devices.isDeviceListIncomplete(), qPrintable(devices.inputDeviceNames().join(u',')));
        QCOMPARE(devices.inputName(), AlsaDeviceFixture::headsetDevice());
        QCOMPARE(devices.headphoneName(), AlsaDeviceFixture::headsetDevice());
        QCOMPARE(devices.speakerName(), AlsaDeviceFixture::headsetDevice());
        QVERIFY2(session.pulse.alsaStreamsOpened().isEmpty(), qPrintable(session.pulse.alsaStreamsOpened().join(u',')));

        errors.clear();
        session.connectVoice(errors);
        QVERIFY2(session.voice().state() == voice::ConnectionState::Ready, qPrintable(errorsText(errors)));
        QTRY_VERIFY_WITH_TIMEOUT(session.allStreamsRun() && !audio->isDeviceWorkPending()
                                     && !devices.isDeviceListLoading(),
                                 10000 * int(instrumentedSlowdown));
        QVERIFY(!devices.isDeviceListIncomplete());
        const QString off = streamsOffTheHeadset(session.pulse.alsaStreamsOpened());
        QVERIFY2(off.isEmpty(), qPrintable(off));
        const QString told = devicesOtherThanTheHeadset(log);
        QVERIFY2(told.isEmpty(), qPrintable(told));
        QCOMPARE(session.probe().voiceService().deviceWarning(), QString());
        QCOMPARE(devices.inputDeviceNames().value(devices.inputIndex()), AlsaDeviceFixture::headsetDevice());
    }

    // Lists read without a microphone (here: the driver stored has no
    // devices), then an audio engine made: the window has the lists read
    // again as it hands the engine its devices.
    void anEngineMadeWithIncompleteListsHasThemReadAgain()
    {
        auto &config = AppConfig::instance();
        config.set(settingKeys::voiceDriver, 7 /* OSS */);
        const auto restore = qScopeGuard([&config] { config.reset(settingKeys::voiceDriver); });
        StalledSession session;
        QVERIFY2(session.start(), qPrintable(session.pulse.log()));
        voice::AudioDevice &devices = session.probe().audioDevice();
        session.probe().voiceSettings().ensureDeviceListLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(devices.isDeviceListLoaded() && !devices.isDeviceListLoading(),
                                 10000 * int(instrumentedSlowdown));
        QVERIFY(devices.isDeviceListIncomplete());

        session.voice().audioHandler();
        QVERIFY2(devices.isDeviceListLoading(), "the lists were not read again for the new engine");
        QTRY_VERIFY_WITH_TIMEOUT(!devices.isDeviceListLoading(), 10000 * int(instrumentedSlowdown));
    }

    void streamsOpenOnTheChosenDevicesFromTheirFirstStart_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("settingsFirst");
        QTest::newRow("MSFS, first connect of the sign-in") << u"MSFS"_s << false;
        QTest::newRow("X-Plane, first connect of the sign-in") << u"XPLANE"_s << false;
        QTest::newRow("MSFS, voice settings opened first") << u"MSFS"_s << true;
    }
    void streamsOpenOnTheChosenDevicesFromTheirFirstStart()
    {
        QFETCH(QString, mode);
        QFETCH(bool, settingsFirst);
        const HeadsetChosen chosen;
        StalledSession session(StalledSession::Devices::Headset, mode);
        QVERIFY2(session.start(), qPrintable(session.pulse.log()));
        voice::AudioDevice &devices = session.probe().audioDevice();
        if (settingsFirst) {
            session.probe().voiceSettings().ensureDeviceListLoaded();
            QTRY_VERIFY_WITH_TIMEOUT(devices.isDeviceListLoaded() && !devices.isDeviceListLoading(),
                                     10000 * int(instrumentedSlowdown));
            QCOMPARE(devices.inputDeviceNames().value(devices.inputIndex()), AlsaDeviceFixture::headsetDevice());
        }
        QVERIFY2(session.pulse.alsaStreamsOpened().isEmpty(), qPrintable(session.pulse.alsaStreamsOpened().join(u',')));

        for (int connect = 1; connect <= 2; ++connect) {
            QSignalSpy errors(&session.voice(), &voice::VoiceClient::errorOccurred);
            session.connectVoice(errors);
            QVERIFY2(session.voice().state() == voice::ConnectionState::Ready, qPrintable(errorsText(errors)));
            QTRY_VERIFY_WITH_TIMEOUT(session.allStreamsRun() && !session.voice().audioHandler()->isDeviceWorkPending()
                                         && !devices.isDeviceListLoading(),
                                     10000 * int(instrumentedSlowdown));
            const QString off = streamsOffTheHeadset(session.pulse.alsaStreamsOpened());
            QVERIFY2(off.isEmpty(), qPrintable(u"connect %1: %2"_s.arg(connect).arg(off)));
            QVERIFY2(session.probe().voiceService().deviceWarning().isEmpty(),
                     qPrintable(session.probe().voiceService().deviceWarning()));
            session.voice().disconnectFromServer();
            QTRY_VERIFY_WITH_TIMEOUT(!session.voice().audioHandler()->isDeviceWorkPending(),
                                     10000 * int(instrumentedSlowdown));
        }
    }
};

QTEST_MAIN(TestVoiceWithStalledSoundServer)
#include "tst_VoiceWithStalledSoundServer.moc"

// Quitting or logging out with a voice session whose sound device takes no
// more samples (a hung sound server): the session ends within its bound all
// the same, and leaves the stream that cannot stop, saying which. The quit
// tells the voice server and says what used up its time; after a logout the
// audio engine stays until its stuck stop ends. The same holds for a voice
// session that ends while the pilot stays signed in (the sidebar's way back
// to the mode selection ends the network session, the voice server ends the
// session): a voice connect meanwhile is refused with the reason on the voice
// page, and works again once the device is back.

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
#include "peers/ScopedEnvironment.h"
#include "peers/StuckAudioDevice.h"
#include "peers/TestSupport.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowProbe.h"
#include "ui/UiTestSupport.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "voice/AudioDeviceThread.h"
#include "voice/AudioDevices.h"
#include "voice/AudioHandler.h"
#include "voice/VoiceClient.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

using namespace tarn;
using namespace tarn::test;

namespace {

// A voice session's end waits about a second for its streams; the logout
// after it brings the login window back within about two.
constexpr qint64 logoutHangsMs = 5000 * instrumentedSlowdown;
// The audio engine left with a stream still stopping looks every 200 ms
// whether it may go: a stuck device held longer than that.
constexpr int pastTheEnginesChecksMs = 700;

// Turns the event loop until done() or the limit.
bool waitFor(const std::function<bool()> &done, int limitMs = int(15000 * instrumentedSlowdown))
{
    const QDeadlineTimer limit(limitMs);
    while (!done() && !limit.hasExpired())
        QTest::qWait(10);
    return done();
}

QString pageLog(const ui::VoiceServiceViewModel &page)
{
    QStringList texts;
    for (const QVariant &row : page.eventLog())
        texts << row.toMap().value(QStringLiteral("text")).toString();
    return texts.join(u'\n');
}

const QString stillStoppingOnPage = QStringLiteral("音频设备仍未停止");

// The quit's budget, and the room past it for a loaded machine: less than
// the stops' grace past a deadline (300 ms) in a build that is not
// instrumented.
constexpr qint64 quitBudgetMs = 1000;
constexpr qint64 quitRoomMs = 200 * instrumentedSlowdown;
// Far past the quit's budget: a quit still not back then waits for the audio
// device thread, and would for as long as that is held.
constexpr int quitHangsMs = int(10000 * instrumentedSlowdown);

} // namespace

class TestQuitWithStuckAudio : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { sessionEnvironment(); }
    void init() { failOnQmlWarnings(); }

    void quitEndsWhileAnOutputTakesNoSamples()
    {
        VoiceSession voiceSession;
        QVERIFY(voiceSession.start());
        app::SessionLifecycle &session = *voiceSession.session;
        FakeVoiceServer &server = voiceSession.server;
        QPointer<ui::MainWindow> window = session.mainWindow();
        const QPointer<voice::AudioHandler> audio = voiceSession.audio;

        LogCapture log(false);
        {
            StuckAudioDevice device(StuckAudioDevice::Streams::Outputs);
            QVERIFY2(device.returnsWhileStuck([&] { session.quit(); }),
                     "the quit waited for an output that takes no more samples");
            QCOMPARE(device.stopsWaiting(), 2);
            QVERIFY(log.contains(QStringLiteral("the headphone output stream was still stopping")));
            QVERIFY(log.contains(QStringLiteral("the speaker output stream was still stopping")));
            // The audio stop (on the audio device thread, waited for with the
            // engine's shutdown) used the quit's time, and the log says so.
            QVERIFY2(log.contains(QStringLiteral("Quit: its 1000 ms were used up by the session release")),
                     qPrintable(log.warnings().join(u'\n')));
            // Left to the end of the process, PortAudio still under it.
            QVERIFY(audio->isStreamStopping());
            QVERIFY(audio->isPortAudioOpen());
            QVERIFY(!session.networkManager());
        }
        const auto told = [&] {
            const QList<QJsonObject> messages = server.controlMessages();
            return std::any_of(messages.begin(), messages.end(), [](const QJsonObject &m) {
                return m.value(QStringLiteral("type")).toString() == QStringLiteral("disconnect");
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(told(), 10000);

        // What the process's end would take down; the engine goes by itself
        // once its stops have ended, as events are handled.
        QTRY_VERIFY_WITH_TIMEOUT(audio.isNull(), 20000);
        delete window.data();
    }

    // The quit while the audio device thread is held in work that no
    // deadline bounds: the engine's own (a device change whose stream's stop
    // the device holds, as a start the sound server holds would be) or work
    // of another of its users. The quit ends with its budget: the stops'
    // grace past it is for stops, not for work that may never end.
    void quitEndsWithinItsBudgetWhileTheDeviceThreadIsHeld_data()
    {
        QTest::addColumn<bool>("inTheEnginesWork");
        QTest::newRow("in the engine's device change") << true;
        QTest::newRow("in other work") << false;
    }
    void quitEndsWithinItsBudgetWhileTheDeviceThreadIsHeld()
    {
        QFETCH(bool, inTheEnginesWork);
        VoiceSession voiceSession;
        QVERIFY(voiceSession.start());
        app::SessionLifecycle &session = *voiceSession.session;
        QPointer<ui::MainWindow> window = session.mainWindow();
        const QPointer<voice::AudioHandler> audio = voiceSession.audio;
        // The device choices the window hands the new engine have been used.
        QTRY_VERIFY_WITH_TIMEOUT(!audio->isDeviceWorkPending(), int(10000 * instrumentedSlowdown));

        std::optional<StuckAudioDevice> device;
        std::optional<DeviceThreadHold> held;
        if (inTheEnginesWork) {
            // The headphones' restart on their device waits in its stop.
            device.emplace(StuckAudioDevice::Streams::Outputs);
            audio->requestHeadphoneDevice(audio->headphoneConfig().deviceIndex);
            QTRY_COMPARE_WITH_TIMEOUT(device->stopsWaiting(), 1, int(10000 * instrumentedSlowdown));
        } else {
            held.emplace(DeviceThreadHold::Kind::Asleep, std::chrono::milliseconds(quitHangsMs));
            QTRY_VERIFY_WITH_TIMEOUT(held->isHeld(), int(10000 * instrumentedSlowdown));
        }
        QElapsedTimer clock;
        clock.start();
        // A quit that waited for the device thread would wait as long as it is
        // held: the hold, or the stuck device, lets go by itself past
        // quitHangsMs, so that such a quit fails rather than hangs.
        const bool returned = !device || device->returnsWhileStuck([&] { session.quit(); }, quitHangsMs);
        if (!device)
            session.quit();
        const qint64 quitTook = clock.elapsed();
        QVERIFY2(returned && quitTook < quitBudgetMs + quitRoomMs,
                 qPrintable(QStringLiteral("the quit took %1 ms").arg(quitTook)));
        // The engine's stop and shutdown wait behind the held work.
        QVERIFY(audio);
        QVERIFY(audio->isDeviceWorkPending());
        device.reset();
        if (held)
            held->release();
        // Let go, the device thread gets to the engine's stop and shutdown,
        // and the engine goes.
        QTRY_VERIFY_WITH_TIMEOUT(audio.isNull(), 20000);
        delete window.data();
    }

    // The quit's stop of the streams reaches the device thread late, held
    // until shortly before the quit's deadline by other work: the stop, its
    // outputs taking no more samples, gets its grace past the deadline, and
    // the quit waits for it (the shutdown comes right after it), so that
    // what it left is known before the process ends.
    void quitWaitsForAStopThatGetsItsGracePastTheDeadline()
    {
        VoiceSession voiceSession;
        QVERIFY(voiceSession.start());
        app::SessionLifecycle &session = *voiceSession.session;
        QPointer<ui::MainWindow> window = session.mainWindow();
        const QPointer<voice::AudioHandler> audio = voiceSession.audio;
        QTRY_VERIFY_WITH_TIMEOUT(!audio->isDeviceWorkPending(), int(10000 * instrumentedSlowdown));

        LogCapture log(false);
        {
            StuckAudioDevice device(StuckAudioDevice::Streams::Outputs);
            DeviceThreadHold held(DeviceThreadHold::Kind::Asleep);
            QTRY_VERIFY_WITH_TIMEOUT(held.isHeld(), int(10000 * instrumentedSlowdown));
            // Let go within the stops' grace before the quit's deadline (or,
            // on a loaded machine, a little later).
            std::thread letGo([&held] {
                std::this_thread::sleep_for(std::chrono::milliseconds(quitBudgetMs - 200));
                held.release();
            });
            QElapsedTimer clock;
            clock.start();
            const bool returned = device.returnsWhileStuck([&] { session.quit(); });
            const qint64 quitTook = clock.elapsed();
            letGo.join();
            QVERIFY2(returned, "the quit waited for an output that takes no more samples");
            QVERIFY2(log.contains(QStringLiteral("the headphone output stream was still stopping"))
                         && log.contains(QStringLiteral("the speaker output stream was still stopping")),
                     qPrintable(QStringLiteral("the quit ended after %1 ms, before its stop had").arg(quitTook)));
            // The shutdown behind it has run too.
            QVERIFY(log.contains(QStringLiteral("PortAudio left initialised, as a stream is still stopping")));
            // The grace ends 300 ms past the deadline at the latest.
            QVERIFY2(quitTook < quitBudgetMs + 300 + quitRoomMs, qPrintable(QString::number(quitTook)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(audio.isNull(), 20000);
        delete window.data();
    }

    // A logout ends the voice session's streams within a bound as the quit
    // does, and the login window comes back.
    void logoutEndsWhileAnOutputTakesNoSamples()
    {
        VoiceSession voiceSession;
        QVERIFY(voiceSession.start());
        app::SessionLifecycle &session = *voiceSession.session;
        ui::LoginWindow &login = *voiceSession.login;
        const QPointer<voice::AudioHandler> audio = voiceSession.audio;
        const QPointer<manager::NetworkManager> network = session.networkManager().get();

        LogCapture log(false);
        {
            StuckAudioDevice device(StuckAudioDevice::Streams::Outputs);
            QVERIFY2(device.returnsWhileStuck([&] {
                emit session.mainWindow()->logoutRequested();
                // The logout ends on later turns of the event loop.
                const QDeadlineTimer limit(15000 * instrumentedSlowdown);
                while ((network || !login.isVisible()) && !limit.hasExpired())
                    QTest::qWait(10);
            }),
                     "the logout waited for an output that takes no more samples");
            QVERIFY(!network);
            QVERIFY(login.isVisible());
            // The login window is back at once; the stops, on the audio
            // device thread, are left there after about a second.
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("the headphone output stream was still stopping")),
                                     10000);
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("the speaker output stream was still stopping")),
                                     10000);
            QCOMPARE(device.stopsWaiting(), 2);
            // The engine stays while its stops run, PortAudio under it.
            QVERIFY(audio);
            QVERIFY(audio->isStreamStopping());
            QVERIFY(audio->isPortAudioOpen());
        }
        // The device is back: the stops end, and the engine goes.
        QTRY_VERIFY_WITH_TIMEOUT(audio.isNull(), 20000);
    }

    // A logout leaves the audio engine's shutdown to the device thread and
    // does not wait for it there: a sound server that stops answering would
    // hold the device thread, and with it the window, until the logout's stop
    // deadline. When the voice client goes, the engine's shutdown has not
    // begun (its streams still run); the engine goes by itself once it has run.
    void logoutLeavesTheEngineToTheDeviceThread()
    {
        VoiceSession voiceSession;
        QVERIFY(voiceSession.start());
        app::SessionLifecycle &session = *voiceSession.session;
        const QPointer<voice::AudioHandler> audio = voiceSession.audio;
        const QPointer<manager::NetworkManager> network = session.networkManager().get();
        // Work ahead of the engine's shutdown on the device thread, from the
        // window's end on: longer than the rest of the logout takes (and, in
        // a plain build, shorter than the logout's stop deadline, so that a
        // logout that waited would see the shutdown run).
        connect(session.mainWindow(), &QObject::destroyed, this, [] {
            voice::audioDeviceThread::post(
                [] { std::this_thread::sleep_for(std::chrono::milliseconds(150 * instrumentedSlowdown)); });
        });
        bool shutdownLeft = false;
        connect(&network->voiceClient(), &QObject::destroyed, this, [&] {
            shutdownLeft = audio && audio->input().isRunning() && audio->headphoneOutput().isRunning()
                && audio->speakerOutput().isRunning();
        });
        emit session.mainWindow()->logoutRequested();
        QVERIFY(waitFor([&] { return !network && voiceSession.login->isVisible(); }));
        QVERIFY2(shutdownLeft, "the logout waited for the audio engine's shutdown");
        QTRY_VERIFY_WITH_TIMEOUT(audio.isNull(), 10000 * int(instrumentedSlowdown));
    }

    // The pilot's way out: the sidebar's "<" sets the mode "NONE", which ends
    // the network session and the voice session with it, then 退出登录, all
    // while the outputs take no more samples.
    void sidebarBackThenLogoutWhileAnOutputTakesNoSamples()
    {
        VoiceSession voiceSession;
        QVERIFY(voiceSession.start(VoiceSession::Network::Connected));
        app::SessionLifecycle &session = *voiceSession.session;
        ui::LoginWindow &login = *voiceSession.login;
        const QPointer<voice::AudioHandler> audio = voiceSession.audio;
        const QPointer<manager::NetworkManager> network = session.networkManager().get();
        const QPointer<voice::VoiceClient> voice = &network->voiceClient();
        ui::MainWindowProbe probe(*session.mainWindow());
        const int voiceConnections = voiceSession.server.connectionCount();

        LogCapture log(false);
        {
            StuckAudioDevice device(StuckAudioDevice::Streams::Outputs);
            QElapsedTimer clock;
            QVERIFY2(device.returnsWhileStuck([&] {
                probe.dashboard().requestModeChange(QStringLiteral("NONE"));
                (void)waitFor([&] { return voice->state() == voice::ConnectionState::Disconnected; });
            }),
                     "the way back to the mode selection waited for an output that takes no more samples");
            QCOMPARE(voice->state(), voice::ConnectionState::Disconnected);
            QTRY_COMPARE(probe.dashboard().serverStatusText(), QStringLiteral("已断开"));
            QVERIFY(!voiceSession.fsd.waitForLine(QStringLiteral("#DPCCA123"), 10000).isEmpty());
            // The stop runs on the audio device thread, and is left there after about a second.
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("the headphone output stream was still stopping")),
                                     10000);
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("the speaker output stream was still stopping")),
                                     10000);
            QCOMPARE(device.stopsWaiting(), 2);

            // Voice again in the same sign-in: refused, the page says why, and
            // nothing starts on the stuck device.
            QVERIFY(device.returnsWhileStuck([&] {
                probe.voiceService().connectToVoiceServer();
                QTest::qWait(100);
            }));
            const QString pageSays = pageLog(probe.voiceService());
            QVERIFY2(pageSays.contains(stillStoppingOnPage), qPrintable(pageSays));
            QCOMPARE(voice->state(), voice::ConnectionState::Disconnected);
            QCOMPARE(voiceSession.server.connectionCount(), voiceConnections);
            QCOMPARE(device.stopsWaiting(), 2);

            // 退出登录, the device still stuck. The login window is back soon;
            // the engine stays while its stops run, also past its checks.
            qint64 backAfter = -1;
            QVERIFY2(device.returnsWhileStuck(
                         [&] {
                             clock.start();
                             if (!QMetaObject::invokeMethod(probe.view()->rootObject(), "logoutRequested"))
                                 return;
                             if (waitFor([&] { return !network && login.isVisible(); }))
                                 backAfter = clock.elapsed();
                             QTest::qWait(pastTheEnginesChecksMs);
                         },
                         10000 * int(instrumentedSlowdown)),
                     "the logout, or the engine it kept, waited for an output that takes no more samples");
            QVERIFY(!network);
            QVERIFY(login.isVisible());
            QVERIFY2(backAfter >= 0 && backAfter < logoutHangsMs, qPrintable(QString::number(backAfter)));
            QVERIFY(audio);
            QVERIFY(audio->isStreamStopping());
            QCOMPARE(device.stopsWaiting(), 2);
        }
        // The device is back: the stops end, and the engine goes.
        QTRY_VERIFY_WITH_TIMEOUT(audio.isNull(), 20000);

        // The next sign-in has voice.
        QVERIFY(signInToBackend());
        emit login.loginSuccess();
        QVERIFY(session.mainWindow());
        QVERIFY(voiceSession.startVoice());
    }

    // The voice server ends the session while the outputs take no more
    // samples: the stop ends within its bound; a connect meanwhile is refused,
    // the page says why; once the device is back the voice connects again in
    // the same sign-in, its streams running.
    void voiceConnectsAgainOnceAStuckOutputHasStopped()
    {
        VoiceSession voiceSession;
        QVERIFY(voiceSession.start());
        app::SessionLifecycle &session = *voiceSession.session;
        FakeVoiceServer &server = voiceSession.server;
        const QPointer<voice::AudioHandler> audio = voiceSession.audio;
        voice::VoiceClient &voice = session.networkManager()->voiceClient();
        ui::VoiceServiceViewModel &page = ui::MainWindowProbe(*session.mainWindow()).voiceService();

        LogCapture log(false);
        int connections = 0;
        {
            StuckAudioDevice device(StuckAudioDevice::Streams::Outputs);
            QVERIFY2(device.returnsWhileStuck([&] {
                server.sendDisconnect();
                (void)waitFor([&] { return voice.state() == voice::ConnectionState::Disconnected; });
            }),
                     "the end of the voice session waited for an output that takes no more samples");
            QCOMPARE(voice.state(), voice::ConnectionState::Disconnected);
            // The stop runs on the audio device thread, and is left there after about a second.
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("the headphone output stream was still stopping")),
                                     10000);
            QCOMPARE(device.stopsWaiting(), 2);

            connections = server.connectionCount();
            QVERIFY(device.returnsWhileStuck([&] {
                page.connectToVoiceServer();
                QTest::qWait(100);
            }));
            QVERIFY2(pageLog(page).contains(stillStoppingOnPage), qPrintable(pageLog(page)));
            QCOMPARE(voice.state(), voice::ConnectionState::Disconnected);
            QCOMPARE(server.connectionCount(), connections);
            QCOMPARE(device.stopsWaiting(), 2);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!audio->isStreamStopping(), 20000);

        page.connectToVoiceServer();
        QTRY_VERIFY_WITH_TIMEOUT(server.connectionCount() > connections && server.hasClient(), 10000);
        server.sendWelcome(QStringLiteral("CCA123"));
        QTRY_COMPARE_WITH_TIMEOUT(voice.state(), voice::ConnectionState::Ready, int(10000 * test::instrumentedSlowdown));
        QVERIFY(audio->headphoneOutput().isRunning());
        QVERIFY(audio->speakerOutput().isRunning());
        QVERIFY(audio->input().isRunning());
    }

private:
    // A signed-in session whose voice is ready against its own voice server,
    // its streams on the null devices, JACK out of reach; with Connected, a
    // stand-in simulator is chosen and the pilot is connected to the network
    // from the server page first.
    struct VoiceSession {
        enum class Network { None, Connected };

        AlsaDeviceFixture alsa;
        ScopedEnvironment environment;
        FakeVoiceServer server;
        FakeFsdServer fsd;
        std::optional<ui::LoginWindow> login;
        std::optional<app::SessionLifecycle> session;
        QPointer<voice::AudioHandler> audio;
        // Every engine the session's voice started.
        QList<QPointer<voice::AudioHandler>> engines;

        // A session's end hands an engine whose device work has not ended
        // yet (its stops and PortAudio's end, slow on a busy machine) to go
        // once it has, as events are handled: waited for here, so that none
        // is left to the end of the process, where LeakSanitizer would report
        // it with its streams.
        ~VoiceSession()
        {
            session.reset();
            const bool gone = waitFor(
                [this] { return std::all_of(engines.cbegin(), engines.cend(), [](const auto &e) { return e.isNull(); }); },
                int(20000 * instrumentedSlowdown));
            if (!gone)
                qWarning() << "VoiceSession: an audio engine is still there after the session's end";
        }

        voice::AudioHandler *startVoice()
        {
            voice::AudioHandler *started = startVoiceOnNullDevices(*session, server);
            if (started && !engines.contains(started))
                engines << started;
            return started;
        }

        bool start(Network network = Network::None)
        {
            environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
            if (!signInToBackend() || !server.start()) {
                qWarning() << "VoiceSession: the backend's sign-in or the voice server failed";
                return false;
            }
            app::SessionLifecycle::SimulatorFactory simulator;
            if (network == Network::Connected) {
                if (!fsd.listen()) {
                    qWarning() << "VoiceSession: the FSD server does not listen";
                    return false;
                }
                FakeFsdServer::LoginService service;
                service.password = QStringLiteral("pw-secret");
                fsd.enableLoginService(service);
                environment.set("TARN_FSD_SERVER", QStringLiteral("127.0.0.1:%1").arg(fsd.port()).toUtf8());
                AppConfig::instance().set(settingKeys::authVatsim, false);
                simulator = [] {
                    return std::shared_ptr<simulator::Simulator>(new FakeSimulator, app::DeferredDelete{});
                };
            }
            login.emplace();
            session.emplace(*login, simulator, simulator);
            emit login->loginSuccess();
            if (network == Network::Connected && !connectToNetwork()) {
                qWarning() << "VoiceSession: no network connection";
                return false;
            }
            audio = startVoice();
            return !audio.isNull();
        }

        bool connectToNetwork()
        {
            ui::MainWindowProbe probe(*session->mainWindow());
            probe.dashboard().requestModeChange(QStringLiteral("MSFS"));
            auto *sim = dynamic_cast<FakeSimulator *>(session->networkManager()->simulator().get());
            if (!sim)
                return false;
            for (int n = 1; n <= 3; ++n)
                emit sim->userAircraftDataChanged(liveSample(n));
            probe.serverPage().setCallsign(QStringLiteral("CCA123"));
            probe.serverPage().setTypeCode(QStringLiteral("B738"));
            probe.serverPage().requestConnect();
            return QTest::qWaitFor(
                [&] { return probe.dashboard().serverStatusText() == QStringLiteral("已连接"); }, 10000);
        }
    };

    // The signed-in session's voice, ready, its streams on the null device.
    static voice::AudioHandler *startVoiceOnNullDevices(app::SessionLifecycle &session, FakeVoiceServer &server)
    {
        voice::VoiceClient &voice = session.networkManager()->voiceClient();
        voice::AudioHandler *audio = voice.audioHandler();
        const int input = test::nullDeviceIndex(voice::getVoiceInputDevices());
        const int output = test::nullDeviceIndex(voice::getVoiceOutputDevices());
        if (input < 0 || output < 0) {
            qWarning() << "startVoiceOnNullDevices: no null device" << input << output;
            return nullptr;
        }
        audio->onInputDeviceChanged(input);
        audio->onOutputHeadphoneDeviceChanged(output);
        audio->onOutputSpeakerDeviceChanged(output);
        voice.networkHandler().setServerAddress(server.address());
        const int connections = server.connectionCount();
        voice.connectToServer(QStringLiteral("voice-token"));
        if (!QTest::qWaitFor([&] { return server.connectionCount() > connections && server.hasClient(); }, 10000)) {
            qWarning() << "startVoiceOnNullDevices: the voice server saw no client";
            return nullptr;
        }
        server.sendWelcome(QStringLiteral("CCA123"));
        if (!QTest::qWaitFor([&] { return voice.state() == voice::ConnectionState::Ready; }, 10000)) {
            qWarning() << "startVoiceOnNullDevices: the voice session is not ready:" << int(voice.state());
            return nullptr;
        }
        if (!audio->headphoneOutput().isRunning() || !audio->speakerOutput().isRunning()) {
            qWarning() << "startVoiceOnNullDevices: the outputs do not run";
            return nullptr;
        }
        return audio;
    }
};

QTEST_MAIN(TestQuitWithStuckAudio)
#include "tst_QuitWithStuckAudio.moc"

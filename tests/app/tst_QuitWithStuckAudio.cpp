// Quitting or logging out with a voice session whose sound device takes no
// more samples (a hung sound server): the session ends within its bound all
// the same, and leaves the stream that cannot stop, saying which. The quit
// tells the voice server and says what used up its time; after a logout the
// audio engine stays until its stuck stop ends.

#include "app/SessionLifecycle.h"
#include "core/AppConfig.h"
#include "manager/NetworkManager.h"
#include "manager/SessionFixture.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakeVoiceServer.h"
#include "peers/LogCapture.h"
#include "peers/ScopedEnvironment.h"
#include "peers/StuckAudioDevice.h"
#include "peers/TestSupport.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindow.h"
#include "ui/UiTestSupport.h"
#include "voice/AudioDevices.h"
#include "voice/AudioHandler.h"
#include "voice/VoiceClient.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace tarn;
using namespace tarn::test;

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
            // The audio stop used the quit's time, and the log says so.
            QVERIFY2(log.contains(QStringLiteral("Quit: its 1000 ms were used up by the voice goodbye and audio stop")),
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
                const QDeadlineTimer limit(15000);
                while ((network || !login.isVisible()) && !limit.hasExpired())
                    QTest::qWait(10);
            }),
                     "the logout waited for an output that takes no more samples");
            QVERIFY(!network);
            QVERIFY(login.isVisible());
            QCOMPARE(device.stopsWaiting(), 2);
            QVERIFY(log.contains(QStringLiteral("the headphone output stream was still stopping")));
            QVERIFY(log.contains(QStringLiteral("the speaker output stream was still stopping")));
            // The engine stays while its stops run, PortAudio under it.
            QVERIFY(audio);
            QVERIFY(audio->isStreamStopping());
            QVERIFY(audio->isPortAudioOpen());
        }
        // The device is back: the stops end, and the engine goes.
        QTRY_VERIFY_WITH_TIMEOUT(audio.isNull(), 20000);
    }

private:
    // A signed-in session whose voice is ready against its own voice server,
    // its streams on the null devices, JACK out of reach.
    struct VoiceSession {
        AlsaDeviceFixture alsa;
        ScopedEnvironment environment;
        FakeVoiceServer server;
        std::optional<ui::LoginWindow> login;
        std::optional<app::SessionLifecycle> session;
        QPointer<voice::AudioHandler> audio;

        bool start()
        {
            environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
            if (!signInToBackend() || !server.start())
                return false;
            login.emplace();
            session.emplace(*login, app::SessionLifecycle::SimulatorFactory{},
                            app::SessionLifecycle::SimulatorFactory{});
            emit login->loginSuccess();
            audio = startVoiceOnNullDevices(*session, server);
            return !audio.isNull();
        }
    };

    // The signed-in session's voice, ready, its streams on the null device.
    static voice::AudioHandler *startVoiceOnNullDevices(app::SessionLifecycle &session, FakeVoiceServer &server)
    {
        voice::VoiceClient &voice = session.networkManager()->voiceClient();
        voice::AudioHandler *audio = voice.audioHandler();
        const int input = test::nullDeviceIndex(voice::getVoiceInputDevices());
        const int output = test::nullDeviceIndex(voice::getVoiceOutputDevices());
        if (input < 0 || output < 0)
            return nullptr;
        audio->onInputDeviceChanged(input);
        audio->onOutputHeadphoneDeviceChanged(output);
        audio->onOutputSpeakerDeviceChanged(output);
        voice.networkHandler().setServerAddress(server.address());
        voice.connectToServer(QStringLiteral("voice-token"));
        if (!QTest::qWaitFor([&] { return server.hasClient(); }, 10000))
            return nullptr;
        server.sendWelcome(QStringLiteral("CCA123"));
        if (!QTest::qWaitFor([&] { return voice.state() == voice::ConnectionState::Ready; }, 10000))
            return nullptr;
        if (!audio->headphoneOutput().isRunning() || !audio->speakerOutput().isRunning())
            return nullptr;
        return audio;
    }
};

QTEST_MAIN(TestQuitWithStuckAudio)
#include "tst_QuitWithStuckAudio.moc"

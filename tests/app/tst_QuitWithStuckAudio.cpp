// Quitting with a voice session whose sound device takes no more samples (a
// hung sound server): the quit ends within its budget all the same, tells the
// voice server, and leaves the stream that cannot stop, saying which.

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

#include <QJsonObject>
#include <QPointer>
#include <QTest>

#include <algorithm>

using namespace tarn;
using namespace tarn::test;

class TestQuitWithStuckAudio : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { sessionEnvironment(); }
    void init() { failOnQmlWarnings(); }

    void quitEndsWhileAnOutputTakesNoSamples()
    {
        AlsaDeviceFixture alsa;
        ScopedEnvironment environment;
        environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
        QVERIFY(signInToBackend());
        FakeVoiceServer server;
        QVERIFY(server.start());

        ui::LoginWindow login;
        app::SessionLifecycle session(login, {}, {});
        emit login.loginSuccess();
        QPointer<ui::MainWindow> window = session.mainWindow();
        voice::VoiceClient &voice = session.networkManager()->voiceClient();
        // The session's streams on the null device.
        voice::AudioHandler *audio = voice.audioHandler();
        const int input = test::nullDeviceIndex(voice::getVoiceInputDevices());
        const int output = test::nullDeviceIndex(voice::getVoiceOutputDevices());
        QVERIFY(input >= 0 && output >= 0);
        audio->onInputDeviceChanged(input);
        audio->onOutputHeadphoneDeviceChanged(output);
        audio->onOutputSpeakerDeviceChanged(output);
        voice.networkHandler().setServerAddress(server.address());
        voice.connectToServer(QStringLiteral("voice-token"));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasClient(), 10000);
        server.sendWelcome(QStringLiteral("CCA123"));
        QTRY_COMPARE_WITH_TIMEOUT(voice.state(), voice::ConnectionState::Ready, 10000);
        QVERIFY(audio->headphoneOutput().isRunning() && audio->speakerOutput().isRunning());

        LogCapture log(false);
        {
            StuckAudioDevice device(StuckAudioDevice::Streams::Outputs);
            QVERIFY2(device.returnsWhileStuck([&] { session.quit(); }),
                     "the quit waited for an output that takes no more samples");
            QCOMPARE(device.stopsWaiting(), 2);
            QVERIFY(log.contains(QStringLiteral("the headphone output stream was still stopping")));
            QVERIFY(log.contains(QStringLiteral("the speaker output stream was still stopping")));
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

        // What the process's end would take down.
        QTRY_VERIFY_WITH_TIMEOUT(!audio->isStreamStopping(), 20000);
        delete audio;
        delete window.data();
    }
};

QTEST_MAIN(TestQuitWithStuckAudio)
#include "tst_QuitWithStuckAudio.moc"

// Two voice sessions with real audio engines on a private JACK server,
// talking through FakeVoiceServer: a tone on one client's microphone is
// sent while push-to-talk is held, relayed, and plays on the other client's
// headphones; the listener reconnects and hears it again.
#include "core/AppConfig.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakeVoiceServer.h"
#include "peers/JackServerFixture.h"
#include "peers/PortAudioTonePlayer.h"
#include "peers/TestSupport.h"
#include "peers/ToneAnalysis.h"
#include "voice/AudioHandler.h"
#include "voice/VoiceClient.h"

#include <QSignalSpy>
#include <QTest>

#include <portaudio.h>

#include <atomic>
#include <cmath>
#include <memory>

using namespace tarn;
using tarn::test::FakeVoiceServer;
using tarn::test::JackServerFixture;
using tarn::test::TonePlayer;
using voice::ConnectionState;
using voice::RadioChannel;
using voice::VoiceClient;

namespace {

// Matches the ports that PortAudio registers on the JACK server. Comparing a snapshot taken before
// a stream opens with one taken after it, via added(), leaves only the ports that stream created.
const QString portPattern = QStringLiteral("^PortAudio:");

// Returns the entries of after that are not in before, in after's order. It returns an empty list
// when nothing new appeared.
QStringList added(const QStringList &before, const QStringList &after)
{
    QStringList result;
    for (const QString &port : after) {
        if (!before.contains(port))
            result << port;
    }
    return result;
}

} // namespace

class TestVoiceClientJack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The order matters. The app directory is overridden before AppConfig::instance() so that the
    // configuration starts from an empty directory, and the JACK server runs before any client
    // opens PortAudio. The fake server relays voice so that the talker's datagrams reach the
    // listener.
    void initTestCase()
    {
        AppConfig::setApplicationDirectoryOverride(test::makeEmptyDirectory(QStringLiteral("app")));
        AppConfig::instance();
        QVERIFY2(m_jack.start(), qPrintable(m_jack.log()));
        m_server.setKeepClients(true);
        m_server.setRelayVoice(true);
        QVERIFY(m_server.start());
    }

    void toneTravelsFromOneMicrophoneToTheOtherHeadphones()
    {
        auto talker = makeClient(1001);
        auto listener = makeClient(1002);
        // The index must follow the order of connection, because makeReady waits until the server
        // holds index + 1 clients. The callsigns come back later in the received signals.
        const QStringList talkerPorts = makeReady(*talker, 0, QStringLiteral("TALK1"));
        const QStringList listenerPorts = makeReady(*listener, 1, QStringLiteral("LIST2"));
        // Both clients use radio 0 on frequency 122800, and the third field is set only on the
        // talker's channel.
        talker->updateRadio(RadioChannel{0, 122800, true, true, 1.0f, false});
        listener->updateRadio(RadioChannel{0, 122800, false, true, 1.0f, false});

        // The talker's microphone hears only the tone.
        const int system = Pa_GetHostApiInfo(Pa_HostApiTypeIdToHostApiIndex(paJACK))->defaultOutputDevice;
        const QStringList beforePlayer = m_jack.outputPorts(portPattern);
        TonePlayer microphone;
        QVERIFY(microphone.start(system));
        // The ports that appeared while the tone player started are its own, and the first of them
        // feeds the microphone.
        const QStringList playerPorts = added(beforePlayer, m_jack.outputPorts(portPattern));
        QVERIFY(!playerPorts.isEmpty());
        // For each talker capture port, every system capture port is unplugged first, so the tone
        // is the only thing it hears.
        for (const QString &in : talkerPorts.filter(QStringLiteral(":in_"))) {
            for (const QString &capture : m_jack.outputPorts(QStringLiteral("^system:")))
                m_jack.disconnectPorts(capture, in);
            QVERIFY(m_jack.connectPorts(playerPorts.at(0), in));
        }

        // The spies are created before push-to-talk is pressed, so no early signal is missed.
        QSignalSpy sent(talker.get(), &VoiceClient::voiceDataSent);
        QSignalSpy heard(listener.get(), &VoiceClient::voiceDataReceived);
        QVERIFY(m_jack.startRecording({listenerPorts.filter(QStringLiteral(":out_")).value(0)}));
        talker->setPtt(true);
        // At least ten packets must arrive before the first one's arguments, callsign and
        // frequency, are checked.
        QTRY_VERIFY_WITH_TIMEOUT(heard.size() >= 10, 10000);
        QCOMPARE(heard.at(0).at(0).toString(), QStringLiteral("TALK1"));
        QCOMPARE(heard.at(0).at(1).toInt(), 122800);
        QTRY_VERIFY_WITH_TIMEOUT(test::peak(m_jack.recording()) > 0.2f, 10000);
        // After the peak, another 300 ms lets the recording's tail hold the steady tone.
        QTest::qWait(300);
        const std::vector<float> played = m_jack.recording();
        // 9600 samples at 48000 Hz is 200 ms, so the recording must hold at least that many
        // samples.
        const std::vector<float> tail(played.end() - 9600, played.end()); // the last 200 ms
        QVERIFY2(std::fabs(test::pitch(tail, 48000) - 1000.0) < 50.0, qPrintable(QString::number(test::pitch(tail, 48000))));
        // Every datagram that the server saw with a non-empty payload must carry the tuned
        // frequency.
        for (const auto &packet : voicePackets())
            QCOMPARE(packet.frequency, 122800);

        // Released: the voice stops (frames already captured may still go out).
        talker->setPtt(false);
        // Waits, for up to 5 s, until no voiceDataSent signal has come for 300 ms, which absorbs
        // the frames already captured. A further 300 ms with no growth then shows that
        // transmission has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(stableFor(sent, 300), 5000);
        const int after = int(sent.size());
        QTest::qWait(300);
        QCOMPARE(int(sent.size()), after);

        // The listener leaves and comes back: it hears the talker again.
        listener->disconnectFromServer();
        // Stopped on the audio device thread.
        QTRY_VERIFY_WITH_TIMEOUT(!listener->audioHandler()->headphoneOutput().isRunning()
                                     && listener->audioHandler()->pendingTasks() == 0,
                                 10000);
        // The listener's new streams register new ports, so recording of the old port stops here
        // and starts again on the new one.
        m_jack.stopRecording();
        const QStringList again = reconnect(*listener, QStringLiteral("LIST2"));
        // The radio is tuned again after reconnecting, and the spy is cleared so that only packets
        // heard after the reconnect are counted.
        listener->updateRadio(RadioChannel{0, 122800, false, true, 1.0f, false});
        heard.clear();
        QVERIFY(m_jack.startRecording({again.filter(QStringLiteral(":out_")).value(0)}));
        talker->setPtt(true);
        QTRY_VERIFY_WITH_TIMEOUT(heard.size() >= 5, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(test::peak(m_jack.recording()) > 0.2f, 10000);
        talker->setPtt(false);
        m_jack.stopRecording();
    }

    void cleanupTestCase()
    {
        // Stops the JACK server the fixture started in initTestCase.
        m_jack.stop();
    }

private:
    // Points the client at the fake server, sets its cid and registers radios 0 and 1 at frequency
    // 0. It returns nullptr when PortAudio is not open; otherwise it routes the input, headphones
    // and speakers to the JACK defaults, then reloads settings.
    std::unique_ptr<VoiceClient> makeClient(int cid)
    {
        auto client = std::make_unique<VoiceClient>();
        client->networkHandler().setServerAddress(m_server.address());
        client->setCid(cid);
        client->registerRadio(RadioChannel{0, 0, false, false, 1.0f, false});
        client->registerRadio(RadioChannel{1, 0, false, false, 1.0f, false});
        voice::AudioHandler *audio = client->audioHandler();
        // PortAudio starts on the audio device thread: waited for.
        if (!audio->isPortAudioOpen())
            return nullptr;
        const PaHostApiInfo *api = Pa_GetHostApiInfo(Pa_HostApiTypeIdToHostApiIndex(paJACK));
        audio->onInputDeviceChanged(api->defaultInputDevice);
        audio->onOutputHeadphoneDeviceChanged(api->defaultOutputDevice);
        audio->onOutputSpeakerDeviceChanged(api->defaultOutputDevice);
        audio->reloadSettings();
        return client;
    }

    // Connects as the index-th client of the server; the ports its streams
    // opened, capture first, then headphones, then speakers.
    QStringList makeReady(VoiceClient &client, int index, const QString &callsign)
    {
        const QStringList before = m_jack.outputPorts(portPattern) + m_jack.inputPorts(portPattern);
        client.connectToServer(QStringLiteral("token-%1").arg(index));
        // Each stage waits up to 10 s, and any timeout returns an empty list. The client becomes
        // ready only after the server's welcome carrying the callsign.
        if (!QTest::qWaitFor([&] { return client.state() == ConnectionState::Connected; }, 10000))
            return {};
        if (!QTest::qWaitFor([&] { return m_server.clientCount() == index + 1; }, 10000))
            return {};
        m_server.sendWelcomeTo(index, callsign);
        if (!QTest::qWaitFor([&] { return client.isReady(); }, 10000))
            return {};
        return added(before, m_jack.inputPorts(portPattern) + m_jack.outputPorts(portPattern));
    }

    QStringList reconnect(VoiceClient &client, const QString &callsign)
    {
        const QStringList before = m_jack.outputPorts(portPattern) + m_jack.inputPorts(portPattern);
        // The server counts connections, so the count before connecting is the index the new
        // connection receives.
        const int index = int(m_server.connectionCount());
        client.connectToServer(QStringLiteral("token-again"));
        if (!QTest::qWaitFor([&] { return client.state() == ConnectionState::Connected; }, 10000))
            return {};
        if (!QTest::qWaitFor([&] { return m_server.connectionCount() == index + 1; }, 10000))
            return {};
        m_server.sendWelcomeTo(index, callsign);
        if (!QTest::qWaitFor([&] { return client.isReady(); }, 10000))
            return {};
        return added(before, m_jack.inputPorts(portPattern) + m_jack.outputPorts(portPattern));
    }

    QList<voice::VoicePacket> voicePackets() const
    {
        QList<voice::VoicePacket> packets;
        // Datagrams that do not decode, or that have an empty payload, are skipped.
        for (const QByteArray &d : m_server.datagrams()) {
            auto p = voice::decodeVoicePacket(reinterpret_cast<const uint8_t *>(d.constData()), size_t(d.size()));
            if (p && !p->payload.empty())
                packets.append(*p);
        }
        return packets;
    }

    // True once the spy has not grown for the given time.
    static bool stableFor(QSignalSpy &spy, int ms)
    {
        const qsizetype before = spy.size();
        QTest::qWait(ms);
        return spy.size() == before;
    }

    // Members are built in order and destroyed in reverse, so the ALSA fixture outlives the JACK
    // server, and JACK outlives the fake voice server.
    test::AlsaDeviceFixture m_alsa{test::AlsaDeviceFixture::Devices::None};
    JackServerFixture m_jack;
    FakeVoiceServer m_server;
};

// Generates a main() that runs the tests under a QCoreApplication, whose event loop the qWait and
// QTRY waits rely on.
QTEST_GUILESS_MAIN(TestVoiceClientJack)
#include "tst_VoiceClientJack.moc"

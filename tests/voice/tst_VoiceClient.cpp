// The voice session against FakeVoiceServer: the welcome, the radios'
// "channel" lines, routing and conflict detection, transmitting, and the
// server's error and disconnect messages. No sound devices: the outputs are
// run without a device, so what reaches them stays in their queues.
#include "core/AppConfig.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/DeviceThreadHold.h"
#include "peers/FakeVoiceServer.h"
#include "peers/LogCapture.h"
#include "peers/ScopedEnvironment.h"
#include "peers/TestSupport.h"
#include "peers/VoicePrinters.h"
#include "voice/AudioDeviceThread.h"
#include "voice/AudioHandler.h"
#include "voice/OpusEncoder.h"
#include "voice/VoiceClient.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

using namespace tarn;
using tarn::test::FakeVoiceServer;
using voice::ConnectionState;
using voice::RadioChannel;
using voice::VoiceClient;

Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

const QString token = QStringLiteral("voice-token-never-logged-7f3a");
// What waits on the sound system (a connect's streams start after PortAudio's
// start on the device thread) only catches a hang.
constexpr int soundWaitMs = int(10000 * test::instrumentedSlowdown);
// How long a connect waits for its streams while the device thread makes no progress.
constexpr int streamStartBudgetMs = int(2000 * test::instrumentedSlowdown);
constexpr int cid = 1234567;
const QString noAnswerText =
    QStringLiteral("音频设备没有响应（声音服务可能无响应），语音连接失败；请在设备恢复后重新连接");

std::vector<uint8_t> voiceFrame()
{
    voice::OpusEncoder encoder;
    std::vector<int16_t> pcm(960);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(12000 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    return encoder.encode(pcm.data(), 960);
}

QByteArray datagram(const std::string &callsign, int frequency)
{
    const auto bytes = voice::encodeVoicePacket(99, 0, frequency, callsign, voiceFrame());
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// The voice datagrams (not keep-alives) the server received.
QList<voice::VoicePacket> voicePackets(const FakeVoiceServer &server)
{
    QList<voice::VoicePacket> packets;
    for (const QByteArray &d : server.datagrams()) {
        auto p = voice::decodeVoicePacket(reinterpret_cast<const uint8_t *>(d.constData()), size_t(d.size()));
        if (p && !p->payload.empty())
            packets.append(*p);
    }
    return packets;
}

QList<QJsonObject> channelLines(const FakeVoiceServer &server)
{
    QList<QJsonObject> lines;
    for (const QJsonObject &m : server.controlMessages()) {
        if (m.value(QStringLiteral("type")).toString() == QStringLiteral("channel"))
            lines.append(m);
    }
    return lines;
}

} // namespace

class TestVoiceClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<std::vector<uint8_t>>();
        AppConfig::setApplicationDirectoryOverride(test::makeEmptyDirectory(QStringLiteral("app")));
        AppConfig::instance();
        m_environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
    }

    void init()
    {
        m_log = std::make_unique<test::LogCapture>(false);
        m_server = std::make_unique<FakeVoiceServer>();
        QVERIFY(m_server->start());
        m_client = std::make_unique<VoiceClient>();
        m_client->networkHandler().setServerAddress(m_server->address());
        m_client->setCid(cid);
        m_states = std::make_unique<QSignalSpy>(m_client.get(), &VoiceClient::connectionStateChanged);
    }

    void cleanup()
    {
        m_states.reset();
        m_client.reset();
        m_server.reset();
        // The token never reaches the log.
        for (const QString &line : m_log->lines())
            QVERIFY2(!line.contains(token), qPrintable(line));
        m_log.reset();
    }

    void welcome_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<QString>("callsign");
        QTest::newRow("usual") << "SERVER:ABC123:Welcome to voice" << true << "ABC123";
        QTest::newRow("no second colon") << "SERVER:ABC123 Welcome" << true << "ABC123 Welcome";
        QTest::newRow("no colon after SERVER") << "SERVER ABC:Welcome" << false << "";
        QTest::newRow("lower-case welcome") << "SERVER:ABC:welcome" << false << "";
        QTest::newRow("not from the server") << "PILOT:ABC:Welcome" << false << "";
        QTest::newRow("empty callsign") << "SERVER::Welcome" << true << "";
    }

    void welcome()
    {
        QFETCH(QString, data);
        QFETCH(bool, welcome);
        QFETCH(QString, callsign);
        QSignalSpy created(m_client.get(), &VoiceClient::audioHandlerCreated);
        connectSession();
        m_server->sendControl(QStringLiteral("message"), data);
        if (welcome) {
            QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), ConnectionState::Ready, soundWaitMs);
            QCOMPARE(QString::fromStdString(m_client->callsign()), callsign);
            QCOMPARE(m_client->isReady(), !callsign.isEmpty());
            QCOMPARE(created.size(), 1);
            QVERIFY(m_log->contains(QStringLiteral("VoiceClient: identity verified, ready")));
        } else {
            m_server->sendControl(QStringLiteral("pong"));
            QTRY_VERIFY(m_log->contains(QStringLiteral("VoiceClient: pong received")));
            QCOMPARE(m_client->state(), ConnectionState::Connected);
            QCOMPARE(created.size(), 0);
        }
        // Each state once, in order, never twice in a row.
        QList<ConnectionState> seen;
        for (const auto &args : *m_states)
            seen.append(args.at(0).value<ConnectionState>());
        QList<ConnectionState> expected{ConnectionState::Connecting, ConnectionState::Connected};
        if (welcome)
            expected.append(ConnectionState::Ready);
        QCOMPARE(seen, expected);
    }

    void radiosSendChannelLines()
    {
        const RadioChannel com1{0, 122800, true, true, 1.0f, false};
        const RadioChannel com2{1, 0, false, false, 1.0f, false};
        m_client->registerRadio(com1); // before the session: stored, nothing sent
        m_client->updateRadio(RadioChannel{0, 118000, true, true, 1.0f, false}); // ignored before ready
        makeReady();
        QVERIFY(channelLines(*m_server).isEmpty());

        QSignalSpy frequency(m_client.get(), &VoiceClient::currentFrequencyChanged);
        m_client->updateRadio(com1);
        m_client->updateRadio(com2);
        m_client->updateRadio(com2); // sent again though nothing changed
        m_client->registerRadio(RadioChannel{1, 121500, false, true, 0.5f, false});
        QTRY_COMPARE(channelLines(*m_server).size(), 4);
        const auto lines = channelLines(*m_server);
        QCOMPARE(lines.at(0).value("data").toString(), QStringLiteral("122800:1"));
        QCOMPARE(lines.at(0).value("transmitter").toInt(), 0);
        QCOMPARE(lines.at(0).value("cid").toInt(), cid);
        QCOMPARE(lines.at(0).value("callsign").toString(), QStringLiteral("ABC123"));
        QCOMPARE(lines.at(1).value("data").toString(), QStringLiteral("0:0"));
        QCOMPARE(lines.at(1).value("transmitter").toInt(), 1);
        QCOMPARE(lines.at(3).value("data").toString(), QStringLiteral("121500:1"));
        QCOMPARE(frequency.size(), 1);
        QCOMPARE(frequency.at(0).at(0).toInt(), 122800);
    }

    // Transmit only when ready with a transmitting radio; deselecting the
    // transmitter stops the voice.
    void transmitGoesOutOnTheTransmittingRadio()
    {
        makeReady();
        voice::AudioHandler *audio = m_client->audioHandler();
        QSignalSpy sent(m_client.get(), &VoiceClient::voiceDataSent);
        const auto frame = voiceFrame();
        Q_EMIT audio->encodedAudioReady(frame); // no transmitting radio yet
        QCOMPARE(sent.size(), 0);

        m_client->updateRadio(RadioChannel{0, 122800, true, true, 1.0f, false});
        m_client->updateRadio(RadioChannel{1, 121500, false, true, 1.0f, false});
        Q_EMIT audio->encodedAudioReady(frame);
        QTRY_COMPARE(voicePackets(*m_server).size(), 1);
        const voice::VoicePacket packet = voicePackets(*m_server).at(0);
        QCOMPARE(packet.frequency, 122800);
        QCOMPARE(packet.transmitter, 0);
        QCOMPARE(packet.callsign, std::string("ABC123"));
        QCOMPARE(packet.cid, uint32_t(cid));
        QCOMPARE(packet.payload, frame);
        QCOMPARE(sent.size(), 1);

        // The simulator deselects COM1: nothing goes out any more.
        m_client->updateRadio(RadioChannel{0, 122800, false, true, 1.0f, false});
        Q_EMIT audio->encodedAudioReady(frame);
        QCOMPARE(sent.size(), 1);
        m_client->updateRadio(RadioChannel{1, 121500, true, true, 1.0f, false});
        Q_EMIT audio->encodedAudioReady(frame);
        QTRY_COMPARE(voicePackets(*m_server).size(), 2);
        QCOMPARE(voicePackets(*m_server).at(1).frequency, 121500);
        QCOMPARE(voicePackets(*m_server).at(1).transmitter, 1);

        // After a disconnect nothing is sent.
        m_client->disconnectFromServer();
        QCOMPARE(m_client->state(), ConnectionState::Disconnected);
        Q_EMIT audio->encodedAudioReady(frame);
        QCOMPARE(sent.size(), 2);
        QTRY_VERIFY(m_server->controlLines().last().contains("\"disconnect\""));
    }

    void receivedVoiceIsRoutedAndConflictsDetected()
    {
        makeReady();
        voice::AudioHandler *audio = m_client->audioHandler();
        audio->headphoneOutput().startWithoutDevice({48000, 1, 960, 0, false});
        audio->speakerOutput().startWithoutDevice({48000, 1, 960, 0, false});
        m_client->registerRadio(RadioChannel{0, 122800, true, true, 1.0f, false});
        m_client->registerRadio(RadioChannel{1, 121500, false, true, 1.0f, true});
        QSignalSpy received(m_client.get(), &VoiceClient::voiceDataReceived);
        const auto &headphones = audio->headphoneOutput();
        const auto &speakers = audio->speakerOutput();

        // The first speaker plays; a second callsign at once is a conflict.
        m_server->sendDatagram(datagram("AAA", 122800));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("AAA"));
        QCOMPARE(received.at(0).at(1).toInt(), 122800);
        QVERIFY(received.at(0).at(2).value<voice::VolumeInfo>().db > -30.0f);
        QVERIFY(headphones.queuedBlocks(0) >= 1);
        m_server->sendDatagram(datagram("BBB", 122800));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(headphones.queuedToneBlocks(), 1);

        // The same speaker again is no conflict; COM2 plays on the speakers.
        m_server->sendDatagram(datagram("AAA", 122800));
        m_server->sendDatagram(datagram("CCC", 121500));
        QTRY_COMPARE(received.size(), 4);
        QCOMPARE(headphones.queuedToneBlocks(), 1);
        QVERIFY(speakers.queuedBlocks(1) >= 1);

        // A frequency nobody listens to: nothing at all.
        m_server->sendDatagram(datagram("DDD", 119100));
        m_server->sendDatagram(datagram("CCC", 121500));
        QTRY_COMPARE(received.size(), 5);
        QCOMPARE(received.at(4).at(1).toInt(), 121500);

        // 150 ms later a new speaker takes the frequency without a conflict.
        QTest::qWait(150);
        const int voiceBefore = headphones.queuedBlocks(0);
        m_server->sendDatagram(datagram("BBB", 122800));
        QTRY_COMPARE(received.size(), 6);
        QCOMPARE(headphones.queuedToneBlocks(), 1);
        QVERIFY(headphones.queuedBlocks(0) > voiceBefore);

        // While push-to-talk is held everything received is a conflict.
        m_client->setPtt(true); // its beep is one tone block
        QCOMPARE(headphones.queuedToneBlocks(), 2);
        m_server->sendDatagram(datagram("BBB", 122800));
        QTRY_COMPARE(received.size(), 7);
        QCOMPARE(headphones.queuedToneBlocks(), 3);
        m_client->setPtt(false);
    }

    void serverErrorKeepsTheState()
    {
        makeReady();
        QSignalSpy errors(m_client.get(), &VoiceClient::errorOccurred);
        const QString text = QStringLiteral("<b>Rate limit</b> %1 %2");
        m_server->sendError(text);
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), text);
        QCOMPARE(m_client->state(), ConnectionState::Ready);
        QVERIFY(m_log->contains(QStringLiteral("VoiceClient: server error: \"<b>Rate limit</b> %1 %2\"")));
    }

    void serverDisconnectClearsTheSession_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("disconnect") << "disconnect";
        QTest::newRow("unknown type") << "reboot";
    }

    void serverDisconnectClearsTheSession()
    {
        QFETCH(QString, type);
        makeReady();
        voice::AudioHandler *audio = m_client->audioHandler();
        audio->headphoneOutput().startWithoutDevice({48000, 1, 960, 0, false});
        m_client->registerRadio(RadioChannel{0, 122800, true, true, 1.0f, false});
        QSignalSpy received(m_client.get(), &VoiceClient::voiceDataReceived);

        m_server->sendControl(type);
        QTRY_COMPARE(m_client->state(), ConnectionState::Disconnected);
        QTRY_VERIFY(!audio->headphoneOutput().isRunning());
        QVERIFY(m_client->networkHandler().isConnected()); // the transport stays up

        // The radios are gone: received voice reaches nothing.
        audio->headphoneOutput().startWithoutDevice({48000, 1, 960, 0, false});
        m_server->sendDatagram(datagram("AAA", 122800));
        m_server->sendControl(QStringLiteral("pong"));
        QTRY_VERIFY(m_log->contains(QStringLiteral("VoiceClient: pong received")));
        QCOMPARE(received.size(), 0);

        // A later welcome on the same connection makes the session ready again.
        m_server->sendWelcome(QStringLiteral("XYZ99"));
        QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), ConnectionState::Ready, soundWaitMs);
        QCOMPARE(m_client->callsign(), std::string("XYZ99"));
    }

    // The server's close of its socket ends the session as its goodbye
    // does: the streams stop, the microphone's with them.
    void serverCloseStopsTheStreams()
    {
        makeReady();
        voice::AudioHandler *audio = m_client->audioHandler();
        audio->headphoneOutput().startWithoutDevice({48000, 1, 960, 0, false});
        QSignalSpy closed(m_client.get(), &VoiceClient::serverClosedConnection);
        m_server->dropConnection();
        QTRY_COMPARE(m_client->state(), ConnectionState::Disconnected);
        QCOMPARE(closed.size(), 1);
        QTRY_VERIFY(!audio->headphoneOutput().isRunning());
    }

    // A disconnect once the session is ready, or while its streams are still
    // starting: the next connect starts afresh, and nothing of the last one
    // (its wait for the streams) fails it.
    void reconnectAfterDisconnect_data()
    {
        QTest::addColumn<bool>("duringTheStreamStart");
        QTest::newRow("once ready") << false;
        QTest::newRow("while the streams start") << true;
    }

    void reconnectAfterDisconnect()
    {
        QFETCH(bool, duringTheStreamStart);
        std::optional<test::DeviceThreadHold> hold;
        if (duringTheStreamStart) {
            connectSession();
            hold.emplace(test::DeviceThreadHold::Kind::Asleep);
            m_server->sendWelcome(QStringLiteral("ABC123"));
            // The welcome is taken; the streams wait for the device thread.
            QTRY_COMPARE(m_client->callsign(), std::string("ABC123"));
            QCOMPARE(m_client->state(), ConnectionState::Connected);
        } else {
            makeReady();
        }
        m_client->disconnectFromServer();
        QCOMPARE(m_client->state(), ConnectionState::Disconnected);
        hold.reset();
        QTRY_VERIFY(!m_server->hasClient());
        QSignalSpy errors(m_client.get(), &VoiceClient::errorOccurred);
        m_client->connectToServer(token);
        QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), ConnectionState::Connected, soundWaitMs);
        QTRY_VERIFY(m_server->hasClient());
        if (duringTheStreamStart) {
            // Longer than the last connect's budget for its streams.
            (void)QTest::qWaitFor([&] { return !errors.isEmpty(); }, streamStartBudgetMs + 2000);
            QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
            QCOMPARE(m_client->state(), ConnectionState::Connected);
            QVERIFY(m_server->hasClient());
        }
        m_server->sendWelcome(QStringLiteral("ABC123"));
        QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), ConnectionState::Ready, soundWaitMs);
        QCOMPARE(m_server->connectionCount(), 2);
    }

    // Destroying or disconnecting the client while its tasks are queued or
    // running neither hangs nor lets them act afterwards.
    void endingTheSessionDuringItsTasks()
    {
        connectSession();
        m_server->sendWelcome(QStringLiteral("ABC123"));
        QTRY_VERIFY_WITH_TIMEOUT(m_client->audioHandler() && m_log->contains(QStringLiteral("InputAudioStream")),
                                 soundWaitMs);
        m_client.reset();

        auto client = std::make_unique<VoiceClient>();
        client->networkHandler().setServerAddress(m_server->address());
        client->connectToServer(token);
        client->disconnectFromServer();
        QCOMPARE(client->state(), ConnectionState::Disconnected);
        client->connectToServer(token);
        client.reset();
    }

    // A welcome still queued for this thread when the session is ended
    // belongs to the ended connection: it starts nothing.
    void welcomeQueuedBeforeDisconnect()
    {
        std::atomic<bool> arrived{false};
        QObject context;
        // Before the transport's threads exist, which then call it.
        connect(&m_client->networkHandler(), &voice::NetworkHandler::controlMessageReceived, &context,
                [&](const voice::ControlMessage &msg) {
                    if (msg.type == voice::ControlMessageType::Message)
                        arrived = true;
                },
                Qt::DirectConnection);
        connectSession();
        m_server->sendWelcome(QStringLiteral("ABC123"));
        // Waits without running this thread's events, so the welcome stays queued.
        QDeadlineTimer deadline(10000);
        while (!arrived && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(arrived);

        m_client->disconnectFromServer();
        QCoreApplication::processEvents(); // the welcome is handled now
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents(); // and whatever its continuation posted
        QCOMPARE(m_client->state(), ConnectionState::Disconnected);
        QVERIFY(!m_client->isReady());
        QVERIFY(!m_log->contains(QStringLiteral("InputAudioStream"))); // no stream was started
        QVERIFY(m_log->contains(QStringLiteral("VoiceClient: message of an ended connection ignored")));
        QVERIFY(!m_states->isEmpty());
        QCOMPARE(m_states->last().at(0).value<ConnectionState>(), ConnectionState::Disconnected);
    }

    // The server closes the link right after its welcome, while the session
    // is becoming ready: it never turns Ready. The close is made to land after
    // the streams started and Ready was posted, but before the report of the
    // lost link is handled, so only the link itself can stop it.
    void serverClosesRightAfterItsWelcome()
    {
        connectSession();
        bool linkLost = false;
        QObject context;
        // Queued after the client's own handling of the same message.
        connect(&m_client->networkHandler(), &voice::NetworkHandler::controlMessageReceived, &context,
                [&](const voice::ControlMessage &msg) {
                    if (msg.type != voice::ControlMessageType::Message || linkLost)
                        return;
                    QThreadPool::globalInstance()->waitForDone(); // Ready is posted now
                    m_server->dropConnection();
                    QDeadlineTimer deadline(10000);
                    while (m_client->networkHandler().isConnected() && !deadline.hasExpired())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    linkLost = !m_client->networkHandler().isConnected();
                },
                Qt::QueuedConnection);
        m_server->sendWelcome(QStringLiteral("ABC123"));
        QTRY_VERIFY_WITH_TIMEOUT(linkLost, 10000);
        QTRY_COMPARE(m_client->state(), ConnectionState::Disconnected);
        QCoreApplication::processEvents();
        QVERIFY(!m_client->isReady());
        for (const QList<QVariant> &change : std::as_const(*m_states))
            QVERIFY(change.at(0).value<ConnectionState>() != ConnectionState::Ready);
    }

    // The streams start on the audio device thread. One that is held (a sound
    // server that does not answer) fails the connect after about two seconds;
    // one that works through a long piece of earlier work (PortAudio's start
    // on a slow machine) is waited for, and the session becomes ready; one
    // that goes on working past the bound (30 s, here shortened) fails it too.
    void streamStartWaitsForADeviceThreadThatWorks_data()
    {
        QTest::addColumn<bool>("working");
        QTest::addColumn<bool>("pastTheBound");
        QTest::newRow("held") << false << false;
        QTest::newRow("working") << true << false;
        QTest::newRow("working past the bound") << true << true;
    }

    void streamStartWaitsForADeviceThreadThatWorks()
    {
        QFETCH(bool, working);
        QFETCH(bool, pastTheBound);
        // Past the connect's budget for a device thread that makes no progress.
        const auto occupied = std::chrono::milliseconds(streamStartBudgetMs + 1500);
        if (pastTheBound)
            m_client->setStreamStartBoundMs(occupied.count());
        connectSession();
        // The engine and its device lists first, so that the only work ahead
        // of the streams' start is the test's.
        m_server->sendWelcome(QStringLiteral("ABC123"));
        QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), ConnectionState::Ready, soundWaitMs);
        m_server->sendControl(QStringLiteral("disconnect"));
        QTRY_COMPARE(m_client->state(), ConnectionState::Disconnected);
        voice::audioDeviceThread::runAndWait([] {});

        // Held, or at work (past the bound), until the test lets it go, however it ends.
        const test::DeviceThreadHold hold(working ? test::DeviceThreadHold::Kind::Working
                                                  : test::DeviceThreadHold::Kind::Asleep,
                                          working && !pastTheBound ? occupied : std::chrono::hours(1));
        QSignalSpy errors(m_client.get(), &VoiceClient::errorOccurred);
        QElapsedTimer clock;
        clock.start();
        m_server->sendWelcome(QStringLiteral("ABC123"));
        if (working && !pastTheBound) {
            QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), ConnectionState::Ready, 2 * soundWaitMs);
            QCOMPARE(errors.size(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, int(occupied.count()) + soundWaitMs);
            QCOMPARE(errors.at(0).at(0).toString(), noAnswerText);
            QCOMPARE(m_client->state(), ConnectionState::Disconnected);
            // Seen working, it was waited for up to the bound.
            if (pastTheBound)
                QVERIFY2(clock.elapsed() >= occupied.count(), qPrintable(QString::number(clock.elapsed())));
        }
    }

    // No voice server: the error, then back to disconnected (a failure is not
    // an attempt in progress), and a new attempt may start.
    void connectFailureEndsDisconnected()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close(); // nothing listens there any more
        m_client->networkHandler().setServerAddress({QStringLiteral("127.0.0.1"), port, port});
        QStringList events;
        QObject context; // destroyed before `events`
        connect(m_client.get(), &VoiceClient::errorOccurred, &context,
                [&events](const QString &error) { events << QStringLiteral("error|") + error.section(u' ', 0, 4); });
        connect(m_client.get(), &VoiceClient::connectionStateChanged, &context,
                [&events](ConnectionState state) { events << QStringLiteral("state|%1").arg(int(state)); });
        m_client->connectToServer(token);
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, 10000);
        QCOMPARE(events, (QStringList{"state|1", "error|Failed to connect to server", "state|0"}));
        QCOMPARE(m_client->state(), ConnectionState::Disconnected);
        QTest::qWait(50);
        QCOMPARE(events.size(), 3);

        m_client->connectToServer(token);
        QCOMPARE(m_client->state(), ConnectionState::Connecting);
        QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), ConnectionState::Disconnected, 10000);
    }

    // The client goes while the audio device thread is held in other work (a
    // sound server that does not answer): its engine's shutdown waits there
    // behind that work. The quit waits for it up to its stop deadline, a
    // client without one up to 1.5 s, a logout not at all; then the engine
    // is left to go by itself once its work there has run, as events are
    // handled, rather than waited for with the window's thread.
    void endWhileTheDeviceThreadIsHeldLeavesTheEngine_data()
    {
        QTest::addColumn<int>("deadlineMs"); // -1: none set
        QTest::addColumn<bool>("waitForAudio");
        QTest::addColumn<int>("waitsMs");
        QTest::newRow("quit") << 300 << true << 300;
        QTest::newRow("no deadline") << -1 << true << 1500;
        QTest::newRow("logout") << 5000 << false << 0;
    }

    void endWhileTheDeviceThreadIsHeldLeavesTheEngine()
    {
        QFETCH(int, deadlineMs);
        QFETCH(bool, waitForAudio);
        QFETCH(int, waitsMs);
        // Room for a busy machine; the hold ends by itself well past it, so
        // that an end that waits for the device thread fails rather than hangs.
        const int room = int(1500 * test::instrumentedSlowdown);
        const QPointer<voice::AudioHandler> audio = m_client->audioHandler();
        // PortAudio's start first: the end's own work is all that waits.
        voice::audioDeviceThread::runAndWait([] {});
        QVERIFY(!audio->isDeviceWorkPending());
        test::DeviceThreadHold hold(test::DeviceThreadHold::Kind::Asleep,
                                    std::chrono::milliseconds(waitsMs + 3 * room));
        QTRY_VERIFY(hold.isHeld());
        if (deadlineMs >= 0)
            m_client->setAudioStopDeadline(QDeadlineTimer(deadlineMs));
        m_client->setWaitForAudioAtEnd(waitForAudio);
        m_states.reset();
        QElapsedTimer clock;
        clock.start();
        m_client.reset();
        const qint64 took = clock.elapsed();
        QVERIFY2(took < waitsMs + room,
                 qPrintable(QStringLiteral("the client's end took %1 ms, its engine %2")
                                .arg(took)
                                .arg(audio ? QStringLiteral("left") : QStringLiteral("gone with it"))));
        QVERIFY2(audio, "the engine went with its client, its shutdown waited for");
        QVERIFY(audio->isDeviceWorkPending());
        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(audio.isNull(), soundWaitMs);
    }

private:
    void connectSession()
    {
        m_client->connectToServer(token);
        QCOMPARE(m_client->state(), ConnectionState::Connecting);
        QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), ConnectionState::Connected, soundWaitMs);
        QTRY_VERIFY(m_server->hasClient());
        QTRY_COMPARE(m_server->token(), token.toUtf8());
    }

    void makeReady()
    {
        connectSession();
        m_server->sendWelcome(QStringLiteral("ABC123"));
        QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), ConnectionState::Ready, soundWaitMs);
        QVERIFY(m_client->isReady());
        // The keep-alive has told the server where to send voice.
        QTRY_VERIFY(!m_server->datagrams().isEmpty());
    }

    test::ScopedEnvironment m_environment;
    test::AlsaDeviceFixture m_alsa{test::AlsaDeviceFixture::Devices::None};
    std::unique_ptr<test::LogCapture> m_log;
    std::unique_ptr<FakeVoiceServer> m_server;
    std::unique_ptr<VoiceClient> m_client;
    std::unique_ptr<QSignalSpy> m_states;
};

QTEST_GUILESS_MAIN(TestVoiceClient)
#include "tst_VoiceClient.moc"

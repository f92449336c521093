/*
 * Exercises NetworkHandler's TCP control link and UDP voice link against a FakeVoiceServer and
 * against raw loopback sockets. The tests cover server address parsing, the sending of the token
 * before keep-alives, control-line framing, datagrams in both directions, loss of the link, races
 * between threads and the waking of blocked threads on close. One LogCapture is shared by the
 * whole run: the tests count or order its lines, and cleanupTestCase checks that the token never
 * reached any of them. Recorder receives the signals queued to the test thread, so checks on it
 * use QTRY_ macros to let the event loop deliver them.
 */
#include "peers/FakeVoiceServer.h"
#include "peers/LogCapture.h"
#include "peers/VoicePrinters.h"
#include "platform/Socket.h"
#include "platform/Waker.h"
#include "voice/NetworkHandler.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

using namespace tarn::voice;
using tarn::test::FakeVoiceServer;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Every test connects with this value, and cleanupTestCase searches every captured log line for
// it.
const QByteArray token = "secret-access-token-42";

// It is created in initTestCase and reset in cleanupTestCase, and the helpers below dereference
// it, so they may only be called between those two steps.
std::unique_ptr<tarn::test::LogCapture> g_log;

int countLogLines(const QString &needle)
{
    return g_log->count(needle);
}

// Gives the position of the last captured line equal to the text; connectFailures compares two
// such positions to check the order in which the lines were logged.
int logLineIndex(const QString &line)
{
    return g_log->lastIndexOf(line);
}

QByteArray toBytes(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Collects the handler's signals on the test's thread, queued as the voice
// session receives them.
struct Recorder {
    // The connections are made with this object as context, so each lambda runs on the test thread
    // and the lists are only touched there. Destroying the Recorder breaks the connections.
    QObject context;
    QList<bool> states;
    QList<ControlMessage> messages;
    QList<VoicePacket> packets;
    QStringList errors;

    explicit Recorder(NetworkHandler &handler)
    {
        QObject::connect(&handler, &NetworkHandler::socketStateChanged, &context, [this](bool up) { states.append(up); });
        QObject::connect(&handler, &NetworkHandler::controlMessageReceived, &context,
                         [this](const ControlMessage &m) { messages.append(m); });
        QObject::connect(&handler, &NetworkHandler::voicePacketReceived, &context,
                         [this](const VoicePacket &p) { packets.append(p); });
        QObject::connect(&handler, &NetworkHandler::errorOccurred, &context,
                         [this](const QString &e) { errors.append(e); });
    }
};

// True while some socket is in SYN-SENT towards the given local port.
bool connectPendingTo(quint16 port)
{
    // Reads the Linux kernel's socket table and returns false if it cannot be opened, which makes
    // a QTRY_ wait on it time out. Field 2 is the remote address and port in the table's hex form,
    // and field 3 is the state, where "02" is SYN-SENT.
    QFile file(QStringLiteral("/proc/net/tcp"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString remote = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(2) == remote.toLatin1() && fields.at(3) == "02")
            return true;
    }
    return false;
}

// A loopback listener whose accept queue is full, so that a further connect
// stays pending until the system gives up.
struct StuckListener {
    int listener = -1;
    int filler = -1;
    quint16 port = 0;

    // Binding to port 0 takes a free port, which getsockname reads back. With a backlog of 0, the
    // filler's connect occupies the accept queue, so a later connect to the port stays pending.
    // None of the return values are checked.
    StuckListener()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), len);
        ::listen(listener, 0);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler, reinterpret_cast<sockaddr *>(&addr), len);
    }
    ~StuckListener()
    {
        ::close(filler);
        ::close(listener);
    }
};

// A loopback listener that completes connections but never accepts or reads
// them, with a small receive buffer, so that a client's sends soon block.
struct DeafListener {
    int listener = -1;
    quint16 port = 0;

    // The receive buffer is shrunk before listen so that accepted connections inherit it. The
    // listener never calls accept, so the kernel completes connections and then stops taking data
    // once the buffers are full.
    DeafListener()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), len);
        ::listen(listener, 4);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~DeafListener() { ::close(listener); }
};

} // namespace

class TestNetworkHandler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Debug lines are recorded but kept out of the test output.
        g_log = std::make_unique<tarn::test::LogCapture>(false);
    }

    // The lines are copied before the capture is reset, so later log output cannot change what is
    // checked.
    void cleanupTestCase()
    {
        const QStringList lines = g_log->lines();
        g_log.reset();
        for (const QString &line : lines)
            QVERIFY2(!line.contains(QString::fromLatin1(token)), qPrintable(line));
    }

    // When they are omitted, the TCP port defaults to 6808 and the UDP port to 6807. Surrounding
    // spaces are trimmed, brackets are removed from an IPv6 host, and a host must be present.
    // Ports outside 1 to 65535, text that is not a number, a trailing colon and more than two
    // ports are all rejected.
    void serverAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("tcpPort");
        QTest::addColumn<int>("udpPort");
        QTest::newRow("host only") << "voice.example" << true << "voice.example" << 6808 << 6807;
        QTest::newRow("tcp port") << "10.0.0.1:7000" << true << "10.0.0.1" << 7000 << 6807;
        QTest::newRow("both ports") << " 10.0.0.1:7000:7001 " << true << "10.0.0.1" << 7000 << 7001;
        QTest::newRow("bracketed IPv6") << "[::1]:7000:7001" << true << "::1" << 7000 << 7001;
        QTest::newRow("empty") << "" << false << "" << 0 << 0;
        QTest::newRow("no host") << ":7000" << false << "" << 0 << 0;
        QTest::newRow("port 0") << "h:0" << false << "" << 0 << 0;
        QTest::newRow("port too big") << "h:65536" << false << "" << 0 << 0;
        QTest::newRow("not a number") << "h:x" << false << "" << 0 << 0;
        QTest::newRow("trailing colon") << "h:" << false << "" << 0 << 0;
        QTest::newRow("three ports") << "h:1:2:3" << false << "" << 0 << 0;
    }

    void serverAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto parsed = VoiceServerAddress::parse(text);
        QCOMPARE(parsed.has_value(), valid);
        if (parsed) {
            QTEST(parsed->host, "host");
            QTEST(int(parsed->tcpPort), "tcpPort");
            QTEST(int(parsed->udpPort), "udpPort");
        }
    }

    // An unparsable value falls back to builtIn() instead of failing, and a value that gives only
    // a TCP port keeps the default UDP port of 6807.
    void environmentOverridesBuiltInServer()
    {
        qputenv("TARN_VOICE_SERVER", "bad:host:x");
        QCOMPARE(VoiceServerAddress::current(), VoiceServerAddress::builtIn());
        qputenv("TARN_VOICE_SERVER", "127.0.0.1:7000");
        QCOMPARE(VoiceServerAddress::current(), (VoiceServerAddress{QStringLiteral("127.0.0.1"), 7000, 6807}));
        qunsetenv("TARN_VOICE_SERVER");
        // Never a host under a real top-level domain that someone else may hold.
        QVERIFY(VoiceServerAddress::builtIn().host.endsWith(QLatin1StringView(".example")));
    }

    // The 20 ms interval makes keep-alives arrive quickly. The environment variable is removed
    // once connectToServer has returned, yet the link goes to the fake server, so the address is
    // taken by then.
    void tokenFirstThenKeepAlive()
    {
        FakeVoiceServer server;
        QVERIFY(server.start());
        // Through the environment, as a run against a local server would.
        qputenv("TARN_VOICE_SERVER", QStringLiteral("127.0.0.1:%1:%2").arg(server.tcpPort()).arg(server.udpPort()).toUtf8());
        NetworkHandler handler;
        Recorder rec(handler);
        handler.setCid(1234567);
        handler.setKeepAliveInterval(std::chrono::milliseconds(20));
        handler.connectToServer(QString::fromLatin1(token));
        qunsetenv("TARN_VOICE_SERVER");
        // connectToServer has completed the TCP connect by the time it returns.
        QVERIFY(handler.isConnected());

        // The token is the first thing the server receives. After it, the first datagram must
        // match a fixed byte sequence, and the first control line must be a ping whose data is the
        // current Unix time, within 60 s.
        QTRY_COMPARE(server.token(), token);
        QTRY_VERIFY(!server.datagrams().isEmpty());
        QCOMPARE(server.datagrams().first(), QByteArray::fromHex("87d61200 00 00000000 00 0a"));
        QTRY_VERIFY(!server.controlLines().isEmpty());
        const QRegularExpression ping(QString::fromLatin1(
            "^\\{\"callsign\":\"\",\"cid\":1234567,\"data\":\"(\\d+)\",\"transmitter\":0,\"type\":\"ping\"\\}$"));
        const auto match = ping.match(QString::fromUtf8(server.controlLines().first()));
        QVERIFY2(match.hasMatch(), server.controlLines().first().constData());
        QVERIFY(qAbs(match.captured(1).toLongLong() - QDateTime::currentSecsSinceEpoch()) < 60);

        // A callsign from the welcome goes into the following keep-alives.
        handler.setCallsign("ABC");
        const QByteArray withCallsign = toBytes(encodeVoicePacket(1234567, 0, 0, "ABC", {}));
        QTRY_VERIFY(server.datagrams().contains(withCallsign));
        QTRY_VERIFY(server.controlLines().last().startsWith("{\"callsign\":\"ABC\",\"cid\":1234567,"));

        // A disconnect sends a disconnect control line with empty data, reports up then down, and
        // logs the disconnection exactly once.
        handler.disconnectFromServer();
        QCOMPARE(handler.isConnected(), false);
        QTRY_COMPARE(server.controlLines().last(),
                     QByteArray("{\"callsign\":\"\",\"cid\":1234567,\"data\":\"\",\"transmitter\":0,\"type\":\"disconnect\"}"));
        QTRY_COMPARE(rec.states, (QList<bool>{true, false}));
        QCOMPARE(countLogLines(QStringLiteral("NetworkHandler: disconnected")), 1);
    }

    void controlLinesFromServer()
    {
        FakeVoiceServer server;
        QVERIFY(server.start());
        NetworkHandler handler;
        handler.setServerAddress(server.address());
        Recorder rec(handler);
        handler.connectToServer(QString::fromLatin1(token));
        QTRY_VERIFY(server.hasClient());
        // The log is shared across tests, so parse failures are counted from this baseline.
        const int parseFailures = countLogLines(QStringLiteral("failed to parse control message"));

        server.sendWelcome(QStringLiteral("ABC123"));
        server.sendError(QStringLiteral("denied"));
        server.sendControl(QStringLiteral("bogus"));
        server.sendLine("not json");
        server.sendLine("{\"cid\":\"7\"}");
        server.sendRaw("{\"type\":\"po");
        server.sendRaw("ng\"}\n{\"type\":\"message\",\"data\":\"two\"}\n");
        // Over-long line: dropped, its tail then fails to parse on its own.
        server.sendLine("{\"type\":\"pong\",\"data\":\"" + QByteArray(100000, 'x') + "\"}");
        server.sendDisconnect();

        // Nine sends give six messages in order. The split "pong" shows that a line is joined
        // across two TCP writes, and three lines are logged as parse failures, among them "not
        // json" and the tail of the over-long line. No down state has been reported by the time
        // the sixth message arrives.
        QTRY_COMPARE(rec.messages.size(), 6);
        const QList<ControlMessageType> types{ControlMessageType::Message, ControlMessageType::Error,
                                              ControlMessageType::Disconnect, ControlMessageType::Pong,
                                              ControlMessageType::Message, ControlMessageType::Disconnect};
        for (int i = 0; i < types.size(); ++i)
            QCOMPARE(rec.messages.at(i).type, types.at(i));
        QCOMPARE(rec.messages.at(0).data, "SERVER:ABC123:Welcome to voice");
        QCOMPARE(rec.messages.at(1).data, "denied");
        QCOMPARE(rec.messages.at(4).data, "two");
        QCOMPARE(countLogLines(QStringLiteral("failed to parse control message")) - parseFailures, 3);
        QCOMPARE(rec.states, QList<bool>{true});
    }

    void datagramsBothWays()
    {
        FakeVoiceServer server;
        QVERIFY(server.start());
        // Echo mode makes the fake server send received voice datagrams back; it can only do so
        // after a keep-alive has shown it the client's UDP address.
        server.setEchoVoice(true);
        NetworkHandler handler;
        handler.setServerAddress(server.address());
        Recorder rec(handler);
        handler.connectToServer(QString::fromLatin1(token));
        QTRY_VERIFY(!server.datagrams().isEmpty()); // the keep-alive tells the server where we are

        const VoicePacket sent{7, 1, 122800, "ABC", {1, 2, 3}};
        handler.sendVoiceData(encodeVoicePacket(7, 1, 122800, "ABC", {1, 2, 3}));
        QTRY_COMPARE(rec.packets.size(), 1);
        QCOMPARE(rec.packets.at(0), sent);

        // These malformed datagrams must yield no packet, so the next valid datagram arrives as
        // the second packet.
        for (const char *hex : {"", "0100000000000000000a", "01000000000000000000000a00",
                                "010000000000000000050a"})
            server.sendDatagram(QByteArray::fromHex(hex));
        const Bytes last = encodeVoicePacket(8, 0, 118000, "XY", {9});
        server.sendDatagram(toBytes(last));
        QTRY_COMPARE(rec.packets.size(), 2);
        QCOMPARE(rec.packets.at(1), (VoicePacket{8, 0, 118000, "XY", {9}}));
        handler.closeConnection();
    }

    void serverCloseReportedOnce_data()
    {
        QTest::addColumn<bool>("tokenRefused");
        QTest::newRow("dropped") << false;
        QTest::newRow("token refused") << true;
    }

    // Whether the server drops the link or refuses the token with an "Invalid token" error, the
    // down state is reported once. A later disconnectFromServer reports down again, which gives
    // {true, false, false}.
    void serverCloseReportedOnce()
    {
        QFETCH(bool, tokenRefused);
        FakeVoiceServer server;
        QVERIFY(server.start());
        if (tokenRefused)
            server.setExpectedToken("another-token");
        NetworkHandler handler;
        handler.setServerAddress(server.address());
        Recorder rec(handler);
        handler.connectToServer(QString::fromLatin1(token));
        if (tokenRefused) {
            QTRY_COMPARE(rec.messages.size(), 1);
            QCOMPARE(rec.messages.at(0).type, ControlMessageType::Error);
            QCOMPARE(rec.messages.at(0).data, "Invalid token");
        } else {
            QTRY_VERIFY(server.hasClient());
            server.dropConnection();
        }
        QTRY_COMPARE(rec.states, (QList<bool>{true, false}));
        QVERIFY(!handler.isConnected());

        // Writing to the dead connection must not raise SIGPIPE.
        for (int i = 0; i < 3; ++i)
            handler.sendControlMessage(ControlMessage{ControlMessageType::Channel, 1, "A", 0, "122800:1"});
        handler.disconnectFromServer();
        QTRY_COMPARE(rec.states, (QList<bool>{true, false, false}));
    }

    void upIsNeverOvertakenByDown()
    {
        // A server that accepts and closes at once: the receive thread's
        // "down" races the connecting thread's "up" unless "up" goes first.
        constexpr int trials = 20;
        // The backlog equals the number of trials, so every handler's connect is queued even if
        // the closer thread falls behind.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&addr), len), 0);
        QCOMPARE(::listen(listener, trials), 0);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        const quint16 port = ntohs(addr.sin_port);
        std::thread closer([listener] {
            for (int i = 0; i < trials; ++i) {
                const int client = ::accept(listener, nullptr, nullptr);
                if (client < 0)
                    return;
                ::close(client);
            }
        });
        // Also on an early return: shutting the listener down wakes the accept.
        const auto stop = qScopeGuard([&] {
            ::shutdown(listener, SHUT_RDWR);
            // Joining before close keeps the descriptor open while the closer thread may still be
            // inside accept.
            closer.join();
            ::close(listener);
        });

        for (int i = 0; i < trials; ++i) {
            // The direct connection records states on whichever thread emits them, so the list is
            // guarded by the mutex. Each trial waits up to 10 s for two states and then requires
            // up before down.
            NetworkHandler handler;
            handler.setServerAddress({QStringLiteral("127.0.0.1"), port, port});
            std::mutex mutex;
            QList<bool> states;
            QObject::connect(
                &handler, &NetworkHandler::socketStateChanged, &handler,
                [&](bool up) {
                    std::lock_guard lock(mutex);
                    states.append(up);
                },
                Qt::DirectConnection);
            handler.connectToServer(QString::fromLatin1(token));
            QVERIFY(QTest::qWaitFor([&] {
                std::lock_guard lock(mutex);
                return states.size() >= 2;
            }, 10000));
            std::lock_guard lock(mutex);
            QCOMPARE(states, (QList<bool>{true, false}));
        }
    }

    void receiverOfDownMayCallBack()
    {
        FakeVoiceServer server;
        QVERIFY(server.start());
        NetworkHandler handler;
        handler.setServerAddress(server.address());
        handler.connectToServer(QString::fromLatin1(token));
        QTRY_VERIFY(server.hasClient());
        int downs = 0;
        // The direct connection runs closeConnection inside the down emission while
        // disconnectFromServer is running on another thread. After a 10 s wait, qFatal ends the
        // run instead of letting it hang, and exactly one down must be seen.
        QObject::connect(
            &handler, &NetworkHandler::socketStateChanged, &handler,
            [&](bool up) {
                if (!up) {
                    ++downs;
                    handler.closeConnection();
                }
            },
            Qt::DirectConnection);
        std::atomic<bool> done{false};
        std::thread disconnector([&] {
            handler.disconnectFromServer();
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done.load(); }, 10000))
            qFatal("disconnectFromServer deadlocked with a receiver that calls back");
        disconnector.join();
        QCOMPARE(downs, 1);
        QVERIFY(!handler.isConnected());
    }

    void reconnectWhileUp()
    {
        FakeVoiceServer server;
        QVERIFY(server.start());
        NetworkHandler handler;
        handler.setServerAddress(server.address());
        Recorder rec(handler);
        handler.connectToServer(QString::fromLatin1(token));
        // Connecting while already up opens a second connection that carries the new token, and up
        // is reported twice with no down between the two.
        handler.connectToServer(QStringLiteral("second"));
        QTRY_COMPARE(server.connectionCount(), 2);
        QTRY_COMPARE(server.token(), QByteArray("second"));
        QTRY_COMPARE(rec.states, (QList<bool>{true, true}));
    }

    void connectFailures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("refused");
        // A host under ".invalid" never resolves, and port 9 is only a placeholder for the
        // attempt.
        QTest::newRow("unresolvable") << "nonexistent.invalid" << false;
        QTest::newRow("refused") << "127.0.0.1" << true;
    }

    void connectFailures()
    {
        QFETCH(QString, host);
        QFETCH(bool, refused);
        quint16 port = 9;
        if (refused) {
            // The probe takes a free local port and is destroyed at the end of this block, which
            // leaves nothing listening there, so the connect is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        NetworkHandler handler;
        handler.setServerAddress({host, port, port});
        Recorder rec(handler);
        handler.connectToServer(QString::fromLatin1(token));
        const QString expected = refused ? QStringLiteral("Failed to connect to server at 127.0.0.1 (ip=127.0.0.1:%1): "
                                                          "Connection refused (errno=111)")
                                               .arg(port)
                                         : QStringLiteral("Failed to resolve server address %1").arg(host);
        // A failure emits exactly one error and no state change, and writes exactly one warning
        // line that has the same text behind the "NetworkHandler: " prefix.
        QTRY_COMPARE(rec.errors, QStringList{expected});
        QVERIFY(!handler.isConnected());
        QVERIFY(rec.states.isEmpty());
        QCOMPARE(countLogLines(QStringLiteral("NetworkHandler: %1").arg(expected)), 1);
        // The signal's critical line and the warning come in a fixed order:
        // signal first for a failed resolution, warning first for a failed connect.
        const int critical = logLineIndex(expected);
        const int warning = logLineIndex(QStringLiteral("NetworkHandler: %1").arg(expected));
        QVERIFY(critical >= 0 && warning >= 0);
        QCOMPARE(critical < warning, !refused);
    }

    void serverThatStopsReading()
    {
        // The deaf listener stops reading, so sends from the handler eventually stall.
        DeafListener deaf;
        NetworkHandler handler;
        handler.setServerAddress({QStringLiteral("127.0.0.1"), deaf.port, deaf.port});
        Recorder rec(handler);
        handler.connectToServer(QString::fromLatin1(token));
        QVERIFY(handler.isConnected());

        // Fill every buffer on the way: the send that can no longer go out
        // gives up and ends the link instead of blocking this thread for ever.
        const ControlMessage big{ControlMessageType::Channel, 1, "A", 0, std::string(64 * 1024, 'x')};
        // Each message carries 64 KiB. The loop stops as soon as the handler reports the link
        // gone, and it is capped at 2000 sends so that it cannot run without end if nothing gives
        // up.
        for (int i = 0; i < 2000 && handler.isConnected(); ++i)
            handler.sendControlMessage(big);
        QTRY_COMPARE(rec.states, (QList<bool>{true, false}));
        // As in serverCloseReportedOnce, a disconnect after the link has failed adds a second
        // down.
        handler.disconnectFromServer();
        QTRY_COMPARE(rec.states, (QList<bool>{true, false, false}));
    }

    void resolutionCanBeAbandoned()
    {
        using namespace tarn::platform;
        // cancelled starts as true, so the first check proves that resolveAddresses writes false
        // when it is not cancelled. A numeric address resolves, and formatAddress prints it as
        // "ip:port".
        bool cancelled = true;
        Waker idle;
        const auto found = resolveAddresses("127.0.0.1", 7, SocketType::Stream, idle, &cancelled);
        QVERIFY(!cancelled);
        QVERIFY(!found.empty());
        QCOMPARE(tarn::voice::formatAddress(found.front()), std::string("127.0.0.1:7"));

        // A waker that has already been woken abandons the resolution even for a resolvable name:
        // the result is empty and cancelled is set.
        Waker woken;
        woken.wake();
        QVERIFY(resolveAddresses("localhost", 7, SocketType::Stream, woken, &cancelled).empty());
        QVERIFY(cancelled);
    }

    void errorTexts()
    {
        // An errno value maps to its system message, and an unknown code maps to "Unknown error".
        QCOMPARE(tarn::platform::errorText(ECONNREFUSED), std::string("Connection refused"));
        QCOMPARE(tarn::platform::errorText(-1), std::string("Unknown error"));
    }

    void closeWakesBlockedThreads_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("disconnect") << false;
        QTest::newRow("destruction") << true;
    }

    // Both destroying the handler and disconnecting it must wake every blocked thread and close
    // the socket, which the server sees as the client going away. Only the disconnect path is
    // checked for sending a disconnect control message first.
    void closeWakesBlockedThreads()
    {
        QFETCH(bool, destroy);
        FakeVoiceServer server;
        QVERIFY(server.start());
        auto handler = std::make_unique<NetworkHandler>();
        handler->setServerAddress(server.address());
        handler->connectToServer(QString::fromLatin1(token));
        QTRY_VERIFY(server.hasClient());
        // All three threads now wait: in both reads and in the 15 s keep-alive.
        if (destroy) {
            handler.reset();
        } else {
            handler->disconnectFromServer();
            QTRY_VERIFY(!server.controlLines().isEmpty());
            QCOMPARE(server.controlMessages().last().value(QStringLiteral("type")).toString(), "disconnect");
        }
        QTRY_VERIFY(!server.hasClient());
    }

    void pendingConnectIsCancelled_data()
    {
        // The connect cancellation is tested with the same two rows, disconnect and destruction.
        closeWakesBlockedThreads_data();
    }

    void pendingConnectIsCancelled()
    {
        QFETCH(bool, destroy);
        // The connect blocks, so it runs on its own thread, and the test waits until the kernel
        // shows it pending. Destroying or disconnecting the handler must then make connectToServer
        // return, with no error reported and no up state.
        StuckListener stuck;
        auto handler = std::make_unique<NetworkHandler>();
        handler->setServerAddress({QStringLiteral("127.0.0.1"), stuck.port, stuck.port});
        Recorder rec(*handler);
        std::atomic<bool> done{false};
        std::thread connector([raw = handler.get(), &done] {
            raw->connectToServer(QString::fromLatin1(token));
            done = true;
        });
        QTRY_VERIFY(connectPendingTo(stuck.port));
        if (destroy)
            handler.reset();
        else
            handler->disconnectFromServer();
        QTRY_VERIFY(done.load());
        connector.join();
        QVERIFY(rec.errors.isEmpty());
        QVERIFY(!rec.states.contains(true));
    }
};

// The tests run without a GUI, and the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNetworkHandler)
#include "tst_NetworkHandler.moc"

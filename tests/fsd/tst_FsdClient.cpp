/*
 * Tests how the FSD client cuts incoming reads into CRLF lines and sends each line, by its prefix,
 * to one signal. They also cover which malformed lines give which network-error text and how
 * over-long lines are dropped, and that challenges and change-of-server orders are followed only
 * when they come from the server. Further tests cover how connects, name look-ups, remote closes
 * and application quits end. Each test watches a FsdClient through Spies, which records every
 * signal the client declares by name. The client is either fed directly with processData or joined
 * through Session to a FakeFsdServer on loopback. Names go through FakeNameServer, in process or
 * over UDP, and log text is checked through one LogCapture created for the whole run and cleared
 * before each test.
 */
#include "fsd/FsdClient.h"
#include "peers/FakeFsdServer.h"
#include "peers/FakeNameServer.h"
#include "peers/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QScopeGuard>
#include <QMetaMethod>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using tarn::fsd::FastPilotPositionType;
using tarn::fsd::FsdClient;
using tarn::test::FakeFsdServer;
using tarn::test::FakeNameServer;

namespace {

// Milliseconds allowed for every wait on socket, server or look-up events.
constexpr int kTimeout = 10000;

// Created in initTestCase, cleared in init and reset in cleanupTestCase, so logged() may only run
// between the first and the last of these and sees only the current test's lines.
std::unique_ptr<tarn::test::LogCapture> g_log;

bool logged(const QString &part)
{
    return g_log->contains(part);
}

// One spy per signal of the client, by signal name.
class Spies
{
public:
    // Starts at methodOffset, so only signals declared by FsdClient itself get spies and those
    // inherited from QObject are left out. Signals sharing a name get one spy, for the first
    // overload met, since emplace keeps an existing key.
    explicit Spies(FsdClient *client)
    {
        const QMetaObject *mo = client->metaObject();
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod method = mo->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                m_spies.emplace(method.name(), std::make_unique<QSignalSpy>(client, method));
        }
    }
    // Uses at(), so a misspelled signal name throws std::out_of_range instead of quietly giving an
    // empty spy.
    QSignalSpy &operator[](const char *name) { return *m_spies.at(name); }
    // Names of the signals that fired, besides the raw-data echoes.
    QStringList fired() const
    {
        QStringList names;
        // std::map keeps the names sorted by byte, so fired() lists signals alphabetically, not in
        // the order they fired; the expected lists in the tests are written in that order.
        for (const auto &[name, spy] : m_spies) {
            if (!spy->isEmpty() && !name.startsWith("raiseRawData"))
                names.append(QString::fromLatin1(name));
        }
        return names;
    }
    // The first argument of each raiseNetworkError, in emission order.
    QStringList errors() { return strings("raiseNetworkError"); }
    QStringList strings(const char *name)
    {
        // Turns the first argument of every recorded emission of the named signal into text,
        // oldest first; the name must exist, as in operator[].
        QStringList texts;
        for (const QList<QVariant> &args : std::as_const(*m_spies.at(name)))
            texts.append(args.value(0).toString());
        return texts;
    }

private:
    // Each spy is held by unique_ptr because QSignalSpy, being a QObject, can be neither copied
    // nor moved into the map.
    std::map<QByteArray, std::unique_ptr<QSignalSpy>> m_spies;
};

// A client connected to a fake server on 127.0.0.1.
struct Session
{
    FakeFsdServer server;
    FsdClient client;
    // Declared after client, so the spies are built once the client exists and are destroyed
    // before it.
    Spies spies{&client};

    bool start()
    {
        // Stops at the first step that fails. Otherwise it waits until the client reports the link
        // and the server sees its first link, which is number 1 because the server numbers links
        // from 1 in accept order.
        return server.listen() && client.connectToServer(QStringLiteral("127.0.0.1"), server.port())
            && QTest::qWaitFor([this] { return client.isConnected() && server.isClientConnected(1); }, kTimeout);
    }
};

} // namespace

class TestFsdClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_log = std::make_unique<tarn::test::LogCapture>(); }
    void cleanupTestCase() { g_log.reset(); }
    void init() { g_log->clear(); }

    void connectsByIpv4LiteralAndSends()
    {
        Session s;
        s.server.setGreeting({QStringLiteral("$DISERVER:CLIENT:FSD V3:abc")});
        // The rule answers a ping to SERVER with a pong built from the capture groups, so
        // $PIME:SERVER:42 comes back as $POSERVER:ME:42 and the pong's to field is ME.
        s.server.addRule(QRegularExpression(QStringLiteral("^\\$PI(\\w+):SERVER:(\\d+)$")), {QStringLiteral("$POSERVER:{1}:{2}")});
        QVERIFY(s.start());
        // Checked without waiting: by the time start() returns, the connected signal has fired
        // exactly once.
        QCOMPARE(s.spies["raiseNetworkConnected"].size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raiseServerIdentificationReceived"].size(), 1, kTimeout);
        s.client.sendData(QStringLiteral("$PIME:SERVER:42\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raisePongReceived"].size(), 1, kTimeout);
        QCOMPARE(s.spies["raisePongReceived"].at(0).at(0).value<tarn::fsd::pdu::Pong>().to, QStringLiteral("ME"));
        QVERIFY(s.client.resolveHostAddress(QStringLiteral("10.1.2.3")) == QStringLiteral("10.1.2.3"));

        // Characters outside Latin-1 go out as "?"; the echo is the text on the wire.
        s.client.sendData(QStringLiteral("#TMME:OTHER:caf\u00e9 \u2603\r\n"));
        // waitForLine gives the line without its CRLF, while the raw-data echo keeps it. The é is
        // in Latin-1 and survives; the snowman is not and becomes "?".
        QCOMPARE(s.server.waitForLine(QStringLiteral("#TM")), QStringLiteral("#TMME:OTHER:caf\u00e9 ?"));
        QCOMPARE(s.spies.strings("raiseRawDataSent").last(), QStringLiteral("#TMME:OTHER:caf\u00e9 ?\r\n"));

        // An empty string sends nothing at all, not even a raw-data echo.
        const qsizetype sent = s.spies["raiseRawDataSent"].size();
        s.client.sendData(QString());
        QCOMPARE(s.spies["raiseRawDataSent"].size(), sent);

        // The command's fields follow sender, recipient and command in order, giving
        // #TMME:SERVER:FP:DEF:GET.
        s.client.sendPdu(tarn::fsd::pdu::TextCommand(QStringLiteral("ME"), QStringLiteral("SERVER"),
                                                      QStringLiteral("FP"), {QStringLiteral("DEF"), QStringLiteral("GET")}));
        QCOMPARE(s.server.waitForLine(QStringLiteral("#TMME:SERVER:FP")), QStringLiteral("#TMME:SERVER:FP:DEF:GET"));
    }

    void sendingWhileDisconnectedDoesNothing()
    {
        // Before any connect, no send reaches the raw-data echo and no signal fires, yet
        // disconnectFromServer still reports one disconnect.
        FsdClient client;
        Spies spies(&client);
        client.sendData(QStringLiteral("$PIME:SERVER:1\r\n"));
        client.sendPdu(tarn::fsd::pdu::Pong(QStringLiteral("ME"), QStringLiteral("SERVER"), QStringLiteral("1")));
        client.sendPdu(tarn::fsd::pdu::TextCommand(QStringLiteral("ME"), QStringLiteral("SERVER"), QStringLiteral("FP"), {}));
        // A challenge is only answered while connected.
        client.processData(QStringLiteral("$ZCSERVER:ME:abc\r\n"));
        QVERIFY(spies["raiseRawDataSent"].isEmpty());
        QVERIFY(spies.fired().isEmpty());

        client.disconnectFromServer();
        QCOMPARE(spies["raiseNetworkDisconnected"].size(), 1);
    }

    void framing_data()
    {
        // chunks are the successive reads, lines the complete lines expected from them, and left
        // the partial text still unread at the end.
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("left");

        const QString ping = QStringLiteral("$PISERVER:ME:1");
        QTest::newRow("split across reads") << QStringList{"$PISERV", "ER:ME:1\r\n"} << QStringList{ping} << QString();
        QTest::newRow("CR and LF in two reads") << QStringList{ping + "\r", "\n"} << QStringList{ping} << QString();
        QTest::newRow("many lines and a partial one")
            << QStringList{ping + "\r\n$PISERVER:ME:2\r\n$PISER"}
            << QStringList{ping, "$PISERVER:ME:2"} << QStringLiteral("$PISER");
        // Bare line ends produce no empty lines and no ping.
        QTest::newRow("CRLF alone") << QStringList{"\r\n", "\r\n\r\n"} << QStringList{} << QString();
        // A NUL after a line end is dropped, not glued to the front of the next line.
        QTest::newRow("NUL after the last line")
            << QStringList{ping + "\r\n" + QChar(u'\0'), "$PISERVER:ME:2\r\n"}
            << QStringList{ping, "$PISERVER:ME:2"} << QString();
    }

    void framing()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, lines);
        QFETCH(QString, left);

        // Adds CRLF to each expected line because the raw-data echo carries the line end.
        auto check = [&](const QStringList &received) {
            QStringList expected;
            for (const QString &line : lines)
                expected.append(line + "\r\n");
            QCOMPARE(received, expected);
        };
        // Fed directly, read by read...
        FsdClient client;
        Spies spies(&client);
        // Each chunk is one processData call, so split points fall exactly where the rows put
        // them.
        for (const QString &chunk : chunks)
            client.processData(chunk);
        check(spies.strings("raiseRawDataReceived"));
        QCOMPARE(spies["raisePingReceived"].size(), lines.size());
        QVERIFY(spies.errors().isEmpty());

        // ...and over a socket, one byte at a time.
        if (!left.isEmpty())
            return;
        // Reached only for rows that leave no partial line; the same stream then goes through a
        // real socket.
        Session s;
        QVERIFY(s.start());
        // Sends the joined text in one-byte pieces; toLatin1 keeps the NUL of the last row as a
        // byte.
        s.server.sendChunked(chunks.join(QString()).toLatin1(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raisePingReceived"].size(), lines.size(), kTimeout);
        check(s.spies.strings("raiseRawDataReceived"));
    }

    void manyLinesInOneRead()
    {
        Session s;
        QVERIFY(s.start());
        QByteArray bytes;
        // 500 pings in one write; the count, with the last timestamp being 499, shows that none is
        // lost when one read holds many lines.
        for (int i = 0; i < 500; ++i)
            bytes += "$PISERVER:ME:" + QByteArray::number(i) + "\r\n";
        s.server.sendRaw(bytes);
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raisePingReceived"].size(), 500, kTimeout);
        QCOMPARE(s.spies["raisePingReceived"].last().at(0).value<tarn::fsd::pdu::Ping>().timestamp, QStringLiteral("499"));
    }

    void dataArrivingDuringANestedWaitIsRead()
    {
        // A receiver that waits in a nested event loop (as the DNS wait of a
        // change of server does) gets no second readyRead for what arrives
        // meanwhile; that data must still be handled without further traffic.
        Session s;
        QVERIFY(s.start());
        auto *socket = s.client.findChild<QTcpSocket *>();
        QVERIFY(socket);
        bool waited = false;
        // On the first ping the handler has the server send a pong and spins a nested loop until
        // its bytes wait on the socket. waited limits this to one run. After the handler returns,
        // the client must pick up those bytes with no further readyRead.
        QObject::connect(&s.client, &FsdClient::raisePingReceived, &s.client, [&] {
            if (waited)
                return;
            waited = true;
            s.server.sendLine(QStringLiteral("$POSERVER:ME:1"));
            QVERIFY(QTest::qWaitFor([socket] { return socket->bytesAvailable() > 0; }, kTimeout));
        });
        s.server.sendLine(QStringLiteral("$PISERVER:ME:1"));
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raisePongReceived"].size(), 1, kTimeout);
        QVERIFY(waited);
    }

    void dispatch_data()
    {
        // Each row is one line fed on its own, the one signal it must raise, and the fast-position
        // kind it must carry.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("signal"); // empty: nothing but the raw echo
        QTest::addColumn<int>("fastKind");   // -1 when not a fast position

        // kind defaults to -1, meaning the row carries no fast position to check.
        auto row = [](const char *name, const char *line, const char *signal, int kind = -1) {
            QTest::newRow(name) << QString::fromLatin1(line) << QString::fromLatin1(signal) << kind;
        };
        row("$DI", "$DISERVER:CLIENT:FSD V3:abc", "raiseServerIdentificationReceived");
        row("$ID", "$IDME:SERVER:bdc0:Client:1:0:123:uid", "raiseClientIdentificationReceived");
        row("#AA", "#AAATC:SERVER:Name:123:pw:1:100", "raiseAddATCReceived");
        row("#DA", "#DAATC:123", "raiseDeleteATCReceived");
        row("#AP", "#APME:SERVER:123:pw:1:9:1:Name", "raiseAddPilotReceived");
        row("#DP", "#DPME:123", "raiseDeletePilotReceived");
        // #TM lines are sorted by recipient: *P is a broadcast, *S a wallop, @-frequencies
        // (several joined by &) radio text, anything else a private message.
        row("#TM broadcast", "#TMA:*P:hi", "raiseBroadcastMessageReceived");
        row("#TM wallop", "#TMA:*S:hi", "raiseWallopReceived");
        row("#TM radio", "#TMA:@18950&@27000:hi", "raiseRadioMessageReceived");
        row("#TM private", "#TMA:B:hi", "raiseTextMessageReceived");
        row("$AR", "$ARSERVER:ME:METAR:EGLL 121200Z", "raiseMetarResponseReceived");
        row("$FP", "$FPA:B:I:B738:450:EGLL:1200:1200:FL350:LFPG:1:10:3:0:EGKK:rmk:DCT", "raiseFlightPlanReceived");
        row("#SB request", "#SBA:B:PIR", "raisePlaneInfoRequestReceived");
        row("#SB response", "#SBA:B:PI:GEN:EQUIPMENT=B738", "raisePlaneInfoResponseReceived");
        // #SB with only two tokens, or with a subtype other than PIR or PI:GEN, raises neither a
        // signal nor a network error.
        row("#SB two tokens", "#SBA:B", "");
        row("#SB other", "#SBA:B:PI:XX", "");
        row("$PI", "$PISERVER:ME:123", "raisePingReceived");
        row("$PO", "$POSERVER:ME:123", "raisePongReceived");
        row("$CQ", "$CQA:B:RN", "raiseClientQueryReceived");
        row("$CR", "$CRA:B:RN:Name", "raiseClientQueryResponseReceived");
        row("$!!", "$!!SERVER:ME:bye", "raiseKillRequestReceived");
        row("$ER", "$ERSERVER:ME:1:param:msg", "raiseProtocolErrorReceived");
        row("$SF", "$SFSERVER:ME:1", "raiseSendFastReceived");
        row("#MU", "#MUSERVER:ME:1", "raiseMuteReceived");
        row("@", "@N:ME:2000:1:51.5:-0.2:1000:100:0:0", "raisePilotPositionReceived");
        row("%", "%ATC:18700:4:100:5:51.5:-0.2", "raiseATCPositionReceived");
        // ^, #SL and #ST all raise the same signal and differ only in the kind they carry.
        row("^", "^A:1:2:3:4:0:0:0:0:0:0:0", "raiseFastPilotPositionReceived", int(FastPilotPositionType::Fast));
        row("#SL", "#SLA:1:2:3:4:0:0:0:0:0:0:0", "raiseFastPilotPositionReceived", int(FastPilotPositionType::Slow));
        row("#ST", "#STA:1:2:3:4:0", "raiseFastPilotPositionReceived", int(FastPilotPositionType::Stopped));
        // A known first character with an unknown or lower-case code is passed over silently,
        // unlike the unknown first character in formatErrors, which is an error; prefixes are
        // matched case-sensitively.
        row("unknown prefix", "#XYA:B", "");
        row("lower-case prefix", "$pISERVER:ME:1", "");
    }

    void dispatch()
    {
        QFETCH(QString, line);
        QFETCH(QString, signal);
        QFETCH(int, fastKind);

        FsdClient client;
        Spies spies(&client);
        client.processData(line + "\r\n");
        // The raw echo is always exactly the fed line, whatever the dispatch does.
        QCOMPARE(spies.strings("raiseRawDataReceived"), QStringList{line + "\r\n"});
        // fired() also lists raiseNetworkError, so rows expecting no signal prove that no error
        // was raised either.
        QCOMPARE(spies.fired(), signal.isEmpty() ? QStringList{} : QStringList{signal});
        if (fastKind >= 0) {
            // The sender A is the first token with the prefix cut away.
            const auto pdu = spies["raiseFastPilotPositionReceived"].at(0).at(0).value<tarn::fsd::pdu::FastPilotPosition>();
            QCOMPARE(int(pdu.kind), fastKind);
            QCOMPARE(pdu.from, QStringLiteral("A"));
        }
    }

    void formatErrors_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("error");
        // When a prefix is recognised, the raw packet in the message is the line without it
        // ($PIA:B shows A:B); when none is, the whole line is shown.
        QTest::newRow("too few tokens") << "$PIA:B" << "Invalid field count for Ping command. (Raw packet: A:B)";
        QTest::newRow("unknown first character") << "XYZ" << "Invalid PDU type. (Raw packet: XYZ)";
        // "#A" is shorter than a three-character prefix, so the line counts as having no known
        // type.
        QTest::newRow("short three-character prefix") << "#A:B" << "Invalid PDU type. (Raw packet: #A:B)";
        QTest::newRow("empty first token") << ":A" << "Invalid PDU type. (Raw packet: :A)";
        QTest::newRow("#TM classifier") << "#TMABC:SERVER" << "Invalid field count. (Raw packet: ABC:SERVER)";
        QTest::newRow("#SB response") << "#SBABC:DEF:PI:GEN"
                                      << "Invalid field count for PlaneInfoResponse command. (Raw packet: ABC:DEF:PI:GEN)";
        // $XX is the ChangeServer command; two tokens are too few for it.
        QTest::newRow("$XX") << "$XXSERVER:ME" << "Invalid field count for ChangeServer command. (Raw packet: SERVER:ME)";
        // The raw text keeps its %1 and %2 literally in the message.
        QTest::newRow("%1 in the packet") << "$PI%1:%2" << "Invalid field count for Ping command. (Raw packet: %1:%2)";
    }

    void formatErrors()
    {
        QFETCH(QString, line);
        QFETCH(QString, error);
        FsdClient client;
        Spies spies(&client);
        // A good ping follows each bad line in the same read, so one bad line gives exactly one
        // error and does not stop the rest of the read.
        client.processData(line + "\r\n$PISERVER:ME:1\r\n");
        QCOMPARE(spies.errors(), QStringList{error});
        QCOMPARE(spies["raisePingReceived"].size(), 1);
    }

    void challengeIsAnsweredOnlyForTheServer()
    {
        Session s;
        QVERIFY(s.start());
        // The challenge from PILOT is only logged. The one from lower-case "server" is answered,
        // so the sender check ignores case and the answer names the sender as it was written.
        s.server.sendLines({"$ZCPILOT:ME:evil", "$ZCserver:ME:abc"});
        QCOMPARE(s.server.waitForLine(QStringLiteral("$ZR")), QStringLiteral("$ZRME:server:abc"));
        QVERIFY(logged(QStringLiteral("Ignoring an authentication challenge from PILOT")));
        QCOMPARE(s.spies.strings("raiseRawDataSent"), QStringList{QStringLiteral("$ZRME:server:abc\r\n")});
        // Answering a challenge raises no signal of its own.
        QVERIFY(s.spies.fired() == QStringList{"raiseNetworkConnected"});
    }

    void remoteClose()
    {
        Session s;
        QVERIFY(s.start());
        // A malformed change of server starts no change: the close still counts.
        s.server.sendLine(QStringLiteral("$XXSERVER:ME"));
        QTRY_COMPARE_WITH_TIMEOUT(s.spies.errors().size(), 1, kTimeout);
        // The close's error comes first, while the client still reads as
        // connected, so a receiver knows the disconnect notice will follow.
        bool connectedAtError = false;
        qsizetype disconnectsAtError = -1;
        // Connected only after the first error, so it records the state at the close's error
        // alone.
        QObject::connect(&s.client, &FsdClient::raiseNetworkError, &s.client, [&] {
            connectedAtError = s.client.isConnected();
            disconnectsAtError = s.spies["raiseNetworkDisconnected"].size();
        });
        s.server.closeClient();
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raiseNetworkDisconnected"].size(), 1, kTimeout);
        QVERIFY(!s.client.isConnected());
        // Two errors: the earlier format error and the close.
        QCOMPARE(s.spies.errors().size(), 2);
        QVERIFY(connectedAtError);
        QCOMPARE(disconnectsAtError, 0);
        QVERIFY(s.spies.errors().last().startsWith(QStringLiteral("RemoteHostClosedError")));
        // Nothing more arrives for the dead link.
        QTest::qWait(50);
        QCOMPARE(s.spies["raiseNetworkDisconnected"].size(), 1);
    }

    void linkLostWithoutAnError()
    {
        Session s;
        QVERIFY(s.start());
        // The socket ends without reporting an error: still one remote close.
        auto *socket = s.client.findChild<QTcpSocket *>();
        QVERIFY(socket);
        // Closing the client's own socket reports the disconnect at once, without waiting: one
        // disconnect and no error. After that, a send echoes nothing.
        socket->close();
        QCOMPARE(s.spies["raiseNetworkDisconnected"].size(), 1);
        QVERIFY(!s.client.isConnected());
        QVERIFY(s.spies.errors().isEmpty());
        s.client.sendData(QStringLiteral("$PIME:SERVER:1\r\n"));
        QVERIFY(s.spies["raiseRawDataSent"].isEmpty());
    }

    void refusedConnection()
    {
        FakeFsdServer server;
        QVERIFY(server.listen());
        server.refuseConnections();
        FsdClient client;
        Spies spies(&client);
        QVERIFY(client.connectToServer(QStringLiteral("127.0.0.1"), server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(spies.errors().size(), 1, kTimeout);
        // The text starts with the name of Qt's socket error, and no connected or disconnected
        // signal fires.
        QVERIFY(spies.errors().first().startsWith(QStringLiteral("ConnectionRefusedError")));
        QCOMPARE(spies.fired(), QStringList{"raiseNetworkError"});
        QVERIFY(!client.isConnected());
    }

    void failedDnsLookup()
    {
        // An IPv6 literal is looked up as a name (A record), which fails.
        FakeNameServer names;
        names.setRecord(QStringLiteral("::1"), QString());
        FsdClient client;
        Spies spies(&client);
        // connectToServer returns false at once with the null-address error, after exactly one
        // look-up.
        QVERIFY(!client.connectToServer(QStringLiteral("::1"), 6809));
        QCOMPARE(names.lookupCount(), 1);
        QCOMPARE(spies.errors(),
                 QStringList{"Network server address returned null, possibly due to a failed DNS lookup."});
    }

    void destroyedDuringDnsWait()
    {
        // The name is never answered: the delete runs inside the wait.
        FakeNameServer names;
        auto *client = new FsdClient;
        QPointer<FsdClient> guard(client);
        QObject context;
        // Queued so that it runs inside the event loop connectToServer spins while waiting for the
        // unanswered name; connect still returns false, and the QPointer shows the client was
        // deleted.
        QMetaObject::invokeMethod(&context, [client] { delete client; }, Qt::QueuedConnection);
        QVERIFY(!client->connectToServer(QStringLiteral("name.invalid"), 6809));
        QVERIFY(guard.isNull());
    }

    void disconnectDuringDnsWait()
    {
        FakeNameServer names;
        FsdClient client;
        Spies spies(&client);
        QObject context;
        // The queued disconnect runs inside the name wait and ends it. Connect returns false with
        // no error and one disconnect, and no host is left waiting at the name server.
        QMetaObject::invokeMethod(&context, [&client] { client.disconnectFromServer(); }, Qt::QueuedConnection);
        QVERIFY(!client.connectToServer(QStringLiteral("name.invalid"), 6809));
        QVERIFY(spies.errors().isEmpty());
        QCOMPARE(spies["raiseNetworkDisconnected"].size(), 1);
        QCOMPARE(names.waitingHosts(), QStringList{});
    }

    void over_long_line()
    {
        FsdClient client;
        Spies spies(&client);
        const QString chunk(100, u'A');
        // 100-character reads without any line end until maxLineLength plus 1000 characters have
        // arrived give a single error, not one per read.
        for (int sent = 0; sent < FsdClient::maxLineLength + 1000; sent += chunk.size())
            client.processData(chunk);
        QCOMPARE(spies.errors().size(), 1);
        QVERIFY(spies.errors().first().contains(QStringLiteral("without a line end")));
        // The rest of the long line is skipped up to its end; the next line is whole.
        client.processData(QStringLiteral("AAAA\r\n$PISERVER:ME:1\r\n"));
        QCOMPARE(spies.errors().size(), 1);
        QCOMPARE(spies.strings("raiseRawDataReceived"), QStringList{"$PISERVER:ME:1\r\n"});
    }

    void longLineLimitIgnoresReadSizes_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("chunk");
        const int max = int(FsdClient::maxLineLength);
        // Chunk 0 stands for a single read. The sizes 100, 4096 and 7 split the same stream
        // differently, and each gets a line just under the limit, one exactly at it and one ten
        // over.
        for (int chunk : {0, 100, 4096, 7}) {
            const QByteArray reads = chunk == 0 ? QByteArray("one read") : "reads of " + QByteArray::number(chunk);
            QTest::addRow("just under, %s", reads.constData()) << max - 1 << chunk;
            QTest::addRow("at the limit, %s", reads.constData()) << max << chunk;
            QTest::addRow("over, %s", reads.constData()) << max + 10 << chunk;
        }
    }

    void longLineLimitIgnoresReadSizes()
    {
        QFETCH(int, length);
        QFETCH(int, chunk);
        QString text = QStringLiteral("#TMSERVER:ME:");
        // "#TMSERVER:ME:" is 13 characters, so the padding makes the line exactly length
        // characters long before its CRLF.
        text += QString(length - text.size(), u'x');
        const QString stream = text + QStringLiteral("\r\n$PISERVER:ME:1\r\n");
        FsdClient client;
        Spies spies(&client);
        if (chunk == 0) {
            client.processData(stream);
        } else {
            // mid() shortens the last piece when the stream size is not a multiple of chunk.
            for (qsizetype pos = 0; pos < stream.size(); pos += chunk)
                client.processData(stream.mid(pos, chunk));
        }
        // A line as long as maxLineLength is already refused; one character fewer is delivered as
        // text. The ping after it is read either way.
        const bool refused = length >= FsdClient::maxLineLength;
        const QString error = QStringLiteral("Received %1 bytes without a line end; dropped them").arg(FsdClient::maxLineLength);
        QCOMPARE(spies.errors(), refused ? QStringList{error} : QStringList{});
        QCOMPARE(spies["raiseTextMessageReceived"].size(), refused ? 0 : 1);
        QCOMPARE(spies["raisePingReceived"].size(), 1);
    }

    void connectStartsWithAnEmptyReceiveBuffer()
    {
        Session s;
        // Partial text fed before the connect is discarded when the link comes up, so the server's
        // first line arrives whole and is the only echo.
        s.client.processData(QStringLiteral("$PISERVER:ME:partial"));
        QVERIFY(s.start());
        s.server.sendRaw("$PISERVER:ME:2\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raisePingReceived"].size(), 1, kTimeout);
        QCOMPARE(s.spies.strings("raiseRawDataReceived"), QStringList{"$PISERVER:ME:2\r\n"});
        QVERIFY(s.spies.errors().isEmpty());
    }

    void oldLinkDuringAChangeOfServer()
    {
        // The new server's accept queue is full, so the change stays pending
        // while the old server sends more lines and then closes.
        Session s;
        QVERIFY(s.start());
        // A plain socket listener on a second loopback address at the server's port, with a queue
        // of 0.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(0x7f000002);
        addr.sin_port = htons(s.server.port());
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        QCOMPARE(::listen(listener, 0), 0);
        const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
        // The filler's connection is never accepted and stays queued, so the client's connect to
        // this listener does not complete and the change remains pending.
        QCOMPARE(::connect(filler, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        // Closes both descriptors on every exit, including a failed QCOMPARE or QVERIFY.
        const auto cleanup = qScopeGuard([&] {
            ::close(filler);
            ::close(listener);
        });

        s.server.sendLine(QStringLiteral("$XXSERVER:ME:127.0.0.2"));
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Server ordered a change of server")), kTimeout);
        // While the change is pending, the old link's ping is still handled and its close is not
        // reported: no error, no disconnect, and the client still reads as connected.
        s.server.sendLine(QStringLiteral("$PISERVER:ME:1"));
        s.server.closeClient();
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raisePingReceived"].size(), 1, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!s.server.isClientConnected(1), kTimeout);
        QTest::qWait(50); // room for a wrongly reported close
        QVERIFY(s.spies.errors().isEmpty());
        QVERIFY(s.spies["raiseNetworkDisconnected"].isEmpty());
        QVERIFY(s.client.isConnected());
        // Ending the session by hand gives exactly one disconnect, so the link counted as up until
        // then.
        s.client.disconnectFromServer();
        QCOMPARE(s.spies["raiseNetworkDisconnected"].size(), 1);
    }

    void changeOfServer()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.server.addListener(QHostAddress(QStringLiteral("127.0.0.2"))));

        // From a client the order is ignored; from the server it is followed.
        // The old link's unfinished line is not glued to the new link's first.
        s.server.sendRaw("$XXPILOT:ME:127.0.0.3\r\n$XXSERVER:ME:127.0.0.2\r\n#TMA:B:unfin");
        QVERIFY(s.server.waitForClients(2, kTimeout));
        QCOMPARE(s.server.listenerAddressOf(2), QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(logged(QStringLiteral("Ignoring a change of server from PILOT")));
        QTRY_VERIFY_WITH_TIMEOUT(!s.server.isClientConnected(1), kTimeout);
        // Had the unfinished #TM been joined to this line, it would arrive as text and not as a
        // ping; fired() below also shows no text signal.
        s.server.sendLine(QStringLiteral("$PISERVER:ME:2"), 2);
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raisePingReceived"].size(), 1, kTimeout);
        QVERIFY(s.client.isConnected());
        // The move is announced once; the link itself stays up throughout.
        QCOMPARE(s.spies.fired(), (QStringList{"raiseNetworkConnected", "raisePingReceived", "raiseServerChanged"}));
        QCOMPARE(s.spies["raiseServerChanged"].size(), 1);

        s.client.sendData(QStringLiteral("$POME:SERVER:2\r\n"));
        QCOMPARE(s.server.waitForLine(QStringLiteral("$PO")), QStringLiteral("$POME:SERVER:2"));
        // The reply goes out over link 2, the one opened by the change.
        QCOMPARE(s.server.received().last().client, 2);

        // A second change works like the first, back to 127.0.0.1.
        s.server.sendLine(QStringLiteral("$XXSERVER:ME:127.0.0.1"), 2);
        QVERIFY(s.server.waitForClients(3, kTimeout));
        QTRY_VERIFY_WITH_TIMEOUT(!s.server.isClientConnected(2), kTimeout);
        QCOMPARE(s.spies["raiseNetworkConnected"].size(), 1);
        QCOMPARE(s.spies["raiseServerChanged"].size(), 2);
        QVERIFY(s.spies["raiseNetworkDisconnected"].isEmpty());

        // Errors of the new link are handled once.
        s.server.closeClient(3);
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raiseNetworkDisconnected"].size(), 1, kTimeout);
        QCOMPARE(s.spies.errors().size(), 1);
        QVERIFY(!s.client.isConnected());
    }

    void failedChangeKeepsALiveLink()
    {
        Session s;
        QVERIFY(s.start());
        // Nothing listens on 127.0.0.3 at this port: refused.
        s.server.sendLine(QStringLiteral("$XXSERVER:ME:127.0.0.3"));
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Change of server failed")), kTimeout);
        QVERIFY(s.client.isConnected());
        s.server.sendLine(QStringLiteral("$PISERVER:ME:1"));
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raisePingReceived"].size(), 1, kTimeout);
        QCOMPARE(s.spies.fired(), (QStringList{"raiseNetworkConnected", "raisePingReceived"}));
    }

    void failedChangeWithTheLinkGone()
    {
        Session s;
        QVERIFY(s.start());
        s.server.sendLine(QStringLiteral("$XXSERVER:ME:127.0.0.3"));
        // The failed change and the old link's close together give exactly one disconnect, with
        // none later.
        s.server.closeClient();
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raiseNetworkDisconnected"].size(), 1, kTimeout);
        QVERIFY(!s.client.isConnected());
        QTest::qWait(50);
        QCOMPARE(s.spies["raiseNetworkDisconnected"].size(), 1);
    }

    void disconnectCancelsAPendingChange()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.server.addListener(QHostAddress(QStringLiteral("127.0.0.2"))));
        // Both lines come in one read: the disconnect falls while the new
        // link is still connecting.
        QObject::connect(&s.client, &FsdClient::raisePingReceived, &s.client, [&s] { s.client.disconnectFromServer(); });
        s.server.sendRaw("$XXSERVER:ME:127.0.0.2\r\n$PISERVER:ME:1\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raiseNetworkDisconnected"].size(), 1, kTimeout);
        // A pending link left alive would still be connecting or connected.
        for (const QTcpSocket *socket : s.client.findChildren<QTcpSocket *>())
            QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        QTRY_VERIFY_WITH_TIMEOUT(!s.server.isClientConnected(1), kTimeout);
        // The server may not have accepted a second link before the cancel; if it did, that link
        // must be closed.
        QTRY_VERIFY_WITH_TIMEOUT(s.server.clientCount() < 2 || !s.server.isClientConnected(2), kTimeout);
        QVERIFY(!s.client.isConnected());
        QCOMPARE(s.spies["raiseNetworkConnected"].size(), 1);
        // The cancelled change is never announced.
        QVERIFY(s.spies["raiseServerChanged"].isEmpty());
    }

    // Through the replaceable look-up, and through the client's own DNS
    // look-up asking a name server on loopback: an address, a name that does
    // not exist, and (over DNS) a look-up given up while its query is out.
    void namesAreLookedUp_data()
    {
        QTest::addColumn<bool>("overDns");
        QTest::newRow("replaced look-up") << false;
        QTest::newRow("over DNS") << true;
    }

    void namesAreLookedUp()
    {
        QFETCH(bool, overDns);
        FakeNameServer names(overDns ? FakeNameServer::Transport::Udp : FakeNameServer::Transport::InProcess);
        // The UDP server must have bound a port before the over-DNS row can test anything.
        QVERIFY(!overDns || names.udpPort() != 0);
        names.setRecord(QStringLiteral("fsd.tarn.test"), QStringLiteral("127.0.0.1"));
        names.setRecord(QStringLiteral("gone.tarn.test"), QString());
        FakeFsdServer server;
        QVERIFY(server.listen());
        FsdClient client;
        Spies spies(&client);
        // A name with an empty record has no address: connect fails at once with the null-address
        // error.
        QVERIFY(!client.connectToServer(QStringLiteral("gone.tarn.test"), server.port()));
        QCOMPARE(spies.errors(),
                 QStringList{"Network server address returned null, possibly due to a failed DNS lookup."});
        QVERIFY(client.connectToServer(QStringLiteral("fsd.tarn.test"), server.port()));
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected() && server.isClientConnected(1), kTimeout);
        if (!overDns) {
            // In process, each connect made exactly one look-up: one for the missing name, one for
            // the found one.
            QCOMPARE(names.lookupCount(), 2);
            return;
        }
        client.disconnectFromServer();

        // Disconnects as soon as the query is out. Connect returns false while the name stays
        // unanswered at the server, no second error is raised and no new link reaches the server.
        connect(&names, &FakeNameServer::lookupStarted, &client, [&client] { client.disconnectFromServer(); });
        QVERIFY(!client.connectToServer(QStringLiteral("slow.tarn.test"), server.port()));
        QCOMPARE(names.waitingHosts(), QStringList{QStringLiteral("slow.tarn.test")});
        QCOMPARE(spies.errors().size(), 1);
        QCOMPARE(server.clientCount(), 1);
    }

    // A name that no look-up can take (empty, with a blank, a port or a
    // control character) is refused at once, through the system's look-up:
    // the connect does not wait out the look-up's time for it, and the name
    // server never hears of it.
    void invalidNamesAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("empty") << QString();
        QTest::newRow("a blank") << QStringLiteral("fsd tarn.test");
        QTest::newRow("a port") << QStringLiteral("fsd.tarn.test:6809");
        QTest::newRow("a control character") << QStringLiteral("fsd\x01.tarn.test");
    }

    void invalidNamesAreRefusedAtOnce()
    {
        QFETCH(QString, host);
        FakeNameServer names(FakeNameServer::Transport::Udp);
        QVERIFY(names.udpPort() != 0);
        FsdClient client;
        Spies spies(&client);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!client.connectToServer(host, 6809));
        // Well short of the look-up's time, which a coarse timer may end up to 5 % early.
        QVERIFY2(elapsed.elapsed() < FsdClient::dnsTimeoutMs / 2, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(spies.errors(),
                 QStringList{"Network server address returned null, possibly due to a failed DNS lookup."});
        // The name server is never asked, so the refusal comes before any query is sent.
        QCOMPARE(names.lookupCount(), 0);
    }

    // Clients deleted while they wait for names whose answers are on their
    // way: the answers find nobody to tell, and the program goes on.
    void clientsDeletedWhileAnswersArrive()
    {
        FakeNameServer names(FakeNameServer::Transport::Udp);
        QVERIFY(names.udpPort() != 0);
        QPointer<FsdClient> waiting;
        // As each query starts, the waiting client is deleted first and then its answer is sent,
        // so the answer arrives for a client that no longer exists.
        connect(&names, &FakeNameServer::lookupStarted, this, [&](const QString &host) {
            delete waiting.data();
            names.answer(host, QStringLiteral("127.0.0.1"));
        });
        for (int n = 0; n < 20; ++n) {
            waiting = new FsdClient;
            // Each connect returns false and leaves the client deleted; all 20 queries reach the
            // name server.
            QVERIFY(!waiting->connectToServer(QStringLiteral("n%1.tarn.test").arg(n), 6809));
            QVERIFY(waiting.isNull());
        }
        QCOMPARE(names.lookupCount(), 20);
        // A client that keeps its answer gets it, after all of those.
        names.disconnect(this);
        names.setRecord(QStringLiteral("fsd.tarn.test"), QStringLiteral("127.0.0.1"));
        FakeFsdServer server;
        QVERIFY(server.listen());
        FsdClient client;
        QVERIFY(client.connectToServer(QStringLiteral("fsd.tarn.test"), server.port()));
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected() && server.isClientConnected(1), kTimeout);
    }

    // Names are looked up as every other program on the machine looks them
    // up: one in the system's hosts file never reaches the name server (which
    // knows nothing of it here), and a non-ASCII one goes to the name server
    // in its ASCII-compatible form.
    void namesAsTheSystemResolvesThem_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("changeOfServer");
        QTest::addColumn<QStringList>("askedNameServer");
        const QStringList none;
        QTest::newRow("hosts file") << QStringLiteral("localhost") << false << none;
        QTest::newRow("hosts file, change of server") << QStringLiteral("localhost") << true << none;
        QTest::newRow("international name") << QStringLiteral("测试.tarn.test") << false
                                            << QStringList{QStringLiteral("xn--0zwm56d.tarn.test")};
    }

    void namesAsTheSystemResolvesThem()
    {
        QFETCH(QString, host);
        QFETCH(bool, changeOfServer);
        QFETCH(QStringList, askedNameServer);
        FakeNameServer names(FakeNameServer::Transport::Udp);
        QVERIFY(names.udpPort() != 0);
        QStringList asked;
        // Every query is answered at once: with an address if the row lists the name, otherwise as
        // unknown.
        connect(&names, &FakeNameServer::lookupStarted, this, [&](const QString &name) {
            asked << name;
            // Only the international name has a record; anything else does not exist.
            names.answer(name, askedNameServer.contains(name) ? QStringLiteral("127.0.0.1") : QString());
        });
        Session s;
        // A change of server needs a live link first; a plain connect only needs the server
        // listening. Either way, for localhost the name server is never asked, and the
        // international name is asked in the ASCII form listed in its row.
        if (changeOfServer) {
            QVERIFY(s.start());
            s.server.sendLine(QStringLiteral("$XXSERVER:ME:") + host);
            QVERIFY(s.server.waitForClients(2, kTimeout));
            QTRY_VERIFY_WITH_TIMEOUT(!s.server.isClientConnected(1), kTimeout);
            QCOMPARE(s.spies["raiseServerChanged"].size(), 1);
        } else {
            QVERIFY(s.server.listen());
            QVERIFY(s.client.connectToServer(host, s.server.port()));
            QTRY_VERIFY_WITH_TIMEOUT(s.client.isConnected() && s.server.isClientConnected(1), kTimeout);
        }
        QVERIFY(s.spies.errors().isEmpty());
        QCOMPARE(asked, askedNameServer);
    }

    // The application quits while the client waits for a name: the attempt
    // ends as a broken-off connect, a change of server is given up.
    void quitDuringNameLookup_data()
    {
        QTest::addColumn<bool>("changeOfServer");
        QTest::newRow("connect") << false;
        QTest::newRow("change of server") << true;
    }

    void quitDuringNameLookup()
    {
        QFETCH(bool, changeOfServer);
        FakeNameServer names;
        Session s;
        // A change of server needs a live link to receive the order; a plain connect only needs
        // the server listening.
        QVERIFY(changeOfServer ? s.start() : s.server.listen());
        // Exits the application as soon as a query starts, so the quit falls inside the name wait.
        connect(&names, &FakeNameServer::lookupStarted, this, [] { QCoreApplication::exit(0); });
        bool started = true;
        // Quitting ends every event loop of the thread: the wait runs under exec().
        QTimer::singleShot(0, &s.client, [&] {
            if (changeOfServer)
                s.server.sendLine(QStringLiteral("$XXSERVER:ME:next.tarn.test"));
            else
                started = s.client.connectToServer(QStringLiteral("fsd.tarn.test"), s.server.port());
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(names.waitingHosts(), QStringList{});
        QVERIFY(logged(QStringLiteral("abandoned: the application is quitting")));
        QVERIFY(s.spies.errors().isEmpty());
        if (!changeOfServer) {
            // The plain connect returns false and counts as a broken-off connect: one disconnect,
            // no error, and no link at the server.
            QVERIFY(!started);
            QCOMPARE(s.spies["raiseNetworkDisconnected"].size(), 1);
            QVERIFY(!s.client.isConnected());
            QCOMPARE(s.server.clientCount(), 0);
            return;
        }
        // The session goes on over the old link, and a later order is followed.
        QVERIFY(s.client.isConnected());
        QVERIFY(s.spies["raiseNetworkDisconnected"].isEmpty());
        s.server.sendLine(QStringLiteral("$PISERVER:ME:1"));
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raisePingReceived"].size(), 1, kTimeout);
        // A later order, with the name now resolving to the new listener, succeeds and is
        // announced once.
        QVERIFY(s.server.addListener(QHostAddress(QStringLiteral("127.0.0.2"))));
        names.setRecord(QStringLiteral("next.tarn.test"), QStringLiteral("127.0.0.2"));
        s.server.sendLine(QStringLiteral("$XXSERVER:ME:next.tarn.test"));
        QVERIFY(s.server.waitForClients(2, kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(s.spies["raiseServerChanged"].size(), 1, kTimeout);
    }
};

QTEST_GUILESS_MAIN(TestFsdClient)
#include "tst_FsdClient.moc"

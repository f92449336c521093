// The FSD session: login in both modes, completion, errors, disconnections, the
// raw session log, simulator binding and the voice radios.

#include "core/AppConfig.h"
#include "manager/NetworkManagerProbe.h"
#include "manager/SessionFixture.h"
#include "network/ApiService.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakeNameServer.h"
#include "peers/FakeVoiceServer.h"
#include "peers/ScopedEnvironment.h"
#include "peers/LogCapture.h"
#include "peers/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace tarn;
using namespace tarn::test;
using manager::NetworkManager;
using Notice = QPair<common::MessageType, QString>;

namespace {

const auto Info = common::MessageType::Info;
const auto Error = common::MessageType::Error;

// Returns an empty list when the file cannot be opened. Splitting only on '\n' keeps any '\r' the
// log wrote, which is why expected lines end in "\r"; the empty item after a final newline is
// dropped, so "a\nb\n" gives two lines.
QStringList readLogLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The session log line without its time stamp ("[hh:mm:ss.zzz] ").
QStringList withoutTime(const QStringList &lines)
{
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] "));
    QStringList out;
    for (const QString &line : lines) {
        QString text = line;
        // A single unstamped line turns the whole result into one "bad stamp: …" item, so the
        // comparison that follows fails and prints that line.
        if (!text.contains(stamp))
            return {QStringLiteral("bad stamp: ") + line};
        // The pattern is anchored at the start, so only the leading stamp goes: "[12:34:56.789]
        // >>> #AA…" becomes ">>> #AA…".
        out.append(text.remove(stamp));
    }
    return out;
}

QString networkLogFolder()
{
    // The "network" subfolder of the configured logs directory, where session logs are written.
    return QDir(AppConfig::instance().logsDirectory()).filePath(QStringLiteral("network"));
}

// Signs in by hand with the given password to an account whose cid is not
// the name typed (an e-mail address).
bool signInAs(const QString &password, int cid)
{
    // The reply carries a cid that differs from the name typed, so a test can tell the cid from
    // this sign-in apart from the stored id.
    sessionEnvironment().enqueue("POST", QStringLiteral("/api/users/sessions"),
                                 FakeRestBackend::Reply::envelope(
                                     QStringLiteral("LOGIN_SUCCESS"), {},
                                     QJsonObject{{"token", FakeRestBackend::makeJwt(QDateTime::currentSecsSinceEpoch() + 3600)},
                                                 {"flush_token", "rt-secret"},
                                                 {"user", QJsonObject{{"username", "lilei"}, {"cid", cid}}}}));
    int calls = 0;
    bool ok = false;
    network::ApiService::instance().login(QStringLiteral("lilei@example.org"), password, [&](bool success, const QString &) {
        ++calls;
        ok = success;
    });
    (void)QTest::qWaitFor([&] { return calls == 1; }, 10000);
    return ok;
}

} // namespace

class TestNetworkSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs the once-per-process setup before the first test.
    void initTestCase() { sessionEnvironment(); }

    // Each test starts signed out with the default account settings, because rows below change the
    // id, password, real name and login mode and sign in.
    void init()
    {
        // Not signed in: the stored id and password serve.
        network::ApiService::instance().clearSession();
        AppConfig::instance().set(settingKeys::authVatsim, false);
        AppConfig::instance().set(settingKeys::authUsername, QStringLiteral("1234567"));
        AppConfig::instance().set(settingKeys::authPassword, QStringLiteral("pw-secret"));
        AppConfig::instance().set(settingKeys::profileRealname, QStringLiteral("Li Lei"));
    }

    void refusedConnectRequests_data()
    {
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("observer");
        QTest::addColumn<bool>("liveSimulator");
        QTest::addColumn<QString>("notice");
        const QString invalid = QStringLiteral(
            "Invalid callsign. Use only A-Z, 0-9, or underscore; spaces and Chinese characters are not allowed.");
        // Callsigns are trimmed first, so two spaces count as empty.
        QTest::newRow("empty observer") << "  " << "" << true << false << "Callsign is required for observer mode.";
        QTest::newRow("empty pilot") << "" << "B738" << false << true << "Callsign and Type Code are required.";
        QTest::newRow("pilot without type") << "CCA123" << " " << false << true << "Callsign and Type Code are required.";
        QTest::newRow("one character") << "A" << "" << true << false << invalid;
        QTest::newRow("13 characters") << "ABCDEFGHIJKLM" << "" << true << false << invalid;
        QTest::newRow("inner space") << "CCA 123" << "" << true << false << invalid;
        QTest::newRow("chinese") << QStringLiteral("国航123") << "" << true << false << invalid;
        // A bound simulator that has had only one sample, so its data is not yet live.
        QTest::newRow("pilot without simulator data")
            << "CCA123" << "B738" << false << false
            << QStringLiteral("飞行员模式连接 FSD 前，请先连接模拟器并等待有效的飞机数据。");
    }

    void refusedConnectRequests()
    {
        QFETCH(QString, callsign);
        QFETCH(QString, type);
        QFETCH(bool, observer);
        QFETCH(bool, liveSimulator);
        QFETCH(QString, notice);
        Session s;
        // Observers get no simulator; pilot rows get either a live one or, below, one that has had
        // a single sample.
        if (liveSimulator) {
            s.bindLiveSimulator();
        } else if (!observer) {
            // bound, but without live data yet
            s.simulator = std::make_shared<FakeSimulator>();
            s.manager->setSimulator(s.simulator);
            emit s.simulator->userAircraftDataChanged(liveSample(1));
        }
        // Each refusal must happen before any socket: false returned, exactly one error notice,
        // the session left Idle and no client at the server.
        QVERIFY(!s.manager->connectToNetwork(callsign, type, QString(), observer));
        QCOMPARE(noticeTexts(s.notices), QStringList{QStringLiteral("Error|") + notice});
        QCOMPARE(s.manager->sessionState(), NetworkManager::Idle);
        QCOMPARE(s.server.clientCount(), 0);
    }

    void passwordObserver()
    {
        Session s;
        // The callsign is trimmed and upper-cased, " ab_12 " becoming "AB_12"; an observer keeps
        // no type code.
        QVERIFY(s.manager->connectToNetwork(QStringLiteral(" ab_12 "), QString(), QString(), true));
        QCOMPARE(s.manager->connectInfo().callsign, QStringLiteral("AB_12"));
        QCOMPARE(s.manager->connectInfo().typeCode, QString());
        // A second attempt while the first waits for its link is refused.
        QVERIFY(!s.manager->connectToNetwork(QStringLiteral("AB_13"), QString(), QString(), true));
        // The second attempt's error notice lands between "Connecting" and "Connected", and the
        // first attempt still completes.
        QVERIFY(s.waitConnected());
        QVERIFY(s.waitForLine(QStringLiteral("$ID")));
        const QStringList lines = s.server.receivedLines();
        // Password mode logs in at once: the "#AA" add with real name, id and password, the IP
        // query, a position report, then the client identification, and exactly these four lines.
        QCOMPARE(lines.value(0), QStringLiteral("#AAAB_12:SERVER:Li Lei:1234567:pw-secret:1:9"));
        QCOMPARE(lines.value(1), QStringLiteral("$CQAB_12:SERVER:IP"));
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("%AB_12:99998:0:40:1:")), qPrintable(lines.value(2)));
        QVERIFY2(lines.value(3).startsWith(QStringLiteral("$IDAB_12:SERVER:")), qPrintable(lines.value(3)));
        QVERIFY(lines.value(3).contains(QStringLiteral(":TarnClient:3:0:1234567:")));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(noticeTexts(s.notices),
                 (QStringList{"Info|Connecting to network...",
                              "Error|Already connected or connecting to network. Disconnect before changing callsign.",
                              "Info|Connected to network.", "Info|Connected to network in observer mode."}));
        QCOMPARE(s.manager->sessionState(), NetworkManager::Connected);
        QCOMPARE(s.manager->ownIpAddress(), QStringLiteral("127.0.0.1"));
    }

    void passwordPilotAfterLiveData()
    {
        Session s;
        s.bindLiveSimulator();
        // The simulator type shows in the "#AP" field before the real name: 1 here, while sessions
        // that never set it send 0.
        s.simulator->setSimulatorType(1);
        QSignalSpy connected(s.manager.get(), &NetworkManager::networkConnected);
        // Callsign and type are upper-cased; the SELCAL reaches the simulator as typed, "AB-CD".
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("cca123"), QStringLiteral("b738"), QStringLiteral("AB-CD"),
                                            false));
        QVERIFY(s.waitConnected());
        QVERIFY(s.waitForLine(QStringLiteral("$ID")));
        const QStringList lines = s.server.receivedLines();
        // The home airport is upper-cased and appended to the real name after a space: "zspd" goes
        // out as "ZSPD".
        QCOMPARE(lines.value(0), QStringLiteral("#APCCA123:SERVER:1234567:pw-secret:1:9:1:Li Lei ZSPD"));
        QCOMPARE(lines.value(1), QStringLiteral("$CQCCA123:SERVER:IP"));
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("@S:CCA123:0:1:")), qPrintable(lines.value(2)));
        QVERIFY2(lines.value(3).startsWith(QStringLiteral("#STCCA123:")), qPrintable(lines.value(3)));
        QVERIFY2(lines.value(4).startsWith(QStringLiteral("$IDCCA123:SERVER:")), qPrintable(lines.value(4)));
        // Echo and IP answer both arrived: one completion.
        QTest::qWait(50);
        QCOMPARE(connected.size(), 1);
        QCOMPARE(connected.at(0).at(0).toString(), QStringLiteral("CCA123"));
        QCOMPARE(noticeTexts(s.notices), (QStringList{"Info|Connecting to network...", "Info|Connected to network.",
                                                      "Info|Connected to network."}));
        QCOMPARE(s.simulator->callsOf(QStringLiteral("notifyNetworkConnected")).value(0).arguments,
                 (QVariantList{"CCA123", "AB-CD", false}));
    }

    void tokenPilot()
    {
        // Token mode needs a signed-in ApiService; the backend then serves the FSD token on the
        // GET queued below.
        QVERIFY(signInToBackend());
        FakeRestBackend &backend = sessionEnvironment();
        backend.enqueue("GET", QStringLiteral("/api/users/sessions/fsd"),
                        FakeRestBackend::Reply::json(QJsonObject{{"token", "fsd-secret-9"}}));
        AppConfig::instance().set(settingKeys::authVatsim, true);
        Session s;
        QVERIFY(s.connectPilot());
        const QStringList lines = s.server.receivedLines();
        // In token mode the client identification comes first, then the add with the FSD token
        // where the password would be and 100 where password mode has 9.
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("$IDCCA123:SERVER:")), qPrintable(lines.value(0)));
        QCOMPARE(lines.value(1), QStringLiteral("#APCCA123:SERVER:1234567:fsd-secret-9:1:100:0:Li Lei ZSPD"));
        QCOMPARE(lines.value(2), QStringLiteral("$CQCCA123:SERVER:IP"));
        QCOMPARE(s.server.acceptedLogins(), 1);

        const QString path = s.manager->sessionLogPath();
        s.manager->disconnectFromNetwork();
        // After disconnecting, the session log holds the add with the token masked as "******",
        // and no line holds any part of the token.
        const QStringList logged = withoutTime(readLogLines(path));
        QVERIFY(logged.contains(QStringLiteral(">>> #APCCA123:SERVER:1234567:******:1:100:0:Li Lei ZSPD\r")));
        for (const QString &line : logged)
            QVERIFY2(!line.contains(QStringLiteral("fsd-secret")), qPrintable(line));
        // Every request the client made matched a queued reply.
        QVERIFY(backend.problems().isEmpty());
    }

    void tokenFailure()
    {
        QVERIFY(signInToBackend());
        sessionEnvironment().enqueue("GET", QStringLiteral("/api/users/sessions/fsd"),
                                     FakeRestBackend::Reply::json(QJsonObject{{"code", "NO_FSD"}, {"message", "无权限"}}));
        AppConfig::instance().set(settingKeys::authVatsim, true);
        Session s;
        s.bindLiveSimulator();
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));
        // The failure ends the session as a forced disconnection, and the backend's message
        // appears in both error notices.
        QTRY_COMPARE_WITH_TIMEOUT(s.disconnects, QList<bool>{true}, 10000);
        QCOMPARE(noticeTexts(s.notices),
                 (QStringList{"Info|Connecting to network...", "Info|Connected to network.",
                              QStringLiteral("Error|Network authentication error: 无权限"),
                              QStringLiteral("Error|Forcibly disconnected from network: 无权限")}));
        QCOMPARE(s.manager->sessionState(), NetworkManager::Idle);
        // "Connected to network." marks only the link: the login never completed, so no
        // networkConnected signal came.
        QCOMPARE(s.connectedCount, 0);
    }

    // Token mode waits for the server's identification; a server that never
    // sends one ends the attempt with the reason (30 s, shortened here).
    void tokenModeServerThatNeverIdentifies()
    {
        QVERIFY(signInToBackend());
        sessionEnvironment().enqueue("GET", QStringLiteral("/api/users/sessions/fsd"),
                                     FakeRestBackend::Reply::json(QJsonObject{{"token", "fsd-secret-9"}}));
        AppConfig::instance().set(settingKeys::authVatsim, true);
        Session s;
        // An empty greeting makes the server send nothing on connect, so no identification ever
        // comes.
        s.server.setGreeting({});
        s.bindLiveSimulator();
        manager::NetworkManagerProbe probe(*s.manager);
        // The default wait is 30000 ms; it is cut to 300 ms here, while the notice text still says
        // 30 seconds.
        QCOMPARE(probe.identificationTimeout(), 30000);
        probe.setIdentificationTimeout(300);
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));
        // The deadline ends the session as an ordinary disconnection, not a forced one.
        QTRY_COMPARE_WITH_TIMEOUT(s.disconnects, QList<bool>{false}, 10000);
        QCOMPARE(noticeTexts(s.notices),
                 (QStringList{"Info|Connecting to network...", "Info|Connected to network.",
                              QStringLiteral("Error|The server did not identify itself within 30 seconds, so the "
                                             "connection was ended. It may expect the other login mode: switch "
                                             "\"VATSIM 协议\" in the settings and connect again."),
                              "Info|Disconnected from network."}));
        QCOMPARE(s.manager->sessionState(), NetworkManager::Idle);
        QCOMPARE(s.connectedCount, 0);
        QTRY_VERIFY(!s.server.isClientConnected());
        QCOMPARE(s.server.receivedLines(), QStringList()); // nothing was sent before the identification

        // A new attempt is accepted; an identification in time stops the wait.
        s.notices.clear();
        // With a greeting again the new attempt completes; waiting 500 ms, past the 300 ms
        // deadline, shows that wait was stopped and no second disconnection came.
        s.server.setGreeting({QStringLiteral("$DISERVER:CLIENT:TARN FSD TEST:1a2b3c4d5e6f")});
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));
        QVERIFY(s.waitConnected());
        QTest::qWait(500);
        QCOMPARE(s.disconnects, QList<bool>{false});
        QCOMPARE(s.manager->sessionState(), NetworkManager::Connected);
        s.manager->disconnectFromNetwork();
    }

    // A token-mode attempt broken off while it waits for the identification
    // takes its deadline with it: a password-mode session that follows lives
    // on past the old deadline (30 s, shortened here).
    void brokenOffAttemptTakesItsDeadlineWithIt()
    {
        QVERIFY(signInToBackend());
        AppConfig::instance().set(settingKeys::authVatsim, true);
        Session s;
        s.server.setGreeting({});
        s.bindLiveSimulator();
        manager::NetworkManagerProbe probe(*s.manager);
        const int deadlineMs = 300;
        // A 300 ms deadline, so the later wait of three times that is well past it.
        probe.setIdentificationTimeout(deadlineMs);
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));
        QTRY_VERIFY_WITH_TIMEOUT(s.server.isClientConnected(), 10000);
        // The second notice marks the link as up; the attempt is now waiting for an identification
        // that never comes.
        QTRY_COMPARE_WITH_TIMEOUT(noticeTexts(s.notices).value(1), QStringLiteral("Info|Connected to network."), 10000);
        // Disconnecting while it waits must give exactly one ordinary disconnection.
        s.manager->disconnectFromNetwork();
        QCOMPARE(s.disconnects, QList<bool>{false});

        // A classic server: password mode logs in on the connect, and no
        // identification comes to stop a deadline that was left running.
        AppConfig::instance().set(settingKeys::authVatsim, false);
        s.notices.clear();
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));
        QTRY_COMPARE_WITH_TIMEOUT(s.connectedCount, 1, 10000);
        // Well past the old attempt's deadline.
        QTest::qWait(3 * deadlineMs);
        QCOMPARE(noticeTexts(s.notices),
                 (QStringList{"Info|Connecting to network...", "Info|Connected to network.",
                              "Info|Connected to network."}));
        // Still only the earlier disconnection: the password-mode session was not ended.
        QCOMPARE(s.disconnects, QList<bool>{false});
        QCOMPARE(s.manager->sessionState(), NetworkManager::Connected);
        QVERIFY(s.server.isClientConnected());
        s.manager->disconnectFromNetwork();
    }

    // After a change of server the session waits for the new server's
    // identification; one that never comes ends the session as the first
    // connect's deadline does, and the pilot is no longer shown connected.
    void newServerThatNeverIdentifies_data()
    {
        QTest::addColumn<bool>("tokenMode");
        QTest::newRow("password mode") << false;
        QTest::newRow("token mode") << true;
    }

    void newServerThatNeverIdentifies()
    {
        QFETCH(bool, tokenMode);
        if (tokenMode) {
            QVERIFY(signInToBackend());
            sessionEnvironment().enqueue("GET", QStringLiteral("/api/users/sessions/fsd"),
                                         FakeRestBackend::Reply::json(QJsonObject{{"token", "fsd-secret-9"}}));
            AppConfig::instance().set(settingKeys::authVatsim, true);
        }
        Session s;
        QVERIFY(s.server.addListener(QHostAddress(QStringLiteral("127.0.0.2"))));
        manager::NetworkManagerProbe probe(*s.manager);
        probe.setIdentificationTimeout(300);
        // The deadline is shortened before the first connect; this connect still completes because
        // the default greeting identifies the server.
        QVERIFY(s.connectPilot());
        QCOMPARE(s.manager->sessionState(), NetworkManager::Connected);
        s.notices.clear();
        s.server.setGreeting({}); // the new server says nothing
        s.server.sendLine(QStringLiteral("$XXSERVER:CCA123:127.0.0.2"));
        QVERIFY(s.server.waitForClients(2));
        // With no identification from the new server, the deadline ends the session as an ordinary
        // disconnection.
        QTRY_COMPARE_WITH_TIMEOUT(s.disconnects, QList<bool>{false}, 10000);
        // The login mode was right (the pilot was logged in): no advice to switch it.
        QCOMPARE(noticeTexts(s.notices),
                 (QStringList{QStringLiteral("Error|The new server that the network moved this session to did not "
                                             "identify itself within 30 seconds, so the connection was ended. You "
                                             "can connect again."),
                              "Info|Disconnected from network."}));
        QCOMPARE(s.manager->sessionState(), NetworkManager::Idle);
        QTRY_VERIFY(!s.server.isClientConnected(2));
        // The simulator hears of the disconnection once, and client 2 must have received no line
        // starting with '#'.
        QCOMPARE(s.simulator->callsOf(QStringLiteral("notifyNetworkDisconnected")).size(), 1);
        // Nothing went to the new server: no login, no delete.
        for (const auto &r : s.server.received())
            QVERIFY2(r.client != 2 || !r.line.startsWith(u'#'), qPrintable(r.line));

        // A new connection is accepted and logs in as usual.
        s.server.setGreeting({QStringLiteral("$DISERVER:CLIENT:TARN FSD TEST:1a2b3c4d5e6f")});
        // Token mode needs a fresh FSD token reply for the new attempt.
        if (tokenMode)
            sessionEnvironment().enqueue("GET", QStringLiteral("/api/users/sessions/fsd"),
                                         FakeRestBackend::Reply::json(QJsonObject{{"token", "fsd-secret-9"}}));
        // Reset because waitConnected() demands exactly one connection signal.
        s.connectedCount = 0;
        QVERIFY(s.connectPilot());
        s.manager->disconnectFromNetwork();
    }

    void wrongPasswordIsRefusedByTheServer()
    {
        // The server's login service expects "pw-secret", so this password is refused.
        AppConfig::instance().set(settingKeys::authPassword, QStringLiteral("wrong"));
        Session s;
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("OBS_1"), QString(), QString(), true));
        QTRY_COMPARE_WITH_TIMEOUT(s.disconnects, QList<bool>{false}, 10000);
        const QStringList notices = noticeTexts(s.notices);
        // The refusal arrives as a network error notice, the ordinary disconnection notice comes
        // last, and the server counts one refused login.
        QVERIFY2(notices.contains(QStringLiteral("Error|Network Error: Invalid CID/password")), qPrintable(notices.join('\n')));
        QCOMPARE(notices.last(), QStringLiteral("Info|Disconnected from network."));
        QCOMPARE(s.server.refusedLogins(), 1);
        QCOMPARE(s.connectedCount, 0);
    }

    void refusedConnectionThenRetry()
    {
        Session s;
        // The server refuses connections, so the attempt fails at the socket.
        s.server.refuseConnections();
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("OBS_1"), QString(), QString(), true));
        QTRY_COMPARE_WITH_TIMEOUT(s.disconnects, QList<bool>{false}, 10000);
        // Two notices: "Connecting to network..." and an error whose text begins with the socket
        // error's name.
        QCOMPARE(s.notices.size(), 2);
        QCOMPARE(s.notices.at(1).first, Error);
        QVERIFY2(s.notices.at(1).second.startsWith(QStringLiteral("ConnectionRefusedError")),
                 qPrintable(s.notices.at(1).second));
        QCOMPARE(s.manager->sessionState(), NetworkManager::Idle);

        // A second fake server with the same password on its own port; the same manager must
        // connect to it after the failure.
        FakeFsdServer other;
        QVERIFY(other.listen());
        FakeFsdServer::LoginService login;
        login.password = QStringLiteral("pw-secret");
        other.enableLoginService(login);
        s.manager->setServerAddress({QStringLiteral("127.0.0.1"), other.port()});
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("OBS_1"), QString(), QString(), true));
        QTRY_COMPARE_WITH_TIMEOUT(s.connectedCount, 1, 10000);
        QCOMPARE(other.acceptedLogins(), 1);
    }

    void endsOfTheSession_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("lastNotice");
        QTest::newRow("remote close") << "close" << false << "Info|Disconnected from network.";
        QTest::newRow("kill then close") << "kill" << true << "Error|Forcibly disconnected from network: Abusive language";
        // A kill with no reason gives the forced notice without the ": reason" part.
        QTest::newRow("kill without reason") << "kill-empty" << true << "Error|Forcibly disconnected from network.";
        // A kill aimed at another callsign is ignored, so the close that follows is an ordinary
        // disconnection.
        QTest::newRow("kill for another callsign") << "kill-other" << false << "Info|Disconnected from network.";
        QTest::newRow("user disconnect") << "user" << false << "Info|Disconnected from network.";
        QTest::newRow("simulator forces it") << "simulator" << true << "Error|Forcibly disconnected from network: Sim crashed";
    }

    void endsOfTheSession()
    {
        QFETCH(QString, how);
        QFETCH(bool, forced);
        QFETCH(QString, lastNotice);
        Session s;
        QVERIFY(s.connectPilot());
        // Calls recorded during the connect are dropped, so the simulator check below sees only
        // what the end of the session did.
        s.simulator->clearCalls();
        const qsizetype mark = s.server.receivedCount();
        if (how == "user") {
            s.manager->disconnectFromNetwork();
            // The signal is emitted before disconnectFromNetwork() returns.
            QCOMPARE(s.disconnects, QList<bool>{false}); // before the call returns
            QVERIFY(s.waitForLine(QStringLiteral("#DP"), mark));
            // The client's last line is the delete, "#DP" with callsign and id.
            QCOMPARE(s.linesSince(mark).last(), QStringLiteral("#DPCCA123:1234567"));
        } else if (how == "simulator") {
            // A forced disconnect from the simulator also sends the delete and is reported as
            // forced, with its reason.
            emit s.simulator->forceDisconnect(QStringLiteral("Sim crashed"));
            QVERIFY(s.waitForLine(QStringLiteral("#DP"), mark));
        } else {
            // Kill rows send the kill, give the client 50 ms to handle it, then close; the "close"
            // row only closes.
            if (how.startsWith(QStringLiteral("kill")))
                s.server.sendKill(how == "kill-other" ? QStringLiteral("CCA1234") : QStringLiteral("CCA123"),
                                  how == "kill-empty" ? QString() : QStringLiteral("Abusive language"));
            QTest::qWait(50);
            s.server.closeClient();
        }
        QTRY_COMPARE_WITH_TIMEOUT(s.disconnects.size(), 1, 10000);
        QCOMPARE(s.disconnects.at(0), forced);
        QCOMPARE(noticeTexts(s.notices).last(), lastNotice);
        QCOMPARE(s.manager->sessionState(), NetworkManager::Idle);
        QVERIFY(!s.manager->isLoggedIn());
        // The ended session keeps no remote pilots.
        QVERIFY(s.manager->remotePilots().isEmpty());
        const QStringList ops = s.simulator->operationNames();
        // After the disconnection the simulator is told, in this order, of the disconnection, to
        // remove all remote aircraft and to clear controllers.
        const QStringList tail = ops.mid(ops.indexOf(QStringLiteral("notifyNetworkDisconnected")), 3);
        QCOMPARE(tail, (QStringList{"notifyNetworkDisconnected", "removeAllRemoteAircraft", "clearControllers"}));
        // A dead link sends nothing further and reports nothing twice.
        const qsizetype after = s.server.receivedCount();
        // 200 ms later there is still one signal and no new line at the server.
        QTest::qWait(200);
        QCOMPARE(s.disconnects.size(), 1);
        QCOMPARE(s.server.receivedCount(), after);
        // Nothing left to end: no further signal.
        s.manager->disconnectFromNetwork();
        QCOMPARE(s.disconnects.size(), 1);
    }

    void secondConnectionStartsClean()
    {
        Session s;
        QVERIFY(s.connectPilot());
        // The "@N" line makes DLH4 a remote pilot, which the disconnection must clear.
        s.server.sendLine(QStringLiteral("@N:DLH4:2000:1:50.0:8.5:3000:250:0:0"));
        QTRY_VERIFY(!s.manager->remotePilots().isEmpty());
        s.manager->disconnectFromNetwork();
        QVERIFY(s.manager->remotePilots().isEmpty());

        // Reset because waitConnected() demands exactly one connection signal.
        s.connectedCount = 0;
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("CES501"), QStringLiteral("A320"), QString(), false));
        // Right after the call the new session is not yet logged in.
        QVERIFY(!s.manager->isLoggedIn());
        QVERIFY(s.waitConnected());
        // The second connection is client 2 at the server, and its first line is the add for the
        // new callsign.
        QCOMPARE(s.server.clientCount(), 2);
        QVERIFY(s.waitForLine(QStringLiteral("$IDCES501")));
        QStringList second;
        for (const auto &r : s.server.received())
            if (r.client == 2)
                second.append(r.line);
        QCOMPARE(second.value(0), QStringLiteral("#APCES501:SERVER:1234567:pw-secret:1:9:0:Li Lei ZSPD"));
        QCOMPARE(s.manager->connectInfo().callsign, QStringLiteral("CES501"));
    }

    void serverAddressOverride_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // A host alone gets port 6809.
        QTest::newRow("host") << "fsd.example.org" << "fsd.example.org" << 6809;
        QTest::newRow("host and port") << " 127.0.0.1:7000 " << "127.0.0.1" << 7000;
        QTest::newRow("ipv6") << "[::1]:7001" << "::1" << 7001;
        // 70000 does not fit a 16-bit port; a bare IPv6 address without brackets, an empty host
        // and blank text are rejected too.
        QTest::newRow("bad port") << "host:70000" << "" << 0;
        QTest::newRow("bare ipv6") << "::1" << "" << 0;
        QTest::newRow("empty host") << ":6809" << "" << 0;
        QTest::newRow("blank") << "  " << "" << 0;
    }

    void serverAddressOverride()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto parsed = NetworkManager::parseServerAddress(text);
        QCOMPARE(parsed.has_value(), !host.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->host, host);
            QCOMPARE(int(parsed->port), port);
        }
        // Set and unset around the one call, so later tests see no override.
        qputenv("TARN_FSD_SERVER", text.toUtf8());
        const NetworkManager::ServerAddress chosen = NetworkManager::serverAddress();
        qunsetenv("TARN_FSD_SERVER");
        // When the text does not parse, the default host and port 6809 are chosen.
        QCOMPARE(chosen.host, host.isEmpty() ? NetworkManager::defaultServerHost() : host);
        QCOMPARE(int(chosen.port), host.isEmpty() ? 6809 : port);
    }

    void logoutWhileResolvingTheServer()
    {
        Session s;
        FakeNameServer names; // never answers: the disconnect runs inside the wait
        s.manager->setServerAddress({QStringLiteral("fsd.invalid"), s.server.port()});
        // Queued to run while connectToNetwork() waits for the name, so the attempt is broken off
        // inside that wait and the call returns false.
        QTimer::singleShot(0, s.manager.get(), [&s] { s.manager->disconnectFromNetwork(); });
        QVERIFY(!s.manager->connectToNetwork(QStringLiteral("OBS_1"), QString(), QString(), true));
        QTest::qWait(50);
        QCOMPARE(s.manager->sessionState(), NetworkManager::Idle);
        // The broken-off attempt gives one ordinary disconnection and never reaches the server.
        QCOMPARE(s.disconnects, QList<bool>{false});
        QCOMPARE(s.server.clientCount(), 0);
        // The next attempt starts from a clean state.
        s.manager->setServerAddress({QStringLiteral("127.0.0.1"), s.server.port()});
        QVERIFY(s.connectObserver());
    }

    void forcedDisconnectWithoutSession()
    {
        Session s;
        s.bindLiveSimulator();
        // With no session at all, a forced disconnect from the simulator still gives a forced
        // signal and one error notice without a reason.
        emit s.simulator->forceDisconnect(QString());
        QCOMPARE(s.disconnects, QList<bool>{true});
        QCOMPARE(noticeTexts(s.notices), QStringList{"Error|Forcibly disconnected from network."});
        QCOMPARE(s.server.clientCount(), 0);
    }

    void protocolErrors()
    {
        Session s;
        QVERIFY(s.connectObserver());
        const int before = s.notices.size();
        // Error 008, with or without a callsign, raises no notice; only the 013 line does, and the
        // session stays connected.
        s.server.sendLine(QStringLiteral("$ERSERVER:OBS_1:008:::No flight plan"));
        s.server.sendLine(QStringLiteral("$ERSERVER:OBS_1:008:dlh4:No flight plan"));
        s.server.sendLine(QStringLiteral("$ERSERVER:OBS_1:013::Callsign in use"));
        // The lines arrive in order, so exactly one more notice, holding the 013 text, also shows
        // the 008 lines added none.
        QTRY_COMPARE(s.notices.size(), before + 1);
        QCOMPARE(s.notices.last(), Notice(Error, QStringLiteral("Network Error: Callsign in use")));
        QCOMPARE(s.manager->sessionState(), NetworkManager::Connected);
    }

    void sessionLogMasksTheCredential_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("logged");
        // Only "pw-secret" is accepted by the server; in the other rows the login is refused, yet
        // the add already sent must be logged masked.
        QTest::newRow("ascii") << "pw-secret" << "#AAOBS_1:SERVER:Li Lei:1234567:******:1:9\r";
        QTest::newRow("latin-1") << QStringLiteral("pässwörd") << "#AAOBS_1:SERVER:Li Lei:1234567:******:1:9\r";
        QTest::newRow("with percent") << "p%1w" << "#AAOBS_1:SERVER:Li Lei:1234567:******:1:9\r";
    }

    void sessionLogMasksTheCredential()
    {
        QFETCH(QString, password);
        QFETCH(QString, logged);
        AppConfig::instance().set(settingKeys::authPassword, password);
        Session s;
        const QString path = s.manager->sessionLogPath();
        QVERIFY(!path.isEmpty());
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("OBS_1"), QString(), QString(), true));
        // Refused rows end with a single disconnection instead of a connection.
        if (password != QStringLiteral("pw-secret"))
            QTRY_COMPARE_WITH_TIMEOUT(s.disconnects.size(), 1, 10000); // refused by the server
        else
            QVERIFY(s.waitConnected());
        // Another client's add relayed by the server, credential and all.
        if (s.server.isClientConnected()) {
            // The server relays adds with credentials in them: another client's, ours with a field
            // after the revision, and ours with the password inside the name.
            s.server.sendLine(QStringLiteral("#APDLH4:SERVER:999:their-secret:1:9:1:Hans"));
            s.server.sendLine(QStringLiteral("#AAOBS_1:SERVER:Li Lei:1234567:%1:1:9:extra").arg(password));
            s.server.sendLine(QStringLiteral("#AADLH_OBS:SERVER:Hans:999:their-secret:1:9:extra"));
            s.server.sendLine(QStringLiteral("#AAOBS_1:SERVER:Li %1:1234567:x:1:9").arg(password));
        }
        QTest::qWait(100);
        // Destroying the manager closes the session log so it can be read in full.
        s.manager.reset(); // closes the file
        const QStringList lines = withoutTime(readLogLines(path));
        QCOMPARE(lines.value(0), QStringLiteral(">>> ") + logged);
        for (const QString &line : lines) {
            // An empty password is skipped, since every line contains the empty string.
            QVERIFY2(password.isEmpty() || !line.contains(password), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("their-secret")), qPrintable(line));
        }
        if (password == QStringLiteral("pw-secret")) {
            // The server's echo of our add has an empty credential field, which is logged as it
            // is.
            QVERIFY(lines.contains(QStringLiteral("<<< #AAOBS_1:SERVER:Li Lei:1234567::1:9\r")));
            // Another client's "#AP" credential is masked too.
            QVERIFY(lines.contains(QStringLiteral("<<< #APDLH4:SERVER:999:******:1:9:1:Hans\r")));
            // A field after the revision: the credential counted from either end is masked.
            QVERIFY(lines.contains(QStringLiteral("<<< #AAOBS_1:SERVER:Li Lei:1234567:******:******:9:extra\r")));
            // With one field after the revision the line has eight fields instead of seven, so
            // counted from the end the credential falls one field later; fields four and five,
            // counted from zero, are both masked.
            QVERIFY(lines.contains(QStringLiteral("<<< #AADLH_OBS:SERVER:Hans:999:******:******:9:extra\r")));
            // Our own credential anywhere in an add line.
            QVERIFY(lines.contains(QStringLiteral("<<< #AAOBS_1:SERVER:Li ******:1234567:******:1:9\r")));
            QVERIFY(lines.contains(QStringLiteral(">>> $CQOBS_1:SERVER:IP\r")));
            // Sent and received lines keep the order in which they occurred.
            QVERIFY(lines.indexOf(QStringLiteral(">>> $CQOBS_1:SERVER:IP\r"))
                    < lines.indexOf(QStringLiteral("<<< #AAOBS_1:SERVER:Li Lei:1234567::1:9\r")));
            const QString id = lines.filter(QStringLiteral(">>> $IDOBS_1:SERVER:")).value(0);
            QVERIFY2(id.contains(QStringLiteral(":TarnClient:3:0:1234567:")), qPrintable(id));
        }
    }

    void networkIdAndPassword_data()
    {
        QTest::addColumn<QString>("typed"); // the password of a sign-in by hand; empty: not signed in
        QTest::addColumn<bool>("tokenMode");
        QTest::addColumn<QString>("storedUser");
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QString>("add");    // the add PDU on the wire; empty: refused
        QTest::addColumn<QString>("notice"); // the refusal
        const QString noId = QStringLiteral("Cannot connect: no network ID for this account. Sign in again.");
        const QString noPassword = QStringLiteral(
            "Cannot connect: no password for the network login. Sign out and sign in again with your password.");
        const QString colon =
            QStringLiteral("Cannot connect: the password contains \":\", which the network login cannot carry.");
        // A sign-in by hand supplies both the id (7654321 from its reply) and the password,
        // whatever is stored.
        QTest::newRow("signed in, not remembered")
            << "pw-secret" << false << "" << "" << "#AAOBS_1:SERVER:Li Lei:7654321:pw-secret:1:9" << "";
        // Token mode sends the FSD token and 100 where password mode has the password and 9.
        QTest::newRow("signed in, not remembered, token mode")
            << "pw-secret" << true << "" << "" << "#AAOBS_1:SERVER:Li Lei:7654321:fsd-secret-9:1:100" << "";
        QTest::newRow("the sign-in's password over a stale stored one")
            << "pw-secret" << false << "1234567" << "old-pw" << "#AAOBS_1:SERVER:Li Lei:7654321:pw-secret:1:9" << "";
        // Not signed in, the stored id is trimmed: " 1234567 " goes out as 1234567.
        QTest::newRow("not signed in: stored id, trimmed, and password")
            << "" << false << " 1234567 " << "pw-secret" << "#AAOBS_1:SERVER:Li Lei:1234567:pw-secret:1:9" << "";
        QTest::newRow("no id") << "" << false << "" << "pw-secret" << "" << noId;
        QTest::newRow("no password") << "" << false << "1234567" << "" << "" << noPassword;
        // A ':' would split the password across two fields of the add, so it is refused whether
        // stored or typed.
        QTest::newRow("stored password with a colon") << "" << false << "1234567" << "pw:secret" << "" << colon;
        QTest::newRow("typed password with a colon") << "pw:secret" << false << "" << "" << "" << colon;
        const QString latin1 = QStringLiteral("Cannot connect: the password contains characters outside Latin-1 (such as "
                                              "Chinese characters), which the network login cannot carry.");
        // Characters beyond Latin-1 are refused the same way, typed or stored.
        QTest::newRow("typed password beyond Latin-1") << QStringLiteral("密码-secret") << false << "" << "" << ""
                                                       << latin1;
        QTest::newRow("stored password beyond Latin-1")
            << "" << false << "1234567" << QStringLiteral("pw-€uro") << "" << latin1;
    }

    void networkIdAndPassword()
    {
        QFETCH(QString, typed);
        QFETCH(bool, tokenMode);
        QFETCH(QString, storedUser);
        QFETCH(QString, storedPassword);
        QFETCH(QString, add);
        QFETCH(QString, notice);
        AppConfig &config = AppConfig::instance();
        config.set(settingKeys::authUsername, storedUser);
        config.set(settingKeys::authPassword, storedPassword);
        config.set(settingKeys::authVatsim, tokenMode);
        // Only rows with a typed password sign in by hand, with cid 7654321.
        if (!typed.isEmpty())
            QVERIFY(signInAs(typed, 7654321));
        // Queued for the token-mode row, whose connect asks for the FSD token.
        if (tokenMode)
            sessionEnvironment().enqueue("GET", QStringLiteral("/api/users/sessions/fsd"),
                                         FakeRestBackend::Reply::json(QJsonObject{{"token", "fsd-secret-9"}}));
        LogCapture log(false);
        Session s;
        const QString path = s.manager->sessionLogPath();
        if (add.isEmpty()) {
            // Refused rows: false returned, one error notice, Idle, and nothing at the server.
            QVERIFY(!s.manager->connectToNetwork(QStringLiteral("OBS_1"), QString(), QString(), true));
            QCOMPARE(noticeTexts(s.notices), QStringList{QStringLiteral("Error|") + notice});
            QCOMPARE(s.manager->sessionState(), NetworkManager::Idle);
            QCOMPARE(s.server.clientCount(), 0);
        } else {
            QVERIFY(s.connectObserver());
            QCOMPARE(s.server.waitForLine(QStringLiteral("#AA")), add);
            // The id is field 3 of the add, counted from zero: in
            // "#AAOBS_1:SERVER:<name>:7654321:…" fields 0 to 3 are "#AAOBS_1", "SERVER", the name
            // and "7654321".
            const QString cid = add.section(QLatin1Char(':'), 3, 3);
            const QString id = s.server.waitForLine(QStringLiteral("$IDOBS_1:"));
            // The identification carries the same id as the add, and so does the "#DA" delete sent
            // on disconnect.
            QVERIFY2(id.contains(QStringLiteral(":TarnClient:3:0:") + cid + QLatin1Char(':')), qPrintable(id));
            const qsizetype mark = s.server.receivedCount();
            s.manager->disconnectFromNetwork();
            QVERIFY(s.waitForLine(QStringLiteral("#DA"), mark));
            QCOMPARE(s.linesSince(mark).last(), QStringLiteral("#DAOBS_1:") + cid);
        }
        s.manager.reset(); // closes the session log
        // Neither password reaches a log or a notice.
        const QStringList logged = readLogLines(path) + log.lines() + noticeTexts(s.notices);
        // Checked against the session log, the captured process log and every notice; an empty
        // secret is skipped because it is in every line.
        for (const QString &secret : {typed, storedPassword}) {
            for (const QString &line : logged)
                QVERIFY2(secret.isEmpty() || !line.contains(secret), qPrintable(line));
        }
        // Every request the session made matched a queued reply.
        QVERIFY(sessionEnvironment().problems().isEmpty());
    }

    void colonsInFields_data()
    {
        QTest::addColumn<bool>("observer");
        QTest::addColumn<QString>("realname");
        QTest::addColumn<QString>("peer");       // another callsign, as the pages pass it
        QTest::addColumn<QString>("add");        // our add PDU on the wire
        QTest::addColumn<QString>("logged");     // the same in the session log
        QTest::addColumn<QString>("peerOnWire");
        QTest::addColumn<QString>("nameAnswer"); // the answer to the peer's real-name query
        // A ':' in our real name becomes a space in "#AA", where it would otherwise start a new
        // field; a name of three colons goes out as three spaces, and the real-name answer adds "
        // ZSPD" after it.
        QTest::newRow("observer, name with a colon")
            << true << "Li:Lei" << "DLH4" << "#AAOBS_1:SERVER:Li Lei:1234567:pw-secret:1:9"
            << "#AAOBS_1:SERVER:Li Lei:1234567:******:1:9" << "DLH4" << "$CROBS_1:DLH4:RN:Li Lei ZSPD:1";
        QTest::newRow("observer, name of colons")
            << true << ":::" << "DLH4" << "#AAOBS_1:SERVER:   :1234567:pw-secret:1:9"
            << "#AAOBS_1:SERVER:   :1234567:******:1:9" << "DLH4" << "$CROBS_1:DLH4:RN:    ZSPD:1";
        // The pilot's real name is the last field of "#AP" and keeps its ":".
        QTest::newRow("pilot, name with a colon")
            << false << "Li:Lei" << "DLH4" << "#APCCA123:SERVER:1234567:pw-secret:1:9:0:Li:Lei ZSPD"
            << "#APCCA123:SERVER:1234567:******:******:9:0:Li:Lei ZSPD" << "DLH4" << "$CRCCA123:DLH4:RN:Li Lei ZSPD:1";
        // A peer callsign's ':' becomes a space on the wire, "DL:H4" as "DL H4", in both the
        // real-name query and the private message.
        QTest::newRow("observer, callsign with a colon")
            << true << "Li Lei" << "DL:H4" << "#AAOBS_1:SERVER:Li Lei:1234567:pw-secret:1:9"
            << "#AAOBS_1:SERVER:Li Lei:1234567:******:1:9" << "DL H4" << "$CROBS_1:DLH4:RN:Li Lei ZSPD:1";
        // Here no ':' shifts the add, so only the credential is masked; in the pilot row with a
        // ':' in the name the add has nine fields, so counted from the end the credential falls on
        // the "1" after it, and both are masked.
        QTest::newRow("pilot, callsign with colons")
            << false << "Li Lei" << "DL:H4:" << "#APCCA123:SERVER:1234567:pw-secret:1:9:0:Li Lei ZSPD"
            << "#APCCA123:SERVER:1234567:******:1:9:0:Li Lei ZSPD" << "DL H4 " << "$CRCCA123:DLH4:RN:Li Lei ZSPD:1";
    }

    void colonsInFields()
    {
        QFETCH(bool, observer);
        QFETCH(QString, realname);
        QFETCH(QString, peer);
        QFETCH(QString, add);
        QFETCH(QString, logged);
        QFETCH(QString, peerOnWire);
        QFETCH(QString, nameAnswer);
        AppConfig::instance().set(settingKeys::profileRealname, realname);
        Session s;
        const QString path = s.manager->sessionLogPath();
        QVERIFY(observer ? s.connectObserver() : s.connectPilot());
        // The callsign as the session holds it, upper-cased.
        const QString own = s.manager->connectInfo().callsign;
        // What the client said since mark, without its position reports.
        const auto said = [&s](qsizetype mark) {
            // Lines starting with "@", "%", "^", "#ST" or "#SL" are reports, not replies, and are
            // dropped before comparing.
            static const QRegularExpression report(QStringLiteral("^(@|%|\\^|#ST|#SL)"));
            QStringList lines = sentSince(s, mark);
            lines.removeIf([](const QString &line) { return report.match(line).hasMatch(); });
            return lines;
        };
        QCOMPARE(s.server.waitForLine(QStringLiteral("#A")), add);
        QCOMPARE(s.server.acceptedLogins(), 1); // the server found every field in its place

        // The private message text keeps its ':' because it is the last field.
        qsizetype mark = s.server.receivedCount();
        s.manager->requestRealName(peer);
        s.manager->sendPrivateMessage(peer, QStringLiteral("hi: there"));
        QVERIFY(s.waitForLine(QStringLiteral("#TM"), mark));
        QCOMPARE(said(mark), (QStringList{QStringLiteral("$CQ%1:%2:RN").arg(own, peerOnWire),
                                                  QStringLiteral("#TM%1:%2:hi: there").arg(own, peerOnWire)}));
        mark = s.server.receivedCount();
        // deliver() waits for the pong, so the real-name answer has been sent by the time said()
        // reads.
        QVERIFY(deliver(s, QStringLiteral("$CQDLH4:%1:RN").arg(own)));
        QCOMPARE(said(mark), QStringList{nameAnswer});

        // Other clients' adds relayed by the server, names holding ":".
        QVERIFY(deliver(s, QStringLiteral("#AADLH_OBS:SERVER:Hans:Wurst:999:their-secret:1:9")));
        // Another pilot's add, its name holding ':', relayed with its credential.
        QVERIFY(deliver(s, QStringLiteral("#APDLH4:SERVER:999:their-secret:1:9:1:Hans:Wurst EDDF")));
        // A name holding ":" and a field after the revision: the two counts
        // are off in different ways, and the credential lies between them.
        QVERIFY(deliver(s, QStringLiteral("#AADLH_OBS:SERVER:Hans:Wurst:999:their-secret:1:9:extra")));
        QVERIFY(deliver(s, QStringLiteral("#APDLH4:SERVER:999:their-secret:1:9:1:Hans:Wurst EDDF:extra")));
        // Destroying the manager closes the log before it is read.
        s.manager.reset();
        const QStringList lines = withoutTime(readLogLines(path));
        QVERIFY2(lines.contains(QStringLiteral(">>> ") + logged + QLatin1Char('\r')), qPrintable(lines.join('\n')));
        // A name holding ":" shifts the count from one end: both places are masked.
        QVERIFY(lines.contains(QStringLiteral("<<< #AADLH_OBS:SERVER:Hans:Wurst:******:******:1:9\r")));
        // The name's ':' adds a field to the "#AP" line, so counted from the end the credential
        // falls one field later and the "1" after it is masked too.
        QVERIFY(lines.contains(QStringLiteral("<<< #APDLH4:SERVER:999:******:******:9:1:Hans:Wurst EDDF\r")));
        // With a name ':' and a field after the revision, the counts from each end miss in
        // different ways, and three fields, the credential among them, are masked.
        QVERIFY(lines.contains(QStringLiteral("<<< #AADLH_OBS:SERVER:Hans:Wurst:******:******:******:9:extra\r")));
        QVERIFY(lines.contains(QStringLiteral("<<< #APDLH4:SERVER:999:******:******:******:1:Hans:Wurst EDDF:extra\r")));
        // Neither our password nor the relayed one survives anywhere in the log.
        for (const QString &line : lines) {
            QVERIFY2(!line.contains(QStringLiteral("pw-secret")), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("their-secret")), qPrintable(line));
        }
    }

    void changeOfServerLogsInOnTheNewLink_data()
    {
        QTest::addColumn<bool>("tokenMode");
        QTest::addColumn<QString>("add");
        QTest::newRow("password mode") << false << "#APCCA123:SERVER:1234567:pw-secret:1:9:0:Li Lei ZSPD";
        QTest::newRow("token mode") << true << "#APCCA123:SERVER:1234567:fsd-secret-9:1:100:0:Li Lei ZSPD";
    }

    void changeOfServerLogsInOnTheNewLink()
    {
        QFETCH(bool, tokenMode);
        QFETCH(QString, add);
        if (tokenMode) {
            QVERIFY(signInToBackend());
            // One FSD token reply for each link: the first login and the one on the new server.
            for (int i = 0; i < 2; ++i)
                sessionEnvironment().enqueue("GET", QStringLiteral("/api/users/sessions/fsd"),
                                             FakeRestBackend::Reply::json(QJsonObject{{"token", "fsd-secret-9"}}));
            AppConfig::instance().set(settingKeys::authVatsim, true);
        }
        Session s;
        QVERIFY(s.server.addListener(QHostAddress(QStringLiteral("127.0.0.2"))));
        QVERIFY(s.connectPilot());
        s.server.sendLine(QStringLiteral("$XXSERVER:CCA123:127.0.0.2"));
        QVERIFY(s.server.waitForClients(2));
        QCOMPARE(s.server.listenerAddressOf(2), QHostAddress(QStringLiteral("127.0.0.2")));
        QTRY_COMPARE_WITH_TIMEOUT(s.server.acceptedLogins(), 2, 10000);
        // Waits for the IP query after the last add the server received, the one on the new link.
        QVERIFY(s.waitForLine(QStringLiteral("$CQCCA123:SERVER:IP"), s.server.receivedLines().lastIndexOf(add)));
        QStringList second;
        for (const auto &r : s.server.received())
            if (r.client == 2)
                second.append(r.line);
        // The new server hears who we are after its identification, as the first one did.
        QVERIFY2(second.value(0).startsWith(QStringLiteral("$IDCCA123:SERVER:")), qPrintable(second.join('\n')));
        // On the new link the order is identification, add, IP query, with a single add.
        QCOMPARE(second.value(1), add);
        QCOMPARE(second.value(2), QStringLiteral("$CQCCA123:SERVER:IP"));
        QCOMPARE(second.filter(QStringLiteral("#AP")).size(), 1);
        // The old link is closed, and the move raises neither a second connection signal nor a
        // disconnection.
        QTRY_VERIFY(!s.server.isClientConnected(1));
        QCOMPARE(s.connectedCount, 1);
        QVERIFY(s.disconnects.isEmpty());
        QCOMPARE(s.manager->sessionState(), NetworkManager::Connected);
    }

    void sessionLogFilesArePrunedAndNeverOverwritten()
    {
        const QString folder = networkLogFolder();
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-2);
        // Twelve files dated two days back, one minute apart, so "old-00" is the oldest and
        // "old-11" the newest.
        for (int i = 0; i < 12; ++i) {
            QFile file(QDir(folder).filePath(QStringLiteral("old-%1.txt").arg(i, 2, 10, QLatin1Char('0'))));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.flush();
            QVERIFY(file.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime));
        }
        // Whatever second the manager starts in, its plain name is taken already.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList taken;
        // Names for the current second and the two after it, in the manager's name pattern, so
        // whichever of them it starts in is already in use.
        for (int s = 0; s <= 2; ++s) {
            const QString name = QStringLiteral("network-%1.log").arg(now.addSecs(s).toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")));
            QFile file(QDir(folder).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier session\n");
            taken.append(file.fileName());
        }
        NetworkManager manager;
        const QString path = manager.sessionLogPath();
        QVERIFY(!path.isEmpty());
        // The manager picks another name starting with "network-" and leaves the earlier files'
        // contents untouched.
        QVERIFY2(!taken.contains(path), qPrintable(path));
        QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("network-")), qPrintable(path));
        for (const QString &earlier : taken) {
            QFile file(earlier);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("earlier session\n"));
        }
        const QStringList remaining = QDir(folder).entryList(QDir::Files);
        // 12 old files, 3 taken names and the new log make 16; ten are kept, so six go, and they
        // must be the six oldest, "old-00" to "old-05".
        QCOMPARE(remaining.size(), 10);
        for (int i = 0; i < 6; ++i)
            QVERIFY2(!remaining.contains(QStringLiteral("old-%1.txt").arg(i, 2, 10, QLatin1Char('0'))),
                     qPrintable(remaining.join(' ')));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther;
        // Neither group nor others may read or write the new log.
        QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    }

    void sessionLogFolderCannotBeCreated()
    {
        const QString folder = networkLogFolder();
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        LogCapture log;
        {
            Session s;
            // The log path is empty, yet the observer connection still completes.
            QCOMPARE(s.manager->sessionLogPath(), QString());
            QVERIFY(s.connectObserver());
        }
        // The inner scope has ended the Session first; the failure was logged with the folder
        // path, and the blocking file is removed for later tests.
        QVERIFY(log.contains(QStringLiteral("Unable to create directory ") + folder));
        QFile::remove(folder);
    }

    void simulatorBoundReplacedAndLost()
    {
        ManualClock clock;
        Session s;
        // The watchdog's time comes from this clock, which only moves when the test advances it.
        s.manager->setClock(&clock);
        QSignalSpy state(s.manager.get(), &NetworkManager::simulatorConnectionStateChanged);
        QSignalSpy changed(s.manager.get(), &NetworkManager::simulatorChanged);
        QSignalSpy data(s.manager.get(), &NetworkManager::simulatorDataUpdated);

        s.manager->reconnectSimulator(); // nothing bound: nothing happens
        auto a = std::make_shared<FakeSimulator>();
        s.manager->setSimulator(a);
        // Binding emits the connection state once, as false, along with one change and one data
        // signal.
        QCOMPARE(state.size(), 1);
        QCOMPARE(state.at(0).at(0).toBool(), false);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(data.size(), 1);
        // The adapter's reconnect is not called inside setSimulator() but later, from the event
        // loop.
        QVERIFY(!a->operationNames().contains(QStringLiteral("reconnectSimulator")));
        QTRY_VERIFY(a->operationNames().contains(QStringLiteral("reconnectSimulator")));

        // Live samples: the third connects the simulator; a repeated value is ignored;
        // a zero sample does not count.
        emit a->userAircraftDataChanged(model::UserAircraftData{});
        QCOMPARE(data.size(), 1); // equal to the held all-zero value
        emit a->userAircraftDataChanged(liveSample(1));
        emit a->userAircraftDataChanged(liveSample(2));
        // Two distinct live samples give two data signals, yet the simulator does not count as
        // connected.
        QCOMPARE(data.size(), 3);
        QCOMPARE(data.last().at(0).toBool(), false);
        QCOMPARE(state.size(), 1);
        // A repeat of the last sample is ignored.
        emit a->userAircraftDataChanged(liveSample(2));
        QCOMPARE(data.size(), 3);
        // The third distinct sample, sent from another thread, arrives through the event loop and
        // turns both the data flag and the connection state to true.
        a->emitFromWorkerThread([](FakeSimulator &sim) { emit sim.userAircraftDataChanged(liveSample(3)); });
        QTRY_COMPARE(data.size(), 4);
        QCOMPARE(data.last().at(0).toBool(), true);
        QCOMPARE(state.size(), 2);
        QCOMPARE(state.at(1).at(0).toBool(), true);
        QVERIFY(s.manager->isSimulatorConnected());

        // Live data stops: the watchdog declares the loss once, after 3 s.
        clock.advance(3000);
        // 700 ms of real time lets the watchdog run with exactly 3000 ms passed without declaring
        // a loss.
        QTest::qWait(700);
        QCOMPARE(state.size(), 2);
        // One more millisecond, 3001 in all, and the loss comes within 2 s; waiting again shows it
        // comes only once.
        clock.advance(1);
        QTRY_COMPARE_WITH_TIMEOUT(state.size(), 3, 2000);
        QCOMPARE(state.at(2).at(0).toBool(), false);
        QTest::qWait(700);
        QCOMPARE(state.size(), 3);

        // The adapter reports a connection: connected at once, but a pilot
        // still waits for a live sample.
        emit a->simConnectionStateChanged(true);
        QVERIFY(s.manager->isSimulatorConnected());
        // The adapter's report is not live data, so a pilot connection is refused.
        QVERIFY(!s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));
        // A connection failure makes the simulator count as disconnected again.
        emit a->simConnectionFailed(QStringLiteral("no sim"));
        QVERIFY(!s.manager->isSimulatorConnected());

        // Status signals are passed on.
        QSignalSpy plugin(s.manager.get(), &NetworkManager::simulatorPluginStatusUpdated);
        QSignalSpy mapping(s.manager.get(), &NetworkManager::simulatorTrafficMappingStatusUpdated);
        emit a->pluginVersionChecked(true);
        emit a->trafficMappingStatusChanged(QStringLiteral("MSFS 映射 A -> B"));
        QCOMPARE(plugin.value(0).value(0).toBool(), true);
        QCOMPARE(mapping.value(0).value(0).toString(), QStringLiteral("MSFS 映射 A -> B"));

        // Replacing: the old adapter is cleared and silenced; B then C before the
        // loop turns: only C is asked to connect.
        auto b = std::make_shared<FakeSimulator>();
        auto c = std::make_shared<FakeSimulator>();
        // Calls on a so far are dropped, so only what replacing it does shows.
        a->clearCalls();
        s.manager->setSimulator(b);
        s.manager->setSimulator(c);
        // Replacing a clears its remote aircraft and controllers and nothing else; the change
        // signal has fired three times, once each for a, b and c.
        QCOMPARE(a->operationNames(), (QStringList{"removeAllRemoteAircraft", "clearControllers"}));
        QCOMPARE(changed.size(), 3);
        const int before = data.size();
        emit a->userAircraftDataChanged(liveSample(7));
        emit b->userAircraftDataChanged(liveSample(7));
        // Samples from replaced adapters no longer reach the manager.
        QCOMPARE(data.size(), before);
        QTRY_VERIFY(c->operationNames().contains(QStringLiteral("reconnectSimulator")));
        // 20 ms more to let a queued reconnect of b show up; only c, bound last, is asked.
        QTest::qWait(20);
        QVERIFY(!b->operationNames().contains(QStringLiteral("reconnectSimulator")));
        QCOMPARE(s.manager->simulator(), std::shared_ptr<simulator::Simulator>(c));
        s.manager->setSimulator(nullptr); // changes nothing
        QCOMPARE(s.manager->simulator(), std::shared_ptr<simulator::Simulator>(c));
    }

    void radioStackDrivesTextFrequenciesAndVoice()
    {
        FakeVoiceServer voice;
        QVERIFY(voice.start());
        Session s;
        s.bindLiveSimulator();
        QSignalSpy radios(s.manager.get(), &NetworkManager::radioStatesUpdate);
        QSignalSpy data(s.manager.get(), &NetworkManager::simulatorDataUpdated);
        model::RadioStackState stack;
        stack.com1Frequency = 122800;
        stack.com2Frequency = 121500;
        stack.com1TransmitEnabled = true;
        stack.com2TransmitEnabled = true;
        stack.com1ReceiveEnabled = true;
        stack.com2ReceiveEnabled = true;
        stack.com1Volume = 50;
        stack.com2Volume = 100;
        emit s.simulator->radioStackStateChanged(stack);
        // With both radios transmitting, only COM1's frequency counts as a transmit frequency.
        QCOMPARE(s.manager->transmitFrequencies(), QList<uint>{122800});
        QCOMPARE(radios.size(), 1);
        // The 49 values: COM1 frequency, COM2 frequency, COM1 volume, simConnected, paused.
        QCOMPARE(data.size(), 1);
        const QList<QVariant> values = data.at(0);
        QCOMPARE(values.size(), 49);
        QCOMPARE(values.at(41).toUInt(), 122800u);
        QCOMPARE(values.at(42).toUInt(), 121500u);
        QCOMPARE(values.at(43).toDouble(), 50.0);
        QCOMPARE(values.at(0).toBool(), true);
        QCOMPARE(values.at(48).toBool(), false);
        // The same stack again raises no radio signal.
        emit s.simulator->radioStackStateChanged(stack);
        QCOMPARE(radios.size(), 1);
        stack.com1TransmitEnabled = false;
        emit s.simulator->radioStackStateChanged(stack);
        // With COM1 no longer transmitting, COM2's frequency takes its place; with neither, the
        // list is empty.
        QCOMPARE(s.manager->transmitFrequencies(), QList<uint>{121500});
        stack.com2TransmitEnabled = false;
        emit s.simulator->radioStackStateChanged(stack);
        QCOMPARE(s.manager->transmitFrequencies(), QList<uint>{});
        // Three radio signals: the first stack and the two changes.
        QCOMPARE(radios.size(), 3);
        QVERIFY(voice.controlLines().isEmpty()); // the voice session is not ready: nothing pushed
    }

    void voiceRadiosReachTheVoiceServer()
    {
        // No sound hardware: the session's audio engine starts on no device.
        AlsaDeviceFixture alsa{AlsaDeviceFixture::Devices::None};
        ScopedEnvironment environment;
        environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
        FakeVoiceServer voice;
        QVERIFY(voice.start());
        Session s;
        s.bindLiveSimulator();
        model::RadioStackState stack;
        stack.com1Frequency = 122800;
        stack.com2Frequency = 121500;
        stack.com1TransmitEnabled = true;
        stack.com2TransmitEnabled = true;
        stack.com1ReceiveEnabled = true;
        stack.com2ReceiveEnabled = false;
        stack.com1Volume = 50;
        stack.com2Volume = 100;
        emit s.simulator->radioStackStateChanged(stack); // before Ready: held, not pushed

        voice::VoiceClient &client = s.manager->voiceClient();
        // The voice client is pointed at the fake voice server and connects with a cid and a
        // credential.
        client.networkHandler().setServerAddress(voice.address());
        client.setCid(1234567);
        client.connectToServer(QStringLiteral("voice-secret"));
        QTRY_VERIFY_WITH_TIMEOUT(voice.hasClient(), 10000);
        voice.sendWelcome(QStringLiteral("CCA123"));
        // The timeout is stretched by the instrumented slowdown factor.
        QTRY_VERIFY_WITH_TIMEOUT(client.isReady(), int(10000 * test::instrumentedSlowdown));
        // On Ready both radios go out from the held radio stack; COM2 does not
        // transmit while COM1 does.
        auto channelLines = [&voice] {
            // Keeps only control messages of type "channel", in the order received.
            QList<QJsonObject> channels;
            for (const QJsonObject &m : voice.controlMessages())
                if (m.value(QStringLiteral("type")).toString() == QStringLiteral("channel"))
                    channels.append(m);
            return channels;
        };
        QTRY_VERIFY_WITH_TIMEOUT(channelLines().size() >= 2, 10000);
        const QList<QJsonObject> channels = channelLines();
        // Each channel's data is "frequency:flag"; COM2, with receive off, goes out with flag 0.
        QCOMPARE(channels.at(0).value(QStringLiteral("data")).toString(), QStringLiteral("122800:1"));
        QCOMPARE(channels.at(1).value(QStringLiteral("data")).toString(), QStringLiteral("121500:0"));

        // A change while ready is pushed at once.
        stack.com2ReceiveEnabled = true;
        emit s.simulator->radioStackStateChanged(stack);
        // The change brings two more channel messages; the fourth is COM2 with flag 1, its receive
        // now on.
        QTRY_VERIFY_WITH_TIMEOUT(channelLines().size() >= 4, 10000);
        QCOMPARE(channelLines().at(3).value(QStringLiteral("data")).toString(), QStringLiteral("121500:1"));
    }
};

QTEST_GUILESS_MAIN(TestNetworkSession)
#include "tst_NetworkSession.moc"

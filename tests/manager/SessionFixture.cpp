/*
 * Sets up, once per process, the application folder with its aircraft type database, the fake REST
 * backend and the account settings, then builds Session objects that pair a fake FSD server with a
 * NetworkManager and record its notices, connections and disconnections. Helpers on top sign
 * ApiService in, wait for the login exchange, synchronise with the client through a ping and its
 * pong, strip those pongs from what the client sent, and drive the data watchdog with a hand-moved
 * clock. Session's constructor calls sessionEnvironment() first, so the shared setup is in place
 * before any manager exists.
 */
#include "manager/SessionFixture.h"

#include "manager/NetworkManagerProbe.h"

#include "core/AppConfig.h"
#include "network/ApiService.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/IcaoFixtures.h"
#include "peers/TestSupport.h"

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace tarn::test {

FakeRestBackend &sessionEnvironment()
{
    // A function-local static, so this block runs once however many sessions are made; the backend
    // is never deleted and lives for the whole process. The folder override is set before the
    // database is written into that folder.
    static FakeRestBackend *backend = [] {
        const QString app = makeEmptyDirectory(QStringLiteral("app"));
        AppConfig::setApplicationDirectoryOverride(app);
        writeIcaoDatabase(QDir(app).filePath(QStringLiteral("cache/swift/aircrafticao.sqlite")),
                          {icaoRecord(1, QStringLiteral("B738")), icaoRecord(2, QStringLiteral("A320")),
                           icaoRecord(3, QStringLiteral("B744")), icaoRecord(4, QStringLiteral("A359"))});
        auto *server = new FakeRestBackend;
        // The backend's root URL goes into TARN_API_URL before the aircraft type service is first
        // created below.
        qputenv("TARN_API_URL", server->rootUrl().toUtf8());
        AppConfig &config = AppConfig::instance();
        config.set(settingKeys::authUsername, QStringLiteral("1234567"));
        config.set(settingKeys::authPassword, QStringLiteral("pw-secret"));
        config.set(settingKeys::authVatsim, false);
        config.set(settingKeys::profileRealname, QStringLiteral("Li Lei"));
        config.set(settingKeys::profileHomeAirport, QStringLiteral("zspd"));
        network::SwiftAircraftIcaoService::instance();
        return server;
    }();
    return *backend;
}

bool signInToBackend()
{
    FakeRestBackend &backend = sessionEnvironment();
    // A JWT that expires one hour (3600 s) from now.
    const QString jwt = FakeRestBackend::makeJwt(QDateTime::currentSecsSinceEpoch() + 3600);
    // Queued before login() so the POST it makes finds this reply.
    backend.enqueue("POST", QStringLiteral("/api/users/sessions"),
                    FakeRestBackend::Reply::envelope(
                        QStringLiteral("LOGIN_SUCCESS"), {},
                        QJsonObject{{"token", jwt},
                                    {"flush_token", "rt-secret"},
                                    {"user", QJsonObject{{"username", "lilei"}, {"cid", 1234567}}}}));
    int calls = 0;
    bool ok = false;
    network::ApiService::instance().login(QStringLiteral("1234567"), QStringLiteral("pw-secret"),
                                          [&](bool success, const QString &) {
                                              ++calls;
                                              ok = success;
                                          });
    (void)QTest::qWaitFor([&] { return calls == 1; }, 10000);
    return ok;
}

model::UserAircraftData liveSample(int n)
{
    model::UserAircraftData d;
    // Only latitude depends on n, by 0.0001 per step: n = 1 gives 31.1501 and n = 2 gives 31.1502,
    // so neighbouring samples always differ.
    d.latitude = 31.15 + n * 0.0001;
    d.longitude = 121.80;
    d.altitudeMslM = 4.0;
    d.altitudeAglM = 0.0;
    d.heading = 170.0;
    return d;
}

Session::Session()
{
    sessionEnvironment();
    server.listen();
    FakeFsdServer::LoginService login;
    login.password = QStringLiteral("pw-secret");
    login.token = QStringLiteral("fsd-secret-9");
    server.enableLoginService(login);
    manager = std::make_shared<manager::NetworkManager>();
    // Points the manager at the fake server's listening port on loopback.
    manager->setServerAddress({QStringLiteral("127.0.0.1"), server.port()});
    // The manager is the context object, so these connections end with it; each lambda writes into
    // this Session's fields.
    QObject::connect(manager.get(), &manager::NetworkManager::notificationPosted, manager.get(),
                     [this](const QString &text, common::MessageType type) { notices.append({type, text}); });
    QObject::connect(manager.get(), &manager::NetworkManager::networkConnected, manager.get(),
                     [this] { ++connectedCount; });
    QObject::connect(manager.get(), &manager::NetworkManager::networkDisconnected, manager.get(),
                     [this](bool forced) { disconnects.append(forced); });
}

Session::~Session()
{
    // Reset in the body so the manager is destroyed while notices, disconnects, simulator and
    // server still exist; by reverse member order alone, the lists would go before the manager,
    // and any signal it sent while going down would write into destroyed lists.
    manager.reset();
}

void Session::bindLiveSimulator()
{
    simulator = std::make_shared<FakeSimulator>();
    // A simulator that stays there: its unchanged data stays current.
    simulator->setUserAircraftDataCurrent(true);
    manager->setSimulator(simulator);
    // Three distinct samples; the session tests show the third is the one that makes the simulator
    // count as connected.
    for (int n = 1; n <= 3; ++n)
        emit simulator->userAircraftDataChanged(liveSample(n));
}

bool Session::waitConnected()
{
    (void)QTest::qWaitFor([this] { return connectedCount >= 1; }, 10000);
    // The client identification answers the server's greeting; once it is in,
    // the login exchange is over and later lines belong to the test.
    return connectedCount == 1 && waitForLine(QStringLiteral("$ID"), 0);
}

bool Session::connectPilot(const QString &callsign, const QString &type, const QString &selcal)
{
    // A simulator bound earlier is kept; only a session without one gets a fresh live one.
    if (!simulator)
        bindLiveSimulator();
    if (!manager->connectToNetwork(callsign, type, selcal, false))
        return false;
    return waitConnected();
}

bool Session::connectObserver(const QString &callsign)
{
    if (!manager->connectToNetwork(callsign, QString(), QString(), true))
        return false;
    return waitConnected();
}

QStringList Session::linesSince(qsizetype from) const
{
    return server.receivedLines().mid(from);
}

bool Session::waitForLine(const QString &prefix, qsizetype from, int timeoutMs)
{
    return !server.waitForLine(prefix, timeoutMs, from).isEmpty();
}

bool deliver(Session &s, const QString &line)
{
    static int n = 0;
    // A process-wide counter gives every ping its own stamp, "sync1", "sync2" and so on, which
    // sentSince() uses to recognise these pongs.
    const QString stamp = QStringLiteral("sync%1").arg(++n);
    // The mark is taken before anything is sent, so only a pong after it counts; any "$PO" after
    // the mark is accepted, not only the one with this stamp.
    const qsizetype mark = s.server.receivedCount();
    s.server.sendLine(line);
    s.server.sendPing(s.manager->connectInfo().callsign, stamp);
    return !s.server.waitForLine(QStringLiteral("$PO"), 10000, mark).isEmpty();
}

QStringList sentSince(const Session &s, qsizetype mark)
{
    QStringList lines;
    // Only pongs carrying a ":sync" stamp are dropped; a pong to any other ping stays in the list.
    for (const QString &line : s.linesSince(mark))
        if (!line.startsWith(QStringLiteral("$PO")) || !line.contains(QStringLiteral(":sync")))
            lines.append(line);
    return lines;
}

QStringList noticeTexts(const QList<QPair<common::MessageType, QString>> &notices)
{
    QStringList texts;
    for (const auto &[type, text] : notices)
        texts.append((type == common::MessageType::Error ? QStringLiteral("Error|") : QStringLiteral("Info|")) + text);
    return texts;
}

int stallWithWatchdog(Session &s, ManualClock &clock, int stallMs)
{
    manager::NetworkManagerProbe probe(*s.manager);
    int stoppedAfter = -1;
    // Steps of 100 ms: a 3500 ms stall gives 35 steps, at 100, 200 … 3500 ms; below 100 ms no step
    // runs and the result is -1.
    for (int ms = 100; ms <= stallMs; ms += 100) {
        clock.advance(100);
        probe.watchdogTick();
        // Records only the first step at which live data is gone.
        if (stoppedAfter < 0 && !s.manager->hasLiveSimulatorData())
            stoppedAfter = ms;
    }
    return stoppedAfter;
}

QString dataStopFault(const Session &s, qsizetype mark, int stops, int stoppedAfter, int latestMs)
{
    // The checks run in order and the first fault found is returned; with no stop expected, the
    // session must never have let go.
    if (stops == 0 && stoppedAfter != -1)
        return QStringLiteral("let go after %1 ms of a stall that is no data stop").arg(stoppedAfter);
    // A stop must fall strictly after 3000 ms and at most latestMs into the stall: 3100 passes
    // with the default 3500, 3000 fails, and so does -1 when a stop was expected.
    if (stops > 0 && (stoppedAfter <= 3000 || stoppedAfter > latestMs))
        return QStringLiteral("let go after %1 ms, not 3 to %2 ms into the stall").arg(stoppedAfter).arg(latestMs);
    // Notices are matched by substring, so each must contain "Simulator data stopped".
    const QStringList notices = noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped"));
    if (notices.size() != stops)
        return QStringLiteral("%1 data stop notices, not %2").arg(notices.size()).arg(stops);
    // Counts client lines that begin with "#ST", sent after the mark, with deliver()'s pongs
    // already removed.
    const QStringList stopped = sentSince(s, mark).filter(QRegularExpression(QStringLiteral("^#ST")));
    if (stopped.size() != stops)
        return QStringLiteral("%1 \"#ST\" sent, not %2").arg(stopped.size()).arg(stops);
    return {};
}

} // namespace tarn::test

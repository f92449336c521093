// The MSFS adapter bound to a real network session: a pilot seen on the FSD
// server becomes an AI aircraft in the SimConnect stand-in, moves, and leaves.

#include "SessionRig.h"

#include "fsd/pdu/PilotPosition.h"
#include "manager/NetworkManager.h"
#include "manager/NetworkManagerProbe.h"
#include "manager/SessionFixture.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/MsfsAdapterTestAccess.h"
#include "peers/MsfsPackageTree.h"
#include "peers/TestSupport.h"
#include "simulator/msfs/MsfsAdapter.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tarn::test;
using namespace tarn::simulator::msfs;

namespace {

// MSFS in flight over 31.15/121.8 at 3000 m, northbound at 160 kt.
void standInFlyingNorth()
{
    scs_set_number("PLANE LATITUDE", "degrees", 31.15);
    scs_set_number("PLANE LONGITUDE", "degrees", 121.8);
    scs_set_number("PLANE ALTITUDE", "meters", 3000.0);
    scs_set_number("SIM ON GROUND", "bool", 0);
    scs_set_number("GROUND VELOCITY", "knots", 160.0);
    scs_set_number("VELOCITY WORLD Z", "meters per second", 82.3);
}

// The simulator runs: a frame every 100 ms, the aircraft moving north while
// it moves, and with everySecond its once-a-second event (also in its menus).
struct RunningStandIn {
    explicit RunningStandIn(bool everySecond)
    {
        QObject::connect(&frames, &QTimer::timeout, &frames, [this, everySecond] {
            if (moving) {
                latitude += 0.00007;
                scs_set_number("PLANE LATITUDE", "degrees", latitude);
            }
            scs_advance_frame();
            if (everySecond && ++tick % 10 == 0)
                scs_send_system_event("1sec", 0);
        });
        frames.start(100);
    }

    bool moving = true;
    double latitude = 31.15;
    int tick = 0;
    QTimer frames;
};

// Waits up to 5 s for live data from the simulator bound to the session, then
// logs CCA123 in as a B738: what went wrong, or empty once online.
QString pilotLoginFault(Session &s)
{
    if (!QTest::qWaitFor([&s] { return s.manager->hasLiveSimulatorData(); }, 5000))
        return QStringLiteral("no live data from the simulator");
    if (!s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false))
        return noticeTexts(s.notices).join(QStringLiteral(" / "));
    return s.waitConnected() ? QString() : QStringLiteral("the login did not complete");
}

} // namespace

class tst_MsfsAdapterSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { sessionEnvironment(); }

    void networkTrafficInTheSimulator()
    {
        const std::unique_ptr<MsfsAircraftLibrary> library = b738Library(makeEmptyDirectory(QStringLiteral("tree")));
        QVERIFY(library->isReady());

        resetStandIn(QStringLiteral("only2020"));
        scs_set_number("PLANE LATITUDE", "degrees", 31.15);
        scs_set_number("PLANE LONGITUDE", "degrees", 121.8);
        scs_set_number("PLANE ALTITUDE", "meters", 4.0);
        // The usual radios: COM1 tuned and selected for transmit, "receive all" off.
        scs_set_number("COM ACTIVE FREQUENCY:1", "Frequency BCD16", 0x2280);
        scs_set_number("COM ACTIVE FREQUENCY:2", "Frequency BCD16", 0x2150);
        scs_set_number("COM TRANSMIT:1", "bool", 1);
        scs_set_number("COM TRANSMIT:2", "bool", 0);
        scs_set_number("COM RECEIVE ALL", "bool", 0);

        Session s;
        auto adapter = std::make_shared<MsfsAdapter>(*library);
        MsfsAdapterTestAccess access(*adapter);
        QSignalSpy simulatorState(s.manager.get(), &tarn::manager::NetworkManager::simulatorConnectionStateChanged);
        QSignalSpy added(adapter.get(), &MsfsAdapter::aircraftAddedToSim);
        QSignalSpy removed(adapter.get(), &MsfsAdapter::aircraftRemovedFromSim);

        // Bound: the session asks the adapter to connect on the next turn of the event loop.
        s.manager->setSimulator(adapter);
        QTRY_VERIFY_WITH_TIMEOUT(access.session().isConnected(), 5000);
        scs_advance_frame();
        QTRY_VERIFY_WITH_TIMEOUT(!simulatorState.isEmpty() && simulatorState.last().at(0).toBool(), 5000);
        QCOMPARE(s.manager->simulator(), std::static_pointer_cast<tarn::simulator::Simulator>(adapter));
        // Live data after the connection: the session accepts a pilot login only then.
        QSignalSpy ownData(adapter.get(), &MsfsAdapter::userAircraftDataChanged);
        scs_set_number("PLANE LATITUDE", "degrees", 31.1501);
        scs_advance_frame();
        QTRY_COMPARE_WITH_TIMEOUT(ownData.size(), 1, 5000);

        const QString loginFault = pilotLoginFault(s);
        QVERIFY2(loginFault.isEmpty(), qPrintable(loginFault));

        // A pilot appears and tells its type: created with the matched model, airborne
        // (a slow position says nothing about the height above ground).
        scs_clear_calls();
        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")));
        QTRY_COMPARE_WITH_TIMEOUT(added.size(), 1, 5000);
        const QStringList creates = simConnectCalls("SimConnect_AICreateNonATCAircraft");
        QCOMPARE(creates.size(), 1);
        QVERIFY2(creates.first().contains("title=\"Boeing 737-800 China Eastern\" tail=\"CES5301\" "
                                          "position=31.200000,121.300000,3000.0"),
                 qPrintable(creates.first()));
        QVERIFY(creates.first().contains(" ground=0 "));
        QCOMPARE(scs_ai_object_count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(s.manager->remotePilots().value(QStringLiteral("CES5301")).simState,
                                  quint8(tarn::model::RemoteAircraft::InSimulator), 5000);

        // It moves: a waypoint for its object.
        scs_clear_calls();
        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.25:121.3:3100:250:0:0")));
        const uint object = access.state(QStringLiteral("CES5301")).objectId;
        QTRY_VERIFY_WITH_TIMEOUT(!simConnectCalls("SimConnect_SetDataOnSimObject")
                                      .filter(QStringLiteral("define=30000 object=%1").arg(object))
                                      .isEmpty(),
                                 5000);

        // It leaves the network: removed from the simulator.
        QVERIFY(deliver(s, QStringLiteral("#DPCES5301:2000")));
        QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, 5000);
        QCOMPARE(scs_ai_object_count(), 0);
        QVERIFY(access.remoteAircraft().isEmpty());

        // A radio text reaches the pilot on the frequency he transmits on, not on the other radio's.
        QSignalSpy radioText(s.manager.get(), &tarn::manager::NetworkManager::radioMessageReceived);
        QVERIFY(deliver(s, QStringLiteral("#TMZSSS_TWR:@21500:not on a receiving radio")));
        QVERIFY(deliver(s, QStringLiteral("#TMZSSS_TWR:@22800:CCA123 contact tower")));
        QTRY_COMPARE_WITH_TIMEOUT(radioText.size(), 1, 5000);
        QCOMPARE(radioText.first().at(0).value<tarn::network::RadioMessageReceived>().message,
                 QStringLiteral("CCA123 contact tower"));

        s.manager->disconnectFromNetwork();
    }

    // MSFS reports changes only. A parked aircraft whose values never change
    // counts as connected and live while MSFS runs, and a pilot may connect;
    // when MSFS then quits, the position it left behind is held, stopped.
    void parkedThenQuit()
    {
        const std::unique_ptr<MsfsAircraftLibrary> emptyLibrary = noModels(QStringLiteral("empty-tree"));
        MsfsAircraftLibrary &library = *emptyLibrary;

        resetStandIn(QStringLiteral("only2020"));
        scs_set_number("PLANE LATITUDE", "degrees", 31.15);
        scs_set_number("PLANE LONGITUDE", "degrees", 121.8);
        scs_set_number("PLANE ALTITUDE", "meters", 3000.0);

        ManualClock clock;
        Session s;
        s.manager->setClock(&clock);
        auto adapter = std::make_shared<MsfsAdapter>(library);
        MsfsAdapterTestAccess access(*adapter);
        QSignalSpy pageData(s.manager.get(), &tarn::manager::NetworkManager::simulatorDataUpdated);
        s.manager->setSimulator(adapter);
        QTRY_VERIFY_WITH_TIMEOUT(access.session().isConnected(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT((scs_advance_frame(), s.manager->hasLiveSimulatorData()), 5000);
        QVERIFY(pageData.last().at(0).toBool()); // the pages show it connected
        const QString loginFault = pilotLoginFault(s);
        QVERIFY2(loginFault.isEmpty(), qPrintable(loginFault));
        for (int i = 0; i < 3; ++i) {
            scs_advance_frame();
            clock.advance(2500);
            QTest::qWait(600);
        }
        QVERIFY(s.manager->hasLiveSimulatorData());

        // MSFS quits.
        const qsizetype mark = s.server.receivedCount();
        scs_queue_quit();
        QTRY_VERIFY_WITH_TIMEOUT((scs_advance_frame(), !s.manager->hasLiveSimulatorData()), 5000);
        tarn::manager::NetworkManagerProbe probe(*s.manager);
        probe.fastPositionTick();
        probe.positionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        const QStringList sent = sentSince(s, mark);
        QCOMPARE(sent.size(), 2);
        QVERIFY2(sent.at(0).startsWith(QStringLiteral("#STCCA123:31.15")), qPrintable(sent.at(0)));
        QVERIFY2(sent.at(1).startsWith(QStringLiteral("@")), qPrintable(sent.at(1)));
        const auto held = tarn::fsd::pdu::PilotPosition::fromTokens(sent.at(1).mid(1).split(u':'));
        QCOMPARE(held.latitude, 31.15);
        QCOMPARE(held.groundSpeed, 0);
        QCOMPARE(held.altitude, 9842);
        QCOMPARE(noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).size(), 1);

        s.manager->disconnectFromNetwork();
    }

    // Whether MSFS's data is live follows what arrives from it, not the link
    // state: a simulator that hangs with its pipe open is dropped within
    // about 3 s of the frame that did not come, once, and so is one whose
    // pilot left the flight for the menus (where its once-a-second event goes
    // on); a paused or a parked one stays live however long its values stay
    // the same; one failed call changes nothing for the data.
    void liveWhileMsfsRuns_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("frozen in flight") << "frozen";
        QTest::newRow("left the flight for the menus") << "menu";
        QTest::newRow("paused in flight, silent") << "paused";
        QTest::newRow("parked") << "parked";
        QTest::newRow("parked, one failed AI write") << "failed write";
    }

    void liveWhileMsfsRuns()
    {
        QFETCH(QString, situation);
        const bool menu = situation == QLatin1String("menu");
        const bool flying = situation == QLatin1String("frozen") || situation == QLatin1String("paused") || menu;
        const QString root = makeEmptyDirectory(QStringLiteral("tree-") + QString::number(qHash(situation)));
        std::unique_ptr<MsfsAircraftLibrary> library = b738Library(root);

        resetStandIn(QStringLiteral("only2020"));
        if (flying) {
            standInFlyingNorth();
        } else {
            scs_set_number("PLANE LATITUDE", "degrees", 31.15);
            scs_set_number("PLANE LONGITUDE", "degrees", 121.8);
            scs_set_number("PLANE ALTITUDE", "meters", 3000.0);
            scs_set_number("SIM ON GROUND", "bool", 1);
        }
        // Moving when it flies; in the menus row also the once-a-second event.
        RunningStandIn sim(menu);
        sim.moving = flying;

        Session s;
        auto adapter = std::make_shared<MsfsAdapter>(*library);
        QSignalSpy added(adapter.get(), &MsfsAdapter::aircraftAddedToSim);
        QSignalSpy state(s.manager.get(), &tarn::manager::NetworkManager::simulatorConnectionStateChanged);
        s.manager->setSimulator(adapter);
        const QString loginFault = pilotLoginFault(s);
        QVERIFY2(loginFault.isEmpty(), qPrintable(loginFault));
        s.server.sendSendFast(QStringLiteral("CCA123"), true);
        const auto stopNotices = [&s] {
            return noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).size();
        };

        if (situation == QLatin1String("frozen") || menu) {
            QTRY_VERIFY_WITH_TIMEOUT(s.server.receivedLines().filter(QRegularExpression(QStringLiteral("^\\^"))).size() > 2,
                                     5000);
            QElapsedTimer since;
            if (menu)
                scs_set_in_flight(0);
            else
                scs_set_frozen(1);
            since.start();
            const qsizetype frozenMark = s.server.receivedCount();
            // 3 s after the frame that did not come, then the watchdog's half
            // second; the exact time is held to on an injected clock in
            // stallsAgainstTheDataStop. Here, in real time, the bound leaves
            // room for a machine whose every core is busy.
            QTRY_VERIFY_WITH_TIMEOUT(!s.manager->hasLiveSimulatorData(), 12000);
            QVERIFY2(since.elapsed() < 12000, qPrintable(QString::number(since.elapsed())));
            QTest::qWait(1500);
            // Once stopped, no motion: one "#ST", and no "^" or "#SL" after it.
            const QStringList after = sentSince(s, frozenMark);
            qsizetype stoppedAt = -1;
            for (qsizetype i = 0; i < after.size() && stoppedAt < 0; ++i)
                stoppedAt = after.at(i).startsWith(QStringLiteral("#ST")) ? i : -1;
            QVERIFY2(stoppedAt >= 0, qPrintable(after.join(" / ")));
            for (const QString &line : after.mid(stoppedAt + 1))
                QVERIFY2(!line.startsWith(u'^') && !line.startsWith(QStringLiteral("#SL")), qPrintable(line));
            QCOMPARE(after.filter(QRegularExpression(QStringLiteral("^#ST"))).size(), 1);
            QCOMPARE(stopNotices(), 1);
            QCOMPARE(state.last().at(0).toBool(), false);

            // MSFS comes back: the data follows it again.
            if (menu)
                scs_set_in_flight(1);
            else
                scs_set_frozen(0);
            QTRY_VERIFY_WITH_TIMEOUT(s.manager->hasLiveSimulatorData(), 5000);
            QCOMPARE(state.last().at(0).toBool(), true);
            QCOMPARE(stopNotices(), 1);
        } else {
            if (situation == QLatin1String("paused")) {
                scs_set_number("PAUSE INDICATOR", "bool", 1);
                QTRY_VERIFY_WITH_TIMEOUT(access(*adapter).paused(), 5000);
                scs_set_frozen(1); // a paused simulator may send nothing at all
            } else if (situation == QLatin1String("failed write")) {
                QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0")));
                QVERIFY(deliver(s, QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")));
                QTRY_COMPARE_WITH_TIMEOUT(added.size(), 1, 5000);
                scs_fail(nullptr, "SimConnect_SetDataOnSimObject", nullptr, std::int32_t(0x80004005u), 1);
                QSignalSpy failed(s.manager.get(), &tarn::manager::NetworkManager::simulatorConnectionFailed);
                QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.25:121.3:3100:250:0:0")));
                QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000); // reported as ever
            }
            const qsizetype mark = s.server.receivedCount();
            QTest::qWait(5000);
            QVERIFY(s.manager->hasLiveSimulatorData());
            QCOMPARE(state.last().at(0).toBool(), true); // the pages show it connected
            QCOMPARE(stopNotices(), 0);
            const QStringList sent = sentSince(s, mark);
            if (situation == QLatin1String("paused")) {
                // The paused form: "^" with zero motion.
                const QStringList fast = sent.filter(QRegularExpression(QStringLiteral("^\\^")));
                QVERIFY(!fast.isEmpty());
                QVERIFY2(fast.last().endsWith(QStringLiteral(":0.0000:0.0000:0.0000:0.0000:0.0000:0.0000:0.00")),
                         qPrintable(fast.last()));
            } else {
                QVERIFY2(sent.filter(QRegularExpression(QStringLiteral("^#ST"))).size() > 5, qPrintable(sent.join(" / ")));
            }
            // A pilot may connect again.
            s.manager->disconnectFromNetwork();
            QVERIFY2(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false),
                     qPrintable(noticeTexts(s.notices).join(" / ")));
            QVERIFY(s.waitConnected());
        }
        s.manager->disconnectFromNetwork();
        scs_set_frozen(0);
        scs_set_in_flight(1);
    }

    // A position has both coordinates finite, and no aircraft is at 0°/0°:
    // MSFS with nothing loaded may say so with an altitude. A sample without
    // one is held: the reports keep the last position, stopped, the pilot
    // hears of it once, nothing goes out at the sample's coordinates (nor 0
    // in place of one), and the pages get the sample to show as none ("--").
    // The equator and the prime meridian are positions like any other.
    void samplesWithAndWithoutAPosition_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<bool>("position");
        QTest::newRow("0°/0°") << 0.0 << 0.0 << false;
        QTest::newRow("latitude not a number") << qQNaN() << 121.8 << false;
        QTest::newRow("latitude infinite, longitude 0") << qInf() << 0.0 << false;
        QTest::newRow("longitude minus infinite") << 31.16 << -qInf() << false;
        QTest::newRow("on the equator") << 0.0 << 121.9 << true;
        QTest::newRow("on the prime meridian") << 31.16 << 0.0 << true;
    }

    void samplesWithAndWithoutAPosition()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(bool, position);
        const std::unique_ptr<MsfsAircraftLibrary> library = noModels(QStringLiteral("zero-tree"));
        resetStandIn(QStringLiteral("only2020"));
        scs_set_number("PLANE LATITUDE", "degrees", 31.15);
        scs_set_number("PLANE LONGITUDE", "degrees", 121.8);
        scs_set_number("PLANE ALTITUDE", "meters", 3000.0);

        ManualClock clock;
        Session s;
        s.manager->setClock(&clock);
        auto adapter = std::make_shared<MsfsAdapter>(*library);
        MsfsAdapterTestAccess access(*adapter);
        QSignalSpy ownData(adapter.get(), &MsfsAdapter::userAircraftDataChanged);
        QSignalSpy pageData(s.manager.get(), &tarn::manager::NetworkManager::simulatorDataUpdated);
        s.manager->setSimulator(adapter);
        QTRY_VERIFY_WITH_TIMEOUT(access.session().isConnected(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT((scs_advance_frame(), s.manager->hasLiveSimulatorData()), 5000);
        const QString loginFault = pilotLoginFault(s);
        QVERIFY2(loginFault.isEmpty(), qPrintable(loginFault));
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        const qsizetype mark = s.server.receivedCount();

        // The sample at 606 ft.
        scs_set_number("PLANE LATITUDE", "degrees", latitude);
        scs_set_number("PLANE LONGITUDE", "degrees", longitude);
        scs_set_number("PLANE ALTITUDE", "meters", 184.8);
        scs_advance_frame();
        const auto same = [](double a, double b) { return a == b || (qIsNaN(a) && qIsNaN(b)); };
        QTRY_VERIFY_WITH_TIMEOUT(!ownData.isEmpty()
                                     && same(ownData.last().at(0).value<tarn::model::UserAircraftData>().latitude,
                                             latitude)
                                     && same(ownData.last().at(0).value<tarn::model::UserAircraftData>().longitude,
                                             longitude),
                                 5000);
        QCOMPARE(s.manager->hasLiveSimulatorData(), position);
        // The pages are given it as it is: they show no position for none.
        QVERIFY(same(pageData.last().at(1).toDouble(), latitude));
        QVERIFY(same(pageData.last().at(2).toDouble(), longitude));

        tarn::manager::NetworkManagerProbe probe(*s.manager);
        if (position) {
            probe.positionTick();
            QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
            const QStringList sent = sentSince(s, mark);
            QCOMPARE(sent.size(), 1);
            const auto report = tarn::fsd::pdu::PilotPosition::fromTokens(sent.at(0).mid(1).split(u':'));
            QCOMPARE(report.latitude, latitude);
            QCOMPARE(report.longitude, longitude);
            QCOMPARE(report.altitude, 606);
            QVERIFY(noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).isEmpty());
            s.manager->disconnectFromNetwork();
            return;
        }

        // Held, also after the watchdog has let the simulator go.
        probe.positionTick();
        clock.advance(3001);
        probe.watchdogTick();
        QVERIFY(!s.manager->isSimulatorConnected());
        scs_advance_frame(); // still there, still no position
        probe.fastPositionTick();
        probe.positionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        const QStringList sent = sentSince(s, mark);
        QCOMPARE(sent.size(), 3);
        QVERIFY2(sent.at(0).startsWith(QStringLiteral("#STCCA123:31.15")), qPrintable(sent.at(0)));
        for (const QString &line : sent.mid(1)) {
            QVERIFY2(line.startsWith(u'@'), qPrintable(line));
            const auto held = tarn::fsd::pdu::PilotPosition::fromTokens(line.mid(1).split(u':'));
            QCOMPARE(held.latitude, 31.15);
            QCOMPARE(held.longitude, 121.8);
            QCOMPARE(held.altitude, 9842);
            QCOMPARE(held.groundSpeed, 0);
        }
        QCOMPARE(noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).size(), 1);

        s.manager->disconnectFromNetwork();
    }

    // MSFS may stall for a moment, sending nothing at all: shorter than the
    // session's 3 s that is no data stop (no notice, no "#ST"); a longer one
    // is told once. In flight MSFS sends every frame, and a stop shows 3 to
    // 3.5 s into it. Parked it sends about once a second (its once-a-second
    // event), so a stall may begin up to a second after its last message,
    // whatever that phase; a stop then shows within 4 s. Time is the test's
    // own: in flight a frame per 100 ms of it, parked a second at a time; the
    // session's watchdog looks after each 100 ms of the stall.
    void stallsAgainstTheDataStop_data()
    {
        QTest::addColumn<bool>("parked");
        QTest::addColumn<int>("lastMessageBeforeMs");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("stops");
        QTest::newRow("in flight, 2.2 s") << false << 0 << 2200 << 0;
        QTest::newRow("in flight, 5 s") << false << 0 << 5000 << 1;
        QTest::newRow("parked, 2.2 s, 0.9 s after the last message") << true << 900 << 2200 << 0;
        QTest::newRow("parked, 2.9 s, 0.9 s after the last message") << true << 900 << 2900 << 0;
        QTest::newRow("parked, 5 s, 0.1 s after the last message") << true << 100 << 5000 << 1;
        QTest::newRow("parked, 5 s, 0.9 s after the last message") << true << 900 << 5000 << 1;
    }

    void stallsAgainstTheDataStop()
    {
        QFETCH(bool, parked);
        QFETCH(int, lastMessageBeforeMs);
        QFETCH(int, stallMs);
        QFETCH(int, stops);
        const std::unique_ptr<MsfsAircraftLibrary> library =
            noModels(QStringLiteral("stall-tree-%1-%2").arg(QTest::currentDataTag()).replace(u' ', u'_'));
        resetStandIn(QStringLiteral("only2020"));
        double latitude = 31.15;
        scs_set_number("PLANE LATITUDE", "degrees", latitude);
        scs_set_number("PLANE LONGITUDE", "degrees", 121.8);
        scs_set_number("PLANE ALTITUDE", "meters", 3000.0);
        scs_set_number("SIM ON GROUND", "bool", parked ? 1 : 0);
        scs_set_number("GROUND VELOCITY", "knots", parked ? 0.0 : 160.0);
        scs_set_number("VELOCITY WORLD Z", "meters per second", parked ? 0.0 : 82.3);

        ManualClock clock;
        Session s;
        s.manager->setClock(&clock);
        auto adapter = std::make_shared<MsfsAdapter>(*library);
        adapter->setClock(&clock);
        MsfsAdapterTestAccess access(*adapter);
        SimConnectSessionTestAccess sessionAccess(access.session());
        tarn::manager::NetworkManagerProbe probe(*s.manager);
        QSignalSpy ownData(adapter.get(), &MsfsAdapter::userAircraftDataChanged);
        // One step of MSFS running. In flight a frame: the aircraft moves on,
        // 100 ms pass, the adapter has the data. Parked a second: the
        // once-a-second event, and nothing else changes.
        const auto step = [&] {
            if (parked) {
                clock.advance(1000);
                scs_send_system_event("1sec", 0);
                sessionAccess.dispatch();
                probe.watchdogTick();
                return true;
            }
            latitude += 0.00007;
            scs_set_number("PLANE LATITUDE", "degrees", latitude);
            const qsizetype before = ownData.size();
            scs_advance_frame();
            clock.advance(100);
            return QTest::qWaitFor([&] { return ownData.size() > before; }, 5000);
        };
        const auto steps = [&](int count) {
            for (int i = 0; i < count; ++i) {
                if (!step())
                    return false;
            }
            return true;
        };
        s.manager->setSimulator(adapter);
        QTRY_VERIFY_WITH_TIMEOUT(access.session().isConnected(), 5000);
        scs_advance_frame(); // the first data of a connection comes changed or not
        QTRY_VERIFY_WITH_TIMEOUT(!ownData.isEmpty(), 5000);
        QVERIFY(steps(5));
        QVERIFY(s.manager->hasLiveSimulatorData());
        const QString loginFault = pilotLoginFault(s);
        QVERIFY2(loginFault.isEmpty(), qPrintable(loginFault));
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        const qsizetype mark = s.server.receivedCount();
        QVERIFY(steps(10));

        // The last message came lastMessageBeforeMs before the stall.
        clock.advance(lastMessageBeforeMs);
        probe.watchdogTick();
        scs_set_frozen(1);
        const int stoppedAfter = stallWithWatchdog(s, clock, stallMs);
        scs_set_frozen(0);
        QVERIFY(steps(10));
        QVERIFY(s.manager->hasLiveSimulatorData());
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));

        const QString fault = dataStopFault(s, mark, stops, stoppedAfter, parked ? 4000 : 3500);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        s.manager->disconnectFromNetwork();
    }

    // Paused in flight at 160 kt, then MSFS quits and, started again, waits in
    // its menus when the pilot presses "重连"; or the pilot leaves the paused
    // flight for the menus, where MSFS runs unpaused. Either way the pause went
    // with its flight: the old position is not reported as live, the data stop
    // is told once, and a pilot connect is refused.
    void pauseDoesNotOutliveItsFlight_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("quit, restart in the menus, reconnect") << "restart";
        QTest::newRow("leave the flight for the menus") << "menu";
    }

    void pauseDoesNotOutliveItsFlight()
    {
        QFETCH(QString, then);
        const std::unique_ptr<MsfsAircraftLibrary> library =
            b738Library(makeEmptyDirectory(QStringLiteral("tree-pause-") + then));

        resetStandIn(QStringLiteral("only2020"));
        standInFlyingNorth();
        // Moving north unless paused, with the once-a-second event.
        RunningStandIn sim(true);

        Session s;
        auto adapter = std::make_shared<MsfsAdapter>(*library);
        MsfsAdapterTestAccess adapterAccess(*adapter);
        QSignalSpy pageData(s.manager.get(), &tarn::manager::NetworkManager::simulatorDataUpdated);
        QSignalSpy state(s.manager.get(), &tarn::manager::NetworkManager::simulatorConnectionStateChanged);
        s.manager->setSimulator(adapter);
        const QString loginFault = pilotLoginFault(s);
        QVERIFY2(loginFault.isEmpty(), qPrintable(loginFault));
        s.server.sendSendFast(QStringLiteral("CCA123"), true);
        const auto stopNotices = [&s] {
            return noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).size();
        };

        sim.moving = false;
        scs_set_number("PAUSE INDICATOR", "bool", 1);
        QTRY_VERIFY_WITH_TIMEOUT(adapterAccess.paused(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(pageData.last().at(48).toBool(), 5000);
        QVERIFY(s.manager->hasLiveSimulatorData());
        const double pausedAt = sim.latitude;

        if (then == QLatin1String("restart")) {
            scs_queue_quit();
            QTRY_VERIFY_WITH_TIMEOUT(!adapterAccess.session().isConnected(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(stopNotices(), 1, 5000);
            // Started again, MSFS waits in its menus; the pilot presses "重连".
            scs_set_in_flight(0);
            s.manager->reconnectSimulator();
            QTRY_VERIFY_WITH_TIMEOUT(adapterAccess.session().isConnected(), 5000);
        } else {
            // The data requests rest in the menus: only the flight load tells.
            scs_set_in_flight(0);
            scs_set_number("PAUSE INDICATOR", "bool", 0);
            scs_load_flight("flights\\other\\MainMenu.FLT");
            QElapsedTimer since;
            since.start();
            // Real time, on a machine that may be busy: the bound only catches
            // a stop that never comes (the times are held to on injected clocks).
            QTRY_VERIFY_WITH_TIMEOUT(!s.manager->hasLiveSimulatorData(), 12000);
            QVERIFY2(since.elapsed() < 12000, qPrintable(QString::number(since.elapsed())));
            QTRY_COMPARE_WITH_TIMEOUT(stopNotices(), 1, 5000);
        }
        state.clear();
        const qsizetype mark = s.server.receivedCount();
        QTest::qWait(4000); // seconds in the menus
        tarn::manager::NetworkManagerProbe(*s.manager).positionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));

        QVERIFY(!s.manager->hasLiveSimulatorData());
        QVERIFY(!adapterAccess.paused());
        for (const QList<QVariant> &change : std::as_const(state))
            QVERIFY(!change.at(0).toBool());
        QVERIFY(!pageData.last().at(0).toBool());  // the page: not connected
        QVERIFY(!pageData.last().at(48).toBool()); // nor paused
        QCOMPARE(stopNotices(), 1);
        // The old flight's position held, stopped: no motion, no paused reports.
        const QStringList sent = sentSince(s, mark);
        const QStringList reports = sent.filter(QRegularExpression(QStringLiteral("^@")));
        QVERIFY2(!reports.isEmpty(), qPrintable(sent.join(" / ")));
        for (const QString &line : reports) {
            const auto held = tarn::fsd::pdu::PilotPosition::fromTokens(line.mid(1).split(u':'));
            QVERIFY2(held.groundSpeed == 0, qPrintable(line));
            QVERIFY2(qAbs(held.latitude - pausedAt) < 1e-5, qPrintable(line));
        }
        QVERIFY2(sent.filter(QRegularExpression(QStringLiteral("^\\^"))).isEmpty(), qPrintable(sent.join(" / ")));

        // A pilot connect needs live data.
        s.manager->disconnectFromNetwork();
        QVERIFY(!s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));
        QCOMPARE(s.notices.last().second,
                 QStringLiteral("飞行员模式连接 FSD 前，请先连接模拟器并等待有效的飞机数据。"));
    }

    // Paused in flight at 160 kt, the pilot leaves for the menus and starts a
    // flight again with MSFS still paused; or MSFS says that it is paused and
    // then that it loaded the flight. The data, requested as changes only, says
    // nothing more of an unchanged pause: at each flight load it is asked for,
    // and the reports keep their paused form (no motion) until the pause ends.
    void pauseKeptAcrossFlightLoads_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("pause, menu, flight") << "menu";
        QTest::newRow("pause, then the load of its flight") << "load";
    }

    void pauseKeptAcrossFlightLoads()
    {
        QFETCH(QString, order);
        const std::unique_ptr<MsfsAircraftLibrary> library = noModels(QStringLiteral("kept-pause-") + order);
        resetStandIn(QStringLiteral("only2020"));
        standInFlyingNorth();
        // Moving north unless paused, with the once-a-second event.
        RunningStandIn sim(true);

        Session s;
        auto adapter = std::make_shared<MsfsAdapter>(*library);
        MsfsAdapterTestAccess adapterAccess(*adapter);
        QSignalSpy pauses(adapter.get(), &MsfsAdapter::simPausedStateChanged);
        QSignalSpy pageData(s.manager.get(), &tarn::manager::NetworkManager::simulatorDataUpdated);
        s.manager->setSimulator(adapter);
        const QString loginFault = pilotLoginFault(s);
        QVERIFY2(loginFault.isEmpty(), qPrintable(loginFault));
        s.server.sendSendFast(QStringLiteral("CCA123"), true);

        sim.moving = false;
        scs_set_number("PAUSE INDICATOR", "bool", 1);
        QTRY_VERIFY_WITH_TIMEOUT(adapterAccess.paused(), 5000);
        pauses.clear();
        const qsizetype mark = s.server.receivedCount();
        if (order == QLatin1String("menu")) {
            scs_set_in_flight(0);
            scs_load_flight("flights\\other\\MainMenu.FLT");
            QTest::qWait(1000);
            scs_load_flight("flights\\custom\\next.FLT");
            scs_set_in_flight(1);
        } else {
            scs_load_flight("flights\\custom\\next.FLT");
        }
        QTest::qWait(5500); // a slow report and many fast ones

        const QStringList sent = sentSince(s, mark);
        const QStringList fast = sent.filter(QRegularExpression(QStringLiteral("^\\^")));
        QVERIFY2(fast.size() > 10, qPrintable(sent.join(" / ")));
        for (const QString &line : fast)
            QVERIFY2(line.endsWith(QStringLiteral(":0.0000:0.0000:0.0000:0.0000:0.0000:0.0000:0.00")), qPrintable(line));
        QVERIFY2(sent.filter(QRegularExpression(QStringLiteral("^#SL"))).isEmpty(), qPrintable(sent.join(" / ")));
        QVERIFY(pauses.isEmpty());
        QVERIFY(adapterAccess.paused());
        QVERIFY(s.manager->hasLiveSimulatorData());
        QVERIFY(pageData.last().at(48).toBool()); // the page: paused
        QCOMPARE(noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).size(), 0);

        // The pause ends: heard as ever, and the aircraft moves on the wire again.
        sim.moving = true;
        scs_set_number("PAUSE INDICATOR", "bool", 0);
        QTRY_VERIFY_WITH_TIMEOUT(!adapterAccess.paused(), 5000);
        const qsizetype moving = s.server.receivedCount();
        QTRY_VERIFY_WITH_TIMEOUT(!sentSince(s, moving).filter(QRegularExpression(QStringLiteral("^\\^.*:82\\.3"))).isEmpty(),
                                 5000);
        s.manager->disconnectFromNetwork();
    }

    // Failed SimConnect calls leave the link open and its data flowing: one
    // "重连" then reconnects, with no failure text, no data stop and no "#ST".
    void reconnectAfterFailedCalls()
    {
        const std::unique_ptr<MsfsAircraftLibrary> library = noModels(QStringLiteral("failed-calls-tree"));
        resetStandIn(QStringLiteral("only2020"));
        standInFlyingNorth();
        RunningStandIn sim(false);

        Session s;
        auto adapter = std::make_shared<MsfsAdapter>(*library);
        MsfsAdapterTestAccess access(*adapter);
        QSignalSpy failed(s.manager.get(), &tarn::manager::NetworkManager::simulatorConnectionFailed);
        QSignalSpy state(s.manager.get(), &tarn::manager::NetworkManager::simulatorConnectionStateChanged);
        s.manager->setSimulator(adapter);
        const QString loginFault = pilotLoginFault(s);
        QVERIFY2(loginFault.isEmpty(), qPrintable(loginFault));

        scs_fail(nullptr, "SimConnect_SetDataOnSimObject", nullptr, std::int32_t(0x80004005u), 6);
        for (int i = 0; i < 6; ++i)
            adapter->setTransponderCode(1200 + i);
        QCOMPARE(failed.size(), 6); // reported as ever
        QVERIFY(access.session().isConnected());
        QVERIFY(s.manager->hasLiveSimulatorData());

        failed.clear();
        state.clear();
        const qsizetype mark = s.server.receivedCount();
        s.manager->reconnectSimulator();
        QTRY_VERIFY_WITH_TIMEOUT(access.session().isConnected() && !state.isEmpty() && state.last().at(0).toBool(),
                                 5000);
        QTest::qWait(3500); // past the reconnect's grace
        QVERIFY(s.manager->hasLiveSimulatorData());
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QCOMPARE(failed.size(), 0);
        QCOMPARE(noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).size(), 0);
        QVERIFY(sentSince(s, mark).filter(QRegularExpression(QStringLiteral("^#ST"))).isEmpty());
        s.manager->disconnectFromNetwork();
    }

    // A pilot whose model MSFS refuses, then "重连": one create when the new
    // connection is ready (not one at its start and another when the link
    // reports connected), then the refused model's spacing of 10 s as before.
    void oneCreatePerRefusedPilotAfterReconnect()
    {
        const std::unique_ptr<MsfsAircraftLibrary> library =
            b738Library(makeEmptyDirectory(QStringLiteral("tree-refused-reconnect")));
        resetStandIn(QStringLiteral("only2020"));
        scs_set_number("PLANE LATITUDE", "degrees", 31.15);
        scs_set_number("PLANE LONGITUDE", "degrees", 121.8);
        scs_set_number("PLANE ALTITUDE", "meters", 4.0);
        scs_refuse_container("Boeing 737-800 China Eastern");
        // Parked, MSFS sends its frames unchanged and its once-a-second event;
        // its time (that the retries count) is moved by hand.
        ManualClock simClock;
        QTimer frames;
        connect(&frames, &QTimer::timeout, this, [] {
            scs_advance_frame();
            scs_send_system_event("1sec", 0);
        });
        frames.start(100);
        const auto seconds = [&](int count) {
            for (int i = 0; i < count; ++i) {
                simClock.advance(1000);
                QTest::qWait(150);
            }
        };

        Session s;
        auto adapter = std::make_shared<MsfsAdapter>(*library);
        adapter->setClock(&simClock);
        MsfsAdapterTestAccess access(*adapter);
        QSignalSpy state(s.manager.get(), &tarn::manager::NetworkManager::simulatorConnectionStateChanged);
        s.manager->setSimulator(adapter);
        const QString loginFault = pilotLoginFault(s);
        QVERIFY2(loginFault.isEmpty(), qPrintable(loginFault));
        const auto creates = [] { return simConnectCalls("SimConnect_AICreateNonATCAircraft").size(); };
        int step = 0;
        const auto position = [&] {
            return deliver(s, QStringLiteral("@N:CES5301:2000:1:%1:121.3:3000:250:0:0").arg(31.2 + 0.001 * ++step));
        };
        QVERIFY(position());
        QVERIFY(deliver(s, QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")));
        QTRY_COMPARE_WITH_TIMEOUT(access.state(QStringLiteral("CES5301")).refusedCreates, 1, 5000);
        QCOMPARE(creates(), 1);

        scs_clear_calls();
        state.clear();
        s.manager->reconnectSimulator();
        QTRY_VERIFY_WITH_TIMEOUT(access.session().isConnected() && !state.isEmpty() && state.last().at(0).toBool(),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(access.state(QStringLiteral("CES5301")).refusedCreates > 0, 5000);
        QTest::qWait(300);
        QVERIFY(position());
        QCOMPARE(creates(), 1);
        seconds(9);
        QVERIFY(position());
        QCOMPARE(creates(), 1);
        seconds(1);
        QVERIFY(position());
        QCOMPARE(creates(), 2);
        s.manager->disconnectFromNetwork();
    }

private:
    // A library without any model (the own aircraft needs none).
    static std::unique_ptr<MsfsAircraftLibrary> noModels(const QString &folder)
    {
        const QString root = makeEmptyDirectory(folder);
        MsfsAircraftLibrary::Options options;
        options.pathSettings = [] { return MsfsAircraftLibrary::PathSettings(); };
        options.userCfgBase = root;
        options.icaoService = tarn::network::SwiftAircraftIcaoService::instance();
        return std::make_unique<MsfsAircraftLibrary>(options);
    }

    // A library with one Boeing 737-800 for the AI aircraft, loaded.
    static std::unique_ptr<MsfsAircraftLibrary> b738Library(const QString &root)
    {
        MsfsPackageTree tree(root);
        tree.writeAircraft(QStringLiteral("c2020/b738/SimObjects/Airplanes/B738"),
                           {QStringLiteral("B738"), QStringLiteral("Boeing"), QStringLiteral("737-800"),
                            QStringLiteral("Jet"), QStringLiteral("2"), QStringLiteral("M"), QStringLiteral("airplane")},
                           {{QStringLiteral("Boeing 737-800 China Eastern"), QString(), QString(),
                             QStringLiteral("China Eastern"), QStringLiteral("CES"), QString(), QString()}});
        MsfsAircraftLibrary::Options options;
        options.pathSettings = [root] {
            MsfsAircraftLibrary::PathSettings settings;
            settings.fs2020.community = root + QStringLiteral("/c2020");
            return settings;
        };
        options.userCfgBase = root + QStringLiteral("/no-appdata");
        options.icaoService = tarn::network::SwiftAircraftIcaoService::instance();
        auto library = std::make_unique<MsfsAircraftLibrary>(options);
        library->ensureLoaded();
        if (!QTest::qWaitFor([&] { return library->isReady(); }, 20000))
            qWarning("library did not load");
        return library;
    }

    static MsfsAdapterTestAccess access(MsfsAdapter &adapter) { return MsfsAdapterTestAccess(adapter); }
};

QTEST_GUILESS_MAIN(tst_MsfsAdapterSession)
#include "tst_MsfsAdapterSession.moc"

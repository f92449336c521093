// The remote pilot registry (positions, plane information, flight plans,
// configurations, deletions), client queries and their answers, and the
// server's controls.

#include "core/AppConfig.h"
#include "manager/NetworkManagerProbe.h"
#include "manager/SessionFixture.h"

#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

using namespace tarn;
using namespace tarn::test;
using manager::NetworkManager;
using manager::NetworkManagerProbe;

namespace {

// Every signal of the registry and the query handling, as text.
void record(NetworkManager *m, QStringList &events)
{
    // Each lambda captures `events` by reference. Using `m` as the context object removes the
    // connections when the manager is destroyed.
    QObject::connect(m, &NetworkManager::slowPositionUpdateReceived, m,
                     [&events](const QString &c, const model::AircraftVisualState &, double gs) {
                         // QString::arg on a double prints the shortest form: 250.0 becomes "250",
                         // 9.71922 stays "9.71922".
                         events << QStringLiteral("slow|%1|%2").arg(c).arg(gs);
                     });
    QObject::connect(m, &NetworkManager::fastPositionUpdateReceived, m,
                     [&events](const QString &c, const model::AircraftVisualState &, const model::VelocityVector &p,
                               const model::VelocityVector &r) {
                         // Positional velocity, then rotational velocity, each as x,y,z. For
                         // example: "fast|DLH4|3,1,4|0.1,0.2,0.3".
                         events << QStringLiteral("fast|%1|%2,%3,%4|%5,%6,%7").arg(c).arg(p.x).arg(p.y).arg(p.z)
                                       .arg(r.x).arg(r.y).arg(r.z);
                     });
    QObject::connect(m, &NetworkManager::aircraftInfoReceived, m, [&events](const QString &c, const QString &e, const QString &a) {
        events << QStringList{"info", c, e, a}.join('|');
    });
    QObject::connect(m, &NetworkManager::aircraftConfigurationInfoReceived, m,
                     [&events](const QString &f, const QString &j) { events << QStringList{"config", f, j}.join('|'); });
    QObject::connect(m, &NetworkManager::pilotDeleted, m, [&events](const QString &c) { events << "pilotDeleted|" + c; });
    QObject::connect(m, &NetworkManager::controllerDeleted, m,
                     [&events](const QString &c) { events << "controllerDeleted|" + c; });
    QObject::connect(m, &NetworkManager::controllerUpdateReceived, m, [&events](const QString &c, uint f, double la, double lo) {
        events << QStringLiteral("controller|%1|%2|%3|%4").arg(c).arg(f).arg(la).arg(lo);
    });
    QObject::connect(m, &NetworkManager::disableVoiceTransmit, m, [&events] { events << "disableVoiceTransmit"; });
    QObject::connect(m, &NetworkManager::capabilitiesRequestReceived, m,
                     [&events](const QString &c) { events << "capsRequest|" + c; });
    QObject::connect(m, &NetworkManager::capabilitiesResponseReceived, m,
                     [&events](const QString &c, const QString &d) { events << "caps|" + c + "|" + d; });
    QObject::connect(m, &NetworkManager::isValidAtcReceived, m, [&events](const QString &c) { events << "validAtc|" + c; });
    QObject::connect(m, &NetworkManager::realNameReceived, m,
                     [&events](const QString &c, const QString &n) { events << "realName|" + c + "|" + n; });
    QObject::connect(m, &NetworkManager::controllerAtisReceived, m,
                     [&events](const QString &c, const QStringList &l) { events << "atis|" + c + "|" + l.join('/'); });
    QObject::connect(m, &NetworkManager::muteReceived, m, [&events](bool on) { events << QStringLiteral("mute|%1").arg(on); });
}

// Altitude calls (operations ending in AltitudeFeet, and correctRemoteAltitude) are dropped, so
// expected lists don't depend on them. Every other call becomes "operation|arg|arg…" using each
// argument's toString.
QStringList simulatorCalls(const FakeSimulator &sim)
{
    QStringList calls;
    for (const auto &call : sim.calls()) {
        if (call.operation.endsWith(QStringLiteral("AltitudeFeet")) || call.operation == QStringLiteral("correctRemoteAltitude"))
            continue;
        QStringList parts{call.operation};
        for (const QVariant &v : call.arguments)
            parts << v.toString();
        calls << parts.join('|');
    }
    return calls;
}

// A complete configuration with is_full_data true. It is sent verbatim in ACC payloads and
// compared back in the "config" events.
const QString fullConfiguration = QStringLiteral(
    "{\"config\":{\"engines\":{\"1\":{\"is_reversing\":false,\"on\":true}},\"flaps_pct\":5,\"gear_down\":true,"
    "\"is_full_data\":true,\"lights\":{\"beacon_on\":true,\"landing_on\":false,\"nav_on\":true,\"strobe_on\":false,"
    "\"taxi_on\":true},\"on_ground\":true,\"spoilers_out\":false}}");

} // namespace

class TestRemotePilotsAndQueries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { sessionEnvironment(); }
    // Reset before every test, because tokenModeAlsoAsksTheFlightPlan turns the setting on partway
    // through.
    void init() { AppConfig::instance().set(settingKeys::authVatsim, false); }

    void pilotLifecycle()
    {
        Session s;
        QVERIFY(s.connectPilot());
        QStringList events;
        record(s.manager.get(), events);
        NetworkManagerProbe probe(*s.manager);
        // Calls made while connecting are cleared, so only calls caused by the lines below are
        // compared.
        s.simulator->clearCalls();

        // First position: the record, one plane-information request and one FP query.
        qsizetype mark = s.server.receivedCount();
        // The first position uses a lower-case callsign; the registry and the events use it
        // upper-cased.
        QVERIFY(deliver(s, QStringLiteral("@N:ces5301:2000:1:31.2:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.3:121.3:3000:251:0:0")));
        // Only the first position of a new pilot asks for plane information and the flight plan.
        // The repeat from the same callsign asks nothing.
        QCOMPARE(sentSince(s, mark), (QStringList{"#SBCCA123:CES5301:PIR", "$CQCCA123:SERVER:FP:CES5301"}));
        QCOMPARE(events, (QStringList{"slow|CES5301|250", "slow|CES5301|251"}));
        // There is no type yet, so nothing is added to the simulator.
        QCOMPARE(simulatorCalls(*s.simulator), QStringList{});
        // The airline comes from the callsign's leading letters.
        QCOMPARE(s.manager->remotePilots().value(QStringLiteral("CES5301")).airline, QStringLiteral("CES"));

        // Plane information with a type: added, asked once for the full configuration.
        events.clear();
        mark = s.server.receivedCount();
        // The equipment is upper-cased. The AIRLINE field doesn't replace the callsign's airline,
        // as the "info" events below show.
        QVERIFY(deliver(s, QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=b738:AIRLINE=CSN:LIVERY=swift_b738_default")));
        QVERIFY(deliver(s, QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738")));
        // A second PI with the same type neither adds the aircraft again nor asks for its
        // configuration again, but it still emits "info".
        QCOMPARE(sentSince(s, mark), QStringList{"$CQCCA123:CES5301:ACC:{\"request\":\"full\"}"});
        QCOMPARE(simulatorCalls(*s.simulator), QStringList{"addRemoteAircraft|CES5301"});
        QCOMPARE(events, (QStringList{"info|CES5301|B738|CES", "info|CES5301|B738|CES"}));
        model::RemoteAircraft pilot = s.manager->remotePilots().value(QStringLiteral("CES5301"));
        QCOMPARE(pilot.typeCode, QStringLiteral("B738"));
        // The LIVERY value is kept upper-cased as the model hint.
        QCOMPARE(pilot.modelHint, QStringLiteral("SWIFT_B738_DEFAULT"));
        QCOMPARE(pilot.simState, quint8(model::RemoteAircraft::InSimulator));

        // Positions now move it in the simulator.
        s.simulator->clearCalls();
        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.4:121.3:3000:252:0:0")));
        // The position call's second argument prints as an empty string.
        QCOMPARE(simulatorCalls(*s.simulator), QStringList{"updateRemoteAircraftPosition|CES5301|"});

        // Full configuration, then a lights-only change: merged, not replaced.
        events.clear();
        s.simulator->clearCalls();
        QVERIFY(deliver(s, QStringLiteral("$CQCES5301:CCA123:ACC:") + fullConfiguration));
        QVERIFY(deliver(s, QStringLiteral("$CQCES5301:CCA123:ACC:{\"config\":{\"lights\":{\"strobe_on\":true}}}")));
        // Each ACC payload is emitted as received, and each one pushes a configuration update to
        // the simulator.
        QCOMPARE(events, (QStringList{"config|CES5301|" + fullConfiguration,
                                      "config|CES5301|{\"config\":{\"lights\":{\"strobe_on\":true}}}"}));
        QCOMPARE(simulatorCalls(*s.simulator),
                 (QStringList{"updateRemoteAircraftConfig|CES5301", "updateRemoteAircraftConfig|CES5301"}));
        pilot = s.manager->remotePilots().value(QStringLiteral("CES5301"));
        // The later partial message doesn't clear the full-configuration flag or the gear and
        // ground fields it left out.
        QVERIFY(pilot.hasFullConfiguration);
        QCOMPARE(pilot.configuration.gearDown, std::optional<bool>(true));
        QCOMPARE(pilot.configuration.onGround, std::optional<bool>(true));
        QCOMPARE(pilot.configuration.lights.strobeOn, std::optional<bool>(true));
        QCOMPARE(pilot.configuration.lights.beaconOn, std::optional<bool>()); // the group is replaced whole
        // The aircraft passed with the last config call already holds the merged state, including
        // the gear from the first message.
        QCOMPARE(s.simulator->calls().last().aircraft->configuration.gearDown, std::optional<bool>(true));

        // Deletion removes it from the simulator and the registry.
        events.clear();
        s.simulator->clearCalls();
        QVERIFY(deliver(s, QStringLiteral("#DPCES5301:999")));
        // Removal carries the reason text "Pilot disconnected".
        QCOMPARE(simulatorCalls(*s.simulator), QStringList{"removeRemoteAircraft|CES5301|Pilot disconnected"});
        QCOMPARE(events, QStringList{"pilotDeleted|CES5301"});
        QVERIFY(s.manager->remotePilots().isEmpty());

        // A pilot never added: no removal; our own callsign: voice transmit off.
        events.clear();
        s.simulator->clearCalls();
        QVERIFY(deliver(s, QStringLiteral("@N:N123AB:2000:1:31.2:121.3:3000:0:0:0")));
        // N123AB never got a type, so it was never added: its deletion makes no simulator call but
        // still emits pilotDeleted.
        QVERIFY(deliver(s, QStringLiteral("#DPN123AB:999")));
        // Our own callsign in any letter case emits disableVoiceTransmit before pilotDeleted.
        QVERIFY(deliver(s, QStringLiteral("#DPcca123:999")));
        QCOMPARE(simulatorCalls(*s.simulator), QStringList{});
        QCOMPARE(events, (QStringList{"slow|N123AB|0", "pilotDeleted|N123AB", "disableVoiceTransmit", "pilotDeleted|CCA123"}));
        // No pilot is left with a plane-information request outstanding after the answer and the
        // deletions.
        QVERIFY(probe.pilotInfoRequested().isEmpty());
    }

    void tokenModeAlsoAsksTheFlightPlan()
    {
        Session s;
        QVERIFY(s.connectPilot());
        // Setting token mode after connecting is enough. A pilot first seen afterwards also gets a
        // "#TM…:FP:DLH4:GET" after the usual two requests.
        AppConfig::instance().set(settingKeys::authVatsim, true);
        const qsizetype mark = s.server.receivedCount();
        QVERIFY(deliver(s, QStringLiteral("@N:DLH4:2000:1:31.2:121.3:3000:250:0:0")));
        QCOMPARE(sentSince(s, mark), (QStringList{"#SBCCA123:DLH4:PIR", "$CQCCA123:SERVER:FP:DLH4",
                                                  "#TMCCA123:SERVER:FP:DLH4:GET"}));
    }

    void observerDoesNotSeeItsOwnAircraft()
    {
        Session s;
        s.simulator = std::make_shared<FakeSimulator>();
        // A simulator is attached, so the observer doesn't drop positions for lack of one.
        s.manager->setSimulator(s.simulator);
        QVERIFY(s.connectObserver(QStringLiteral("CCA123A")));
        QStringList events;
        record(s.manager.get(), events);
        for (const char *from : {"CCA123", "CCA12", "CCA123AB"})
            QVERIFY(deliver(s, QStringLiteral("@N:%1:2000:1:31.2:121.3:3000:10:0:0").arg(from)));
        QVERIFY(deliver(s, QStringLiteral("#STCCA123:31.2:121.3:3000.00:0.00:0:0.00")));
        // The slow position from CCA123, the observer's callsign without its trailing A, is
        // dropped. CCA12 and CCA123AB pass. The "#ST" from CCA123 still arrives as a fast update
        // with zero velocities.
        QCOMPARE(events, (QStringList{"slow|CCA12|10", "slow|CCA123AB|10", "fast|CCA123|0,0,0|0,0,0"}));
    }

    void positionsWithoutSimulatorAreIgnored()
    {
        Session s;
        QVERIFY(s.connectObserver());
        QStringList events;
        record(s.manager.get(), events);
        QVERIFY(deliver(s, QStringLiteral("@N:DLH4:2000:1:31.2:121.3:3000:250:0:0")));
        // Without a simulator, slow and fast positions emit nothing and register no pilot.
        QVERIFY(deliver(s, QStringLiteral("^DLH4:31.2:121.3:3000.00:10.00:0:1.0:0.0:1.0:0.0:0.0:0.0:0.00")));
        QCOMPARE(events, QStringList{});
        QVERIFY(s.manager->remotePilots().isEmpty());
    }

    void fastPositionGroundSpeed_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("groundSpeed");
        QTest::addColumn<QString>("event");
        // The horizontal components are x=3 and z=4, so sqrt(9+16)=5 m/s, and 5 × 1.943844 =
        // 9.71922 kt. The vertical y=1 doesn't count.
        QTest::newRow("3-4-5") << "^DLH4:31.2:121.3:3000.00:10.00:0:3.0:1.0:4.0:0.1:0.2:0.3:1.50" << 9.71922
                               << "fast|DLH4|3,1,4|0.1,0.2,0.3";
        // sqrt(0.03²+0.03²) ≈ 0.042 m/s is about 0.08 kt. This crawl keeps the 250 from the slow
        // position instead of replacing it.
        QTest::newRow("slow crawl keeps") << "^DLH4:31.2:121.3:3000.00:10.00:0:0.03:0.0:0.03:0.0:0.0:0.0:0.00" << 250.0
                                          << "fast|DLH4|0.03,0,0.03|0,0,0";
        QTest::newRow("stopped zeroes") << "#STDLH4:31.2:121.3:3000.00:0.00:0:0.00" << 0.0 << "fast|DLH4|0,0,0|0,0,0";
        // 500 m/s is about 972 kt, which is limited to 900. An "#SL" line with fast-format fields
        // gives the same velocity event.
        QTest::newRow("capped") << "#SLDLH4:31.2:121.3:3000.00:10.00:0:500.0:0.0:0.0:0.0:0.0:0.0:0.00" << 900.0
                                << "fast|DLH4|500,0,0|0,0,0";
    }

    void fastPositionGroundSpeed()
    {
        QFETCH(QString, line);
        QFETCH(double, groundSpeed);
        QFETCH(QString, event);
        Session s;
        QVERIFY(s.connectPilot());
        // The slow position creates the pilot with ground speed 250 before the line under test.
        QVERIFY(deliver(s, QStringLiteral("@N:DLH4:2000:1:31.2:121.3:3000:250:0:0")));
        QStringList events;
        record(s.manager.get(), events);
        QVERIFY(deliver(s, line));
        QCOMPARE(events, QStringList{event});
        const model::RemoteAircraft pilot = s.manager->remotePilots().value(QStringLiteral("DLH4"));
        // Each row, the "#ST" included, marks fast data as seen.
        QVERIFY(pilot.fastDataSeen);
        QVERIFY2(qAbs(pilot.groundSpeed - groundSpeed) < 1e-6, qPrintable(QString::number(pilot.groundSpeed)));
    }

    void flightPlans()
    {
        Session s;
        QVERIFY(s.connectPilot());
        QStringList events;
        record(s.manager.get(), events);
        s.simulator->clearCalls();
        // The type B744 is taken from "H/B744/L", and the airline DLH from the callsign. A flight
        // plan alone emits "info" and adds the aircraft.
        QVERIFY(deliver(s, QStringLiteral("$FPDLH4:*A:I:H/B744/L:480:EDDF:1200:0:FL350:ZSPD:11:0:13:0:ZSSS::route")));
        QCOMPARE(events, QStringList{"info|DLH4|B744|DLH"});
        // Added, then (the type changed from none) its configuration refreshed.
        QCOMPARE(simulatorCalls(*s.simulator), (QStringList{"addRemoteAircraft|DLH4", "updateRemoteAircraftConfig|DLH4"}));
        s.simulator->clearCalls();
        QVERIFY(deliver(s, QStringLiteral("$FPDLH4:*A:I:b744:480:EDDF:1200:0:FL350:ZSPD:11:0:13:0:ZSSS::route")));
        QCOMPARE(simulatorCalls(*s.simulator), QStringList{}); // same type in other letters
        QVERIFY(deliver(s, QStringLiteral("$FPDLH4:*A:I:A359:480:EDDF:1200:0:FL350:ZSPD:11:0:13:0:ZSSS::route")));
        // A real type change refreshes the configuration without adding the aircraft again.
        QCOMPARE(simulatorCalls(*s.simulator), QStringList{"updateRemoteAircraftConfig|DLH4"});
        events.clear();
        // An empty aircraft field emits nothing and keeps the last type.
        QVERIFY(deliver(s, QStringLiteral("$FPDLH4:*A:I::480:EDDF:1200:0:FL350:ZSPD:11:0:13:0:ZSSS::route")));
        QCOMPARE(events, QStringList{});
        QCOMPARE(s.manager->remotePilots().value(QStringLiteral("DLH4")).typeCode, QStringLiteral("A359"));
    }

    void textUtilities()
    {
        // Empty gives "ZZZZ". Types are upper-cased and cut to four characters; shorter codes stay
        // as they are.
        QCOMPARE(NetworkManager::normalizeTypeCode(QString()), QStringLiteral("ZZZZ"));
        QCOMPARE(NetworkManager::normalizeTypeCode(QStringLiteral("B7")), QStringLiteral("B7"));
        QCOMPARE(NetworkManager::normalizeTypeCode(QStringLiteral("XYZ12345")), QStringLiteral("XYZ1"));
        QCOMPARE(NetworkManager::normalizeTypeCode(QStringLiteral("a320")), QStringLiteral("A320"));
        // The input is trimmed and upper-cased, giving three leading letters. N123AB and B1234
        // give an empty airline.
        QCOMPARE(NetworkManager::airlineFromCallsign(QStringLiteral(" ces5301")), QStringLiteral("CES"));
        QCOMPARE(NetworkManager::airlineFromCallsign(QStringLiteral("N123AB")), QString());
        QCOMPARE(NetworkManager::airlineFromCallsign(QStringLiteral("B1234")), QString());
        // The type is the part between the slashes, or the text before a slash or hyphen, cut to
        // four characters. Blank input gives an empty result.
        for (const auto &[in, out] : {std::pair{"H/B744/L", "B744"}, {"B738/L", "B738"}, {"A320-200", "A320"},
                                      {"CONCORDE", "CONC"}, {"/H/B77W", "B77W"}, {"  ", ""}})
            QCOMPARE(NetworkManager::typeCodeFromFlightPlanAircraft(QString::fromLatin1(in)), QString::fromLatin1(out));
        // The key is trimmed and upper-cased; the value is only trimmed. An empty key gives an
        // empty pair.
        QCOMPARE(NetworkManager::splitKeyValue(QStringLiteral(" callsign = cca1 ")),
                 (std::pair<QString, QString>{"CALLSIGN", "cca1"}));
        QCOMPARE(NetworkManager::splitKeyValue(QStringLiteral("=x")), (std::pair<QString, QString>{}));
    }

    void queriesAndAnswers_data()
    {
        QTest::addColumn<QStringList>("incoming");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QStringList>("events");
        const QString caps = QStringLiteral("VERSION=1:ATCINFO=1:MODELDESC=1:ACCONFIG=1:VISUPDATE=1");
        // A CAPS query is answered with the capability list to the sender as spelled. Only a
        // pilot's query also emits capsRequest.
        QTest::newRow("caps from server") << QStringList{"$CQserver:CCA123:CAPS"}
                                          << QStringList{"$CRCCA123:server:CAPS:" + caps} << QStringList{};
        QTest::newRow("caps from pilot") << QStringList{"$CQdlh4:CCA123:CAPS"} << QStringList{"$CRCCA123:dlh4:CAPS:" + caps}
                                         << QStringList{"capsRequest|dlh4"};
        // The test body sets COM1 to 118005, which is answered as "118.005".
        QTest::newRow("com1") << QStringList{"$CQZSSS_TWR:CCA123:C?"} << QStringList{"$CRCCA123:ZSSS_TWR:C?:118.005"}
                              << QStringList{};
        QTest::newRow("real name") << QStringList{"$CQZSSS_TWR:CCA123:RN"}
                                   << QStringList{"$CRCCA123:ZSSS_TWR:RN:Li Lei ZSPD:1"} << QStringList{};
        QTest::newRow("inf from a pilot") << QStringList{"$CQDLH4:CCA123:INF"} << QStringList{} << QStringList{};
        // The server's "N" decides. The later "Y" from a pilot doesn't confirm the controller, so
        // its INF gets no answer, though validAtc is emitted.
        QTest::newRow("inf from an unconfirmed controller")
            << QStringList{"$CRSERVER:CCA123:ATC:N:ZSSS_TWR", "$CRDLH4:CCA123:ATC:Y:ZSSS_TWR", "$CQZSSS_TWR:CCA123:INF"}
            << QStringList{} << QStringList{"validAtc|ZSSS_TWR"};
        // A confirmation in lower case still matches the upper-case query, so the controller gets
        // the "#TM" info text.
        QTest::newRow("inf from a confirmed controller")
            << QStringList{"$CRSERVER:CCA123:ATC:Y:zsss_twr", "$CQZSSS_TWR:CCA123:INF"}
            << QStringList{"#TMCCA123:ZSSS_TWR:TARN Client *"} << QStringList{"validAtc|ZSSS_TWR"};
        QTest::newRow("inf from server") << QStringList{"$CQSERVER:CCA123:INF"}
                                         << QStringList{"#TMCCA123:SERVER:TARN Client *"} << QStringList{};
        // An IP answer from a pilot is ignored; ownIpAddress is checked below as 127.0.0.1.
        QTest::newRow("ip from a pilot") << QStringList{"$CRDLH4:CCA123:IP:6.6.6.6"} << QStringList{} << QStringList{};
        // Ping echoes the sender's value back.
        QTest::newRow("ping") << QStringList{"$PISERVER:CCA123:1702550000"} << QStringList{"$POCCA123:SERVER:1702550000"}
                              << QStringList{};
        // The challenge answer is compared by prefix only.
        QTest::newRow("challenge") << QStringList{"$ZCSERVER:CCA123:0123456789abcdef"} << QStringList{"$ZRCCA123:SERVER:*"}
                                   << QStringList{};
        // A plane-information request is answered with our own equipment and airline.
        QTest::newRow("plane information request") << QStringList{"#SBDLH4:CCA123:PIR"}
                                                   << QStringList{"#SBCCA123:DLH4:PI:GEN:EQUIPMENT=B738:AIRLINE=CCA"}
                                                   << QStringList{};
        // An RN answer without a name emits nothing. Mute "1" emits mute|1.
        QTest::newRow("answers") << QStringList{"$CRZSSS_TWR:CCA123:RN:Zhang San:1", "$CRDLH4:CCA123:CAPS:VERSION=1:ACCONFIG=1",
                                                "$CRZSSS_TWR:CCA123:RN", "#MUSERVER:CCA123:1"}
                                 << QStringList{}
                                 << QStringList{"realName|ZSSS_TWR|Zhang San", "caps|DLH4|VERSION=1:ACCONFIG=1", "mute|1"};
        // The request keeps the lower-case callsign. "T" lines are collected, and an empty one is
        // skipped. "Z" becomes a logoff line. The first "E" emits the lot; the second "E" and the
        // station never asked emit nothing.
        QTest::newRow("atis") << QStringList{"#ATIS", "$CRZSSS_TWR:CCA123:ATIS:T:ZSSS TWR", "$CRzsss_twr:CCA123:ATIS:T:INFO A",
                                             "$CRZSSS_TWR:CCA123:ATIS:T", "$CRZSSS_TWR:CCA123:ATIS:Z:1400z",
                                             "$CRZSSS_TWR:CCA123:ATIS:E:4", "$CRZSSS_TWR:CCA123:ATIS:E:4",
                                             "$CRZSSS_APP:CCA123:ATIS:T:never asked"}
                              << QStringList{"$CQCCA123:zsss_twr:ATIS"}
                              << QStringList{"atis|ZSSS_TWR|ZSSS TWR/INFO A/Estimated logoff time: 1400z"};
        // The server's answer uses CALLSIGN= and AIRCRAFT= pairs. The callsign is upper-cased, and
        // the second, malformed answer is ignored.
        QTest::newRow("flight plan answer from server")
            << QStringList{"$CRSERVER:CCA123:FP:CALLSIGN=ces501:AIRCRAFT=B738", "$CRSERVER:CCA123:FP:not a callsign!:B738"}
            << QStringList{"$CQCCA123:CES501:ACC:{\"request\":\"full\"}"} << QStringList{"info|CES501|B738|CES"};
        // A pilot's own answer carries the type in the fourth field as flight-plan aircraft text.
        QTest::newRow("flight plan answer from the pilot") << QStringList{"$CRCES501:CCA123:FP:X:B744/L"}
                                                           << QStringList{"$CQCCA123:CES501:ACC:{\"request\":\"full\"}"}
                                                           << QStringList{"info|CES501|B744|CES"};
        // A full request is emitted as a config event with its payload and gets no reply.
        QTest::newRow("full configuration request")
            << QStringList{"$CQCES501:CCA123:ACC:{\"request\":\"full\"}"} << QStringList{}
            << QStringList{"config|CES501|{\"request\":\"full\"}"};
    }

    void queriesAndAnswers()
    {
        QFETCH(QStringList, incoming);
        QFETCH(QStringList, replies);
        QFETCH(QStringList, events);
        Session s;
        QVERIFY(s.connectPilot());
        model::RadioStackState r;
        r.com1Frequency = 118005;
        emit s.simulator->radioStackStateChanged(r);
        QStringList seen;
        record(s.manager.get(), seen);
        const qsizetype mark = s.server.receivedCount();
        for (const QString &line : incoming) {
            // "#ATIS" is a marker for calling requestControllerAtis instead of delivering a line.
            if (line == QStringLiteral("#ATIS"))
                s.manager->requestControllerAtis(QStringLiteral("zsss_twr"));
            else
                QVERIFY(deliver(s, line));
        }
        const QStringList sent = sentSince(s, mark);
        QCOMPARE(sent.size(), replies.size());
        for (qsizetype i = 0; i < replies.size(); ++i) {
            const QString &expected = replies.at(i);
            // An expected reply ending in "*" only has to match up to the star.
            if (expected.endsWith(u'*'))
                QVERIFY2(sent.at(i).startsWith(expected.chopped(1)), qPrintable(sent.at(i)));
            else
                QCOMPARE(sent.at(i), expected);
        }
        QCOMPARE(seen, events);
        // Every row also checks the address reported for the local connection.
        QCOMPARE(s.manager->ownIpAddress(), QStringLiteral("127.0.0.1"));
    }

    void infoAnswerText()
    {
        Session s;
        QVERIFY(s.connectObserver());
        const qsizetype mark = s.server.receivedCount();
        QVERIFY(deliver(s, QStringLiteral("$CQSERVER:OBS_1:INF")));
        // The INF text carries the client version and PID, then the real name and base, then IP,
        // machine id, FS_VER=Observer for an observer, and zero position fields.
        QCOMPARE(sentSince(s, mark),
                 QStringList{QStringLiteral("#TMOBS_1:SERVER:TARN Client 1.0.0-beta.0 PID=1234567 (Li Lei ZSPD) "
                                            "IP=127.0.0.1 SYS_UID=%1 FS_VER=Observer LT=0 LO=0 AL=0")
                                 .arg(QString::fromUtf8(QSysInfo::machineUniqueId()))});
    }

    void atisShownInTheSimulator()
    {
        Session s;
        QVERIFY(s.connectPilot());
        // A simulator request for station info sends an ATIS query to that station.
        emit s.simulator->requestStationInfo(QStringLiteral("ZSSS_TWR")); // asked from the simulator
        QVERIFY(s.waitForLine(QStringLiteral("$CQCCA123:ZSSS_TWR:ATIS")));
        s.simulator->clearCalls();
        QVERIFY(deliver(s, QStringLiteral("$CRZSSS_TWR:CCA123:ATIS:T:INFO A")));
        QVERIFY(deliver(s, QStringLiteral("$CRZSSS_TWR:CCA123:ATIS:E:1")));
        // The station header and each "T" line become notifications; "E" ends the sequence.
        QCOMPARE(simulatorCalls(*s.simulator), (QStringList{"showNotification|ZSSS_TWR ATIS:|16753920",
                                                            "showNotification|INFO A|16753920"}));
    }

    void controllers()
    {
        Session s;
        QVERIFY(s.connectPilot());
        QStringList events;
        record(s.manager.get(), events);
        // The frequency field 18700 is reported as 118700, and the callsign is kept as sent.
        QVERIFY(deliver(s, QStringLiteral("%zsss_twr:18700:4:50:5:31.19:121.33:0")));
        // The controller deletion arrives upper-cased.
        QVERIFY(deliver(s, QStringLiteral("%ZSSS_DEL::4:50:5:31.19:121.33:0"))); // no frequency: dropped
        QVERIFY(deliver(s, QStringLiteral("#DAzsss_twr:999")));
        QCOMPARE(events, (QStringList{"controller|zsss_twr|118700|31.19|121.33", "controllerDeleted|ZSSS_TWR"}));
    }

    void registryEndsWithTheSession()
    {
        Session s;
        QVERIFY(s.connectPilot());
        QVERIFY(deliver(s, QStringLiteral("@N:DLH4:2000:1:31.2:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("#SBDLH4:CCA123:PI:GEN:EQUIPMENT=A320")));
        NetworkManagerProbe probe(*s.manager);
        // After a PI with a type, a full-configuration request is pending.
        QVERIFY(!probe.fullConfigurationRequested().isEmpty());
        // Disconnecting clears the registry and both pending-request sets.
        s.manager->disconnectFromNetwork();
        QVERIFY(s.manager->remotePilots().isEmpty());
        QVERIFY(probe.pilotInfoRequested().isEmpty());
        QVERIFY(probe.fullConfigurationRequested().isEmpty());
    }

    void newSimulatorGetsEveryKnownPilot()
    {
        Session s;
        QVERIFY(s.connectPilot());
        QVERIFY(deliver(s, QStringLiteral("@N:DLH4:2000:1:31.2:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("#SBDLH4:CCA123:PI:GEN:EQUIPMENT=A320")));
        QVERIFY(deliver(s, QStringLiteral("$CQDLH4:CCA123:ACC:") + fullConfiguration));
        QVERIFY(deliver(s, QStringLiteral("@N:AFR5:2000:1:31.2:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("#SBAFR5:CCA123:PI:GEN:EQUIPMENT=B744")));
        // Only pilots with a type are added to a new simulator, so N123AB is skipped.
        QVERIFY(deliver(s, QStringLiteral("@N:N123AB:2000:1:31.2:121.3:3000:250:0:0"))); // no type yet
        auto next = std::make_shared<FakeSimulator>();
        s.manager->setSimulator(next);
        QStringList calls = simulatorCalls(*next);
        calls.sort();
        // The calls are sorted because the order across pilots is not fixed.
        QCOMPARE(calls, (QStringList{"addRemoteAircraft|AFR5", "addRemoteAircraft|DLH4", "updateRemoteAircraftConfig|DLH4"}));
        const QStringList order = simulatorCalls(*next);
        // A pilot's configuration update comes right after its add.
        QCOMPARE(order.indexOf(QStringLiteral("updateRemoteAircraftConfig|DLH4")),
                 order.indexOf(QStringLiteral("addRemoteAircraft|DLH4")) + 1);
    }
};

QTEST_GUILESS_MAIN(TestRemotePilotsAndQueries)
#include "tst_RemotePilotsAndQueries.moc"

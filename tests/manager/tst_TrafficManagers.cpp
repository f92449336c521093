// The aircraft manager, the controller manager and the own-aircraft
// configuration manager, driven by the network manager's signals and lines.

#include "core/AppConfig.h"
#include "manager/AircraftManager.h"
#include "manager/ControllerManager.h"
#include "manager/SessionFixture.h"
#include "manager/UserAircraftManager.h"
#include "model/AircraftConfigurationMessage.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace tarn;
using namespace Qt::StringLiterals;
using namespace tarn::test;
using manager::AircraftManager;
using manager::ControllerManager;
using manager::NetworkManager;
using manager::UserAircraftManager;
using model::RemoteAircraft;

namespace {

// Flattens the fake simulator's call log into "operation|arg|arg" strings so tests can compare
// calls as plain lists. Altitude, altitude-correction, heartbeat and notification calls are
// dropped because they come with most updates and would hide the adds, removals and configuration
// updates under test. Only QString and Int arguments are kept, so structured arguments such as
// aircraft records never appear in the strings.
QStringList trafficCalls(const FakeSimulator &sim)
{
    QStringList calls;
    for (const auto &call : sim.calls()) {
        const QString &op = call.operation;
        // Any operation ending in AltitudeFeet is skipped, not just one name, so every altitude
        // variant is filtered out together.
        if (op.endsWith(QStringLiteral("AltitudeFeet")) || op == QStringLiteral("correctRemoteAltitude")
            || op == QStringLiteral("remoteAircraftHeartbeat") || op == QStringLiteral("showNotification"))
            continue;
        QStringList parts{op};
        for (const QVariant &v : call.arguments)
            if (v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::Int)
                parts << v.toString();
        calls << parts.join('|');
    }
    return calls;
}

// What CCA123 sends a pilot at its first position: capabilities asked and
// given, plane information and flight plan asked.
QStringList firstContactQueries(const QString &callsign)
{
    // Order matters: sentSince yields lines in sending order, and QCOMPARE checks the lists
    // element by element.
    return {u"$CQCCA123:%1:CAPS"_s.arg(callsign),
            u"$CRCCA123:%1:CAPS:VERSION=1:ATCINFO=1:MODELDESC=1:ACCONFIG=1:VISUPDATE=1"_s.arg(callsign),
            u"#SBCCA123:%1:PIR"_s.arg(callsign), u"$CQCCA123:SERVER:FP:%1"_s.arg(callsign)};
}

// Only the latitude varies between positions, so a test can tell which position reached the
// simulator by its latitude alone.
model::AircraftVisualState at(double latitude)
{
    model::AircraftVisualState s;
    s.latitude = latitude;
    s.longitude = 121.3;
    s.altitude = 3000;
    return s;
}

// A full configuration (is_full_data true) with gear down, beacon and nav lights on, and on
// ground. Tests send it to complete a record and to check what a later partial message keeps or
// replaces.
const QString full = QStringLiteral("{\"config\":{\"gear_down\":true,\"is_full_data\":true,\"lights\":{\"beacon_on\":true,"
                                    "\"nav_on\":true},\"on_ground\":true}}");

// Managers on a session, created before the simulator is bound (as the session
// lifecycle does), with a manual clock.
struct Traffic {
    // Every manager is built on the session's network manager and given the same manual clock, so
    // clock.advance() alone decides when stale, retry and sweep limits are crossed. The simulator
    // is bound last, so the managers must reach it through the network manager's binding.
    Traffic()
    {
        aircraft = std::make_unique<AircraftManager>(s.manager);
        controllers = std::make_unique<ControllerManager>(s.manager);
        own = std::make_unique<UserAircraftManager>(s.manager);
        aircraft->setClock(&clock);
        controllers->setClock(&clock);
        s.manager->setClock(&clock);
        s.bindLiveSimulator();
    }
    // Releases the managers newest first while the session and clock they point to are still
    // alive.
    ~Traffic()
    {
        own.reset();
        controllers.reset();
        aircraft.reset();
    }
    NetworkManager *nm() { return s.manager.get(); }
    FakeSimulator &sim() { return *s.simulator; }

    // Declared before the clock and managers, so it is destroyed after them.
    Session s;
    // Shared by pointer with two managers and the network manager, so it must outlive them; its
    // declaration order guarantees that.
    ManualClock clock;
    std::unique_ptr<AircraftManager> aircraft;
    std::unique_ptr<ControllerManager> controllers;
    std::unique_ptr<UserAircraftManager> own;
};

} // namespace

// A Qt Test class: each private slot is one test, and init() runs before every one of them.
class TestTrafficManagers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { sessionEnvironment(); }
    // Resets this setting before each test, so every test starts with it off whatever an earlier
    // test changed.
    void init() { AppConfig::instance().set(settingKeys::authVatsim, false); }

    // --- aircraft manager ---

    void firstPositionAsksThePilot()
    {
        // connectPilot must succeed before the pilot sends anything; without a connection no
        // queries would be written to the server.
        Traffic t;
        QVERIFY(t.s.connectPilot());
        // Lines the server already received (the connection's own) are below mark, so sentSince
        // returns only what the positions caused.
        const qsizetype mark = t.s.server.receivedCount();
        // Two positions for one callsign yield the four first-contact queries once: only the first
        // position asks.
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("DLH4"), at(31.2), 0.0);
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("DLH4"), at(31.3), 0.0);
        // A server line delivered after the emits and before sent lines are read; the same step is
        // used before each sentSince check here.
        QVERIFY(deliver(t.s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QCOMPARE(sentSince(t.s, mark),
firstContactQueries(QStringLiteral("DLH4")));
        // A capabilities answer announcing configurations asks for the full one.
        const qsizetype mark2 = t.s.server.receivedCount();
        // Only the answer listing ACCONFIG=1 triggers the full-configuration request; the second
        // answer, without it, adds nothing, so exactly one ACC line is expected.
        emit t.nm()->capabilitiesResponseReceived(QStringLiteral("DLH4"), QStringLiteral("VERSION=1:ACCONFIG=1"));
        emit t.nm()->capabilitiesResponseReceived(QStringLiteral("DLH4"), QStringLiteral("VERSION=1"));
        QVERIFY(deliver(t.s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QCOMPARE(sentSince(t.s, mark2), QStringList{"$CQCCA123:DLH4:ACC:{\"request\":\"full\"}"});
    }

    void addedWhenComplete()
    {
        Traffic t;
        // Adds stay unconfirmed, so the record remains AddRequested and the retry after the time
        // limit can be observed.
        t.sim().setConfirmAdds(false);
        t.sim().clearCalls();
        // Ground speed 0.6 counts as moving here. The next slow position, at 0.5, no longer counts
        // as moving, and that is what lets the add go out without fast data.
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("DLH4"), at(31.1), 0.6); // creates the record
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("DLH4"), at(31.2), 0.6);
        emit t.nm()->aircraftInfoReceived(QStringLiteral("DLH4"), QStringLiteral("A320"), QStringLiteral("DLH"));
        emit t.nm()->aircraftConfigurationInfoReceived(QStringLiteral("DLH4"),
                                                       QStringLiteral("{\"config\":{\"gear_down\":false}}"));
        // A partial configuration arriving before any full one is not stored: gearDown stays
        // unset.
        QCOMPARE(t.aircraft->find(QStringLiteral("DLH4"))->configuration.gearDown, std::optional<bool>());
        // The full configuration is passed to the simulator as an update at once, even though the
        // aircraft is not added yet.
        emit t.nm()->aircraftConfigurationInfoReceived(QStringLiteral("DLH4"), full);
        QCOMPARE(trafficCalls(t.sim()), QStringList{"updateRemoteAircraftConfig|DLH4"}); // moving, no fast data: waits
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("DLH4"), at(31.3), 0.5);
        // The add is followed in the same pass by a configuration update, so a newly offered
        // aircraft receives the stored configuration straight away.
        QCOMPARE(trafficCalls(t.sim()),
                 (QStringList{"updateRemoteAircraftConfig|DLH4", "addRemoteAircraft|DLH4", "updateRemoteAircraftConfig|DLH4"}));
        const RemoteAircraft *record = t.aircraft->find(QStringLiteral("DLH4"));
        QCOMPARE(record->simState, quint8(RemoteAircraft::AddRequested));
        // The add carried the latest position, not the first.
        QCOMPARE(t.sim().callsOf(QStringLiteral("addRemoteAircraft")).at(0).aircraft->visualState.latitude, 31.3);

        // A strobe-only change replaces the lights group, keeps the rest.
        emit t.nm()->aircraftConfigurationInfoReceived(QStringLiteral("DLH4"),
                                                       QStringLiteral("{\"config\":{\"lights\":{\"strobe_on\":true}}}"));
        // A partial message replaces a whole group: the lights group now holds only strobe, so
        // navOn from the full message is gone, while gearDown outside that group is kept.
        record = t.aircraft->find(QStringLiteral("DLH4"));
        QCOMPARE(record->configuration.lights.strobeOn, std::optional<bool>(true));
        QCOMPARE(record->configuration.lights.navOn, std::optional<bool>());
        QCOMPARE(record->configuration.gearDown, std::optional<bool>(true));

        // No confirmation: offered again after 10 s, not in the same pass.
        t.sim().clearCalls();
        // Exactly 10000 ms after the add, the request still counts as pending.
        t.clock.advance(10000);
        emit t.nm()->aircraftInfoReceived(QStringLiteral("DLH4"), QStringLiteral("A320"), QStringLiteral("DLH"));
        QCOMPARE(t.aircraft->find(QStringLiteral("DLH4"))->simState, quint8(RemoteAircraft::AddRequested));
        // At 10001 ms the record falls back to WaitingToBeAdded. That same pass sends nothing, so
        // the re-add comes only from the next event that re-checks the record.
        t.clock.advance(1);
        emit t.nm()->aircraftInfoReceived(QStringLiteral("DLH4"), QStringLiteral("A320"), QStringLiteral("DLH"));
        QCOMPARE(t.aircraft->find(QStringLiteral("DLH4"))->simState, quint8(RemoteAircraft::WaitingToBeAdded));
        QCOMPARE(trafficCalls(t.sim()), QStringList{});
        emit t.nm()->aircraftInfoReceived(QStringLiteral("DLH4"), QStringLiteral("A320"), QStringLiteral("DLH"));
        QCOMPARE(trafficCalls(t.sim()), (QStringList{"addRemoteAircraft|DLH4", "updateRemoteAircraftConfig|DLH4"}));

        // Confirmation, then a configuration: an update, never a second add.
        emit t.sim().aircraftAddedToSim(QStringLiteral("DLH4"));
        QCOMPARE(t.aircraft->find(QStringLiteral("DLH4"))->simState, quint8(RemoteAircraft::InSimulator));
        t.sim().clearCalls();
        emit t.nm()->aircraftConfigurationInfoReceived(QStringLiteral("DLH4"), full);
        QCOMPARE(trafficCalls(t.sim()), QStringList{"updateRemoteAircraftConfig|DLH4"});
    }

    void fastDataMakesAMovingPilotReady()
    {
        Traffic t;
        t.sim().clearCalls();
        // Ground speed 180 is clearly moving, so type and full configuration alone are not enough
        // to add.
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("AFR5"), at(31.1), 180.0);
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("AFR5"), at(31.2), 180.0);
        emit t.nm()->aircraftInfoReceived(QStringLiteral("AFR5"), QStringLiteral("B744"), QStringLiteral("AFR"));
        emit t.nm()->aircraftConfigurationInfoReceived(QStringLiteral("AFR5"), full);
        QCOMPARE(t.sim().callsOf(QStringLiteral("addRemoteAircraft")).size(), 0);
        // A fast position goes to the simulator at once, even before the aircraft is added.
        emit t.nm()->fastPositionUpdateReceived(QStringLiteral("AFR5"), at(31.4), {}, {});
        QCOMPARE(t.sim().callsOf(QStringLiteral("updateRemoteAircraftFastPosition")).size(), 1);
        // With fast data seen, the next slow position completes readiness and triggers the single
        // add.
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("AFR5"), at(31.5), 180.0);
        QCOMPARE(t.sim().callsOf(QStringLiteral("addRemoteAircraft")).size(), 1);
        // The simulator confirms (queued, as a bridge does).
        QTRY_COMPARE(t.aircraft->find(QStringLiteral("AFR5"))->simState, quint8(RemoteAircraft::InSimulator));
    }

    void registryAddConfirmsTheRecord()
    {
        Traffic t;
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("CES501"), at(31.2), 0.0);
        // The simulator reports the add before the manager asked for one; the record is still
        // taken as InSimulator.
        emit t.sim().aircraftAddedToSim(QStringLiteral("CES501")); // added first by the registry
        QCOMPARE(t.aircraft->find(QStringLiteral("CES501"))->simState, quint8(RemoteAircraft::InSimulator));
        t.sim().clearCalls();
        // Because the record is already InSimulator, info and configuration give only a
        // configuration update and no add.
        emit t.nm()->aircraftInfoReceived(QStringLiteral("CES501"), QStringLiteral("A320"), QStringLiteral("CES"));
        emit t.nm()->aircraftConfigurationInfoReceived(QStringLiteral("CES501"), full);
        QCOMPARE(trafficCalls(t.sim()), QStringList{"updateRemoteAircraftConfig|CES501"});
    }

    // An aircraft the simulator reports added for a pilot without a record
    // (the registry acted on an answer alone) is kept as heard from now: the
    // stale sweep takes it out unless positions follow, and its first position
    // asks the pilot as any first position does.
    void simulatorAddWithoutARecord()
    {
        Traffic t;
        // Removals stay unconfirmed, so the stale removal of GHOST1 is visible as a call while its
        // record remains.
        t.sim().setConfirmRemovals(false);
        // Without a network connection no record is created for an aircraft the simulator reports.
        emit t.sim().aircraftAddedToSim(QStringLiteral("GHOST1")); // no connection: the traffic is gone anyway
        QVERIFY(!t.aircraft->find(QStringLiteral("GHOST1")));

        QVERIFY(t.s.connectPilot());
        // Once connected, both reported aircraft get records at clock 0, already InSimulator.
        emit t.sim().aircraftAddedToSim(QStringLiteral("GHOST1"));
        emit t.sim().aircraftAddedToSim(QStringLiteral("KLM9"));
        QVERIFY(t.aircraft->find(QStringLiteral("GHOST1")));
        QCOMPARE(t.aircraft->find(QStringLiteral("GHOST1"))->simState, quint8(RemoteAircraft::InSimulator));

        // KLM9 is heard at 10000 ms; GHOST1 stays last heard at 0.
        t.clock.advance(10000);
        const qsizetype mark = t.s.server.receivedCount();
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("KLM9"), at(31.2), 0.0);
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("KLM9"), at(31.3), 0.0);
        QVERIFY(deliver(t.s, QStringLiteral("$SFSERVER:NOBODY:0")));
        // A record created by the simulator still gets the first-contact queries at its first
        // network position.
        QCOMPARE(sentSince(t.s, mark),
firstContactQueries(QStringLiteral("KLM9")));
        t.sim().clearCalls();
        // At 15000 ms GHOST1 has been silent exactly 15 s and is kept; at 15001 ms it is removed
        // as Stale. KLM9, heard 5001 ms earlier, stays InSimulator.
        t.clock.advance(5000);
        t.aircraft->removeStaleAircraft();
        QCOMPARE(trafficCalls(t.sim()), QStringList{});
        t.clock.advance(1);
        t.aircraft->removeStaleAircraft();
        QCOMPARE(trafficCalls(t.sim()), QStringList{"removeRemoteAircraft|GHOST1|Stale"});
        QCOMPARE(t.aircraft->find(QStringLiteral("KLM9"))->simState, quint8(RemoteAircraft::InSimulator));
    }

    void staleDeletedAndDisconnected()
    {
        Traffic t;
        t.sim().setConfirmRemovals(false);
        // DLH4 is heard at 0 and AFR5 at 5000, so at 15000 DLH4 has been silent exactly 15 s and
        // AFR5 10 s.
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("DLH4"), at(31.2), 0.0);
        t.clock.advance(5000);
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("AFR5"), at(31.2), 0.0);
        t.sim().clearCalls();
        // Silence of exactly 15 s is not stale; the limit is crossed only one millisecond later.
        t.clock.advance(10000); // DLH4 silent for exactly 15 s
        t.aircraft->removeStaleAircraft();
        QCOMPARE(trafficCalls(t.sim()), QStringList{});
        t.clock.advance(1);
        t.aircraft->removeStaleAircraft();
        QCOMPARE(trafficCalls(t.sim()), QStringList{"removeRemoteAircraft|DLH4|Stale"});
        // The removal was never confirmed, so the next sweep asks again, making two removal calls.
        t.aircraft->removeStaleAircraft(); // never confirmed: asked again
        QCOMPARE(trafficCalls(t.sim()).size(), 2);

        // Deletion of an aircraft the simulator holds asks for removal but keeps
        // the record until the simulator confirms.
        t.sim().clearCalls();
        emit t.sim().aircraftAddedToSim(QStringLiteral("AFR5")); // added by the registry
        // (which has not taken it out itself)
        emit t.nm()->pilotDeleted(QStringLiteral("AFR5"), false);
        // Deleting an unknown callsign has no effect on the simulator.
        emit t.nm()->pilotDeleted(QStringLiteral("UNKNOWN"), false);
        QCOMPARE(trafficCalls(t.sim()), QStringList{"removeRemoteAircraft|AFR5|Deleted"});
        // A configuration on its way when the pilot left changes nothing in the simulator.
        emit t.nm()->aircraftConfigurationInfoReceived(QStringLiteral("AFR5"), full);
        QCOMPARE(trafficCalls(t.sim()), QStringList{"removeRemoteAircraft|AFR5|Deleted"});
        // The record is still kept and updated by positions: groundSpeed becomes 3.0, and the
        // count of 2 is AFR5 plus the unconfirmed stale DLH4.
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("AFR5"), at(40.0), 3.0);
        QCOMPARE(t.aircraft->aircraft().size(), 2);
        QCOMPARE(t.aircraft->find(QStringLiteral("AFR5"))->groundSpeed, 3.0);
        // The simulator's removal confirmation is what finally drops AFR5's record.
        emit t.sim().aircraftRemovedFromSim(QStringLiteral("AFR5"));
        QCOMPARE(t.aircraft->aircraft().size(), 1);
        // One the simulator never held has nothing to wait for: dropped at once.
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("KLM7"), at(41.0), 0.0);
        QCOMPARE(t.aircraft->aircraft().size(), 2);
        // KLM7 was never in the simulator, so its record goes at once without a removal request.
        emit t.nm()->pilotDeleted(QStringLiteral("KLM7"), false);
        QCOMPARE(t.aircraft->aircraft().size(), 1);
        QVERIFY(!t.aircraft->find(QStringLiteral("KLM7")));

        t.sim().clearCalls();
        // Disconnecting clears every record and sends one removeAllRemoteAircraft rather than one
        // removal per aircraft.
        emit t.nm()->networkDisconnected(false);
        QVERIFY(t.aircraft->aircraft().isEmpty());
        QCOMPARE(trafficCalls(t.sim()), QStringList{"removeAllRemoteAircraft"});
    }

    void rebindsOnANewSimulator()
    {
        Traffic t;
        emit t.nm()->slowPositionUpdateReceived(QStringLiteral("DLH4"), at(31.2), 0.0);
        // The old adapter is kept alive so it can still emit after the network manager switches to
        // the new one.
        auto old = t.s.simulator;
        auto next = std::make_shared<FakeSimulator>();
        t.nm()->setSimulator(next);
        // Signals from the replaced adapter are no longer connected: the record stays
        // WaitingToBeAdded.
        emit old->aircraftAddedToSim(QStringLiteral("DLH4")); // the old adapter is no longer heard
        QCOMPARE(t.aircraft->find(QStringLiteral("DLH4"))->simState, quint8(RemoteAircraft::WaitingToBeAdded));
        // A standing pilot becomes ready with type and full configuration, and the add goes to the
        // new simulator only.
        emit t.nm()->aircraftInfoReceived(QStringLiteral("DLH4"), QStringLiteral("A320"), QStringLiteral("DLH"));
        emit t.nm()->aircraftConfigurationInfoReceived(QStringLiteral("DLH4"), full);
        QCOMPARE(next->callsOf(QStringLiteral("addRemoteAircraft")).size(), 1);
        QTRY_COMPARE(t.aircraft->find(QStringLiteral("DLH4"))->simState, quint8(RemoteAircraft::InSimulator));
        QCOMPARE(old->callsOf(QStringLiteral("addRemoteAircraft")).size(), 0);
    }

    // --- registry and aircraft manager together: what reaches the simulator ---

    void trafficFollowsTheSimulator_data()
    {
        // Each row is a list of steps and the expected DLH4 calls, checked in order.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        // Steps: an FSD line from the server, or "advance <ms>", "sweep" (the
        // stale sweep), "simulator removes", "simulator lost", "simulator back",
        // "confirm nothing". Expected: what DLH4 is asked to be added, configured
        // or removed, each after the number of the step (from 1) that caused it.
        const QString moving = QStringLiteral("@N:DLH4:2000:1:31.2:121.3:3000:250:0:0");
        const QString standing = QStringLiteral("@N:DLH4:2000:1:31.2:121.3:3000:0:0:0");
        const QString info = QStringLiteral("#SBDLH4:CCA123:PI:GEN:EQUIPMENT=A320");
        // An ACC query from DLH4 carrying the full configuration.
        const QString configuration = "$CQDLH4:CCA123:ACC:" + full;
        // Trace: the info at step 2 adds; after 15001 ms the sweep at step 4 removes as Stale; the
        // moving position at step 5 adds again, and step 6 adds nothing more.
        QTest::newRow("stale, then back moving (no fast positions, no configuration)")
            << QStringList{moving, info, "advance 15001", "sweep", moving, moving}
            << QStringList{"2: addRemoteAircraft|DLH4", "4: removeRemoteAircraft|DLH4|Stale",
                           "5: addRemoteAircraft|DLH4"};
        // The simulator's own removal at step 3 sends nothing, and the next position at step 4
        // adds the aircraft again.
        QTest::newRow("removed by the simulator, then back")
            << QStringList{moving, info, "simulator removes", moving, moving}
            << QStringList{"2: addRemoteAircraft|DLH4", "4: addRemoteAircraft|DLH4"};
        // A simulator coming back while the aircraft is already held sends nothing. After a real
        // loss, the return at step 5 re-adds the aircraft itself, before any new position.
        QTest::newRow("simulator restart")
            << QStringList{moving, info, "simulator back", "simulator lost", "simulator back", moving}
            << QStringList{"2: addRemoteAircraft|DLH4", "5: addRemoteAircraft|DLH4"};
        // If the pilot was silent for over 15 s when the simulator returns, step 5 adds nothing;
        // the next position at step 6 does, and step 7 adds nothing more.
        QTest::newRow("simulator restart, pilot silent meanwhile")
            << QStringList{moving, info, "advance 15001", "simulator lost", "simulator back", moving, moving}
            << QStringList{"2: addRemoteAircraft|DLH4", "6: addRemoteAircraft|DLH4"};
        // With nothing confirmed, the standing pilot is added at step 3; the configuration at step
        // 4 yields an update, an add and another update. The deletion removes with reason "Pilot
        // disconnected", and AFR5's later traffic across two 10001 ms waits never re-adds DLH4.
        QTest::newRow("deleted, the simulator confirms nothing")
            << QStringList{"confirm nothing", standing, info, configuration, "#DPDLH4:999",
                           "@N:AFR5:2000:1:31.2:121.3:3000:250:0:0", "#SBAFR5:CCA123:PI:GEN:EQUIPMENT=B744",
                           "advance 10001", "#SBAFR5:CCA123:PI:GEN:EQUIPMENT=B744",
                           "#SBAFR5:CCA123:PI:GEN:EQUIPMENT=B744", "advance 10001",
                           "#SBAFR5:CCA123:PI:GEN:EQUIPMENT=B744"}
            << QStringList{"3: addRemoteAircraft|DLH4", "4: updateRemoteAircraftConfig|DLH4",
                           "4: addRemoteAircraft|DLH4", "4: updateRemoteAircraftConfig|DLH4",
                           "5: removeRemoteAircraft|DLH4|Pilot disconnected"};
        // Added by both paths and shown: one removal as the pilot leaves.
        QTest::newRow("deleted while shown")
            << QStringList{standing, info, configuration, "#DPDLH4:999"}
            << QStringList{"2: addRemoteAircraft|DLH4", "3: updateRemoteAircraftConfig|DLH4",
                           "3: updateRemoteAircraftConfig|DLH4", "4: removeRemoteAircraft|DLH4|Pilot disconnected"};
        // Deleted before any add: one removal with reason Deleted, and the later wait and AFR5
        // info bring nothing more for DLH4.
        QTest::newRow("deleted before any add")
            << QStringList{moving, "#DPDLH4:999", "advance 10001", "#SBAFR5:CCA123:PI:GEN:EQUIPMENT=B744"}
            << QStringList{"2: removeRemoteAircraft|DLH4|Deleted"};
        // Answers still on their way when the pilot left add nothing; its next
        // position makes it a pilot like any other again.
        QTest::newRow("late answers after a deletion")
            << QStringList{"confirm nothing", standing, info, "#DPDLH4:999", configuration, info,
                           "$FPDLH4:*A:I:A320:420:ZSSS:0:0:FL350:ZBAA:1:0:2:0:ZSPD::", "$CRSERVER:CCA123:FP:DLH4:A320",
                           "advance 15001", "sweep", standing, info}
            << QStringList{"3: addRemoteAircraft|DLH4", "4: removeRemoteAircraft|DLH4|Pilot disconnected",
                           "12: addRemoteAircraft|DLH4"};
        // The registry adds a pilot known only from its flight plan; with no
        // position following, the stale sweep takes it out again.
        QTest::newRow("flight plan of a pilot never seen")
            << QStringList{"$FPDLH4:*A:I:A320:420:ZSSS:0:0:FL350:ZBAA:1:0:2:0:ZSPD::", "advance 15000", "sweep",
                           "advance 1", "sweep"}
            << QStringList{"1: addRemoteAircraft|DLH4", "1: updateRemoteAircraftConfig|DLH4",
                           "5: removeRemoteAircraft|DLH4|Stale"};
    }

    void trafficFollowsTheSimulator()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        Traffic t;
        // Every row runs on a connected pilot, so server lines are processed as live traffic.
        QVERIFY(t.s.connectPilot());
        QStringList calls;
        for (qsizetype n = 0; n < steps.size(); ++n) {
            const QString &step = steps.at(n);
            // Clearing before each step means each recorded call belongs to the step that caused
            // it.
            t.sim().clearCalls();
            if (step == QStringLiteral("sweep")) {
                t.aircraft->removeStaleAircraft();
            } else if (step.startsWith(QStringLiteral("advance "))) {
                // mid(8) skips the "advance " prefix, leaving the milliseconds.
                t.clock.advance(step.mid(8).toLongLong());
            } else if (step == QStringLiteral("simulator removes")) {
                emit t.sim().aircraftRemovedFromSim(QStringLiteral("DLH4"));
            } else if (step == QStringLiteral("simulator lost")) {
                emit t.sim().simConnectionStateChanged(false);
            } else if (step == QStringLiteral("simulator back")) {
                emit t.sim().simConnectionStateChanged(true);
            } else if (step == QStringLiteral("confirm nothing")) {
                t.sim().setConfirmAdds(false);
                t.sim().setConfirmRemovals(false);
            } else {
                // Any other step is an FSD line delivered from the server; a failed delivery
                // reports the line itself.
                QVERIFY2(deliver(t.s, step), qPrintable(step));
            }
            // Processing events here lets confirmations queued by this step land before the next
            // step runs.
            QCoreApplication::processEvents(); // the simulator's queued confirmations
            // Only DLH4's add, configuration and removal calls are kept; section 1 of the
            // flattened call is the callsign. The step number is n + 1, matching the one-based
            // numbers in the expected lists.
            for (const QString &call : trafficCalls(t.sim())) {
                if ((call.startsWith(QStringLiteral("addRemoteAircraft|"))
                     || call.startsWith(QStringLiteral("updateRemoteAircraftConfig|"))
                     || call.startsWith(QStringLiteral("remove")))
                    && call.section('|', 1, 1) == QStringLiteral("DLH4"))
                    calls << QStringLiteral("%1: %2").arg(n + 1).arg(call);
            }
        }
        // On failure both lists are printed in full, which shows where the first difference is
        // more clearly than a plain compare.
        QVERIFY2(calls == expected, qPrintable(u"\nactual:   "_s + calls.join(u", ") + u"\nexpected: "_s + expected.join(u", ")));
    }

    // --- controller manager ---

    void controllerStations()
    {
        Traffic t;
        QVERIFY(t.s.connectPilot());
        QSignalSpy added(t.controllers.get(), &ControllerManager::controllerAdded);
        QSignalSpy deleted(t.controllers.get(), &ControllerManager::controllerDeleted);
        QSignalSpy updated(t.controllers.get(), &ControllerManager::controllerUpdated);
        const qsizetype mark = t.s.server.receivedCount();
        // A new station report sends three queries: real name, station confirmation from the
        // server, and capabilities.
        QVERIFY(deliver(t.s, QStringLiteral("%xyz_ctr:18720:6:600:5:31.1:121.2:0")));
        QCOMPARE(sentSince(t.s, mark),
                 (QStringList{"$CQCCA123:xyz_ctr:RN", "$CQCCA123:SERVER:ATC:xyz_ctr", "$CQCCA123:xyz_ctr:CAPS"}));
        QCOMPARE(added.size(), 1);
        model::Controller station = t.controllers->controllers().at(0);
        // The callsign is stored uppercased.
        QCOMPARE(station.callsign, QStringLiteral("XYZ_CTR"));
        // The report's frequency field 18720 is expected to be stored as normalizedFrequency
        // 118725.
        QCOMPARE(station.normalizedFrequency, 118725u);
        // Until a name answer arrives, the real name is "Unknown".
        QCOMPARE(station.realName, QStringLiteral("Unknown"));

        // Confirmed, then a name: replacements; the same report again: nothing.
        QVERIFY(deliver(t.s, QStringLiteral("$CRSERVER:CCA123:ATC:Y:XYZ_CTR")));
        QVERIFY(deliver(t.s, QStringLiteral("$CRxyz_ctr:CCA123:RN:Wang Wu")));
        QCOMPARE(added.size(), 3);
        QCOMPARE(deleted.size(), 2);
        QCOMPARE(updated.size(), 0);
        // The same report again changes nothing, so no signal is emitted.
        QVERIFY(deliver(t.s, QStringLiteral("%xyz_ctr:18720:6:600:5:31.1:121.2:0")));
        QCOMPARE(added.size(), 3);
        // A confirmed station that moves frequency: replaced, stays, keeps its first normalised frequency.
        QVERIFY(deliver(t.s, QStringLiteral("%xyz_ctr:18770:6:600:5:31.1:121.2:0")));
        QCOMPARE(added.size(), 4);
        t.controllers->sweepControllers();
        QCOMPARE(t.controllers->controllers().size(), 1);
        QCOMPARE(t.controllers->controllers().at(0).frequency, 118770u);
        QCOMPARE(t.controllers->controllers().at(0).normalizedFrequency, 118725u);

        // An unconfirmed station that moves: replaced, then dropped by the sweep.
        QVERIFY(deliver(t.s, QStringLiteral("%OBS_X:99998:0:40:1:31.0:121.0:0")));
        QVERIFY(deliver(t.s, QStringLiteral("%OBS_X:99998:0:40:1:31.5:121.0:0")));
        const int before = deleted.size();
        t.controllers->sweepControllers();
        QCOMPARE(deleted.size(), before + 1);
        QCOMPARE(deleted.last().at(0).value<model::Controller>().callsign, QStringLiteral("OBS_X"));
        QCOMPARE(t.controllers->controllers().size(), 1);
    }

    void tunedStationsAndSweep()
    {
        Traffic t;
        // Two stations share 118700, and ZSSS_TWR is reported first.
        emit t.nm()->controllerUpdateReceived(QStringLiteral("ZSSS_TWR"), 118700, 31.1, 121.3);
        emit t.nm()->controllerUpdateReceived(QStringLiteral("ZSSS_TWR2"), 118700, 31.1, 121.3);
        t.clock.advance(1000);
        emit t.nm()->controllerUpdateReceived(QStringLiteral("ZSSS_APP"), 120300, 31.1, 121.3);
        // A NaN latitude never compares equal, so every report of this station counts as a change.
        emit t.nm()->controllerUpdateReceived(QStringLiteral("ZSSS_NAN"), 121000,
                                              std::numeric_limits<double>::quiet_NaN(), 121.3);
        t.sim().clearCalls();
        model::RadioStackState r;
        r.com1Frequency = 118700;
        r.com2Frequency = 120300;
        // COM1 on 118700 takes ZSSS_TWR, the first station on that frequency, and COM2 on 120300
        // takes ZSSS_APP.
        emit t.sim().radioStackStateChanged(r);
        QCOMPARE(trafficCalls(t.sim()), (QStringList{"setStationCallsign|1|ZSSS_TWR", "setStationCallsign|2|ZSSS_APP"}));

        // "#DA": the radio is cleared at once, the station goes at the next sweep.
        t.sim().clearCalls();
        // The deletion clears COM1's callsign at once, before any sweep.
        emit t.nm()->controllerDeleted(QStringLiteral("ZSSS_TWR"));
        QCOMPARE(trafficCalls(t.sim()), QStringList{"setStationCallsign|1|"});
        // A NaN position is a change every time: pending removal, dropped by callsign.
        emit t.nm()->controllerUpdateReceived(QStringLiteral("ZSSS_NAN"), 121000,
                                              std::numeric_limits<double>::quiet_NaN(), 121.3);
        // The spy is created here, so it counts only the sweeps below.
        QSignalSpy deleted(t.controllers.get(), &ControllerManager::controllerDeleted);
        t.sim().clearCalls();
        // The sweep drops ZSSS_TWR and ZSSS_NAN (two deletions), sends the updated station list,
        // and COM1 moves to ZSSS_TWR2.
        t.controllers->sweepControllers();
        QCOMPARE(deleted.size(), 2);
        QCOMPARE(t.controllers->controllers().size(), 2);
        QCOMPARE(trafficCalls(t.sim()), (QStringList{"updateControllers", "setStationCallsign|1|ZSSS_TWR2",
                                                     "setStationCallsign|2|ZSSS_APP"}));
        // A second sweep with nothing pending deletes nothing.
        t.controllers->sweepControllers();
        QCOMPARE(deleted.size(), 2);

        // Silent for 60 s survives; 61 s goes.
        t.clock.advance(59000); // ZSSS_TWR2 last seen 60 s ago, ZSSS_APP 59 s
        t.controllers->sweepControllers();
        QCOMPARE(t.controllers->controllers().size(), 2);
        t.clock.advance(1000);
        t.controllers->sweepControllers();
        QCOMPARE(t.controllers->controllers().size(), 1);
        QCOMPARE(t.controllers->controllers().at(0).callsign, QStringLiteral("ZSSS_APP"));
    }

    // --- own-aircraft configuration ---

    void ownConfigurationBroadcasts()
    {
        Traffic t;
        QVERIFY(t.s.connectPilot());
        // Returns the JSON payloads of this pilot's broadcast ACC lines sent after mark, with the
        // line prefix removed.
        auto acc = [&t](qsizetype mark) {
            QStringList out;
            for (const QString &line : sentSince(t.s, mark))
                if (line.startsWith(QStringLiteral("$CQCCA123:@94386:ACC:")))
                    out << line.mid(QStringLiteral("$CQCCA123:@94386:ACC:").size());
            return out;
        };
        model::UserAircraftConfigData c;
        c.engineCount = 2;
        c.onGround = true;
        qsizetype mark = t.s.server.receivedCount();
        // The first sample only sets the baseline; later samples are sent as differences from the
        // last state sent.
        emit t.sim().userAircraftConfigDataChanged(c); // the baseline: nothing sent
        c.landingLightsOn = true;
        emit t.sim().userAircraftConfigDataChanged(c);
        c.speedbrakeArmed = true; // not carried: nothing
        emit t.sim().userAircraftConfigDataChanged(c);
        // A flapsRatio of 0.37 is expected to go out as flaps_pct 35, the value checked below.
        c.flapsRatio = 0.37;
        emit t.sim().userAircraftConfigDataChanged(c);
        QVERIFY(deliver(t.s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QCOMPARE(acc(mark), (QStringList{"{\"config\":{\"lights\":{\"landing_on\":true}}}", "{\"config\":{\"flaps_pct\":35}}"}));
        // Two broadcasts used two units, leaving 8.
        QCOMPARE(t.own->broadcastAllowance(), 8);

        // Twelve changes in a row: ten go out (two were used above, so eight);
        // the rest goes out as one difference at the refill.
        mark = t.s.server.receivedCount();
        // Taxi lights toggle on every change, and the gear goes down from i = 9. After the 8
        // sends, the last state sent had the gear up and the taxi lights toggled 8 times. Twelve
        // toggles leave the lights in that same state, so the difference held back is gear_down
        // alone.
        for (int i = 0; i < 12; ++i) {
            c.taxiLightsOn = !c.taxiLightsOn;
            c.gearDown = i >= 9;
            emit t.sim().userAircraftConfigDataChanged(c);
        }
        QVERIFY(deliver(t.s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QCOMPARE(acc(mark).size(), 8);
        QCOMPARE(t.own->broadcastAllowance(), 0);
        mark = t.s.server.receivedCount();
        // A refill sends the held-back difference as one message.
        t.own->refillToken();
        QVERIFY(deliver(t.s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QCOMPARE(acc(mark), (QStringList{"{\"config\":{\"gear_down\":true}}"}));
        // With no new difference, a refill sends nothing, so the list since mark stays at one
        // line.
        t.own->refillToken();
        QVERIFY(deliver(t.s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QCOMPARE(acc(mark).size(), 1); // nothing new to send

        // A full-configuration request is answered whatever the allowance.
        mark = t.s.server.receivedCount();
        // A full-configuration request from another pilot is answered directly to that pilot, even
        // with no allowance left.
        QVERIFY(deliver(t.s, QStringLiteral("$CQCES501:CCA123:ACC:{\"request\":\"full\"}")));
        const QStringList answer = sentSince(t.s, mark).filter(QStringLiteral("$CQCCA123:CES501:ACC:"));
        QCOMPARE(answer.size(), 1);
        const auto message = manager::parseAircraftConfigurationMessage(answer.at(0).mid(QStringLiteral("$CQCCA123:CES501:ACC:").size()));
        QVERIFY(message.configuration);
        QCOMPARE(message.configuration->isFullData, std::optional<bool>(true));
        QCOMPARE(message.configuration->flapsPct, std::optional<int>(35));
        // With engineCount 2, entry 1 is reported off, while entry 2, past the engine count, is
        // left unset.
        QCOMPARE(message.configuration->engines.engineOn[1], std::optional<bool>(false));
        QCOMPARE(message.configuration->engines.engineOn[2], std::optional<bool>());
    }

    void automaticModeC()
    {
        Traffic t;
        model::UserAircraftConfigData ground;
        ground.onGround = true;
        model::UserAircraftConfigData air;
        air.onGround = false;
        model::RadioStackState radios;
        // The default radio state is not mode C, and the simulator connects before any sample
        // arrives.
        emit t.sim().radioStackStateChanged(radios);
        emit t.sim().simConnectionStateChanged(true);
        t.sim().clearCalls();
        // Air and then ground cause no toggle: the first sample after connecting only sets the
        // state, and going to ground is not a toggle case here.
        emit t.sim().userAircraftConfigDataChanged(air); // first sample after connecting: never toggles
        emit t.sim().userAircraftConfigDataChanged(ground);
        QCOMPARE(t.sim().callsOf(QStringLiteral("transponderModeToggle")).size(), 0);
        // Going from ground to air toggles once; the second air sample, with no change, does not
        // toggle again.
        emit t.sim().userAircraftConfigDataChanged(air);
        emit t.sim().userAircraftConfigDataChanged(air);
        QCOMPARE(t.sim().callsOf(QStringLiteral("transponderModeToggle")).size(), 1);
        // Already in mode C: no toggle.
        radios.squawkingModeC = true;
        emit t.sim().radioStackStateChanged(radios);
        emit t.sim().userAircraftConfigDataChanged(ground);
        emit t.sim().userAircraftConfigDataChanged(air);
        QCOMPARE(t.sim().callsOf(QStringLiteral("transponderModeToggle")).size(), 1);
    }
};

// Runs the tests with a Qt core application and no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTrafficManagers)
#include "tst_TrafficManagers.moc"

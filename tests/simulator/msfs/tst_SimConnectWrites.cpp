// Writes, client events and AI objects of the SimConnect session, against the
// stand-in library.

#include "SessionRig.h"

#include <QTest>

#include <limits>

using namespace tarn::test;
using namespace tarn::simulator::msfs;

namespace {

// Failing HRESULT passed to scs_fail; as a negative int32 it is a failure code, and log lines
// print it as 0x80004005.
constexpr std::int32_t eFail = std::int32_t(0x80004005u);
// Library name used to target scripted failures and app info, and prefixed by call() to every
// expected log line.
const char *const file = "SimConnect2024.dll";

// Builds one expected line of the recorded call log: the library name, a space, then the entry
// point and its arguments.
QString call(const QString &rest)
{
    return QStringLiteral("SimConnect2024.dll ") + rest;
}

// Creates one AI object at the stand-in and returns its object id.
uint createObject(SessionRig &rig, uint requestId = 1)
{
    rig.session->createRemoteAircraft(requestId, "Asobo A320neo", "", "CES1", 31.0, 121.0, 1000, 0, 0, 0, true, 0);
    // The object id arrives only with the simulator's answer, so dispatch is needed; if no answer
    // came, rig.created is empty and 0 is returned, which callers check.
    rig.access.dispatch();
    return rig.created.isEmpty() ? 0 : rig.created.last().at(1).toUInt();
}

} // namespace

class tst_SimConnectWrites : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from a reset library state, so scripted failures, preset values and the
    // call log of one test cannot leak into the next.
    void init() { resetStandIn(); }

    // Each row gives a key and value, the one-off definition the write must add, and the
    // SetDataOnSimObject line it must produce. Worked values: 7700 as BCO16 is 0x7700 = 30464;
    // 122.8 as BCD16 is 0x2280 = 8832, with the leading 1 dropped; NaN written to an int field
    // becomes 0.
    void userAircraftWrites_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QString>("written");

        QTest::newRow("Int through BCO16") << int(SimKey::transponderCode) << QVariant(7700)
                                           << "define=1002 name=TRANSPONDER CODE:1 unit=Bco16 type=1"
                                           << "define=1002 object=0 flags=0 count=1 size=4 TRANSPONDER CODE:1=30464";
        QTest::newRow("Int from NaN") << int(SimKey::squawkingModeC) << QVariant(std::numeric_limits<double>::quiet_NaN())
                                      << "define=1002 name=TRANSPONDER STATE:1 unit=enum type=1"
                                      << "define=1002 object=0 flags=0 count=1 size=4 TRANSPONDER STATE:1=0";
        QTest::newRow("Double through BCD16") << int(SimKey::com1Frequency) << QVariant(122.8)
                                              << "define=1002 name=COM ACTIVE FREQUENCY:1 unit=Frequency BCD16 type=4"
                                              << "define=1002 object=0 flags=0 count=1 size=8 COM ACTIVE FREQUENCY:1=8832";
        QTest::newRow("Double") << int(SimKey::flapsRatio) << QVariant(0.5)
                                << "define=1001 name=FLAPS HANDLE PERCENT unit=percent type=4"
                                << "define=1001 object=0 flags=0 count=1 size=8 FLAPS HANDLE PERCENT=0.5";
        QTest::newRow("Bool") << int(SimKey::beaconOn) << QVariant(true)
                              << "define=1001 name=LIGHT BEACON unit=bool type=1"
                              << "define=1001 object=0 flags=0 count=1 size=4 LIGHT BEACON=1";
    }

    // The whole call sequence is compared: a user-aircraft write adds a temporary definition, sets
    // it on object 0, then clears the same define id, so nothing stays registered afterwards.
    void userAircraftWrites()
    {
        QFETCH(int, key);
        QFETCH(QVariant, value);
        QFETCH(QString, definition);
        QFETCH(QString, written);

        SessionRig rig;
        QVERIFY(rig.open());
        scs_clear_calls();
        rig.session->setDataValue(SimKey(key), value);
        // The define id is the first space-separated token of the definition text, e.g.
        // "define=1002", and the clear call must repeat it.
        const QString defineId = definition.section(' ', 0, 0);
        QCOMPARE(simConnectCalls(),
                 QStringList({call("SimConnect_AddToDataDefinition " + definition + " epsilon=0 datum=4294967295"),
                              call("SimConnect_SetDataOnSimObject " + written),
                              call("SimConnect_ClearDataDefinition " + defineId)}));
        QCOMPARE(rig.errors.size(), 0);
    }

    // Refusal happens in two stages. Before open(), every operation only logs "not connected".
    // After open(), each bad input is refused with its own log line. Neither stage may reach the
    // library or emit an error signal.
    void refusedWrites()
    {
        SessionRig rig;
        rig.session->setDataValue(SimKey::beaconOn, true);
        rig.session->setObjectDataValue(100, SimKey::beaconOn, true);
        rig.session->sendCommand(SimCommand::TransponderIdent, 0);
        rig.session->createRemoteAircraft(1, "A", "", "B", 0, 0, 0, 0, 0, 0, false, 0);
        rig.session->removeRemoteAircraft(100, 1);
        rig.session->updateRemoteAircraftPosition(100, 0, 0, 0, 0, 0, 0, false, 0);
        for (const char *line :
             {"Cannot set data value: not connected", "Cannot set object data value: not connected",
              "Cannot send command: not connected", "Cannot create remote aircraft: not connected",
              "Cannot remove remote aircraft: not connected", "Cannot update remote aircraft position: not connected"})
            QVERIFY2(rig.logged(line), line);

        QVERIFY(rig.open());
        scs_clear_calls();
        rig.session->setDataValue(SimKey::gearHandlePosition, true); // never read, so no active binding
        QVERIFY(rig.logged("Cannot set data value: no active binding for key 18"));
        // SimKey(77) and SimCommand(7) lie outside the binding tables, so their lookups find
        // nothing.
        rig.session->setObjectDataValue(100, SimKey(77), 1);
        QVERIFY(rig.logged("Cannot set object data value: no binding for key 77"));
        rig.session->sendCommand(SimCommand(7), 1);
        QVERIFY(rig.logged("No SimConnect event binding found for command key 7"));
        // A title of only spaces is treated as empty, so the title is trimmed before the check.
        rig.session->createRemoteAircraft(1, "   ", "", "CES1", 0, 0, 0, 0, 0, 0, false, 0);
        QVERIFY(rig.logged("Cannot create remote aircraft: empty container title"));
        // Confirms that none of the four refused calls after open() reached the library.
        QVERIFY(simConnectCalls().isEmpty());
        QCOMPARE(rig.errors.size(), 0);
    }

    // Object writes target the object's own id with define 1001, and string values are cut by
    // UTF-8 bytes rather than by characters.
    void aiObjectWrites()
    {
        SessionRig rig;
        QVERIFY(rig.open());
        const uint object = createObject(rig);
        QVERIFY(object != 0);
        scs_clear_calls();

        rig.session->setObjectDataValue(object, SimKey::gearHandlePosition, true);
        QCOMPARE(simConnectCalls("SimConnect_SetDataOnSimObject"),
                 QStringList({call(QStringLiteral("SimConnect_SetDataOnSimObject define=1001 object=%1 flags=0 count=1 "
                                                  "size=4 GEAR HANDLE POSITION=1")
                                       .arg(object))}));

        // A text is cut to 255 bytes, before a character that would not fit whole.
        const QString title = QString(254, 'a') + QString::fromUtf8("é") + "tail";
        // 254 'a' plus é, which is 2 UTF-8 bytes, makes 256 bytes, one over the limit. The whole é
        // is dropped, leaving 254 bytes, while the field is still sent with size 256.
        rig.session->setObjectDataValue(object, SimKey::aircraftTitle, title);
        const QString written = simConnectCalls("SimConnect_SetDataOnSimObject").last();
        QVERIFY2(written.endsWith(QStringLiteral("size=256 TITLE=\"%1\"").arg(QString(254, 'a'))), qPrintable(written));
        // 300 single-byte characters are cut to exactly 255.
        rig.session->setObjectDataValue(object, SimKey::aircraftTitle, QString(300, 'b'));
        QVERIFY(simConnectCalls("SimConnect_SetDataOnSimObject").last().endsWith(
            QStringLiteral("TITLE=\"%1\"").arg(QString(255, 'b'))));
        QCOMPARE(rig.errors.size(), 0);
    }

    // Checks a failure at each step of a write. Every failure logs the HRESULT and emits an
    // OperationFailed error whose text names the variable, and for object writes also the object.
    void writeFailures()
    {
        SessionRig rig;
        QVERIFY(rig.open());
        const uint object = createObject(rig);
        scs_clear_calls();

        // The name argument limits the failure to the LIGHT NAV definition, and the count limits
        // it to one call.
        scs_fail(file, "SimConnect_AddToDataDefinition", "LIGHT NAV", eFail, 1);
        rig.session->setDataValue(SimKey::navLightsOn, true);
        QVERIFY(rig.logged("Failed to create write definition for LIGHT NAV (HRESULT: 0x80004005)"));
        QCOMPARE(rig.lastError(), "Failed to set data value: LIGHT NAV");
        QVERIFY(simConnectCalls("SimConnect_ClearDataDefinition").isEmpty()); // nothing to clear

        // nullptr matches any variable; a count of 2 makes both the next user write and the object
        // write below fail.
        scs_fail(file, "SimConnect_SetDataOnSimObject", nullptr, eFail, 2);
        rig.session->setDataValue(SimKey::navLightsOn, true);
        QVERIFY(rig.logged("Failed to set data value for LIGHT NAV (HRESULT: 0x80004005)"));
        QCOMPARE(rig.lastError(), "Failed to set data value: LIGHT NAV");
        rig.session->setObjectDataValue(object, SimKey::strobesOn, true);
        QVERIFY(rig.logged("Failed to set data value for LIGHT STROBE (HRESULT: 0x80004005)"));
        QCOMPARE(rig.lastError(), QStringLiteral("Failed to set object %1 data value: LIGHT STROBE").arg(object));
        // Each failed set still clears define 1001, unlike the failed definition above, which had
        // nothing to clear.
        QCOMPARE(simConnectCalls("SimConnect_ClearDataDefinition"),
                 QStringList({call("SimConnect_ClearDataDefinition define=1001"),
                              call("SimConnect_ClearDataDefinition define=1001")}));
        // One error per failure: the failed definition plus the two failed sets.
        QCOMPARE(rig.errors.size(), 3);
        for (const QList<QVariant> &e : std::as_const(rig.errors))
            QCOMPARE(e.at(0).value<SimConnectError>(), SimConnectError::OperationFailed);
    }

    void clientEvents()
    {
        // COM1 is preset to 0x2280 before connecting, so the first frame reports 122.8 and the
        // later change to 121.5 stands out.
        scs_set_number("COM ACTIVE FREQUENCY:1", "Frequency BCD16", 0x2280);
        SessionRig rig;
        QVERIFY(rig.open());
        // The first frame delivers the initial data; clearing rig.data and the call log leaves
        // only what follows the commands.
        scs_advance_frame();
        rig.access.dispatch();
        rig.data.clear();
        scs_clear_calls();

        rig.session->sendCommand(SimCommand::Com1RadioSetHz, 118025000);
        rig.session->sendCommand(SimCommand::TransponderIdent, 0);
        rig.session->sendCommand(SimCommand::Com1RadioSetHz, 121500000);
        // Events are mapped lazily on first use, with ids counting up from 10000 in order of first
        // use. The second COM_RADIO_SET_HZ reuses 10000 and transmits without mapping again. Every
        // transmit targets object 0 with group 1 and flags 16.
        QCOMPARE(simConnectCalls(),
                 QStringList({call("SimConnect_MapClientEventToSimEvent event=10000 name=COM_RADIO_SET_HZ"),
                              call("SimConnect_TransmitClientEvent object=0 event=10000(COM_RADIO_SET_HZ) "
                                   "data=118025000 group=1 flags=16"),
                              call("SimConnect_MapClientEventToSimEvent event=10001 name=XPNDR_IDENT_ON"),
                              call("SimConnect_TransmitClientEvent object=0 event=10001(XPNDR_IDENT_ON) data=0 group=1 "
                                   "flags=16"),
                              call("SimConnect_TransmitClientEvent object=0 event=10000(COM_RADIO_SET_HZ) "
                                   "data=121500000 group=1 flags=16")}));

        // The change shows in the next frame.
        scs_advance_frame();
        rig.access.dispatch();
        // One sample arrives, carrying the last frequency sent: 121500000 Hz reads back as 121.5.
        QCOMPARE(rig.data.size(), 1);
        QCOMPARE(rig.data.first().at(1).toMap()["com1Frequency"], QVariant(121.5));

        // A new connection maps again from 10000.
        rig.session->disconnectFromSim();
        QVERIFY(rig.open());
        scs_clear_calls();
        rig.session->sendCommand(SimCommand::Com2RadioSetHz, 122800000);
        // The mapping table was reset by the reconnect, so the first event of the new connection,
        // COM2_RADIO_SET_HZ, takes 10000.
        QCOMPARE(simConnectCalls("SimConnect_MapClientEventToSimEvent"),
                 QStringList({call("SimConnect_MapClientEventToSimEvent event=10000 name=COM2_RADIO_SET_HZ")}));
        QCOMPARE(rig.errors.size(), 0);
    }

    // A failed map transmits nothing and does not keep its id. The next send therefore maps
    // XPNDR_IDENT_ON again under 10000 before its transmit fails. Each failure yields one error,
    // two in all.
    void clientEventFailures()
    {
        SessionRig rig;
        QVERIFY(rig.open());
        scs_clear_calls();
        scs_fail(file, "SimConnect_MapClientEventToSimEvent", "XPNDR_IDENT_ON", eFail, 1);
        rig.session->sendCommand(SimCommand::TransponderIdent, 0);
        QVERIFY(rig.logged("Failed to map SimConnect event: XPNDR_IDENT_ON (HRESULT: 0x80004005)"));
        QCOMPARE(rig.lastError(), "Failed to map SimConnect event: XPNDR_IDENT_ON");
        QVERIFY(simConnectCalls("SimConnect_TransmitClientEvent").isEmpty());

        scs_fail(file, "SimConnect_TransmitClientEvent", nullptr, eFail, 1);
        rig.session->sendCommand(SimCommand::TransponderIdent, 0); // mapped again under the same id
        QVERIFY(rig.logged("Failed to send SimConnect event: XPNDR_IDENT_ON (HRESULT: 0x80004005)"));
        QCOMPARE(rig.lastError(), "Failed to send SimConnect event: XPNDR_IDENT_ON");
        QCOMPARE(simConnectCalls("SimConnect_MapClientEventToSimEvent"),
                 QStringList({call("SimConnect_MapClientEventToSimEvent event=10000 name=XPNDR_IDENT_ON"),
                              call("SimConnect_MapClientEventToSimEvent event=10000 name=XPNDR_IDENT_ON")}));
        QCOMPARE(rig.errors.size(), 2);
    }

    // Each row picks the library folder, whether app info reports major version 1 (the 2020
    // profile), and whether EX1 fails. It also lists the creation entry points expected, in order.
    // As its row name says, the "nooptional" folder offers no EX1, so the legacy call is made
    // directly.
    void createWithTheRightCall_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("msfs2020");
        QTest::addColumn<bool>("failEx1");
        QTest::addColumn<QStringList>("entryPoints");

        QTest::newRow("2024 with livery") << "full" << false << false
                                          << QStringList{"SimConnect_AICreateNonATCAircraft_EX1"};
        QTest::newRow("2020 profile: legacy even with EX1") << "full" << true << false
                                                            << QStringList{"SimConnect_AICreateNonATCAircraft"};
        QTest::newRow("EX1 fails: legacy follows") << "full" << false << true
                                                   << QStringList{"SimConnect_AICreateNonATCAircraft_EX1",
                                                                  "SimConnect_AICreateNonATCAircraft"};
        QTest::newRow("no EX1: legacy directly") << "nooptional" << false << false
                                                 << QStringList{"SimConnect_AICreateNonATCAircraft"};
    }

    void createWithTheRightCall()
    {
        QFETCH(QString, folder);
        QFETCH(bool, msfs2020);
        QFETCH(bool, failEx1);
        QFETCH(QStringList, entryPoints);
        // Done before SessionRig opens, so the connection sees the row's library folder, app info
        // and failure.
        resetStandIn(folder);
        if (msfs2020)
            scs_set_app_info(file, "Microsoft Flight Simulator", 1, 0, 0, 0);
        if (failEx1)
            scs_fail(file, "SimConnect_AICreateNonATCAircraft_EX1", nullptr, eFail, -1);

        SessionRig rig;
        QVERIFY(rig.open());
        scs_clear_calls();
        rig.session->createRemoteAircraft(7, "Asobo A320neo", "China Eastern", "CES5101ABCDEF", 31.1, 121.2, 3500.0, 2.5,
                                          -1.0, 270.0, false, 145.9);
        const QStringList calls = simConnectCalls();
        // Only the second token of each line, the entry point, is compared here; the arguments are
        // checked on the first call below.
        QCOMPARE(calls.size(), entryPoints.size());
        for (int i = 0; i < calls.size(); ++i)
            QCOMPARE(calls.at(i).section(' ', 1, 1), entryPoints.at(i));
        // Worked values: callsign CES5101ABCDEF appears in the tail field as its first 11
        // characters, CES5101ABCD. Speed 145.9 is sent as 145. Latitude and longitude get six
        // decimals and altitude and attitude one. The false on-ground flag gives ground=0.
        const QString position = "tail=\"CES5101ABCD\" position=31.100000,121.200000,3500.0,2.5,-1.0,270.0 ground=0 "
                                 "speed=145 request=7";
        // Only the EX1 call carries the livery; in the legacy call the title is followed directly
        // by the tail.
        if (entryPoints.first().endsWith("EX1"))
            QVERIFY(calls.first().endsWith("title=\"Asobo A320neo\" livery=\"China Eastern\" " + position));
        else
            QVERIFY(calls.first().endsWith("title=\"Asobo A320neo\" " + position));
        // The retry line is logged exactly when EX1 failed, while the submit line always uses the
        // full callsign and livery.
        QCOMPARE(rig.logged("AICreateNonATCAircraft_EX1 failed for Asobo A320neo/CES5101ABCDEF, retrying legacy API"),
                 failEx1);
        QVERIFY(rig.logged("Create remote aircraft request submitted: req=7 callsign=CES5101ABCDEF "
                           "container=Asobo A320neo livery=China Eastern"));

        // The answer comes on dispatch as created(request 7, object 100), with no createFailed.
        rig.access.dispatch();
        QCOMPARE(rig.created.size(), 1);
        QCOMPARE(rig.created.first().at(0).toUInt(), 7u);
        QCOMPARE(rig.created.first().at(1).toUInt(), 100u);
        QVERIFY(rig.logged("Remote aircraft assigned: req=7 object=100"));
        QCOMPARE(rig.createFailed.size(), 0);
    }

    void createAnswers()
    {
        SessionRig rig;
        QVERIFY(rig.open());

        // Held back: no object id until the simulator assigns it.
        scs_set_assignment_mode(1);
        // Speeds of -5 and NaN are both sent as speed=0.
        rig.session->createRemoteAircraft(1, "Asobo A320neo", "", "CES1", 0, 0, 0, 0, 0, 0, true, -5.0);
        // The callsign "%1 %2" passes through literally into the tail field and the log, with no
        // placeholder substitution.
        rig.session->createRemoteAircraft(2, "Asobo A320neo", "", "%1 %2", 0, 0, 0, 0, 0, 0, true,
                                          std::numeric_limits<double>::quiet_NaN());
        rig.access.dispatch();
        QCOMPARE(rig.created.size(), 0);
        QVERIFY(simConnectCalls().filter("speed=0 request=").size() == 2);
        QVERIFY(simConnectCalls().last().contains("tail=\"%1 %2\""));
        QVERIFY(rig.logged("Create remote aircraft request submitted: req=2 callsign=%1 %2 container=Asobo A320neo livery="));
        // Releasing lets both held answers through, in request order, so the second carries
        // request 2.
        scs_release_assignments();
        rig.access.dispatch();
        QCOMPARE(rig.created.size(), 2);
        QCOMPARE(rig.created.at(1).at(0).toUInt(), 2u);

        // Refused later by the simulator.
        scs_set_assignment_mode(0);
        // A refusal that comes back from the simulator surfaces as createFailed on dispatch, not
        // as an error.
        scs_refuse_container("Unknown Livery Pack");
        rig.session->createRemoteAircraft(3, "Unknown Livery Pack", "", "CES3", 0, 0, 0, 0, 0, 0, false, 0);
        rig.access.dispatch();
        QCOMPARE(rig.createFailed.size(), 1);
        QCOMPARE(rig.created.size(), 2);
        QCOMPARE(rig.errors.size(), 0);

        // Refused at once by the call.
        scs_fail(nullptr, "SimConnect_AICreateNonATCAircraft_EX1", nullptr, eFail, 1);
        scs_fail(nullptr, "SimConnect_AICreateNonATCAircraft", nullptr, eFail, 1);
        rig.session->createRemoteAircraft(4, "Asobo A320neo", "", "CES4", 0, 0, 0, 0, 0, 0, false, 0);
        QVERIFY(rig.logged("Failed to create remote aircraft CES4 with container Asobo A320neo (HRESULT: 0x80004005)"));
        QCOMPARE(rig.createFailed.size(), 2);
        QCOMPARE(scs_ai_object_count(), 2);
    }

    // removed(request, object) fires at once with (9, object), and the object count drops to 0. A
    // failed removal of id 4242 emits no removed signal and sets lastError instead.
    void removal()
    {
        SessionRig rig;
        QVERIFY(rig.open());
        const uint object = createObject(rig, 5);
        rig.session->removeRemoteAircraft(object, 9);
        QCOMPARE(rig.removed.size(), 1);
        QCOMPARE(rig.removed.first().at(0).toUInt(), 9u);
        QCOMPARE(rig.removed.first().at(1).toUInt(), object);
        QCOMPARE(simConnectCalls("SimConnect_AIRemoveObject").last(),
                 call(QStringLiteral("SimConnect_AIRemoveObject object=%1 request=9").arg(object)));
        QCOMPARE(scs_ai_object_count(), 0);

        scs_fail(nullptr, "SimConnect_AIRemoveObject", nullptr, eFail, 1);
        rig.session->removeRemoteAircraft(4242, 10);
        QCOMPARE(rig.removed.size(), 1);
        QCOMPARE(rig.lastError(), "Failed to remove remote aircraft object 4242");
        QVERIFY(rig.logged("Failed to remove remote aircraft object 4242 (HRESULT: 0x80004005)"));
    }

    void waypoints()
    {
        SessionRig rig;
        QVERIFY(rig.open());
        const uint object = createObject(rig);
        scs_clear_calls();

        // Definition 30000 is added only once, before the first update; each set has size 44.
        // Worked values: on ground gives flags 0x100004, airborne 0x4. Speed 150 is kept, while -3
        // becomes 0.0; throttle is 0.0 in both.
        rig.session->updateRemoteAircraftPosition(object, 31.5, 121.5, 1200.0, 5, 6, 7, true, 150.0);
        rig.session->updateRemoteAircraftPosition(object, 31.6, 121.6, 1300.0, 5, 6, 7, false, -3.0);
        const QString set = QStringLiteral("SimConnect_SetDataOnSimObject define=30000 object=%1 flags=0 count=1 size=44 "
                                           "AI WAYPOINT LIST=")
                                .arg(object);
        QCOMPARE(simConnectCalls(),
                 QStringList({call("SimConnect_AddToDataDefinition define=30000 name=AI WAYPOINT LIST unit=number "
                                   "type=14 epsilon=0 datum=4294967295"),
                              call(set + "31.500000,121.500000,1200.0,flags=0x100004,kts=150.0,throttle=0.0"),
                              call(set + "31.600000,121.600000,1300.0,flags=0x4,kts=0.0,throttle=0.0")}));
        QVERIFY(rig.access.waypointDefinitionRegistered());

        // A failed set reports an error naming the object.
        scs_fail(nullptr, "SimConnect_SetDataOnSimObject", nullptr, eFail, 1);
        rig.session->updateRemoteAircraftPosition(object, 0, 0, 0, 0, 0, 0, false, 0);
        QCOMPARE(rig.lastError(), QStringLiteral("Failed to update remote aircraft object %1 position").arg(object));

        // A new connection registers the definition again; a failed registration is retried.
        rig.session->disconnectFromSim();
        // Disconnecting clears the registration flag, so the next connection must add the
        // definition again.
        QVERIFY(!rig.access.waypointDefinitionRegistered());
        QVERIFY(rig.open());
        scs_clear_calls();
        // The first update after reconnect fails to register and reports it; the second retries,
        // so two AddToDataDefinition calls are recorded: the failed one and the successful one.
        scs_fail(nullptr, "SimConnect_AddToDataDefinition", "AI WAYPOINT LIST", eFail, 1);
        rig.session->updateRemoteAircraftPosition(object, 0, 0, 0, 0, 0, 0, false, 0);
        QCOMPARE(rig.lastError(), "Failed to register AI waypoint data definition");
        QVERIFY(rig.logged("Failed to register AI waypoint data definition (HRESULT: 0x80004005)"));
        rig.session->updateRemoteAircraftPosition(object, 0, 0, 0, 0, 0, 0, false, 0);
        QCOMPARE(simConnectCalls("SimConnect_AddToDataDefinition").size(), 2);
        QVERIFY(rig.access.waypointDefinitionRegistered());
    }
};

// Runs the slots without a GUI application; the moc include is needed because the Q_OBJECT class
// lives in this .cpp.
QTEST_GUILESS_MAIN(tst_SimConnectWrites)
#include "tst_SimConnectWrites.moc"

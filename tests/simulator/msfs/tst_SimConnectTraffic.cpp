// The SimConnect session's traffic snapshot, input events and exception
// handling, against the stand-in library.

#include "SessionRig.h"

#include <QTest>

using namespace tarn::test;
using namespace tarn::simulator::msfs;

namespace {

constexpr std::int32_t eFail = std::int32_t(0x80004005u);

// Builds the payload of one traffic record in the order the session registers for definition
// 40000: a 64-byte ATC id field, then latitude and longitude. For "CES123" the field is 6 id bytes
// followed by 58 zero bytes. An id of 64 bytes or more fills the field with no terminating zero,
// which snapshotAssembly relies on to check that a full-width id is read whole.
QByteArray trafficBlock(const QByteArray &atcId, double latitude, double longitude)
{
    QByteArray block = atcId.left(64);
    // left(64) keeps the size at or below 64, so the padding length is never negative.
    block.append(QByteArray(64 - block.size(), '\0'));
    append(block, latitude);
    append(block, longitude);
    return block;
}

// Wraps one record as a by-type object data reply to request 40001, the id the session uses when
// it asks for traffic. objectId, entry and outOf place the record inside a multi-part snapshot,
// and the coordinates are fixed at 31/121.
QByteArray trafficMessage(std::uint32_t objectId, std::uint32_t entry, std::uint32_t outOf,
                          const QByteArray &atcId = "CES123")
{
    return dataMessage(40001, trafficBlock(atcId, 31.0, 121.0), abi::SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, objectId,
                       entry, outOf);
}

// Builds a raw input-event enumeration message: the fixed header, then each descriptor back to
// back. cutBytes is removed from the tail to make the last descriptor incomplete. requestId
// defaults to 60000, the id the session answers; another id should be ignored.
QByteArray enumerateMessage(const QList<abi::SIMCONNECT_INPUT_EVENT_DESCRIPTOR> &descriptors, int cutBytes = 0,
                            std::uint32_t requestId = 60000)
{
    abi::SIMCONNECT_RECV_ENUMERATE_INPUT_EVENTS fixed{};
    fixed.dwID = abi::SIMCONNECT_RECV_ID_ENUMERATE_INPUT_EVENTS;
    fixed.dwRequestID = requestId;
    fixed.dwArraySize = std::uint32_t(descriptors.size());
    fixed.dwOutOf = 1;
    QByteArray bytes(reinterpret_cast<const char *>(&fixed), sizeof fixed);
    for (const auto &d : descriptors)
        bytes.append(reinterpret_cast<const char *>(&d), sizeof d);
    // The chop happens before dwSize is written, so the declared size matches the shortened
    // buffer. The message is then merely short, not inconsistent with its own header.
    bytes.chop(cutBytes);
    // The fixed struct begins with the common receive header, so writing through that view sets
    // the message's own size field.
    reinterpret_cast<abi::SIMCONNECT_RECV *>(bytes.data())->dwSize = std::uint32_t(bytes.size());
    return bytes;
}

// Builds one descriptor, copying at most sizeof Name bytes of the name. The zero-initialised
// struct leaves shorter names terminated. The tests use eType 1 as the text type that the session
// skips.
abi::SIMCONNECT_INPUT_EVENT_DESCRIPTOR descriptor(const QByteArray &name, std::uint64_t hash, std::uint32_t type = 0)
{
    abi::SIMCONNECT_INPUT_EVENT_DESCRIPTOR d{};
    std::memcpy(d.Name, name.constData(), std::min<std::size_t>(std::size_t(name.size()), sizeof d.Name));
    d.Hash = hash;
    d.eType = type;
    return d;
}

} // namespace

class tst_SimConnectTraffic : public QObject {
    Q_OBJECT

private slots:
    // QTest runs init before every test function and every data row, so each case starts with the
    // simulated library's values, traffic, faults and call log reset.
    void init() { resetStandIn(); }

    // The rows show the session clamping the radius into the range 1000 to 200000 metres. 500
    // rises to 1000, 250000 falls to 200000, and values inside the range are kept.
    void radiusIsClamped_data()
    {
        QTest::addColumn<uint>("requested");
        QTest::addColumn<uint>("stored");
        QTest::newRow("500") << 500u << 1000u;
        QTest::newRow("1000") << 1000u << 1000u;
        QTest::newRow("30000") << 30000u << 30000u;
        QTest::newRow("250000") << 250000u << 200000u;
    }

    void radiusIsClamped()
    {
        QFETCH(uint, requested);
        QFETCH(uint, stored);
        SimConnectSession session;
        SimConnectSessionTestAccess access(session);
        // A fresh session starts at 30000 metres, the same radius the first traffic request sends.
        QCOMPARE(access.trafficRadius(), 30000u);
        session.setTrafficRadius(requested);
        QCOMPARE(access.trafficRadius(), stored);
    }

    // Own aircraft sits at 31/121 with three contacts around it. With the default 30000 m radius
    // only objects 201 and 202 fall inside, so the first snapshot holds exactly two contacts.
    void snapshotsFromTheStandIn()
    {
        scs_set_number("PLANE LATITUDE", "degrees", 31.0);
        scs_set_number("PLANE LONGITUDE", "degrees", 121.0);
        scs_add_traffic(201, "CES5101", 31.05, 121.0);   // about 5.6 km away
        scs_add_traffic(202, "   ", 31.0, 121.1);        // about 9.5 km away, blank ATC id
        scs_add_traffic(203, "FAR001", 32.0, 121.0);     // about 111 km away

        SessionRig rig;
        // While closed, enabling mapping only records the flag; the polling timer starts only once
        // the session opens.
        rig.session->setTrafficMappingEnabled(true); // closed: only the flag
        QVERIFY(rig.access.trafficMappingEnabled());
        QVERIFY(!rig.access.trafficTimerActive());
        QVERIFY(rig.open());

        QVERIFY(rig.access.trafficTimerActive());
        // Filtering on define=40000 keeps only the traffic definition's registrations. They must
        // come in this order: ATC ID with no unit, then latitude and longitude in degrees.
        const QStringList adds = simConnectCalls("SimConnect_AddToDataDefinition").filter("define=40000");
        QCOMPARE(adds, QStringList({"SimConnect2024.dll SimConnect_AddToDataDefinition define=40000 name=ATC ID "
                                    "unit=(null) type=7 epsilon=0 datum=4294967295",
                                    "SimConnect2024.dll SimConnect_AddToDataDefinition define=40000 name=PLANE LATITUDE "
                                    "unit=degrees type=4 epsilon=0 datum=4294967295",
                                    "SimConnect2024.dll SimConnect_AddToDataDefinition define=40000 name=PLANE "
                                    "LONGITUDE unit=degrees type=4 epsilon=0 datum=4294967295"}));
        QCOMPARE(simConnectCalls("SimConnect_RequestDataOnSimObjectType"),
                 QStringList({"SimConnect2024.dll SimConnect_RequestDataOnSimObjectType request=40001 define=40000 "
                              "radius=30000 type=2"}));
        // Each recorded emission holds its signal arguments; argument 0 is the list of contact
        // maps.
        QCOMPARE(rig.traffic.size(), 1);
        const QVariantList contacts = rig.traffic.first().at(0).toList();
        QCOMPARE(contacts.size(), 2);
        const QVariantMap first = contacts.at(0).toMap();
        // Every contact map has 12 keys. Altitude, heading, speed and the light and ground flags
        // are not in the three-field definition, so they come out as 0.0 and false.
        QCOMPARE(first.size(), 12);
        QCOMPARE(first["objectId"], QVariant(quint64(201)));
        QCOMPARE(first["label"], QVariant("CES5101"));
        QCOMPARE(first["atcId"], QVariant("CES5101"));
        QCOMPARE(first["latitude"], QVariant(31.05));
        QCOMPARE(first["longitude"], QVariant(121.0));
        for (const char *zero : {"altitudeFeet", "headingTrue", "groundSpeedKnots"})
            QCOMPARE(first[zero], QVariant(0.0));
        for (const char *flag : {"onGround", "beaconOn", "navOn", "strobeOn"})
            QCOMPARE(first[flag], QVariant(false));
        const QVariantMap second = contacts.at(1).toMap();
        // A whitespace-only ATC id counts as none: the label falls back to "OBJ-" plus the object
        // id, and atcId is empty.
        QCOMPARE(second["label"], QVariant("OBJ-202"));
        QCOMPARE(second["atcId"], QVariant(QString()));

        // A smaller radius finds nobody: the empty answer still completes a snapshot.
        rig.session->setTrafficRadius(1000);
        // This dispatch delivers what is pending. The next timer-driven request then uses 1000 m,
        // and with the nearest contact about 5.6 km away the reply is empty. That empty reply must
        // still count as a finished snapshot.
        rig.access.dispatch();
        QTRY_COMPARE_WITH_TIMEOUT(rig.traffic.size(), 2, 3000); // the 1 s timer asks again
        QCOMPARE(rig.traffic.last().at(0).toList(), QVariantList());

        // Switching off emits one empty list and stops asking.
        rig.session->setTrafficMappingEnabled(false);
        // Turning mapping off emits one empty list at once, so watchers clear their contacts.
        QCOMPARE(rig.traffic.size(), 3);
        QVERIFY(!rig.access.trafficTimerActive());
        rig.session->setTrafficMappingEnabled(false);
        // A second disable while already off emits another empty list, so the count goes from 3 to
        // 4.
        QCOMPARE(rig.traffic.size(), 4);
    }

    // All seven messages are delivered in one dispatch. A snapshot is emitted when its last entry
    // (outOf - 1) arrives, and the entries a message counts toward are kept even when it yields no
    // contact.
    void snapshotAssembly()
    {
        SessionRig rig;
        QVERIFY(rig.open());
        // Anything recorded while opening is dropped so the counts below start from zero.
        rig.traffic.clear();

        queue(trafficMessage(301, 0, 5)); // an unfinished snapshot ...
        queue(trafficMessage(301, 0, 3)); // ... is dropped when a new one begins
        // With object 0 and the short record both counted, entry 2 of 3 closes the snapshot
        // holding only object 301.
        queue(trafficMessage(0, 1, 3));   // object 0: counted, no contact
        // 119 bytes stops short of a whole record.
        queue(trafficMessage(303, 2, 3).left(119)); // too short: counted, no contact
        queue(trafficMessage(304, 0, 2));
        // A reply to request 40002 is not traffic and must not count. If it did, entry 1 of 2
        // would close the second snapshot before object 305 arrives.
        queue(dataMessage(40002, trafficBlock("X", 0, 0), abi::SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, 9, 1, 2));
        queue(trafficMessage(305, 1, 2, QByteArray(64, 'Z')));
        rig.access.dispatch();

        QCOMPARE(rig.traffic.size(), 2);
        const QVariantList firstSnapshot = rig.traffic.at(0).at(0).toList();
        QCOMPARE(firstSnapshot.size(), 1);
        QCOMPARE(firstSnapshot.first().toMap()["objectId"], QVariant(quint64(301)));
        const QVariantList second = rig.traffic.at(1).at(0).toList();
        QCOMPARE(second.size(), 2);
        QCOMPARE(second.at(1).toMap()["atcId"], QVariant(QString(64, 'Z')));
    }

    void trafficFailures()
    {
        // The last argument limits the fault to one matching call, so only the first latitude
        // registration fails.
        scs_fail(nullptr, "SimConnect_AddToDataDefinition", "PLANE LATITUDE", eFail, 1);
        SessionRig rig;
        QVERIFY(rig.session->connectToSim());
        rig.session->setTrafficMappingEnabled(true);
        rig.session->registerDataDefinitions(); // group 0's latitude fails first
        // The retry succeeds and registers both the main and the traffic definitions.
        rig.session->registerDataDefinitions();
        QVERIFY(rig.access.definitionsRegistered());
        QVERIFY(rig.access.trafficDefinitionRegistered());

        scs_fail(nullptr, "SimConnect_RequestDataOnSimObjectType", nullptr, eFail, 1);
        rig.session->setTrafficMappingEnabled(true);
        QCOMPARE(rig.lastError(), "Failed to request traffic snapshot");
        QVERIFY(rig.logged("Failed to request traffic snapshot (HRESULT: 0x80004005)"));
        // A failed traffic request reports and logs the error but leaves the timer running, so
        // later ticks ask again.
        QVERIFY(rig.access.trafficTimerActive());

        rig.session->disconnectFromSim();
        // Disconnecting forgets the traffic definition, so the next connection registers it again.
        QVERIFY(!rig.access.trafficDefinitionRegistered());
        scs_fail(nullptr, "SimConnect_AddToDataDefinition", "ATC ID", eFail, 1);
        QVERIFY(rig.session->connectToSim());
        rig.session->registerDataDefinitions();
        QCOMPARE(rig.lastError(), "Failed to register traffic field: ATC ID");
        QVERIFY(rig.logged("Failed to register traffic field: ATC ID (HRESULT: 0x80004005)"));
        // If the traffic fields cannot be registered, polling never starts.
        QVERIFY(!rig.access.trafficTimerActive());
    }

    // Only speedbrake or spoiler names are subscribed. LIGHT_TAXI and the text-typed hash 12 are
    // skipped, and matching accepts different spellings and case. Names are logged with
    // surrounding spaces trimmed. The injected fault hits the first subscription, hash 11.
    void inputEvents()
    {
        scs_add_input_event("SPOILERS_HANDLE_POSITION", 11, 0);
        scs_add_input_event("SPOILERS_HANDLE_POSITION", 12, 1); // text type
        scs_add_input_event("LIGHT_TAXI", 13, 0);
        scs_add_input_event("  A32NX SpeedBrake Lever ", 14, 0);
        scs_add_input_event("Speed_Brake_Arm", 15, 0);
        scs_fail(nullptr, "SimConnect_SubscribeInputEvent", nullptr, eFail, 1);

        SessionRig rig;
        QVERIFY(rig.open());
        rig.access.dispatch();

        // The first subscription failed; the walk went on.
        QVERIFY(rig.logged("Failed to subscribe MSFS input event SPOILERS_HANDLE_POSITION (HRESULT: 0x80004005)"));
        QVERIFY(rig.logged("Subscribed MSFS input event: A32NX SpeedBrake Lever"));
        QVERIFY(rig.logged("Subscribed MSFS input event: Speed_Brake_Arm"));
        QVERIFY(rig.logged("Subscribed 2 MSFS speedbrake/spoiler input events"));

        // A second enumeration subscribes only what is new or failed before.
        rig.session->enumerateInputEvents();
        rig.access.dispatch();
        // The retry covers only hash 11, which failed before; 14 and 15 are not subscribed again.
        QVERIFY(rig.logged("Subscribed 1 MSFS speedbrake/spoiler input events"));
        rig.session->enumerateInputEvents();
        rig.access.dispatch();
        // The third enumeration finds nothing new and logs no summary line, so only the two
        // summaries exist.
        QCOMPARE(rig.log.count("MSFS speedbrake/spoiler input events"), 2);
        QCOMPARE(simConnectCalls("SimConnect_SubscribeInputEvent"),
                 QStringList({"SimConnect2024.dll SimConnect_SubscribeInputEvent hash=11",
                              "SimConnect2024.dll SimConnect_SubscribeInputEvent hash=14",
                              "SimConnect2024.dll SimConnect_SubscribeInputEvent hash=15",
                              "SimConnect2024.dll SimConnect_SubscribeInputEvent hash=11"}));

        scs_set_input_event_value(14, 0.75);
        scs_set_input_event_value(13, 1.0); // not subscribed
        rig.access.dispatch();
        // Only the subscribed hash 14 produces an input, carrying the trimmed name and its value.
        QCOMPARE(rig.inputs.size(), 1);
        QCOMPARE(rig.inputs.first().at(0).toString(), "A32NX SpeedBrake Lever");
        QCOMPARE(rig.inputs.first().at(1).toDouble(), 0.75);

        // A value message cut before its value, and a text-typed one, are ignored.
        abi::SIMCONNECT_RECV_SUBSCRIBE_INPUT_EVENT value{};
        value.dwID = abi::SIMCONNECT_RECV_ID_SUBSCRIBE_INPUT_EVENT;
        value.Hash = 14;
        value.Value = 0.5;
        queue(QByteArray(reinterpret_cast<const char *>(&value), 31));
        value.eType = 1;
        queue(QByteArray(reinterpret_cast<const char *>(&value), sizeof value));
        rig.access.dispatch();
        // Neither the 31-byte message nor the text-typed one adds an input.
        QCOMPARE(rig.inputs.size(), 1);

        // A descriptor cut by the end of the message ends the walk.
        queue(enumerateMessage({descriptor("SPOILER_A", 21), descriptor("SPOILER_B", 22)}, 1));
        queue(enumerateMessage({descriptor("SPOILER_C", 23)}, 0, 60001)); // other request id
        rig.access.dispatch();
        QVERIFY(rig.logged("Subscribed MSFS input event: SPOILER_A"));
        QVERIFY(!rig.log.contains("SPOILER_B"));
        QVERIFY(!rig.log.contains("SPOILER_C"));

        // A new connection starts with no subscriptions.
        rig.session->disconnectFromSim();
        QVERIFY(rig.access.inputEventNames().isEmpty());
        // Clearing the call log means the count below sees only the calls of the new connection.
        scs_clear_calls();
        QVERIFY(rig.open());
        rig.access.dispatch();
        // Hashes 11, 14 and 15 from the library's own list are subscribed afresh after
        // reconnecting.
        QCOMPARE(simConnectCalls("SimConnect_SubscribeInputEvent").size(), 3);
    }

    // Each row gives an exception code and whether mapping was on. It also gives the name expected
    // in the log and the expected warning or error text. The last two columns say whether a
    // create-failed signal follows and whether mapping gets switched off.
    void exceptions_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("mappingOn");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("createFailed");
        QTest::addColumn<bool>("mappingOff");

        // Codes 3 and 20, and code 7 while mapping is off, are only warned about and ignored.
        QTest::newRow("3") << 3u << true << "UNRECOGNIZED_ID"
                           << "Ignoring non-fatal SimConnect UNRECOGNIZED_ID exception (SendID=41, Index=2)" << ""
                           << false << false;
        // Codes 7, 28 and 30 switch traffic mapping off when it was on.
        QTest::newRow("7 mapping on") << 7u << true << "NAME_UNRECOGNIZED"
                                      << "Disabling traffic mapping after SimConnect exception 7 (NAME_UNRECOGNIZED)"
                                      << "" << false << true;
        QTest::newRow("7 mapping off") << 7u << false << "NAME_UNRECOGNIZED"
                                       << "Ignoring non-fatal SimConnect NAME_UNRECOGNIZED exception (SendID=41, Index=2)"
                                       << "" << false << false;
        QTest::newRow("20") << 20u << true << "DATA_ERROR"
                            << "Ignoring non-fatal SimConnect DATA_ERROR exception (SendID=41, Index=2)" << "" << false
                            << false;
        QTest::newRow("22") << 22u << true << "CREATE_OBJECT_FAILED"
                            << "Ignoring non-fatal CREATE_OBJECT_FAILED to keep SimConnect session alive" << "" << true
                            << false;
        QTest::newRow("28 mapping on") << 28u << true << "DEFINITION_ERROR"
                                       << "Disabling traffic mapping after SimConnect exception 28 (DEFINITION_ERROR)"
                                       << "" << false << true;
        QTest::newRow("30 mapping on") << 30u << true << "DATUM_ID"
                                       << "Disabling traffic mapping after SimConnect exception 30 (DATUM_ID)" << ""
                                       << false << true;
        // Code 28 with mapping off, along with 0, 13, 34, 44 and 45, is reported as an operation
        // failure. Codes 0, 13 and 45 are logged under the name UNKNOWN.
        QTest::newRow("28 mapping off") << 28u << false << "DEFINITION_ERROR" << ""
                                        << "SimConnect exception code: 28 (DEFINITION_ERROR)" << false << false;
        QTest::newRow("0") << 0u << true << "UNKNOWN" << "" << "SimConnect exception code: 0 (UNKNOWN)" << false << false;
        QTest::newRow("13") << 13u << true << "UNKNOWN" << "" << "SimConnect exception code: 13 (UNKNOWN)" << false
                            << false;
        QTest::newRow("44") << 44u << true << "INTERNAL" << "" << "SimConnect exception code: 44 (INTERNAL)" << false
                            << false;
        QTest::newRow("45") << 45u << true << "UNKNOWN" << "" << "SimConnect exception code: 45 (UNKNOWN)" << false
                            << false;
        QTest::newRow("34") << 34u << true << "OBJECT_CONTAINER" << ""
                            << "SimConnect exception code: 34 (OBJECT_CONTAINER)" << false << false;
    }

    // Each row delivers one exception with SendID 41 and Index 2 after a normal open. The
    // exception is always logged with its name, and the session stays connected in every row.
    void exceptions()
    {
        QFETCH(uint, code);
        QFETCH(bool, mappingOn);
        QFETCH(QString, name);
        QFETCH(QString, warning);
        QFETCH(QString, error);
        QFETCH(bool, createFailed);
        QFETCH(bool, mappingOff);

        SessionRig rig;
        rig.session->setTrafficMappingEnabled(mappingOn);
        QVERIFY(rig.open());
        rig.traffic.clear();
        scs_queue_exception(code, 41, 2);
        rig.access.dispatch();

        QVERIFY(rig.logged(QStringLiteral("SimConnect exception: %1 (%2), SendID=41, Index=2").arg(code).arg(name)));
        if (!warning.isEmpty())
            QVERIFY2(rig.logged(warning), qPrintable(rig.logLines().join('\n')));
        QCOMPARE(rig.errors.size(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty()) {
            QCOMPARE(rig.errors.first().at(0).value<SimConnectError>(), SimConnectError::OperationFailed);
            QCOMPARE(rig.lastError(), error);
        }
        QCOMPARE(rig.createFailed.size(), createFailed ? 1 : 0);
        // Mapping ends up off either because it was never on or because the exception switched it
        // off.
        QCOMPARE(!rig.access.trafficMappingEnabled(), mappingOff || !mappingOn);
        // Switching mapping off emits exactly one empty traffic list.
        QCOMPARE(rig.traffic.size(), mappingOff ? 1 : 0);
        QCOMPARE(rig.access.trafficTimerActive(), mappingOn && !mappingOff);
        QVERIFY(rig.session->isConnected());
    }

    // connectToSim alone registers neither the traffic definition nor the timer. So code 7 is
    // treated as an ordinary non-fatal exception here, unlike the "7 mapping on" row, and mapping
    // stays enabled.
    void nameUnrecognizedBeforeTrafficStarts()
    {
        // Mapping wanted, but neither the definition nor the timer exists yet.
        SessionRig rig;
        rig.session->setTrafficMappingEnabled(true);
        QVERIFY(rig.session->connectToSim());
        scs_queue_exception(7, 5, 1);
        rig.access.dispatch();
        QVERIFY(rig.logged("Ignoring non-fatal SimConnect NAME_UNRECOGNIZED exception (SendID=5, Index=1)"));
        QVERIFY(rig.access.trafficMappingEnabled());
    }
};

// The GUI-less main still creates a core application, whose event loop runs the session timer that
// QTRY_COMPARE_WITH_TIMEOUT waits on. The .moc include is needed because the Q_OBJECT class lives
// in this .cpp.
QTEST_GUILESS_MAIN(tst_SimConnectTraffic)
#include "tst_SimConnectTraffic.moc"

// The SimConnect session against the stand-in library: loading, opening, the
// runtime profile, dispatch, quit, the data definitions and group blocks.

#include "SessionRig.h"

#include "platform/SharedLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarn::test;
using namespace tarn::simulator::msfs;

namespace {

constexpr std::int32_t eFail = std::int32_t(0x80004005u);

// Builds a raw group-2 (AvionicsComm) payload in field order, two doubles then six 32-bit
// integers, 40 bytes in all; dataBytes cuts it short, so 36 drops only the last integer and 40 or
// more returns the whole block.
QByteArray group2Block(int dataBytes)
{
    QByteArray block;
    append(block, 8832.0); // com1Frequency: BCD16 0x2280
    append(block, 8736.0); // com2Frequency: 0x2220
    append(block, std::int32_t(2)); // com1TransmitEnabled
    append(block, std::int32_t(0));
    append(block, std::int32_t(1));
    append(block, std::int32_t(4608)); // transponderCode: BCO16 0x1200
    append(block, std::int32_t(-1));   // squawkingModeC
    append(block, std::int32_t(1));
    return block.left(dataBytes);
}

} // namespace

class tst_SimConnectSession : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so no injected failure, queued message or recorded call
    // carries over; loading and optionalEntryPointsMissing reset again with a named library
    // folder.
    void init() { resetStandIn(); }

    void loading_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("failOpen"); // file whose open fails, "*" both
        // Expected DLL name, checked as the file prefix of the last recorded SimConnect_Open;
        // empty when connecting fails.
        QTest::addColumn<QString>("loadedFile");
        // Expected runtime profile as an integer: 2 is "MSFS 2024", 1 is "MSFS 2020", and 0 is
        // what failed connections leave.
        QTest::addColumn<int>("profile");
        // Expected error text; an empty string means the connection must succeed.
        QTest::addColumn<QString>("error");

        // The rows show the load order: SimConnect2024.dll is tried first, and SimConnect.dll is
        // only the fallback with profile 1.
        QTest::newRow("2024 first") << "full" << "" << "SimConnect2024.dll" << 2 << "";
        QTest::newRow("only 2020") << "only2020" << "" << "SimConnect.dll" << 1 << "";
        QTest::newRow("2024 open fails") << "full" << "SimConnect2024.dll" << "SimConnect.dll" << 1 << "";
        QTest::newRow("2024 lacks a required entry point") << "norequired" << "" << "SimConnect.dll" << 1 << "";
        QTest::newRow("2024 is no library") << "broken" << "" << "SimConnect.dll" << 1 << "";
        QTest::newRow("2024 lacks the optional entry points") << "nooptional" << "" << "SimConnect2024.dll" << 2 << "";
        // On total failure each attempt's reason is listed in the order tried, joined by "; ",
        // after a common prefix.
        QTest::newRow("no files") << "missing" << "" << "" << 0
                                  << "Failed to connect to MSFS via SimConnect: Failed to load SimConnect2024.dll "
                                     "(Win32 error 126); Failed to load SimConnect.dll (Win32 error 126)";
        QTest::newRow("both opens fail") << "full" << "*" << "" << 0
                                         << "Failed to connect to MSFS via SimConnect: SimConnect2024.dll open failed "
                                            "with HRESULT 0x80004005; SimConnect.dll open failed with HRESULT 0x80004005";
        // A missing required entry point rejects the 2024 file before any open, so its reason is
        // the resolve failure rather than an HRESULT.
        QTest::newRow("missing entry point, then open fails")
            << "norequired" << "*" << "" << 0
            << "Failed to connect to MSFS via SimConnect: Failed to resolve SimConnect_AIRemoveObject from "
               "SimConnect2024.dll; SimConnect.dll open failed with HRESULT 0x80004005";
        QTest::newRow("not loadable, then open fails")
            << "broken" << "*" << "" << 0
            << "Failed to connect to MSFS via SimConnect: Failed to load SimConnect2024.dll (Win32 error 193); "
               "SimConnect.dll open failed with HRESULT 0x80004005";
    }

    void loading()
    {
        QFETCH(QString, folder);
        QFETCH(QString, failOpen);
        QFETCH(QString, loadedFile);
        QFETCH(int, profile);
        QFETCH(QString, error);

        resetStandIn(folder);
        // A null file name applies the open failure to both libraries for the "*" rows; the count
        // of -1 differs from the 1 used in registrationFailures, where the injected error hits
        // only once.
        if (!failOpen.isEmpty())
            scs_fail(failOpen == "*" ? nullptr : qPrintable(failOpen), "SimConnect_Open", nullptr, eFail, -1);

        SessionRig rig;
        const bool ok = rig.session->connectToSim();
        // Success must match an empty expected error, and the profile is checked either way, so a
        // failed connect must leave it at 0.
        QCOMPARE(ok, error.isEmpty());
        QCOMPARE(rig.session->isConnected(), ok);
        QCOMPARE(int(rig.session->runtimeProfile()), profile);
        if (ok) {
            QCOMPARE(rig.connected.size(), 1);
            QCOMPARE(rig.errors.size(), 0);
            // The last open is the one that worked; in fallback rows an earlier open on
            // SimConnect2024.dll may also be recorded.
            const QStringList opens = simConnectCalls("SimConnect_Open");
            QCOMPARE(opens.last(), loadedFile + " SimConnect_Open name=TARN Client config=-1");
            const QString profileName = profile == 2 ? "MSFS 2024" : "MSFS 2020";
            QVERIFY(rig.logged(QStringLiteral("SimConnect connection established via \"%1\" for runtime profile \"%2\"")
                                   .arg(loadedFile, profileName)));
            // The session starts with an Unknown profile, so the first change is logged from
            // Unknown to the profile chosen by the file.
            QVERIFY(rig.logged(QStringLiteral("MSFS runtime profile Unknown -> %1 from loaded DLL %2")
                                   .arg(profileName, loadedFile)));
        } else {
            QCOMPARE(rig.connected.size(), 0);
            QCOMPARE(rig.errors.size(), 1);
            // The first argument of the error signal carries the error kind; a failed connect
            // reports ConnectionFailed and the same text is logged.
            QCOMPARE(rig.errors.first().at(0).value<SimConnectError>(), SimConnectError::ConnectionFailed);
            QCOMPARE(rig.lastError(), error);
            QVERIFY(rig.logged(error));
        }
    }

    void sharedLibraryLoadsOnlyAbsolutePaths()
    {
        // A library file of the bare name in the working folder must not be picked up.
        const QString source = simConnectStandInFolder("full") + "/SimConnect.dll";
        // QFile::copy does not overwrite, so a file left by an earlier run is removed first.
        QFile::remove("SimConnect.dll");
        QVERIFY(QFile::copy(source, "SimConnect.dll"));
        tarn::platform::SharedLibrary library;
        // A bare name is rejected with errorInvalidParameter and leaves nothing loaded, even
        // though the file is in the working folder.
        QVERIFY(!library.load("SimConnect.dll"));
        QCOMPARE(library.lastError(), tarn::platform::SharedLibrary::errorInvalidParameter);
        QVERIFY(!library.isLoaded());
        // The same file loads by its absolute path; resolve then finds a present entry point and
        // fails on an absent one.
        QVERIFY(library.load(QDir::current().absoluteFilePath("SimConnect.dll").toStdString()));
        QVERIFY(library.resolve("SimConnect_Open"));
        QVERIFY(!library.resolve("SimConnect_NoSuchEntry"));
        library.unload();
        QVERIFY(!library.isLoaded());
        QFile::remove("SimConnect.dll");
    }

    // With the optional entry points absent, the session skips input-event enumeration and creates
    // aircraft with the older call.
    void optionalEntryPointsMissing()
    {
        resetStandIn("nooptional");
        // A registered input event shows that the missing enumerate call was skipped, not that
        // there was nothing to enumerate.
        scs_add_input_event("SPOILERS_HANDLE", 7, 0);
        SessionRig rig;
        QVERIFY(rig.open());
        QVERIFY(simConnectCalls("SimConnect_EnumerateInputEvents").isEmpty());
        rig.session->createRemoteAircraft(1, "Asobo A320", "Livery", "CES123", 1, 2, 3, 0, 0, 0, false, 0);
        QVERIFY(simConnectCalls("SimConnect_AICreateNonATCAircraft_EX1").isEmpty());
        // Exactly one plain SimConnect_AICreateNonATCAircraft call stands in for the EX1 form.
        QCOMPARE(simConnectCalls("SimConnect_AICreateNonATCAircraft").size(), 1);
    }

    void openMessage_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("profile"); // after the open message; the file said 2

        // These rows cover the open-message rules. An app name with "2024" wins even though it
        // also contains "Flight Simulator". "limitless" or a major version of 2 or more gives 2.
        // "2020", a trimmed, case-blind "flight simulator" or major 1 gives 1. Anything else keeps
        // the file's 2.
        QTest::newRow("2024 before Flight Simulator") << "Flight Simulator 2024" << 0 << 2;
        QTest::newRow("Limitless") << "limitless" << 0 << 2;
        QTest::newRow("version 2 or more") << "KittyHawk" << 11 << 2;
        QTest::newRow("2020 name") << "MSFS 2020" << 0 << 1;
        QTest::newRow("Flight Simulator") << "  Microsoft FLIGHT SIMULATOR  " << 0 << 1;
        QTest::newRow("version 1") << "Sim" << 1 << 1;
        QTest::newRow("nothing known keeps the file's profile") << "Sim" << 0 << 2;
    }

    void openMessage()
    {
        QFETCH(QString, appName);
        QFETCH(int, major);
        QFETCH(int, profile);
        // The open message from the 2024 file reports this app name and the version numbers
        // major.7.282.3.
        scs_set_app_info("SimConnect2024.dll", qPrintable(appName), major, 7, 282, 3);

        SessionRig rig;
        QSignalSpy msfsVersion(rig.session.get(), &SimConnectSession::msfsVersionDetected);
        QSignalSpy simConnectVersion(rig.session.get(), &SimConnectSession::simConnectVersionDetected);
        QVERIFY(rig.open(false));
        QCOMPARE(int(rig.session->runtimeProfile()), profile);
        const QString version = QStringLiteral("%1.7.282.3").arg(major);
        QCOMPARE(rig.session->msfsVersion(), version);
        QCOMPARE(rig.session->simConnectVersion(), QStringLiteral("%1.0.282.0").arg(major));
        QCOMPARE(msfsVersion.size(), 1);
        QCOMPARE(simConnectVersion.size(), 1);
        QVERIFY(rig.logged(QStringLiteral("MSFS Version: \"%1\"").arg(version)));
        // The file gave the first profile; the open message changes it only when it differs.
        QCOMPARE(rig.profiles.size(), profile == 2 ? 1 : 2);
        if (profile == 1)
            QVERIFY(rig.logged(QStringLiteral("MSFS runtime profile MSFS 2024 -> MSFS 2020 from SimConnect open app=%1 "
                                              "version=%2")
                                   .arg(appName.trimmed(), version)));
    }

    // Connects without dispatching, so the open message is still queued; the definitions, all four
    // group subscriptions and the input enumeration are in place before it arrives and switches
    // 2024 to 2020.
    void profileChangeRebuildsDefinitions()
    {
        scs_set_app_info("SimConnect2024.dll", "Microsoft Flight Simulator", 1, 0, 0, 0);
        SessionRig rig;
        QVERIFY(rig.session->connectToSim());
        rig.session->registerDataDefinitions();
        for (int g = 0; g < 4; ++g)
            rig.session->subscribeDataGroup(UpdateGroup(g));
        rig.session->enumerateInputEvents();
        // Marks the call log so only calls caused by the dispatch are compared.
        const int before = int(simConnectCalls().size());
        int callsAtSignal = -1;
        QObject::connect(rig.session.get(), &SimConnectSession::runtimeProfileDetected,
                         [&] { callsAtSignal = int(simConnectCalls().size()); });

        rig.access.dispatch(); // the open message says MSFS 2020

        QCOMPARE(rig.session->runtimeProfile(), MsfsRuntimeProfile::Msfs2020);
        const QStringList calls = simConnectCalls().mid(before);
        QStringList teardown;
        // Teardown first stops each of the four group requests with period=0 flags=0, in group
        // order.
        for (int g = 0; g < 4; ++g)
            teardown << QStringLiteral("SimConnect2024.dll SimConnect_RequestDataOnSimObject request=%1 define=%1 "
                                       "object=0 period=0 flags=0 origin=0 interval=0 limit=0")
                            .arg(g);
        // Then it clears each group definition once per field, 16 + 27 + 8 + 6 = 57 calls, and the
        // title definition 50000 last.
        const int sizes[] = {16, 27, 8, 6};
        for (int g = 0; g < 4; ++g)
            for (int i = 0; i < sizes[g]; ++i)
                teardown << QStringLiteral("SimConnect2024.dll SimConnect_ClearDataDefinition define=%1").arg(g);
        teardown << "SimConnect2024.dll SimConnect_ClearDataDefinition define=50000";
        QCOMPARE(calls.mid(0, teardown.size()), teardown);
        QCOMPARE(callsAtSignal - before, teardown.size()); // the signal comes between teardown and rebuild

        const QStringList rebuild = calls.mid(teardown.size());
        // The rebuild re-adds all 57 group fields, re-requests the title once, restores the four
        // subscriptions with period=3 flags=1 and ends by enumerating input events again.
        QCOMPARE(rebuild.filter("SimConnect_AddToDataDefinition define=").filter(QRegularExpression("define=[0-3] ")).size(),
                 57);
        QCOMPARE(rebuild.filter("request=50001 define=50000").size(), 1);
        QCOMPARE(rebuild.filter(QRegularExpression("RequestDataOnSimObject request=[0-3] .* period=3 flags=1")).size(), 4);
        QVERIFY(rebuild.last().contains("SimConnect_EnumerateInputEvents request=60000"));
    }

    void definitionsAndSubscriptions()
    {
        // Before connecting, both calls only log and return; no SimConnect call is made.
        SessionRig rig;
        rig.session->registerDataDefinitions();
        rig.session->subscribeDataGroup(UpdateGroup::CoreFlight);
        QVERIFY(rig.logged("Cannot register data definitions: not connected"));
        QVERIFY(rig.logged("Cannot subscribe data group: not connected"));

        QVERIFY(rig.session->connectToSim());
        // Subscribing needs registered definitions, even when connected.
        rig.session->subscribeDataGroup(UpdateGroup::CoreFlight);
        QVERIFY(rig.logged("Cannot subscribe data group: definitions not registered"));
        rig.session->unsubscribeDataGroup(UpdateGroup::SystemState); // never subscribed: nothing at all
        QVERIFY(simConnectCalls("SimConnect_RequestDataOnSimObject").isEmpty());

        rig.session->registerDataDefinitions();
        // A second registration is refused with a log line and adds no calls; the 58 adds below
        // come from the first one alone.
        rig.session->registerDataDefinitions();
        QVERIFY(rig.logged("Data definitions already registered"));
        QVERIFY(rig.logged("Registering SimConnect data definitions for \"MSFS 2024\""));
        QVERIFY(rig.logged("Successfully registered 57 SimConnect data definitions"));

        const QStringList adds = simConnectCalls("SimConnect_AddToDataDefinition");
        QCOMPARE(adds.size(), 58); // 57 fields and the title
        QCOMPARE(adds.first(), "SimConnect2024.dll SimConnect_AddToDataDefinition define=0 name=PLANE LATITUDE "
                               "unit=degrees type=4 epsilon=0 datum=4294967295");
        QVERIFY(adds.contains("SimConnect2024.dll SimConnect_AddToDataDefinition define=0 name=PRESSURE ALTITUDE "
                              "unit=feet type=4 epsilon=0 datum=4294967295"));
        QVERIFY(adds.contains("SimConnect2024.dll SimConnect_AddToDataDefinition define=2 name=TRANSPONDER CODE:1 "
                              "unit=Bco16 type=1 epsilon=0 datum=4294967295"));
        QCOMPARE(adds.last(), "SimConnect2024.dll SimConnect_AddToDataDefinition define=50000 name=TITLE "
                              "unit=(null) type=9 epsilon=0 datum=4294967295");
        // Field counts per group, matching the 16, 27, 8 and 6 map sizes checked in
        // groupBlocksAreDecoded.
        for (int g = 0; g < 4; ++g)
            QCOMPARE(adds.filter(QStringLiteral("define=%1 ").arg(g)).size(), QList<int>({16, 27, 8, 6}).at(g));
        // Registration requests the title once, request 50001 on definition 50000 with period=1;
        // no group data is requested until a subscribe.
        QCOMPARE(simConnectCalls("SimConnect_RequestDataOnSimObject"),
                 QStringList({"SimConnect2024.dll SimConnect_RequestDataOnSimObject request=50001 define=50000 "
                              "object=0 period=1 flags=0 origin=0 interval=0 limit=0"}));

        rig.session->subscribeDataGroup(UpdateGroup::AvionicsComm);
        // A repeated subscribe only logs, so the requests below show one subscribe, then the
        // unsubscribe with period=0, then the renewed subscribe; mid(1) skips the title request.
        rig.session->subscribeDataGroup(UpdateGroup::AvionicsComm);
        QVERIFY(rig.logged("Subscribed to data group: 2"));
        QVERIFY(rig.logged("Data group already subscribed: 2"));
        rig.session->unsubscribeDataGroup(UpdateGroup::AvionicsComm);
        rig.session->subscribeDataGroup(UpdateGroup::AvionicsComm);
        QCOMPARE(simConnectCalls("SimConnect_RequestDataOnSimObject").mid(1),
                 QStringList({"SimConnect2024.dll SimConnect_RequestDataOnSimObject request=2 define=2 object=0 "
                              "period=3 flags=1 origin=0 interval=0 limit=0",
                              "SimConnect2024.dll SimConnect_RequestDataOnSimObject request=2 define=2 object=0 "
                              "period=0 flags=0 origin=0 interval=0 limit=0",
                              "SimConnect2024.dll SimConnect_RequestDataOnSimObject request=2 define=2 object=0 "
                              "period=3 flags=1 origin=0 interval=0 limit=0"}));

        // A one-shot request for an unsubscribed group is logged only and does not emit an error
        // signal.
        rig.session->requestDataGroupOnce(UpdateGroup::Environment);
        QVERIFY(rig.logged("Cannot request data: group not subscribed 3"));
        QCOMPARE(rig.errors.size(), 0);
    }

    // Each failure is injected once. GEAR POSITION aborts the first registration, request "1"
    // fails the first subscribe of group 1, and TITLE fails during the second registration.
    void registrationFailures()
    {
        scs_fail(nullptr, "SimConnect_AddToDataDefinition", "GEAR POSITION", eFail, 1);
        scs_fail(nullptr, "SimConnect_RequestDataOnSimObject", "1", eFail, 1);
        scs_fail(nullptr, "SimConnect_AddToDataDefinition", "TITLE", eFail, 1);
        SessionRig rig;
        QVERIFY(rig.session->connectToSim());
        rig.session->registerDataDefinitions();
        QCOMPARE(rig.lastError(), "Failed to register SimVar: GEAR POSITION");
        QVERIFY(rig.logged("Failed to register SimVar: GEAR POSITION (HRESULT: 0x80004005)"));
        QVERIFY(!rig.access.definitionsRegistered());
        // GEAR POSITION is reached right after group 0's 16 fields, so 17 adds were made before
        // registration stopped and stayed unregistered.
        QCOMPARE(simConnectCalls("SimConnect_AddToDataDefinition").size(), 17); // group 0, then the failing one

        rig.session->registerDataDefinitions(); // the title definition fails once, then the rest stands
        QVERIFY(rig.access.definitionsRegistered());
        // The title failure is logged but raises no error signal and leaves the title unrequested;
        // the group definitions still count as registered.
        QVERIFY(rig.logged("Failed to register user TITLE definition (HRESULT: 0x80004005)"));
        QVERIFY(!rig.access.titleRequested());

        rig.session->subscribeDataGroup(UpdateGroup::SystemState);
        QCOMPARE(rig.lastError(), "Failed to subscribe to data group: 1");
        QVERIFY(rig.logged("Failed to subscribe to data group: 1 (HRESULT: 0x80004005)"));
        rig.session->subscribeDataGroup(UpdateGroup::SystemState);
        QVERIFY(rig.logged("Subscribed to data group: 1"));
        // Only two errors are signalled, the GEAR POSITION registration and the first group-1
        // subscribe, both as OperationFailed.
        QCOMPARE(rig.errors.size(), 2);
        for (const QList<QVariant> &e : std::as_const(rig.errors))
            QCOMPARE(e.at(0).value<SimConnectError>(), SimConnectError::OperationFailed);
    }

    void groupBlocksAreDecoded()
    {
        // Each value is set per SimVar and unit; the expectations below show the conversions, e.g.
        // pi/2 radians arrives as 90 degrees, and 8191.5 for the spoiler handle arrives as 0.5.
        scs_set_number("PLANE LATITUDE", "degrees", 31.15);
        scs_set_number("PRESSURE ALTITUDE", "feet", 4500.0);
        scs_set_number("GEAR STEER ANGLE:0", "radians", M_PI / 2);
        scs_set_number("SPOILERS HANDLE POSITION", "position", 8191.5);
        scs_set_number("NUMBER OF ENGINES", "number", 2);
        scs_set_number("GENERAL ENG COMBUSTION:2", "bool", 1);
        scs_set_number("TURB ENG REVERSE NOZZLE PERCENT:1", "percent", 50.0);
        scs_set_number("LIGHT STROBE", "bool", 1);
        scs_set_number("COM ACTIVE FREQUENCY:1", "Frequency BCD16", 0x2280);
        scs_set_number("TRANSPONDER CODE:1", "Bco16", 0x7700);
        scs_set_number("BAROMETER PRESSURE", "millibars", 1009.0);
        scs_set_number("PAUSE INDICATOR", "bool", 1);
        // The blanks around the title are trimmed before it is emitted and logged.
        scs_set_string("TITLE", "", "  Asobo A320neo  ");

        SessionRig rig;
        QVERIFY(rig.open());
        scs_advance_frame();
        rig.access.dispatch();

        QCOMPARE(rig.titles.size(), 1);
        QCOMPARE(rig.titles.first().at(0).toString(), "Asobo A320neo");
        QVERIFY(rig.logged("Detected user aircraft container title: Asobo A320neo"));

        QCOMPARE(rig.data.size(), 4);
        QMap<int, QVariantMap> maps;
        // Keys the decoded maps by group number, so each group's map can be checked by index.
        for (const QList<QVariant> &d : std::as_const(rig.data))
            maps.insert(int(d.at(0).value<UpdateGroup>()), d.at(1).toMap());
        QCOMPARE(maps[0].size(), 16);
        QCOMPARE(maps[1].size(), 27);
        QCOMPARE(maps[2].size(), 8);
        QCOMPARE(maps[3].size(), 6);
        QCOMPARE(maps[0]["latitude"], QVariant(31.15));
        QCOMPARE(maps[0]["altitudePressure"], QVariant(4500.0));
        QCOMPARE(maps[0]["noseWheelAngle"].toDouble(), 90.0);
        QCOMPARE(maps[1]["speedbrakeHandlePositionRaw"], QVariant(0.5));
        QCOMPARE(maps[1]["engineCount"], QVariant(2));
        // Combustion is set only for index 2, so engine 1 reads false and engine 2 true, while
        // reverse nozzle index 1 marks engine 1 as reversing.
        QCOMPARE(maps[1]["engine1Running"], QVariant(false));
        QCOMPARE(maps[1]["engine2Running"], QVariant(true));
        QCOMPARE(maps[1]["engine1Reversing"], QVariant(true));
        QCOMPARE(maps[1]["strobesOn"], QVariant(true));
        // BCD16 0x2280 decodes to 122.8 MHz and Bco16 0x7700 to the code 7700.
        QCOMPARE(maps[2]["com1Frequency"], QVariant(122.8));
        QCOMPARE(maps[2]["transponderCode"], QVariant(7700));
        QCOMPARE(maps[3]["qnh"], QVariant(1009.0));
        QCOMPARE(maps[3]["simPaused"], QVariant(true));

        // Only changed blocks arrive.
        rig.data.clear();
        scs_advance_frame();
        rig.access.dispatch();
        // A frame with no changed value sends no block at all.
        QCOMPARE(rig.data.size(), 0);
        scs_set_number("LIGHT BEACON", "bool", 1);
        scs_advance_frame();
        rig.access.dispatch();
        QCOMPARE(rig.data.size(), 1);
        // Changing the beacon sends only the SystemState block, group 1.
        QCOMPARE(rig.data.first().at(0).value<UpdateGroup>(), UpdateGroup::SystemState);
        QCOMPARE(rig.data.first().at(1).toMap()["beaconOn"], QVariant(true));

        // The 50 ms timer drives the same dispatch.
        scs_set_number("LIGHT BEACON", "bool", 0);
        scs_advance_frame();
        // No explicit dispatch here: the session's timer must pick up the change within two
        // seconds, making two entries with the earlier block.
        QTRY_COMPARE_WITH_TIMEOUT(rig.data.size(), 2, 2000);
    }

    void malformedMessages()
    {
        SessionRig rig;
        QVERIFY(rig.open());
        rig.data.clear();

        // A group-2 block with 36 data bytes lacks only its last field.
        queue(dataMessage(2, group2Block(36)));
        // Unknown group: logged, nothing emitted.
        queue(dataMessage(7, group2Block(40)));
        // Title blocks: one byte short, only blanks, and without a terminating zero.
        queue(dataMessage(50001, QByteArray(255, 'A')));
        // Title blocks are 256 bytes. The 255-byte block is too short and dropped; the blank one
        // trims to nothing and is not emitted; only the unterminated 'B' block reaches the test,
        // with all 256 characters.
        queue(dataMessage(50001, QByteArray(10, ' ') + QByteArray(246, '\0')));
        queue(dataMessage(50001, QByteArray(256, 'B')));
        // Shorter than their structures: dropped with a log line.
        queue(QByteArray(8, '\0'));
        abi::SIMCONNECT_RECV_EXCEPTION exception{};
        exception.dwID = abi::SIMCONNECT_RECV_ID_EXCEPTION;
        exception.dwException = 22;
        // Four bytes short of the exception structure: 20 bytes against the required 24.
        queue(QByteArray(reinterpret_cast<const char *>(&exception), sizeof exception - 4));
        abi::SIMCONNECT_RECV_OPEN open{};
        open.dwID = abi::SIMCONNECT_RECV_ID_OPEN;
        // Only 100 bytes of an open message whose structure needs 300; it must not change the
        // reported version.
        queue(QByteArray(reinterpret_cast<const char *>(&open), 100));
        // A SIMOBJECT_DATA header cut short.
        queue(dataMessage(2, {}).left(30));
        rig.access.dispatch();

        QCOMPARE(rig.data.size(), 1);
        const QVariantMap map = rig.data.first().at(1).toMap();
        // The 36-byte block still yields 7 fields; only the missing last one, avionicsPowerOn, is
        // absent.
        QCOMPARE(map.size(), 7);
        QVERIFY(!map.contains("avionicsPowerOn"));
        QCOMPARE(map["com1Frequency"], QVariant(122.8));
        QCOMPARE(map["com2Frequency"], QVariant(122.2));
        QCOMPARE(map["com1TransmitEnabled"], QVariant(true));
        QCOMPARE(map["transponderCode"], QVariant(1200));
        QCOMPARE(map["squawkingModeC"], QVariant(-1));
        QVERIFY(rig.logged("No active definitions found for group: 7"));
        QCOMPARE(rig.titles.size(), 1);
        QCOMPARE(rig.titles.first().at(0).toString(), QString(256, 'B'));
        QCOMPARE(rig.createFailed.size(), 0);
        QCOMPARE(rig.session->msfsVersion(), "12.1.282.0"); // from the real open message only
        QVERIFY(rig.logged("Dropping SimConnect message of 8 bytes: shorter than its header"));
        QVERIFY(rig.logged("Dropping SimConnect message id 1: 20 bytes, expected at least 24"));
        QVERIFY(rig.logged("Dropping SimConnect message id 2: 100 bytes, expected at least 300"));
        QVERIFY(rig.logged("Dropping SimConnect message id 8: 30 bytes, expected at least 40"));
        // None of the malformed messages ends the connection.
        QVERIFY(rig.session->isConnected());
    }

    void quitAndReconnect()
    {
        SessionRig rig;
        QVERIFY(rig.open());
        rig.data.clear();
        rig.log.clear();
        // The quit is queued before a data block, so the block tests that handling stops at the
        // quit.
        scs_queue_quit();
        queue(dataMessage(2, group2Block(40)));
        rig.access.dispatch();

        QCOMPARE(rig.data.size(), 0); // nothing after the quit is handled
        QCOMPARE(rig.disconnected.size(), 1);
        QVERIFY(!rig.session->isConnected());
        QVERIFY(!rig.access.dispatchTimerActive());
        const QStringList lines = rig.logLines();
        QVERIFY(lines.indexOf("MSFS quit detected") >= 0);
        QCOMPARE(lines.indexOf("SimConnect disconnected"), lines.indexOf("MSFS quit detected") + 1);
        QCOMPARE(rig.session->runtimeProfile(), MsfsRuntimeProfile::Unknown);
        QCOMPARE(scs_open_connection_count(), 0);
        // Disconnecting again after the quit emits no second disconnected signal.
        rig.session->disconnectFromSim();
        QCOMPARE(rig.disconnected.size(), 1);

        // A new connection registers everything anew.
        scs_clear_calls();
        QVERIFY(rig.open());
        QCOMPARE(simConnectCalls("SimConnect_AddToDataDefinition").size(), 58);
        // Connecting while connected logs and succeeds without a further connected signal; the two
        // signals come from the two opens.
        QVERIFY(rig.session->connectToSim());
        QVERIFY(rig.logged("SimConnect already connected"));
        QCOMPARE(rig.connected.size(), 2);

        // Destruction closes an open session with its signal.
        rig.session.reset();
        QCOMPARE(rig.disconnected.size(), 2);
        QCOMPARE(scs_open_connection_count(), 0);
    }

    // Event 20000 with data 1 is delivered as a one-field map with simPaused true; event 5
    // produces no data.
    void pauseEvent()
    {
        SessionRig rig;
        QVERIFY(rig.open());
        rig.data.clear();
        abi::SIMCONNECT_RECV_EVENT event{};
        event.dwID = abi::SIMCONNECT_RECV_ID_EVENT;
        event.uEventID = 20000;
        event.dwData = 1;
        queue(QByteArray(reinterpret_cast<const char *>(&event), sizeof event));
        event.uEventID = 5;
        queue(QByteArray(reinterpret_cast<const char *>(&event), sizeof event));
        rig.access.dispatch();
        QCOMPARE(rig.data.size(), 1);
        QCOMPARE(rig.data.first().at(1).toMap(), QVariantMap({{"simPaused", true}}));
    }
};

// QTEST_GUILESS_MAIN runs the tests with an event loop and no GUI, which the timer-driven dispatch
// in QTRY_COMPARE_WITH_TIMEOUT needs; the moc include is needed because the Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_SimConnectSession)
#include "tst_SimConnectSession.moc"

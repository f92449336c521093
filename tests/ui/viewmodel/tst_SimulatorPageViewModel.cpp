// Simulator page view model: family and status texts, the snapshot with its
// formatted texts and change-only notification, traffic, and requests.
#include "SnapshotArgs.h"
#include "peers/SignalRecorder.h"
#include "ui/viewmodel/SimulatorPageViewModel.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <limits>

using tarn::test::SignalRecorder;
using tarn::test::SnapshotArgs;
using tarn::ui::SimulatorPageViewModel;

using SnapshotEdit = std::function<void(SnapshotArgs &)>;
// Registering the std::function type with Qt's meta-type system lets a QTest data column carry one
// snapshot edit per row.
Q_DECLARE_METATYPE(SnapshotEdit)

class tst_SimulatorPageViewModel : public QObject {
    Q_OBJECT

private slots:
    // Each private slot runs as one test function; a slot with a _data companion runs once per row
    // that the companion adds, with the row's columns fetched by QFETCH.
    void initialValues();
    void familyAndStatus();
    void snapshotTexts_data();
    void snapshotTexts();
    void snapshotNotification();
    void aircraftLive_data();
    void aircraftLive();
    void linkApartFromAircraft();
    void traffic();
    void trafficWithoutSnapshot();
    void requests();
};

// A fresh view model is checked against a table of named defaults, then every property the class
// adds is checked to be read-only, with each Bool false and each Double zero.
void tst_SimulatorPageViewModel::initialValues()
{
    SimulatorPageViewModel vm;
    // The map names only the properties with a particular default text or value; the loop over the
    // meta-object below covers the remaining ones generically.
    const QVariantMap expected{
        {"currentMode", "NONE"},
        {"simulatorFamily", "NONE"},
        {"simulatorDisplayName", "未选择"},
        {"msfsMode", false},
        {"xplaneMode", false},
        {"simulatorConnected", false},
        {"simulatorStatusText", "未连接"},
        {"pluginStatusText", "未知"},
        {"cslStatusText", "未知"},
        {"trafficMappingStatusText", "未知"},
        {"xplaneVersionText", "未获取"},
        {"com1Frequency", "--"},
        {"com2Frequency", "--"},
        {"transponderCode", "0000"},
        {"flapsLabel", "0%"},
        {"speedbrakeLabel", "0%"},
        {"activeTransmitLabel", "无"},
        {"activeReceiveLabel", "无"},
        {"motionSummary", "暂无运动数据"},
        {"engineSummary", "未检测到发动机"},
        {"trafficContacts", QVariantList()},
        {"engineStates", QVariantList()},
        {"trafficSummary", "附近暂无交通目标"},
        {"engineCount", 0},
        {"com1Volume", 0.0},
    };
    // property() looks up by name, so a misspelled key gives an invalid QVariant and the
    // comparison fails rather than being skipped.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(vm.property(it.key().toLatin1()), it.value());
    const QMetaObject *meta = vm.metaObject();
    // Counting from propertyOffset leaves out QObject's own properties, so only the class's
    // properties are counted; adding or removing one must change this number.
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 63);
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // The property's name is the failure message, so a writable property is reported by name.
        QVERIFY2(!property.isWritable(), property.name());
        // Only Bool and Double get a generic default check; other types rely on the map above.
        if (property.typeId() == QMetaType::Bool)
            QCOMPARE(property.read(&vm).toBool(), false);
        if (property.typeId() == QMetaType::Double)
            QCOMPARE(property.read(&vm).toDouble(), 0.0);
    }
}

void tst_SimulatorPageViewModel::familyAndStatus()
{
    SimulatorPageViewModel vm;
    // Each take() is used as returning the signal names recorded since the previous take, so every
    // check sees only the calls made after it.
    SignalRecorder signals_(&vm);

    // Input is trimmed and upper-cased before it is matched: "  xplane " becomes "XPLANE".
    vm.updateSimulatorFamily("  xplane ");
    QCOMPARE(vm.simulatorFamily(), QStringLiteral("XPLANE"));
    QCOMPARE(vm.simulatorDisplayName(), QStringLiteral("X-Plane"));
    QVERIFY(vm.xplaneMode());
    QVERIFY(!vm.msfsMode());
    // Setting the family it already has emits nothing, so only the first update's stateChanged is
    // recorded.
    vm.updateSimulatorFamily("XPLANE");
    QCOMPARE(signals_.take(), QStringList{"stateChanged"});
    // Each tuple is input, expected family and expected display name; "p3d" is still upper-cased
    // to "P3D" but gets the same display name as no family.
    for (const auto &[mode, family, name] : {std::tuple{"msfs", "MSFS", "Microsoft Flight Simulator"},
                                            std::tuple{"atc", "ATC", "语音管制"}, std::tuple{"", "NONE", "未选择"},
                                            std::tuple{"p3d", "P3D", "未选择"}}) {
        vm.updateSimulatorFamily(QString::fromUtf8(mode));
        QCOMPARE(vm.simulatorFamily(), QString::fromUtf8(family));
        QCOMPARE(vm.simulatorDisplayName(), QString::fromUtf8(name));
    }
    // The four rows give four different families, so one stateChanged each.
    QCOMPARE(signals_.take().size(), 4);

    // The mode is stored as given, with its spaces, unlike the family.
    vm.setCurrentMode(" x ");
    vm.setCurrentMode(" x ");
    QCOMPARE(vm.currentMode(), QStringLiteral(" x "));
    vm.setSimulatorState(true, "已连接");
    vm.setSimulatorState(true, "已连接");
    vm.onPluginStatusUpdated(true);
    vm.onPluginStatusUpdated(true);
    vm.onCslStatusUpdated(false);
    vm.onTrafficMappingStatusUpdated("   ");
    vm.onTrafficMappingStatusUpdated(" MSFS 映射 A -> B ");
    vm.onXPlaneVersionUpdated(0);
    vm.onXPlaneVersionUpdated(120100);
    // Six changes: mode, state, plugin, CSL, mapping text and version; the repeated calls, the
    // blank mapping text and version 0 leave their values as they were and notify nothing.
    QCOMPARE(signals_.take().size(), 6);
    QCOMPARE(vm.pluginStatusText(), QStringLiteral("有效"));
    QCOMPARE(vm.cslStatusText(), QStringLiteral("无效"));
    // The mapping text is trimmed before it is shown.
    QCOMPARE(vm.trafficMappingStatusText(), QStringLiteral("MSFS 映射 A -> B"));
    // A positive version is shown as its number after "X-Plane ": 120100 becomes "X-Plane 120100".
    QCOMPARE(vm.xplaneVersionText(), QStringLiteral("X-Plane 120100"));
    // A negative version goes back to "未获取", the same text as before any version arrived.
    vm.onXPlaneVersionUpdated(-1);
    QCOMPARE(vm.xplaneVersionText(), QStringLiteral("未获取"));

    // A new bridge: the previous one's mapping text says nothing of it.
    vm.onTrafficMappingStatusUpdated("X-Plane CSL 有效");
    // Draining here leaves only the reset's signals for the check below.
    signals_.take();
    // The reset clears the mapping text back to "未知" as well as the traffic.
    vm.resetSimulatorTraffic();
    QCOMPARE(vm.trafficMappingStatusText(), QStringLiteral("未知"));
    // contains() rather than equality, so the reset may emit other signals besides stateChanged.
    QVERIFY(signals_.take().contains(QStringLiteral("stateChanged")));
}

// Each row names an edit to a default SnapshotArgs, the property to read and its expected value;
// the rows rely on the defaults COM1 121500 receiving and transmitting, COM2 118100, and two
// engines both running.
void tst_SimulatorPageViewModel::snapshotTexts_data()
{
    QTest::addColumn<SnapshotEdit>("edit");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    // The property name is converted to QString because its column is declared as QString.
    auto row = [](const char *name, SnapshotEdit edit, const char *property, QVariant expected) {
        QTest::newRow(name) << edit << QString::fromLatin1(property) << expected;
    };
    // Frequencies arrive as integer kHz and are shown as MHz with three decimals: 121500 becomes
    // "121.500".
    row("com1 text", [](SnapshotArgs &s) { s.com1Frequency = 121500; }, "com1Frequency", "121.500");
    row("com2 text", [](SnapshotArgs &s) { s.com2Frequency = 118025; }, "com2Frequency", "118.025");
    // A frequency the simulator did not give (MSFS fills no standby) is none.
    row("com1 not given", [](SnapshotArgs &s) { s.com1Frequency = 0; }, "com1Frequency", "--");
    // The receive label keeps COM1's text and shows COM2's missing frequency as "--".
    row("receive com2 not given", [](SnapshotArgs &s) { s.com2Frequency = 0; s.com2Receive = true; },
        "activeReceiveLabel", "COM1 121.500 / COM2 --");
    // The squawk is zero-padded to four digits: 7 becomes "0007".
    row("squawk padded", [](SnapshotArgs &s) { s.transponderCode = 7; }, "transponderCode", "0007");
    row("squawk four digits", [](SnapshotArgs &s) { s.transponderCode = 1200; }, "transponderCode", "1200");
    // A code over four digits keeps its last four: 17700 becomes "7700".
    row("squawk over four digits", [](SnapshotArgs &s) { s.transponderCode = 17700; }, "transponderCode", "7700");
    // The ratio property itself is clamped to 0..1: -0.2 is stored as 0.0 and 1.004 as 1.0.
    row("flaps below 0", [](SnapshotArgs &s) { s.flapsRatio = -0.2; }, "flapsRatio", 0.0);
    row("flaps label below 0", [](SnapshotArgs &s) { s.flapsRatio = -0.2; }, "flapsLabel", "0%");
    row("flaps above 1", [](SnapshotArgs &s) { s.flapsRatio = 1.004; }, "flapsRatio", 1.0);
    // The label follows the clamped ratio: 1.7 shows as "100%".
    row("flaps label above 1", [](SnapshotArgs &s) { s.flapsRatio = 1.7; }, "flapsLabel", "100%");
    // 0.25 is shown as a whole percentage, "25%".
    row("flaps quarter", [](SnapshotArgs &s) { s.flapsRatio = 0.25; }, "flapsLabel", "25%");
    // What the simulator did not give is neither retracted nor full.
    row("flaps not a number", [](SnapshotArgs &s) { s.flapsRatio = std::numeric_limits<double>::quiet_NaN(); },
        "flapsLabel", "--");
    // An infinite ratio shows "--" rather than being clamped to 100%.
    row("flaps infinite", [](SnapshotArgs &s) { s.flapsRatio = std::numeric_limits<double>::infinity(); },
        "flapsLabel", "--");
    row("speed brake not a number",
        [](SnapshotArgs &s) { s.speedbrakeRatio = std::numeric_limits<double>::quiet_NaN(); }, "speedbrakeLabel",
        "--");
    row("speed brake minus infinite",
        [](SnapshotArgs &s) { s.speedbrakeRatio = -std::numeric_limits<double>::infinity(); }, "speedbrakeLabel",
        "--");
    // Armed wins over a ratio that is not a number, so the label is "预位", not "--".
    row("speed brake armed, ratio not a number",
        [](SnapshotArgs &s) {
            s.speedbrakeArmed = true;
            s.speedbrakeRatio = std::numeric_limits<double>::quiet_NaN();
        },
        "speedbrakeLabel", "预位");
    row("speed brake ratio", [](SnapshotArgs &s) { s.speedbrakeRatio = 0.5; }, "speedbrakeLabel", "50%");
    // Armed also wins over a valid ratio: 0.7 is not shown.
    row("speed brake armed", [](SnapshotArgs &s) { s.speedbrakeArmed = true; s.speedbrakeRatio = 0.7; },
        "speedbrakeLabel", "预位");
    // With neither radio receiving, the label is "无".
    row("receive none", [](SnapshotArgs &s) { s.com1Receive = false; s.com2Receive = false; }, "activeReceiveLabel",
        "无");
    row("receive both", [](SnapshotArgs &s) { s.com1Receive = true; s.com2Receive = true; }, "activeReceiveLabel",
        "COM1 121.500 / COM2 118.100");
    row("transmit com2", [](SnapshotArgs &s) { s.com1Transmit = false; s.com2Transmit = true; },
        "activeTransmitLabel", "COM2 118.100");
    // Ground speed gets one decimal and "节", vertical speed two decimals, nose-wheel angle one
    // decimal: 142.26 gives "142.3", -3.456 gives "-3.46", 2 gives "2.0°".
    row("motion", [](SnapshotArgs &s) { s.groundSpeed = 142.26; s.altitudeVelocity = -3.456; s.noseWheelAngle = 2; },
        "motionSummary", "地速 142.3 节 | 垂直速度 -3.46 m/s | 前轮角 2.0°");
    row("no engines", [](SnapshotArgs &s) { s.engineCount = 0; }, "engineSummary", "未检测到发动机");
    // With the default two engines both running, clearing the second leaves one running.
    row("two engines, one running", [](SnapshotArgs &s) { s.running[1] = false; }, "engineSummary",
        "2 台发动机 | 1 台运行中");
    row("reversers", [](SnapshotArgs &s) { s.reversing[0] = s.reversing[1] = true; }, "engineSummary",
        "2 台发动机 | 2 台运行中 | 2 台反推");
    // The total follows engineCount, 6, while only the first four running flags are set, so four
    // run.
    row("six engines", [](SnapshotArgs &s) { s.engineCount = 6; std::fill(s.running, s.running + 4, true); },
        "engineSummary", "6 台发动机 | 4 台运行中");
    // engineCount keeps 6 even though engineStates lists only four entries.
    row("six engines listed as four", [](SnapshotArgs &s) { s.engineCount = 6; }, "engineCount", 6);
    // Volume is passed through unclamped: 150 stays 150.0.
    row("volume unchanged", [](SnapshotArgs &s) { s.com2Volume = 150; }, "com2Volume", 150.0);
    row("paused", [](SnapshotArgs &s) { s.simPaused = true; }, "simPaused", true);
    // Each motion value that is not finite shows "--" in its own place, independently of the
    // others.
    row("motion not finite",
        [](SnapshotArgs &s) {
            s.groundSpeed = std::numeric_limits<double>::infinity();
            s.altitudeVelocity = std::numeric_limits<double>::quiet_NaN();
            s.noseWheelAngle = -std::numeric_limits<double>::infinity();
        },
        "motionSummary", "地速 -- | 垂直速度 -- | 前轮角 --");
}

// A fresh view model per row keeps one row's edit from affecting another.
void tst_SimulatorPageViewModel::snapshotTexts()
{
    QFETCH(SnapshotEdit, edit);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    SimulatorPageViewModel vm;
    SnapshotArgs snapshot;
    edit(snapshot);
    // applyTo hands every field of the edited snapshot to the view model.
    snapshot.applyTo(vm);
    QCOMPARE(vm.property(property.toLatin1()), expected);
}

void tst_SimulatorPageViewModel::snapshotNotification()
{
    SimulatorPageViewModel vm;
    // The session flag is set first, so aircraftLive below depends only on the snapshot's
    // coordinates and flight state.
    vm.setAircraftDataLive(true);
    SignalRecorder signals_(&vm);
    SnapshotArgs snapshot;
    snapshot.engineCount = 6;
    snapshot.applyTo(vm);
    // A whole snapshot produces one dataChanged, however many fields differ.
    QCOMPARE(signals_.take(), QStringList{"dataChanged"});
    const QVariantList engines = vm.engineStates();
    // engineStates holds at most four entries, each with a 1-based index and the label "ENG<n>":
    // the fourth is index 4, "ENG4".
    QCOMPARE(engines.size(), 4);
    QCOMPARE(engines.at(3).toMap(),
             (QVariantMap{{"index", 4}, {"running", false}, {"reversing", false}, {"label", "ENG4"}}));

    // The same snapshot again: nothing.
    snapshot.applyTo(vm);
    // Equal values emit nothing, so the view model compares before it notifies.
    QCOMPARE(signals_.take(), QStringList());

    // Only the connection flag: data, never state.
    snapshot.simConnected = false;
    // simConnected is snapshot data, so its change emits dataChanged and not stateChanged.
    snapshot.applyTo(vm);
    QCOMPARE(signals_.take(), QStringList{"dataChanged"});
    QVERIFY(!vm.simulatorConnected());

    // The aircraft at 0°/0°: none the session would report.
    QVERIFY(vm.aircraftLive());
    snapshot.latitude = 0;
    snapshot.longitude = 0;
    snapshot.applyTo(vm);
    QCOMPARE(signals_.take(), QStringList{"dataChanged"});
    // 0°/0° clears aircraftLive even while the session's data is live, and that change rides on
    // the same dataChanged.
    QVERIFY(!vm.aircraftLive());

    // One value of each kind changes once.
    for (const SnapshotEdit &edit : std::initializer_list<SnapshotEdit>{
             [](SnapshotArgs &s) { s.bankVelocity = 0.01; }, [](SnapshotArgs &s) { s.strobesOn = true; },
             [](SnapshotArgs &s) { s.running[3] = true; }, [](SnapshotArgs &s) { s.com2Frequency = 122800; },
             [](SnapshotArgs &s) { s.squawkingIdent = true; }}) {
        // Each edit is applied twice; the second application must be silent, so exactly one
        // dataChanged per kind of value.
        edit(snapshot);
        snapshot.applyTo(vm);
        snapshot.applyTo(vm);
        QCOMPARE(signals_.take(), QStringList{"dataChanged"});
    }

    // A value that is not a number is a change every time.
    snapshot.latitude = std::numeric_limits<double>::quiet_NaN();
    // NaN never compares equal to itself, so each application sees a change and both notify.
    snapshot.applyTo(vm);
    snapshot.applyTo(vm);
    QCOMPARE(signals_.take(), (QStringList{"dataChanged", "dataChanged"}));
}

// The session has a live aircraft; the snapshot's coordinates still decide by
// the session's rule: none at 0°/0° or within 1e-6° of it, none with a
// coordinate that is not finite, one on the equator or the prime meridian.
void tst_SimulatorPageViewModel::aircraftLive_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<bool>("live");
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // An ordinary position with live session data is a live aircraft.
    QTest::newRow("a place") << 31.2 << 121.3 << true;
    QTest::newRow("0/0") << 0.0 << 0.0 << false;
    // Both coordinates within 1e-6° of zero count as 0°/0°.
    QTest::newRow("within 1e-6") << 5e-7 << -9e-7 << false;
    // A longitude of 2e-5° is beyond the tolerance, so a latitude of exactly 0 is still live.
    QTest::newRow("longitude only") << 0.0 << 2e-5 << true;
    QTest::newRow("latitude only") << -31.5 << 0.0 << true;
    QTest::newRow("latitude not a number") << nan << 121.8 << false;
    QTest::newRow("longitude not a number") << 31.2 << nan << false;
    QTest::newRow("latitude infinite") << inf << 0.0 << false;
    QTest::newRow("longitude minus infinite") << 31.2 << -inf << false;
}

void tst_SimulatorPageViewModel::aircraftLive()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(bool, live);
    SimulatorPageViewModel vm;
    // Here the session's flag comes before the snapshot.
    vm.setAircraftDataLive(true);
    SnapshotArgs snapshot;
    snapshot.latitude = latitude;
    snapshot.longitude = longitude;
    snapshot.applyTo(vm);
    QCOMPARE(vm.aircraftLive(), live);
    // The session's word comes after the snapshot as well.
    SimulatorPageViewModel later;
    // Coordinates alone never make a live aircraft: the session flag is still false.
    snapshot.applyTo(later);
    QVERIFY(!later.aircraftLive());
    later.setAircraftDataLive(true);
    // The result matches the earlier order, so the two inputs combine the same way in either
    // order.
    QCOMPARE(later.aircraftLive(), live);
}

// The bridge's link and a live aircraft are two facts: the link stays up
// through a loss of the aircraft, and a returned bridge has no aircraft until
// the session has a new live sample, whatever coordinates it hands over.
void tst_SimulatorPageViewModel::linkApartFromAircraft()
{
    SimulatorPageViewModel vm;
    SignalRecorder signals_(&vm);
    vm.setSimulatorLinkUp(true);
    // Setting the link to the value it already has emits nothing.
    vm.setSimulatorLinkUp(true);
    QCOMPARE(signals_.take(), QStringList{"stateChanged"});
    QVERIFY(vm.simulatorLinkUp());
    SnapshotArgs snapshot;
    snapshot.applyTo(vm);
    // A link that is up plus a snapshot is not enough; the session flag is needed as well.
    QVERIFY(!vm.aircraftLive());
    vm.setAircraftDataLive(true);
    QVERIFY(vm.aircraftLive());
    signals_.take();

    // The session's data stop: the link is untouched.
    vm.setAircraftDataLive(false);
    // Dropping the session flag emits only dataChanged, leaving the link's state untouched.
    QCOMPARE(signals_.take(), QStringList{"dataChanged"});
    vm.setSimulatorState(false, "未连接");
    snapshot.simConnected = false;
    snapshot.applyTo(vm);
    // Neither setSimulatorState(false) nor simConnected false brings the link down; only
    // setSimulatorLinkUp changes it.
    QVERIFY(vm.simulatorLinkUp());
    QVERIFY(!vm.aircraftLive());

    // Down and back with the last coordinates.
    vm.setSimulatorLinkUp(false);
    QVERIFY(!vm.simulatorLinkUp());
    vm.setSimulatorLinkUp(true);
    snapshot.simConnected = true;
    snapshot.applyTo(vm);
    // The session flag is still false from earlier, so the returned link with the old coordinates
    // shows no aircraft.
    QVERIFY(!vm.aircraftLive());
    signals_.take();
    vm.setAircraftDataLive(true);
    QCOMPARE(signals_.take(), QStringList{"dataChanged"});
    QVERIFY(vm.aircraftLive());

    // The simulator says that its flight stopped: no live aircraft from then
    // on, while the session still counts its data live; a flight that runs
    // again brings it back.
    vm.setSimulatorFlightRunning(false);
    QCOMPARE(signals_.take(), QStringList{"dataChanged"});
    QVERIFY(!vm.aircraftLive());
    snapshot.applyTo(vm);
    // Applying a snapshot does not undo the stopped flight.
    QVERIFY(!vm.aircraftLive());
    vm.setSimulatorFlightRunning(true);
    QCOMPARE(signals_.take(), QStringList{"dataChanged"});
    // A running flight restores aircraftLive without any new session call.
    QVERIFY(vm.aircraftLive());
}

void tst_SimulatorPageViewModel::traffic()
{
    SimulatorPageViewModel vm;
    SignalRecorder signals_(&vm);
    // The contacts are kept as the list given and handed back unchanged by trafficContacts().
    const QVariantList two{QVariantMap{{"callsign", "CES1"}, {"latitude", 1.0}},
                           QVariantMap{{"callsign", "CSN2"}, {"latitude", 2.0}}};
    vm.onTrafficSnapshotUpdated(two);
    // An identical list emits nothing.
    vm.onTrafficSnapshotUpdated(two);
    QCOMPARE(signals_.take(), QStringList{"trafficChanged"});
    QCOMPARE(vm.trafficContacts(), two);
    // The summary counts the list's entries.
    QCOMPARE(vm.trafficSummary(), QStringLiteral("附近 2 个交通目标"));

    // The traffic text stays out of the motion text, and a snapshot leaves it alone.
    QCOMPARE(vm.motionSummary(), QStringLiteral("暂无运动数据"));
    // A default snapshot changes the aircraft data but leaves the traffic summary alone.
    SnapshotArgs().applyTo(vm);
    QCOMPARE(vm.trafficSummary(), QStringLiteral("附近 2 个交通目标"));

    QVariantList moved = two;
    // Changing one field of one entry is a change: lists are compared by content.
    moved[1] = QVariantMap{{"callsign", "CSN2"}, {"latitude", 2.5}};
    signals_.take();
    vm.onTrafficSnapshotUpdated(moved);
    // An empty list is another change and brings the summary back to "附近暂无交通目标".
    vm.onTrafficSnapshotUpdated({});
    QCOMPARE(signals_.take(), (QStringList{"trafficChanged", "trafficChanged"}));
    QCOMPARE(vm.trafficSummary(), QStringLiteral("附近暂无交通目标"));

    // A bridge with a snapshot is counted by it, whatever the session placed.
    vm.onAircraftAddedToSim("CES1");
    QVERIFY(signals_.take().isEmpty());
    QCOMPARE(vm.trafficSummary(), QStringLiteral("附近暂无交通目标"));
}

// A bridge without a traffic snapshot (X-Plane): the summary counts the network
// aircraft it confirmed in the simulator, until they leave or the bridge changes.
void tst_SimulatorPageViewModel::trafficWithoutSnapshot()
{
    SimulatorPageViewModel vm;
    vm.onTrafficSnapshotUpdated({QVariantMap{{"callsign", "OLD1"}}});
    SignalRecorder signals_(&vm);
    // The reset drops the earlier snapshot and emits trafficChanged, returning the model to
    // counting confirmations.
    vm.resetSimulatorTraffic();
    QCOMPARE(signals_.take(), QStringList{"trafficChanged"});
    QCOMPARE(vm.trafficSummary(), QStringLiteral("附近暂无交通目标"));

    vm.onAircraftAddedToSim("CES1");
    vm.onAircraftAddedToSim("CSN2");
    // A repeated callsign is counted once and an empty one is ignored, so only two signals.
    vm.onAircraftAddedToSim("CSN2"); // a repeated confirmation
    vm.onAircraftAddedToSim("");
    QCOMPARE(signals_.take(), (QStringList{"trafficChanged", "trafficChanged"}));
    QCOMPARE(vm.trafficSummary(), QStringLiteral("附近 2 个交通目标"));
    vm.onAircraftRemovedFromSim("CES1");
    // Removing a callsign that is not there emits nothing.
    vm.onAircraftRemovedFromSim("CES1");
    vm.onAircraftRemovedFromSim("NOPE");
    QCOMPARE(signals_.take(), QStringList{"trafficChanged"});
    QCOMPARE(vm.trafficSummary(), QStringLiteral("附近 1 个交通目标"));

    // The network session ends: its aircraft are gone.
    vm.clearAircraftInSim();
    QCOMPARE(vm.trafficSummary(), QStringLiteral("附近暂无交通目标"));
    vm.onAircraftAddedToSim("CES1");
    QCOMPARE(vm.trafficSummary(), QStringLiteral("附近 1 个交通目标"));

    // Once the bridge delivers a snapshot, the snapshot counts.
    vm.onTrafficSnapshotUpdated({});
    QCOMPARE(vm.trafficSummary(), QStringLiteral("附近暂无交通目标"));
    vm.resetSimulatorTraffic();
    vm.onAircraftAddedToSim("CES1");
    // After a reset, confirmations count again.
    QCOMPARE(vm.trafficSummary(), QStringLiteral("附近 1 个交通目标"));
}

void tst_SimulatorPageViewModel::requests()
{
    SimulatorPageViewModel vm;
    // QSignalSpy keeps each emission's arguments, so the forwarded values can be checked below.
    QSignalSpy com1(&vm, &SimulatorPageViewModel::setCom1FrequencyRequested);
    QSignalSpy com2(&vm, &SimulatorPageViewModel::setCom2FrequencyRequested);
    QSignalSpy squawk(&vm, &SimulatorPageViewModel::setTransponderCodeRequested);
    SignalRecorder signals_(&vm);

    // Zero and negative frequencies are dropped; only 121.5 is forwarded, as the same MHz double.
    vm.requestSetCom1Frequency(0);
    vm.requestSetCom1Frequency(-121.5);
    vm.requestSetCom1Frequency(121.5);
    vm.requestSetCom2Frequency(0);
    vm.requestSetCom2Frequency(118.1);
    // A blank code is dropped, while " 7700 " is forwarded untrimmed.
    vm.requestSetTransponderCode("   ");
    vm.requestSetTransponderCode(" 7700 ");
    QCOMPARE(com1.size(), 1);
    QCOMPARE(com1.at(0).at(0).toDouble(), 121.5);
    QCOMPARE(com2.size(), 1);
    QCOMPARE(squawk.size(), 1);
    QCOMPARE(squawk.at(0).at(0).toString(), QStringLiteral(" 7700 "));

    // invokeMethod by name returns false unless the method is registered with the meta-object, so
    // this checks each request is invokable.
    QVERIFY(QMetaObject::invokeMethod(&vm, "requestReconnect"));
    QVERIFY(QMetaObject::invokeMethod(&vm, "requestTransponderIdent"));
    QVERIFY(QMetaObject::invokeMethod(&vm, "requestTransponderModeToggle"));
    // Each request emits its signal once, in the order called.
    QCOMPARE(signals_.take(),
             (QStringList{"reconnectRequested", "transponderIdentRequested", "transponderModeToggleRequested"}));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_SimulatorPageViewModel)
#include "tst_SimulatorPageViewModel.moc"

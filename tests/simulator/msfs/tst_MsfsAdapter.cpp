// The MSFS adapter end to end: the SimConnect stand-in, a generated MSFS
// package tree and a generated type database, driven by direct calls as the
// network session makes them.

#include "SessionRig.h"

#include "core/AppConfig.h"
#include "core/Clock.h"
#include "core/SettingKey.h"
#include "model/RemoteAircraft.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/IcaoFixtures.h"
#include "peers/MsfsAdapterTestAccess.h"
#include "peers/MsfsPackageTree.h"
#include "peers/TestSupport.h"
#include "simulator/msfs/MsfsAdapter.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

using namespace tarn::test;
using namespace tarn::simulator::msfs;
using tarn::model::AircraftVisualState;
using tarn::model::RadioStackState;
using tarn::model::RemoteAircraft;
using tarn::model::UserAircraftConfigData;
using tarn::model::UserAircraftData;
using tarn::model::VelocityVector;

namespace {

constexpr std::int32_t eFail = std::int32_t(0x80004005u);
const QString failureText = QStringLiteral("模拟器未启动或连接服务异常，请联系TARN技术部");

RemoteAircraft aircraft(const QString &callsign, const QString &type, const QString &airline = QString(),
                        const QString &livery = QString())
{
    RemoteAircraft a;
    a.callsign = callsign;
    a.typeCode = type;
    a.airline = airline;
    a.livery = livery;
    a.visualState.latitude = 31.2;
    a.visualState.longitude = 121.3;
    a.visualState.altitude = 3500.0;
    a.visualState.heading = 90.0;
    a.groundSpeed = 180.0;
    return a;
}

MsfsGeneral general(const QString &designator, const QString &manufacturer, const QString &model)
{
    return {designator, manufacturer, model, QStringLiteral("Jet"), QStringLiteral("2"), QStringLiteral("M"),
            QStringLiteral("airplane")};
}

MsfsVariation variation(const QString &title, const QString &livery, const QString &airline)
{
    return {title, QString(), QString(), livery, airline, QString(), QString()};
}

// A small installation: two A320 liveries and a 737 for 2020, one A320 for 2024.
void writeTree(MsfsPackageTree &tree)
{
    const MsfsGeneral a20n = general(QStringLiteral("A20N"), QStringLiteral("Airbus"), QStringLiteral("A-320neo"));
    const MsfsGeneral b738 = general(QStringLiteral("B738"), QStringLiteral("Boeing"), QStringLiteral("737-800"));
    tree.writeAircraft(QStringLiteral("c2020/a320-pack/SimObjects/Airplanes/DLH"), a20n,
                       {variation(QStringLiteral("A320 Lufthansa"), QStringLiteral("Lufthansa D-AINA"),
                                  QStringLiteral("DLH"))});
    tree.writeAircraft(QStringLiteral("c2020/a320-pack/SimObjects/Airplanes/CES"), a20n,
                       {variation(QStringLiteral("A320 China Eastern"), QStringLiteral("China Eastern"),
                                  QStringLiteral("CES"))});
    tree.writeAircraft(QStringLiteral("c2020/b738/SimObjects/Airplanes/B738"), b738,
                       {variation(QStringLiteral("Boeing 737-800 Plain"), QStringLiteral("Plain"), QString())});
    tree.writeAircraft(QStringLiteral("c2024/a320/SimObjects/Airplanes/A320"), a20n,
                       {variation(QStringLiteral("A320 2024 Lufthansa"), QStringLiteral("Lufthansa"),
                                  QStringLiteral("DLH"))});
}

// Holds a library's loads at their start (on the loader thread) while it is closed.
class ScanGate {
public:
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = true;
};

std::unique_ptr<MsfsAircraftLibrary> makeLibrary(const QString &root, tarn::network::SwiftAircraftIcaoService *icao,
                                                 std::shared_ptr<ScanGate> gate = nullptr)
{
    MsfsAircraftLibrary::Options options;
    options.pathSettings = [root, gate] {
        if (gate)
            gate->pass();
        MsfsAircraftLibrary::PathSettings settings;
        settings.fs2020.community = root + QStringLiteral("/c2020");
        settings.fs2024.community = root + QStringLiteral("/c2024");
        return settings;
    };
    options.userCfgBase = root + QStringLiteral("/no-appdata");
    options.icaoService = icao;
    return std::make_unique<MsfsAircraftLibrary>(options);
}

// An adapter on a library, with every signal it emits recorded.
// Time as the adapter reads it (silence, retries of refused creates), moved by hand.
class StepClock : public tarn::Clock {
public:
    qint64 monotonicMSecs() const override { return ms; }
    void advance(qint64 by) { ms += by; }
    qint64 ms = 1'000'000;
};

struct AdapterRig {
    LogCapture log{false};
    std::unique_ptr<MsfsAdapter> adapter;
    MsfsAdapterTestAccess access;
    SimConnectSessionTestAccess sessionAccess;
    QSignalSpy state;
    QSignalSpy failed;
    QSignalSpy data;
    QSignalSpy config;
    QSignalSpy radio;
    QSignalSpy paused;
    QSignalSpy added;
    QSignalSpy removed;
    QSignalSpy mapping;
    QSignalSpy snapshot;

    explicit AdapterRig(MsfsAircraftLibrary &library, const tarn::Clock &clock = tarn::Clock::system())
        : adapter(std::make_unique<MsfsAdapter>(library))
        , access(*adapter)
        , sessionAccess(access.session())
        , state(adapter.get(), &MsfsAdapter::simConnectionStateChanged)
        , failed(adapter.get(), &MsfsAdapter::simConnectionFailed)
        , data(adapter.get(), &MsfsAdapter::userAircraftDataChanged)
        , config(adapter.get(), &MsfsAdapter::userAircraftConfigDataChanged)
        , radio(adapter.get(), &MsfsAdapter::radioStackStateChanged)
        , paused(adapter.get(), &MsfsAdapter::simPausedStateChanged)
        , added(adapter.get(), &MsfsAdapter::aircraftAddedToSim)
        , removed(adapter.get(), &MsfsAdapter::aircraftRemovedFromSim)
        , mapping(adapter.get(), &MsfsAdapter::trafficMappingStatusChanged)
        , snapshot(adapter.get(), &MsfsAdapter::trafficSnapshotChanged)
    {
        adapter->setClock(&clock);
    }

    void dispatch() { sessionAccess.dispatch(); }
    void frame()
    {
        scs_advance_frame();
        dispatch();
    }
    // Connects and delivers the first frame.
    bool connect()
    {
        adapter->reconnectSimulator();
        if (!access.session().isConnected())
            return false;
        frame();
        return true;
    }
    void clearSpies()
    {
        for (QSignalSpy *spy : {&state, &failed, &data, &config, &radio, &paused, &added, &removed, &mapping, &snapshot})
            spy->clear();
    }
    QStringList mappings() const
    {
        QStringList texts;
        for (const QList<QVariant> &m : mapping)
            texts << m.at(0).toString();
        return texts;
    }
    QStringList stateValues() const
    {
        QStringList values;
        for (const QList<QVariant> &s : state)
            values << (s.at(0).toBool() ? "true" : "false");
        return values;
    }
};

// A connected adapter over a small library whose simulator refuses every
// create of the China Eastern A320, on a clock moved by hand.
struct RefusingRig {
    MsfsPackageTree tree;
    std::unique_ptr<MsfsAircraftLibrary> library;
    StepClock clock;
    std::optional<AdapterRig> rig;

    RefusingRig(const QString &root, tarn::network::SwiftAircraftIcaoService *icao)
        : tree(root)
    {
        writeTree(tree);
        library = makeLibrary(root, icao);
        library->ensureLoaded();
    }
    // Waits for the library, connects and starts refusing.
    bool start()
    {
        if (!QTest::qWaitFor([this] { return library->isReady(); }, 20000))
            return false;
        rig.emplace(*library, clock);
        if (!rig->connect())
            return false;
        scs_clear_calls();
        scs_refuse_container("A320 China Eastern");
        return true;
    }
    static qsizetype creates()
    {
        return simConnectCalls("SimConnect_AICreateNonATCAircraft").filter("tail=\"CES5678\"").size();
    }
};

QVariantMap map(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QVariantMap m;
    for (const auto &[key, value] : values)
        m.insert(QLatin1String(key), value);
    return m;
}

} // namespace

class tst_MsfsAdapter : public QObject {
    Q_OBJECT

private:
    QString m_root;
    std::unique_ptr<tarn::network::SwiftAircraftIcaoService> m_icao;
    std::unique_ptr<MsfsAircraftLibrary> m_library;

private slots:
    void initTestCase()
    {
        const QString app = makeEmptyDirectory(QStringLiteral("app"));
        tarn::AppConfig::setApplicationDirectoryOverride(app);
        tarn::AppConfig::instance();
        auto record = [](qint32 id, const char *designator, const char *maker, const char *model) {
            tarn::network::AircraftIcaoRecord r = icaoRecord(id, QLatin1String(designator));
            r.manufacturer = QLatin1String(maker);
            r.model = QLatin1String(model);
            return r;
        };
        QVERIFY(writeIcaoDatabase(QDir(app).filePath(QStringLiteral("cache/swift/aircrafticao.sqlite")),
                                  {record(1, "A20N", "AIRBUS", "A-320neo"), record(2, "B738", "BOEING", "737-800")}));
        m_icao = std::make_unique<tarn::network::SwiftAircraftIcaoService>();
        QVERIFY(m_icao->isReady());

        m_root = makeEmptyDirectory(QStringLiteral("tree"));
        MsfsPackageTree tree(m_root);
        writeTree(tree);
        m_library = makeLibrary(m_root, m_icao.get());
        m_library->ensureLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(m_library->isReady(), 20000);
        QCOMPARE(m_library->profileCount(1), 3);
        QCOMPARE(m_library->profileCount(2), 1);
    }

    void init() { resetStandIn(QStringLiteral("only2020")); }

    void helpers()
    {
        QCOMPARE(MsfsAdapter::comFrequencyHz(118.005f), 118005000u); // single precision: double gives 118004997
        QCOMPARE(MsfsAdapter::comFrequencyHz(122.8f), 122800000u);
        QCOMPARE(MsfsAdapter::comFrequencyHz(122800.0f), 122800000u);
        QCOMPARE(MsfsAdapter::comFrequencyHz(121500000.0f), 121500000u);
        QCOMPARE(MsfsAdapter::comFrequencyHz(0.0f), 0u);
        QCOMPARE(MsfsAdapter::comFrequencyHz(-5.0f), 0u);
        QCOMPARE(MsfsAdapter::comFrequencyHz(std::numeric_limits<float>::quiet_NaN()), 0u);

        QCOMPARE(MsfsAdapter::airlineFromCallsign(QStringLiteral(" ces5101 ")), QStringLiteral("CES"));
        QCOMPARE(MsfsAdapter::airlineFromCallsign(QStringLiteral("CESA")), QString());
        QCOMPARE(MsfsAdapter::airlineFromCallsign(QStringLiteral("B1234")), QString());

        AdapterRig rig(*m_library);
        rig.access.setNextRequestId(0xFFFFFFFFu);
        QCOMPARE(rig.access.nextRequestId(), 0xFFFFFFFFu);
        QCOMPARE(rig.access.nextRequestId(), 1u); // never 0, also after wrapping
        QCOMPARE(rig.access.nextRequestId(), 2u);
    }

    void ownAircraftFromTheSimulator()
    {
        scs_set_number("PLANE LATITUDE", "degrees", 31.15);
        scs_set_number("PLANE ALTITUDE", "meters", 100.0);
        scs_set_number("PRESSURE ALTITUDE", "feet", 0.0);
        scs_set_number("GEAR POSITION", "percent", 100.0);
        scs_set_number("FLAPS HANDLE PERCENT", "percent", 50.0);
        scs_set_number("LIGHT STROBE", "bool", 1);
        scs_set_number("COM ACTIVE FREQUENCY:1", "Frequency BCD16", 0x2280);
        scs_set_number("COM ACTIVE FREQUENCY:2", "Frequency BCD16", 0x2150);
        scs_set_number("TRANSPONDER CODE:1", "Bco16", 0x7000);
        scs_set_number("TRANSPONDER STATE:1", "enum", 4);
        scs_set_string("TITLE", "", "  Asobo A320neo  ");
        scs_add_input_event("SPOILERS_HANDLE_POSITION", 11, 0);
        scs_set_number("PLANE LONGITUDE", "degrees", 121.8);
        scs_add_traffic(201, "CES5101", 31.16, 121.8);

        AdapterRig rig(*m_library);
        QCOMPARE(rig.adapter->simulatorType(), quint8(0));
        QCOMPARE(rig.adapter->pressureAltitudeFeet(), 0.0);
        QCOMPARE(rig.adapter->trueAltitudeFeet(), 0.0);
        QVERIFY(rig.connect());

        QCOMPARE(rig.stateValues(), QStringList({"true"}));
        QCOMPARE(rig.adapter->simulatorType(), quint8(1));
        QCOMPARE(rig.snapshot.size(), 1); // passed on as the session reports it
        QCOMPARE(rig.snapshot.first().at(0).toList().size(), 1);
        QCOMPARE(rig.access.containerTitle(), QStringLiteral("Asobo A320neo"));
        QVERIFY(rig.log.contains("Detected local user aircraft container title: Asobo A320neo"));
        QVERIFY(rig.log.contains("Detected MSFS runtime profile: \"MSFS 2020\""));
        // Each group's map emits what it changed (the first map already sets the volumes).
        QCOMPARE(rig.data.size(), 1);
        QCOMPARE(rig.config.size(), 1);
        QCOMPARE(rig.radio.size(), 2);
        QCOMPARE(rig.paused.size(), 0);
        const auto own = rig.data.last().at(0).value<UserAircraftData>();
        QCOMPARE(own.latitude, 31.15);
        QCOMPARE(rig.adapter->trueAltitudeFeet(), 328.084);
        QCOMPARE(rig.adapter->pressureAltitudeFeet(), 0.0); // a pressure altitude of 0 is one
        const auto cfg = rig.config.last().at(0).value<UserAircraftConfigData>();
        QVERIFY(cfg.gearDown);
        QCOMPARE(cfg.flapsRatio, 0.5);
        QVERIFY(cfg.strobesOn);
        const auto radios = rig.radio.last().at(0).value<RadioStackState>();
        QCOMPARE(radios.com1Frequency, 122800u);
        QCOMPARE(radios.com2Frequency, 121500u);
        QCOMPARE(radios.transponderCode, quint16(7000));
        QVERIFY(radios.squawkingModeC);
        QCOMPARE(radios.com1Volume, 100);

        // Nothing changed: nothing emitted. One change: one signal.
        rig.clearSpies();
        rig.frame();
        QCOMPARE(rig.data.size() + rig.config.size() + rig.radio.size() + rig.paused.size(), 0);
        scs_set_number("LIGHT BEACON", "bool", 1);
        scs_set_number("PRESSURE ALTITUDE", "feet", 4500.0);
        rig.frame();
        QCOMPARE(rig.config.size(), 1);
        QCOMPARE(rig.data.size(), 1);
        QCOMPARE(rig.radio.size(), 0);
        QVERIFY(rig.config.last().at(0).value<UserAircraftConfigData>().beaconOn);
        QCOMPARE(rig.adapter->pressureAltitudeFeet(), 4500.0);
        // High pressure at a low field: below 0 is still the pressure altitude;
        // only a value that is not a number falls back to the true altitude.
        scs_set_number("PRESSURE ALTITUDE", "feet", -300.0);
        rig.frame();
        QCOMPARE(rig.adapter->pressureAltitudeFeet(), -300.0);
        scs_set_number("PRESSURE ALTITUDE", "feet", std::numeric_limits<double>::quiet_NaN());
        rig.frame();
        QCOMPARE(rig.adapter->pressureAltitudeFeet(), 328.084);
        scs_set_number("PRESSURE ALTITUDE", "feet", 4500.0);
        rig.frame();

        // Pause comes with the environment group, once per change.
        scs_set_number("PAUSE INDICATOR", "bool", 1);
        rig.frame();
        rig.frame();
        QCOMPARE(rig.paused.size(), 1);
        QCOMPARE(rig.paused.last().at(0).toBool(), true);

        // The spoiler lever as an input event: only the configuration changes.
        rig.clearSpies();
        scs_set_input_event_value(11, 50.0);
        rig.dispatch();
        QCOMPARE(rig.config.size(), 1);
        QCOMPARE(rig.config.last().at(0).value<UserAircraftConfigData>().speedbrakeRatio, 0.5);
        QCOMPARE(rig.data.size() + rig.radio.size(), 0);
    }

    void ownAircraftMaps_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("gear 0.4") << map({{"gearDown", 0.4}}) << "gearDown" << QVariant(false);
        QTest::newRow("gear 0.6") << map({{"gearDown", 0.6}}) << "gearDown" << QVariant(true);
        QTest::newRow("speed brake largest") << map({{"speedbrakeRatio", 0.2}, {"iniSpeedbrakeHandle", 0.9}})
                                             << "speedbrakeRatio" << QVariant(0.9);
        QTest::newRow("speed brake clamped") << map({{"speedbrakeLeftPosition", 1.3}}) << "speedbrakeRatio"
                                             << QVariant(1.0);
        // Not finite: no position, passed on as an infinity on the side the
        // network's spoiler flag read before (out for +inf, in for NaN).
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        constexpr double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("speed brake infinite") << map({{"speedbrakeRatio", inf}, {"speedbrakeLeftPosition", 0.0}})
                                              << "speedbrakeRatio" << QVariant(inf);
        QTest::newRow("speed brake not a number") << map({{"speedbrakeRatio", nan}, {"speedbrakeLeftPosition", 0.0}})
                                                  << "speedbrakeRatio" << QVariant(-inf);
        QTest::newRow("speed brake not a number, spoilers out")
            << map({{"speedbrakeRatio", 0.0}, {"speedbrakeRightPosition", 0.4}, {"iniSpeedbrakeHandle", nan}})
            << "speedbrakeRatio" << QVariant(inf);
        QTest::newRow("armed airbus") << map({{"speedbrakeArmed", false}, {"airbusSpeedbrakeArmed", true}})
                                      << "speedbrakeArmed" << QVariant(true);
        QTest::newRow("com1 MHz") << map({{"com1Frequency", 122.8}}) << "com1Frequency" << QVariant(122800u);
        QTest::newRow("com1 kHz") << map({{"com1Frequency", 121500.0}}) << "com1Frequency" << QVariant(121500u);
        QTest::newRow("com1 zero") << map({{"com1Frequency", 0.0}}) << "com1Frequency" << QVariant(0u);
        QTest::newRow("receive all") << map({{"com1ReceiveEnabled", true}}) << "com2ReceiveEnabled" << QVariant(true);
        QTest::newRow("transponder on") << map({{"squawkingModeC", 3}}) << "squawkingModeC" << QVariant(false);
        QTest::newRow("altitude reporting") << map({{"squawkingModeC", 4}}) << "squawkingModeC" << QVariant(true);
    }

    void ownAircraftMaps()
    {
        QFETCH(QVariantMap, values);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        AdapterRig rig(*m_library);
        emit rig.access.session().dataReceived(UpdateGroup::SystemState, values);
        rig.adapter->transponderIdent(); // closed: only logs
        using Reader = std::function<QVariant(const UserAircraftConfigData &, const RadioStackState &)>;
        const QHash<QString, Reader> readers = {
            {"gearDown", [](auto &c, auto &) { return QVariant(c.gearDown); }},
            {"speedbrakeRatio", [](auto &c, auto &) { return QVariant(c.speedbrakeRatio); }},
            {"speedbrakeArmed", [](auto &c, auto &) { return QVariant(c.speedbrakeArmed); }},
            {"com1Frequency", [](auto &, auto &r) { return QVariant(r.com1Frequency); }},
            {"com2ReceiveEnabled", [](auto &, auto &r) { return QVariant(r.com2ReceiveEnabled); }},
            {"squawkingModeC", [](auto &, auto &r) { return QVariant(r.squawkingModeC); }},
        };
        // Only the radio values are emitted for a radio map, only configuration for the rest.
        const UserAircraftConfigData config =
            rig.config.isEmpty() ? UserAircraftConfigData() : rig.config.last().at(0).value<UserAircraftConfigData>();
        const RadioStackState radio =
            rig.radio.isEmpty() ? RadioStackState() : rig.radio.last().at(0).value<RadioStackState>();
        QCOMPARE(readers.value(field)(config, radio).toString(), expected.toString());
        QVERIFY(rig.data.isEmpty());
        QVERIFY(rig.paused.isEmpty());
    }

    // A radio receives when it is selected for transmit or "receive all" is on.
    void receivingRadios_data()
    {
        QTest::addColumn<int>("transmit1");
        QTest::addColumn<int>("transmit2");
        QTest::addColumn<int>("receiveAll");
        QTest::addColumn<bool>("receive1");
        QTest::addColumn<bool>("receive2");
        QTest::newRow("COM1 selected") << 1 << 0 << 0 << true << false;
        QTest::newRow("COM2 selected") << 0 << 1 << 0 << false << true;
        QTest::newRow("COM1 selected, receive all") << 1 << 0 << 1 << true << true;
        QTest::newRow("none selected, receive all") << 0 << 0 << 1 << true << true;
        QTest::newRow("none selected") << 0 << 0 << 0 << false << false;
    }

    void receivingRadios()
    {
        QFETCH(int, transmit1);
        QFETCH(int, transmit2);
        QFETCH(int, receiveAll);
        QFETCH(bool, receive1);
        QFETCH(bool, receive2);
        scs_set_number("COM ACTIVE FREQUENCY:1", "Frequency BCD16", 0x2280);
        scs_set_number("COM TRANSMIT:1", "bool", transmit1);
        scs_set_number("COM TRANSMIT:2", "bool", transmit2);
        scs_set_number("COM RECEIVE ALL", "bool", receiveAll);
        AdapterRig rig(*m_library);
        QVERIFY(rig.connect());
        auto radios = rig.radio.last().at(0).value<RadioStackState>();
        QCOMPARE(radios.com1ReceiveEnabled, receive1);
        QCOMPARE(radios.com2ReceiveEnabled, receive2);

        // Another selection later: receiving follows it, "receive all" keeps its last value.
        scs_set_number("COM TRANSMIT:1", "bool", transmit2);
        scs_set_number("COM TRANSMIT:2", "bool", transmit1);
        rig.frame();
        radios = rig.radio.last().at(0).value<RadioStackState>();
        QCOMPARE(radios.com1ReceiveEnabled, receive2 || receiveAll == 1);
        QCOMPARE(radios.com2ReceiveEnabled, receive1 || receiveAll == 1);
        emit rig.access.session().dataReceived(UpdateGroup::AvionicsComm,
                                               map({{"com1TransmitEnabled", false}, {"com2TransmitEnabled", false}}));
        radios = rig.radio.last().at(0).value<RadioStackState>(); // the last one emitted is the current one
        QCOMPARE(radios.com1ReceiveEnabled, receiveAll == 1);
        QCOMPARE(radios.com2ReceiveEnabled, receiveAll == 1);
    }

    void radioAndTransponderOperations()
    {
        scs_set_number("COM ACTIVE FREQUENCY:1", "Frequency BCD16", 0x2280);
        scs_set_number("TRANSPONDER STATE:1", "enum", 1);
        AdapterRig rig(*m_library);
        QVERIFY(rig.connect());
        scs_clear_calls();
        rig.clearSpies();

        rig.adapter->setCom1Frequency(118.005f);
        rig.adapter->setCom2Frequency(0.0f);
        QVERIFY(simConnectCalls("SimConnect_TransmitClientEvent").at(0).contains("(COM_RADIO_SET_HZ) data=118005000"));
        QVERIFY(simConnectCalls("SimConnect_TransmitClientEvent").at(1).contains("(COM2_RADIO_SET_HZ) data=0"));

        // Set and seen again in the next frame, through the meta-object as the page calls it.
        QVERIFY(QMetaObject::invokeMethod(rig.adapter.get(), "setCom1Frequency", Q_ARG(float, 121.5f)));
        QVERIFY(QMetaObject::invokeMethod(rig.adapter.get(), "setTransponderCode", Q_ARG(int, 7000)));
        rig.frame();
        QCOMPARE(rig.radio.size(), 1);
        auto radios = rig.radio.last().at(0).value<RadioStackState>();
        QCOMPARE(radios.com1Frequency, 121500u);
        QCOMPARE(radios.transponderCode, quint16(7000));
        QVERIFY(!radios.squawkingModeC);

        rig.adapter->transponderIdent();
        QVERIFY(simConnectCalls("SimConnect_TransmitClientEvent").last().contains("(XPNDR_IDENT_ON) data=0"));

        // The toggle writes altitude reporting when off and standby when on.
        rig.adapter->transponderModeToggle();
        QCOMPARE(scs_get_number("TRANSPONDER STATE:1", "enum"), 4.0);
        rig.frame();
        QVERIFY(rig.radio.last().at(0).value<RadioStackState>().squawkingModeC);
        rig.adapter->transponderModeToggle();
        QCOMPARE(scs_get_number("TRANSPONDER STATE:1", "enum"), 1.0);
        QCOMPARE(rig.failed.size(), 0);
    }

    void trafficLifecycle()
    {
        AdapterRig rig(*m_library);
        QVERIFY(rig.connect());
        scs_clear_calls();

        RemoteAircraft ces = aircraft("CES5101", "A20N", "CES", "China Eastern");
        rig.adapter->addRemoteAircraft(ces);
        rig.adapter->addRemoteAircraft(ces); // a repeated add: one object, one decision
        QCOMPARE(rig.mappings(), QStringList({"MSFS 映射 CES5101 -> A320 China Eastern"}));
        QCOMPARE(rig.log.count("MSFS match decision: callsign=CES5101"), 1);
        QVERIFY(rig.log.contains("MSFS match decision: callsign=CES5101 type=A20N airline=CES callsignAirlineHint=CES "
                                 "livery=China Eastern peerHint= strategy=type_airline_livery "
                                 "container=A320 China Eastern"));
        // exact type 2000, runtime 80, airline 90, livery 100
        QVERIFY(rig.log.contains("MSFS model match CES5101 [A20N/CES/China Eastern hint=CES] -> A320 China Eastern "
                                 "(MSFS 2020, score=2270, fallback=no)"));
        const QStringList creates = simConnectCalls("SimConnect_AICreateNonATCAircraft");
        QCOMPARE(creates.size(), 1);
        QVERIFY(creates.first().contains("title=\"A320 China Eastern\" tail=\"CES5101\" "
                                         "position=31.200000,121.300000,3500.0,0.0,0.0,90.0 ground=0 speed=180 "
                                         "request=1"));
        rig.dispatch();
        QCOMPARE(rig.added.size(), 1);
        QCOMPARE(rig.added.first().at(0).toString(), QStringLiteral("CES5101"));
        const uint object = rig.access.state("CES5101").objectId;
        QVERIFY(object != 0);
        QVERIFY(rig.log.contains(QStringLiteral("MSFS remote aircraft created: CES5101 req=1 object=%1").arg(object)));
        QVERIFY(rig.log.contains(QStringLiteral("MSFS spawn debug: callsign=CES5101 object=%1 dist=").arg(object)));
        QCOMPARE(scs_ai_object_count(), 1);

        // The traffic snapshot has no altitude of its own: ours get the network's, others none.
        const auto contact = [](uint id, const char *label) {
            return QVariantMap{{"objectId", quint64(id)}, {"label", QString::fromLatin1(label)},
                               {"altitudeFeet", 0.0}, {"latitude", 31.2}, {"longitude", 121.3}};
        };
        emit rig.access.session().trafficSnapshotReceived({contact(object, "CES5101"), contact(999, "OBJ-999")});
        const QVariantList contacts = rig.snapshot.last().at(0).toList();
        QCOMPARE(contacts.size(), 2);
        QCOMPARE(contacts.at(0).toMap().value("altitudeFeet"), QVariant(3500.0));
        QCOMPARE(contacts.at(0).toMap().value("label"), QVariant("CES5101"));
        QVERIFY(!contacts.at(1).toMap().contains("altitudeFeet"));
        QCOMPARE(contacts.at(1).toMap().value("latitude"), QVariant(31.2));

        // Positions become waypoints; the fast form takes the speed from the velocity.
        scs_clear_calls();
        AircraftVisualState v = ces.visualState;
        v.latitude = 31.25;
        rig.adapter->updateRemoteAircraftPosition(ces, v);
        rig.adapter->updateRemoteAircraftFastPosition(ces, v, {3.0, 0.0, 4.0}, {});
        QCOMPARE(rig.access.state("CES5101").aircraft.groundSpeed, 5.0 * 1.943844);
        QCOMPARE(simConnectCalls("SimConnect_SetDataOnSimObject").filter("define=30000").size(), 2);
        RemoteAircraft slow = ces;
        slow.groundSpeed = 0.05;
        rig.adapter->updateRemoteAircraftFastPosition(slow, v, {0.03, 0.0, 0.03}, {});
        QCOMPARE(rig.access.state("CES5101").aircraft.groundSpeed, 0.0);

        // Configuration pushed to the object.
        scs_clear_calls();
        ces.hasFullConfiguration = true;
        ces.configuration.gearDown = true;
        ces.configuration.flapsPct = 20;
        ces.configuration.spoilersOut = false;
        ces.configuration.lights.beaconOn = true;
        ces.configuration.lights.strobeOn = false;
        rig.adapter->updateRemoteAircraftConfig(ces);
        const QStringList writes = simConnectCalls("SimConnect_SetDataOnSimObject").filter(
            QStringLiteral("object=%1").arg(object));
        QCOMPARE(writes.size(), 5);
        QVERIFY(writes.at(0).contains("GEAR HANDLE POSITION"));
        QVERIFY(writes.at(1).contains("FLAPS HANDLE PERCENT"));
        QVERIFY(writes.at(2).contains("SPOILERS HANDLE POSITION"));
        QVERIFY(writes.at(3).contains("LIGHT BEACON"));
        QVERIFY(writes.at(4).contains("LIGHT STROBE"));
        QCOMPARE(simConnectCalls("SimConnect_AICreateNonATCAircraft").size(), 0);

        // Another livery: the object is replaced, also when the same model comes back.
        rig.adapter->addRemoteAircraft(aircraft("CES5101", "A20N", "CES", "China Eastern Retro"));
        QCOMPARE(simConnectCalls("SimConnect_AIRemoveObject").size(), 1);
        QCOMPARE(simConnectCalls("SimConnect_AICreateNonATCAircraft").size(), 1);
        rig.dispatch();
        QCOMPARE(scs_ai_object_count(), 1);
        QCOMPARE(rig.added.size(), 2);
        QCOMPARE(rig.log.count("MSFS spawn debug: callsign=CES5101"), 1); // at most once in 5 s

        // A second aircraft, then removal of one, of an unknown one, and of all.
        rig.adapter->addRemoteAircraft(aircraft("DLH400", "A20N", QString(), "Lufthansa"));
        rig.dispatch();
        QCOMPARE(scs_ai_object_count(), 2);
        QCOMPARE(rig.access.state("DLH400").match.profile.title, QStringLiteral("A320 Lufthansa"));
        rig.adapter->removeRemoteAircraft(QStringLiteral("DLH400"), QStringLiteral("Deleted"));
        QVERIFY(rig.log.contains("Removing MSFS remote aircraft DLH400: Deleted"));
        QCOMPARE(scs_ai_object_count(), 1);
        rig.adapter->removeRemoteAircraft(QStringLiteral("NOBODY"), QString());
        QCOMPARE(rig.removed.size(), 2);
        QCOMPARE(rig.removed.last().at(0).toString(), QStringLiteral("NOBODY"));
        rig.adapter->notifyNetworkDisconnected();
        QCOMPARE(scs_ai_object_count(), 0);
        QVERIFY(rig.access.remoteAircraft().isEmpty());
        QCOMPARE(rig.removed.size(), 2);
        QCOMPARE(rig.failed.size(), 0);
    }

    void lateAssignmentIsRemovedAsOrphan()
    {
        StepClock clock;
        AdapterRig rig(*m_library, clock);
        QVERIFY(rig.connect());
        scs_set_assignment_mode(1);
        rig.adapter->addRemoteAircraft(aircraft("CES1", "A20N", "CES", "China Eastern"));
        rig.adapter->addRemoteAircraft(aircraft("CES1", "A20N", "CES", "Other"));
        QCOMPARE(rig.access.state("CES1").requestId, 2u);
        scs_clear_calls();
        scs_release_assignments();
        rig.dispatch();
        QVERIFY(rig.log.contains("Received stale remote aircraft assignment: req=1 object="));
        QCOMPARE(simConnectCalls("SimConnect_AIRemoveObject").size(), 1);
        QCOMPARE(scs_ai_object_count(), 1);
        QCOMPARE(rig.added.size(), 1);
        QVERIFY(rig.access.state("CES1").objectId != 0);

        // A create the simulator refuses is released: the next add 10 s later creates again.
        scs_set_assignment_mode(2);
        rig.adapter->addRemoteAircraft(aircraft("DLH9", "A20N", "DLH", "Lufthansa"));
        QVERIFY(rig.access.state("DLH9").createPending);
        rig.dispatch();
        QVERIFY(rig.log.contains("Releasing pending remote create state after CREATE_OBJECT_FAILED: DLH9"));
        QVERIFY(!rig.access.state("DLH9").createPending);
        scs_set_assignment_mode(0);
        clock.advance(10000);
        rig.adapter->addRemoteAircraft(aircraft("DLH9", "A20N", "DLH", "Lufthansa"));
        rig.dispatch();
        QCOMPARE(rig.added.size(), 2);
    }

    void modelChoice()
    {
        AdapterRig rig(*m_library);
        QVERIFY(rig.connect());

        // A peer hint naming an installed title of a compatible type wins.
        RemoteAircraft hinted = aircraft("N123", "A20N", QString(), QString());
        hinted.modelHint = QStringLiteral(" A320 Lufthansa ");
        rig.adapter->addRemoteAircraft(hinted);
        QCOMPARE(rig.access.state("N123").match.score, 1000000);
        QVERIFY(rig.log.contains("strategy=peer_hint container=A320 Lufthansa"));
        QVERIFY(rig.log.contains("Using peer model hint for N123: A320 Lufthansa"));

        // A hint of another type falls back to type, airline and livery.
        RemoteAircraft mismatched = aircraft("N456", "B738", QString(), QString());
        mismatched.modelHint = QStringLiteral("A320 Lufthansa");
        rig.adapter->addRemoteAircraft(mismatched);
        QVERIFY(rig.log.contains("Peer model hint unavailable or type-mismatched for N456: A320 Lufthansa, falling back "
                                 "to type/airline matching"));
        QCOMPARE(rig.access.state("N456").match.profile.title, QStringLiteral("Boeing 737-800 Plain"));
        QVERIFY(rig.log.contains("strategy=type_airline_livery_fallback container=Boeing 737-800 Plain"));

        // No local model: a status text, two warnings, no object.
        rig.mapping.clear();
        scs_clear_calls();
        rig.adapter->addRemoteAircraft(aircraft("ZZZ1", "ZZZZ", "XYZ", "Nothing"));
        QCOMPARE(rig.mappings(), QStringList({"MSFS 无本地模型匹配：ZZZZ/XYZ/Nothing"}));
        QVERIFY(rig.log.contains("No local MSFS model match found for ZZZ1 [ZZZZ/XYZ/Nothing]"));
        QVERIFY(rig.log.contains("Skipping remote spawn for ZZZ1 due to missing model match"));
        QVERIFY(simConnectCalls("SimConnect_AICreateNonATCAircraft").isEmpty());
        QVERIFY(rig.access.remoteAircraft().contains("ZZZ1"));
    }

    void msfs2024ConfigurationOnlyMoves()
    {
        resetStandIn(QStringLiteral("full"));
        AdapterRig rig(*m_library);
        QVERIFY(rig.connect());
        QCOMPARE(rig.adapter->simulatorType(), quint8(2));
        RemoteAircraft dlh = aircraft("DLH1", "A20N", "DLH", "Lufthansa");
        rig.adapter->addRemoteAircraft(dlh);
        QCOMPARE(rig.access.state("DLH1").match.profile.title, QStringLiteral("A320 2024 Lufthansa"));
        rig.dispatch();
        QCOMPARE(rig.added.size(), 1);
        scs_clear_calls();
        dlh.hasFullConfiguration = true;
        dlh.configuration.onGround = true;
        dlh.configuration.gearDown = true;
        dlh.groundSpeed = 10.0;
        rig.adapter->updateRemoteAircraftConfig(dlh);
        const QStringList writes = simConnectCalls("SimConnect_SetDataOnSimObject");
        QCOMPARE(writes.size(), 1);
        QVERIFY(writes.first().contains("define=30000"));
    }

    void onGroundRule_data()
    {
        QTest::addColumn<double>("agl");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<int>("configOnGround"); // -1 no full configuration
        QTest::addColumn<double>("groundSpeed");
        QTest::addColumn<bool>("onGround");
        QTest::newRow("fast agl 0.5") << 0.5 << true << -1 << 0.0 << true;
        QTest::newRow("fast agl 30") << 30.0 << true << -1 << 0.0 << false;
        QTest::newRow("slow: height unknown") << 0.0 << false << -1 << 200.0 << false;
        QTest::newRow("config on ground") << 0.0 << false << 1 << 10.0 << true;
        QTest::newRow("config on ground at 90 kt") << 0.0 << false << 1 << 90.0 << false;
        QTest::newRow("config on ground 25 m up") << 25.0 << true << 1 << 10.0 << false;
        QTest::newRow("config airborne at 0.5 m") << 0.5 << true << 0 << 10.0 << false;
    }

    void onGroundRule()
    {
        QFETCH(double, agl);
        QFETCH(bool, fast);
        QFETCH(int, configOnGround);
        QFETCH(double, groundSpeed);
        QFETCH(bool, onGround);
        AdapterRig rig(*m_library);
        QVERIFY(rig.connect());
        RemoteAircraft a = aircraft("CES7", "A20N", "CES", "China Eastern");
        a.groundSpeed = groundSpeed;
        if (configOnGround >= 0) {
            a.hasFullConfiguration = true;
            a.configuration.onGround = configOnGround == 1;
        }
        rig.adapter->addRemoteAircraft(a);
        rig.dispatch();
        scs_clear_calls();
        AircraftVisualState v = a.visualState;
        v.altitudeAgl = agl;
        if (fast)
            rig.adapter->updateRemoteAircraftFastPosition(a, v, {groundSpeed / 1.943844, 0.0, 0.0}, {});
        else
            rig.adapter->updateRemoteAircraftPosition(a, v);
        const QStringList moves = simConnectCalls("SimConnect_SetDataOnSimObject").filter("define=30000");
        QCOMPARE(moves.size(), 1);
        // The waypoint asks for its speed (0x4) and carries the on-ground bit (0x100000).
        QVERIFY(moves.first().contains(onGround ? "flags=0x100004" : "flags=0x4"));
    }

    void libraryLoadAndReload()
    {
        const QString root = makeEmptyDirectory(QStringLiteral("reload tree"));
        MsfsPackageTree tree(root);
        writeTree(tree);
        const auto gate = std::make_shared<ScanGate>();
        auto library = makeLibrary(root, m_icao.get(), gate);
        // However the test ends, a held scan goes on before the library waits for it.
        const auto releaseScan = qScopeGuard([gate] { gate->open(); });
        AdapterRig rig(*library);
        QVERIFY(rig.connect());

        // Not loaded yet: the page hears that the scan runs, nothing is created.
        rig.adapter->addRemoteAircraft(aircraft("CES2", "A20N", "CES", "China Eastern"));
        QCOMPARE(rig.mappings(), QStringList({"MSFS 机库扫描中..."}));
        QVERIFY(rig.access.libraryPollActive());
        QCOMPARE(scs_ai_object_count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.added.size(), 1, 20000);
        QCOMPARE(rig.mappings(), QStringList({"MSFS 机库扫描中...", "MSFS 机库已扫描：3 个模型",
                                              "MSFS 映射 CES2 -> A320 China Eastern"}));
        QVERIFY(!rig.access.libraryPollActive());
        QCOMPARE(scs_ai_object_count(), 1);

        // A better model is installed and the user asks for a reload: the aircraft is
        // created again with it, and the old object is removed.
        tree.writeAircraft(QStringLiteral("c2020/ces-ai/SimObjects/Airplanes/CES"),
                           general(QStringLiteral("A20N"), QStringLiteral("Airbus"), QStringLiteral("A-320neo")),
                           {{QStringLiteral("A320 China Eastern AI"), QString(), QString(),
                             QStringLiteral("China Eastern"), QStringLiteral("CES"), QStringLiteral("1"), QString()}});
        rig.mapping.clear();
        scs_clear_calls();
        gate->close(); // the scan waits until the update below is done
        tarn::AppConfig::instance().set(tarn::settingKeys::msfsLibraryReloadToken, 1);
        QCOMPARE(rig.mappings(), QStringList({"MSFS 机库扫描中..."}));
        // Meanwhile an update keeps the existing object, so the respawn can replace it.
        QVERIFY(library->isLoading());
        const uint firstObject = rig.access.state("CES2").objectId;
        rig.adapter->updateRemoteAircraftConfig(aircraft("CES2", "A20N", "CES", "China Eastern"));
        QCOMPARE(rig.access.state("CES2").objectId, firstObject);
        QVERIFY(simConnectCalls("SimConnect_AIRemoveObject").isEmpty());
        gate->open();
        QTRY_COMPARE_WITH_TIMEOUT(rig.added.size(), 2, 20000);
        QCOMPARE(rig.mappings().last(), QStringLiteral("MSFS 映射 CES2 -> A320 China Eastern AI"));
        QCOMPARE(simConnectCalls("SimConnect_AIRemoveObject").size(), 1);
        QCOMPARE(scs_ai_object_count(), 1);
        QCOMPARE(rig.access.remoteAircraft().size(), 1);

        // The folder is gone (a mistyped path) and the library reloads: no model any
        // more, but the aircraft stays in the simulator as it is, and the log says so once.
        const uint object = rig.access.state("CES2").objectId;
        QVERIFY(QDir(root).rename(QStringLiteral("c2020"), QStringLiteral("c2020-gone")));
        rig.mapping.clear();
        scs_clear_calls();
        tarn::AppConfig::instance().set(tarn::settingKeys::msfsLibraryReloadToken, 2);
        QTRY_VERIFY_WITH_TIMEOUT(rig.mappings().contains("MSFS 机库已扫描：0 个模型"), 20000);
        QCOMPARE(rig.mappings().last(), QStringLiteral("MSFS 无本地模型匹配：A20N/CES/China Eastern"));
        QVERIFY(rig.log.contains("Keeping MSFS remote aircraft CES2 as A320 China Eastern AI until a local model "
                                 "matches again"));
        rig.adapter->addRemoteAircraft(aircraft("CES2", "A20N", "CES", "China Eastern"));
        rig.adapter->updateRemoteAircraftConfig(aircraft("CES2", "A20N", "CES", "China Eastern"));
        QCOMPARE(rig.log.count("Keeping MSFS remote aircraft CES2"), 1);
        QCOMPARE(rig.access.state("CES2").objectId, object);
        QVERIFY(simConnectCalls("SimConnect_AIRemoveObject").isEmpty());
        QVERIFY(simConnectCalls("SimConnect_AICreateNonATCAircraft").isEmpty());
        QCOMPARE(scs_ai_object_count(), 1);
        QCOMPARE(rig.removed.size(), 0);
        // It still moves.
        AircraftVisualState moved = rig.access.state("CES2").aircraft.visualState;
        moved.latitude = 31.3;
        rig.adapter->updateRemoteAircraftPosition(aircraft("CES2", "A20N", "CES", "China Eastern"), moved);
        QCOMPARE(simConnectCalls("SimConnect_SetDataOnSimObject").filter("define=30000").size(), 1);

        // The folder is back: the same model is found, the object is left as it is.
        QVERIFY(QDir(root).rename(QStringLiteral("c2020-gone"), QStringLiteral("c2020")));
        rig.mapping.clear();
        tarn::AppConfig::instance().set(tarn::settingKeys::msfsLibraryReloadToken, 3);
        QTRY_VERIFY_WITH_TIMEOUT(rig.mappings().contains("MSFS 机库已扫描：4 个模型"), 20000);
        QVERIFY(rig.log.contains("MSFS remote aircraft CES2 has a local model again: A320 China Eastern AI"));
        QCOMPARE(rig.access.state("CES2").objectId, object);
        QVERIFY(!rig.access.state("CES2").keptWithoutModel);
        QVERIFY(simConnectCalls("SimConnect_AIRemoveObject").isEmpty());
        QVERIFY(simConnectCalls("SimConnect_AICreateNonATCAircraft").isEmpty());

        // Gone again, then the pilot leaves: the kept object goes with it.
        QVERIFY(QDir(root).rename(QStringLiteral("c2020"), QStringLiteral("c2020-gone")));
        rig.mapping.clear();
        tarn::AppConfig::instance().set(tarn::settingKeys::msfsLibraryReloadToken, 4);
        QTRY_VERIFY_WITH_TIMEOUT(rig.mappings().contains("MSFS 机库已扫描：0 个模型"), 20000);
        QCOMPARE(rig.log.count("Keeping MSFS remote aircraft CES2"), 2);
        rig.adapter->removeRemoteAircraft(QStringLiteral("CES2"), QStringLiteral("Deleted"));
        QCOMPARE(simConnectCalls("SimConnect_AIRemoveObject").size(), 1);
        QCOMPARE(scs_ai_object_count(), 0);
        QVERIFY(rig.access.remoteAircraft().isEmpty());
    }

    // MSFS reports changes only: its last values stand while it demonstrably
    // runs (anything arrived within 3 s, its once-a-second event included) or
    // has said that it is paused, and not while it says that no flight runs.
    void currentWhileMsfsSends()
    {
        StepClock clock;
        AdapterRig rig(*m_library, clock);
        QVERIFY(rig.connect());
        QVERIFY(rig.adapter->isUserAircraftDataCurrent());
        QVERIFY2(simConnectCalls(QStringLiteral("SimConnect_SubscribeToSystemEvent")).join(u' ').contains("name=1sec"),
                 qPrintable(simConnectCalls().join(u'\n')));
        clock.advance(3001); // nothing arrived meanwhile: hung, loading or out of the flight
        QVERIFY(!rig.adapter->isUserAircraftDataCurrent());
        scs_send_system_event("1sec", 0);
        rig.dispatch();
        QVERIFY(rig.adapter->isUserAircraftDataCurrent());
        clock.advance(3000); // a stall shorter than the session's wait is none
        QVERIFY(rig.adapter->isUserAircraftDataCurrent());
        clock.advance(1);
        QVERIFY(!rig.adapter->isUserAircraftDataCurrent());

        scs_set_number("PAUSE INDICATOR", "bool", 1);
        rig.frame();
        QCOMPARE(rig.paused.size(), 1);
        clock.advance(60000);
        QVERIFY(rig.adapter->isUserAircraftDataCurrent());

        // One failed call: the link state changes, the data stands.
        scs_set_number("PAUSE INDICATOR", "bool", 0);
        rig.frame();
        scs_fail(nullptr, "SimConnect_SetDataOnSimObject", nullptr, eFail, 1);
        rig.adapter->setTransponderCode(7000);
        QCOMPARE(rig.failed.size(), 1);
        QVERIFY(rig.adapter->isUserAircraftDataCurrent());

        // The pilot leaves the flight: the menus' once-a-second event no longer vouches.
        scs_set_in_flight(0);
        rig.dispatch();
        QVERIFY(!rig.adapter->isUserAircraftDataCurrent());
        scs_send_system_event("1sec", 0);
        rig.dispatch();
        QVERIFY(!rig.adapter->isUserAircraftDataCurrent());
        scs_set_in_flight(1);
        rig.dispatch();
        QVERIFY(rig.adapter->isUserAircraftDataCurrent());
        // Paused, then in one of the simulator's dialogs: the pause stands.
        scs_set_number("PAUSE INDICATOR", "bool", 1);
        rig.frame();
        scs_set_in_flight(0);
        rig.dispatch();
        clock.advance(60000);
        QVERIFY(rig.adapter->isUserAircraftDataCurrent());
        scs_set_in_flight(1);
    }

    // A pause is the simulator's word on that connection: it ends with the
    // connection. A flight load (leaving a flight loads the menus' own) may end
    // it or not without a change the data would carry: the simulator is asked.
    // Where the simulator only says that no flight runs, a dialog of the paused
    // flight and menus look alike: there the pause stands two minutes, not for
    // ever.
    void pauseBelongsToItsConnectionAndFlight_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("quits, waits in its menus after a restart") << "restart";
        QTest::newRow("the pilot asks for a reconnect") << "reconnect";
        QTest::newRow("the pilot leaves the flight for the menus, unpaused there") << "menu";
        QTest::newRow("the pilot leaves for the menus and flies on, still paused") << "menu paused";
        QTest::newRow("the flight stops, no flight loads") << "stop";
    }

    void pauseBelongsToItsConnectionAndFlight()
    {
        QFETCH(QString, then);
        StepClock clock;
        AdapterRig rig(*m_library, clock);
        QVERIFY(rig.connect());
        scs_set_number("PAUSE INDICATOR", "bool", 1);
        rig.frame();
        QVERIFY(rig.access.paused());
        rig.clearSpies();
        clock.advance(60000); // paused in its flight: it may say nothing more
        QVERIFY(rig.adapter->isUserAircraftDataCurrent());
        // The simulator runs on: its once-a-second event, a second later.
        const auto seconds = [&](int count) {
            for (int i = 0; i < count; ++i) {
                clock.advance(1000);
                scs_send_system_event("1sec", 0);
                rig.dispatch();
            }
        };
        const auto pauses = [&] {
            QStringList values;
            for (const QList<QVariant> &p : rig.paused)
                values << (p.at(0).toBool() ? "true" : "false");
            return values;
        };

        if (then == "restart") {
            scs_queue_quit();
            rig.dispatch();
            QVERIFY(!rig.access.session().isConnected());
            QCOMPARE(pauses(), QStringList({"false"}));
            // Started again, it waits in its menus; the pilot presses "重连".
            scs_set_in_flight(0);
            QVERIFY(rig.connect());
            seconds(5);
            QVERIFY(!rig.access.paused());
            QVERIFY(!rig.adapter->isUserAircraftDataCurrent());
            // A flight starts, paused: the simulator says so on this connection.
            scs_set_in_flight(1);
            rig.frame();
            QCOMPARE(pauses(), QStringList({"false", "true"}));
            clock.advance(60000);
            QVERIFY(rig.adapter->isUserAircraftDataCurrent());
        } else if (then == "reconnect") {
            rig.adapter->reconnectSimulator();
            QVERIFY(!rig.adapter->isUserAircraftDataCurrent());
            QTRY_VERIFY_WITH_TIMEOUT(rig.access.session().isConnected(), 2000);
            rig.frame();
            QCOMPARE(pauses(), QStringList({"false", "true"}));
            clock.advance(60000);
            QVERIFY(rig.adapter->isUserAircraftDataCurrent());
        } else if (then == "menu") {
            scs_set_in_flight(0);
            scs_set_number("PAUSE INDICATOR", "bool", 0);
            scs_load_flight("flights\\other\\MainMenu.FLT");
            rig.dispatch();
            QVERIFY(rig.log.contains("MSFS flight loaded: flights\\other\\MainMenu.FLT"));
            QCOMPARE(pauses(), QStringList({"false"}));
            QVERIFY(!rig.adapter->isUserAircraftDataCurrent());
            seconds(5);
            QVERIFY(!rig.adapter->isUserAircraftDataCurrent());
            // The next flight runs unpaused.
            scs_set_number("PAUSE INDICATOR", "bool", 0);
            scs_load_flight("flights\\custom\\next.FLT");
            scs_set_in_flight(1);
            rig.frame();
            QVERIFY(rig.adapter->isUserAircraftDataCurrent());
            QCOMPARE(pauses(), QStringList({"false"}));
        } else if (then == "menu paused") {
            scs_set_in_flight(0);
            scs_load_flight("flights\\other\\MainMenu.FLT");
            rig.dispatch();
            seconds(119);
            QVERIFY(rig.adapter->isUserAircraftDataCurrent());
            seconds(2);
            QVERIFY(!rig.adapter->isUserAircraftDataCurrent());
            scs_load_flight("flights\\custom\\next.FLT");
            scs_set_in_flight(1);
            rig.frame();
            clock.advance(60000);
            QVERIFY(rig.adapter->isUserAircraftDataCurrent());
            QVERIFY(rig.access.paused());
            QVERIFY(rig.paused.isEmpty());
            // The pause ends: the changes of the data still tell it.
            scs_set_number("PAUSE INDICATOR", "bool", 0);
            rig.frame();
            QCOMPARE(pauses(), QStringList({"false"}));
        } else {
            scs_set_in_flight(0);
            rig.dispatch();
            seconds(119);
            QVERIFY(rig.adapter->isUserAircraftDataCurrent());
            seconds(2);
            QVERIFY(!rig.adapter->isUserAircraftDataCurrent());
            QVERIFY(rig.access.paused()); // as the simulator last said
            // It was a dialog: the flight runs on, still paused.
            scs_set_in_flight(1);
            rig.dispatch();
            clock.advance(60000);
            QVERIFY(rig.adapter->isUserAircraftDataCurrent());
            QVERIFY(rig.paused.isEmpty());
        }
    }

    void trafficReturnsAfterSimulatorRestart()
    {
        AdapterRig rig(*m_library);
        QVERIFY(!rig.adapter->isUserAircraftDataCurrent());
        QVERIFY(rig.connect());
        // Changes only are reported: while the simulator sends, the last values are current.
        QVERIFY(rig.adapter->isUserAircraftDataCurrent());
        rig.adapter->addRemoteAircraft(aircraft("CES3", "A20N", "CES", "China Eastern"));
        rig.dispatch();
        QCOMPARE(rig.added.size(), 1);

        // The simulator quits: the link is lost, which the user did not ask for.
        rig.clearSpies();
        scs_queue_quit();
        rig.dispatch();
        QVERIFY(!rig.adapter->isUserAircraftDataCurrent());
        QCOMPARE(rig.stateValues(), QStringList({"false", "false"}));
        QCOMPARE(rig.failed.size(), 1);
        QCOMPARE(rig.failed.first().at(0).toString(), failureText);
        QCOMPARE(rig.adapter->simulatorType(), quint8(0));
        QCOMPARE(rig.access.state("CES3").objectId, 0u);

        // An add while closed is refused and released, so it is not stuck pending.
        rig.adapter->addRemoteAircraft(aircraft("DLH3", "A20N", "DLH", "Lufthansa"));
        QVERIFY(!rig.access.state("DLH3").createPending);

        // Reconnected: both are created again.
        scs_clear_calls();
        QVERIFY(rig.connect());
        QCOMPARE(simConnectCalls("SimConnect_AICreateNonATCAircraft").size(), 2);
        QCOMPARE(rig.added.size(), 2);
        QVERIFY(rig.access.state("CES3").objectId != 0);
        QVERIFY(rig.access.state("DLH3").objectId != 0);
    }

    // One refused model among several creates, then the simulator restarts or
    // the user reconnects: every good aircraft is in the simulator exactly once.
    void goodAircraftOnceAfterRefusalAndRestart_data()
    {
        QTest::addColumn<QString>("restart");
        QTest::addColumn<bool>("objectsDroppedOnClose");
        QTest::newRow("simulator quits") << "quit" << true;
        QTest::newRow("user reconnect, objects kept on close") << "reconnect" << false;
        QTest::newRow("user reconnect, objects dropped on close") << "reconnect" << true;
    }

    void goodAircraftOnceAfterRefusalAndRestart()
    {
        QFETCH(QString, restart);
        QFETCH(bool, objectsDroppedOnClose);
        scs_set_drop_objects_on_close(objectsDroppedOnClose ? 1 : 0);
        scs_refuse_container("Boeing 737-800 Plain");
        StepClock clock;
        AdapterRig rig(*m_library, clock);
        QVERIFY(rig.connect());
        const QStringList good{"CES1", "CES2", "DLH1", "DLH2"};
        const auto checkGoodOnce = [&] {
            QCOMPARE(scs_ai_object_count(), int(good.size()));
            QSet<uint> objects;
            for (const QString &callsign : good) {
                const RemoteAircraftState state = rig.access.state(callsign);
                QVERIFY2(state.objectId != 0, qPrintable(callsign));
                QVERIFY(!state.createPending);
                objects.insert(state.objectId);
            }
            QCOMPARE(objects.size(), good.size());
            QCOMPARE(rig.access.state("AAL1").objectId, 0u);
            QVERIFY(!rig.access.state("AAL1").createPending);
            QVERIFY(!rig.log.contains("Received stale remote aircraft assignment"));
        };

        // The answers come after all creates went out; the refusal comes first.
        scs_set_assignment_mode(1);
        for (const QString &callsign : good)
            rig.adapter->addRemoteAircraft(callsign.startsWith("CES") ? aircraft(callsign, "A20N", "CES", "China Eastern")
                                                                      : aircraft(callsign, "A20N", "DLH", "Lufthansa"));
        rig.adapter->addRemoteAircraft(aircraft("AAL1", "B738", "AAL", "Plain"));
        rig.dispatch();
        QCOMPARE(rig.log.count("Releasing pending remote create state after CREATE_OBJECT_FAILED:"), 1);
        QVERIFY(rig.log.contains("Releasing pending remote create state after CREATE_OBJECT_FAILED: AAL1"));
        // The others keep their requests; a repeated add in between creates nothing.
        rig.adapter->addRemoteAircraft(aircraft("CES1", "A20N", "CES", "China Eastern"));
        scs_release_assignments();
        rig.dispatch();
        checkGoodOnce();
        QCOMPARE(rig.added.size(), good.size());

        rig.clearSpies();
        if (restart == "quit") {
            scs_queue_quit();
            rig.dispatch();
            QVERIFY(!rig.access.session().isConnected());
            QVERIFY(rig.connect());
        } else {
            rig.adapter->reconnectSimulator();
            QTRY_VERIFY_WITH_TIMEOUT(rig.access.session().isConnected(), 2000);
            rig.frame();
        }
        scs_release_assignments();
        rig.dispatch();
        checkGoodOnce();
        QCOMPARE(rig.added.size(), good.size());

        // The refused aircraft is created by a later add once the model is
        // accepted (and the 10 s after its last refused create have passed).
        scs_refuse_container(nullptr);
        clock.advance(10000);
        rig.adapter->addRemoteAircraft(aircraft("AAL1", "B738", "AAL", "Plain"));
        scs_release_assignments();
        rig.dispatch();
        QVERIFY(rig.access.state("AAL1").objectId != 0);
        QCOMPARE(scs_ai_object_count(), int(good.size()) + 1);
    }

    // The simulator refuses a create (a broken model, a full object table):
    // later positions offer the aircraft again, at most every 10 s, for as
    // long as they come.
    void refusedCreateIsOfferedAgain_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("accepted at a later position") << "accepted";
        QTest::newRow("refused on, then accepted") << "refused on";
    }

    void refusedCreateIsOfferedAgain()
    {
        QFETCH(QString, then);
        RefusingRig refusing(makeEmptyDirectory(QStringLiteral("refusal tree")), m_icao.get());
        QVERIFY(refusing.start());
        AdapterRig &rig = *refusing.rig;
        StepClock &clock = refusing.clock;
        const auto creates = &RefusingRig::creates;

        const RemoteAircraft ces = aircraft("CES5678", "A20N", "CES", "China Eastern");
        int step = 0;
        // One position report after the given time; slow and fast ones alternate.
        const auto position = [&](qint64 afterMs) {
            clock.ms += afterMs;
            AircraftVisualState v = ces.visualState;
            v.latitude += 0.001 * ++step;
            if (step % 2)
                rig.adapter->updateRemoteAircraftPosition(ces, v);
            else
                rig.adapter->updateRemoteAircraftFastPosition(ces, v, {100.0, 0.0, 0.0}, {});
            rig.dispatch();
        };
        rig.adapter->addRemoteAircraft(ces);
        rig.dispatch();
        QCOMPARE(creates(), 1);
        QCOMPARE(rig.log.count("Releasing pending remote create state after CREATE_OBJECT_FAILED: CES5678"), 1);

        // Not sooner than 10 s after the last create.
        position(5000);
        position(4999);
        QCOMPARE(creates(), 1);
        position(1);
        QCOMPARE(creates(), 2);
        QVERIFY(rig.log.contains("Creating MSFS remote aircraft CES5678 again as A320 China Eastern after 1 refused "
                                 "create(s)"));
        position(9999);
        QCOMPARE(creates(), 2);

        if (then == "accepted") {
            scs_refuse_container(nullptr);
            position(1);
            QCOMPARE(creates(), 3);
            QCOMPARE(rig.added.size(), 1);
            QVERIFY(rig.access.state("CES5678").objectId != 0);
            QCOMPARE(rig.access.state("CES5678").refusedCreates, 0);
            position(20000); // bound now: moved, not created
            QCOMPARE(creates(), 3);
            QCOMPARE(scs_ai_object_count(), 1);
            return;
        }

        // Past five refusals the log says so once, and the creates go on at the same pace.
        for (int refused = 3; refused <= 8; ++refused) {
            position(10000);
            QCOMPARE(creates(), refused);
            position(9999);
            QCOMPARE(creates(), refused);
        }
        const QString refusedOn = QStringLiteral("MSFS keeps refusing remote aircraft CES5678 as A320 China Eastern: "
                                                 "5 refused creates in a row; creating it again every 10 s while its "
                                                 "positions come");
        QCOMPARE(rig.log.count(refusedOn), 1);
        QCOMPARE(rig.log.count("Creating MSFS remote aircraft CES5678 again"), 4);
        // The page's mapping status no longer names its model: the pilot is not shown.
        const QString notShown = QStringLiteral("MSFS 创建被拒，未显示：CES5678 -> A320 China Eastern");
        QCOMPARE(rig.mappings().last(), notShown);
        QCOMPARE(rig.mappings().count(notShown), 1);
        // A repeated add within the spacing creates nothing.
        rig.adapter->addRemoteAircraft(ces);
        rig.dispatch();
        QCOMPARE(creates(), 8);
        QCOMPARE(rig.added.size(), 0);

        scs_refuse_container(nullptr);
        position(1);
        QCOMPARE(creates(), 9);
        QCOMPARE(rig.added.size(), 1);
        QCOMPARE(scs_ai_object_count(), 1);
        QCOMPARE(rig.mappings().last(), QStringLiteral("MSFS 映射 CES5678 -> A320 China Eastern"));
        position(20000);
        QCOMPARE(creates(), 9);
    }

    // A model the simulator always refuses, while it accepts others (each of
    // which used to start the refused pilot's count afresh): its creates go
    // on every 10 s, but past its first refusals the log speaks of it about
    // once a minute, the session's lines included.
    void refusalsOfOnePilotLoggedAboutOnceAMinute()
    {
        RefusingRig refusing(makeEmptyDirectory(QStringLiteral("refusal log tree")), m_icao.get());
        QVERIFY(refusing.start());
        AdapterRig &rig = *refusing.rig;
        StepClock &clock = refusing.clock;
        const RemoteAircraft ces = aircraft("CES5678", "A20N", "CES", "China Eastern");
        const auto linesOfIt = [&rig] {
            const QStringList lines = rig.log.lines();
            return std::count_if(lines.cbegin(), lines.cend(), [](const QString &line) {
                return line.contains(QStringLiteral("CES5678")) || line.contains(QStringLiteral("CREATE_OBJECT_FAILED"));
            });
        };
        const qint64 start = clock.ms;
        qsizetype afterFirstMinute = 0;
        // Ten minutes: its position every 5 s, a pilot the simulator shows every minute.
        for (qint64 second = 0; second < 600; second += 5) {
            clock.ms = start + second * 1000;
            if (second == 0)
                rig.adapter->addRemoteAircraft(ces);
            else
                rig.adapter->updateRemoteAircraftPosition(ces, ces.visualState);
            if (second % 60 == 30)
                rig.adapter->addRemoteAircraft(aircraft(QStringLiteral("AAL%1").arg(second), "B738", "AAL", "Plain"));
            rig.dispatch();
            if (second == 55)
                afterFirstMinute = linesOfIt();
        }
        QCOMPARE(rig.added.size(), 10);
        QCOMPARE(RefusingRig::creates(), 60);
        QCOMPARE(rig.log.count("MSFS keeps refusing remote aircraft CES5678"), 1);
        const qsizetype later = linesOfIt() - afterFirstMinute;
        QVERIFY2(later <= 10, qPrintable(QStringLiteral("%1 lines in nine minutes").arg(later)));
        QCOMPARE(rig.log.count("MSFS still refusing remote aircraft CES5678 as A320 China Eastern"), later);
        QVERIFY2(later >= 8, qPrintable(QStringLiteral("%1 lines in nine minutes").arg(later)));
    }

    // The mapping status names the pilots not shown at every change of them,
    // none included: then the page goes back to what it last said of a pilot
    // still here, or to nothing, never naming one who left.
    void mappingStatusFollowsPilotsNotShown_data()
    {
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("end");
        QTest::newRow("the last refused pilot leaves") << QStringList{"CES5678"} << "leaves";
        QTest::newRow("the network disconnects with two refused") << QStringList{"CES5678", "CES1234"}
                                                                  << "disconnect";
        QTest::newRow("the pilot the status names leaves, nobody refused") << QStringList{} << "named leaves";
    }

    void mappingStatusFollowsPilotsNotShown()
    {
        QFETCH(QStringList, refused);
        QFETCH(QString, end);
        RefusingRig refusing(makeEmptyDirectory(QStringLiteral("not shown tree")), m_icao.get());
        QVERIFY(refusing.start());
        AdapterRig &rig = *refusing.rig;
        rig.adapter->addRemoteAircraft(aircraft("AAL1", "B738", "AAL", "Plain"));
        rig.dispatch();
        QCOMPARE(rig.added.size(), 1);
        const QString aalShown = QStringLiteral("MSFS 映射 AAL1 -> Boeing 737-800 Plain");
        QCOMPARE(rig.mappings().last(), aalShown);
        if (end == "named leaves") {
            // A second pilot shown: the status names him, until he leaves.
            rig.adapter->addRemoteAircraft(aircraft("DLH4", "A20N", "DLH", "Lufthansa D-AINA"));
            rig.dispatch();
            QCOMPARE(rig.added.size(), 2);
            QCOMPARE(rig.mappings().last(), QStringLiteral("MSFS 映射 DLH4 -> A320 Lufthansa"));
            rig.mapping.clear();
            rig.adapter->removeRemoteAircraft(QStringLiteral("DLH4"), QStringLiteral("left"));
            QCOMPARE(rig.mappings(), QStringList{aalShown});
            return;
        }
        for (const QString &callsign : std::as_const(refused))
            rig.adapter->addRemoteAircraft(aircraft(callsign, "A20N", "CES", "China Eastern"));
        rig.dispatch();
        QStringList named;
        for (const QString &callsign : std::as_const(refused))
            named << callsign + QStringLiteral(" -> A320 China Eastern");
        QCOMPARE(rig.mappings().last(), QStringLiteral("MSFS 创建被拒，未显示：") + named.join(QStringLiteral("；")));
        rig.mapping.clear();
        if (end == "leaves") {
            rig.adapter->removeRemoteAircraft(QStringLiteral("CES5678"), QStringLiteral("left"));
            QCOMPARE(rig.mappings(), QStringList{aalShown});
        } else {
            // As the session does: both calls, one after the other.
            rig.adapter->notifyNetworkDisconnected();
            rig.adapter->removeAllRemoteAircraft();
            QCOMPARE(rig.mappings(), QStringList{QString()}); // the page reads "未知"
        }
    }

    // A simulator that refuses every create for over a minute (one loading)
    // and then accepts them: each pilot shows within 15 s, created once, and
    // until then the page names every pilot not shown.
    void pilotsShownAfterLongRefusal()
    {
        RefusingRig refusing(makeEmptyDirectory(QStringLiteral("long refusal tree")), m_icao.get());
        QVERIFY(refusing.start());
        AdapterRig &rig = *refusing.rig;
        StepClock &clock = refusing.clock;
        const QStringList pilots{"CES5678", "CES1234", "CES9999"};
        QHash<QString, RemoteAircraft> records;
        for (const QString &callsign : pilots)
            records.insert(callsign, aircraft(callsign, "A20N", "CES", "China Eastern"));
        const auto creates = [](const QString &callsign) {
            return simConnectCalls("SimConnect_AICreateNonATCAircraft")
                .filter(QStringLiteral("tail=\"%1\"").arg(callsign))
                .size();
        };
        QHash<QString, QList<qint64>> createTimes;
        QHash<QString, qint64> addedAt;
        const qint64 start = clock.ms;
        const qint64 acceptAt = start + 75000;
        const auto notShownText = [](const QStringList &callsigns) {
            QStringList named;
            for (const QString &callsign : callsigns)
                named << callsign + QStringLiteral(" -> A320 China Eastern");
            return QStringLiteral("MSFS 创建被拒，未显示：") + named.join(QStringLiteral("；"));
        };

        // Second by second for two minutes: each pilot's position every 5 s,
        // and an add every 10 s until the simulator reports it (as the traffic
        // manager does). The third pilot joins and leaves while refused.
        for (qint64 second = 0; second < 120; ++second) {
            clock.ms = start + second * 1000;
            if (clock.ms == acceptAt)
                scs_refuse_container(nullptr);
            for (int i = 0; i < pilots.size(); ++i) {
                const QString &callsign = pilots.at(i);
                const RemoteAircraft &record = records[callsign];
                if (i == 2 && second >= 41) {
                    if (second == 41) {
                        rig.adapter->removeRemoteAircraft(callsign, QStringLiteral("left"));
                        QCOMPARE(rig.mappings().last(), notShownText({"CES5678", "CES1234"}));
                    }
                    continue;
                }
                const qint64 offset = second - 3 * i;
                if (offset >= 0 && offset % 10 == 0 && !addedAt.contains(callsign))
                    rig.adapter->addRemoteAircraft(record);
                else if (offset >= 0 && offset % 5 == 0)
                    rig.adapter->updateRemoteAircraftPosition(record, record.visualState);
                rig.dispatch();
                if (createTimes[callsign].size() < creates(callsign))
                    createTimes[callsign] << clock.ms;
            }
            for (const QList<QVariant> &added : std::as_const(rig.added))
                addedAt.insert(added.at(0).toString(), clock.ms);
            rig.added.clear();
            if (second == 40)
                QCOMPARE(rig.mappings().last(), notShownText(pilots));
        }

        for (const QString &callsign : pilots.first(2)) {
            const QList<qint64> &times = createTimes.value(callsign);
            QVERIFY2(times.size() >= 7, qPrintable(callsign));
            for (qsizetype i = 1; i < times.size(); ++i)
                QVERIFY2(times.at(i) - times.at(i - 1) >= 10000, qPrintable(callsign));
            QVERIFY2(addedAt.contains(callsign), qPrintable(callsign));
            QVERIFY2(addedAt.value(callsign) <= acceptAt + 15000, qPrintable(callsign));
            // Created once after the simulator accepted: no second object.
            QCOMPARE(std::count_if(times.cbegin(), times.cend(), [&](qint64 t) { return t >= acceptAt; }), 1);
            QVERIFY(rig.access.state(callsign).objectId != 0);
        }
        QCOMPARE(scs_ai_object_count(), 2);
        QVERIFY(!rig.mappings().last().contains(QStringLiteral("未显示")));
    }

    // Whatever offers a refused aircraft again within 10 s of the refused
    // create (the pilot's second answer, another model, a library change), it
    // is not created before a position after the 10 s.
    void refusedCreateKeepsItsSpacing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("repeated add") << "add";
        QTest::newRow("another model") << "model";
        QTest::newRow("library reload") << "reload";
    }

    void refusedCreateKeepsItsSpacing()
    {
        QFETCH(QString, path);
        RefusingRig refusing(makeEmptyDirectory(QStringLiteral("spacing tree")), m_icao.get());
        QVERIFY(refusing.start());
        AdapterRig &rig = *refusing.rig;
        StepClock &clock = refusing.clock;
        const auto creates = &RefusingRig::creates;
        RemoteAircraft pilot = aircraft("CES5678", "A20N", "CES", "China Eastern");
        rig.adapter->addRemoteAircraft(pilot);
        rig.dispatch();
        QCOMPARE(rig.access.state("CES5678").refusedCreates, 1);

        clock.advance(4);
        if (path == "add") {
            rig.adapter->addRemoteAircraft(pilot);
        } else if (path == "model") {
            pilot.livery = QStringLiteral("Lufthansa");
            rig.adapter->addRemoteAircraft(pilot);
            QCOMPARE(rig.access.state("CES5678").match.profile.title, QStringLiteral("A320 Lufthansa"));
        } else {
            rig.mapping.clear();
            tarn::AppConfig::instance().set(tarn::settingKeys::msfsLibraryReloadToken, 200);
            QTRY_VERIFY_WITH_TIMEOUT(rig.mappings().contains("MSFS 机库已扫描：3 个模型"), 20000);
        }
        rig.dispatch();
        QCOMPARE(creates(), 1);

        clock.advance(9995);
        rig.adapter->updateRemoteAircraftPosition(pilot, pilot.visualState);
        QCOMPARE(creates(), 1);
        clock.advance(1);
        rig.adapter->updateRemoteAircraftPosition(pilot, pilot.visualState);
        QCOMPARE(creates(), 2);
    }

    // MSFS 2020 quits and MSFS 2024 starts: the aircraft are resolved for 2024
    // once it is detected, and one without a 2024 model does not keep its 2020
    // model. Through the older library file, 2024 is known only from the open
    // message; the creates wait for the connection's first data, after it.
    void changeOfSimulatorVersion_data()
    {
        QTest::addColumn<QString>("libraryFile");
        QTest::newRow("through SimConnect.dll") << "SimConnect.dll";
        QTest::newRow("through SimConnect2024.dll") << "SimConnect2024.dll";
    }

    void changeOfSimulatorVersion()
    {
        QFETCH(QString, libraryFile);
        scs_set_drop_objects_on_close(1);
        AdapterRig rig(*m_library);
        QVERIFY(rig.connect());
        QCOMPARE(rig.adapter->simulatorType(), quint8(1));
        rig.adapter->addRemoteAircraft(aircraft("AAL1", "B738", "AAL", "Plain"));        // a 2020 model only
        rig.adapter->addRemoteAircraft(aircraft("DLH1", "A20N", "DLH", "Lufthansa")); // models in both
        rig.dispatch();
        QCOMPARE(scs_ai_object_count(), 2);

        scs_queue_quit();
        rig.dispatch();
        QVERIFY(!rig.access.session().isConnected());
        if (libraryFile == "SimConnect.dll")
            scs_set_app_info("SimConnect.dll", "Microsoft Flight Simulator 2024", 12, 1, 282, 0);
        else
            SimConnectSession::setLibraryDirectory(simConnectStandInFolder(QStringLiteral("full")));
        rig.clearSpies();
        scs_clear_calls();
        QVERIFY(rig.connect());
        rig.dispatch();
        QCOMPARE(rig.adapter->simulatorType(), quint8(2));

        const RemoteAircraftState aal = rig.access.state("AAL1");
        QVERIFY2(aal.match.profile.title.isEmpty(), qPrintable(aal.match.profile.title));
        QCOMPARE(aal.objectId, 0u);
        QVERIFY(!aal.createPending);
        QVERIFY(!rig.log.contains("Keeping MSFS remote aircraft AAL1"));
        QVERIFY(rig.log.contains("No local MSFS model match found for AAL1 [B738/AAL/Plain]"));
        QVERIFY(rig.mappings().contains("MSFS 无本地模型匹配：B738/AAL/Plain"));
        // No create went out under the 2020 choice.
        QCOMPARE(rig.log.count("Received stale remote aircraft assignment"), 0);
        QCOMPARE(simConnectCalls().filter("SimConnect_AICreateNonATCAircraft").size(), 1);
        QCOMPARE(rig.access.state("DLH1").match.profile.title, QStringLiteral("A320 2024 Lufthansa"));
        QVERIFY(rig.access.state("DLH1").objectId != 0);
        QCOMPARE(scs_ai_object_count(), 1);
        QCOMPARE(rig.added.size(), 1);
        QCOMPARE(rig.added.first().at(0).toString(), QStringLiteral("DLH1"));
    }

    void connectionFailures_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("no library file") << "no library file";
        QTest::newRow("open refused") << "open refused";
        QTest::newRow("exception") << "exception";
        QTest::newRow("failed write") << "failed write";
    }

    void connectionFailures()
    {
        QFETCH(QString, situation);
        if (situation == "no library file")
            SimConnectSession::setLibraryDirectory(makeEmptyDirectory(QStringLiteral("no simconnect")));
        if (situation == "open refused")
            scs_fail(nullptr, "SimConnect_Open", nullptr, eFail, -1);
        AdapterRig rig(*m_library);
        if (situation == "no library file" || situation == "open refused") {
            rig.adapter->reconnectSimulator();
            QVERIFY(!rig.access.session().isConnected());
        } else {
            QVERIFY(rig.connect());
            rig.clearSpies();
            if (situation == "exception")
                scs_queue_exception(1, 5, 0);
            else
                scs_fail(nullptr, "SimConnect_SetDataOnSimObject", nullptr, eFail, 1);
            if (situation == "failed write")
                rig.adapter->setTransponderCode(1200);
            rig.dispatch();
            // The session stays open and data still applies, but the link is down.
            QVERIFY(rig.access.session().isConnected());
            scs_set_number("LIGHT NAV", "bool", 1);
            rig.frame();
            QCOMPARE(rig.config.size(), 1);
        }
        QCOMPARE(rig.stateValues(), QStringList({"false"}));
        QCOMPARE(rig.failed.size(), 1);
        QCOMPARE(rig.failed.first().at(0).toString(), failureText);
        QVERIFY(rig.log.contains("MSFS SimConnect error: \""));
        QCOMPARE(rig.access.linkState().state(), ConnectionState::Disconnected);
        if (!rig.access.session().isConnected())
            return;

        // The flight's data flows on the open link: it is connected again, and
        // a further failure moves it down once more.
        scs_set_number("PLANE LATITUDE", "degrees", 31.5);
        rig.frame();
        QCOMPARE(rig.stateValues(), QStringList({"false", "true"}));
        QCOMPARE(rig.access.linkState().state(), ConnectionState::Connected);
        scs_queue_exception(1, 5, 0);
        rig.dispatch();
        QCOMPARE(rig.stateValues(), QStringList({"false", "true", "false"}));
        QVERIFY(!rig.log.contains("Invalid state transition"));
        QCOMPARE(rig.failed.size(), 2);
    }

    // Failed writes leave the link open and its data flowing: they are
    // reported as ever but use up none of the reconnect attempts, so one
    // reconnect the pilot asks for reconnects, and a later loss of the link is
    // one attempt, not a give-up.
    void failedWritesGiveUpNothing()
    {
        AdapterRig rig(*m_library);
        QVERIFY(rig.connect());
        rig.clearSpies();
        scs_fail(nullptr, "SimConnect_SetDataOnSimObject", nullptr, eFail, 8);
        for (int i = 0; i < 8; ++i) {
            rig.adapter->setTransponderCode(1200 + i);
            scs_set_number("PLANE LATITUDE", "degrees", 31.0 + i);
            rig.frame();
        }
        QVERIFY(rig.access.session().isConnected());
        QCOMPARE(rig.data.size(), 8);
        QCOMPARE(rig.failed.size(), 8); // reported as ever
        QCOMPARE(rig.access.linkState().reconnectAttempts(), 0);

        rig.clearSpies();
        rig.adapter->reconnectSimulator();
        QTRY_VERIFY_WITH_TIMEOUT(rig.access.session().isConnected(), 2000);
        rig.frame();
        QCOMPARE(rig.stateValues().last(), QStringLiteral("true"));
        QCOMPARE(rig.failed.size(), 0);

        scs_queue_quit();
        rig.dispatch();
        QCOMPARE(rig.failed.size(), 1);
        QCOMPARE(rig.access.linkState().reconnectAttempts(), 1);
        QCOMPARE(rig.log.count("Max reconnect attempts reached"), 0);
    }

    void userReconnect()
    {
        AdapterRig rig(*m_library);
        QVERIFY(rig.connect());
        rig.clearSpies();

        // While connected: closed at once, opened again on the next turn, no failure text.
        rig.adapter->reconnectSimulator();
        QCOMPARE(rig.stateValues(), QStringList({"false", "false"}));
        QVERIFY(!rig.access.session().isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(rig.access.session().isConnected(), 2000);
        rig.frame();
        QCOMPARE(rig.stateValues(), QStringList({"false", "false", "true"}));
        QCOMPARE(rig.failed.size(), 0);

        // Five errors of the open session in a row (unhandled exceptions) use up
        // no attempts: a reconnect closes and opens it again without a failure text.
        for (int i = 0; i < 5; ++i) {
            scs_queue_exception(1, 5, 0);
            rig.dispatch();
        }
        QCOMPARE(rig.access.linkState().reconnectAttempts(), 0);
        rig.clearSpies();
        rig.adapter->reconnectSimulator();
        QVERIFY(!rig.access.session().isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(rig.access.session().isConnected(), 2000);
        rig.frame();
        QCOMPARE(rig.stateValues().last(), QStringLiteral("true"));
        QCOMPARE(rig.failed.size(), 0);
    }

    // MSFS in its menus answers the open but sends no flight data: its link is
    // up (simLinkStateChanged) while the link state machine, and with it
    // simConnectionStateChanged, waits for a flight as before. A close or a
    // failure takes the link down; a failure before the answer keeps it down.
    void linkUpInTheMenus()
    {
        const auto values = [](const QSignalSpy &spy) {
            QStringList out;
            for (const QList<QVariant> &change : spy)
                out << (change.at(0).toBool() ? "up" : "down");
            return out;
        };
        scs_set_in_flight(0);
        {
            // A call failed between the open and the simulator's answer.
            AdapterRig rig(*m_library);
            QSignalSpy link(rig.adapter.get(), &MsfsAdapter::simLinkStateChanged);
            scs_fail(nullptr, "SimConnect_AddToDataDefinition", nullptr, eFail, 1);
            QVERIFY(rig.connect());
            QCOMPARE(rig.failed.size(), 1);
            QCOMPARE(values(link), QStringList());
        }

        AdapterRig rig(*m_library);
        QSignalSpy link(rig.adapter.get(), &MsfsAdapter::simLinkStateChanged);
        QVERIFY(rig.connect());
        QVERIFY(rig.log.contains("MSFS flight stopped (simulator in its menus or loading)"));
        QCOMPARE(values(link), QStringList({"up"}));
        QCOMPARE(rig.stateValues(), QStringList());
        QCOMPARE(rig.access.linkState().state(), ConnectionState::Connecting);
        QVERIFY(rig.data.isEmpty());
        QVERIFY(!rig.adapter->isUserAircraftDataCurrent());

        // "重连" in the menus: down at the close, up again at the answer.
        rig.adapter->reconnectSimulator();
        QTRY_VERIFY_WITH_TIMEOUT(rig.access.session().isConnected(), 2000);
        rig.dispatch();
        QCOMPARE(values(link), QStringList({"up", "down", "up"}));
        QCOMPARE(rig.stateValues(), QStringList({"false", "false"}));
        QCOMPARE(rig.failed.size(), 0);
        QCOMPARE(rig.access.linkState().state(), ConnectionState::Connecting);

        // A failure, reported as ever.
        scs_queue_exception(1, 5, 0);
        rig.dispatch();
        QCOMPARE(rig.failed.size(), 1);
        QCOMPARE(values(link), QStringList({"up", "down", "up", "down"}));

        // A flight loads: its data proves the link, as ever.
        scs_set_in_flight(1);
        rig.frame();
        QCOMPARE(rig.stateValues(), QStringList({"false", "false", "false", "true"}));
        QCOMPARE(rig.access.linkState().state(), ConnectionState::Connected);
        QCOMPARE(values(link), QStringList({"up", "down", "up", "down", "up"}));

        scs_queue_quit();
        rig.dispatch();
        QCOMPARE(values(link).last(), QStringLiteral("down"));
    }

    // MSFS takes the open and hangs: after the answer's time limit the pilot
    // hears that it does not answer, once; the open stays, and a late answer
    // and its flight still connect. An answer in time says nothing of it.
    void hungSimulatorIsReported()
    {
        scs_set_frozen(1);
        const auto thaw = qScopeGuard([] { scs_set_frozen(0); });
        AdapterRig rig(*m_library);
        QSignalSpy link(rig.adapter.get(), &MsfsAdapter::simLinkStateChanged);
        rig.access.setAnswerTimeoutMs(200);
        rig.adapter->reconnectSimulator();
        QVERIFY(rig.access.session().isConnected());
        QTRY_COMPARE_WITH_TIMEOUT(rig.failed.size(), 1, 5000);
        QCOMPARE(rig.failed.first().at(0).toString(), MsfsAdapter::noAnswerMessage);
        QVERIFY(rig.log.contains("MSFS has not answered the connection within 0.2 s"));
        QTest::qWait(400);
        QCOMPARE(rig.failed.size(), 1);
        QVERIFY(link.isEmpty());
        QVERIFY(rig.state.isEmpty());

        scs_set_frozen(0);
        rig.frame();
        QCOMPARE(link.size(), 1);
        QCOMPARE(rig.stateValues(), QStringList({"true"}));

        rig.clearSpies();
        rig.adapter->reconnectSimulator();
        QTRY_VERIFY_WITH_TIMEOUT(rig.access.session().isConnected(), 2000);
        rig.frame();
        QTest::qWait(400);
        QCOMPARE(rig.stateValues(), QStringList({"false", "false", "true"}));
        QCOMPARE(rig.failed.size(), 0);
    }

    void passiveOperations()
    {
        AdapterRig rig(*m_library);
        QCOMPARE(rig.adapter->correctRemoteAltitude(12345.5), 12345.5);
        rig.adapter->showNotification(QStringLiteral("hello"), 0xFF0000);
        rig.adapter->showRadioMessageSent(QStringLiteral("on frequency"));
        QVERIFY(rig.log.contains("[MSFS] \"hello\""));
        QVERIFY(rig.log.contains("MSFS radio message relay is not implemented yet: \"on frequency\""));

        // The reload key alone reacts; while loaded and polled nothing more is said.
        tarn::AppConfig::instance().set(tarn::settingKeys::profileHomeAirport, QStringLiteral("ZSPD"));
        QCOMPARE(rig.mapping.size(), 0);
    }

    void destructionWhileConnected()
    {
        auto rig = std::make_unique<AdapterRig>(*m_library);
        QVERIFY(rig->connect());
        int reactions = 0;
        QObject::connect(rig->adapter.get(), &MsfsAdapter::simConnectionStateChanged, [&] { ++reactions; });
        QObject::connect(rig->adapter.get(), &MsfsAdapter::simConnectionFailed, [&] { ++reactions; });
        rig->adapter.reset();
        QCOMPARE(reactions, 0);
        QCOMPARE(scs_open_connection_count(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_MsfsAdapter)
#include "tst_MsfsAdapter.moc"

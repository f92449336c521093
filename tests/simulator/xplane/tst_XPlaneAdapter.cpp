// The X-Plane adapter end to end against FakeXPlane and FakePlugin: the
// connection rule, change-only emission, altitudes and every operation.
#include "XPlanePeersTest.h"

#include "core/AppConfig.h"
#include "model/Controller.h"
#include "model/MetaTypes.h"
#include "model/RemoteAircraft.h"
#include "model/VelocityVector.h"
#include "peers/FakePlugin.h"
#include "peers/FakeXPlane.h"
#include "peers/LogCapture.h"
#include "peers/TestSupport.h"
#include "simulator/xplane/DatarefProtocol.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

using namespace tarn;
using namespace tarn::simulator::xplane;
using Access = XPlaneAdapterTestAccess;

namespace {

const QString failureText = QStringLiteral("模拟器未启动或连接服务异常，请联系TARN技术部");

const char *const floodingPluginArgument = "--flooding-plugin";

// The child process: a plugin listening on the given address that sends
// ADDED without pause to whoever is attached, until its parent goes.
int floodingPlugin(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A client that goes mid-message must not take the plugin with it.
    std::signal(SIGPIPE, SIG_IGN);
    test::FakePlugin plugin;
    if (!plugin.listen(QString::fromLocal8Bit(argv[2])))
        return 2;
    // The parent holds our input open: its end (or death) ends us.
    std::thread([] {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        std::fflush(stderr);
        ::_exit(0);
    }).detach();
    std::puts("listening");
    std::fflush(stdout);
    const QByteArray added = test::FakePlugin::pack(QVariantList{QStringLiteral("ADDED"), QVariantList{QStringLiteral("X1")}});
    for (;;)
        plugin.sendRaw(added); // blocking: as fast as the adapter takes them
}

model::RemoteAircraft aircraft(const QString &callsign)
{
    model::RemoteAircraft a;
    a.callsign = callsign;
    a.airline = QStringLiteral("DLH");
    a.typeCode = QStringLiteral("A320");
    a.visualState = {50.0, 8.0, 10000.0, 0.0, 1.0, 90.0, 0.0, 0.0};
    a.groundSpeed = 250.0;
    a.configuration.flapsPct = 50;
    return a;
}

} // namespace

class TestXPlaneAdapter : public test::XPlanePeersTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deferredStartThenAttempt();
    void happyConnectOnMainThread();
    void dataMappingAndChangeOnlyEmission();
    void radioRoundTrip();
    void traffic_data();
    void traffic();
    void controllersAndTexts();
    void failures_data();
    void failures();
    void noPluginTimesOutAndRetries();
    void versionWithoutDataNeverConnects();
    void lossAfterSilence();
    void wallClockSteps();
    void reconnectWhileConnected();
    void pluginRestarted();
    void returnTriedAgainWhileXPlaneShowsLife();
    void pilotsAttemptDuringAReturnIsReported();
    void returnFollowedAfterThePilotsFailedAttempt();
    void nothingWaitsForAPlugin();
    void destructionWhileMessagesFlood();
    void destructionBeforeSocketOpens();
    void destructionDuringAFloodFromAnotherProcess();
    void altitudeRules();
    void simulatorTypes();

private:
    // Streams X-Plane data, asks for a connection and waits until it is declared.
    bool connectAdapter(XPlaneAdapter &adapter);
};

void TestXPlaneAdapter::initTestCase()
{
    setUpTestCase();
}

void TestXPlaneAdapter::init()
{
    QVERIFY(startPeers(QStringLiteral("adapter")));
    AppConfig::instance().set(settingKeys::xplaneCsl, QStringList{QStringLiteral("/csl/a"), QStringLiteral("/csl/b")});
}

void TestXPlaneAdapter::cleanup()
{
    stopPeers();
}

bool TestXPlaneAdapter::connectAdapter(XPlaneAdapter &adapter)
{
    m_xplane->setStreaming(50);
    adapter.reconnectSimulator();
    return QTest::qWaitFor([&] { return Access::connected(adapter); }, 5000);
}

void TestXPlaneAdapter::deferredStartThenAttempt()
{
    XPlaneAdapter adapter(endpoint(), m_clock);
    test::SignalRecorder recorder(&adapter);
    adapter.reconnectSimulator(); // as a binding does on the next turn of the event loop
    QVERIFY(Access::attemptRequested(adapter));
    QVERIFY(!Access::attemptRunning(adapter));
    QVERIFY(m_xplane->packets().isEmpty());
    QVERIFY(m_plugin->messages().isEmpty());

    QTRY_VERIFY(Access::socketReady(adapter));
    QVERIFY(Access::attemptRunning(adapter));
    QVERIFY(m_log->contains(QStringLiteral("X-Plane connection attempt")));
    QTRY_COMPARE(m_xplane->subscriptions().size(), 53);
    const auto &order = subscriptionOrder();
    for (int i = 0; i < 53; ++i)
        QCOMPARE(m_xplane->subscriptions().at(i).index, qint32(order[i]));
    QTRY_COMPARE(m_plugin->types(), (QStringList{QStringLiteral("VER"), QStringLiteral("CSL")}));
    QCOMPARE(m_plugin->messages().at(0).bytes, QByteArray::fromHex("92a35645529100"));
    QCOMPARE(m_plugin->messages().at(1).payload,
             QVariant(QVariantList{QVariantList{QStringLiteral("/csl/a"), QStringLiteral("/csl/b")}, false}));
    QVERIFY(m_log->contains(QStringLiteral("Validating X-Plane CSL paths: QList(\"/csl/a\", \"/csl/b\")")));
    QVERIFY(recorder.events().contains(QStringLiteral("trafficMappingStatusChanged(X-Plane CSL 验证中：2 个路径)")));

    // Without CSL paths the request still goes out, empty.
    AppConfig::instance().set(settingKeys::xplaneCsl, QStringList{});
    adapter.reconnectSimulator();
    QTRY_COMPARE(m_plugin->count(QStringLiteral("CSL")), 2);
    QCOMPARE(m_plugin->messagesOf(QStringLiteral("CSL")).at(1).payload, QVariant(QVariantList{QVariantList{}, false}));
    QVERIFY(m_log->contains(QStringLiteral("X-Plane CSL validation skipped because no CSL paths are configured")));
    QVERIFY(recorder.events().contains(QStringLiteral("trafficMappingStatusChanged(X-Plane CSL 未配置)")));
}

void TestXPlaneAdapter::happyConnectOnMainThread()
{
    auto adapter = startAdapter();
    test::SignalRecorder recorder(adapter.get());
    m_xplane->setValue("sim/version/xplane_internal_version", 120001.0f);
    QVERIFY(connectAdapter(*adapter));
    QTRY_VERIFY(recorder.events().contains(QStringLiteral("simConnectionStateChanged(true)")));
    QCOMPARE(recorder.count(QStringLiteral("simConnectionStateChanged(true)")), 1);
    QVERIFY(recorder.events().contains(QStringLiteral("pluginVersionChecked(true)")));
    QVERIFY(recorder.events().contains(QStringLiteral("cslValidationChecked(true)")));
    QVERIFY(recorder.events().contains(QStringLiteral("trafficMappingStatusChanged(X-Plane CSL 有效)")));
    QVERIFY(recorder.events().contains(QStringLiteral("xplaneVersionUpdated(120001)")));
    QVERIFY(!recorder.events().contains(QStringLiteral("simConnectionFailed(%1)").arg(failureText)));
    QVERIFY(!Access::attemptRequested(*adapter) && !Access::attemptRunning(*adapter));
    QVERIFY(!Access::connectTimeoutActive(*adapter));
    QCOMPARE(adapter->simulatorType(), quint8(5));
    QVERIFY(!recorder.offMainThread);
}

void TestXPlaneAdapter::dataMappingAndChangeOnlyEmission()
{
    XPlaneAdapter adapter(endpoint(), m_clock);
    Access::stopTimers(adapter);
    test::SignalRecorder recorder(&adapter);

    // The first tick emits all three records, even all zero.
    Access::emitChangedUserData(adapter);
    QCOMPARE(recorder.all, (QStringList{QStringLiteral("userAircraftDataChanged"), QStringLiteral("userAircraftConfigDataChanged"),
                                        QStringLiteral("radioStackStateChanged")}));
    Access::emitChangedUserData(adapter);
    QCOMPARE(recorder.all.size(), 3);

    m_xplane->setValue("sim/flightmodel/position/latitude", 50.5f);
    m_xplane->setValue("sim/flightmodel/position/groundspeed", 100.0f);
    m_xplane->setValue("sim/flightmodel/engine/ENGN_running[1]", 1.0f);
    m_xplane->setValue("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 118700.0f);
    m_xplane->setValue("sim/cockpit/radios/transponder_code", 7000.0f);
    adapter.subscribeDatarefs();
    QTRY_COMPARE(m_xplane->subscriptions().size(), 53);
    m_xplane->sendReplies();
    QTRY_COMPARE(Access::radio(adapter).transponderCode, quint16(7000));

    Access::emitChangedUserData(adapter);
    QCOMPARE(recorder.all.size(), 6);
    QCOMPARE(recorder.lastData.latitude, 50.5);
    QCOMPARE(recorder.lastData.groundSpeed, 100.0 * 1.94384);
    QCOMPARE(recorder.lastConfig.engine2Running, true);
    QCOMPARE(recorder.lastRadio.com1Frequency, 118700u);

    // Only the record that changed goes out.
    Access::config(adapter).gearDown = true;
    Access::emitChangedUserData(adapter);
    QCOMPARE(recorder.all.mid(6), QStringList{QStringLiteral("userAircraftConfigDataChanged")});
    // A value that is not a number never compares equal, so it goes out every tick.
    Access::data(adapter).heading = std::nan("");
    Access::emitChangedUserData(adapter);
    Access::emitChangedUserData(adapter);
    QCOMPARE(recorder.count(QStringLiteral("userAircraftDataChanged")), 4);
}

void TestXPlaneAdapter::radioRoundTrip()
{
    auto adapter = startAdapter();
    test::SignalRecorder recorder(adapter.get());
    QVERIFY(connectAdapter(*adapter));
    m_xplane->setCommandEffect(dataref::transponderIdentCommand, "sim/cockpit/radios/transponder_id", 1.0f);

    adapter->setCom1Frequency(122.8f);
    adapter->setTransponderCode(4321);
    adapter->transponderIdent();
    QTRY_COMPARE(recorder.lastRadio.com1Frequency, 122800u);
    QTRY_COMPARE(recorder.lastRadio.transponderCode, quint16(4321));
    QTRY_VERIFY(recorder.lastRadio.squawkingIdent);

    // The toggle follows what X-Plane reports: to mode C, then back to standby.
    adapter->transponderModeToggle();
    QTRY_VERIFY(recorder.lastRadio.squawkingModeC);
    adapter->transponderModeToggle();
    QTRY_VERIFY(!recorder.lastRadio.squawkingModeC);
    QCOMPARE(m_xplane->commands().mid(1), (QList<QByteArray>{dataref::transponderAltCommand, dataref::transponderStandbyCommand}));
}

void TestXPlaneAdapter::traffic_data()
{
    // How the aircraft is taken back: one DEL, or DELALL for all.
    QTest::addColumn<bool>("all");
    QTest::newRow("DEL") << false;
    QTest::newRow("DELALL") << true;
}

void TestXPlaneAdapter::traffic()
{
    QFETCH(bool, all);
    auto adapter = startAdapter();
    test::SignalRecorder recorder(adapter.get());
    const model::RemoteAircraft dlh = aircraft(QStringLiteral("DLH1"));

    adapter->addRemoteAircraft(dlh);
    adapter->updateRemoteAircraftConfig(dlh);
    adapter->updateRemoteAircraftPosition(dlh, dlh.visualState);
    adapter->updateRemoteAircraftFastPosition(dlh, dlh.visualState, {1, 2, 3}, {0.1, 0.2, 0.3});
    QTRY_COMPARE(recorder.events(), QStringList{QStringLiteral("aircraftAddedToSim(DLH1)")});

    if (all) {
        adapter->removeAllRemoteAircraft();
        QTRY_COMPARE(m_plugin->count(QStringLiteral("DELALL")), 1);
        QCOMPARE(recorder.events().size(), 1); // DELALL confirms nothing per aircraft
    } else {
        adapter->removeRemoteAircraft(QStringLiteral("DLH1"), QStringLiteral("Stale"));
        QTRY_COMPARE(recorder.events().size(), 2);
        QCOMPARE(recorder.events().last(), QStringLiteral("aircraftRemovedFromSim(DLH1)"));
        QCOMPARE(m_plugin->messagesOf(QStringLiteral("DEL")).at(0).payload,
                 QVariant(QVariantList{QStringLiteral("DLH1"), QStringLiteral("Stale")}));
    }
    QCOMPARE(m_plugin->types(), (QStringList{QStringLiteral("ADD"), QStringLiteral("ACCONF"), QStringLiteral("POS"),
                                             QStringLiteral("FSTPOS"), all ? QStringLiteral("DELALL") : QStringLiteral("DEL")}));
    QCOMPARE(m_plugin->messagesOf(QStringLiteral("ACCONF")).at(0).payload.toList().at(5), QVariant(0.5f));

    // Taken back, the aircraft gets no positions or configuration until it is added again.
    adapter->updateRemoteAircraftPosition(dlh, dlh.visualState);
    adapter->updateRemoteAircraftConfig(dlh);
    adapter->addRemoteAircraft(dlh);
    adapter->updateRemoteAircraftPosition(dlh, dlh.visualState);
    QTRY_COMPARE(m_plugin->count(QStringLiteral("POS")), 2);
    QCOMPARE(m_plugin->types().mid(5), (QStringList{QStringLiteral("ADD"), QStringLiteral("POS")}));
}

void TestXPlaneAdapter::controllersAndTexts()
{
    auto adapter = startAdapter();
    model::Controller tower;
    tower.callsign = QStringLiteral("EDDF_TWR");
    tower.realName = QStringLiteral("Unknown");
    tower.frequency = 119900;
    tower.isValidAtc = true;
    model::Controller pending = tower;
    pending.callsign = QStringLiteral("EDDF_APP");
    pending.isValidAtc = false;

    adapter->updateControllers({pending, tower});
    adapter->clearControllers();
    adapter->remoteAircraftHeartbeat(QStringLiteral("DLH1"));
    adapter->showRadioMessageSent(QStringLiteral("ready"));
    adapter->showRadioMessageReceived(QStringLiteral("EDDF_TWR"), QStringLiteral("cleared"), true);
    adapter->showNotification(QStringLiteral("Connected"), 0x00AA00);
    adapter->showPrivateMessageSent(QStringLiteral("AAL1"), QStringLiteral("hi"));
    adapter->showPrivateMessageReceived(QStringLiteral("AAL1"), QStringLiteral("hello"));
    adapter->notifyNetworkConnected(QStringLiteral("DLH123"), QStringLiteral("AB-CD"), true);
    adapter->selcalAlert();
    adapter->notifyNetworkDisconnected();
    adapter->setStationCallsign(2, QString());

    const QStringList expected{QStringLiteral("ATC"),      QStringLiteral("ATC"),      QStringLiteral("HB"),
                               QStringLiteral("RDIOSENT"), QStringLiteral("RDIORCVD"), QStringLiteral("NOTIF"),
                               QStringLiteral("PRIVSENT"), QStringLiteral("PRIVRCVD"), QStringLiteral("CONN"),
                               QStringLiteral("DISCON"),   QStringLiteral("STATION_CALLSIGN")};
    QTRY_COMPARE(m_plugin->types(), expected);
    const QList<test::FakePlugin::Message> messages = m_plugin->messages();
    QCOMPARE(messages.at(0).payload, QVariant(QVariantList{QVariantList{QVariantList{
                                         QStringLiteral("EDDF_TWR"), QStringLiteral("Unknown"), QStringLiteral("119.900"), qint64(119900)}}}));
    QCOMPARE(messages.at(1).payload, QVariant(QVariantList{QVariantList{}}));
    QCOMPARE(messages.at(4).payload, QVariant(QVariantList{QStringLiteral("EDDF_TWR"), QStringLiteral("cleared"), true}));
    QCOMPARE(messages.at(8).payload, QVariant(QVariantList{QStringLiteral("DLH123"), QStringLiteral("AB-CD"), true}));
    QCOMPARE(messages.at(9).bytes, QByteArray::fromHex("92a6444953434f4e90"));
    QCOMPARE(messages.at(10).payload, QVariant(QVariantList{qint64(2), QString()}));
}

void TestXPlaneAdapter::failures_data()
{
    QTest::addColumn<qint64>("version");
    QTest::addColumn<int>("csl"); // -1 no answer
    QTest::addColumn<bool>("foreignData");
    QTest::addColumn<QString>("pluginSignal");
    QTest::newRow("old plugin version") << qint64(65535) << 1 << false << QStringLiteral("invalidPluginVersion");
    QTest::newRow("CSL invalid") << qint64(65536) << 0 << false << QStringLiteral("cslValidationChecked(false)");
    QTest::newRow("data from another address") << qint64(65536) << 1 << true << QStringLiteral("cslValidationChecked(true)");
}

void TestXPlaneAdapter::failures()
{
    QFETCH(qint64, version);
    QFETCH(int, csl);
    QFETCH(bool, foreignData);
    QFETCH(QString, pluginSignal);

    m_plugin->setVersionReply(version);
    m_plugin->setCslReply(csl < 0 ? std::nullopt : std::optional<bool>(csl == 1));
    auto adapter = startAdapter();
    Access::stopTimers(*adapter); // the checks run by hand below
    test::SignalRecorder recorder(adapter.get());
    adapter->reconnectSimulator();
    QTRY_VERIFY(m_xplane->hasClient());
    if (foreignData)
        m_xplane->sendReply({{18, 50.0f}}, true);
    else
        m_xplane->sendReplies();
    QTRY_VERIFY(recorder.events().contains(pluginSignal));
    QTRY_VERIFY(Access::versionReceived(*adapter));

    Access::checkConnection(*adapter);
    QVERIFY(!Access::connected(*adapter));
    Access::onConnectTimeout(*adapter);
    QCOMPARE(recorder.events().last(), QStringLiteral("simConnectionFailed(%1)").arg(failureText));
    QVERIFY(!Access::attemptRequested(*adapter) && !Access::attemptRunning(*adapter));
    QVERIFY(!recorder.events().contains(QStringLiteral("simConnectionStateChanged(true)")));

    // Retryable: once the cause is gone, the next request connects.
    m_plugin->setVersionReply(65536);
    m_plugin->setCslReply(true);
    adapter->reconnectSimulator();
    QTRY_COMPARE(m_plugin->count(QStringLiteral("VER")), 2);
    QTRY_VERIFY(Access::versionReceived(*adapter) && Access::versionValid(*adapter) && Access::cslValid(*adapter));
    m_xplane->sendReplies();
    QTRY_VERIFY((Access::checkConnection(*adapter), Access::connected(*adapter)));
}

void TestXPlaneAdapter::noPluginTimesOutAndRetries()
{
    m_plugin->close();
    XPlaneAdapter adapter(endpoint(), m_clock);
    test::SignalRecorder recorder(&adapter);
    m_xplane->setStreaming(50);
    adapter.reconnectSimulator();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events().filter(QStringLiteral("simConnectionFailed")).size(), 1, 6000);
    QCOMPARE(recorder.events().filter(QStringLiteral("simConnectionFailed")).first(),
             QStringLiteral("simConnectionFailed(%1)").arg(failureText));
    QVERIFY(!Access::attemptRequested(adapter) && !Access::attemptRunning(adapter));

    // The plugin starts late: the socket finds it, and the next attempt connects.
    QVERIFY(m_plugin->listen(m_ipcUrl));
    QTRY_COMPARE_WITH_TIMEOUT(m_plugin->connectedPeers(), 1, 10000);
    adapter.reconnectSimulator();
    QTRY_VERIFY_WITH_TIMEOUT(Access::connected(adapter), 5000);
    QCOMPARE(recorder.count(QStringLiteral("simConnectionStateChanged(true)")), 1);
}

void TestXPlaneAdapter::versionWithoutDataNeverConnects()
{
    // The plugin answers at once but X-Plane sends nothing: the start of the
    // attempt must not count as data.
    auto adapter = startAdapter();
    Access::stopTimers(*adapter);
    test::SignalRecorder recorder(adapter.get());
    adapter->reconnectSimulator();
    QTRY_VERIFY(Access::versionReceived(*adapter));
    Access::checkConnection(*adapter); // same second as the attempt's start
    QVERIFY(!Access::connected(*adapter));
    Access::onConnectTimeout(*adapter);
    QCOMPARE(recorder.events().last(), QStringLiteral("simConnectionFailed(%1)").arg(failureText));
}

void TestXPlaneAdapter::lossAfterSilence()
{
    auto adapter = startAdapter();
    test::SignalRecorder recorder(adapter.get());
    m_xplane->setValue("sim/flightmodel/position/latitude", 47.0f);
    QVERIFY(connectAdapter(*adapter));
    QTRY_COMPARE(recorder.lastData.latitude, 47.0);
    m_xplane->setStreaming(0);
    Access::stopTimers(*adapter);
    recorder.clear();
    // Its unchanged values stand while X-Plane keeps answering: a stall of up
    // to 3 s, as long as the session waits before it calls the data stopped.
    QVERIFY(adapter->isUserAircraftDataCurrent());
    m_clock.advanceSeconds(3);
    QVERIFY(adapter->isUserAircraftDataCurrent());
    m_clock.advanceMs(1);
    QVERIFY(!adapter->isUserAircraftDataCurrent());

    m_clock.advanceMs(11999);
    Access::checkConnection(*adapter);
    QVERIFY(Access::connected(*adapter)); // 15 s is still fresh
    m_clock.advanceSeconds(2);
    Access::checkConnection(*adapter);
    // Its return is awaited: told before the loss, so no page reads a plain failure.
    QCOMPARE(recorder.events(), (QStringList{QStringLiteral("simAwaitingReturnChanged(true)"),
                                             QStringLiteral("simConnectionStateChanged(false)")}));
    QCOMPARE(Access::data(*adapter).latitude, 0.0);
    Access::emitChangedUserData(*adapter);
    QCOMPARE(recorder.lastData.latitude, 0.0);
    QCOMPARE(recorder.count(QStringLiteral("userAircraftDataChanged")), 1);

    // No retry of its own while X-Plane is silent.
    const int versions = m_plugin->count(QStringLiteral("VER"));
    m_clock.advanceSeconds(30);
    Access::checkConnection(*adapter);
    QVERIFY(!Access::attemptRequested(*adapter));
    QCOMPARE(m_plugin->count(QStringLiteral("VER")), versions);
    QCOMPARE(recorder.events().size(), 2);

    // X-Plane answers again: connected to as on a reconnect. When the plugin
    // does not answer, nobody is told of a failure, and X-Plane answering on
    // asks nothing more at once; answering after a quiet spell asks again.
    m_plugin->setVersionReply(std::nullopt);
    m_xplane->sendReplies();
    QTRY_VERIFY(Access::attemptRunning(*adapter));
    QTRY_COMPARE(m_plugin->count(QStringLiteral("VER")), versions + 1);
    Access::onConnectTimeout(*adapter);
    QVERIFY(!Access::attemptRequested(*adapter));
    m_clock.advanceSeconds(3);
    m_xplane->sendReplies();
    QTRY_COMPARE(Access::lastDataMs(*adapter), m_clock.monotonicMSecs());
    QVERIFY(!Access::attemptRequested(*adapter));
    m_plugin->setVersionReply(0x10000);
    m_clock.advanceMs(3001);
    m_xplane->sendReplies();
    QTRY_COMPARE(m_plugin->count(QStringLiteral("VER")), versions + 2);
    QTRY_VERIFY(Access::versionReceived(*adapter));
    Access::checkConnection(*adapter);
    QVERIFY(Access::connected(*adapter));
    QVERIFY(adapter->isUserAircraftDataCurrent());
    QCOMPARE(recorder.events().filter(QStringLiteral("simConnection")),
             (QStringList{QStringLiteral("simConnectionStateChanged(false)"),
                          QStringLiteral("simConnectionStateChanged(true)")}));
}

// How long X-Plane has been silent is measured on the monotonic clock: a step
// of the wall clock (set by the user or a time service) neither makes a
// streaming X-Plane old nor a silent one fresh.
void TestXPlaneAdapter::wallClockSteps()
{
    auto adapter = startAdapter();
    QVERIFY(connectAdapter(*adapter));
    Access::stopTimers(*adapter);

    // Streaming; two steps ahead before the next reply is taken in.
    m_clock.stepWallClock(10000);
    QVERIFY(adapter->isUserAircraftDataCurrent());
    m_clock.stepWallClock(10000);
    Access::checkConnection(*adapter);
    QVERIFY(Access::connected(*adapter));
    QVERIFY(adapter->isUserAircraftDataCurrent());

    // X-Plane hangs, and the wall clock is set back a minute.
    m_xplane->setStreaming(0);
    m_clock.stepWallClock(-60000);
    m_clock.advanceMs(3001);
    QVERIFY(!adapter->isUserAircraftDataCurrent());
    m_clock.advanceMs(12000);
    Access::checkConnection(*adapter);
    QVERIFY(!Access::connected(*adapter));
}

void TestXPlaneAdapter::reconnectWhileConnected()
{
    auto adapter = startAdapter();
    test::SignalRecorder recorder(adapter.get());
    m_xplane->setValue("sim/flightmodel/position/latitude", 47.0f);
    QVERIFY(connectAdapter(*adapter));
    QTRY_COMPARE(Access::data(*adapter).latitude, 47.0);
    m_xplane->setStreaming(0);
    recorder.clear();

    // X-Plane was connected: its return is followed should it not answer.
    adapter->reconnectSimulator();
    QCOMPARE(recorder.events().mid(0, 2), (QStringList{QStringLiteral("simAwaitingReturnChanged(true)"),
                                                        QStringLiteral("simConnectionStateChanged(false)")}));
    QVERIFY(Access::attemptRunning(*adapter));
    QCOMPARE(Access::data(*adapter).latitude, 47.0); // the records keep their values
    m_xplane->setStreaming(50);
    QTRY_VERIFY_WITH_TIMEOUT(Access::connected(*adapter), 5000);
    QCOMPARE(recorder.count(QStringLiteral("simAwaitingReturnChanged(false)")), 1);
    QCOMPARE(m_plugin->count(QStringLiteral("VER")), 2);
}

void TestXPlaneAdapter::pluginRestarted()
{
    auto adapter = startAdapter();
    test::SignalRecorder recorder(adapter.get());
    QVERIFY(connectAdapter(*adapter));
    QVERIFY(adapter->isUserAircraftDataCurrent());

    // X-Plane closes: what it sent last no longer stands, however recent,
    // and a reply that trails in after it is no return of X-Plane.
    m_xplane->setStreaming(0);
    m_plugin->sendValue(QVariantList{QStringLiteral("SHUTDOWN")});
    QTRY_COMPARE(recorder.count(QStringLiteral("simConnectionStateChanged(false)")), 1);
    QVERIFY(!Access::connected(*adapter));
    QVERIFY(!adapter->isUserAircraftDataCurrent());
    m_clock.advanceMs(500);
    m_xplane->sendReplies();
    QTRY_COMPARE(Access::lastDataMs(*adapter), m_clock.monotonicMSecs());
    QVERIFY(!Access::attemptRequested(*adapter));
    QVERIFY(!adapter->isUserAircraftDataCurrent());
    m_plugin->close();
    m_xplane->setStreaming(50);

    // X-Plane starts again with its plugin: connected to as on a reconnect.
    m_plugin = std::make_unique<test::FakePlugin>();
    QVERIFY(m_plugin->listen(m_ipcUrl));
    QTRY_VERIFY_WITH_TIMEOUT(Access::connected(*adapter), 10000);
    QCOMPARE(m_plugin->types().mid(0, 2), (QStringList{QStringLiteral("VER"), QStringLiteral("CSL")}));
    QVERIFY(adapter->isUserAircraftDataCurrent());
    adapter->addRemoteAircraft(aircraft(QStringLiteral("AFR9")));
    QTRY_VERIFY(recorder.events().contains(QStringLiteral("aircraftAddedToSim(AFR9)")));
}

// X-Plane restarts, and its plugin attaches before X-Plane keeps what it is
// subscribed to: the automatic attempt times out, and is tried again a few
// seconds apart while X-Plane shows a sign of life, without a word to the
// pilot and without a log line per try.
void TestXPlaneAdapter::returnTriedAgainWhileXPlaneShowsLife()
{
    auto adapter = startAdapter();
    test::SignalRecorder recorder(adapter.get());
    QVERIFY(connectAdapter(*adapter));
    Access::stopTimers(*adapter); // the checks run by hand below
    recorder.clear();
    m_xplane->setStreaming(0);
    QVERIFY(m_plugin->sendValue(QVariantList{QStringLiteral("SHUTDOWN")}));
    QTRY_VERIFY(!Access::connected(*adapter));
    m_plugin->close();
    QTRY_VERIFY(!Access::pluginAttached(*adapter));
    const auto pluginReturns = [&] {
        m_xplane->restart();
        const qsizetype subscribed = m_xplane->subscriptions().size();
        m_plugin = std::make_unique<test::FakePlugin>();
        return m_plugin->listen(m_ipcUrl)
            && QTest::qWaitFor([&] { return Access::versionReceived(*adapter) && m_xplane->subscriptions().size() == subscribed + 53; },
                               10000);
    };

    // The plugin comes and goes again, and X-Plane says nothing: no sign of life.
    QVERIFY(pluginReturns());
    m_plugin->close();
    QTRY_VERIFY(!Access::pluginAttached(*adapter));
    Access::onConnectTimeout(*adapter);
    m_clock.advanceSeconds(5);
    Access::checkConnection(*adapter);
    QVERIFY(!Access::attemptRequested(*adapter));

    // The plugin stays; X-Plane has lost the subscriptions the attempt gave it.
    QVERIFY(pluginReturns());
    m_xplane->restart();
    const qsizetype subscribed = m_xplane->subscriptions().size();
    Access::onConnectTimeout(*adapter);
    m_clock.advanceSeconds(4);
    Access::checkConnection(*adapter);
    QVERIFY(!Access::attemptRequested(*adapter));
    m_clock.advanceSeconds(1);
    Access::checkConnection(*adapter);
    QVERIFY(Access::attemptRunning(*adapter));
    QTRY_COMPARE(m_xplane->subscriptions().size(), subscribed + 53);
    Access::onConnectTimeout(*adapter);
    m_clock.advanceSeconds(5);
    Access::checkConnection(*adapter);
    QVERIFY(Access::attemptRunning(*adapter));
    m_xplane->setStreaming(50);
    QTRY_VERIFY((Access::checkConnection(*adapter), Access::connected(*adapter)));

    // The plugin's answer stood: the tries only subscribed again.
    QCOMPARE(m_plugin->count(QStringLiteral("VER")), 1);
    QCOMPARE(recorder.events().filter(QStringLiteral("simConnection")),
             (QStringList{QStringLiteral("simConnectionStateChanged(false)"),
                          QStringLiteral("simConnectionStateChanged(true)")}));
    QCOMPARE(m_log->count(QStringLiteral("X-Plane connection attempt")), 3);
    QCOMPARE(m_log->count(QStringLiteral("X-Plane did not answer the connection on its return")), 2);
    QCOMPARE(m_log->count(QStringLiteral("X-Plane shows no sign of life")), 1);
    QCOMPARE(m_log->count(QStringLiteral("trying again every 5 s")), 1);
    QCOMPARE(m_log->count(QStringLiteral("X-Plane answered on its return: connected")), 1);
}

// The pilot presses "连接" while X-Plane's return is being followed: X-Plane
// answering meanwhile does not take the attempt over, and its failure is
// reported.
void TestXPlaneAdapter::pilotsAttemptDuringAReturnIsReported()
{
    auto adapter = startAdapter();
    test::SignalRecorder recorder(adapter.get());
    QVERIFY(connectAdapter(*adapter));
    Access::stopTimers(*adapter);
    m_xplane->setStreaming(0);
    QVERIFY(m_plugin->sendValue(QVariantList{QStringLiteral("SHUTDOWN")}));
    QTRY_VERIFY(!Access::connected(*adapter));

    m_plugin->setVersionReply(std::nullopt);
    adapter->reconnectSimulator();
    QVERIFY(Access::attemptRunning(*adapter));
    m_clock.advanceSeconds(4); // well after the SHUTDOWN
    m_xplane->sendReplies();
    QTRY_COMPARE(Access::lastDataMs(*adapter), m_clock.monotonicMSecs());
    Access::onConnectTimeout(*adapter);
    QCOMPARE(recorder.events().last(), QStringLiteral("simConnectionFailed(%1)").arg(failureText));
}

// X-Plane is back with its plugin but still loading, and the pilot presses
// "连接" meanwhile: the pilot hears of that attempt's failure once, and the
// return is still tried at its pace, so X-Plane is connected to as soon as it
// answers, without a second press.
void TestXPlaneAdapter::returnFollowedAfterThePilotsFailedAttempt()
{
    auto adapter = startAdapter();
    test::SignalRecorder recorder(adapter.get());
    QVERIFY(connectAdapter(*adapter));
    Access::stopTimers(*adapter); // the checks run by hand below
    m_xplane->setStreaming(0);
    QVERIFY(m_plugin->sendValue(QVariantList{QStringLiteral("SHUTDOWN")}));
    QTRY_VERIFY(!Access::connected(*adapter));
    QCOMPARE(recorder.events().filter(QRegularExpression(QStringLiteral("^sim(Awaiting|Connection)"))),
             (QStringList{QStringLiteral("simConnectionStateChanged(true)"),
                          QStringLiteral("simAwaitingReturnChanged(true)"),
                          QStringLiteral("simConnectionStateChanged(false)")}));
    m_plugin->close();
    QTRY_VERIFY(!Access::pluginAttached(*adapter));
    recorder.clear();

    // X-Plane starts again; its plugin attaches and answers, X-Plane itself not yet.
    m_xplane->restart();
    m_plugin = std::make_unique<test::FakePlugin>();
    QVERIFY(m_plugin->listen(m_ipcUrl));
    QTRY_VERIFY_WITH_TIMEOUT(Access::pluginAttached(*adapter) && Access::versionReceived(*adapter), 10000);

    // Each attempt subscribes while X-Plane is still loading and keeps nothing
    // of it. On a busy machine the subscriptions of the attempt the plugin's
    // return started may still be on their way: at least one attempt's worth
    // is waited for.
    qsizetype subscribed = m_xplane->subscriptions().size();
    const auto timesOutWhileLoading = [&] {
        QTRY_VERIFY(m_xplane->subscriptions().size() >= subscribed + 53);
        subscribed = m_xplane->subscriptions().size();
        m_xplane->restart();
        Access::onConnectTimeout(*adapter);
    };
    adapter->reconnectSimulator();
    QVERIFY(Access::attemptRunning(*adapter));
    timesOutWhileLoading();
    QCOMPARE(recorder.events().filter(QStringLiteral("simConnection")),
             QStringList{QStringLiteral("simConnectionFailed(%1)").arg(failureText)});
    m_clock.advanceSeconds(5);
    Access::checkConnection(*adapter);
    QVERIFY(Access::attemptRunning(*adapter));
    timesOutWhileLoading();

    // X-Plane has loaded: the next try connects, at the return's pace.
    m_xplane->setStreaming(50);
    m_clock.advanceSeconds(4);
    Access::checkConnection(*adapter);
    QVERIFY(!Access::attemptRequested(*adapter));
    m_clock.advanceSeconds(1);
    QTRY_VERIFY((Access::checkConnection(*adapter), Access::connected(*adapter)));
    QCOMPARE(recorder.events().filter(QStringLiteral("simConnection")),
             (QStringList{QStringLiteral("simConnectionFailed(%1)").arg(failureText),
                          QStringLiteral("simConnectionStateChanged(true)")}));
    // Awaited all along, through the pilot's failed attempt, until connected.
    QCOMPARE(recorder.events().filter(QStringLiteral("simAwaitingReturnChanged")),
             QStringList{QStringLiteral("simAwaitingReturnChanged(false)")});
}

void TestXPlaneAdapter::nothingWaitsForAPlugin()
{
    XPlaneAdapter adapter(endpoint(), m_clock);
    test::SignalRecorder recorder(&adapter);
    adapter.reconnectSimulator(); // its questions go out before the plugin is attached
    m_xplane->setStreaming(50);
    QTRY_VERIFY_WITH_TIMEOUT(Access::connected(adapter), 5000);
    // Asked again once it was: connected, without a loss on the way.
    QCOMPARE(m_plugin->types(), (QStringList{QStringLiteral("VER"), QStringLiteral("CSL")}));
    QCOMPARE(recorder.count(QStringLiteral("simConnectionStateChanged(false)")), 0);

    // The plugin goes without a SHUTDOWN: the connection is lost, and what is
    // sent meanwhile is dropped rather than kept for the next plugin.
    m_plugin->close();
    QTRY_COMPARE(recorder.count(QStringLiteral("simConnectionStateChanged(false)")), 1);
    QVERIFY(!Access::connected(adapter));
    // X-Plane itself goes on sending: its own aircraft's data stands.
    QVERIFY(adapter.isUserAircraftDataCurrent());
    adapter.addRemoteAircraft(aircraft(QStringLiteral("DLH1")));
    adapter.removeRemoteAircraft(QStringLiteral("DLH1"), QStringLiteral("Stale"));
    QVERIFY(m_log->contains(QStringLiteral("No X-Plane plugin attached: messages to it are dropped until one attaches")));

    // The next one is asked at once. Having missed traffic, the connection
    // is announced as one after a loss, so a session offers its traffic again.
    m_plugin = std::make_unique<test::FakePlugin>();
    QVERIFY(m_plugin->listen(m_ipcUrl));
    QTRY_VERIFY_WITH_TIMEOUT(Access::connected(adapter), 10000);
    QCOMPARE(m_plugin->types(), (QStringList{QStringLiteral("VER"), QStringLiteral("CSL")}));
    const QStringList events = recorder.events().filter(QStringLiteral("simConnectionStateChanged"));
    QCOMPARE(events.mid(events.size() - 3),
             (QStringList{QStringLiteral("simConnectionStateChanged(false)"),
                          QStringLiteral("simConnectionStateChanged(false)"),
                          QStringLiteral("simConnectionStateChanged(true)")}));
}

void TestXPlaneAdapter::destructionWhileMessagesFlood()
{
    auto adapter = startAdapter();
    QAtomicInt handled = 0;
    // Counted on the receive thread itself, so the queued signals and the
    // posted SHUTDOWN calls are still waiting for this thread below.
    connect(adapter.get(), &simulator::Simulator::aircraftAddedToSim, adapter.get(),
            [&](const QString &) { handled.fetchAndAddRelaxed(1); }, Qt::DirectConnection);
    test::SignalRecorder recorder(adapter.get());
    std::thread flood([&] {
        const QByteArray added = test::FakePlugin::pack(QVariantList{QStringLiteral("ADDED"), QVariantList{QStringLiteral("X1")}});
        const QByteArray shutdown = test::FakePlugin::pack(QVariantList{QStringLiteral("SHUTDOWN")});
        for (int i = 0; i < 4000; ++i)
            m_plugin->sendRaw(i % 10 ? added : shutdown, false);
    });
    // nng 1.5 can stall closing both ends of one in-process connection while
    // messages are still in flight, so the adapter goes once it has taken the
    // burst off the socket, with its results not yet delivered here.
    const bool received = QTest::qWaitFor([&] { return handled.loadRelaxed() >= 3600; }, 10000);
    flood.join();
    QVERIFY(received);
    const int shutdownsBefore = recorder.count(QStringLiteral("simConnectionStateChanged(false)"));
    adapter.reset();
    QCoreApplication::processEvents(); // SHUTDOWN calls posted to the gone adapter are dropped
    QCOMPARE(recorder.count(QStringLiteral("simConnectionStateChanged(false)")), shutdownsBefore);
}

void TestXPlaneAdapter::destructionBeforeSocketOpens()
{
    {
        XPlaneAdapter adapter(endpoint(), m_clock);
        adapter.reconnectSimulator();
        adapter.addRemoteAircraft(aircraft(QStringLiteral("DLH1"))); // no socket yet: dropped
    }
    // The 500 ms opening of the destroyed adapter must never run.
    QTest::qWait(700);
    QCOMPARE(m_plugin->connectedPeers(), 0);
    QVERIFY(m_plugin->messages().isEmpty());
}

// A plugin in another process keeps sending while adapters come and go (a
// mode change, a logout): each destruction returns at once and the socket's
// close finishes by itself shortly after.
void TestXPlaneAdapter::destructionDuringAFloodFromAnotherProcess()
{
    m_plugin.reset(); // the address belongs to the child's plugin
    QProcess plugin;
    plugin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    plugin.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(floodingPluginArgument), m_ipcUrl});
    QVERIFY(plugin.waitForStarted());
    QByteArray output;
    while (!output.contains("listening") && plugin.waitForReadyRead(30000))
        output += plugin.readAllStandardOutput();
    QVERIFY(output.contains("listening"));

    for (int round = 0; round < 8; ++round) {
        auto adapter = std::make_unique<XPlaneAdapter>(endpoint(), m_clock);
        QAtomicInt handled = 0;
        connect(adapter.get(), &simulator::Simulator::aircraftAddedToSim, adapter.get(),
                [&](const QString &) { handled.fetchAndAddRelaxed(1); }, Qt::DirectConnection);
        QVERIFY2(QTest::qWaitFor([&] { return handled.loadRelaxed() >= 500; }, 20000),
                 qPrintable(QStringLiteral("round %1: the flood did not arrive").arg(round)));

        QElapsedTimer timer;
        timer.start();
        adapter.reset();
        const qint64 elapsed = timer.elapsed();
        // The socket's close takes tens of milliseconds under the flood; the
        // bound is far above any scheduling delay of a busy machine and only
        // catches a destruction that waits for the close or the flood to end.
        QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("round %1: destruction took %2 ms").arg(round).arg(elapsed)));
        QTRY_COMPARE_WITH_TIMEOUT(XPlaneAdapter::pluginSocketsClosing(), 0, 5000);
    }
    QCOMPARE(m_log->warnings(), QStringList());
    plugin.closeWriteChannel();
    QVERIFY(plugin.waitForFinished(10000));
}

void TestXPlaneAdapter::altitudeRules()
{
    XPlaneAdapter adapter(endpoint(), m_clock);
    Access::stopTimers(adapter);
    model::UserAircraftData &data = Access::data(adapter);

    // Nothing received yet.
    QCOMPARE(adapter.trueAltitudeFeet(), 0.0);
    QCOMPARE(adapter.pressureAltitudeFeet(), 30397.5);

    data.altitudeMslM = 1000.0;
    data.qnh = 1003.25;
    data.altimeterTemperatureError = 50.0;
    data.altitudePressure = 3400.0;
    QVERIFY(qAbs(adapter.pressureAltitudeFeet() - 3580.84) < 1e-9);
    QVERIFY(qAbs(adapter.trueAltitudeFeet() - 3280.84) < 1e-9);
    QCOMPARE(adapter.correctRemoteAltitude(3000.0), 3000.0);

    Access::setXPlaneVersion(adapter, 120000);
    QCOMPARE(adapter.pressureAltitudeFeet(), 3400.0);
    QVERIFY(qAbs(adapter.trueAltitudeFeet() - 3330.84) < 1e-9);
    const double own = adapter.trueAltitudeFeet(); // E + T
    QVERIFY(qAbs(adapter.correctRemoteAltitude(own + 3000.0) - (own + 3000.0 - 50.0)) < 1e-9);
    QVERIFY(qAbs(adapter.correctRemoteAltitude(own - 4500.0) - (own - 4500.0 - 25.0)) < 1e-9);
    QCOMPARE(adapter.correctRemoteAltitude(own + 6001.0), own + 6001.0);
    QVERIFY(qAbs(adapter.correctRemoteAltitude(own) - (own - 50.0)) < 1e-9);
}

void TestXPlaneAdapter::simulatorTypes()
{
    XPlaneAdapter adapter(endpoint(), m_clock);
    const QList<QPair<int, int>> rows{{0, 0}, {99999, 0}, {100000, 3}, {110000, 4}, {119999, 4}, {120000, 5}};
    for (const auto &[version, type] : rows) {
        Access::setXPlaneVersion(adapter, version);
        QCOMPARE(int(adapter.simulatorType()), type);
    }
}

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], floodingPluginArgument) == 0)
        return floodingPlugin(argc, argv);
    QCoreApplication app(argc, argv);
    TestXPlaneAdapter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_XPlaneAdapter.moc"

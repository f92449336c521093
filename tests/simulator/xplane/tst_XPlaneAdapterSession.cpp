// The X-Plane adapter bound to a real network session: a radio message typed
// in the plugin goes out on the FSD wire, and pilots seen on the FSD server
// reach the plugin at X-Plane 12 corrected altitudes.

#include "core/AppConfig.h"
#include "core/Clock.h"
#include "fsd/pdu/PilotPosition.h"
#include "manager/NetworkManager.h"
#include "manager/NetworkManagerProbe.h"
#include "manager/SessionFixture.h"
#include "manager/UserAircraftManager.h"
#include "model/MetaTypes.h"
#include "peers/FakePlugin.h"
#include "peers/FakeXPlane.h"
#include "peers/TestSupport.h"
#include "simulator/xplane/XPlaneAdapter.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <limits>
#include <memory>

using namespace tarn;
using namespace tarn::test;
using namespace tarn::simulator::xplane;

namespace {

// The altitude element of the last plugin message of a type, or NaN.
double lastAltitude(const FakePlugin &plugin, const QString &type, int element)
{
    const QList<FakePlugin::Message> messages = plugin.messagesOf(type);
    return messages.isEmpty() ? qQNaN() : messages.last().payload.toList().value(element, qQNaN()).toDouble();
}

bool near(double a, double b)
{
    return qAbs(a - b) < 1e-6;
}

// X-Plane 12 with its plugin at an address of the test's own, on the test's
// own clock, bound to a session and live. Then X-Plane answers once per
// frame(): the aircraft (while it moves) and the standby frequency move on,
// 100 ms pass, and frame() is true once the adapter has taken the answer in.
struct ClockedXPlane {
    explicit ClockedXPlane(const QString &ipcName)
    {
        endpoint.ipcUrl = QStringLiteral("ipc://%1/%2.ipc").arg(testDirectory(), ipcName);
    }

    // Fails the test when X-Plane or the session does not come up.
    void bindAndGoLive()
    {
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setValue("sim/flightmodel/position/elevation", 3000.0f);
        xplane.setStreaming(50);
        QVERIFY(plugin.listen(endpoint.ipcUrl));
        s.manager->setClock(&clock);
        adapter = std::make_shared<XPlaneAdapter>(endpoint, clock);
        adapterState = std::make_unique<QSignalSpy>(adapter.get(), &XPlaneAdapter::simConnectionStateChanged);
        radios = std::make_unique<QSignalSpy>(adapter.get(), &XPlaneAdapter::radioStackStateChanged);
        s.manager->setSimulator(adapter);
        QTRY_VERIFY_WITH_TIMEOUT(!adapterState->isEmpty() && adapterState->last().at(0).toBool(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.manager->hasLiveSimulatorData(), 5000);
        xplane.setStreaming(0);
    }

    bool frame(int waitMs = 5000)
    {
        if (moving) {
            latitude += 0.0001f;
            xplane.setValue("sim/flightmodel/position/latitude", latitude);
        }
        standby += 5.0f;
        xplane.setValue("sim/cockpit2/radios/actuators/com2_standby_frequency_hz_833", standby);
        const qsizetype before = radios->size();
        xplane.sendReplies();
        clock.advance(100);
        return QTest::qWaitFor([&] { return radios->size() > before; }, waitMs);
    }

    bool frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            if (!frame())
                return false;
        }
        return true;
    }

    FakeXPlane xplane;
    FakePlugin plugin;
    PluginEndpoint endpoint;
    ManualClock clock;
    Session s;
    std::shared_ptr<XPlaneAdapter> adapter;
    std::unique_ptr<QSignalSpy> adapterState;
    std::unique_ptr<QSignalSpy> radios;
    bool moving = true;
    float latitude = 31.15f;
    float standby = 118000.0f;
};

} // namespace

class tst_XPlaneAdapterSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        sessionEnvironment();
        model::registerMetaTypes();
    }


    void radioOutAndTrafficInAtCorrectedAltitudes()
    {
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        // At 1000 m with a 50 ft altimeter temperature error; COM1 on 118.700
        // selected for transmit.
        xplane.setValue("sim/flightmodel/position/elevation", 1000.0f);
        xplane.setValue("sim/weather/aircraft/altimeter_temperature_error", 50.0f);
        xplane.setValue("sim/weather/barometer_sealevel_inhg", 29.92f);
        xplane.setValue("sim/cockpit2/switches/avionics_power_on", 1.0f);
        xplane.setValue("sim/cockpit2/radios/actuators/audio_com_selection", 6.0f);
        xplane.setValue("sim/cockpit2/radios/actuators/audio_selection_com1", 1.0f);
        xplane.setValue("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 118700.0f);
        xplane.setStreaming(50);

        FakePlugin plugin;
        PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/session.ipc").arg(testDirectory());
        QVERIFY(plugin.listen(endpoint.ipcUrl));

        Session s;
        auto adapter = std::make_shared<XPlaneAdapter>(endpoint, Clock::system());
        QSignalSpy simulatorState(s.manager.get(), &manager::NetworkManager::simulatorConnectionStateChanged);
        // Plugin answers are emitted on the adapter's receive thread: count them
        // on this thread, as the session receives them (a spy would be direct).
        int added = 0;
        QObject counter; // goes first, so no late delivery reaches `added`
        connect(adapter.get(), &XPlaneAdapter::aircraftAddedToSim, &counter, [&added] { ++added; });

        // Bound: the session asks the adapter to connect; it opens the plugin
        // link, checks the plugin and CSL, and declares the connection on data.
        s.manager->setSimulator(adapter);
        QTRY_VERIFY_WITH_TIMEOUT(!simulatorState.isEmpty() && simulatorState.last().at(0).toBool(), 10000);
        QCOMPARE(adapter->simulatorType(), quint8(5));
        // Live data after the connection: the session accepts a pilot login only then.
        QSignalSpy ownData(adapter.get(), &XPlaneAdapter::userAircraftDataChanged);
        xplane.setValue("sim/flightmodel/position/latitude", 31.1501f);
        QTRY_VERIFY_WITH_TIMEOUT(!ownData.isEmpty(), 5000);
        QVERIFY2(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false),
                 qPrintable(noticeTexts(s.notices).join(" / ")));
        QVERIFY(s.waitConnected());
        QTRY_COMPARE_WITH_TIMEOUT(s.manager->transmitFrequencies(), QList<uint>{118700u}, 5000);

        // Typed in the plugin: on the wire on COM1, and echoed back to the plugin.
        const qsizetype mark = s.server.receivedCount();
        QVERIFY(plugin.send(QStringLiteral("RDIOSENT"), {QStringLiteral("CCA123 ready for departure")}));
        QVERIFY(s.waitForLine(QStringLiteral("#TM"), mark));
        QCOMPARE(s.linesSince(mark).filter(QStringLiteral("#TM")),
                 QStringList{QStringLiteral("#TMCCA123:@18700:CCA123 ready for departure")});
        QTRY_COMPARE_WITH_TIMEOUT(plugin.messagesOf(QStringLiteral("RDIOSENT")).value(0).payload,
                                  QVariant(QVariantList{QStringLiteral("CCA123 ready for departure")}), 5000);

        // Own true altitude is 1000 m + 50 ft = 3330.84 ft: a pilot within 3000 ft
        // of it is lowered by the whole temperature error.
        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")));
        QTRY_COMPARE_WITH_TIMEOUT(added, 1, 5000);
        QCOMPARE(plugin.messagesOf(QStringLiteral("ADD")).value(0).payload.toList().value(0), QVariant(QStringLiteral("CES5301")));
        QVERIFY(near(lastAltitude(plugin, QStringLiteral("ADD"), 5), 2950.0));

        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.21:121.3:3200:250:0:0")));
        QTRY_VERIFY_WITH_TIMEOUT(plugin.count(QStringLiteral("POS")) >= 1, 5000);
        QVERIFY2(near(lastAltitude(plugin, QStringLiteral("POS"), 3), 3150.0),
                 qPrintable(QString::number(lastAltitude(plugin, QStringLiteral("POS"), 3))));
        // 4500 ft away: half the correction.
        QVERIFY(deliver(s, QStringLiteral("^CES5301:31.22:121.3:7830.84:10.00:0:1.0:0.0:1.0:0.0:0.0:0.0:0.00")));
        QTRY_VERIFY_WITH_TIMEOUT(plugin.count(QStringLiteral("FSTPOS")) >= 1, 5000);
        QVERIFY2(near(lastAltitude(plugin, QStringLiteral("FSTPOS"), 3), 7805.84),
                 qPrintable(QString::number(lastAltitude(plugin, QStringLiteral("FSTPOS"), 3), 'f', 4)));

        s.manager->disconnectFromNetwork();
    }

    // Nothing waits for a plugin that is not attached: one attaching later
    // gets no stale adds, moves or removals, only the live traffic offered
    // afresh once it has answered; so does one that replaces a plugin gone
    // without a word. X-Plane streams a moving aircraft all along: the plugin
    // coming and going is no data stop for the own aircraft.
    void trafficReachesOnlyAnAttachedPlugin()
    {
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setStreaming(50);
        float latitude = 31.15f;
        QTimer flight;
        connect(&flight, &QTimer::timeout, this, [&] {
            latitude += 0.0001f;
            xplane.setValue("sim/flightmodel/position/latitude", latitude);
        });
        flight.start(100);
        PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/late.ipc").arg(testDirectory());
        // Declared before the session: the adapter goes (and stops sending) first.
        std::unique_ptr<FakePlugin> plugin;

        Session s;
        auto adapter = std::make_shared<XPlaneAdapter>(endpoint, Clock::system());
        QSignalSpy failed(adapter.get(), &XPlaneAdapter::simConnectionFailed);
        QSignalSpy simulatorState(s.manager.get(), &manager::NetworkManager::simulatorConnectionStateChanged);
        QSignalSpy adapterState(adapter.get(), &XPlaneAdapter::simConnectionStateChanged);
        s.manager->setSimulator(adapter);
        // No plugin: the attempt fails; X-Plane's own data still lets a pilot log in.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.manager->isSimulatorConnected(), 10000);
        QVERIFY2(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false),
                 qPrintable(noticeTexts(s.notices).join(" / ")));
        QVERIFY(s.waitConnected());
        const qsizetype loggedIn = s.server.receivedCount();

        // Traffic while no plugin listens: added, moved, one pilot gone again.
        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")));
        QVERIFY(deliver(s, QStringLiteral("@N:DLH4:2000:1:31.3:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("#SBDLH4:CCA123:PI:GEN:EQUIPMENT=A320")));
        QVERIFY(deliver(s, QStringLiteral("#DPDLH4:999")));
        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.21:121.3:3000:250:0:0")));

        const auto addedCallsigns = [](const FakePlugin &plugin) {
            QStringList callsigns;
            for (const FakePlugin::Message &m : plugin.messagesOf(QStringLiteral("ADD")))
                callsigns << m.payload.toList().value(0).toString();
            return callsigns;
        };
        // The plugin attaches and is told of the session at once; asked to
        // connect, it is offered the live pilot.
        plugin = std::make_unique<FakePlugin>();
        QVERIFY(plugin->listen(endpoint.ipcUrl));
        QTRY_COMPARE_WITH_TIMEOUT(plugin->connectedPeers(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(plugin->count(QStringLiteral("CONN")), 1, 10000);
        s.manager->reconnectSimulator();
        QTRY_VERIFY_WITH_TIMEOUT(!simulatorState.isEmpty() && simulatorState.last().at(0).toBool(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(addedCallsigns(*plugin), QStringList{QStringLiteral("CES5301")}, 5000);
        QCOMPARE(plugin->types().mid(0, 3),
                 (QStringList{QStringLiteral("CONN"), QStringLiteral("VER"), QStringLiteral("CSL")}));
        QCOMPARE(plugin->count(QStringLiteral("DEL")), 0);

        // The plugin goes without SHUTDOWN: the adapter counts its connection
        // as lost; the own aircraft's data flows on.
        plugin->close();
        QTRY_VERIFY_WITH_TIMEOUT(!adapterState.last().at(0).toBool(), 10000);
        QVERIFY(s.manager->hasLiveSimulatorData());
        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.22:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("@N:AFR5:2000:1:31.4:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("#SBAFR5:CCA123:PI:GEN:EQUIPMENT=B744")));
        QVERIFY(deliver(s, QStringLiteral("#DPAFR5:999")));
        // The next one is asked at once and offered the live pilot only.
        plugin = std::make_unique<FakePlugin>();
        QVERIFY(plugin->listen(endpoint.ipcUrl));
        QTRY_VERIFY_WITH_TIMEOUT(adapterState.last().at(0).toBool(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(addedCallsigns(*plugin), QStringList{QStringLiteral("CES5301")}, 5000);
        QCOMPARE(plugin->types().mid(0, 2), (QStringList{QStringLiteral("VER"), QStringLiteral("CSL")}));
        QCOMPARE(plugin->count(QStringLiteral("DEL")), 0);
        QCOMPARE(plugin->count(QStringLiteral("POS")), 0);

        // No data stop was told to the pilot or the network.
        QVERIFY(s.manager->hasLiveSimulatorData());
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QCOMPARE(noticeTexts(s.notices).filter(QStringLiteral("Simulator data")), QStringList());
        QCOMPARE(sentSince(s, loggedIn).filter(QStringLiteral("#ST")), QStringList());

        s.manager->disconnectFromNetwork();
    }

    // X-Plane or its plugin restarts mid-session: the new plugin is told
    // that the pilot is on the network, with the session's callsign, SELCAL
    // and observer flag, after the connection's questions and before the
    // traffic offered again. Positions and configuration changes that arrive
    // before it has answered do not reach it ahead of the aircraft's ADD,
    // which carries the latest position. Once the session has ended
    // (DISCON), a plugin that attaches is told nothing of it.
    void pluginAttachingMidSessionIsToldOfTheSession_data()
    {
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("selcal");
        QTest::addColumn<bool>("observer");
        QTest::newRow("pilot with a SELCAL") << "CCA123" << "AB-CD" << false;
        QTest::newRow("observer") << "OBS_1" << "" << true;
    }

    void pluginAttachingMidSessionIsToldOfTheSession()
    {
        QFETCH(QString, callsign);
        QFETCH(QString, selcal);
        QFETCH(bool, observer);
        static int run = 0;
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setValue("sim/flightmodel/position/elevation", 1000.0f);
        xplane.setStreaming(50);
        PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/midsession%2.ipc").arg(testDirectory()).arg(++run);
        // Declared before the session: the adapter goes (and stops sending) first.
        auto plugin = std::make_unique<FakePlugin>();
        QVERIFY(plugin->listen(endpoint.ipcUrl));

        Session s;
        auto adapter = std::make_shared<XPlaneAdapter>(endpoint, Clock::system());
        QSignalSpy adapterState(adapter.get(), &XPlaneAdapter::simConnectionStateChanged);
        s.manager->setSimulator(adapter);
        QTRY_VERIFY_WITH_TIMEOUT(!adapterState.isEmpty() && adapterState.last().at(0).toBool(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.manager->hasLiveSimulatorData(), 5000);
        QVERIFY2(s.manager->connectToNetwork(callsign, observer ? QString() : QStringLiteral("B738"), selcal, observer),
                 qPrintable(noticeTexts(s.notices).join(" / ")));
        QVERIFY(s.waitConnected());
        const QVariant session(QVariantList{callsign, selcal, observer});
        QTRY_COMPARE_WITH_TIMEOUT(plugin->messagesOf(QStringLiteral("CONN")).value(0).payload, session, 5000);
        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("#SBCES5301:%1:PI:GEN:EQUIPMENT=B738:AIRLINE=CES").arg(callsign)));
        QTRY_COMPARE_WITH_TIMEOUT(plugin->count(QStringLiteral("ADD")), 1, 5000);

        // The plugin restarts (X-Plane flies on). It answers once the pilot
        // has moved on twice, slow and fast, and switched the strobes on.
        plugin->close();
        QTRY_VERIFY_WITH_TIMEOUT(!adapterState.last().at(0).toBool(), 10000);
        plugin = std::make_unique<FakePlugin>();
        plugin->setVersionReply(std::nullopt);
        QVERIFY(plugin->listen(endpoint.ipcUrl));
        QTRY_COMPARE_WITH_TIMEOUT(plugin->count(QStringLiteral("CONN")), 1, 10000);
        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.25:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("^CES5301:31.26:121.3:3000.00:10.00:0:1.0:0.0:1.0:0.0:0.0:0.0:0.00")));
        QVERIFY(deliver(s, QStringLiteral("$CQCES5301:%1:ACC:{\"config\":{\"lights\":{\"strobe_on\":true}}}").arg(callsign)));
        QVERIFY(plugin->send(QStringLiteral("VER"), {qint64(0x10000)}));
        QTRY_VERIFY_WITH_TIMEOUT(adapterState.last().at(0).toBool(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(plugin->count(QStringLiteral("ADD")), 1, 5000);
        const QStringList types = plugin->types();
        QCOMPARE(types.mid(0, types.indexOf(QStringLiteral("ADD")) + 1).join(u' '), QStringLiteral("VER CSL CONN ADD"));
        QCOMPARE(plugin->messagesOf(QStringLiteral("CONN")).value(0).payload, session);
        const double addedLatitude = plugin->messagesOf(QStringLiteral("ADD")).value(0).payload.toList().value(3).toDouble();
        QVERIFY2(near(addedLatitude, 31.26), qPrintable(QString::number(addedLatitude)));

        // The session ends; the plugin restarts again and is told nothing of it.
        s.manager->disconnectFromNetwork();
        // Everything the session's end sends is in before the plugin goes:
        // nng 1.5 can stall for good closing a socket with a message on its
        // way in.
        const auto sinceDiscon = [&plugin] {
            const QStringList types = plugin->types();
            const qsizetype discon = types.indexOf(QStringLiteral("DISCON"));
            return discon < 0 ? QStringList() : types.mid(discon);
        };
        QTRY_COMPARE_WITH_TIMEOUT(sinceDiscon(), (QStringList{QStringLiteral("DISCON"), QStringLiteral("DELALL"),
                                                              QStringLiteral("ATC")}),
                                  5000);
        plugin->close();
        QTRY_VERIFY_WITH_TIMEOUT(!adapterState.last().at(0).toBool(), 10000);
        plugin = std::make_unique<FakePlugin>();
        QVERIFY(plugin->listen(endpoint.ipcUrl));
        QTRY_VERIFY_WITH_TIMEOUT(adapterState.last().at(0).toBool(), 10000);
        QCOMPARE(plugin->types().mid(0, 2), (QStringList{QStringLiteral("VER"), QStringLiteral("CSL")}));
        QCOMPARE(plugin->count(QStringLiteral("CONN")), 0);
    }

    // The pilot picks X-Plane again while the aircraft is in the air with the
    // transponder in altitude mode (X-Plane has put it there meanwhile): the
    // new adapter's first samples are judged afresh against its own radios,
    // and the transponder is left alone.
    void rebindInFlightLeavesTheTransponder()
    {
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setValue("sim/flightmodel/position/elevation", 10.0f);
        xplane.setValue("sim/flightmodel/failures/onground_any", 1.0f);
        xplane.setValue("sim/cockpit/radios/transponder_code", 4321.0f);
        xplane.setValue("sim/cockpit/radios/transponder_mode", 3.0f); // altitude reporting
        xplane.setValue("sim/aircraft/engine/acf_num_engines", 2.0f);
        xplane.setValue("sim/flightmodel/engine/ENGN_running[0]", 1.0f);
        xplane.setValue("sim/flightmodel/engine/ENGN_running[1]", 1.0f);
        xplane.setValue("sim/cockpit2/switches/beacon_on", 1.0f);
        xplane.setStreaming(50);
        FakePlugin plugin;
        PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/rebind.ipc").arg(testDirectory());
        QVERIFY(plugin.listen(endpoint.ipcUrl));

        Session s;
        auto own = std::make_unique<manager::UserAircraftManager>(s.manager);
        auto first = std::make_shared<XPlaneAdapter>(endpoint, Clock::system());
        QSignalSpy firstState(first.get(), &XPlaneAdapter::simConnectionStateChanged);
        s.manager->setSimulator(first);
        QTRY_VERIFY_WITH_TIMEOUT(!firstState.isEmpty() && firstState.last().at(0).toBool(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.manager->hasLiveSimulatorData(), 5000);
        QVERIFY2(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false),
                 qPrintable(noticeTexts(s.notices).join(" / ")));
        QVERIFY(s.waitConnected());
        QTest::qWait(300); // a few samples on the ground

        // In the air now, and X-Plane picked again: a new adapter is bound.
        xplane.setValue("sim/flightmodel/failures/onground_any", 0.0f);
        xplane.setValue("sim/flightmodel/position/elevation", 900.0f);
        xplane.clearRecords();
        auto second = std::make_shared<XPlaneAdapter>(endpoint, Clock::system());
        QSignalSpy secondState(second.get(), &XPlaneAdapter::simConnectionStateChanged);
        s.manager->setSimulator(second);
        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!secondState.isEmpty() && secondState.last().at(0).toBool(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.manager->hasLiveSimulatorData(), 5000);
        QTest::qWait(1000);

        for (const FakeXPlane::Write &write : xplane.writes())
            QVERIFY2(!write.path.contains("transponder"), write.path.constData());
        for (const QByteArray &command : xplane.commands())
            QVERIFY2(!command.contains("transponder"), command.constData());
        const qsizetype mark = s.server.receivedCount();
        manager::NetworkManagerProbe(*s.manager).positionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        const QStringList reports = sentSince(s, mark).filter(QRegularExpression(QStringLiteral("^@")));
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().startsWith(QStringLiteral("@N:CCA123:4321:")), qPrintable(reports.first()));

        s.manager->disconnectFromNetwork();
        own.reset();
    }

    // Traffic offered while the adapter's plugin link is not open yet reaches
    // the plugin; when X-Plane stops sending, the own aircraft's zeroed values
    // never go out as its configuration.
    void offerAtBindingAndDataStop()
    {
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setValue("sim/flightmodel/position/elevation", 10.0f);
        xplane.setValue("sim/aircraft/engine/acf_num_engines", 2.0f);
        xplane.setValue("sim/flightmodel/engine/ENGN_running[0]", 1.0f);
        xplane.setValue("sim/flightmodel/engine/ENGN_running[1]", 1.0f);
        xplane.setValue("sim/flightmodel/failures/onground_any", 1.0f);
        xplane.setValue("sim/cockpit/switches/gear_handle_status", 1.0f);
        xplane.setValue("sim/cockpit2/switches/beacon_on", 1.0f);
        xplane.setStreaming(50);

        FakePlugin plugin;
        PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/datastop.ipc").arg(testDirectory());
        QVERIFY(plugin.listen(endpoint.ipcUrl));

        // A pilot known to the session before X-Plane is picked.
        Session s;
        auto own = std::make_unique<manager::UserAircraftManager>(s.manager);
        QVERIFY(s.connectPilot());
        QVERIFY(deliver(s, QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0")));
        QVERIFY(deliver(s, QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")));

        ManualClock clock;
        auto adapter = std::make_shared<XPlaneAdapter>(endpoint, clock);
        QSignalSpy simulatorState(adapter.get(), &XPlaneAdapter::simConnectionStateChanged);
        QSignalSpy ownConfig(adapter.get(), &XPlaneAdapter::userAircraftConfigDataChanged);
        s.manager->setSimulator(adapter); // offers CES5301 at once, before the link opens
        QTRY_COMPARE_WITH_TIMEOUT(plugin.count(QStringLiteral("ADD")), 1, 5000);
        QCOMPARE(plugin.messagesOf(QStringLiteral("ADD")).value(0).payload.toList().value(0),
                 QVariant(QStringLiteral("CES5301")));
        QTRY_VERIFY_WITH_TIMEOUT(!simulatorState.isEmpty() && simulatorState.last().at(0).toBool(), 10000);

        // Real configuration changes still go out.
        const auto broadcasts = [&s](qsizetype mark) {
            return s.linesSince(mark).filter(QStringLiteral("$CQCCA123:@94386:ACC:"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(!ownConfig.isEmpty() && ownConfig.last().at(0).value<model::UserAircraftConfigData>().beaconOn,
                                 5000);
        qsizetype mark = s.server.receivedCount();
        xplane.setValue("sim/cockpit2/switches/landing_lights_on", 1.0f);
        QVERIFY(s.waitForLine(QStringLiteral("$CQCCA123:@94386:ACC:"), mark));
        QCOMPARE(broadcasts(mark), QStringList{"$CQCCA123:@94386:ACC:{\"config\":{\"lights\":{\"landing_on\":true}}}"});

        // X-Plane stops: after 15 s the adapter drops the connection and passes on zeros.
        mark = s.server.receivedCount();
        xplane.setStreaming(0);
        simulatorState.clear();
        ownConfig.clear();
        // A reply still on its way may count as fresh: time moves on until the
        // adapter's check finds the data too old.
        QVERIFY(QTest::qWaitFor(
            [&] {
                clock.advance(16000);
                return !simulatorState.isEmpty() && !simulatorState.last().at(0).toBool();
            },
            10000));
        QTRY_VERIFY_WITH_TIMEOUT(!ownConfig.isEmpty()
                                     && ownConfig.last().at(0).value<model::UserAircraftConfigData>()
                                            == model::UserAircraftConfigData(),
                                 5000);
        // A full-configuration request is answered from the last real configuration.
        QVERIFY(deliver(s, QStringLiteral("$CQCES5301:CCA123:ACC:{\"request\":\"full\"}")));
        QCOMPARE(broadcasts(mark), QStringList());
        const QStringList answer = s.linesSince(mark).filter(QStringLiteral("$CQCCA123:CES5301:ACC:"));
        QCOMPARE(answer.size(), 1);
        QVERIFY2(answer.at(0).contains(QStringLiteral("\"gear_down\":true")), qPrintable(answer.at(0)));
        QVERIFY(answer.at(0).contains(QStringLiteral("\"on_ground\":true")));

        s.manager->disconnectFromNetwork();
        own.reset();
    }

    // A position has both coordinates finite, and no aircraft is at 0°/0°:
    // X-Plane with a position of 0/0 and an altitude gives none. A sample
    // without one is held: the reports keep the last position, stopped, the
    // pilot hears of it once, nothing goes out at the sample's coordinates
    // (nor 0 in place of one), and the pages get the sample to show as none
    // ("--"). The equator and the prime meridian are positions like any other.
    void samplesWithAndWithoutAPosition_data()
    {
        QTest::addColumn<float>("latitude");
        QTest::addColumn<float>("longitude");
        QTest::addColumn<bool>("position");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("0°/0°") << 0.0f << 0.0f << false;
        QTest::newRow("latitude not a number") << nan << 121.8f << false;
        QTest::newRow("latitude infinite, longitude 0") << inf << 0.0f << false;
        QTest::newRow("longitude minus infinite") << 31.16f << -inf << false;
        QTest::newRow("on the equator") << 0.0f << 121.9f << true;
        QTest::newRow("on the prime meridian") << 31.16f << 0.0f << true;
    }

    void samplesWithAndWithoutAPosition()
    {
        QFETCH(float, latitude);
        QFETCH(float, longitude);
        QFETCH(bool, position);
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setValue("sim/flightmodel/position/elevation", 1000.0f);
        xplane.setStreaming(50);
        FakePlugin plugin;
        PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/zero.ipc").arg(testDirectory());
        QVERIFY(plugin.listen(endpoint.ipcUrl));

        ManualClock clock;
        Session s;
        s.manager->setClock(&clock);
        auto adapter = std::make_shared<XPlaneAdapter>(endpoint, Clock::system());
        QSignalSpy ownData(adapter.get(), &XPlaneAdapter::userAircraftDataChanged);
        QSignalSpy pageData(s.manager.get(), &manager::NetworkManager::simulatorDataUpdated);
        s.manager->setSimulator(adapter);
        QTRY_VERIFY_WITH_TIMEOUT(s.manager->hasLiveSimulatorData(), 10000);
        QVERIFY2(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false),
                 qPrintable(noticeTexts(s.notices).join(" / ")));
        QVERIFY(s.waitConnected());
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        const qsizetype mark = s.server.receivedCount();

        // The sample at 606 ft, streamed on.
        xplane.setValue("sim/flightmodel/position/latitude", latitude);
        xplane.setValue("sim/flightmodel/position/longitude", longitude);
        xplane.setValue("sim/flightmodel/position/elevation", 184.8f);
        const auto same = [](double a, float b) { return a == double(b) || (qIsNaN(a) && qIsNaN(b)); };
        QTRY_VERIFY_WITH_TIMEOUT(!ownData.isEmpty()
                                     && same(ownData.last().at(0).value<model::UserAircraftData>().latitude, latitude)
                                     && same(ownData.last().at(0).value<model::UserAircraftData>().longitude, longitude),
                                 5000);
        QCOMPARE(s.manager->hasLiveSimulatorData(), position);
        // The pages are given it as it is: they show no position for none.
        QVERIFY(same(pageData.last().at(1).toDouble(), latitude));
        QVERIFY(same(pageData.last().at(2).toDouble(), longitude));

        manager::NetworkManagerProbe probe(*s.manager);
        if (position) {
            probe.positionTick();
            QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
            const QStringList sent = sentSince(s, mark);
            QCOMPARE(sent.size(), 1);
            const auto report = fsd::pdu::PilotPosition::fromTokens(sent.at(0).mid(1).split(u':'));
            QVERIFY2(qAbs(report.latitude - latitude) < 1e-5 && qAbs(report.longitude - longitude) < 1e-5,
                     qPrintable(sent.at(0)));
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
        probe.fastPositionTick();
        probe.positionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        const QStringList sent = sentSince(s, mark);
        QCOMPARE(sent.size(), 3);
        QVERIFY2(sent.at(0).startsWith(QStringLiteral("#STCCA123:31.15")), qPrintable(sent.at(0)));
        for (const QString &line : sent.mid(1)) {
            QVERIFY2(line.startsWith(u'@'), qPrintable(line));
            const auto held = fsd::pdu::PilotPosition::fromTokens(line.mid(1).split(u':'));
            QVERIFY2(qAbs(held.latitude - 31.15) < 1e-5 && qAbs(held.longitude - 121.8) < 1e-5, qPrintable(line));
            QCOMPARE(held.altitude, 3280);
            QCOMPARE(held.groundSpeed, 0);
        }
        QCOMPARE(noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).size(), 1);

        s.manager->disconnectFromNetwork();
    }

    // X-Plane may stall for a moment, sending nothing: shorter than the
    // session's 3 s that is no data stop (no notice, no "#ST"); a longer one
    // is told once, within 3.5 s of the last reply. How long is measured on
    // the monotonic clock: a step of the wall clock neither vouches for a
    // silent X-Plane nor drops a streaming one. Time is the test's own:
    // X-Plane answers once per 100 ms of it, and the session's watchdog looks
    // after each 100 ms of a stall and after each step of the wall clock.
    void stallsAndWallClockSteps_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("wallStepMs");
        QTest::addColumn<int>("stops");
        QTest::newRow("stall of 2.2 s") << true << 2200 << 0 << 0;
        QTest::newRow("stall of 5 s") << true << 5000 << 0 << 1;
        QTest::newRow("hangs while the wall clock is set back 60 s") << true << 5000 << -60000 << 1;
        QTest::newRow("parked, ten steps of the wall clock 10 s ahead") << false << 0 << 10000 << 0;
    }

    void stallsAndWallClockSteps()
    {
        QFETCH(bool, moving);
        QFETCH(int, stallMs);
        QFETCH(int, wallStepMs);
        QFETCH(int, stops);
        static int run = 0;
        ClockedXPlane rig(QStringLiteral("stall%1").arg(++run));
        rig.moving = moving;
        rig.bindAndGoLive();
        if (QTest::currentTestFailed())
            return;
        Session &s = rig.s;
        ManualClock &clock = rig.clock;
        const auto frames = [&rig](int count) { return rig.frames(count); };
        QVERIFY(frames(5));
        QVERIFY(s.manager->hasLiveSimulatorData());
        QVERIFY2(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false),
                 qPrintable(noticeTexts(s.notices).join(" / ")));
        QVERIFY(s.waitConnected());
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        const qsizetype mark = s.server.receivedCount();
        QVERIFY(frames(10));

        int stoppedAfter = -1;
        if (stallMs == 0) {
            // Streaming: after each reply the wall clock jumps, and the
            // watchdog looks before the next reply.
            manager::NetworkManagerProbe probe(*s.manager);
            for (int step = 0; step < 10; ++step) {
                QVERIFY(frames(3));
                clock.wallMs += wallStepMs;
                probe.watchdogTick();
                if (stoppedAfter < 0 && !s.manager->hasLiveSimulatorData())
                    stoppedAfter = step;
            }
        } else {
            clock.wallMs += wallStepMs;
            stoppedAfter = stallWithWatchdog(s, clock, stallMs);
        }
        QVERIFY(frames(10));
        QVERIFY(s.manager->hasLiveSimulatorData());
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));

        const QString fault = dataStopFault(s, mark, stops, stoppedAfter);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        s.manager->disconnectFromNetwork();
    }

    // X-Plane goes (its SHUTDOWN, or 20 s without a word) and comes back: the
    // pilot hears of the stop once, and the return is taken up as the pilot's
    // "连接" would take it up. A pause or a parked stretch after it, while
    // X-Plane streams, is then no data stop, and the session keeps the
    // simulator connected for the pages. X-Plane answers once per 100 ms of
    // the test's own time; the session's watchdog looks after each answer.
    void returnAfterShutdownOrSilence_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::addColumn<bool>("paused");
        QTest::newRow("SHUTDOWN, X-Plane answers again, pause") << "shutdown" << true;
        QTest::newRow("SHUTDOWN, X-Plane streams on (its plugin reloaded), pause") << "reload" << true;
        QTest::newRow("SHUTDOWN, X-Plane restarted with its plugin, parked") << "restart" << false;
        QTest::newRow("20 s silence, pause") << "silence" << true;
    }

    void returnAfterShutdownOrSilence()
    {
        QFETCH(QString, loss);
        QFETCH(bool, paused);
        static int run = 0;
        ClockedXPlane rig(QStringLiteral("return%1").arg(++run));
        rig.bindAndGoLive();
        if (QTest::currentTestFailed())
            return;
        Session &s = rig.s;
        ManualClock &clock = rig.clock;
        FakeXPlane &xplane = rig.xplane;
        FakePlugin &plugin = rig.plugin;
        QSignalSpy &adapterState = *rig.adapterState;
        const auto frame = [&rig](int waitMs = 5000) { return rig.frame(waitMs); };
        for (int i = 0; i < 5; ++i)
            QVERIFY(frame());
        QVERIFY2(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false),
                 qPrintable(noticeTexts(s.notices).join(" / ")));
        QVERIFY(s.waitConnected());
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        const qsizetype mark = s.server.receivedCount();
        for (int i = 0; i < 5; ++i)
            QVERIFY(frame());

        // X-Plane goes; mostly a while passes without a word from it.
        if (loss == QLatin1String("silence")) {
            stallWithWatchdog(s, clock, 20000);
        } else {
            QVERIFY(plugin.sendValue(QVariantList{QStringLiteral("SHUTDOWN")}));
            QTRY_VERIFY_WITH_TIMEOUT(!adapterState.last().at(0).toBool(), 5000);
            if (loss == QLatin1String("restart")) {
                plugin.close();
                xplane.restart();
            }
            if (loss != QLatin1String("reload"))
                stallWithWatchdog(s, clock, 5000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!adapterState.last().at(0).toBool(), 5000);
        QVERIFY(!s.manager->hasLiveSimulatorData());

        // X-Plane is back and flies on: the session follows it again once the
        // adapter has connected to it, with nobody pressing "连接".
        if (loss == QLatin1String("restart"))
            QVERIFY(plugin.listen(rig.endpoint.ipcUrl));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         frame(100);
                         return adapterState.last().at(0).toBool() && s.manager->hasLiveSimulatorData();
                     },
                     10000),
                 "X-Plane's return was not taken up");

        // Still, while X-Plane streams: paused, or parked.
        QSignalSpy sessionState(s.manager.get(), &manager::NetworkManager::simulatorConnectionStateChanged);
        QSignalSpy pageData(s.manager.get(), &manager::NetworkManager::simulatorDataUpdated);
        if (paused)
            xplane.setValue("sim/time/paused", 1.0f);
        rig.moving = false;
        manager::NetworkManagerProbe probe(*s.manager);
        for (int i = 0; i < 80; ++i) {
            QVERIFY(frame());
            probe.watchdogTick();
            QVERIFY2(s.manager->hasLiveSimulatorData(), qPrintable(QStringLiteral("let go %1 ms into the stretch").arg((i + 1) * 100)));
        }
        for (const QList<QVariant> &state : std::as_const(sessionState))
            QVERIFY(state.at(0).toBool());
        for (const QList<QVariant> &data : std::as_const(pageData))
            QVERIFY(data.at(0).toBool());
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QCOMPARE(noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).size(), 1);
        QCOMPARE(sentSince(s, mark).filter(QRegularExpression(QStringLiteral("^#ST"))).size(), 1);

        s.manager->disconnectFromNetwork();
    }

    // The adapter sets its state before it announces it: the session, which
    // asks the adapter about its data when told, finds the state announced.
    // A parked X-Plane (one change, then nothing) is live for the session the
    // moment its connection is announced, and no longer the moment X-Plane's
    // SHUTDOWN is.
    void announcedStateIsTheAdaptersState()
    {
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        FakePlugin plugin;
        plugin.setVersionReply(std::nullopt); // answered below, once the data is in
        PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/announce.ipc").arg(testDirectory());
        QVERIFY(plugin.listen(endpoint.ipcUrl));

        Session s;
        auto adapter = std::make_shared<XPlaneAdapter>(endpoint, Clock::system());
        QSignalSpy ownData(adapter.get(), &XPlaneAdapter::userAircraftDataChanged);
        s.manager->setSimulator(adapter);
        // Connected after the session's own connection: told second.
        QList<QPair<bool, bool>> announced; // (connected, the session's data live then)
        QObject listener;
        connect(adapter.get(), &XPlaneAdapter::simConnectionStateChanged, &listener,
                [&](bool connected) { announced.append({connected, s.manager->hasLiveSimulatorData()}); });
        QTRY_VERIFY_WITH_TIMEOUT(plugin.count(QStringLiteral("VER")) >= 1, 10000);
        // Every reply whole from the first: the values arrive as one change.
        QTRY_VERIFY_WITH_TIMEOUT(xplane.subscriptions().size() >= 53, 5000);
        xplane.setStreaming(50);
        QTRY_VERIFY_WITH_TIMEOUT(!ownData.isEmpty() && ownData.last().at(0).value<model::UserAircraftData>().isLive(),
                                 5000);
        QVERIFY(!s.manager->hasLiveSimulatorData()); // one change only, and nothing vouches for it yet

        // The plugin answers the next attempt.
        plugin.setVersionReply(0x10000);
        s.manager->reconnectSimulator();
        QTRY_VERIFY_WITH_TIMEOUT(!announced.isEmpty() && announced.last().first, 10000);
        QCOMPARE(announced.last(), qMakePair(true, true));

        xplane.setStreaming(0);
        announced.clear();
        QVERIFY(plugin.sendValue(QVariantList{QStringLiteral("SHUTDOWN")}));
        QTRY_VERIFY_WITH_TIMEOUT(!announced.isEmpty(), 5000);
        QCOMPARE(announced, (QList<QPair<bool, bool>>{{false, false}}));
    }

    // X-Plane parked, its values never changing: the session counts it live
    // and accepts a pilot. Then X-Plane stops: the reports hold its last
    // position as a stopped aircraft, also once the adapter passes on zeros;
    // no zero position, squawk or altitude reaches the server.
    void parkedThenSilent()
    {
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setValue("sim/flightmodel/position/elevation", 1000.0f);
        xplane.setValue("sim/flightmodel2/position/pressure_altitude", 3300.0f);
        xplane.setValue("sim/cockpit/radios/transponder_code", 4321.0f);
        xplane.setValue("sim/cockpit/radios/transponder_mode", 3.0f);
        xplane.setStreaming(50);

        FakePlugin plugin;
        PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/parked.ipc").arg(testDirectory());
        QVERIFY(plugin.listen(endpoint.ipcUrl));

        ManualClock xplaneClock;
        ManualClock sessionClock;
        Session s;
        s.manager->setClock(&sessionClock);
        auto adapter = std::make_shared<XPlaneAdapter>(endpoint, xplaneClock);
        QSignalSpy adapterState(adapter.get(), &XPlaneAdapter::simConnectionStateChanged);
        QSignalSpy ownData(adapter.get(), &XPlaneAdapter::userAircraftDataChanged);
        s.manager->setSimulator(adapter);
        QTRY_VERIFY_WITH_TIMEOUT(s.manager->hasLiveSimulatorData(), 10000);
        QVERIFY2(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false),
                 qPrintable(noticeTexts(s.notices).join(" / ")));
        QVERIFY(s.waitConnected());
        // Nothing changes for a while; the adapter vouches for its values.
        for (int i = 0; i < 3; ++i) {
            sessionClock.advance(2500);
            QTest::qWait(600);
        }
        QVERIFY(s.manager->hasLiveSimulatorData());
        QVERIFY(ownData.size() <= 2); // the first all-zero emission and the first values

        // X-Plane stops: the session stops following it within seconds.
        xplane.setStreaming(0);
        const qsizetype mark = s.server.receivedCount();
        QVERIFY(QTest::qWaitFor(
            [&] {
                xplaneClock.advance(1000);
                sessionClock.advance(1000);
                return !s.manager->hasLiveSimulatorData();
            },
            10000));
        QVERIFY(s.waitForLine(QStringLiteral("#ST"), mark, 5000));
        // After 15 s the adapter drops the connection and passes on zeros.
        QVERIFY(QTest::qWaitFor(
            [&] {
                xplaneClock.advance(16000);
                return !adapterState.isEmpty() && !adapterState.last().at(0).toBool();
            },
            10000));
        QTRY_VERIFY_WITH_TIMEOUT(ownData.last().at(0).value<model::UserAircraftData>() == model::UserAircraftData(), 5000);
        manager::NetworkManagerProbe probe(*s.manager);
        probe.positionTick();
        probe.fastPositionTick();
        probe.positionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        const QStringList sent = sentSince(s, mark);
        QCOMPARE(sent.size(), 3);
        QVERIFY2(sent.at(0).startsWith(QStringLiteral("#STCCA123:31.15")), qPrintable(sent.at(0)));
        for (const QString &line : sent.mid(1)) {
            QVERIFY2(line.startsWith(QStringLiteral("@")), qPrintable(line));
            const auto held = fsd::pdu::PilotPosition::fromTokens(line.mid(1).split(u':'));
            QVERIFY2(qAbs(held.latitude - 31.15) < 1e-5 && qAbs(held.longitude - 121.8) < 1e-5, qPrintable(line));
            QCOMPARE(held.transponderCode, 4321);
            QVERIFY(held.modeC);
            QCOMPARE(held.altitude, 3280);
            QCOMPARE(held.pressureAltitude, 3300);
            QCOMPARE(held.groundSpeed, 0);
        }
        const QStringList notices = noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped"));
        QCOMPARE(notices.size(), 1);

        s.manager->disconnectFromNetwork();
    }
};

QTEST_GUILESS_MAIN(tst_XPlaneAdapterSession)
#include "tst_XPlaneAdapterSession.moc"

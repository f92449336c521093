// The program's session lifecycle: login window to main window, the simulator
// choice, a repeated login, logout back to the login window; and the whole
// program in one process against the REST backend, the FSD server, the voice
// server and a simulator bridge.

#include "app/SessionLifecycle.h"
#include "core/AppConfig.h"
#include "manager/AircraftManager.h"
#include "manager/ControllerManager.h"
#include "manager/NetworkManager.h"
#include "manager/SessionFixture.h"
#include "manager/UserAircraftManager.h"
#include "network/ApiService.h"
#include "network/model/User.h"
#include "peers/AlsaDeviceFixture.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/FakePlugin.h"
#include "peers/FakeVoiceServer.h"
#include "peers/FakeXPlane.h"
#include "peers/MsfsPackageTree.h"
#include "peers/SimConnectStandInControl.h"
#include "peers/TestSupport.h"
#include "peers/ScopedEnvironment.h"
#include "simulator/msfs/MsfsAdapter.h"
#include "simulator/msfs/SimConnectSession.h"
#include "simulator/msfs/library/MsfsAircraftLibrary.h"
#include "simulator/xplane/XPlaneAdapter.h"
#include "simulator/xplane/PluginProtocol.h"
#include "core/Clock.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindowProbe.h"
#include "ui/UiTestSupport.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/MessagesPageViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"
#include "ui/viewmodel/SimulatorPageViewModel.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "voice/VoiceClient.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QQuickItem>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace tarn;
using namespace tarn::test;
using app::SessionLifecycle;
using ui::MainWindowProbe;

namespace {

// Counts the bridges a factory made and keeps a weak reference to each.
struct BridgeFactory {
    // Weak references let the test see, through expired(), when the session has let go of a
    // bridge, without keeping the bridge alive itself.
    QList<std::weak_ptr<FakeSimulator>> made;
    // The returned factory captures this, so the BridgeFactory must outlive every SessionLifecycle
    // that calls it; each call builds one new bridge and records it in made.
    SessionLifecycle::SimulatorFactory factory()
    {
        return [this] {
            // The bridge is owned with the app's DeferredDelete deleter, so its release can lag
            // behind the last reference; the checks on expiry therefore retry (QTRY) or run after
            // drainDeferredDeletes.
            auto sim = std::shared_ptr<FakeSimulator>(new FakeSimulator, app::DeferredDelete{});
            made.append(sim);
            // The cast shares sim's control block, so the weak reference kept in made expires
            // exactly when the session's copy is dropped.
            return std::static_pointer_cast<simulator::Simulator>(sim);
        };
    }
};

// One round of posted DeferredDelete events runs only the deletes queued so far; a destructor that
// queues another deferred delete is served in the next round, so four rounds cover chains up to
// four deep.
void drainDeferredDeletes()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(1);
    }
}

} // namespace

// Each private slot runs as its own test, with init before it; the tests share the AppConfig
// singleton and the environment from sessionEnvironment(), so each test sets the configuration
// keys it depends on.
class TestClientLifecycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sets up the shared session environment once, before the first test; wholeProgram calls it
    // again only to reach the same fake REST backend.
    void initTestCase() { sessionEnvironment(); }
    // Runs before every test, so a QML warning from any page fails the test that caused it.
    void init() { failOnQmlWarnings(); }

    void loginSimulatorChoiceRepeatedLoginAndLogout()
    {
        // A signed-in API user must exist before the logout, which is checked at the end to leave
        // the current user's cid at 0.
        QVERIFY(signInToBackend());
        AppConfig &config = AppConfig::instance();
        // Stored credentials are seeded here so the logout can be shown to wipe them; authVatsim
        // is false here and must still be false afterwards.
        config.set(settingKeys::authVatsim, false);
        config.set(settingKeys::authRefreshToken, QStringLiteral("rt-secret"));
        config.set(settingKeys::authRememberPassword, true);
        config.set(settingKeys::authAutoLogin, false); // no automatic sign-in from this window

        ui::LoginWindow login;
        BridgeFactory msfs;
        BridgeFactory xplane;
        // Neither factory runs here: a bridge is only built when a simulator mode is chosen on the
        // dashboard.
        SessionLifecycle session(login, msfs.factory(), xplane.factory());
        login.resize(900, 560);
        login.move(40, 30);
        login.show();
        // Before a successful sign-in no session exists, so there is no network manager yet.
        QVERIFY(!session.networkManager());

        // The signal stands for a finished sign-in: the login window hides and the main window
        // takes over its geometry.
        emit login.loginSuccess();
        QVERIFY(!login.isVisible());
        ui::MainWindow *window = session.mainWindow();
        QVERIFY(window && window->isVisible());
        // The main window is shown at the login window's 900x560 size and copies its 800x500
        // minimum.
        QCOMPARE(window->size(), QSize(900, 560));
        QCOMPARE(window->minimumSize(), login.minimumSize());
        QCOMPARE(login.minimumSize(), QSize(800, 500));
        QVERIFY(session.aircraftManager() && session.userAircraftManager() && session.controllerManager());

        // MSFS, then X-Plane: exactly one bridge bound, the X-Plane one.
        MainWindowProbe p(*window);
        // Choosing MSFS calls the MSFS factory once and binds its bridge to the network manager.
        p.dashboard().requestModeChange(QStringLiteral("MSFS"));
        QCOMPARE(msfs.made.size(), 1);
        QCOMPARE(session.networkManager()->simulator().get(), msfs.made.at(0).lock().get());
        // Switching to X-Plane builds an X-Plane bridge and drops the MSFS one; its release is
        // deferred, so the expiry check retries.
        p.dashboard().requestModeChange(QStringLiteral("XPLANE"));
        QCOMPARE(xplane.made.size(), 1);
        QCOMPARE(session.networkManager()->simulator().get(), xplane.made.at(0).lock().get());
        QTRY_VERIFY(msfs.made.at(0).expired());

        // A second login disconnects and replaces the whole session.
        QPointer<manager::NetworkManager> oldManager = session.networkManager().get();
        QPointer<ui::MainWindow> oldWindow = window;
        QPointer<manager::ControllerManager> oldControllers = session.controllerManager().get();
        emit login.loginSuccess();
        QVERIFY(session.networkManager().get() != nullptr);
        QVERIFY(session.mainWindow() != nullptr);
        drainDeferredDeletes();
        QVERIFY(!oldManager && !oldWindow && !oldControllers);
        // The old session's X-Plane bridge went with it, and the new session has built none.
        QVERIFY(xplane.made.at(0).expired());

        // Logout from the QML shell.
        config.set(settingKeys::authAutoLogin, true);
        QPointer<manager::NetworkManager> manager = session.networkManager().get();
        QPointer<ui::MainWindow> current = session.mainWindow();
        // Released in this order: the window, the controllers, the own aircraft,
        // the other aircraft, the network session last.
        QStringList released;
        // The list order is the expected order of destruction; the destroyed handlers append each
        // name as it happens, and the result is compared at the end.
        const QList<QPair<QObject *, QString>> watched{{current.data(), QStringLiteral("main window")},
                                                       {session.controllerManager().get(), QStringLiteral("controllers")},
                                                       {session.userAircraftManager().get(), QStringLiteral("own aircraft")},
                                                       {session.aircraftManager().get(), QStringLiteral("aircraft")},
                                                       {manager.data(), QStringLiteral("network")}};
        for (const auto &[object, name] : watched)
            connect(object, &QObject::destroyed, this, [&released, name = name] { released << name; });
        // The logout is invoked on the QML root object, as the shell's own logout button does.
        QVERIFY(QMetaObject::invokeMethod(MainWindowProbe(*current).view()->rootObject(), "logoutRequested"));
        QVERIFY(!current->isVisible());
        // The main window is only hidden at this point; it is deleted later, once the event loop
        // turns.
        QVERIFY(current); // still alive until the next turn of the loop
        // The rest runs inside a running event loop, as in the program, where
        // session objects are released with deferred deletes.
        QEventLoop loop;
        // The connection is queued so the loop quits only after the network manager's destruction
        // has finished and control is back in the loop; the 10 s timer stops the loop if that
        // never happens, and the checks below then fail.
        connect(manager.data(), &QObject::destroyed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        // Logging out shows the login window again.
        QVERIFY(login.isVisible());
        drainDeferredDeletes();
        QVERIFY(!manager && !current);
        QCOMPARE(released, (QStringList{QStringLiteral("main window"), QStringLiteral("controllers"),
                                        QStringLiteral("own aircraft"), QStringLiteral("aircraft"),
                                        QStringLiteral("network")}));
        // After logout the lifecycle holds no session objects, so a later bridge choice finds no
        // session.
        QVERIFY(!session.networkManager() && !session.mainWindow() && !session.controllerManager());
        // The logout clears the API user and every stored credential, but keeps the authVatsim
        // choice.
        QCOMPARE(network::ApiService::instance().currentUser().cid, 0);
        QCOMPARE(config.get(settingKeys::authUsername), QString());
        QCOMPARE(config.get(settingKeys::authPassword), QString());
        QCOMPARE(config.get(settingKeys::authRefreshToken), QString());
        QCOMPARE(config.get(settingKeys::authToken), QString());
        QCOMPARE(config.get(settingKeys::authRememberPassword), false);
        QCOMPARE(config.get(settingKeys::authAutoLogin), false);
        QCOMPARE(config.get(settingKeys::authVatsim), false); // kept

        // A bridge choice without a session does nothing.
        session.activateMsfsBackend();
        QCOMPARE(msfs.made.size(), 1);
    }

    // The network connect failed, the voice session runs on: quitting ends it
    // as the pilot's disconnect does, with the voice server told so.
    void quitWithVoiceButNoNetworkSession()
    {
        // No ALSA devices and a JACK server name that does not exist: the voice client runs with
        // no audio device at all.
        AlsaDeviceFixture alsa{AlsaDeviceFixture::Devices::None};
        ScopedEnvironment environment;
        environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
        QVERIFY(signInToBackend());
        FakeVoiceServer server;
        QVERIFY(server.start());

        ui::LoginWindow login;
        // Empty factories are enough because this test never chooses a simulator.
        SessionLifecycle session(login, {}, {});
        emit login.loginSuccess();
        voice::VoiceClient &voice = session.networkManager()->voiceClient();
        // The voice client is pointed straight at the fake server instead of through the
        // environment.
        voice.networkHandler().setServerAddress(server.address());
        voice.connectToServer(QStringLiteral("voice-token"));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasClient(), 10000);
        // The welcome message completes the handshake, after which the client reports Ready.
        server.sendWelcome(QStringLiteral("CCA123"));
        QTRY_COMPARE_WITH_TIMEOUT(voice.state(), voice::ConnectionState::Ready, int(10000 * test::instrumentedSlowdown));

        // shutdown is the quit path; no network connection was ever made in this session.
        session.shutdown();
        // Scans every control message the server has received for one whose type is "disconnect".
        const auto told = [&] {
            const QList<QJsonObject> messages = server.controlMessages();
            return std::any_of(messages.begin(), messages.end(), [](const QJsonObject &m) {
                return m.value(QStringLiteral("type")).toString() == QStringLiteral("disconnect");
            });
        };
        // The test waits for the server to lose the client first, so every message sent before the
        // close has been recorded when told() looks.
        QTRY_VERIFY_WITH_TIMEOUT(!server.hasClient(), 10000);
        QVERIFY2(told(), "the voice server saw the connection close without a \"disconnect\"");
    }

    void wholeProgram_data()
    {
        QTest::addColumn<QString>("bridge");
        QTest::addColumn<bool>("remember");  // "remember password" ticked at the sign-in
        QTest::addColumn<bool>("tokenMode");
        QTest::addColumn<QString>("login");  // typed into the user name field
        QTest::addColumn<QString>("add");    // the start of our add PDU on the wire
        // In the token-mode rows the add line carries the FSD token from the backend; in the
        // password-mode row it carries the typed password. The rows also differ in the add line's
        // last field.
        QTest::newRow("MSFS over SimConnect")
            << "msfs" << true << true << "1234567" << "#APCCA123:SERVER:1234567:fsd-secret-9:1:100:";
        QTest::newRow("X-Plane over UDP and the plugin")
            << "xplane" << true << true << "1234567" << "#APCCA123:SERVER:1234567:fsd-secret-9:1:100:";
        // Nothing stored: the id is the account's cid and the password the one typed.
        QTest::newRow("recording bridge, password mode, not remembered")
            << "fake" << false << false << "lilei@example.org" << "#APCCA123:SERVER:1234567:pw-secret:1:9:";
    }

    void wholeProgram()
    {
        QFETCH(QString, bridge);
        QFETCH(bool, remember);
        QFETCH(bool, tokenMode);
        QFETCH(QString, login);
        QFETCH(QString, add);
        // The same audio setup as the voice test: no devices and a JACK server that cannot be
        // reached.
        AlsaDeviceFixture alsa{AlsaDeviceFixture::Devices::None};
        ScopedEnvironment environment;
        environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
        FakeRestBackend &backend = sessionEnvironment();
        // The backend is cleared so replies queued for an earlier row cannot answer this row's
        // requests.
        backend.clear();
        // Token or password mode is stored before the sign-in reads it.
        AppConfig::instance().set(settingKeys::authVatsim, tokenMode);

        FakeFsdServer fsd;
        QVERIFY(fsd.listen());
        FakeFsdServer::LoginService service;
        service.token = QStringLiteral("fsd-secret-9");
        service.password = QStringLiteral("pw-secret");
        // The fake FSD server accepts the same token and password that the backend and the form
        // hand out below.
        fsd.enableLoginService(service);
        // The program finds the FSD server at host:port and the voice server at
        // host:tcpPort:udpPort in these variables.
        environment.set("TARN_FSD_SERVER", QStringLiteral("127.0.0.1:%1").arg(fsd.port()).toUtf8());
        FakeVoiceServer voice;
        QVERIFY(voice.start());
        environment.set("TARN_VOICE_SERVER", QStringLiteral("127.0.0.1:%1:%2")
                                                 .arg(voice.address().tcpPort)
                                                 .arg(voice.address().udpPort)
                                                 .toUtf8());

        // The JWT expires an hour from now, so it stays valid for the whole test.
        const QString jwt = FakeRestBackend::makeJwt(QDateTime::currentSecsSinceEpoch() + 3600);
        // The sign-in POST is queued once; the FSD token GET is answered with setReply.
        backend.enqueue("POST", QStringLiteral("/api/users/sessions"),
                        FakeRestBackend::Reply::envelope(
                            QStringLiteral("LOGIN_SUCCESS"), {},
                            QJsonObject{{"token", jwt},
                                        {"flush_token", "rt-secret"},
                                        {"user", QJsonObject{{"username", "lilei"}, {"cid", 1234567}}}}));
        backend.setReply("GET", QStringLiteral("/api/users/sessions/fsd"),
                         FakeRestBackend::Reply::json(QJsonObject{{"token", "fsd-secret-9"}}));

        // The MSFS bridge against the SimConnect stand-in, with one matching model installed.
        const bool realMsfs = bridge == QLatin1String("msfs");
        // Declared outside the branch because the MSFS factory below holds a reference to *library
        // for as long as the session can call it.
        std::unique_ptr<simulator::msfs::MsfsAircraftLibrary> library;
        // Collects every bridge any factory built, to check that exactly one exists and that it
        // has expired after logout.
        QList<std::weak_ptr<simulator::Simulator>> bridges;
        BridgeFactory fakes;
        // Every row starts with the recording fake for MSFS; the MSFS row replaces it with the
        // real adapter.
        SessionLifecycle::SimulatorFactory msfsFactory = fakes.factory();
        if (realMsfs) {
            const QString root = makeEmptyDirectory(QStringLiteral("tree"));
            MsfsPackageTree tree(root);
            // One B738 package with a single livery, whose airline code CES matches the remote
            // pilot sent later.
            tree.writeAircraft(QStringLiteral("c2020/b738/SimObjects/Airplanes/B738"),
                               {"B738", "Boeing", "737-800", "Jet", "2", "M", "airplane"},
                               {{"Boeing 737-800 China Eastern", QString(), QString(), "China Eastern", "CES",
                                 QString(), QString()}});
            simulator::msfs::MsfsAircraftLibrary::Options options;
            // Only the FS2020 community folder is set, and it points into this tree.
            options.pathSettings = [root] {
                simulator::msfs::MsfsAircraftLibrary::PathSettings settings;
                settings.fs2020.community = root + QStringLiteral("/c2020");
                return settings;
            };
            // A path under the tree that is never created.
            options.userCfgBase = root + QStringLiteral("/no-appdata");
            options.icaoService = network::SwiftAircraftIcaoService::instance();
            library = std::make_unique<simulator::msfs::MsfsAircraftLibrary>(options);
            library->ensureLoaded();
            // The library loads asynchronously; it is waited on for up to 20 s.
            QTRY_VERIFY_WITH_TIMEOUT(library->isReady(), 20000);
            scs_reset();
            simulator::msfs::SimConnectSession::setLibraryDirectory(simConnectStandInFolder(QStringLiteral("only2020")));
            scs_set_number("PLANE LATITUDE", "degrees", 31.15);
            scs_set_number("PLANE LONGITUDE", "degrees", 121.8);
            scs_set_number("PLANE ALTITUDE", "meters", 4.0);
            // The usual radios: COM1 on 122.800 selected for transmit, "receive all" off.
            scs_set_number("COM ACTIVE FREQUENCY:1", "Frequency BCD16", 0x2280);
            scs_set_number("COM TRANSMIT:1", "bool", 1);
            scs_set_number("COM RECEIVE ALL", "bool", 0);
            // The lambda captures library and bridges by reference; session is declared after
            // them, so it is always destroyed before they are.
            msfsFactory = [&] {
                auto adapter = std::shared_ptr<simulator::Simulator>(new simulator::msfs::MsfsAdapter(*library),
                                                                     app::DeferredDelete{});
                bridges.append(adapter);
                return adapter;
            };
        } else {
            // The fake factory is copied in as make, so fakes.made and bridges both record the
            // same bridge.
            msfsFactory = [&, make = fakes.factory()] {
                auto adapter = make();
                bridges.append(adapter);
                return adapter;
            };
        }

        // X-Plane: the UDP dataref peer and the companion plugin.
        const bool realXPlane = bridge == QLatin1String("xplane");
        std::unique_ptr<FakeXPlane> xplaneUdp;
        std::unique_ptr<FakePlugin> plugin;
        BridgeFactory xplane;
        SessionLifecycle::SimulatorFactory xplaneFactory = xplane.factory();
        if (realXPlane) {
            xplaneUdp = std::make_unique<FakeXPlane>();
            QVERIFY(xplaneUdp->listen());
            AppConfig::instance().set(settingKeys::xplaneNetworkAddress, QStringLiteral("127.0.0.1"));
            // The X-Plane adapter reaches the fake UDP peer through these two settings.
            AppConfig::instance().set(settingKeys::xplaneUdpPort, int(xplaneUdp->port()));
            xplaneUdp->setValue("sim/version/xplane_internal_version", 120001.0f);
            xplaneUdp->setValue("sim/flightmodel/position/latitude", 31.15f);
            xplaneUdp->setValue("sim/flightmodel/position/longitude", 121.8f);
            xplaneUdp->setStreaming(50);
            // The plugin's IPC endpoint lies under the test directory, and the adapter below is
            // given the same URL.
            const QString ipcUrl = QStringLiteral("ipc://%1/whole.ipc").arg(testDirectory());
            plugin = std::make_unique<FakePlugin>();
            QVERIFY(plugin->listen(ipcUrl));
            xplaneFactory = [&, ipcUrl] {
                simulator::xplane::PluginEndpoint endpoint;
                endpoint.ipcUrl = ipcUrl;
                auto adapter = std::shared_ptr<simulator::Simulator>(
                    new simulator::xplane::XPlaneAdapter(endpoint, Clock::system()), app::DeferredDelete{});
                bridges.append(adapter);
                return adapter;
            };
        }

        // Start-up: the login window.
        ui::LoginWindow loginWindow;
        // Held in an optional so it can be destroyed explicitly at the end.
        std::optional<SessionLifecycle> session;
        session.emplace(loginWindow, msfsFactory, xplaneFactory);
        loginWindow.show();
        // The window must be exposed before the clicks, or the mouse events have nothing to land
        // on.
        QVERIFY(QTest::qWaitForWindowExposed(&loginWindow));

        // Sign in by hand.
        loginWindow.findChild<QLineEdit *>(QStringLiteral("editUsername"))->setText(login);
        loginWindow.findChild<QLineEdit *>(QStringLiteral("editPassword"))->setText(QStringLiteral("pw-secret"));
        loginWindow.findChild<QCheckBox *>(QStringLiteral("checkRemember"))->setChecked(remember);
        QTest::mouseClick(loginWindow.findChild<QPushButton *>(QStringLiteral("btnLogin")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(session->mainWindow() && session->mainWindow()->isVisible(), 10000);
        // The password is stored only when "remember" was ticked.
        QCOMPARE(AppConfig::instance().get(settingKeys::authPassword), remember ? QStringLiteral("pw-secret") : QString());
        MainWindowProbe p(*session->mainWindow());
        // The dashboard shows the username from the backend's sign-in reply.
        QTRY_COMPARE_WITH_TIMEOUT(p.dashboard().username(), QStringLiteral("lilei"), 5000);

        // The simulator, with live own-aircraft data.
        p.dashboard().requestModeChange(realXPlane ? QStringLiteral("XPLANE") : QStringLiteral("MSFS"));
        // Whichever row runs, choosing a mode calls exactly one factory.
        QCOMPARE(bridges.size(), 1);
        // Only the recording fake is driven by hand; the test's reference keeps it alive until
        // sim.reset() near the end.
        std::shared_ptr<FakeSimulator> sim = realMsfs || realXPlane ? nullptr : fakes.made.at(0).lock();
        // The bridges report changes only, and the aircraft stands still: it
        // counts as connected and live all the same.
        if (realMsfs) {
            // The stand-in delivers its messages frame by frame.
            QTRY_VERIFY_WITH_TIMEOUT((scs_advance_frame(), p.dashboard().simulatorStatusText() == QStringLiteral("已连接")),
                                     10000);
            // MSFS hands back the double it was given, so 31.15 compares exactly. X-Plane streams
            // a float: 31.15f is about 31.1499996, so that row checks the value within 1e-5.
            QTRY_VERIFY_WITH_TIMEOUT((scs_advance_frame(), p.dashboard().property("latitude").toDouble() == 31.15),
                                     10000);
        } else if (realXPlane) {
            QTRY_COMPARE_WITH_TIMEOUT(p.dashboard().simulatorStatusText(), QStringLiteral("已连接"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(qAbs(p.dashboard().property("latitude").toDouble() - 31.15) < 1e-5, 10000);
        } else {
            // The fake row feeds three live samples itself, standing in for a simulator that
            // streams.
            for (int n = 1; n <= 3; ++n)
                emit sim->userAircraftDataChanged(liveSample(n));
        }
        QTRY_COMPARE(p.dashboard().simulatorStatusText(), QStringLiteral("已连接"));
        // Remote aircraft the bridge has placed and not yet taken away.
        auto shownInSimulator = [&] {
            if (realMsfs)
                return int(scs_ai_object_count());
            if (realXPlane)
                return plugin->count(QStringLiteral("DELALL")) > 0 ? 0 : plugin->count(QStringLiteral("ADD"));
            return int(sim->shownAircraft().size());
        };

        // Connect from the server page.
        p.serverPage().setCallsign(QStringLiteral("CCA123"));
        p.serverPage().setTypeCode(QStringLiteral("B738"));
        // The connect uses the callsign and type code just set; on failure the dashboard's server
        // log is printed.
        p.serverPage().requestConnect();
        QTRY_VERIFY2_WITH_TIMEOUT(p.dashboard().serverStatusText() == QStringLiteral("已连接"),
                                  qPrintable(p.dashboard().serverLog()), 10000);
        // Waits for a line starting with the row's add line; on failure every line received is
        // printed.
        QVERIFY2(!fsd.waitForLine(add, 10000).isEmpty(), qPrintable(fsd.receivedLines().join(QLatin1Char('\n'))));
        // Own position on the wire.
        QVERIFY(!fsd.waitForLine(QStringLiteral("@S:CCA123:"), 10000).isEmpty());

        // A remote pilot shown in the simulator.
        fsd.sendLines({QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0"),
                       QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")});
        QTRY_COMPARE_WITH_TIMEOUT(shownInSimulator(), 1, 10000);
        // The simulator page counts it, from the snapshot or, without one, from the confirmation.
        if (!realMsfs)
            QTRY_COMPARE_WITH_TIMEOUT(p.simulatorPage().trafficSummary(), QStringLiteral("附近 1 个交通目标"), 10000);

        // Text both ways, through the messages page.
        fsd.sendLine(QStringLiteral("#TMCES5301:CCA123:hello from CES5301"));
        QTRY_VERIFY_WITH_TIMEOUT(!p.messages().messages().isEmpty()
                                     && p.messages().messages().first().toMap().value("message")
                                            == QStringLiteral("hello from CES5301"),
                                 10000);
        // Lines counted before sending, so the wait below searches only the lines that come after
        // it.
        const qsizetype mark = fsd.receivedCount();
        p.messages().sendPrivateMessage(QStringLiteral("CES5301"), QStringLiteral("hi"));
        QVERIFY(!fsd.waitForLine(QStringLiteral("#TMCCA123:CES5301:hi"), 10000, mark).isEmpty());

        // Voice from the voice page.
        p.voiceService().connectToVoiceServer();
        QTRY_VERIFY_WITH_TIMEOUT(voice.hasClient(), 10000);
        voice.sendWelcome(QStringLiteral("CCA123"));
        QTRY_VERIFY_WITH_TIMEOUT(p.voiceService().connected(), 10000);
        if (realMsfs || realXPlane) {
            // COM2 was never set: either simulator gives it as 0 (MSFS as the
            // BCD16 word 0), no frequency. Every page reads "--", and the voice
            // server hears of no frequency on it.
            const auto com2Channels = [&voice] {
                QStringList data;
                for (const QJsonObject &m : voice.controlMessages())
                    if (m.value(QStringLiteral("type")).toString() == QStringLiteral("channel")
                        && m.value(QStringLiteral("transmitter")).toInt() == 1)
                        data << m.value(QStringLiteral("data")).toString();
                return data;
            };
            QTRY_VERIFY_WITH_TIMEOUT(!com2Channels().isEmpty(), int(10000 * instrumentedSlowdown));
            const QStringList com2 = com2Channels();
            // As a set, every COM2 channel message must have carried "0:0" and nothing else.
            QCOMPARE(QSet<QString>(com2.cbegin(), com2.cend()), QSet<QString>{"0:0"});
            QCOMPARE(p.simulatorPage().com2Frequency(), QStringLiteral("--"));
            QCOMPARE(p.voiceService().com2Freq(), QStringLiteral("--"));
        }
        if (realMsfs) {
            // The transmitting radio receives: shown so, heard on, and its radio texts reach the pilot.
            QCOMPARE(p.simulatorPage().activeReceiveLabel(), QStringLiteral("COM1 122.800"));
            // The lambda is invoked inside QTRY, so it scans the control messages afresh on each
            // retry.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const QJsonObject &m : voice.controlMessages())
                        if (m.value(QStringLiteral("type")).toString() == QStringLiteral("channel")
                            && m.value(QStringLiteral("data")).toString() == QStringLiteral("122800:1"))
                            return true;
                    return false;
                }(),
                10000);
            // The text is addressed to frequency 122.800 in its wire form, the COM1 frequency set
            // above, and must reach the messages page.
            fsd.sendLine(QStringLiteral("#TMZSSS_TWR:@22800:CCA123 contact tower"));
            QTRY_VERIFY_WITH_TIMEOUT(!p.messages().messages().isEmpty()
                                         && p.messages().messages().first().toMap().value("message")
                                                == QStringLiteral("CCA123 contact tower"),
                                     10000);
        }

        // Disconnect, then log out.
        p.dashboard().requestServerDisconnect();
        QTRY_COMPARE_WITH_TIMEOUT(p.dashboard().serverStatusText(), QStringLiteral("已断开"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!p.voiceService().connected(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shownInSimulator(), 0, 10000);
        // Drops the test's own reference to the fake bridge so the expiry check below depends only
        // on the session.
        sim.reset();

        QPointer<ui::MainWindow> window = session->mainWindow();
        // The logout goes through the QML root object, as the shell's logout button does.
        QVERIFY(QMetaObject::invokeMethod(MainWindowProbe(*window).view()->rootObject(), "logoutRequested"));
        QTRY_VERIFY(loginWindow.isVisible());
        // The typed password stays in the form only when the pilot asked to remember it.
        QCOMPARE(loginWindow.findChild<QLineEdit *>(QStringLiteral("editPassword"))->text(),
                 remember ? QStringLiteral("pw-secret") : QString());
        // The username typed into the form stays there whether or not "remember" was ticked.
        QCOMPARE(loginWindow.findChild<QLineEdit *>(QStringLiteral("editUsername"))->text(), login);
        drainDeferredDeletes();
        QVERIFY(!window);
        // The bridge's deferred release has run once the drain is over.
        QVERIFY(bridges.at(0).expired());
        // The lifecycle is destroyed here, before the servers, fixtures and captured locals
        // declared above it.
        session.reset();
    }
};

// QTEST_MAIN creates the application and runs the private slots in declaration order, with init
// before each test.
QTEST_MAIN(TestClientLifecycle)
#include "tst_ClientLifecycle.moc"

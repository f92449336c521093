// The main window: construction state, mode choice, every connection between
// the view models and the session (driven from its real source), sounds, the
// account overview data against the REST backend, and teardown.

#include "core/AppConfig.h"
#include "core/SettingKey.h"
#include "manager/ControllerManager.h"
#include "manager/SessionFixture.h"
#include "model/AircraftConfigurationMessage.h"
#include "model/Controller.h"
#include "model/RadioMessageReceived.h"
#include "model/RadioStackState.h"
#include "simulator/msfs/MsfsAdapter.h"
#include "simulator/msfs/SimConnectSession.h"
#include "simulator/xplane/XPlaneAdapter.h"
#include "network/ApiService.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/MsfsAdapterTestAccess.h"
#include "peers/SimConnectStandInControl.h"
#include "core/Clock.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakePlugin.h"
#include "peers/FakeXPlane.h"
#include "peers/TestSupport.h"
#include "peers/LogCapture.h"
#include "peers/PulseServerFixture.h"
#include "ui/MainWindowProbe.h"
#include "ui/ThemeManager.h"
#include "ui/UiTestSupport.h"
#include "ui/WindowBackdrop.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/MessagesPageViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"
#include "ui/viewmodel/SettingsViewModel.h"
#include "ui/viewmodel/SimulatorPageViewModel.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "voice/AudioDevices.h"
#include "voice/AudioHandler.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QAudioDevice>
#include <QColor>
#include <QMediaDevices>
#include <QTest>
#include <QUdpSocket>
#include <QTimer>

#include <limits>

using namespace tarn;
using namespace tarn::test;
using tarn::ui::MainWindow;
using tarn::ui::MainWindowProbe;

namespace {

QVariantMap lastMessage(ui::MessagesPageViewModel &vm)
{
    const QVariantList all = vm.messages();
    // Newest first.
    return all.isEmpty() ? QVariantMap() : all.first().toMap();
}

QVariantMap lastEvent(ui::ServerPageViewModel &vm)
{
    const QVariantList all = vm.recentEvents();
    return all.isEmpty() ? QVariantMap() : all.first().toMap();
}

bool logEndsWith(const QString &log, const QString &line)
{
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return !lines.isEmpty() && lines.last().endsWith(line);
}

void emitSimulatorData(manager::NetworkManager &nm, bool simConnected, double latitude, uint com1)
{
    emit nm.simulatorDataUpdated(simConnected, latitude, 121.8, 100.0, 0.0, 0.0, 1.0, 170.0, 2.0, 0.0, 0.0, 0.0, 0.0,
                                 0.0, 0.0, 140.0, 0.0, false, true, 0.25, 0.0, false, 2, true, true, false, false,
                                 false, false, false, false, true, true, false, true, false, true, true, false, true,
                                 false, com1, 121500, 1.0, 1.0, 1200, true, false, false);
}

// Counts the show events a widget receives, by kind.
class ShowEvents : public QObject {
public:
    explicit ShowEvents(QWidget *widget) { widget->installEventFilter(this); }
    int spontaneous = 0;
    int programmatic = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++(event->spontaneous() ? spontaneous : programmatic);
        return false;
    }
};

QString nearbyFrequency(ui::MessagesPageViewModel &vm, const QString &callsign)
{
    for (const QVariant &row : vm.nearbyClients()) {
        if (row.toMap().value("callsign").toString() == callsign)
            return row.toMap().value("frequency").toString();
    }
    return QString();
}

// The SimConnect stand-in, reset, with its aircraft over Shanghai at 3000 m,
// and an aircraft library without models (the own aircraft needs none).
std::unique_ptr<simulator::msfs::MsfsAircraftLibrary> standInMsfs(const QString &folderName)
{
    using simulator::msfs::MsfsAircraftLibrary;
    scs_reset();
    simulator::msfs::SimConnectSession::setLibraryDirectory(simConnectStandInFolder(QStringLiteral("only2020")));
    scs_set_number("PLANE LATITUDE", "degrees", 31.15);
    scs_set_number("PLANE LONGITUDE", "degrees", 121.8);
    scs_set_number("PLANE ALTITUDE", "meters", 3000.0);
    MsfsAircraftLibrary::Options options;
    options.pathSettings = [] { return MsfsAircraftLibrary::PathSettings(); };
    options.userCfgBase = makeEmptyDirectory(folderName);
    options.icaoService = network::SwiftAircraftIcaoService::instance();
    return std::make_unique<MsfsAircraftLibrary>(options);
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> s;
    std::shared_ptr<manager::ControllerManager> controllers;
    std::unique_ptr<MainWindow> window;
    // The windows' audio output: the process's multimedia finds its outputs
    // once, so the server serves every test.
    PulseServerFixture pulse;
    bool pulseStarted = false;

    MainWindowProbe probe() { return MainWindowProbe(*window); }

    void makeWindow(bool withControllers = true)
    {
        s = std::make_unique<Session>();
        controllers = withControllers ? std::make_shared<manager::ControllerManager>(s->manager) : nullptr;
        window = std::make_unique<MainWindow>(s->manager, controllers);
    }

private Q_SLOTS:
    void initTestCase()
    {
        pulseStarted = pulse.start();
        if (pulseStarted)
            qputenv("PULSE_SERVER", pulse.server().toUtf8());
        sessionEnvironment();
        QVERIFY(signInToBackend());
    }

    void init() { failOnQmlWarnings(); }

    void cleanup()
    {
        window.reset();
        controllers.reset();
        s.reset();
    }

    void constructionState()
    {
        makeWindow();
        MainWindowProbe p = probe();
        QCOMPARE(p.currentMode(), QStringLiteral("NONE"));
        QCOMPARE(window->windowTitle(), QStringLiteral("TARN Client - 控制面板"));
        const auto address = manager::NetworkManager::serverAddress();
        QCOMPARE(p.serverPage().endpoint(), QStringLiteral("%1:%2").arg(address.host).arg(address.port));
        QCOMPARE(address.port, 6809);
        // The fixture keeps Auth/Vatsim off.
        QCOMPARE(p.serverPage().protocolLabel(), QStringLiteral("经典协议"));
        QCOMPARE(p.dashboard().currentMode(), QStringLiteral("NONE"));
        QVERIFY(p.view()->rootObject());
        QCOMPARE(p.view()->rootContext()->contextProperty(QStringLiteral("voiceBackend")).value<QObject *>(),
                 static_cast<QObject *>(&p.voiceService()));
        QCOMPARE(p.view()->rootObject()->property("windowSystemComposes").toBool(), true);
    }

    // The scene learns whether the window system composes, for the voice mini window.
    void rootKnowsWhetherWindowsCompose()
    {
        ui::WindowBackdrop::overrideWindowSystemComposes(false);
        const auto restore = qScopeGuard([] { ui::WindowBackdrop::overrideWindowSystemComposes(std::nullopt); });
        makeWindow();
        QCOMPARE(probe().view()->rootObject()->property("windowSystemComposes").toBool(), false);
    }

    // The voice mini window opened from the real, shown main window: a
    // top-level window of its own, tied to no window (the scene's window is
    // embedded and cannot be a transient parent), without a warning.
    void voiceMiniWindowOfTheRealWindow()
    {
        makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->onModeSelected(QStringLiteral("MSFS"));
        QQuickItem *main = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (main = probe().view()->rootObject()->findChild<QQuickItem *>(QStringLiteral("mainDashboard"))), 5000);
        test::LogCapture log(false);
        QVERIFY(main->setProperty("voiceMiniMode", true));
        QQuickWindow *mini = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((mini = main->findChild<QQuickWindow *>(QStringLiteral("voiceMiniWindow"))), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(mini));
        QCOMPARE(mini->transientParent(), nullptr);
        QVERIFY2(!log.contains(QStringLiteral("must be a top level window")), qPrintable(log.warnings().join(u'\n')));
        QVERIFY(main->setProperty("voiceMiniMode", false));
        QTRY_VERIFY_WITH_TIMEOUT(!main->findChild<QQuickWindow *>(QStringLiteral("voiceMiniWindow")), 5000);
    }

    // The mini window and the voice page show the voice session's radios:
    // the frequencies the simulator last reported, while the bridge's link is
    // up, also after the session's data stop (when the simulator page's radio
    // card already reads "--"). Once the bridge has let go of a simulator gone
    // quiet they read "--", not the frequencies of 0 that the session holds then.
    void voiceMiniWindowRadiosWhileLinked()
    {
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setValue("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 122800.0f);
        xplane.setValue("sim/cockpit2/radios/actuators/com2_frequency_hz_833", 121500.0f);
        xplane.setStreaming(50);
        simulator::xplane::PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/mini-radios.ipc").arg(test::testDirectory());
        FakePlugin plugin;
        QVERIFY(plugin.listen(endpoint.ipcUrl));

        makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->onModeSelected(QStringLiteral("XPLANE"));
        s->manager->setSimulator(std::make_shared<simulator::xplane::XPlaneAdapter>(endpoint, Clock::system()));
        QQuickItem *main = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (main = probe().view()->rootObject()->findChild<QQuickItem *>(QStringLiteral("mainDashboard"))), 5000);
        QVERIFY(main->setProperty("voiceMiniMode", true));
        QQuickWindow *mini = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((mini = main->findChild<QQuickWindow *>(QStringLiteral("voiceMiniWindow"))), 5000);
        QQuickItem *com1 = mini->findChild<QQuickItem *>(QStringLiteral("miniCom1"));
        QQuickItem *com2 = mini->findChild<QQuickItem *>(QStringLiteral("miniCom2"));
        QVERIFY(com1 && com2);
        QTRY_COMPARE_WITH_TIMEOUT(com1->property("text").toString(), QStringLiteral("122.800"), 10000);
        QCOMPARE(com2->property("text").toString(), QStringLiteral("121.500"));
        // The voice page's radio card reads the radios with the mini window.
        const auto voiceRadios = [this] {
            return probe().voiceService().com1Freq() + QStringLiteral(" | ") + probe().voiceService().com2Freq();
        };
        QTRY_COMPARE(voiceRadios(), QStringLiteral("122.8 MHz / -- | 121.5 MHz / --"));

        // X-Plane goes quiet: the session's data stop first, the bridge's link later.
        xplane.setStreaming(0);
        QTRY_VERIFY_WITH_TIMEOUT(!probe().simulatorPage().simulatorConnected(), 15000);
        if (probe().simulatorPage().simulatorLinkUp()) {
            QCOMPARE(com1->property("text").toString(), QStringLiteral("122.800"));
            QCOMPARE(voiceRadios(), QStringLiteral("122.8 MHz / -- | 121.5 MHz / --"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!probe().simulatorPage().simulatorLinkUp(), 30000);
        QCOMPARE(com1->property("text").toString(), QStringLiteral("--"));
        QCOMPARE(com2->property("text").toString(), QStringLiteral("--"));
        QCOMPARE(voiceRadios(), QStringLiteral("-- | --"));

        // And back.
        xplane.setStreaming(50);
        QTRY_COMPARE_WITH_TIMEOUT(com1->property("text").toString(), QStringLiteral("122.800"), 15000);
        QCOMPARE(voiceRadios(), QStringLiteral("122.8 MHz / -- | 121.5 MHz / --"));
        window.reset();
        s.reset();
    }

    void logoutFromQmlRoot()
    {
        makeWindow();
        QSignalSpy logout(window.get(), &MainWindow::logoutRequested);
        QVERIFY(QMetaObject::invokeMethod(probe().view()->rootObject(), "logoutRequested"));
        QCOMPARE(logout.count(), 1);
    }

    void modeSelection_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("msfs");
        QTest::addColumn<int>("xplane");
        QTest::addColumn<QString>("simulatorText");
        QTest::newRow("MSFS") << "MSFS" << 1 << 0 << "连接中...";
        QTest::newRow("XPLANE") << "XPLANE" << 0 << 1 << "连接中...";
        // Other modes leave the simulator states untouched.
        QTest::newRow("NONE") << "NONE" << 0 << 0 << "已连接";
        QTest::newRow("lower-case msfs") << "msfs" << 0 << 0 << "已连接";
    }

    void modeSelection()
    {
        QFETCH(QString, mode);
        QFETCH(int, msfs);
        QFETCH(int, xplane);
        QFETCH(QString, simulatorText);
        makeWindow();
        QVERIFY(s->connectPilot());
        MainWindowProbe p = probe();
        QCOMPARE(p.dashboard().simulatorStatusText(), QStringLiteral("已连接")); // live data
        // The FSD session is ended before the bridge is swapped.
        QList<int> stateAtSignal;
        connect(window.get(), &MainWindow::msfsSelected, this,
                [&] { stateAtSignal << int(s->manager->sessionState()); });
        connect(window.get(), &MainWindow::xplaneSelected, this,
                [&] { stateAtSignal << int(s->manager->sessionState()); });
        QSignalSpy msfsSpy(window.get(), &MainWindow::msfsSelected);
        QSignalSpy xplaneSpy(window.get(), &MainWindow::xplaneSelected);

        p.dashboard().requestModeChange(mode);

        QCOMPARE(msfsSpy.count(), msfs);
        QCOMPARE(xplaneSpy.count(), xplane);
        for (int state : stateAtSignal)
            QVERIFY(state != manager::NetworkManager::Connected);
        QVERIFY(s->manager->sessionState() != manager::NetworkManager::Connected);
        QCOMPARE(p.currentMode(), mode);
        QCOMPARE(p.dashboard().currentMode(), mode);
        QCOMPARE(p.simulatorPage().currentMode(), mode);
        QCOMPARE(p.serverPage().currentMode().toUpper(), mode.toUpper());
        QCOMPARE(p.dashboard().simulatorStatusText(), simulatorText);
        QCOMPARE(p.simulatorPage().simulatorStatusText(), simulatorText);
    }

    // Rows 2-5, 13-15, 19, 20, 28, 32, 34, 35: a whole FSD session from the pages.
    void fsdSessionFromThePages()
    {
        makeWindow();
        s->bindLiveSimulator();
        MainWindowProbe p = probe();

        // A refused connection (no callsign) leaves both states "未连接" and logs no line.
        p.serverPage().setServerState(false, QStringLiteral("x"));
        p.dashboard().requestServerConnect(QString(), QStringLiteral("B738"), QString(), false);
        // The pages say "connecting" at once; the request reaches the session
        // queued, after the page's handler.
        QCOMPARE(p.serverPage().serverStatusText(), QStringLiteral("连接中..."));
        QCOMPARE(p.dashboard().serverStatusText(), QStringLiteral("连接中..."));
        QCOMPARE(s->manager->sessionState(), manager::NetworkManager::Idle);
        QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
        QCOMPARE(p.dashboard().serverStatusText(), QStringLiteral("未连接"));
        QCOMPARE(p.serverPage().serverStatusText(), QStringLiteral("未连接"));
        QVERIFY(!p.serverPage().serverLog().contains(QStringLiteral("正在连接")));

        p.serverPage().setCallsign(QStringLiteral("CCA123"));
        p.serverPage().setTypeCode(QStringLiteral("B738"));
        p.serverPage().requestConnect();
        QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
        QCOMPARE(p.dashboard().serverStatusText(), QStringLiteral("连接中..."));
        const auto address = manager::NetworkManager::serverAddress();
        const QString connecting = QStringLiteral("正在连接 FSD %1:6809，呼号=CCA123，机型=B738，观察员模式=否").arg(address.host);
        QVERIFY2(p.dashboard().serverLog().contains(connecting), qPrintable(p.dashboard().serverLog()));
        QVERIFY(p.serverPage().serverLog().contains(connecting));
        QVERIFY(s->waitConnected());

        QCOMPARE(p.dashboard().serverStatusText(), QStringLiteral("已连接"));
        QVERIFY(p.serverPage().serverConnected());
        QVERIFY(p.messages().networkConnected());
        QVERIFY(logEndsWith(p.dashboard().serverLog(), QStringLiteral("FSD 已连接：CCA123")));
        QVERIFY(logEndsWith(p.serverPage().serverLog(), QStringLiteral("FSD 已连接：CCA123")));
        QCOMPARE(lastEvent(p.serverPage()).value("title").toString(), QStringLiteral("网络已连接"));
        QCOMPARE(lastEvent(p.serverPage()).value("detail").toString(), QStringLiteral("CCA123"));
        QCOMPARE(lastMessage(p.messages()).value("message").toString(), QStringLiteral("网络已连接，当前呼号：CCA123"));
        QCOMPARE(p.soundSource(), QUrl(QStringLiteral("qrc:/resources/sounds/connect.mp3")));

        // Text requests of the messages page reach the wire and come back to the page.
        qsizetype mark = s->server.receivedCount();
        p.messages().sendPrivateMessage(QStringLiteral("DLH4"), QStringLiteral("hello there"));
        QVERIFY(s->waitForLine(QStringLiteral("#TMCCA123:DLH4:hello there"), mark));
        QCOMPARE(lastMessage(p.messages()).value("message").toString(), QStringLiteral("hello there"));
        mark = s->server.receivedCount();
        p.messages().sendWallopMessage(QStringLiteral("need help"));
        QVERIFY(s->waitForLine(QStringLiteral("#TMCCA123:*S:need help"), mark));

        // A notification goes to both logs and the recent events.
        emit s->manager->notificationPosted(QStringLiteral("a notice"), common::MessageType::Info);
        QVERIFY(logEndsWith(p.dashboard().serverLog(), QStringLiteral("a notice")));
        QVERIFY(logEndsWith(p.serverPage().serverLog(), QStringLiteral("a notice")));
        QCOMPARE(lastEvent(p.serverPage()).value("tag").toString(), QStringLiteral("系统"));

        // Disconnect from the server page.
        p.serverPage().requestDisconnect();
        QTRY_COMPARE_WITH_TIMEOUT(s->disconnects.size(), 1, 10000);
        QVERIFY(p.dashboard().serverLog().contains(QStringLiteral("正在断开 FSD 连接...")));
        QCOMPARE(p.dashboard().serverStatusText(), QStringLiteral("已断开"));
        QCOMPARE(p.serverPage().serverStatusText(), QStringLiteral("已断开"));
        QVERIFY(!p.messages().networkConnected());
        QCOMPARE(lastEvent(p.serverPage()).value("tag").toString(), QStringLiteral("网络"));
        QCOMPARE(lastMessage(p.messages()).value("message").toString(), QStringLiteral("网络连接已断开：已断开"));
        QCOMPARE(p.soundSource(), QUrl(QStringLiteral("qrc:/resources/sounds/disconnect.mp3")));
    }

    // The pilot aborts before the connect has started (it starts on the next
    // turn of the event loop): that start is dropped, the session never
    // begins to connect, and the pages say "未连接".
    void abortBeforeTheConnectStarts_data()
    {
        QTest::addColumn<QString>("abort");
        QTest::newRow("server page") << "server page";
        QTest::newRow("dashboard") << "dashboard";
        QTest::newRow("mode selection") << "mode";
    }

    void abortBeforeTheConnectStarts()
    {
        QFETCH(QString, abort);
        makeWindow();
        s->bindLiveSimulator();
        MainWindowProbe p = probe();
        p.serverPage().setCallsign(QStringLiteral("CCA123"));
        p.serverPage().setTypeCode(QStringLiteral("B738"));
        p.serverPage().requestConnect();
        QCOMPARE(p.serverPage().serverStatusText(), QStringLiteral("连接中..."));
        if (abort == QLatin1String("server page"))
            p.serverPage().requestDisconnect();
        else if (abort == QLatin1String("dashboard"))
            p.dashboard().requestServerDisconnect();
        else
            p.dashboard().requestModeChange(QStringLiteral("NONE"));
        QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);

        QCOMPARE(s->manager->sessionState(), manager::NetworkManager::Idle);
        QVERIFY2(!noticeTexts(s->notices).join(u'\n').contains(QStringLiteral("Connecting to network")),
                 qPrintable(noticeTexts(s->notices).join(u'\n')));
        QCOMPARE(p.serverPage().serverStatusText(), QStringLiteral("未连接"));
        QCOMPARE(p.dashboard().serverStatusText(), QStringLiteral("未连接"));
        QVERIFY(!p.serverPage().serverLog().contains(QStringLiteral("正在连接")));
        QCOMPARE(s->server.clientCount(), 0);
    }

    void forcedDisconnect()
    {
        makeWindow();
        MainWindowProbe p = probe();
        emit s->manager->networkDisconnected(true);
        QCOMPARE(p.dashboard().serverStatusText(), QStringLiteral("已断开（强制）"));
        QCOMPARE(p.serverPage().serverStatusText(), QStringLiteral("已断开（强制）"));
        QVERIFY(logEndsWith(p.dashboard().serverLog(), QStringLiteral("FSD 已断开：已断开（强制）")));
        QCOMPARE(lastEvent(p.serverPage()).value("tag").toString(), QStringLiteral("强制"));
        QCOMPARE(p.serverPage().recentEvents().size(), 1);
        QCOMPARE(p.soundSource(), QUrl(QStringLiteral("qrc:/resources/sounds/disconnect.mp3")));
    }

    // Rows 8-12: radio and transponder requests reach the bound bridge only.
    void radioAndTransponderRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QVariant>("passed");
        const QVariant none;
        QTest::newRow("com1 121.5") << "com1" << QVariant(121.5) << "setCom1Frequency" << QVariant(121.5f);
        QTest::newRow("com2 118.275") << "com2" << QVariant(118.275) << "setCom2Frequency" << QVariant(118.275f);
        QTest::newRow("com1 0") << "com1" << QVariant(0.0) << "setCom1Frequency" << none;
        QTest::newRow("com2 negative") << "com2" << QVariant(-1.0) << "setCom2Frequency" << none;
        QTest::newRow("squawk 2000 with blanks") << "xpdr" << QVariant(" 2000 ") << "setTransponderCode" << QVariant(2000);
        QTest::newRow("squawk 12 is decimal") << "xpdr" << QVariant("12") << "setTransponderCode" << QVariant(12);
        QTest::newRow("squawk 0000") << "xpdr" << QVariant("0000") << "setTransponderCode" << QVariant(0);
        QTest::newRow("squawk 8000") << "xpdr" << QVariant("8000") << "setTransponderCode" << none;
        QTest::newRow("squawk 77 00") << "xpdr" << QVariant("77 00") << "setTransponderCode" << none;
        QTest::newRow("squawk five digits") << "xpdr" << QVariant("12345") << "setTransponderCode" << none;
        QTest::newRow("squawk empty") << "xpdr" << QVariant("") << "setTransponderCode" << none;
        QTest::newRow("ident") << "ident" << QVariant() << "transponderIdent" << QVariant(true);
        QTest::newRow("mode toggle") << "toggle" << QVariant() << "transponderModeToggle" << QVariant(true);
    }

    void radioAndTransponderRequests()
    {
        QFETCH(QString, request);
        QFETCH(QVariant, argument);
        QFETCH(QString, operation);
        QFETCH(QVariant, passed);
        makeWindow();
        ui::SimulatorPageViewModel &page = probe().simulatorPage();
        auto send = [&] {
            if (request == QLatin1String("com1"))
                page.requestSetCom1Frequency(argument.toDouble());
            else if (request == QLatin1String("com2"))
                page.requestSetCom2Frequency(argument.toDouble());
            else if (request == QLatin1String("xpdr"))
                page.requestSetTransponderCode(argument.toString());
            else if (request == QLatin1String("ident"))
                page.requestTransponderIdent();
            else
                page.requestTransponderModeToggle();
        };
        // Without a bridge the request is dropped silently.
        send();
        s->bindLiveSimulator();
        s->simulator->clearCalls();
        send();
        const auto calls = s->simulator->callsOf(operation);
        if (!passed.isValid()) {
            QCOMPARE(calls.size(), 0);
            return;
        }
        QCOMPARE(calls.size(), 1);
        if (passed.typeId() != QMetaType::Bool)
            QCOMPARE(calls.first().arguments.value(0), passed);
    }

    void simulatorReconnect()
    {
        makeWindow();
        MainWindowProbe p = probe();
        p.dashboard().requestSimulatorReconnect(); // no bridge: state only
        QCOMPARE(p.dashboard().simulatorStatusText(), QStringLiteral("连接中..."));
        s->bindLiveSimulator();
        QTest::qWait(0);
        s->simulator->clearCalls();
        p.simulatorPage().requestReconnect();
        QCOMPARE(p.simulatorPage().simulatorStatusText(), QStringLiteral("连接中..."));
        QCOMPARE(s->simulator->callsOf(QStringLiteral("reconnectSimulator")).size(), 1);
    }

    // Rows 21, 22, 29: simulator state, failure text and the 49 data values.
    void simulatorStateAndData()
    {
        makeWindow();
        MainWindowProbe p = probe();
        manager::NetworkManager &nm = *s->manager;

        emit nm.simulatorConnectionStateChanged(true);
        QCOMPARE(p.dashboard().simulatorStatusText(), QStringLiteral("已连接"));
        QVERIFY(p.simulatorPage().simulatorConnected());
        emit nm.simulatorConnectionStateChanged(false);
        QCOMPARE(p.simulatorPage().simulatorStatusText(), QStringLiteral("未连接"));

        // Data turns "未连接" into "已连接" and reaches both pages.
        emitSimulatorData(nm, true, 31.25, 118275);
        QCOMPARE(p.dashboard().simulatorStatusText(), QStringLiteral("已连接"));
        QCOMPARE(p.simulatorPage().simulatorStatusText(), QStringLiteral("已连接"));
        QCOMPARE(p.dashboard().property("latitude").toDouble(), 31.25);
        QCOMPARE(p.simulatorPage().com1Frequency(), QStringLiteral("118.275"));

        // A failure message stays while data keeps arriving.
        const QString failure = QStringLiteral("模拟器未启动或连接服务异常，请联系TARN技术部");
        emit nm.simulatorConnectionFailed(failure);
        QCOMPARE(p.dashboard().simulatorStatusText(), failure);
        QCOMPARE(p.simulatorPage().simulatorStatusText(), failure);
        QVERIFY(logEndsWith(p.dashboard().serverLog(), failure));
        QVERIFY(!p.serverPage().serverLog().contains(failure));
        QCOMPARE(lastEvent(p.serverPage()).value("title").toString(), QStringLiteral("模拟器连接失败"));
        QCOMPARE(lastEvent(p.serverPage()).value("tag").toString(), QStringLiteral("模拟器"));
        emitSimulatorData(nm, true, 31.5, 118275);
        QCOMPARE(p.dashboard().simulatorStatusText(), failure);
        QCOMPARE(p.dashboard().property("latitude").toDouble(), 31.5);
        emit nm.simulatorConnectionStateChanged(true);
        QCOMPARE(p.dashboard().simulatorStatusText(), QStringLiteral("已连接"));
    }

    // A bridge without a traffic snapshot (X-Plane): the traffic row counts the
    // network aircraft the bound bridge confirmed, from its receive thread.
    void trafficCountOfTheBoundBridge()
    {
        makeWindow();
        MainWindowProbe p = probe();
        manager::NetworkManager &nm = *s->manager;
        auto first = std::make_shared<FakeSimulator>();
        nm.setSimulator(first);
        first->emitFromWorkerThread([](FakeSimulator &sim) {
            emit sim.aircraftAddedToSim(QStringLiteral("CES1"));
            emit sim.aircraftAddedToSim(QStringLiteral("CSN2"));
        });
        QTRY_COMPARE_WITH_TIMEOUT(p.simulatorPage().trafficSummary(), QStringLiteral("附近 2 个交通目标"), 5000);
        first->emitFromWorkerThread([](FakeSimulator &sim) { emit sim.aircraftRemovedFromSim(QStringLiteral("CES1")); });
        QTRY_COMPARE_WITH_TIMEOUT(p.simulatorPage().trafficSummary(), QStringLiteral("附近 1 个交通目标"), 5000);
        emit nm.networkDisconnected(false);
        QCOMPARE(p.simulatorPage().trafficSummary(), QStringLiteral("附近暂无交通目标"));

        // Another bridge: the first one's confirmations no longer count.
        emit first->aircraftAddedToSim(QStringLiteral("CES1"));
        QCOMPARE(p.simulatorPage().trafficSummary(), QStringLiteral("附近 1 个交通目标"));
        auto second = std::make_shared<FakeSimulator>();
        nm.setSimulator(second);
        QCOMPARE(p.simulatorPage().trafficSummary(), QStringLiteral("附近暂无交通目标"));
        emit first->aircraftAddedToSim(QStringLiteral("CSN2"));
        emit second->aircraftAddedToSim(QStringLiteral("CCA3"));
        QCOMPARE(p.simulatorPage().trafficSummary(), QStringLiteral("附近 1 个交通目标"));
    }

    // A change of simulator (X-Plane, then MSFS): the new bridge's header
    // tells nothing of the previous bridge's mapping until it reports its own.
    void mappingStatusStartsAfreshWithEachBridge()
    {
        makeWindow();
        MainWindowProbe p = probe();
        manager::NetworkManager &nm = *s->manager;
        p.dashboard().requestModeChange(QStringLiteral("XPLANE"));
        auto xplane = std::make_shared<FakeSimulator>();
        nm.setSimulator(xplane);
        emit xplane->simConnectionStateChanged(true);
        emit xplane->trafficMappingStatusChanged(QStringLiteral("X-Plane CSL 有效"));

        QQuickItem *dashboard = nullptr;
        QTRY_VERIFY((dashboard = findQuickItem(p.view()->rootObject(), QStringLiteral("mainDashboard"))));
        dashboard->setProperty("currentSection", QStringLiteral("simulator"));
        const auto mapping = [&p] {
            QQuickItem *page = findQuickItem(p.view()->rootObject(), QStringLiteral("simulatorPage"));
            QQuickItem *header = page ? findQuickItem(page, QStringLiteral("headerCard")) : nullptr;
            QQuickItem *row = header && header->isVisible() ? findQuickItem(header, QStringLiteral("info_映射状态")) : nullptr;
            return row ? row->property("text").toString() : QStringLiteral("<none>");
        };
        QTRY_COMPARE(mapping(), QStringLiteral("X-Plane CSL 有效"));

        p.dashboard().requestModeChange(QStringLiteral("MSFS"));
        auto msfs = std::make_shared<FakeSimulator>();
        nm.setSimulator(msfs);
        emit msfs->simConnectionStateChanged(true);
        QTRY_COMPARE(mapping(), QStringLiteral("未知"));
        emit msfs->trafficMappingStatusChanged(QStringLiteral("MSFS 机库已扫描：12 个模型"));
        QTRY_COMPARE(mapping(), QStringLiteral("MSFS 机库已扫描：12 个模型"));
    }

    // The X-Plane page counts what the plugin holds: a plugin that leaves
    // takes its aircraft along, and a pilot who leaves meanwhile is not
    // counted when the next plugin is offered the live traffic.
    void xplaneTrafficCountFollowsThePlugin()
    {
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setStreaming(50);
        simulator::xplane::PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/page-count.ipc").arg(test::testDirectory());
        auto plugin = std::make_unique<FakePlugin>();
        QVERIFY(plugin->listen(endpoint.ipcUrl));

        makeWindow();
        MainWindowProbe p = probe();
        const auto onSimulator = [this] { return s->manager->isSimulatorConnected(); };
        s->manager->setSimulator(std::make_shared<simulator::xplane::XPlaneAdapter>(endpoint, Clock::system()));
        QVERIFY(QTest::qWaitFor(onSimulator, 10000));
        QVERIFY2(s->manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false),
                 qPrintable(noticeTexts(s->notices).join(" / ")));
        QVERIFY(s->waitConnected());
        QVERIFY(deliver(*s, QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0")));
        QVERIFY(deliver(*s, QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")));
        QVERIFY(deliver(*s, QStringLiteral("@N:DLH4:2000:1:31.3:121.3:3000:250:0:0")));
        QVERIFY(deliver(*s, QStringLiteral("#SBDLH4:CCA123:PI:GEN:EQUIPMENT=A320")));
        QTRY_COMPARE_WITH_TIMEOUT(p.simulatorPage().trafficSummary(), QStringLiteral("附近 2 个交通目标"), 10000);

        // The plugin goes without a word, and its aircraft with it.
        plugin->close();
        QTRY_COMPARE_WITH_TIMEOUT(p.simulatorPage().trafficSummary(), QStringLiteral("附近暂无交通目标"), 10000);
        QVERIFY(deliver(*s, QStringLiteral("#DPDLH4:999")));
        QVERIFY(deliver(*s, QStringLiteral("@N:CES5301:2000:1:31.21:121.3:3000:250:0:0")));

        // The next plugin is offered the pilot still there.
        QVERIFY(plugin->listen(endpoint.ipcUrl));
        QTRY_VERIFY_WITH_TIMEOUT(plugin->count(QStringLiteral("ADD")) >= 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(p.simulatorPage().trafficSummary(), QStringLiteral("附近 1 个交通目标"), 10000);
        s->manager->disconnectFromNetwork();
        // The bridge goes before the plugin and X-Plane it talks to.
        window.reset();
        s.reset();
    }

    // No aircraft is at 0°/0°: when X-Plane reports it with an altitude, the
    // simulator page shows no figure of it, also while the session still
    // counts the simulator connected.
    void noPositionShownAtZeroZero()
    {
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setValue("sim/flightmodel/position/elevation", 1000.0f);
        xplane.setStreaming(50);
        simulator::xplane::PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/page-position.ipc").arg(test::testDirectory());
        FakePlugin plugin;
        QVERIFY(plugin.listen(endpoint.ipcUrl));

        makeWindow();
        static ManualClock clock; // the session's watchdog waits for the test
        s->manager->setClock(&clock);
        MainWindowProbe p = probe();
        p.dashboard().requestModeChange(QStringLiteral("XPLANE"));
        s->manager->setSimulator(std::make_shared<simulator::xplane::XPlaneAdapter>(endpoint, Clock::system()));
        QTRY_VERIFY_WITH_TIMEOUT(s->manager->hasLiveSimulatorData(), 10000);

        QQuickItem *dashboard = nullptr;
        QTRY_VERIFY((dashboard = findQuickItem(p.view()->rootObject(), QStringLiteral("mainDashboard"))));
        dashboard->setProperty("currentSection", QStringLiteral("simulator"));
        QQuickItem *section = nullptr;
        QTRY_VERIFY((section = findQuickItem(dashboard, QStringLiteral("xplaneSection"))) && section->isVisible());
        const auto shown = [section](const QString &label) {
            const QQuickItem *value = findQuickItem(section, QStringLiteral("info_") + label);
            return value ? value->property("text").toString() : QStringLiteral("<none>");
        };
        QTRY_COMPARE(shown(QStringLiteral("纬度")), QStringLiteral("31.15000"));
        QCOMPARE(shown(QStringLiteral("经度")), QStringLiteral("121.80000"));

        QCOMPARE(shown(QStringLiteral("海高")), QStringLiteral("1000 m"));

        xplane.setValue("sim/flightmodel/position/latitude", 0.0f);
        xplane.setValue("sim/flightmodel/position/longitude", 0.0f);
        xplane.setValue("sim/flightmodel/position/elevation", 184.8f);
        QTRY_COMPARE(qRound(p.simulatorPage().altitudeMslM()), 185);
        QVERIFY(section->isVisible());
        // No figure of an aircraft that is not there: the X-Plane rows wait
        // with the rest of the page.
        for (const char *label : {"纬度", "经度", "海高", "离地", "俯仰", "横滚", "垂直速度", "前轮角", "地速", "航向"})
            QCOMPARE(shown(QString::fromUtf8(label)), QStringLiteral("--"));

        // The bridge goes before the plugin and X-Plane it talks to.
        window.reset();
        s.reset();
    }

    // X-Plane at 0°/0° from the start: the bridge is connected, but there is
    // no aircraft the session would report, and a pilot connect is refused.
    // The simulator page's header says so rather than "已连接", until X-Plane
    // has an aircraft.
    void headerWaitsForAnAircraftAtZeroZero()
    {
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setValue("sim/flightmodel/position/latitude", 0.0f);
        xplane.setValue("sim/flightmodel/position/longitude", 0.0f);
        xplane.setStreaming(50);
        simulator::xplane::PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/page-header.ipc").arg(test::testDirectory());
        FakePlugin plugin;
        QVERIFY(plugin.listen(endpoint.ipcUrl));

        makeWindow();
        MainWindowProbe p = probe();
        p.dashboard().requestModeChange(QStringLiteral("XPLANE"));
        auto adapter = std::make_shared<simulator::xplane::XPlaneAdapter>(endpoint, Clock::system());
        QSignalSpy adapterState(adapter.get(), &simulator::Simulator::simConnectionStateChanged);
        s->manager->setSimulator(adapter);
        QTRY_VERIFY_WITH_TIMEOUT(!adapterState.isEmpty() && adapterState.last().at(0).toBool(), 10000);
        QVERIFY(s->manager->isSimulatorConnected());

        QQuickItem *dashboard = nullptr;
        QTRY_VERIFY((dashboard = findQuickItem(p.view()->rootObject(), QStringLiteral("mainDashboard"))));
        dashboard->setProperty("currentSection", QStringLiteral("simulator"));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = findQuickItem(dashboard, QStringLiteral("simulatorPage"))));
        const auto shown = [page](const QString &name) {
            const QQuickItem *item = findQuickItem(page, name);
            return item ? item->property("text").toString() : QStringLiteral("<none>");
        };
        QTRY_COMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("等待飞机数据..."));
        QCOMPARE(shown(QStringLiteral("motionLine")), QStringLiteral("地速 -- | 垂直速度 -- | 前轮角 --"));
        QVERIFY(!s->manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));

        xplane.setValue("sim/flightmodel/position/latitude", 31.15f);
        xplane.setValue("sim/flightmodel/position/longitude", 121.8f);
        QTRY_COMPARE_WITH_TIMEOUT(shown(QStringLiteral("statusLine")), QStringLiteral("已连接"), 5000);

        // The bridge goes before the plugin and X-Plane it talks to.
        adapter.reset();
        window.reset();
        s.reset();
    }

    // The aircraft goes (0°/0°, a latitude that is not a number) while the
    // bridge's link stays up: after the session's data stop the page waits
    // for an aircraft, offers "重连" and keeps its sections and the mini
    // window's radios; only the link going down makes it "未连接". A bridge
    // that returns has no aircraft until it sends a new live sample, even
    // though the session hands the page the last coordinates again.
    void simulatorPageTellsLinkFromAircraft_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("0/0") << 0.0 << 0.0;
        QTest::newRow("latitude not a number") << std::numeric_limits<double>::quiet_NaN() << 121.8;
    }

    void simulatorPageTellsLinkFromAircraft()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        makeWindow();
        static ManualClock clock; // the session's watchdog waits for the test
        s->manager->setClock(&clock);
        MainWindowProbe p = probe();
        p.dashboard().requestModeChange(QStringLiteral("MSFS"));
        s->bindLiveSimulator();
        FakeSimulator &sim = *s->simulator;
        emit sim.simConnectionStateChanged(true);
        model::RadioStackState radios;
        radios.com1Frequency = 122800;
        radios.com2Frequency = 121500;
        emit sim.radioStackStateChanged(radios);
        emit sim.userAircraftDataChanged(liveSample(4));
        QVERIFY(s->manager->hasLiveSimulatorData());

        QQuickItem *dashboard = nullptr;
        QTRY_VERIFY((dashboard = findQuickItem(p.view()->rootObject(), QStringLiteral("mainDashboard"))));
        dashboard->setProperty("currentSection", QStringLiteral("simulator"));
        QVERIFY(dashboard->setProperty("voiceMiniMode", true));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = findQuickItem(dashboard, QStringLiteral("simulatorPage"))));
        QQuickWindow *mini = nullptr;
        QTRY_VERIFY((mini = dashboard->findChild<QQuickWindow *>(QStringLiteral("voiceMiniWindow"))));
        const auto shown = [page](const QString &name) {
            const QQuickItem *item = findQuickItem(page, name);
            return !item ? QStringLiteral("<none>") : item->isVisible() ? item->property("text").toString()
                                                                         : QStringLiteral("<hidden>");
        };
        const auto section = [page] { return findQuickItem(page, QStringLiteral("msfsSection"))->isVisible(); };
        const auto miniCom1 = [mini] {
            return mini->findChild<QQuickItem *>(QStringLiteral("miniCom1"))->property("text").toString();
        };
        // A tile as the pilot reads it: its figure and, where shown, its unit.
        const auto tile = [page](const QString &title) {
            const QQuickItem *item = findQuickItem(page, QStringLiteral("tile_") + title);
            if (!item || !item->isVisible())
                return QStringLiteral("<hidden>");
            const QQuickItem *unit = findQuickItem(const_cast<QQuickItem *>(item), QStringLiteral("metricUnit"));
            return item->property("value").toString()
                + (unit && unit->isVisible() ? QLatin1Char(' ') + unit->property("text").toString() : QString());
        };
        // The voice page's radio card and the small voice window tell one story.
        const auto voiceCom1 = [&p] { return p.voiceService().com1Freq(); };
        QTRY_COMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("已连接"));
        QCOMPARE(miniCom1(), QStringLiteral("122.800"));
        QCOMPARE(voiceCom1(), QStringLiteral("122.8 MHz / --"));
        QCOMPARE(tile(QStringLiteral("航向")), QStringLiteral("170.0 deg"));
        QCOMPARE(tile(QStringLiteral("海高")), QStringLiteral("4 m"));

        // The aircraft goes; the simulator keeps answering, the link stays up.
        model::UserAircraftData gone = liveSample(5);
        gone.latitude = latitude;
        gone.longitude = longitude;
        emit sim.userAircraftDataChanged(gone);
        stallWithWatchdog(*s, clock, 4000);
        QVERIFY(!s->manager->isSimulatorConnected()); // the session's data stop
        QTRY_COMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("等待飞机数据..."));
        QCOMPARE(shown(QStringLiteral("info_会话状态")), QStringLiteral("等待飞机数据..."));
        QCOMPARE(shown(QStringLiteral("reconnectButton")), QStringLiteral("重连"));
        QCOMPARE(shown(QStringLiteral("info_纬度")), QStringLiteral("--"));
        QCOMPARE(shown(QStringLiteral("motionLine")), QStringLiteral("地速 -- | 垂直速度 -- | 前轮角 --"));
        QVERIFY(section());
        // The last figures are no current ones: every figure of the aircraft
        // waits with the motion line, a tile without its unit.
        for (const char *title : {"海高", "离地", "地速", "航向"})
            QCOMPARE(tile(QString::fromUtf8(title)), QStringLiteral("--"));
        for (const char *label : {"经度", "俯仰", "横滚", "压高", "前轮", "纬向速度", "垂直速度", "航向变化"})
            QCOMPARE(shown(QStringLiteral("info_") + QString::fromUtf8(label)), QStringLiteral("--"));
        QCOMPARE(miniCom1(), QStringLiteral("122.800"));
        QCOMPARE(voiceCom1(), QStringLiteral("122.8 MHz / --"));

        // The aircraft is back.
        for (int n = 6; n <= 8; ++n)
            emit sim.userAircraftDataChanged(liveSample(n));
        QTRY_COMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("已连接"));

        // The link goes down, and comes back with the last coordinates.
        sim.setUserAircraftDataCurrent(false);
        emit sim.simConnectionStateChanged(false);
        QTRY_COMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("未连接"));
        QCOMPARE(shown(QStringLiteral("reconnectButton")), QStringLiteral("连接"));
        QVERIFY(!section());
        QCOMPARE(miniCom1(), QStringLiteral("--"));
        QCOMPARE(voiceCom1(), QStringLiteral("--"));
        emit sim.simConnectionStateChanged(true);
        QTRY_COMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("等待飞机数据..."));
        QCOMPARE(shown(QStringLiteral("info_纬度")), QStringLiteral("--"));
        QCOMPARE(tile(QStringLiteral("航向")), QStringLiteral("--"));
        QCOMPARE(miniCom1(), QStringLiteral("122.800"));
        QCOMPARE(voiceCom1(), QStringLiteral("122.8 MHz / --"));
        emit sim.userAircraftDataChanged(liveSample(9));
        QTRY_COMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("已连接"));
        QCOMPARE(shown(QStringLiteral("info_纬度")), QStringLiteral("31.15090"));
        QCOMPARE(tile(QStringLiteral("航向")), QStringLiteral("170.0 deg"));
    }

    // MSFS waits in its menus when the pilot picks it: the link is open and
    // the simulator has answered, but no flight sends data. The page waits for
    // an aircraft with "重连" and the bridge's sections, as when the pilot
    // leaves a flight mid-session; so again after "重连" in the menus, until a
    // flight loads.
    void msfsInItsMenusWaitsForAnAircraft()
    {
        using simulator::msfs::MsfsAdapter;
        const auto library = standInMsfs(QStringLiteral("msfs-menus"));
        scs_set_in_flight(0);

        makeWindow();
        MainWindowProbe p = probe();
        std::shared_ptr<MsfsAdapter> adapter;
        // The bridge goes before the library it uses.
        const auto teardown = qScopeGuard([&] {
            window.reset();
            s.reset();
            adapter.reset();
        });
        // As the session lifecycle binds the bridge for the chosen mode.
        connect(window.get(), &MainWindow::msfsSelected, this, [&] {
            adapter = std::make_shared<MsfsAdapter>(*library);
            s->manager->setSimulator(adapter);
        });
        p.dashboard().requestModeChange(QStringLiteral("MSFS"));
        QVERIFY(adapter);

        QQuickItem *dashboard = nullptr;
        QTRY_VERIFY((dashboard = findQuickItem(p.view()->rootObject(), QStringLiteral("mainDashboard"))));
        dashboard->setProperty("currentSection", QStringLiteral("simulator"));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = findQuickItem(dashboard, QStringLiteral("simulatorPage"))));
        const auto shown = [page](const QString &name) {
            const QQuickItem *item = findQuickItem(page, name);
            return !item ? QStringLiteral("<none>") : item->isVisible() ? item->property("text").toString()
                                                                         : QStringLiteral("<hidden>");
        };
        const auto section = [page] { return findQuickItem(page, QStringLiteral("msfsSection"))->isVisible(); };
        const auto waiting = [&] {
            QTRY_COMPARE_WITH_TIMEOUT(shown(QStringLiteral("statusLine")), QStringLiteral("等待飞机数据..."), 10000);
            QCOMPARE(shown(QStringLiteral("reconnectButton")), QStringLiteral("重连"));
            QVERIFY(section());
            QVERIFY(!s->manager->isSimulatorConnected());
            QVERIFY(!s->manager->hasLiveSimulatorData());
        };
        waiting();
        if (QTest::currentTestFailed())
            return;

        p.simulatorPage().requestReconnect();
        // Closed, opened on the next turn: one attempt, connecting throughout.
        QCOMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("连接中..."));
        waiting();
        if (QTest::currentTestFailed())
            return;

        // A flight loads; the simulator runs its frames, the aircraft moving north.
        scs_set_in_flight(1);
        QTimer frames;
        double latitude = 31.15;
        connect(&frames, &QTimer::timeout, this, [&latitude] {
            latitude += 0.0001;
            scs_set_number("PLANE LATITUDE", "degrees", latitude);
            scs_advance_frame();
        });
        frames.start(100);
        QTRY_COMPARE_WITH_TIMEOUT(shown(QStringLiteral("statusLine")), QStringLiteral("已连接"), 10000);
        QVERIFY(s->manager->isSimulatorConnected());
    }

    // The MSFS bridge over the stand-in, in flight. A speed brake the
    // simulator gives as not finite reads "--" on the page, while the
    // network's spoiler flag keeps the side it had (out for +inf, in for
    // NaN). When the pilot leaves the flight for the menus, the page waits
    // for an aircraft as soon as the simulator says so, with no value of the
    // last flight, ahead of the session's own data stop.
    void msfsOwnAircraftOnThePage()
    {
        using simulator::msfs::MsfsAdapter;
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        constexpr double inf = std::numeric_limits<double>::infinity();
        const auto library = standInMsfs(QStringLiteral("msfs-own-aircraft"));
        scs_set_number("SIM ON GROUND", "bool", 0);
        scs_set_number("GEAR POSITION", "percent", 100.0);
        scs_set_number("COM ACTIVE FREQUENCY:1", "Frequency BCD16", 0x2280);
        scs_set_number("SPOILERS HANDLE POSITION", "percent over 100", inf);

        makeWindow();
        MainWindowProbe p = probe();
        std::shared_ptr<MsfsAdapter> adapter;
        std::unique_ptr<QSignalSpy> configs;
        std::unique_ptr<QSignalSpy> flight;
        const auto teardown = qScopeGuard([&] {
            configs.reset();
            flight.reset();
            window.reset();
            s.reset();
            adapter.reset();
        });
        connect(window.get(), &MainWindow::msfsSelected, this, [&] {
            adapter = std::make_shared<MsfsAdapter>(*library);
            configs = std::make_unique<QSignalSpy>(adapter.get(), &simulator::Simulator::userAircraftConfigDataChanged);
            flight = std::make_unique<QSignalSpy>(adapter.get(), &simulator::Simulator::flightRunningChanged);
            s->manager->setSimulator(adapter);
        });
        p.dashboard().requestModeChange(QStringLiteral("MSFS"));
        QVERIFY(adapter);
        QTimer frames;
        connect(&frames, &QTimer::timeout, this, [latitude = 31.15]() mutable {
            latitude += 0.0001;
            scs_set_number("PLANE LATITUDE", "degrees", latitude);
            scs_advance_frame();
        });
        frames.start(100);

        QQuickItem *dashboard = nullptr;
        QTRY_VERIFY((dashboard = findQuickItem(p.view()->rootObject(), QStringLiteral("mainDashboard"))));
        dashboard->setProperty("currentSection", QStringLiteral("simulator"));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = findQuickItem(dashboard, QStringLiteral("simulatorPage"))));
        const auto shown = [page](const QString &name) {
            const QQuickItem *item = findQuickItem(page, name);
            return !item ? QStringLiteral("<none>") : item->isVisible() ? item->property("text").toString()
                                                                         : QStringLiteral("<hidden>");
        };
        // The spoiler flag the session sends for the bridge's last configuration.
        const auto spoilersOut = [&configs] {
            return manager::toAircraftConfiguration(configs->last().at(0).value<model::UserAircraftConfigData>())
                .spoilersOut.value_or(false);
        };
        QTRY_COMPARE_WITH_TIMEOUT(shown(QStringLiteral("statusLine")), QStringLiteral("已连接"), 10000);
        QCOMPARE(shown(QStringLiteral("info_减速板")), QStringLiteral("--"));
        QVERIFY(spoilersOut());
        scs_set_number("SPOILERS HANDLE POSITION", "percent over 100", nan);
        QTRY_VERIFY(!spoilersOut());
        QCOMPARE(shown(QStringLiteral("info_减速板")), QStringLiteral("--"));
        scs_set_number("SPOILERS HANDLE POSITION", "percent over 100", 0.5);
        QTRY_COMPARE(shown(QStringLiteral("info_减速板")), QStringLiteral("50%"));
        QVERIFY(spoilersOut());

        // The pilot leaves the flight for the menus.
        QCOMPARE(shown(QStringLiteral("info_地面状态")), QStringLiteral("空中"));
        QCOMPARE(shown(QStringLiteral("info_COM1")), QStringLiteral("122.800"));
        flight->clear();
        scs_set_in_flight(0);
        QVERIFY(flight->wait(10000));
        QCOMPARE(flight->last().at(0).toBool(), false);
        QCOMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("等待飞机数据..."));
        for (const char *label : {"暂停", "地面状态", "起落架", "航电", "应答机", "襟翼", "减速板", "Beacon", "COM1",
                                  "COM2", "发射", "接收", "Mode C / Ident"})
            QCOMPARE(shown(QStringLiteral("info_") + QString::fromUtf8(label)), QStringLiteral("--"));
        QCOMPARE(shown(QStringLiteral("engineSummary")), QStringLiteral("--"));
        // The session's data stop follows by its own rule.
        QTRY_VERIFY_WITH_TIMEOUT(!s->manager->isSimulatorConnected(), 15000);
        QCOMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("等待飞机数据..."));
        QCOMPARE(shown(QStringLiteral("info_地面状态")), QStringLiteral("--"));

        // A flight runs again.
        scs_set_in_flight(1);
        QTRY_COMPARE_WITH_TIMEOUT(shown(QStringLiteral("statusLine")), QStringLiteral("已连接"), 10000);
        QCOMPARE(shown(QStringLiteral("info_地面状态")), QStringLiteral("空中"));
        QCOMPARE(shown(QStringLiteral("info_COM1")), QStringLiteral("122.800"));
    }

    // MSFS takes the connection and hangs without answering it: a second
    // "连接" closes the link and opens it again as one attempt, connecting
    // all along; the attempt ends after the answer's time limit with the
    // simulator's silence said, and an answer after that still connects. An
    // answer from its menus brings the link up without an aircraft: the
    // silence no longer stands anywhere, and the page waits for a flight.
    void msfsSlowToAnswerIsOneAttempt_data()
    {
        QTest::addColumn<bool>("inFlight");
        QTest::newRow("in flight") << true;
        QTest::newRow("in its menus") << false;
    }

    void msfsSlowToAnswerIsOneAttempt()
    {
        QFETCH(bool, inFlight);
        using simulator::msfs::MsfsAdapter;
        const auto library = standInMsfs(QStringLiteral("msfs-hung"));
        scs_set_in_flight(inFlight ? 1 : 0);
        scs_set_frozen(1);

        ui::ThemeManager::applyInterfaceFont();
        makeWindow();
        window->setMinimumSize(800, 500);
        window->resize(900, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        MainWindowProbe p = probe();
        QTRY_COMPARE_WITH_TIMEOUT(p.view()->size(), QSize(900, 600), 5000);
        std::shared_ptr<MsfsAdapter> adapter;
        const auto teardown = qScopeGuard([&] {
            scs_set_frozen(0);
            window.reset();
            s.reset();
            adapter.reset();
        });
        constexpr int answerLimitMs = 2500; // the real one is longer; only its end matters here
        connect(window.get(), &MainWindow::msfsSelected, this, [&] {
            adapter = std::make_shared<MsfsAdapter>(*library);
            simulator::msfs::MsfsAdapterTestAccess(*adapter).setAnswerTimeoutMs(answerLimitMs);
            s->manager->setSimulator(adapter);
        });
        p.dashboard().requestModeChange(QStringLiteral("MSFS"));
        QVERIFY(adapter);

        QQuickItem *dashboard = nullptr;
        QTRY_VERIFY((dashboard = findQuickItem(p.view()->rootObject(), QStringLiteral("mainDashboard"))));
        dashboard->setProperty("currentSection", QStringLiteral("simulator"));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = findQuickItem(dashboard, QStringLiteral("simulatorPage"))));
        QQuickItem *line = findQuickItem(page, QStringLiteral("statusLine"));
        const auto status = [line] {
            return line->property("text").toString() + QLatin1Char(' ') + line->property("color").value<QColor>().name();
        };
        const auto button = [page] {
            return findQuickItem(page, QStringLiteral("reconnectButton"))->property("text").toString();
        };
        const QString connecting = QStringLiteral("连接中... #f59e0b");
        QTRY_VERIFY(simConnectCalls(QStringLiteral("SimConnect_Open")).size() == 1);
        QCOMPARE(status(), connecting);

        // The second press while MSFS still says nothing: the link is closed and
        // opened again on the next turn.
        QTest::qWait(300);
        p.simulatorPage().requestReconnect();
        QCOMPARE(status(), connecting);
        QTRY_VERIFY(simConnectCalls(QStringLiteral("SimConnect_Open")).size() == 2);
        QTest::qWait(300);
        QCOMPARE(status(), connecting);
        QVERIFY(saveScreenshot(p.view()->grabWindow(), QStringLiteral("mainwindow_msfs_second_connect_hung_900x600")));

        // No answer within the limit: said, and "连接" is offered again.
        const QString noAnswer = MsfsAdapter::noAnswerMessage + QStringLiteral(" #f43f5e");
        QTRY_COMPARE_WITH_TIMEOUT(status(), noAnswer, answerLimitMs + 5000);
        QCOMPARE(button(), QStringLiteral("连接"));
        QCOMPARE(lastEvent(p.serverPage()).value("detail").toString(), MsfsAdapter::noAnswerMessage);
        QVERIFY(saveScreenshot(p.view()->grabWindow(), QStringLiteral("mainwindow_msfs_no_answer_900x600")));

        // MSFS comes to: its answer and its flight's data still connect.
        scs_set_frozen(0);
        if (!inFlight) {
            // Its answer from the menus: the link is up, no aircraft yet.
            QTRY_COMPARE_WITH_TIMEOUT(button(), QStringLiteral("重连"), 10000);
            QCOMPARE(status(), QStringLiteral("等待飞机数据... #f59e0b"));
            QCOMPARE(findQuickItem(page, QStringLiteral("info_会话状态"))->property("text").toString(),
                     QStringLiteral("等待飞机数据..."));
            QCOMPARE(p.dashboard().simulatorStatusText(), QStringLiteral("未连接"));
            QCOMPARE(p.simulatorPage().simulatorStatusText(), QStringLiteral("未连接"));
            QVERIFY(saveScreenshot(p.view()->grabWindow(),
                                   QStringLiteral("mainwindow_msfs_late_answer_in_menus_900x600")));
            // A flight loads.
            scs_set_in_flight(1);
        }
        QTimer frames;
        double latitude = 31.15;
        connect(&frames, &QTimer::timeout, this, [&latitude] {
            latitude += 0.0001;
            scs_set_number("PLANE LATITUDE", "degrees", latitude);
            scs_advance_frame();
        });
        frames.start(100);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("已连接 #10b981"), 10000);
        QCOMPARE(button(), QStringLiteral("重连"));

        // A healthy simulator: "重连" reads as connecting until it is connected again.
        p.simulatorPage().requestReconnect();
        QCOMPARE(status(), connecting);
        QTRY_VERIFY_WITH_TIMEOUT(simConnectCalls(QStringLiteral("SimConnect_Open")).size() == 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("已连接 #10b981"), 10000);
    }

    // The X-Plane bridge lost X-Plane and connects to it by itself when it is
    // back: the page reads amber that it waits for X-Plane, through the
    // pilot's own attempt that failed meanwhile, until it is connected. The
    // failure is still logged. A new bridge waits for nothing.
    void xplaneReturnReadsAsWaiting()
    {
        makeWindow();
        MainWindowProbe p = probe();
        manager::NetworkManager &nm = *s->manager;
        p.dashboard().requestModeChange(QStringLiteral("XPLANE"));
        auto xplane = std::make_shared<FakeSimulator>();
        nm.setSimulator(xplane);
        emit xplane->simConnectionStateChanged(true);

        QQuickItem *dashboard = nullptr;
        QTRY_VERIFY((dashboard = findQuickItem(p.view()->rootObject(), QStringLiteral("mainDashboard"))));
        dashboard->setProperty("currentSection", QStringLiteral("simulator"));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = findQuickItem(dashboard, QStringLiteral("simulatorPage"))));
        const auto status = [page] {
            const QQuickItem *line = findQuickItem(page, QStringLiteral("statusLine"));
            return line->property("text").toString() + QLatin1Char(' ')
                + line->property("color").value<QColor>().name();
        };
        const QString waiting = QStringLiteral("等待 X-Plane 恢复连接... #f59e0b");

        emit xplane->simAwaitingReturnChanged(true);
        emit xplane->simConnectionStateChanged(false);
        QCOMPARE(status(), waiting);
        QCOMPARE(findQuickItem(page, QStringLiteral("reconnectButton"))->property("text").toString(),
                 QStringLiteral("连接"));
        p.simulatorPage().requestReconnect();
        QCOMPARE(status(), QStringLiteral("连接中... #f59e0b"));
        const QString failure = QStringLiteral("模拟器未启动或连接服务异常，请联系TARN技术部");
        emit xplane->simConnectionFailed(failure);
        QCOMPARE(status(), waiting);
        QCOMPARE(lastEvent(p.serverPage()).value("detail").toString(), failure);

        emit xplane->simAwaitingReturnChanged(false);
        emit xplane->simConnectionStateChanged(true);
        QCOMPARE(p.simulatorPage().simulatorStatusText(), QStringLiteral("已连接"));
        QVERIFY(!p.simulatorPage().simulatorAwaitingReturn());

        emit xplane->simAwaitingReturnChanged(true);
        QVERIFY(p.simulatorPage().simulatorAwaitingReturn());
        nm.setSimulator(std::make_shared<FakeSimulator>());
        QVERIFY(!p.simulatorPage().simulatorAwaitingReturn());
    }

    // X-Plane goes silent with its plugin attached: the page waits for its
    // return. The pilot's "连接" reads "连接中..."; when X-Plane does not
    // answer it, the failure is logged and the page waits for X-Plane again,
    // as it does with the plugin gone, for the bridge goes on following
    // X-Plane's return: it connects by itself once X-Plane answers.
    // The pilot presses once X-Plane is lost, or while it is still connected
    // but its data has stopped (the page waits for the aircraft).
    void xplaneSilentWithItsPluginWaitsAfterAnAttempt_data()
    {
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("buttonBefore");
        QTest::newRow("lost") << 16000 << "等待 X-Plane 恢复连接... #f59e0b" << "连接";
        QTest::newRow("data stopped") << 4000 << "等待飞机数据... #f59e0b" << "重连";
    }

    void xplaneSilentWithItsPluginWaitsAfterAnAttempt()
    {
        QFETCH(int, silenceMs);
        QFETCH(QString, before);
        QFETCH(QString, buttonBefore);
        FakeXPlane xplane;
        QVERIFY(xplane.listenAsXPlane12());
        xplane.setStreaming(50);
        simulator::xplane::PluginEndpoint endpoint;
        endpoint.ipcUrl = QStringLiteral("ipc://%1/page-silent.ipc").arg(test::testDirectory());
        FakePlugin plugin;
        QVERIFY(plugin.listen(endpoint.ipcUrl));

        makeWindow();
        MainWindowProbe p = probe();
        static ManualClock clock; // the bridge's: X-Plane's silence passes at once
        p.dashboard().requestModeChange(QStringLiteral("XPLANE"));
        auto adapter = std::make_shared<simulator::xplane::XPlaneAdapter>(endpoint, clock);
        s->manager->setSimulator(adapter);
        const auto teardown = qScopeGuard([&] {
            // The bridge goes before the plugin and X-Plane it talks to.
            adapter.reset();
            window.reset();
            s.reset();
        });

        QQuickItem *dashboard = nullptr;
        QTRY_VERIFY((dashboard = findQuickItem(p.view()->rootObject(), QStringLiteral("mainDashboard"))));
        dashboard->setProperty("currentSection", QStringLiteral("simulator"));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = findQuickItem(dashboard, QStringLiteral("simulatorPage"))));
        const auto status = [page] {
            const QQuickItem *line = findQuickItem(page, QStringLiteral("statusLine"));
            return line->property("text").toString() + QLatin1Char(' ')
                + line->property("color").value<QColor>().name();
        };
        const auto button = [page] {
            return findQuickItem(page, QStringLiteral("reconnectButton"))->property("text").toString();
        };
        const QString waiting = QStringLiteral("等待 X-Plane 恢复连接... #f59e0b");
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("已连接 #10b981"), 10000);

        // X-Plane falls silent; the plugin stays. What it sent before is read
        // first, so that the silence counts from the clock's move.
        xplane.setStreaming(0);
        const auto *udp = adapter->findChild<QUdpSocket *>();
        QVERIFY(udp);
        QTRY_VERIFY(!udp->hasPendingDatagrams());
        clock.advance(silenceMs);
        QTRY_COMPARE_WITH_TIMEOUT(status(), before, 5000);
        QCOMPARE(button(), buttonBefore);
        QCOMPARE(plugin.connectedPeers(), 1);

        const int versions = plugin.count(QStringLiteral("VER"));
        p.simulatorPage().requestReconnect();
        QCOMPARE(status(), QStringLiteral("连接中... #f59e0b"));
        QTRY_COMPARE(plugin.count(QStringLiteral("VER")), versions + 1); // the plugin answers it
        const QString failure = QStringLiteral("模拟器未启动或连接服务异常，请联系TARN技术部");
        QTRY_COMPARE_WITH_TIMEOUT(lastEvent(p.serverPage()).value("detail").toString(), failure, 10000);
        QCOMPARE(status(), waiting);
        QCOMPARE(button(), QStringLiteral("连接"));
        QVERIFY(logEndsWith(p.dashboard().serverLog(), failure));

        // X-Plane answers again, and is connected to without another press.
        clock.advance(5000);
        xplane.setStreaming(50);
        // Its data reads live as it flows (the bridge vouched for it before
        // the press); the bridge's own connection follows within its checks.
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("已连接 #10b981"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!p.simulatorPage().simulatorAwaitingReturn(), 10000);
    }

    // A simulator connection attempt reads "连接中..." through the losses it
    // causes itself, and ends however it ends: with the link up without an
    // aircraft (MSFS in its menus), with a failure, or with X-Plane
    // connected by its data. A later loss then reads as a loss, never as an
    // attempt under way.
    void simulatorAttemptEnds_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("ended");
        QTest::addColumn<QString>("lost");
        const QString notConnected = QStringLiteral("未连接 #f43f5e");
        QTest::newRow("link up without an aircraft")
            << "MSFS" << "link up" << "等待飞机数据... #f59e0b" << notConnected;
        QTest::newRow("failure") << "MSFS" << "failure"
                                 << "模拟器未启动或连接服务异常，请联系TARN技术部 #f43f5e" << notConnected;
        QTest::newRow("X-Plane connected")
            << "XPLANE" << "connected" << "已连接 #10b981" << "等待 X-Plane 恢复连接... #f59e0b";
    }

    void simulatorAttemptEnds()
    {
        QFETCH(QString, mode);
        QFETCH(QString, end);
        QFETCH(QString, ended);
        QFETCH(QString, lost);
        makeWindow();
        MainWindowProbe p = probe();
        manager::NetworkManager &nm = *s->manager;
        auto sim = std::make_shared<FakeSimulator>();
        // As the session lifecycle binds the bridge for the chosen mode.
        const auto bind = [&] { nm.setSimulator(sim); };
        connect(window.get(), &MainWindow::msfsSelected, this, bind);
        connect(window.get(), &MainWindow::xplaneSelected, this, bind);
        p.dashboard().requestModeChange(mode);

        QQuickItem *dashboard = nullptr;
        QTRY_VERIFY((dashboard = findQuickItem(p.view()->rootObject(), QStringLiteral("mainDashboard"))));
        dashboard->setProperty("currentSection", QStringLiteral("simulator"));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = findQuickItem(dashboard, QStringLiteral("simulatorPage"))));
        const auto status = [page] {
            const QQuickItem *line = findQuickItem(page, QStringLiteral("statusLine"));
            return line->property("text").toString() + QLatin1Char(' ')
                + line->property("color").value<QColor>().name();
        };
        QTRY_COMPARE(sim->callsOf(QStringLiteral("reconnectSimulator")).size(), 1);
        QCOMPARE(status(), QStringLiteral("连接中... #f59e0b"));

        if (end == QLatin1String("link up")) {
            emit sim->simLinkStateChanged(true);
        } else if (end == QLatin1String("failure")) {
            emit sim->simConnectionFailed(QStringLiteral("模拟器未启动或连接服务异常，请联系TARN技术部"));
        } else {
            // The session counts X-Plane connected by its live data; the
            // bridge's own word may come later, or not at all.
            for (int n = 1; n <= 3; ++n)
                emit sim->userAircraftDataChanged(liveSample(n));
            QVERIFY(nm.isSimulatorConnected());
            QVERIFY(!nm.isSimulatorLinkUp());
        }
        QTRY_COMPARE(status(), ended);

        if (end == QLatin1String("connected"))
            emit sim->simAwaitingReturnChanged(true);
        emit sim->simLinkStateChanged(false);
        emit sim->simConnectionStateChanged(false);
        QTRY_COMPARE(status(), lost);
        QCOMPARE(p.dashboard().simulatorStatusText(), p.simulatorPage().simulatorStatusText());
        QCOMPARE(p.simulatorPage().simulatorStatusText(), QStringLiteral("未连接"));
    }

    // MSFS says its flight stopped (its menus), and the pilot changes to
    // X-Plane: the new bridge's aircraft is shown as soon as it is live, not
    // held back by what the previous simulator said.
    void bridgeChangeAfterTheFlightStopped()
    {
        makeWindow();
        MainWindowProbe p = probe();
        manager::NetworkManager &nm = *s->manager;
        p.dashboard().requestModeChange(QStringLiteral("MSFS"));
        s->bindLiveSimulator();
        emit s->simulator->simConnectionStateChanged(true);

        QQuickItem *dashboard = nullptr;
        QTRY_VERIFY((dashboard = findQuickItem(p.view()->rootObject(), QStringLiteral("mainDashboard"))));
        dashboard->setProperty("currentSection", QStringLiteral("simulator"));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = findQuickItem(dashboard, QStringLiteral("simulatorPage"))));
        const auto shown = [page](const QString &name) {
            const QQuickItem *item = findQuickItem(page, name);
            return !item ? QStringLiteral("<none>") : item->isVisible() ? item->property("text").toString()
                                                                         : QStringLiteral("<hidden>");
        };
        // The latitude row of the bridge's section.
        const auto latitude = [page](const char *section) {
            QQuickItem *item = findQuickItem(page, QString::fromLatin1(section));
            const QQuickItem *row = item ? findQuickItem(item, QStringLiteral("info_纬度")) : nullptr;
            return !row ? QStringLiteral("<none>") : row->isVisible() ? row->property("text").toString()
                                                                       : QStringLiteral("<hidden>");
        };
        QTRY_COMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("已连接"));
        QCOMPARE(latitude("msfsSection"), QStringLiteral("31.15030"));
        emit s->simulator->flightRunningChanged(false);
        QTRY_COMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("等待飞机数据..."));
        QCOMPARE(latitude("msfsSection"), QStringLiteral("--"));

        p.dashboard().requestModeChange(QStringLiteral("XPLANE"));
        auto xplane = std::make_shared<FakeSimulator>();
        xplane->setUserAircraftDataCurrent(true);
        nm.setSimulator(xplane);
        for (int n = 1; n <= 3; ++n)
            emit xplane->userAircraftDataChanged(liveSample(n));
        emit xplane->simConnectionStateChanged(true);
        QTRY_COMPARE(shown(QStringLiteral("statusLine")), QStringLiteral("已连接"));
        QTRY_COMPARE(latitude("xplaneSection"), QStringLiteral("31.15030"));
    }

    // Rows 17, 23-27, 30, 31, 33, 36-40: signals passed to the view models.
    void signalsToViewModels()
    {
        makeWindow();
        MainWindowProbe p = probe();
        manager::NetworkManager &nm = *s->manager;

        model::RadioStackState radios;
        radios.com1Frequency = 122800;
        radios.avionicsPowerOn = true;
        emit nm.radioStatesUpdate(radios);
        // The voice page shows radios only of a bridge connected to its simulator.
        QCOMPARE(p.voiceService().com1Freq(), QStringLiteral("--"));
        emit nm.simulatorLinkStateChanged(true);
        QVERIFY2(p.voiceService().com1Freq().startsWith(QStringLiteral("122.8")), qPrintable(p.voiceService().com1Freq()));

        emit nm.simulatorPluginStatusUpdated(true);
        emit nm.simulatorCslStatusUpdated(false);
        emit nm.simulatorTrafficMappingStatusUpdated(QStringLiteral("MSFS 映射 CCA1 -> x"));
        emit nm.simulatorXPlaneVersionUpdated(120000);
        QCOMPARE(p.simulatorPage().trafficMappingStatusText(), QStringLiteral("MSFS 映射 CCA1 -> x"));
        QVERIFY(!p.simulatorPage().pluginStatusText().isEmpty());
        QVERIFY(!p.simulatorPage().cslStatusText().isEmpty());
        QVERIFY(!p.simulatorPage().xplaneVersionText().isEmpty());
        const QString trafficBefore = p.simulatorPage().trafficSummary();
        emit nm.simulatorTrafficSnapshotUpdated(QVariantList{QVariantMap{{"callsign", "CES5"}}});
        QVERIFY(p.simulatorPage().trafficSummary() != trafficBefore || p.simulatorPage().trafficSummary().contains("1"));

        emit nm.serverMessageReceived(QStringLiteral("server says hi"));
        QCOMPARE(lastMessage(p.messages()).value("message").toString(), QStringLiteral("server says hi"));
        emit nm.privateMessageReceived(QStringLiteral("DLH4"), QStringLiteral("hi back"));
        QCOMPARE(lastMessage(p.messages()).value("from").toString(), QStringLiteral("DLH4"));
        emit nm.broadcastMessageReceived(QStringLiteral("SUP"), QStringLiteral("to all"));
        QCOMPARE(lastMessage(p.messages()).value("message").toString(), QStringLiteral("to all"));

        emit nm.radioMessageSent(QStringLiteral("ready"), QList<uint>{118275, 121500});
        QCOMPARE(lastMessage(p.messages()).value("from").toString(), QStringLiteral("我"));
        QCOMPARE(lastMessage(p.messages()).value("frequencies").toStringList(),
                 (QStringList{QStringLiteral("118.275"), QStringLiteral("121.500")}));

        network::RadioMessageReceived received;
        received.from = QStringLiteral("ZSSS_TWR");
        received.message = QStringLiteral("cleared");
        received.frequencies = QVariant::fromValue(QVariantList{118100, 121500.0});
        received.isDirect = true;
        emit nm.radioMessageReceived(received);
        QCOMPARE(lastMessage(p.messages()).value("frequencies").toStringList(),
                 (QStringList{QStringLiteral("118.100"), QStringLiteral("121.500")}));
        QCOMPARE(lastMessage(p.messages()).value("isDirect").toBool(), true);

        emit nm.selcalAlertReceived(QStringLiteral("ZSSS_APP"), QList<uint>{124300});
        QCOMPARE(lastMessage(p.messages()).value("frequencies").toStringList(), QStringList{QStringLiteral("124.300")});

        model::Controller station;
        station.callsign = QStringLiteral("ZSSS_APP");
        station.frequency = 124300;
        station.normalizedFrequency = 118700; // as first seen, before the station moved
        station.isValidAtc = true;
        emit controllers->controllerAdded(station);
        QCOMPARE(p.messages().nearbyClients().size(), 1);
        QCOMPARE(nearbyFrequency(p.messages(), QStringLiteral("ZSSS_APP")), QStringLiteral("124.300"));
        station.realName = QStringLiteral("Wang");
        emit controllers->controllerUpdated(station);
        QCOMPARE(p.messages().nearbyClients().first().toMap().value("name").toString(), QStringLiteral("Wang"));
        emit controllers->controllerDeleted(station);
        QCOMPARE(p.messages().nearbyClients().size(), 0);
    }

    void frequencyVariants_data()
    {
        QTest::addColumn<QVariant>("frequencies");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("uint list") << QVariant::fromValue(QList<uint>{118100}) << QStringList{"118.100"};
        QTest::newRow("variant list") << QVariant(QVariantList{121500, QStringLiteral("122800")})
                                      << QStringList{"121.500", "122.800"};
        QTest::newRow("neither") << QVariant(QStringLiteral("118100")) << QStringList{};
        QTest::newRow("empty") << QVariant() << QStringList{};
    }

    void frequencyVariants()
    {
        QFETCH(QVariant, frequencies);
        QFETCH(QStringList, texts);
        QCOMPARE(MainWindow::frequencyTexts(MainWindow::frequenciesOf(frequencies)), texts);
    }

    // The nearby list follows the controller manager: the frequency a station
    // is on now, and no station left over once the network connects or disconnects.
    void nearbyControllersFollowTheManager()
    {
        makeWindow();
        MainWindowProbe p = probe();
        manager::NetworkManager &nm = *s->manager;

        // Logged on without a frequency, then tunes one.
        emit nm.controllerUpdateReceived(QStringLiteral("ZSSS_APP"), model::Controller::noFrequency, 31.2, 121.3);
        emit nm.isValidAtcReceived(QStringLiteral("ZSSS_APP"));
        QVERIFY(p.messages().nearbyClients().isEmpty());
        emit nm.controllerUpdateReceived(QStringLiteral("ZSSS_APP"), 120300, 31.2, 121.3);
        QCOMPARE(nearbyFrequency(p.messages(), QStringLiteral("ZSSS_APP")), QStringLiteral("120.300"));
        // Moves; a final 20 or 70 stands for 25 or 75.
        emit nm.controllerUpdateReceived(QStringLiteral("ZSSS_APP"), 118770, 31.2, 121.3);
        QCOMPARE(nearbyFrequency(p.messages(), QStringLiteral("ZSSS_APP")), QStringLiteral("118.775"));
        emit nm.controllerUpdateReceived(QStringLiteral("ZSSS_APP"), 118100, 31.2, 121.3);
        QCOMPARE(nearbyFrequency(p.messages(), QStringLiteral("ZSSS_APP")), QStringLiteral("118.100"));
        emit nm.controllerUpdateReceived(QStringLiteral("ZSPD_TWR"), 118120, 31.1, 121.8);
        emit nm.isValidAtcReceived(QStringLiteral("ZSPD_TWR"));
        QCOMPARE(nearbyFrequency(p.messages(), QStringLiteral("ZSPD_TWR")), QStringLiteral("118.125"));
        QCOMPARE(p.messages().nearbyClients().size(), 2);
        QCOMPARE(controllers->controllers().size(), 2);

        QSignalSpy changed(&p.messages(), &ui::MessagesPageViewModel::nearbyClientsChanged);
        emit nm.networkDisconnected(false);
        QVERIFY(controllers->controllers().isEmpty());
        QVERIFY(p.messages().nearbyClients().isEmpty());
        QCOMPARE(changed.count(), 1);

        emit nm.controllerUpdateReceived(QStringLiteral("ZSPD_TWR"), 118120, 31.1, 121.8);
        emit nm.isValidAtcReceived(QStringLiteral("ZSPD_TWR"));
        QCOMPARE(p.messages().nearbyClients().size(), 1);
        emit nm.networkConnected(QStringLiteral("CCA123"));
        QVERIFY(controllers->controllers().isEmpty());
        QVERIFY(p.messages().nearbyClients().isEmpty());
    }

    void withoutControllerManager()
    {
        makeWindow(false);
        model::Controller station;
        station.callsign = QStringLiteral("ZSSS_APP");
        station.frequency = 124300;
        station.isValidAtc = true;
        auto other = std::make_shared<manager::ControllerManager>(s->manager);
        emit other->controllerAdded(station);
        QCOMPARE(probe().messages().nearbyClients().size(), 0);
    }

    void sounds()
    {
        makeWindow();
        MainWindowProbe p = probe();
        emit p.messages().messageSoundRequested(QStringLiteral("private"), 2);
        QCOMPARE(p.soundVolume(), 0.75f);
        QCOMPARE(p.soundSource(), QUrl(QStringLiteral("qrc:/resources/sounds/manager.mp3")));
        emit p.messages().messageSoundRequested(QStringLiteral("radio"), 1);
        QCOMPARE(p.soundVolume(), 0.55f);
        emit s->manager->networkConnected(QStringLiteral("CCA1"));
        QCOMPARE(p.soundSource(), QUrl(QStringLiteral("qrc:/resources/sounds/connect.mp3")));
    }

    // Messages arriving together over a real audio output: several message
    // sounds in one turn of the event loop, a connect sound among them, turn
    // after turn. None of them holds the window's thread (the event loop's
    // longest pause stays far below a second, a guard against the player's
    // waits rather than a measure of speed), and the player ends up playing
    // the last sound asked for, from its beginning.
    void messageSoundBurstKeepsTheWindowTurning()
    {
        QVERIFY2(pulseStarted, qPrintable(pulse.log()));
        QVERIFY(!QMediaDevices::audioOutputs().isEmpty());
        makeWindow();
        MainWindowProbe p = probe();
        // What the player on the sound thread does, in its order.
        ui::UiSoundPlayer *player = p.sounds().player();
        QMediaPlayer::MediaStatus status = QMediaPlayer::NoMedia;
        QUrl source;
        QStringList afterLast;
        // The player's signals come queued; those still on their way when
        // this returns go with the context.
        QObject context;
        connect(player, &ui::UiSoundPlayer::sourceChanged, &context, [&](const QUrl &changed) {
            source = changed;
            afterLast << QStringLiteral("source ") + changed.fileName();
        });
        connect(player, &ui::UiSoundPlayer::mediaStatusChanged, &context,
                [&](QMediaPlayer::MediaStatus changed, const QUrl &of) {
                    status = changed;
                    if (changed == QMediaPlayer::EndOfMedia)
                        afterLast << QStringLiteral("ended ") + of.fileName();
                });

        QElapsedTimer sinceTurn;
        qint64 longestPause = 0;
        QTimer turns;
        turns.setInterval(5);
        connect(&turns, &QTimer::timeout, this, [&] { longestPause = qMax(longestPause, sinceTurn.restart()); });
        sinceTurn.start();
        turns.start();

        const auto message = [&] { emit p.messages().messageSoundRequested(QStringLiteral("private"), 1); };
        const auto connected = [&] { emit s->manager->networkConnected(QStringLiteral("CCA1")); };
        // Each burst is what one read brings, handled in one turn.
        const QList<QList<std::function<void()>>> bursts{{connected, message, message, message},
                                                         {message, message, message},
                                                         {connected, message},
                                                         {message, message}};
        for (const auto &burst : bursts) {
            for (const auto &sound : burst)
                sound();
            QTest::qWait(150);
        }
        // The last burst comes once the sounds before have ended, so that
        // what the player does after it is its alone: the message sound,
        // asked for last, plays from its beginning.
        QTRY_VERIFY_WITH_TIMEOUT(status == QMediaPlayer::EndOfMedia && source.fileName() == QLatin1String("manager.mp3"),
                                 30000);
        afterLast.clear();
        QTimer::singleShot(0, this, [&] {
            connected();
            message();
            message();
        });
        // On a slow machine the sound thread can take the first message before
        // the second is asked for: the sound then plays once more after it.
        QTRY_VERIFY2_WITH_TIMEOUT(!afterLast.isEmpty() && afterLast.last() == QStringLiteral("ended manager.mp3"),
                                  qPrintable(afterLast.join(QStringLiteral("; "))), 30000);
        turns.stop();

        // A guard against the hang, not a timing goal: one blocking stop of
        // the player holds the loop a second, a burst of them several.
        QVERIFY2(longestPause < 1000, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(longestPause)));
        QVERIFY2(afterLast.contains(QStringLiteral("source manager.mp3")), qPrintable(afterLast.join(QStringLiteral("; "))));
        QCOMPARE(p.soundSource(), QUrl(QStringLiteral("qrc:/resources/sounds/manager.mp3")));
        // The player reads a copy on disk, not the program's resources.
        QVERIFY2(source.isLocalFile(), qPrintable(source.toString()));
    }

    // Row 18: a new audio engine is given the chosen devices and follows later choices.
    void audioHandlerGetsTheDevices()
    {
        test::AlsaDeviceFixture alsa;
        AppConfig &config = AppConfig::instance();
        config.set(settingKeys::voiceDriver, 8 /* ALSA */, settingKeys::voiceInputDevice,
                   test::AlsaDeviceFixture::captureDevice(), settingKeys::voiceOutputHeadphoneDevice,
                   test::AlsaDeviceFixture::playbackDevice(), settingKeys::voiceOutputSpeakerDevice,
                   test::AlsaDeviceFixture::nullDevice());
        // The media player may have read the ALSA configuration of the old home
        // already: one whole PortAudio session lets ALSA read it again.
        voice::getHostApis();
        makeWindow();
        MainWindowProbe p = probe();
        voice::AudioDevice &devices = p.audioDevice();
        p.audioHandlerCreated(nullptr); // ignored
        QVERIFY(!devices.isDeviceListLoaded());

        auto hasTheChoices = [&](const voice::AudioHandler &audio) {
            return audio.inputConfig().hasDevice && audio.inputConfig().deviceIndex == devices.selectedInputDevice()
                && audio.headphoneConfig().hasDevice
                && audio.headphoneConfig().deviceIndex == devices.selectedOutputHeadphoneDevice()
                && audio.speakerConfig().hasDevice
                && audio.speakerConfig().deviceIndex == devices.selectedOutputSpeakerDevice();
        };
        {
            // The list is not loaded yet: loading it delivers the choices through the connections.
            voice::AudioHandler first;
            p.audioHandlerCreated(&first);
            // Read on the audio device thread.
            QTRY_VERIFY_WITH_TIMEOUT(devices.isDeviceListLoaded(), int(10000 * test::instrumentedSlowdown));
            // Three named devices, the two outputs apart, so a mix-up shows.
            QVERIFY(devices.selectedInputDevice() >= 0 && devices.selectedOutputHeadphoneDevice() >= 0);
            QVERIFY(devices.selectedOutputSpeakerDevice() >= 0);
            QVERIFY(devices.selectedOutputHeadphoneDevice() != devices.selectedOutputSpeakerDevice());
            // Handed to the engine's device thread.
            QTRY_VERIFY_WITH_TIMEOUT(hasTheChoices(first), int(10000 * instrumentedSlowdown));
            // A later choice on the voice settings page reaches the engine.
            const int before = first.speakerConfig().deviceIndex;
            devices.setOutputSpeaker(devices.outputDeviceNames().indexOf(test::AlsaDeviceFixture::playbackDevice()));
            QTRY_COMPARE(first.speakerConfig().deviceIndex, devices.selectedOutputSpeakerDevice());
            QVERIFY(first.speakerConfig().deviceIndex != before);
        }
        // The list is loaded: the choices are handed over at once (to the device thread).
        voice::AudioHandler second;
        p.audioHandlerCreated(&second);
        QTRY_VERIFY_WITH_TIMEOUT(hasTheChoices(second), int(10000 * instrumentedSlowdown));
        config.reset(settingKeys::voiceDriver);
        config.reset(settingKeys::voiceInputDevice);
        config.reset(settingKeys::voiceOutputHeadphoneDevice);
        config.reset(settingKeys::voiceOutputSpeakerDevice);
    }

    void formatDuration_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0u << "0小时 0分";
        QTest::newRow("59") << 59u << "0小时 00分";
        QTest::newRow("60") << 60u << "0小时 01分";
        QTest::newRow("3600") << 3600u << "1小时 00分";
        QTest::newRow("3660") << 3660u << "1小时 01分";
        QTest::newRow("unbounded hours") << 360000u * 3 + 600 << "300小时 10分";
    }

    void formatDuration()
    {
        QFETCH(quint32, seconds);
        QFETCH(QString, text);
        QCOMPARE(MainWindow::formatDuration(seconds), text);
    }

    void formatTimeRange_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QString>("text");
        const QDateTime start(QDate(2026, 3, 4), QTime(5, 6), Qt::LocalTime);
        const QDateTime end(QDate(2026, 3, 4), QTime(7, 8), Qt::LocalTime);
        QTest::newRow("both") << start << end << "03-04 05:06 - 07:08";
        QTest::newRow("start only") << start << QDateTime() << "03-04 05:06";
        QTest::newRow("no start") << QDateTime() << end << "时间未知";
        QTest::newRow("utc start") << start.toUTC() << QDateTime() << "03-04 05:06";
    }

    void formatTimeRange()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QString, text);
        QCOMPARE(MainWindow::formatTimeRange(start, end), text);
    }

    void leaderboardRows()
    {
        const QJsonArray array{QJsonObject{{"cid", 1001}, {"time", 7199}},
                               QJsonObject{{"cid", "1001"}, {"time", 3600.5}},
                               QJsonObject{{"time", "3600"}},
                               QJsonValue(42),
                               QJsonObject{{"cid", 7}, {"time", -7200}}};
        const QVariantList rows = MainWindow::leaderboardRows(array);
        QCOMPARE(rows.size(), 5);
        const QList<QPair<QString, int>> expected{
            {"CID: 1001", 1}, {"CID: 1001", 0}, {"CID: ", 0}, {"CID: ", 0}, {"CID: 7", -2}};
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].toMap().value("name").toString(), expected[i].first);
            QCOMPARE(rows[i].toMap().value("hours").toInt(), expected[i].second);
        }
    }

    // Every show fetches the profile, the history and the leaderboard.
    void accountOverviewData()
    {
        FakeRestBackend &backend = sessionEnvironment();
        backend.clear();
        backend.enqueue("GET", QStringLiteral("/api/users/profiles/self"),
                        FakeRestBackend::Reply::envelope(QStringLiteral("GET_USER_PROFILE"), {},
                                                         QJsonObject{{"total_pilot_time", 3660}, {"total_atc_time", 0}},
                                                         200));
        QJsonArray pilots;
        for (int i = 0; i < 7; ++i)
            pilots.append(QJsonObject{{"callsign", QStringLiteral(" cca%1 ").arg(i)},
                                      {"start_time", "2026-03-04T05:06:00Z"},
                                      {"online_time", 60 * i}});
        const QJsonArray atc{QJsonObject{{"callsign", "ZSSS_APP"}}, QJsonObject{{"callsign", "ZSSS_TWR"}},
                             QJsonObject{{"callsign", "ZSSS_GND"}}};
        backend.enqueue("GET", QStringLiteral("/api/users/histories/self"),
                        FakeRestBackend::Reply::envelope(QStringLiteral("GET_USER_HISTORY"), {},
                                                         QJsonObject{{"pilots", pilots}, {"controllers", atc}}));
        backend.enqueue("GET", QStringLiteral("/api/server/rating"),
                        FakeRestBackend::Reply::envelope(
                            QStringLiteral("GET_TIME_RATING"), {},
                            QJsonObject{{"pilots", QJsonArray{QJsonObject{{"cid", 1001}, {"time", 7200}}}},
                                        {"controllers", QJsonArray{}}}));

        makeWindow();
        MainWindowProbe p = probe();
        window->show();
        // At once: the name, the id and "加载中..." for both times.
        QCOMPARE(p.dashboard().username(), QStringLiteral("lilei"));
        QCOMPARE(p.dashboard().cid(), QStringLiteral("1234567"));
        QCOMPARE(p.dashboard().pilotTime(), QStringLiteral("加载中..."));

        QTRY_COMPARE_WITH_TIMEOUT(p.dashboard().pilotTime(), QStringLiteral("1小时 01分"), 10000);
        QCOMPARE(p.dashboard().atcTime(), QStringLiteral("0小时 0分"));
        QTRY_COMPARE_WITH_TIMEOUT(p.dashboard().recentFlights().size(), 5, 10000);
        const QVariantMap first = p.dashboard().recentFlights().first().toMap();
        QCOMPARE(first.value("callsign").toString(), QStringLiteral("CCA0"));
        QCOMPARE(first.value("duration").toString(), QStringLiteral("0小时 0分"));
        QVERIFY(first.value("detail").toString().contains(QLatin1Char(':')));
        QTRY_COMPARE_WITH_TIMEOUT(p.dashboard().pilotLeaderboard().size(), 1, 10000);
        QCOMPARE(p.dashboard().pilotLeaderboard().first().toMap().value("hours").toInt(), 2);

        // Showing again fetches again; failures: history empties, leaderboard stays, times stay.
        backend.clear();
        backend.enqueue("GET", QStringLiteral("/api/users/profiles/self"), FakeRestBackend::Reply::raw(500, "{}", "application/json"));
        window->hide();
        window->show();
        QCOMPARE(p.dashboard().pilotTime(), QStringLiteral("加载中..."));
        QTRY_COMPARE_WITH_TIMEOUT(backend.requests("GET", QStringLiteral("/api/server/rating")).size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(p.dashboard().recentFlights().size(), 0, 10000);
        QTest::qWait(50);
        QCOMPARE(p.dashboard().pilotLeaderboard().size(), 1);
        QCOMPARE(p.dashboard().pilotTime(), QStringLiteral("加载中..."));
    }

    // A logout while requests are under way: the answers come after the window
    // is gone and are dropped; they reach no window, not even the next one.
    void lateAnswersAfterTheWindowIsGone()
    {
        FakeRestBackend &backend = sessionEnvironment();
        backend.clear();
        FakeRestBackend::Reply profile = FakeRestBackend::Reply::envelope(
            QStringLiteral("GET_USER_PROFILE"), {}, QJsonObject{{"total_pilot_time", 60}, {"total_atc_time", 0}});
        FakeRestBackend::Reply history = FakeRestBackend::Reply::envelope(
            QStringLiteral("GET_USER_HISTORY"), {},
            QJsonObject{{"pilots", QJsonArray{QJsonObject{{"callsign", "CCA1"}, {"online_time", 60}}}}});
        FakeRestBackend::Reply leaderboard = FakeRestBackend::Reply::envelope(
            QStringLiteral("GET_TIME_RATING"), {},
            QJsonObject{{"pilots", QJsonArray{QJsonObject{{"cid", 1001}, {"time", 7200}}}}, {"controllers", QJsonArray{}}});
        for (FakeRestBackend::Reply *reply : {&profile, &history, &leaderboard})
            reply->delayMs = 200;
        backend.enqueue("GET", QStringLiteral("/api/users/profiles/self"), profile);
        backend.enqueue("GET", QStringLiteral("/api/users/histories/self"), history);
        backend.enqueue("GET", QStringLiteral("/api/server/rating"), leaderboard);

        // Every answer as it reaches the REST client: its path and whether it succeeded.
        auto *access = network::ApiService::instance().findChild<QNetworkAccessManager *>();
        QVERIFY(access);
        QStringList answered;
        QMetaObject::Connection watch = connect(access, &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
            if (reply->error() == QNetworkReply::NoError)
                answered << reply->url().path();
        });

        makeWindow();
        window->show();
        window.reset();
        QVERIFY(answered.isEmpty());
        // A new window, never shown, so it asks for nothing itself.
        window = std::make_unique<MainWindow>(s->manager, controllers);
        MainWindowProbe p = probe();
        const QString pilotTime = p.dashboard().pilotTime();

        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 3, 5000);
        disconnect(watch);
        answered.sort();
        QCOMPARE(answered, (QStringList{QStringLiteral("/api/server/rating"), QStringLiteral("/api/users/histories/self"),
                                        QStringLiteral("/api/users/profiles/self")}));
        QCOMPARE(p.dashboard().pilotTime(), pilotTime);
        QVERIFY(p.dashboard().recentFlights().isEmpty());
        QVERIFY(p.dashboard().pilotLeaderboard().isEmpty());
    }

    // Restoring a minimised window is a spontaneous show: the settings page
    // keeps what the pilot typed and the account data is not fetched again.
    // Only a show by the session lifecycle reloads both.
    void restoringAMinimisedWindow()
    {
        FakeRestBackend &backend = sessionEnvironment();
        backend.clear();
        backend.setReply("GET", QStringLiteral("/api/users/profiles/self"),
                         FakeRestBackend::Reply::envelope(QStringLiteral("GET_USER_PROFILE"), {},
                                                          QJsonObject{{"total_pilot_time", 3660}, {"total_atc_time", 0}}));
        backend.setReply("GET", QStringLiteral("/api/users/histories/self"),
                         FakeRestBackend::Reply::envelope(QStringLiteral("GET_USER_HISTORY"), {}, QJsonObject{}));
        backend.setReply("GET", QStringLiteral("/api/server/rating"),
                         FakeRestBackend::Reply::envelope(QStringLiteral("GET_TIME_RATING"), {}, QJsonObject{}));
        auto requestCounts = [&] {
            return QList<qsizetype>{backend.requests("GET", QStringLiteral("/api/users/profiles/self")).size(),
                                    backend.requests("GET", QStringLiteral("/api/users/histories/self")).size(),
                                    backend.requests("GET", QStringLiteral("/api/server/rating")).size()};
        };

        makeWindow();
        MainWindowProbe p = probe();
        ShowEvents shows(window.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE_WITH_TIMEOUT(p.dashboard().pilotTime(), QStringLiteral("1小时 01分"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(requestCounts(), (QList<qsizetype>{1, 1, 1}), 10000);

        ui::viewmodel::SettingsViewModel &settings = p.settings();
        const QString storedAirport = settings.homeAirport();
        const int storedPort = settings.xplaneUdpPort();
        const QString loadedStatus = settings.saveStatus();
        settings.setHomeAirport(QStringLiteral("ZSSS"));
        settings.setXplaneUdpPort(49010);
        QVERIFY(storedAirport != QStringLiteral("ZSSS") && storedPort != 49010);

        p.messages().setPageVisible(true);
        p.messages().prepareReply(QStringLiteral("ZSSS_APP"));
        window->showMinimized();
        QVERIFY(window->isMinimized());
        // Minimised, the messages page is not seen: a message in the open chat stays unread.
        p.messages().onPrivateMessageReceived(QStringLiteral("ZSSS_APP"), QStringLiteral("climb FL240"));
        QCOMPARE(p.messages().unreadForChannel(QStringLiteral("ZSSS_APP")), 1);
        window->showNormal();
        QCOMPARE(p.messages().unreadForChannel(QStringLiteral("ZSSS_APP")), 0);
        QVERIFY(!window->isMinimized());
        QVERIFY(shows.spontaneous > 0);
        QCOMPARE(settings.homeAirport(), QStringLiteral("ZSSS"));
        QCOMPARE(settings.xplaneUdpPort(), 49010);
        QCOMPARE(p.dashboard().pilotTime(), QStringLiteral("1小时 01分")); // not "加载中..." again

        // The lifecycle hides and shows the window: both are reloaded.
        window->hide();
        window->show();
        QCOMPARE(settings.homeAirport(), storedAirport);
        QCOMPARE(settings.xplaneUdpPort(), storedPort);
        QCOMPARE(settings.saveStatus(), loadedStatus);
        QCOMPARE(p.dashboard().pilotTime(), QStringLiteral("加载中..."));
        QTRY_COMPARE_WITH_TIMEOUT(p.dashboard().pilotTime(), QStringLiteral("1小时 01分"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(requestCounts(), (QList<qsizetype>{2, 2, 2}), 10000);
        QCOMPARE(shows.programmatic, 2);
    }

    // The messages page is seen only in the active window: with the simulator
    // (another window) in front, a message in the open chat arrives unread and
    // sounds; activating the window with the page shown reads it.
    void messagesSeenOnlyInTheActiveWindow()
    {
        makeWindow();
        MainWindowProbe p = probe();
        ui::MessagesPageViewModel &messages = p.messages();
        QSignalSpy sound(&messages, &ui::MessagesPageViewModel::messageSoundRequested);
        messages.setPageVisible(true);
        messages.prepareReply(QStringLiteral("ZSSS_APP"));
        // Not shown yet: not seen.
        messages.onPrivateMessageReceived(QStringLiteral("ZSSS_APP"), QStringLiteral("radar contact"));
        QCOMPARE(messages.unreadForChannel(QStringLiteral("ZSSS_APP")), 1);
        QCOMPARE(sound.size(), 1);

        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(messages.unreadForChannel(QStringLiteral("ZSSS_APP")), 0);
        messages.onPrivateMessageReceived(QStringLiteral("ZSSS_APP"), QStringLiteral("climb FL240"));
        QCOMPARE(messages.unreadForChannel(QStringLiteral("ZSSS_APP")), 0);
        QCOMPARE(sound.size(), 1);

        QWidget simulator;
        simulator.resize(320, 240);
        simulator.show();
        simulator.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&simulator));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isActiveWindow(), 5000);
        QVERIFY(!window->isMinimized());
        messages.onPrivateMessageReceived(QStringLiteral("ZSSS_APP"), QStringLiteral("contact tower"));
        QCOMPARE(messages.unreadForChannel(QStringLiteral("ZSSS_APP")), 1);
        QCOMPARE(sound.size(), 2);

        QSignalSpy unread(&messages, &ui::MessagesPageViewModel::unreadChanged);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(messages.unreadForChannel(QStringLiteral("ZSSS_APP")), 0);
        QCOMPARE(unread.size(), 1);
    }

    // Without a signed-in user: a fallback name and no profile request.
    void accountWithoutNetworkId()
    {
        FakeRestBackend &backend = sessionEnvironment();
        backend.clear();
        network::ApiService::instance().clearSession();
        makeWindow();
        MainWindowProbe p = probe();
        window->show();
        QCOMPARE(p.dashboard().username(), QStringLiteral("未知用户"));
        QCOMPARE(p.dashboard().cid(), QStringLiteral("0"));
        // Without a token the client refuses the other two requests before sending them.
        QCOMPARE(backend.requests("GET", QStringLiteral("/api/users/profiles/self")).size(), 0);
        QCOMPARE(p.dashboard().recentFlights().size(), 0);
        QCOMPARE(p.dashboard().pilotTime(), QStringLiteral("加载中..."));
        window.reset();
        QVERIFY(signInToBackend());
    }

    void screenshot_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("1100x720") << QSize(1100, 720) << QString();
        // The size it takes over from the login window, and the login window's minimum.
        QTest::newRow("900x600") << QSize(900, 600) << QStringLiteral("_900x600");
        QTest::newRow("800x500") << QSize(800, 500) << QStringLiteral("_800x500");
    }

    void screenshot()
    {
        QFETCH(QSize, size);
        QFETCH(QString, suffix);
        // The program's font, as start-up sets it.
        ui::ThemeManager::applyInterfaceFont();
        makeWindow();
        window->setMinimumSize(800, 500);
        window->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE_WITH_TIMEOUT(probe().view()->size(), size, 5000);
        for (const char *mode : {"MSFS", "XPLANE", "NONE"}) {
            probe().dashboard().requestModeChange(QString::fromLatin1(mode));
            QTest::qWait(50);
            QVERIFY(saveScreenshot(probe().view()->grabWindow(),
                                   QStringLiteral("mainwindow_") + QString::fromLatin1(mode).toLower() + suffix));
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"

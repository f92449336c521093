// Quitting the program while connected, in a child process: closing the main
// window, SIGTERM and SIGINT all end the network session as a disconnect does
// (the server gets "#DP", the plugin learns of it and clears the traffic)
// before the process ends.

#include "app/QuitSignals.h"
#include "app/SessionLifecycle.h"
#include "core/AppConfig.h"
#include "core/Clock.h"
#include "manager/NetworkManager.h"
#include "manager/SessionFixture.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakePlugin.h"
#include "peers/FakeXPlane.h"
#include "peers/TestSupport.h"
#include "simulator/xplane/PluginProtocol.h"
#include "simulator/xplane/XPlaneAdapter.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace tarn;
using namespace tarn::test;

namespace {

const char *const childArgument = "--quit-while-connected-child";

// The child: the program's session objects signed in, X-Plane bound, a pilot
// session up; prints "ready", then quits the way the parent chooses ("close"
// on its input closes the main window; a signal comes from outside), and ends
// the session as the program does after its event loop.
int quitWhileConnectedChild(int argc, char **argv)
{
    QApplication application(argc, argv);
    app::quitOnTerminationSignals();
    sessionEnvironment();
    if (!signInToBackend()) {
        std::fputs("child: sign-in failed\n", stderr);
        return 3;
    }
    AppConfig &config = AppConfig::instance();
    config.set(settingKeys::authVatsim, false);
    config.set(settingKeys::xplaneNetworkAddress, QStringLiteral("127.0.0.1"));
    config.set(settingKeys::xplaneUdpPort, qEnvironmentVariableIntValue("TARN_TEST_XPLANE_PORT"));
    simulator::xplane::PluginEndpoint endpoint;
    endpoint.ipcUrl = qEnvironmentVariable("TARN_TEST_PLUGIN_URL");

    int exitCode = 0;
    {
        ui::LoginWindow login;
        std::optional<app::SessionLifecycle> session;
        session.emplace(login, app::SessionLifecycle::SimulatorFactory(), [endpoint] {
            return std::shared_ptr<simulator::Simulator>(
                new simulator::xplane::XPlaneAdapter(endpoint, Clock::system()), app::DeferredDelete{});
        });
        login.show();
        emit login.loginSuccess();
        session->activateXPlaneBackend();

        manager::NetworkManager *network = session->networkManager().get();
        QTimer connectWhenLive;
        QObject::connect(&connectWhenLive, &QTimer::timeout, network, [network] {
            if (network->sessionState() == manager::NetworkManager::Idle && network->hasLiveSimulatorData())
                network->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false);
        });
        connectWhenLive.start(100);
        QObject::connect(network, &manager::NetworkManager::networkConnected, network, [&connectWhenLive] {
            connectWhenLive.stop();
            std::puts("ready");
            std::fflush(stdout);
        });
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
            char buffer[64];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0 && QByteArray(buffer, int(n)).contains("close") && session->mainWindow())
                session->mainWindow()->close();
            if (n <= 0)
                input.setEnabled(false);
        });

        exitCode = QApplication::exec();
        session.reset();
    }
    std::puts("ended");
    std::fflush(stdout);
    return exitCode;
}

} // namespace

class TestQuitWhileConnected : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quitEndsTheSession_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::newRow("main window closed") << "close" << 0;
        QTest::newRow("SIGTERM") << "signal" << int(SIGTERM);
        QTest::newRow("SIGINT") << "signal" << int(SIGINT);
    }

    void quitEndsTheSession()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        AlsaDeviceFixture alsa{AlsaDeviceFixture::Devices::None};

        FakeFsdServer fsd;
        QVERIFY(fsd.listen());
        FakeFsdServer::LoginService service;
        service.password = QStringLiteral("pw-secret");
        fsd.enableLoginService(service);
        FakeXPlane xplane;
        QVERIFY(xplane.listen());
        xplane.setValue("sim/version/xplane_internal_version", 120001.0f);
        xplane.setValue("sim/flightmodel/position/latitude", 31.15f);
        xplane.setValue("sim/flightmodel/position/longitude", 121.8f);
        xplane.setStreaming(50);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        FakePlugin plugin;
        const QString pluginUrl = QStringLiteral("ipc://%1/quit-%2.ipc").arg(testDirectory(), tag);
        QVERIFY(plugin.listen(pluginUrl));

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), makeEmptyDirectory(QStringLiteral("child-") + tag));
        environment.insert(QStringLiteral("TARN_FSD_SERVER"), QStringLiteral("127.0.0.1:%1").arg(fsd.port()));
        environment.insert(QStringLiteral("TARN_TEST_XPLANE_PORT"), QString::number(xplane.port()));
        environment.insert(QStringLiteral("TARN_TEST_PLUGIN_URL"), pluginUrl);
        environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("tarn-no-such-server"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childArgument)});
        QVERIFY(child.waitForStarted());
        // The peers live on this thread: wait while its events run.
        QByteArray output;
        QTRY_VERIFY2_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("ready"), output.constData(),
                                  30000);

        // A remote pilot in the simulator.
        fsd.sendLines({QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0"),
                       QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")});
        QTRY_COMPARE_WITH_TIMEOUT(plugin.count(QStringLiteral("ADD")), 1, 10000);
        QCOMPARE(plugin.count(QStringLiteral("DISCON")), 0);
        QVERIFY(fsd.receivedLines().filter(QRegularExpression(QStringLiteral("^#DP"))).isEmpty());

        if (how == QLatin1String("close"))
            child.write("close\n");
        else
            ::kill(pid_t(child.processId()), signal);
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 20000);
        output += child.readAllStandardOutput();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(output.contains("ended"), output.constData());

        // What the child sent before it ended.
        QTRY_VERIFY_WITH_TIMEOUT(!fsd.receivedLines().filter(QRegularExpression(QStringLiteral("^#DPCCA123:"))).isEmpty(),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(plugin.count(QStringLiteral("DELALL")) >= 1, 5000);
        const QStringList types = plugin.types();
        const qsizetype discon = types.indexOf(QStringLiteral("DISCON"));
        QVERIFY2(discon >= 0 && discon < types.lastIndexOf(QStringLiteral("DELALL")), qPrintable(types.join(u' ')));
    }
};

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], childArgument) == 0)
        return quitWhileConnectedChild(argc, argv);
    QApplication application(argc, argv);
    TestQuitWhileConnected test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_QuitWhileConnected.moc"

// Quitting the program while connected, in a child process: closing the main
// window, SIGTERM and SIGINT all end the network session as a disconnect does
// (the server gets "#DP", the plugin learns of it and clears the traffic, and
// its link is closed) first: the main window is never destroyed before, and
// it reacts to the session's end with nothing (no sound, no page update),
// it and the voice mini window are out of sight, and neither the push-to-talk
// key nor a page's request reaches the voice client the session takes with it.
// The quit ends also when the server has stopped reading, and during a name
// lookup that gets no answer. On an X server under openbox, closing the main
// window through the window manager quits the same way while the voice mini
// window is open, also with the main window minimised and with another
// window of the program open.
//
// How fast the quit is, is measured by bench/app/bench_Quit; the times here
// only catch a quit that hangs.

#include "app/QuitSignals.h"
#include "app/SessionLifecycle.h"
#include "core/AppConfig.h"
#include "core/Clock.h"
#include "input/PttService.h"
#include "fsd/HostLookup.h"
#include "manager/NetworkManager.h"
#include "manager/SessionFixture.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakeNameServer.h"
#include "peers/FakeVoiceServer.h"
#include "peers/FakePlugin.h"
#include "peers/FakeXPlane.h"
#include "peers/PulseServerFixture.h"
#include "peers/TestSupport.h"
#include "simulator/xplane/PluginProtocol.h"
#include "simulator/xplane/XPlaneAdapter.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowProbe.h"
#include "ui/UiSounds.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/MessagesPageViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"
#include "ui/viewmodel/SimulatorPageViewModel.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "voice/VoiceClient.h"

#ifdef TARN_TEST_HAVE_OPENBOX
#include "peers/OpenboxFixture.h"
#include "peers/XvfbFixture.h"
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QMediaPlayer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <cstdio>
#include <optional>
#include <utility>
#include <poll.h>
#include <unistd.h>

using namespace tarn;
using namespace tarn::test;

namespace {

const char *const childArgument = "--quit-while-connected-child";

// The program gives a server or plugin that does not take its last messages
// a second. A quit that has not ended several seconds after that hangs: the
// room is for a machine whose every core is busy, and for the sanitizer
// builds, which run several times slower.
constexpr qint64 programQuitBudgetMs = 1000;
constexpr qint64 quitHangsMs = (programQuitBudgetMs + 9000) * instrumentedSlowdown;

// What the server sends to fill the link with the client's answers: pings,
// whose pongs go back to a server that does not read them; more than the
// sockets on the way hold. Then a private message that says it is over.
QStringList floodLines()
{
    QStringList lines;
    const QString stamp(60000, u'x');
    for (int i = 0; i < 120; ++i)
        lines << QStringLiteral("$PISERVER:CCA123:") + stamp;
    lines << QStringLiteral("#TMDLH4:CCA123:flood-end");
    return lines;
}

// Prints "page updated in the quit: <class>::<signal>" for every signal of
// the watched view models once the quit has begun.
class PageWatcher : public QObject {
    Q_OBJECT

public:
    explicit PageWatcher(const bool &quitting) : m_quitting(quitting) {}

    void watch(QObject *page)
    {
        const QMetaObject *meta = page->metaObject();
        const QMetaMethod changed = staticMetaObject.method(staticMetaObject.indexOfSlot("changed()"));
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                connect(page, meta->method(i), this, changed);
        }
    }

public Q_SLOTS:
    void changed()
    {
        if (!m_quitting)
            return;
        std::printf("page updated in the quit: %s::%s\n", sender()->metaObject()->className(),
                    sender()->metaObject()->method(senderSignalIndex()).name().constData());
        std::fflush(stdout);
    }

private:
    const bool &m_quitting;
};

bool miniWindowShown(ui::MainWindow &window)
{
    const QList<QQuickWindow *> minis = ui::MainWindowProbe(window).view()->rootObject()->findChildren<QQuickWindow *>(
        QStringLiteral("voiceMiniWindow"));
    return std::any_of(minis.begin(), minis.end(), [](QQuickWindow *w) { return w->isVisible(); });
}

// The pilot opens the voice mini window ("缩小" on the voice page); the
// child prints the X windows of both windows and where the mini window's
// expand button is on the screen: "windows <main> <mini> <x> <y>".
bool openVoiceMiniWindow(ui::MainWindow &window)
{
    QQuickItem *root = ui::MainWindowProbe(window).view()->rootObject();
    QQuickItem *dashboard = nullptr;
    if (!QTest::qWaitFor([&] { return (dashboard = root->findChild<QQuickItem *>(QStringLiteral("mainDashboard"))); },
                         10000))
        return false;
    dashboard->setProperty("voiceMiniMode", true);
    QQuickWindow *mini = nullptr;
    if (!QTest::qWaitFor([&] { return (mini = dashboard->findChild<QQuickWindow *>(QStringLiteral("voiceMiniWindow"))); },
                         10000)
        || !QTest::qWaitForWindowExposed(mini, 10000))
        return false;
    QQuickItem *expand = mini->findChild<QQuickItem *>(QStringLiteral("expandButton"));
    if (!expand)
        return false;
    // Where the window manager placed it, once it has settled.
    QPoint last = mini->position();
    (void)QTest::qWaitFor(
        [&] {
            QTest::qWait(50);
            return std::exchange(last, mini->position()) == mini->position();
        },
        2000);
    const QPoint centre = mini->mapToGlobal(
        expand->mapToScene(QPointF(expand->width() / 2, expand->height() / 2)).toPoint());
    std::printf("windows %llu %llu %d %d\n", qulonglong(window.winId()), qulonglong(mini->winId()), centre.x(),
                centre.y());
    return true;
}

// The child: the program's session objects signed in, X-Plane bound, a pilot
// session up; prints "ready", then quits the way the parent chooses ("close"
// on its input closes the main window, "sound close" starts a message sound
// first, "exit" ends the event loop with the windows open; a signal comes
// from outside), and ends the session and the process
// as the program does after its event loop.
int quitWhileConnectedChild(int argc, char **argv)
{
    QApplication application(argc, argv);
    app::quitOnTerminationSignals();
    sessionEnvironment();
    if (const int dnsPort = qEnvironmentVariableIntValue("TARN_TEST_DNS_PORT"))
        fsd::HostLookup::setNameServer(QHostAddress::LocalHost, quint16(dnsPort));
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
        // X-Plane chosen as on the mode selection page.
        session->mainWindow()->onModeSelected(QStringLiteral("XPLANE"));

        manager::NetworkManager *network = session->networkManager().get();
        // The window outlives the session: the quit leaves it to the process's end.
        ui::MainWindow *window = session->mainWindow();
        ui::VoiceServiceViewModel &voicePage = ui::MainWindowProbe(*window).voiceService();
        QTimer connectWhenLive;
        QObject::connect(&connectWhenLive, &QTimer::timeout, network, [network] {
            if (network->sessionState() == manager::NetworkManager::Idle && network->hasLiveSimulatorData())
                network->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false);
        });
        connectWhenLive.start(100);
        const bool miniWindow = qEnvironmentVariableIsSet("TARN_TEST_MINI_WINDOW");
        // Another window of the program left open besides the two.
        QWidget otherWindow;
        otherWindow.setWindowTitle(QStringLiteral("another window"));
        otherWindow.resize(300, 200);
        QObject::connect(network, &manager::NetworkManager::networkConnected, network, [&] {
            connectWhenLive.stop();
            if (miniWindow && !openVoiceMiniWindow(*session->mainWindow()))
                std::puts("child: the voice mini window did not open");
            if (qEnvironmentVariableIsSet("TARN_TEST_OTHER_WINDOW")) {
                otherWindow.show();
                if (!QTest::qWaitForWindowExposed(&otherWindow, 10000))
                    std::puts("child: the other window did not open");
            }
            // The pilot connects the voice service on its page.
            if (qEnvironmentVariableIsSet("TARN_TEST_VOICE")) {
                voicePage.connectToVoiceServer();
                if (QTest::qWaitFor([&] { return voicePage.connected(); }, 10000))
                    std::puts("voice connected");
            }
            std::puts("ready");
            std::fflush(stdout);
        });
        // The quit has begun once the event loop has returned: from then on
        // the pages must not follow the session's end.
        bool quitting = false;
        PageWatcher pages(quitting);
        const ui::MainWindowProbe probe(*window);
        for (QObject *page : std::initializer_list<QObject *>{&probe.dashboard(), &probe.simulatorPage(),
                                                              &probe.serverPage(), &probe.messages(), &voicePage})
            pages.watch(page);
        // What the simulator page counts of the traffic placed in the simulator.
        QObject::connect(&probe.simulatorPage(), &ui::SimulatorPageViewModel::trafficChanged, network, [&] {
            std::printf("traffic shown: %s\n", probe.simulatorPage().trafficSummary().toUtf8().constData());
            std::fflush(stdout);
        });
        // The session ends: the voice page asks for a connection as the
        // pilot's click would, which must not reach the session's voice client.
        QObject::connect(network, &manager::NetworkManager::networkDisconnected, network, [&] {
            if (!quitting)
                return;
            const voice::ConnectionState before = network->voiceClient().state();
            voicePage.connectToVoiceServer();
            if (network->voiceClient().state() != before) {
                std::printf("voice client reached in the quit: state %d\n", int(network->voiceClient().state()));
                std::fflush(stdout);
            }
        });
        // Should the main window be destroyed, its end holds until the parent
        // has looked at the peers (it answers "go"): whatever the session sent
        // before has arrived then.
        if (qEnvironmentVariableIsSet("TARN_TEST_HOLD_AT_WINDOW_END")) {
            auto *sentinel = new QObject(session->mainWindow());
            QObject::connect(sentinel, &QObject::destroyed, [] {
                std::puts("main window ending");
                std::fflush(stdout);
                pollfd input{STDIN_FILENO, POLLIN, 0};
                char answer[16];
                if (::poll(&input, 1, 60000) > 0)
                    (void)!::read(STDIN_FILENO, answer, sizeof answer);
            });
        }
        // Lines are handled in order: all the flood before it has been answered.
        QObject::connect(network, &manager::NetworkManager::privateMessageReceived, network,
                         [](const QString &, const QString &message) {
                             if (message == QLatin1String("flood-end")) {
                                 std::puts("flooded");
                                 std::fflush(stdout);
                             }
                         });
        // What the pilot hears: "sound source <file>" for every sound given to
        // the player, "sound <file>" for every sound it starts, "sound ended
        // <file>" once one has played to its end, and "sound stopped <file>"
        // for one stopped in the quit. The player tells it on its own thread.
        static std::atomic<bool> soundQuitting{false};
        static std::atomic<bool> messageSoundStarting{false};
        {
            ui::UiSoundPlayer *player = ui::MainWindowProbe(*session->mainWindow()).sounds().player();
            QObject::connect(
                player, &ui::UiSoundPlayer::sourceChanged, player,
                [](const QUrl &source) {
                    if (source.isEmpty())
                        return;
                    std::printf("sound source %s\n", qPrintable(source.fileName()));
                    std::fflush(stdout);
                },
                Qt::DirectConnection);
            QObject::connect(
                player, &ui::UiSoundPlayer::playbackStateChanged, player,
                [](QMediaPlayer::PlaybackState state, const QUrl &source) {
                    if (state == QMediaPlayer::StoppedState && soundQuitting)
                        std::printf("sound stopped %s\n", qPrintable(source.fileName()));
                    else if (state == QMediaPlayer::PlayingState)
                        std::printf("sound %s\n", qPrintable(source.fileName()));
                    if (state == QMediaPlayer::PlayingState && source.fileName() == QLatin1String("manager.mp3"))
                        messageSoundStarting = true;
                    std::fflush(stdout);
                },
                Qt::DirectConnection);
            QObject::connect(
                player, &ui::UiSoundPlayer::mediaStatusChanged, player,
                [](QMediaPlayer::MediaStatus status, const QUrl &source) {
                    if (status != QMediaPlayer::EndOfMedia)
                        return;
                    std::printf("sound ended %s\n", qPrintable(source.fileName()));
                    std::fflush(stdout);
                },
                Qt::DirectConnection);
        }
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
            char buffer[64];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            const QByteArray line(buffer, int(qMax<ssize_t>(n, 0)));
            // A message comes in (its sound starts) as the pilot closes the window.
            if (line.contains("sound") && session->mainWindow()) {
                messageSoundStarting = false;
                emit ui::MainWindowProbe(*session->mainWindow()).messages().messageSoundRequested(
                    QStringLiteral("private"), 1);
                // The close comes as the sound thread starts it, where there is an output.
                if (qEnvironmentVariableIsSet("TARN_TEST_AUDIO_OUTPUT"))
                    (void)QTest::qWaitFor([] { return messageSoundStarting.load(); }, 10000);
            }
            if (line.contains("close") && session->mainWindow())
                session->mainWindow()->close();
            // The event loop ends without closing a window first, as
            // QCoreApplication::exit() ends it.
            if (line.contains("exit"))
                QCoreApplication::exit(0);
            if (n <= 0)
                input.setEnabled(false);
        });

        exitCode = QApplication::exec();
        quitting = true;
        soundQuitting = true;
        if (miniWindow) {
            std::printf("quitting, mini window shown: %d\n", int(miniWindowShown(*window)));
            std::fflush(stdout);
        }
        // As the program quits.
        QElapsedTimer quitClock;
        quitClock.start();
        session->quit();
        // The plugin's link closes on a thread of its own; the quit waits for
        // it, within its second.
        const bool budgetUsedUp = quitClock.elapsed() >= programQuitBudgetMs;
        // The push-to-talk key pressed as the process ends reaches no page.
        if (auto *ptt = window->findChild<input::PttService *>())
            emit ptt->activeChanged(true);
        quitting = false;
        soundQuitting = false;
        // The mini window's push-to-talk button and the voice page's connect,
        // used as the process ends: the voice client is gone.
        voicePage.setPtt(true);
        voicePage.setPtt(false);
        voicePage.connectToVoiceServer();
        std::printf("after the quit: main window shown %d, mini window shown %d\n", int(window->isVisible()),
                    int(miniWindowShown(*window)));
        std::printf("ended, plugin links still closing: %d%s\n",
                    simulator::xplane::XPlaneAdapter::pluginSocketsClosing(),
                    budgetUsedUp ? " (the quit's second used up)" : "");
        std::fflush(stdout);
        app::endProcess(exitCode);
    }
}

} // namespace

// The peers of one child: an FSD server with its login service, X-Plane and
// the plugin, and the child process itself, started against them.
struct QuitFixture {
    AlsaDeviceFixture alsa{AlsaDeviceFixture::Devices::None};
    // The child's audio output, when it has one.
    PulseServerFixture pulse;
    FakeFsdServer fsd;
    FakeXPlane xplane;
    FakePlugin plugin;
    FakeVoiceServer voice;
    QProcess child;
    QByteArray output;
    // Set for the child besides what start() sets.
    QProcessEnvironment extraEnvironment;
    // The child holds in its main window's end until the peers were looked at.
    bool holdAtWindowEnd = false;
    // Whether the session's end had reached the peers when the window ended.
    std::optional<bool> sessionEndedBeforeWindow;

    bool start(const QString &tag, const QString &fsdServer = {}, quint16 dnsPort = 0)
    {
        if (!fsd.listen() || !xplane.listen() || !voice.start())
            return false;
        FakeFsdServer::LoginService service;
        service.password = QStringLiteral("pw-secret");
        fsd.enableLoginService(service);
        xplane.setValue("sim/version/xplane_internal_version", 120001.0f);
        xplane.setValue("sim/flightmodel/position/latitude", 31.15f);
        xplane.setValue("sim/flightmodel/position/longitude", 121.8f);
        xplane.setStreaming(50);
        // Numbered, not named by the tag: a socket's path has little room.
        static int fixtures = 0;
        const QString pluginUrl = QStringLiteral("ipc://%1/quit-%2.ipc").arg(testDirectory()).arg(++fixtures);
        if (!plugin.listen(pluginUrl))
            return false;

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), makeEmptyDirectory(QStringLiteral("child-") + tag));
        environment.insert(QStringLiteral("TARN_FSD_SERVER"),
                           fsdServer.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(fsd.port()) : fsdServer);
        environment.insert(QStringLiteral("TARN_TEST_XPLANE_PORT"), QString::number(xplane.port()));
        environment.insert(QStringLiteral("TARN_TEST_PLUGIN_URL"), pluginUrl);
        environment.insert(QStringLiteral("TARN_VOICE_SERVER"),
                           QStringLiteral("127.0.0.1:%1:%2").arg(voice.tcpPort()).arg(voice.udpPort()));
        environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("tarn-no-such-server"));
        // No sound server but the fixture's, should a row start it.
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/tarn-no-such-server"));
        if (dnsPort)
            environment.insert(QStringLiteral("TARN_TEST_DNS_PORT"), QString::number(dnsPort));
        if (holdAtWindowEnd)
            environment.insert(QStringLiteral("TARN_TEST_HOLD_AT_WINDOW_END"), QStringLiteral("1"));
        environment.insert(extraEnvironment);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childArgument)});
        return child.waitForStarted();
    }

    // Waits, with this thread's events running (the peers live here), for
    // the child to print text.
    bool waitForOutput(const char *text, int timeoutMs = int(30000 * instrumentedSlowdown))
    {
        return QTest::qWaitFor([&] { return (output += child.readAllStandardOutput()).contains(text); }, timeoutMs);
    }

    // Asks the child to quit (then runs afterRequest) and measures until its
    // process has ended.
    qint64 quit(const QString &how, int signal, const std::function<void()> &afterRequest = {})
    {
        return quitBy(
            [&] {
                if (how == QLatin1String("signal"))
                    ::kill(pid_t(child.processId()), signal);
                else
                    child.write(how.toLatin1() + '\n');
            },
            afterRequest);
    }

    qint64 quitBy(const std::function<void()> &request, const std::function<void()> &afterRequest = {})
    {
        QElapsedTimer clock;
        qint64 endedAfter = -1;
        qint64 heldMs = 0;
        const QMetaObject::Connection ended =
            QObject::connect(&child, &QProcess::finished, &child, [&] { endedAfter = clock.elapsed(); });
        clock.start();
        request();
        if (afterRequest)
            afterRequest();
        (void)QTest::qWaitFor(
            [&] {
                if (holdAtWindowEnd && !sessionEndedBeforeWindow
                    && (output += child.readAllStandardOutput()).contains("main window ending")) {
                    // The child is held in the window's end: what it sent
                    // before is here or on its way, nothing after can come.
                    QElapsedTimer held;
                    held.start();
                    sessionEndedBeforeWindow = QTest::qWaitFor([&] { return sessionEndReachedThePeers(); }, 10000);
                    child.write("go\n");
                    heldMs = held.elapsed();
                }
                return endedAfter >= 0;
            },
            int(quitHangsMs + 5000));
        QObject::disconnect(ended);
        output += child.readAllStandardOutput();
        // The time the parent held the child is not the quit's.
        if (endedAfter >= 0)
            endedAfter -= heldMs;
        qInfo("quit took %lld ms", endedAfter);
        return endedAfter;
    }

    // The window reacts to the session's end with nothing: no sound is given
    // to the player, no page changes (the push-to-talk key pressed at the
    // end included).
    bool windowReactedToTheEnd() const
    {
        return output.contains("disconnect.mp3") || output.contains("page updated in the quit");
    }

    // "#DP" at the server, the plugin told of the disconnection and to clear its traffic.
    bool sessionEndReachedThePeers() const
    {
        return !fsd.receivedLines().filter(QRegularExpression(QStringLiteral("^#DPCCA123:"))).isEmpty()
               && plugin.count(QStringLiteral("DISCON")) >= 1 && plugin.count(QStringLiteral("DELALL")) >= 1;
    }

    // Checks after a quit with peers that take the last messages.
    void verifyOrderlyQuit(qint64 quitMs)
    {
        // The program may leave its windows to the process's end; one it
        // destroys goes after the session.
        if (sessionEndedBeforeWindow)
            QVERIFY2(*sessionEndedBeforeWindow, "the main window was destroyed before the session's end reached the peers");
        QVERIFY2(endedCleanly(), output.constData());
        QVERIFY2(quitMs >= 0 && quitMs < quitHangsMs, qPrintable(QStringLiteral("quit took %1 ms").arg(quitMs)));
        QVERIFY2(!windowReactedToTheEnd(), output.constData());
        QVERIFY2(output.contains("after the quit: main window shown 0, mini window shown 0"), output.constData());
        QVERIFY2(!output.contains("voice client reached in the quit"), output.constData());
        // The player is left as it is: a stop would wait for a sound still
        // starting. A sound that plays to its end in the quit stops there
        // by itself, as its end follows at once.
        QVERIFY2(!QString::fromLocal8Bit(output)
                      .remove(QRegularExpression(QStringLiteral("sound stopped (\\S+)\nsound ended \\1\n")))
                      .contains(QLatin1String("sound stopped")),
                 output.constData());
        QVERIFY2(pluginLinkClosed(), output.constData());
        verifySessionEndReachedThePeers();
    }

    bool endedCleanly() const
    {
        return child.state() == QProcess::NotRunning && child.exitStatus() == QProcess::NormalExit
               && child.exitCode() == 0 && output.contains("ended");
    }

    // The plugin's link was closed for good before the process went on to
    // end, unless the quit's second ran out first (a peer that did not take
    // its last messages, or a machine so busy that the close took longer).
    bool pluginLinkClosed() const
    {
        return output.contains("plugin links still closing: 0") || output.contains("(the quit's second used up)");
    }

    // The session's end as the peers saw it: "#DP" at the server, the plugin
    // told of the disconnection and then told to clear its traffic.
    void verifySessionEndReachedThePeers()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!fsd.receivedLines().filter(QRegularExpression(QStringLiteral("^#DPCCA123:"))).isEmpty(),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(plugin.count(QStringLiteral("DELALL")) >= 1, 5000);
        const QStringList types = plugin.types();
        const qsizetype discon = types.indexOf(QStringLiteral("DISCON"));
        QVERIFY2(discon >= 0 && discon < types.lastIndexOf(QStringLiteral("DELALL")), qPrintable(types.join(u' ')));
    }
};

class TestQuitWhileConnected : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The session's end reaches the peers before the main window is
    // destroyed. Without an audio output the player is never given a sound
    // (one that cannot start holds up every later stop for a second); with
    // one, the sounds play and none of them may hold the quit up: the window
    // is cut off from the session before it ends, so no disconnect sound
    // starts, and the player is never stopped, which would wait for a sound
    // still starting. Qt closes the windows when it is asked to quit; an
    // event loop that ends without that (exit()) finds them open, here with
    // the voice service connected and its mini window up: both windows go
    // out of sight, and the voice page does not follow its disconnect either.
    void quitEndsTheSession_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("audioOutput");
        QTest::addColumn<bool>("voiceMiniWindow");
        QTest::newRow("main window closed") << "close" << 0 << false << false;
        QTest::newRow("SIGTERM") << "signal" << int(SIGTERM) << false << false;
        QTest::newRow("SIGINT") << "signal" << int(SIGINT) << false << false;
        QTest::newRow("closed as a message sound is asked for") << "sound close" << 0 << false << false;
        QTest::newRow("main window closed, audio output") << "close" << 0 << true << false;
        QTest::newRow("SIGTERM, audio output") << "signal" << int(SIGTERM) << true << false;
        QTest::newRow("closed as a message sound starts, audio output") << "sound close" << 0 << true << false;
        QTest::newRow("loop ended, voice connected, its mini window shown") << "exit" << 0 << false << true;
    }

    void quitEndsTheSession()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        QFETCH(bool, audioOutput);
        QFETCH(bool, voiceMiniWindow);
        QuitFixture f;
        f.holdAtWindowEnd = true;
        if (voiceMiniWindow) {
            f.extraEnvironment.insert(QStringLiteral("TARN_TEST_VOICE"), QStringLiteral("1"));
            f.extraEnvironment.insert(QStringLiteral("TARN_TEST_MINI_WINDOW"), QStringLiteral("1"));
        }
        if (audioOutput) {
            QVERIFY2(f.pulse.start(), qPrintable(f.pulse.log()));
            f.extraEnvironment.insert(QStringLiteral("PULSE_SERVER"), f.pulse.server());
            f.extraEnvironment.insert(QStringLiteral("TARN_TEST_AUDIO_OUTPUT"), QStringLiteral("1"));
        }
        QVERIFY(f.start(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u',')));
        QVERIFY2(f.waitForOutput("ready"), f.output.constData());
        // With an output the pilot hears the connection made. The message
        // sound comes after it: a sound still starting when the next one
        // comes cuts it off, which takes time of its own.
        if (audioOutput)
            QVERIFY2(f.waitForOutput("sound connect.mp3"), f.output.constData());
        if (audioOutput && how.startsWith(QLatin1String("sound")))
            QVERIFY2(f.waitForOutput("sound ended connect.mp3"), f.output.constData());

        // A remote pilot in the simulator.
        f.fsd.sendLines({QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0"),
                         QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")});
        QTRY_COMPARE_WITH_TIMEOUT(f.plugin.count(QStringLiteral("ADD")), 1, 10000);
        // The simulator page counts it once the plugin has placed it.
        QVERIFY2(f.waitForOutput(QStringLiteral("traffic shown: 附近 1 个交通目标").toUtf8().constData()),
                 f.output.constData());
        QCOMPARE(f.plugin.count(QStringLiteral("DISCON")), 0);
        if (voiceMiniWindow) {
            QVERIFY2(f.output.contains("windows ") && f.output.contains("voice connected"), f.output.constData());
            QVERIFY(f.voice.hasClient());
        }
        QVERIFY(f.fsd.receivedLines().filter(QRegularExpression(QStringLiteral("^#DP"))).isEmpty());

        const qint64 quitMs = f.quit(how, signal);
        f.verifyOrderlyQuit(quitMs);
        if (QTest::currentTestFailed())
            return;
        if (voiceMiniWindow)
            QVERIFY2(f.output.contains("quitting, mini window shown: 1"), f.output.constData());
        if (!audioOutput)
            QVERIFY2(!f.output.contains("sound source"), f.output.constData());
        if (how.startsWith(QLatin1String("sound")) && audioOutput)
            QVERIFY2(f.output.contains("sound manager.mp3"), f.output.constData());
    }

#ifdef TARN_TEST_HAVE_OPENBOX
    // The voice mini window is a top-level window of its own. Closing the main
    // window through the window manager's close button still quits the whole
    // program the ordinary way, the mini window going out of sight with it at
    // once; also when the main window was minimised, after the mini window's
    // expand button brought it back (which must not quit), and with another
    // window of the program open, which keeps the program running unless the
    // close asks for the quit itself.
    void closeWithVoiceMiniWindowUnderOpenbox_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::addColumn<bool>("expand");
        QTest::addColumn<bool>("otherWindow");
        QTest::newRow("main window shown") << false << false << false;
        QTest::newRow("main window minimised") << true << false << false;
        QTest::newRow("minimised, brought back by the mini window") << true << true << false;
        QTest::newRow("another window open") << false << false << true;
    }

    void closeWithVoiceMiniWindowUnderOpenbox()
    {
        QFETCH(bool, minimise);
        QFETCH(bool, expand);
        QFETCH(bool, otherWindow);
        XvfbFixture xvfb;
        QVERIFY2(xvfb.start(20000, QSize(1280, 800)), qPrintable(xvfb.log()));
        OpenboxFixture openbox;
        QVERIFY2(openbox.start(), qPrintable(openbox.log()));

        QuitFixture f;
        f.holdAtWindowEnd = true;
        f.extraEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        f.extraEnvironment.insert(QStringLiteral("TARN_TEST_MINI_WINDOW"), QStringLiteral("1"));
        if (otherWindow)
            f.extraEnvironment.insert(QStringLiteral("TARN_TEST_OTHER_WINDOW"), QStringLiteral("1"));
        QVERIFY(f.start(QStringLiteral("openbox-%1").arg(QTest::currentDataTag()).replace(u' ', u'-').remove(u',')));
        QVERIFY2(f.waitForOutput("ready"), f.output.constData());
        const QRegularExpressionMatch windows =
            QRegularExpression(QStringLiteral("windows (\\d+) (\\d+) (-?\\d+) (-?\\d+)\n")).match(QString::fromLatin1(f.output));
        QVERIFY2(windows.hasMatch(), f.output.constData());
        const unsigned long mainWindow = windows.captured(1).toULong();
        const unsigned long miniWindow = windows.captured(2).toULong();
        const QPoint expandButton(windows.captured(3).toInt(), windows.captured(4).toInt());
        QVERIFY(OpenboxFixture::isViewable(mainWindow));
        QVERIFY(OpenboxFixture::isViewable(miniWindow));

        f.fsd.sendLines({QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0"),
                         QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")});
        QTRY_COMPARE_WITH_TIMEOUT(f.plugin.count(QStringLiteral("ADD")), 1, 10000);

        if (minimise) {
            OpenboxFixture::requestMinimise(mainWindow);
            QTRY_VERIFY_WITH_TIMEOUT(OpenboxFixture::isMinimised(mainWindow), 10000);
            // The pilot keeps the small window in sight.
            QVERIFY(OpenboxFixture::isViewable(miniWindow));
        }
        if (expand) {
            OpenboxFixture::click(expandButton);
            QTRY_VERIFY_WITH_TIMEOUT(!OpenboxFixture::isMinimised(mainWindow) && OpenboxFixture::isViewable(mainWindow),
                                     10000);
            QTRY_VERIFY_WITH_TIMEOUT(!OpenboxFixture::isViewable(miniWindow), 10000);
            // Back to the main window is not a quit.
            QCOMPARE(f.child.state(), QProcess::Running);
            QVERIFY(f.fsd.receivedLines().filter(QRegularExpression(QStringLiteral("^#DP"))).isEmpty());
        }

        const qint64 quitMs = f.quitBy([mainWindow] { OpenboxFixture::requestClose(mainWindow); });
        QVERIFY2(f.endedCleanly(), qPrintable(QString::fromLocal8Bit(f.output) + openbox.output()));
        // The mini window left with the main window, before the quit began.
        QVERIFY2(f.output.contains("quitting, mini window shown: 0"), f.output.constData());
        f.verifyOrderlyQuit(quitMs);
    }
#endif

    // The server has stopped reading: the client's answers pile up, and the
    // session's last line waits behind them when the quit comes. A server
    // that reads again within the quit's second gets it; one that never does
    // holds the quit up only for that second.
    void quitWithServerThatStoppedReading_data()
    {
        QTest::addColumn<bool>("readAgain");
        QTest::newRow("reads again once the quit begins") << true;
        QTest::newRow("never reads again") << false;
    }

    void quitWithServerThatStoppedReading()
    {
        QFETCH(bool, readAgain);
        QuitFixture f;
        QVERIFY(f.start(readAgain ? QStringLiteral("reads-again") : QStringLiteral("never-reads")));
        QVERIFY2(f.waitForOutput("ready"), f.output.constData());
        f.fsd.sendLines({QStringLiteral("@N:CES5301:2000:1:31.2:121.3:3000:250:0:0"),
                         QStringLiteral("#SBCES5301:CCA123:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")});
        QTRY_COMPARE_WITH_TIMEOUT(f.plugin.count(QStringLiteral("ADD")), 1, 10000);

        f.fsd.setReadingPaused(true);
        f.fsd.sendLines(floodLines());
        QVERIFY2(f.waitForOutput("flooded"), f.output.constData());

        const qint64 quitMs = f.quit(QStringLiteral("signal"), SIGTERM, [&f, readAgain] {
            if (readAgain)
                f.fsd.setReadingPaused(false);
        });
        QVERIFY2(f.endedCleanly(), f.output.constData());
        QVERIFY2(quitMs >= 0 && quitMs < quitHangsMs, qPrintable(QStringLiteral("quit took %1 ms").arg(quitMs)));
        f.fsd.setReadingPaused(false);
        if (readAgain) {
            QVERIFY2(f.pluginLinkClosed(), f.output.constData());
            f.verifySessionEndReachedThePeers();
        }
        else
            QTRY_VERIFY_WITH_TIMEOUT(f.plugin.count(QStringLiteral("DELALL")) >= 1, 5000);
    }

    // A quit while the FSD server's name is looked up, from a name server
    // that never answers: the lookup is abandoned, the process ends at once.
    void quitDuringNameLookup()
    {
        FakeNameServer names(FakeNameServer::Transport::Udp); // answers nothing it has no record of
        QVERIFY(names.udpPort() != 0);
        QuitFixture f;
        QVERIFY(f.start(QStringLiteral("lookup"), QStringLiteral("fsd.tarn-quit.test:6809"), names.udpPort()));
        QTRY_COMPARE_WITH_TIMEOUT(names.waitingHosts().value(0), QStringLiteral("fsd.tarn-quit.test"),
                                  int(30000 * instrumentedSlowdown));

        const qint64 quitMs = f.quit(QStringLiteral("signal"), SIGTERM);
        QVERIFY2(f.endedCleanly(), f.output.constData());
        QVERIFY2(quitMs >= 0 && quitMs < quitHangsMs, qPrintable(QStringLiteral("quit took %1 ms").arg(quitMs)));
        QVERIFY(f.fsd.receivedLines().isEmpty());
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

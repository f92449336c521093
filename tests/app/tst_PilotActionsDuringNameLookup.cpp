// What a pilot does while the FSD server's name is still being looked up:
// the real main window and its QML pages under the session lifecycle, a real
// click on the server page's connect button (or a change of server ordered by
// the server), a look-up that waits until the test answers it, and a logout,
// another section, the mode selection, closing the window or quitting during
// that wait. Each row runs in a process of its own (this binary again), so a
// row that aborts fails alone and shows its output.

#include "app/SessionLifecycle.h"
#include "manager/NetworkManager.h"
#include "manager/SessionFixture.h"
#include "peers/FakeFsdServer.h"
#include "peers/FakeNameServer.h"
#include "peers/FakeSimulator.h"
#include "peers/ScopedEnvironment.h"
#include "peers/TestSupport.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindowProbe.h"
#include "ui/UiTestSupport.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>

using namespace tarn;
using namespace tarn::test;
using app::SessionLifecycle;
using ui::MainWindowProbe;

namespace {

constexpr char childVariable[] = "TARN_TEST_ROW_IN_CHILD";
constexpr int kTimeout = 10000;
const QString fsdHost = QStringLiteral("fsd.tarn.test");
const QString nextHost = QStringLiteral("next.tarn.test");
const QString brokenOff = QStringLiteral("Disconnected from network.");

bool inChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

QQuickItem *findItem(QQuickView *view, const QString &name)
{
    QQuickItem *root = view ? view->rootObject() : nullptr;
    return root ? root->findChild<QQuickItem *>(name) : nullptr;
}

// A real mouse click in the middle of the named item, once it is laid out.
bool click(QQuickView *view, const QString &name)
{
    QQuickItem *target = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            target = findItem(view, name);
            return target && target->isVisible() && target->isEnabled() && target->width() > 0 && target->height() > 0;
        },
        kTimeout);
    if (!shown) {
        qWarning("no item %s to click", qPrintable(name));
        return false;
    }
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

QString pageShown(QQuickView *view)
{
    QQuickItem *root = findItem(view, QStringLiteral("rootLoader"));
    QQuickItem *page = root ? root->property("item").value<QQuickItem *>() : nullptr;
    if (!page || page->objectName() != QLatin1String("mainDashboard"))
        return page ? page->objectName() : QString();
    QQuickItem *section = findItem(view, QStringLiteral("pageLoader"));
    QQuickItem *item = section ? section->property("item").value<QQuickItem *>() : nullptr;
    return item ? QString::fromLatin1(item->metaObject()->className()).section(QLatin1Char('_'), 0, 0) : QString();
}

} // namespace

class TestPilotActionsDuringNameLookup : public QObject {
    Q_OBJECT

    // One signed-in program: login window, session lifecycle, main window.
    struct Program {
        // Declared first, gone last: ending the session still posts notices.
        QStringList notices;
        FakeFsdServer fsd;
        FakeNameServer names;
        ScopedEnvironment environment;
        ui::LoginWindow login;
        std::optional<SessionLifecycle> session;
        QPointer<ui::MainWindow> window;
        QPointer<manager::NetworkManager> manager;

        QQuickView *view() const { return window ? MainWindowProbe(*window).view() : nullptr; }
        MainWindowProbe probe() const { return MainWindowProbe(*window); }
        QString serverStatus() const { return window ? probe().serverPage().serverStatusText() : QString(); }
    };

    // Signs in, chooses MSFS (a recording bridge) and fills the server page for an observer.
    bool start(Program &p)
    {
        if (!p.fsd.listen())
            return false;
        FakeFsdServer::LoginService service;
        service.password = QStringLiteral("pw-secret");
        p.fsd.enableLoginService(service);
        p.environment.set("TARN_FSD_SERVER", QStringLiteral("%1:%2").arg(fsdHost).arg(p.fsd.port()).toUtf8());
        auto factory = [] {
            return std::shared_ptr<simulator::Simulator>(new FakeSimulator, app::DeferredDelete{});
        };
        p.session.emplace(p.login, factory, factory);
        p.login.show();
        emit p.login.loginSuccess();
        p.window = p.session->mainWindow();
        p.manager = p.session->networkManager().get();
        if (!p.window || !p.manager)
            return false;
        connect(p.manager, &manager::NetworkManager::notificationPosted, this,
                [&p](const QString &text) { p.notices.append(text); });
        if (!QTest::qWaitForWindowExposed(p.view()) || !click(p.view(), QStringLiteral("msfsCard")))
            return false;
        if (!click(p.view(), QStringLiteral("menu_server")))
            return false;
        p.probe().serverPage().setCallsign(QStringLiteral("OBS_1"));
        p.probe().serverPage().setObserverMode(true);
        return QTest::qWaitFor([&p] { return pageShown(p.view()) == QLatin1String("ServerPage"); }, kTimeout);
    }

    // Connects from the server page and waits for the login to complete.
    bool connectFromServerPage(Program &p)
    {
        p.names.setRecord(fsdHost, QStringLiteral("127.0.0.1"));
        const int logins = p.fsd.acceptedLogins();
        if (!click(p.view(), QStringLiteral("connectButton")))
            return false;
        if (QTest::qWaitFor([&] { return p.serverStatus() == QStringLiteral("已连接") && p.fsd.acceptedLogins() > logins; },
                            kTimeout))
            return true;
        qWarning().noquote() << "not connected:" << p.serverStatus() << "\nnotices:" << p.notices.join(u'\n')
                             << "\nserver received:" << p.fsd.receivedLines().join(u'\n');
        return false;
    }

    // Runs action once, inside the wait for host's look-up.
    void duringLookupOf(Program &p, const QString &host, std::function<void()> action)
    {
        auto done = std::make_shared<bool>(false);
        connect(&p.names, &FakeNameServer::lookupStarted, this, [done, host, action](const QString &started) {
            if (started != host || std::exchange(*done, true))
                return;
            qInfo("lookup of %s waiting: the pilot acts", qPrintable(host));
            action();
        });
    }

    // This row again, in a child process of its own.
    void runInChild()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        // A sanitizer prints its own report and stack; Qt Test's debugger
        // dump of a crash would hang under the sanitizer's preload.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")) || environment.contains(QStringLiteral("TSAN_OPTIONS")))
            environment.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        const QString folder = makeEmptyDirectory(QStringLiteral("row-") + QString(tag).replace(u' ', u'_'));
        environment.insert(QStringLiteral("TMPDIR"), folder);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("%1:%2").arg(QString::fromLatin1(QTest::currentTestFunction()), tag)});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        const bool finished = child.waitForFinished(300000);
        if (!finished)
            child.kill();
        const QByteArray output = child.readAll();
        const bool passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
            && output.contains("Totals: 3 passed, 0 failed");
        if (!passed) {
            // In full: a failure message would be cut short, an abort's reason comes last.
            std::fprintf(stderr, "---- the row's own process ----\n%s\n---- end of the row's process ----\n",
                         output.constData());
        }
        QVERIFY2(finished, "the row's process did not end");
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, "the row's process crashed or aborted (output above)");
        QVERIFY2(passed, qPrintable(QStringLiteral("the row's process failed with exit code %1 (output above)")
                                        .arg(child.exitCode())));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!inChild())
            return;
        sessionEnvironment();
        QVERIFY(signInToBackend());
    }

    void init()
    {
        if (inChild())
            failOnQmlWarnings();
    }

    void pilotActionDuringLookup_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("changeOfServer");
        for (const char *action : {"logout", "section", "mode selection", "window close", "quit", "abort"})
            QTest::addRow("connect - %s", action) << QString::fromLatin1(action) << false;
        for (const char *action : {"logout", "mode selection", "window close", "quit"})
            QTest::addRow("change of server - %s", action) << QString::fromLatin1(action) << true;
    }

    void pilotActionDuringLookup()
    {
        if (!inChild()) {
            runInChild();
            return;
        }
        QFETCH(QString, action);
        QFETCH(bool, changeOfServer);
        Program p;
        QVERIFY(start(p));
        if (changeOfServer)
            QVERIFY(connectFromServerPage(p));
        const QString host = changeOfServer ? nextHost : fsdHost;
        const qsizetype mark = p.fsd.receivedCount();
        const int clients = p.fsd.clientCount();
        // Quitting and closing the last window end the application's event
        // loop: those rows run under it, as the program does.
        const bool endsProgram = action == QLatin1String("window close") || action == QLatin1String("quit");

        QPointer<QQuickItem> connectButton;
        duringLookupOf(p, host, [&] {
            connectButton = findItem(p.view(), QStringLiteral("connectButton"));
            if (!changeOfServer) {
                // From the click on, the page says so and offers the abort.
                QCOMPARE(p.serverStatus(), QStringLiteral("连接中..."));
                QCOMPARE(p.probe().dashboard().serverStatusText(), QStringLiteral("连接中..."));
                QVERIFY(connectButton && connectButton->isEnabled());
                QCOMPARE(connectButton->property("text").toString(), QStringLiteral("中断连接"));
            }
            if (action == QLatin1String("logout")) {
                // The signal the mode selection's "退出登录" raises.
                QMetaObject::invokeMethod(p.view()->rootObject(), "logoutRequested");
            } else if (action == QLatin1String("section")) {
                QVERIFY(click(p.view(), QStringLiteral("menu_messages")));
                // The server page goes before the name is answered.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QVERIFY(!connectButton);
                QTimer::singleShot(0, &p.names, [&p] { p.names.answer(fsdHost, QStringLiteral("127.0.0.1")); });
            } else if (action == QLatin1String("mode selection")) {
                QVERIFY(click(p.view(), QStringLiteral("modeButton")));
            } else if (action == QLatin1String("abort")) {
                QVERIFY(click(p.view(), QStringLiteral("connectButton")));
            } else if (action == QLatin1String("window close")) {
                QVERIFY(p.window->close());
            } else {
                QCoreApplication::quit();
            }
        });
        auto trigger = [&] {
            if (changeOfServer)
                p.fsd.sendLine(QStringLiteral("$XXSERVER:OBS_1:%1").arg(nextHost));
            else
                QVERIFY(click(p.view(), QStringLiteral("connectButton")));
        };

        if (endsProgram) {
            QTimer::singleShot(0, this, trigger);
            QTimer watchdog;
            watchdog.setSingleShot(true);
            connect(&watchdog, &QTimer::timeout, this, [] { QCoreApplication::exit(3); });
            watchdog.start(60000);
            QCOMPARE(QApplication::exec(), 0);
            QCOMPARE(p.names.waitingHosts(), QStringList{});
            QVERIFY(p.window); // the program's end releases the session, as below
            if (!changeOfServer) {
                QVERIFY2(p.notices.contains(brokenOff), qPrintable(p.notices.join(u'\n')));
                QCOMPARE(p.fsd.clientCount(), 0);
            }
            p.session.reset();
            QVERIFY(!p.window && !p.manager);
            return;
        }

        trigger();
        if (action == QLatin1String("logout")) {
            QTRY_VERIFY_WITH_TIMEOUT(p.login.isVisible(), kTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(!p.window && !p.manager, kTimeout);
            QVERIFY(!p.session->mainWindow());
            QVERIFY2(p.notices.contains(brokenOff), qPrintable(p.notices.join(u'\n')));
            QCOMPARE(p.names.waitingHosts(), QStringList{});
            if (changeOfServer)
                QVERIFY(!p.fsd.waitForLine(QStringLiteral("#DAOBS_1:"), kTimeout, mark).isEmpty());
            else
                QCOMPARE(p.fsd.clientCount(), 0);
            return;
        }

        if (action == QLatin1String("abort")) {
            // The attempt ends as a disconnect does, and the page offers the connect again.
            QTRY_VERIFY_WITH_TIMEOUT(p.notices.contains(brokenOff), kTimeout);
            QCOMPARE(p.names.waitingHosts(), QStringList{});
            QCOMPARE(p.fsd.clientCount(), 0);
            QCOMPARE(p.manager->sessionState(), manager::NetworkManager::Idle);
            QTRY_COMPARE_WITH_TIMEOUT(p.serverStatus(), QStringLiteral("已断开"), kTimeout);
            QCOMPARE(p.probe().dashboard().serverStatusText(), QStringLiteral("已断开"));
            QTRY_COMPARE_WITH_TIMEOUT(connectButton->property("text").toString(), QStringLiteral("连接服务器"), kTimeout);
            for (const QString &notice : std::as_const(p.notices))
                QVERIFY2(!notice.startsWith(QLatin1String("Already connected")), qPrintable(notice));
        } else if (action == QLatin1String("mode selection")) {
            QTRY_COMPARE_WITH_TIMEOUT(pageShown(p.view()), QStringLiteral("modeSelection"), kTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(p.notices.contains(brokenOff), kTimeout);
            QCOMPARE(p.names.waitingHosts(), QStringList{});
            QCOMPARE(p.fsd.clientCount(), clients);
            QCOMPARE(p.manager->sessionState(), manager::NetworkManager::Idle);
            // The window goes on: back to the dashboard and its server page.
            QVERIFY(click(p.view(), QStringLiteral("msfsCard")));
            QVERIFY(click(p.view(), QStringLiteral("menu_server")));
        } else {
            // Another section: the attempt goes on and completes.
            QTRY_COMPARE_WITH_TIMEOUT(pageShown(p.view()), QStringLiteral("MessagesPage"), kTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(p.probe().dashboard().serverStatusText(), QStringLiteral("已连接"), kTimeout);
            QVERIFY2(!p.notices.contains(brokenOff), qPrintable(p.notices.join(u'\n')));
            QVERIFY(click(p.view(), QStringLiteral("menu_server")));
            QTRY_COMPARE_WITH_TIMEOUT(findItem(p.view(), QStringLiteral("connectButton"))->property("text").toString(),
                                      QStringLiteral("断开服务器"), kTimeout);
            QVERIFY(click(p.view(), QStringLiteral("connectButton")));
            QTRY_COMPARE_WITH_TIMEOUT(p.serverStatus(), QStringLiteral("已断开"), kTimeout);
        }
        QTRY_COMPARE_WITH_TIMEOUT(pageShown(p.view()), QStringLiteral("ServerPage"), kTimeout);
        QVERIFY(connectFromServerPage(p));
    }
};

QTEST_MAIN(TestPilotActionsDuringNameLookup)
#include "tst_PilotActionsDuringNameLookup.moc"

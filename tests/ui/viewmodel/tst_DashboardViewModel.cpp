// Dashboard view model: initial values, change-only notification, the log and
// the request slots.
#include "peers/SignalRecorder.h"
#include "ui/viewmodel/DashboardViewModel.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using tarn::test::SignalRecorder;
using tarn::ui::DashboardViewModel;

class tst_DashboardViewModel : public QObject {
    Q_OBJECT

private slots:
    void initialValues();
    void changeOnlyNotification();
    void flightDataNaNIsAChange();
    void listsAndLog();
    void requests();
};

void tst_DashboardViewModel::initialValues()
{
    DashboardViewModel vm;
    const QVariantMap expected{
        {"username", "游客"},        {"callsign", "--"},       {"rating", "--"},
        {"cid", "--"},               {"pilotTime", "0小时 0分"}, {"atcTime", "0小时 0分"},
        {"avatarUrl", ""},           {"currentMode", "NONE"},  {"simulatorConnected", false},
        {"simulatorStatusText", "未连接"}, {"serverConnected", false}, {"serverStatusText", "未连接"},
        {"latitude", 0.0},           {"longitude", 0.0},       {"altitude", 0.0},
        {"heading", 0.0},            {"groundSpeed", 0.0},     {"serverLog", ""},
        {"recentFlights", QVariantList()}, {"pilotLeaderboard", QVariantList()}, {"atcLeaderboard", QVariantList()},
    };
    QCOMPARE(vm.metaObject()->propertyCount() - vm.metaObject()->propertyOffset(), int(expected.size()));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(vm.property(it.key().toLatin1()), it.value());
}

void tst_DashboardViewModel::changeOnlyNotification()
{
    DashboardViewModel vm;
    SignalRecorder signals_(&vm);

    const QStringList info{"Ann", "ANN1", "3", "1001", "1小时 2分", "0小时 5分", "http://a/x.png"};
    vm.setUserInfo(info[0], info[1], info[2], info[3], info[4], info[5], info[6]);
    vm.setUserInfo(info[0], info[1], info[2], info[3], info[4], info[5], info[6]);
    QCOMPARE(signals_.take(), QStringList{"userInfoChanged"});
    QCOMPARE(vm.avatarUrl(), info[6]);

    vm.setCurrentMode(" msfs");
    vm.setCurrentMode(" msfs");
    QCOMPARE(vm.currentMode(), QStringLiteral(" msfs")); // stored as given
    QCOMPARE(signals_.take(), QStringList{"currentModeChanged"});

    vm.setSimulatorState(false, "连接中...");
    vm.setSimulatorState(false, "连接中...");
    vm.setSimulatorState(true, "连接中...");
    vm.setServerState(true, "已连接");
    vm.setServerState(true, "已连接");
    QCOMPARE(signals_.take(), (QStringList{"simulatorStateChanged", "simulatorStateChanged", "serverStateChanged"}));

    vm.setFlightData(1, 2, 3, 4, 5);
    vm.setFlightData(1, 2, 3, 4, 5);
    vm.setFlightData(1, 2, 3, 4, 6);
    QCOMPARE(signals_.take(), (QStringList{"flightDataChanged", "flightDataChanged"}));
    QCOMPARE(vm.groundSpeed(), 6.0);
}

void tst_DashboardViewModel::flightDataNaNIsAChange()
{
    DashboardViewModel vm;
    QSignalSpy spy(&vm, &DashboardViewModel::flightDataChanged);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    vm.setFlightData(nan, 0, 0, 0, 0);
    vm.setFlightData(nan, 0, 0, 0, 0);
    QCOMPARE(spy.size(), 2);
}

void tst_DashboardViewModel::listsAndLog()
{
    DashboardViewModel vm;
    SignalRecorder signals_(&vm);
    const QVariantList flights{QVariantMap{{"callsign", "CES1"}, {"detail", "x"}, {"duration", "1h"}}};
    vm.setRecentFlights(flights);
    vm.setRecentFlights(flights);
    vm.setLeaderboards({}, {});
    vm.setLeaderboards({}, {});
    QCOMPARE(signals_.take(), (QStringList{"recentFlightsChanged", "leaderboardChanged", "leaderboardChanged"}));

    vm.appendServerLog("one");
    vm.appendServerLog("%1 two");
    vm.appendServerLog("");
    QCOMPARE(signals_.take(), (QStringList{"serverLogChanged", "serverLogChanged", "serverLogChanged"}));
    static const QRegularExpression format("^(\\[\\d\\d:\\d\\d:\\d\\d\\] one\\n)(\\[\\d\\d:\\d\\d:\\d\\d\\] %1 two\\n)"
                                           "(\\[\\d\\d:\\d\\d:\\d\\d\\] \\n)$");
    QVERIFY2(format.match(vm.serverLog()).hasMatch(), qPrintable(vm.serverLog()));
}

void tst_DashboardViewModel::requests()
{
    DashboardViewModel vm;
    QSignalSpy mode(&vm, &DashboardViewModel::modeChangedRequest);
    QSignalSpy connect(&vm, &DashboardViewModel::serverConnectRequest);
    QSignalSpy disconnect(&vm, &DashboardViewModel::serverDisconnectRequest);
    QSignalSpy reconnect(&vm, &DashboardViewModel::simulatorReconnectRequest);
    SignalRecorder signals_(&vm);

    // Called the way QML calls them.
    QVERIFY(QMetaObject::invokeMethod(&vm, "requestModeChange", Q_ARG(QString, "xplane")));
    QVERIFY(QMetaObject::invokeMethod(&vm, "requestServerConnect", Q_ARG(QString, "ces2352"), Q_ARG(QString, "a320"),
                                      Q_ARG(QString, ""), Q_ARG(bool, true)));
    QVERIFY(QMetaObject::invokeMethod(&vm, "requestServerDisconnect"));
    QVERIFY(QMetaObject::invokeMethod(&vm, "requestSimulatorReconnect"));
    QCOMPARE(mode.at(0).at(0).toString(), QStringLiteral("xplane"));
    QCOMPARE(connect.at(0), (QVariantList{"ces2352", "a320", "", true}));
    QCOMPARE(disconnect.size(), 1);
    QCOMPARE(reconnect.size(), 1);
    // Nothing stored, nothing else emitted.
    QCOMPARE(signals_.take(), (QStringList{"serverDisconnectRequest", "simulatorReconnectRequest"}));
    QCOMPARE(vm.currentMode(), QStringLiteral("NONE"));
}

QTEST_GUILESS_MAIN(tst_DashboardViewModel)
#include "tst_DashboardViewModel.moc"

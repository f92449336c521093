// The network session's hot paths: the raw session log, the own position
// reports, and incoming traffic through the registry.

#include "core/AppConfig.h"
#include "manager/AircraftManager.h"
#include "manager/ControllerManager.h"
#include "manager/NetworkManager.h"
#include "manager/UserAircraftManager.h"
#include "manager/NetworkManagerProbe.h"
#include "peers/FakeFsdServer.h"
#include "peers/FakeSimulator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using tarn::manager::NetworkManager;
using tarn::manager::NetworkManagerProbe;

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

tarn::model::UserAircraftData sample(int n)
{
    tarn::model::UserAircraftData d;
    d.latitude = 31.15 + n * 0.0001;
    d.longitude = 121.8;
    d.altitudeMslM = 1200.0;
    d.altitudeAglM = 1190.0;
    d.groundSpeed = 250.0;
    d.latitudeVelocity = 100.0;
    d.headingVelocity = 0.01;
    return d;
}

// A pilot session logged in to a local fake server.
struct LiveSession {
    LiveSession()
    {
        server.listen();
        tarn::test::FakeFsdServer::LoginService login;
        login.password = QStringLiteral("pw-secret");
        server.enableLoginService(login);
        manager = std::make_unique<NetworkManager>();
        manager->setServerAddress({QStringLiteral("127.0.0.1"), server.port()});
        simulator = std::make_shared<tarn::test::FakeSimulator>();
        manager->setSimulator(simulator);
        for (int n = 1; n <= 3; ++n)
            emit simulator->userAircraftDataChanged(sample(n));
        bool connected = false;
        QObject::connect(manager.get(), &NetworkManager::networkConnected, [&connected] { connected = true; });
        manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false);
        waitUntil([&] { return connected; });
    }

    tarn::test::FakeFsdServer server;
    std::unique_ptr<NetworkManager> manager;
    std::shared_ptr<tarn::test::FakeSimulator> simulator;
};

// One received line into the session log. The log is flushed every 10,000
// lines: the session flushes once a second, so at 10,000 lines/s this is its
// flush policy at that rate.
void sessionLogReceivedLine(benchmark::State &state)
{
    NetworkManager manager;
    NetworkManagerProbe probe(manager);
    const QString line = QStringLiteral("@N:DLH123:2000:1:50.033333:8.570556:35000:450:4232052736:-150\r\n");
    qint64 lines = 0;
    for (auto _ : state) {
        emit probe.fsdClient().raiseRawDataReceived(line);
        if (++lines % 10000 == 0)
            probe.flushSessionLog();
    }
    probe.flushSessionLog();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sessionLogReceivedLine);

// One sent "#AP" line: the credential is found by position and masked.
void sessionLogSentLogin(benchmark::State &state)
{
    NetworkManager manager;
    NetworkManagerProbe probe(manager);
    const QString line = QStringLiteral("#APCCA123:SERVER:1234567:pw-secret:1:9:1:Li Lei ZSPD\r\n");
    qint64 lines = 0;
    for (auto _ : state) {
        emit probe.fsdClient().raiseRawDataSent(line);
        if (++lines % 10000 == 0)
            probe.flushSessionLog();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sessionLogSentLogin);

// Drains what the client wrote, outside the timing, so socket buffers stay small.
void drain(benchmark::State &state, qint64 i)
{
    if (i % 1000 != 0)
        return;
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
}

// One "@" report built from the held simulator sample and written to the socket
// (and the session log).
void slowPositionReport(benchmark::State &state)
{
    LiveSession session;
    NetworkManagerProbe probe(*session.manager);
    qint64 i = 0;
    for (auto _ : state) {
        probe.sendPositionReport();
        drain(state, ++i);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(slowPositionReport);

// A fresh simulator sample, then one fast "^" report from it.
void sampleThenFastReport(benchmark::State &state)
{
    LiveSession session;
    NetworkManagerProbe probe(*session.manager);
    qint64 i = 0;
    for (auto _ : state) {
        emit session.simulator->userAircraftDataChanged(sample(int(i % 2)));
        probe.sendFastPositionReport(0);
        drain(state, ++i);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sampleThenFastReport);

// One incoming "@" line through framing, parsing, the registry (300 known
// pilots, all in the simulator) and the signals, into the fake simulator.
void incomingPositionAt300Pilots(benchmark::State &state)
{
    LiveSession session;
    NetworkManagerProbe probe(*session.manager);
    tarn::fsd::FsdClient &client = probe.fsdClient();
    QStringList lines;
    for (int i = 0; i < 300; ++i) {
        const QString callsign = QStringLiteral("CES%1").arg(1000 + i);
        client.processData(QStringLiteral("#SB%1:CCA123:PI:GEN:EQUIPMENT=A320\r\n").arg(callsign));
        lines.append(QStringLiteral("@N:%1:2000:1:31.%2:121.3:3000:250:4232052736:-150\r\n").arg(callsign).arg(i));
    }
    qint64 positions = 0;
    QObject::connect(session.manager.get(), &NetworkManager::slowPositionUpdateReceived, [&] { ++positions; });
    qint64 i = 0;
    for (auto _ : state) {
        client.processData(lines.at(int(i % lines.size())));
        if (++i % 1000 == 0) {
            state.PauseTiming();
            session.simulator->clearCalls(); // the fake keeps every call
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(positions);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(incomingPositionAt300Pilots);

// One second of traffic from 1000 remote pilots (a position every 5 s and
// fast positions at 5 Hz each: 200 "@" and 5000 "^" lines) through the FSD
// client, the network manager and the traffic managers into the simulator.
// Target: well under 100 ms of CPU per iteration (10 % of a core).
void oneSecondOf1000Pilots(benchmark::State &state)
{
    LiveSession session;
    tarn::manager::AircraftManager aircraft(std::shared_ptr<NetworkManager>(session.manager.get(), [](NetworkManager *) {}));
    tarn::manager::UserAircraftManager own(std::shared_ptr<NetworkManager>(session.manager.get(), [](NetworkManager *) {}));
    tarn::manager::ControllerManager controllers(
        std::shared_ptr<NetworkManager>(session.manager.get(), [](NetworkManager *) {}));
    emit session.manager->simulatorChanged(); // the managers take the bound simulator
    NetworkManagerProbe probe(*session.manager);
    tarn::fsd::FsdClient &client = probe.fsdClient();
    const QString config = QStringLiteral(
        "{\"config\":{\"gear_down\":true,\"is_full_data\":true,\"lights\":{\"beacon_on\":true},\"on_ground\":false}}");
    QStringList slow;
    QStringList fast;
    for (int i = 0; i < 1000; ++i) {
        const QString callsign = QStringLiteral("P%1").arg(10000 + i);
        client.processData(QStringLiteral("@N:%1:2000:1:31.%2:121.3:30000:450:4232052736:-150\r\n").arg(callsign).arg(i));
        client.processData(QStringLiteral("#SB%1:CCA123:PI:GEN:EQUIPMENT=A320\r\n").arg(callsign));
        client.processData(QStringLiteral("$CQ%1:CCA123:ACC:%2\r\n").arg(callsign, config));
        slow.append(QStringLiteral("@N:%1:2000:1:31.%2:121.3:30000:450:4232052736:-150\r\n").arg(callsign).arg(i));
        fast.append(QStringLiteral("^%1:31.%2:121.3:30000.00:29990.00:4232052736:120.0:0.5:80.0:0.0:0.001:0.0:0.00\r\n")
                        .arg(callsign)
                        .arg(i));
    }
    QCoreApplication::processEvents();
    session.simulator->clearCalls();
    qint64 tick = 0;
    for (auto _ : state) {
        // 5 fast positions per pilot, and the fifth of the pilots whose slow report is due.
        for (int round = 0; round < 5; ++round) {
            for (const QString &line : std::as_const(fast))
                client.processData(line);
            for (int i = int(tick % 5) * 200 + round * 40, end = i + 40; i < end; ++i)
                client.processData(slow.at(i));
        }
        ++tick;
        state.PauseTiming();
        session.simulator->clearCalls();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["cpu_seconds_per_traffic_second"] = benchmark::Counter(double(state.iterations()),
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(oneSecondOf1000Pilots)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The controller sweep over 200 stations, each handed to the simulator.
void controllerSweep200(benchmark::State &state)
{
    auto manager = std::make_shared<NetworkManager>();
    tarn::manager::ControllerManager controllers(manager);
    auto simulator = std::make_shared<tarn::test::FakeSimulator>();
    manager->setSimulator(simulator);
    for (int i = 0; i < 200; ++i)
        emit manager->controllerUpdateReceived(QStringLiteral("ST%1_CTR").arg(i), 118000 + 25 * i, 31.0 + i * 0.01, 121.0);
    tarn::model::RadioStackState radios;
    radios.com1Frequency = 118000 + 25 * 150;
    radios.com2Frequency = 121500;
    emit simulator->radioStackStateChanged(radios);
    qint64 i = 0;
    for (auto _ : state) {
        controllers.sweepControllers();
        if (++i % 1000 == 0) {
            state.PauseTiming();
            simulator->clearCalls();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(controllerSweep200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    QTemporaryDir folder;
    tarn::AppConfig::setApplicationDirectoryOverride(folder.path());
    tarn::AppConfig::instance().set(tarn::settingKeys::authVatsim, false);
    // The network id and password of a pilot who signed in earlier.
    tarn::AppConfig::instance().set(tarn::settingKeys::authUsername, QStringLiteral("1234567"));
    tarn::AppConfig::instance().set(tarn::settingKeys::authPassword, QStringLiteral("pw-secret"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

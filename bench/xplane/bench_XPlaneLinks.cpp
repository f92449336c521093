// The X-Plane bridge's hot paths: one full dataref reply applied to the own-
// aircraft records, one position message packed and handed to nng, and the
// own-aircraft emission tick with nothing changed.
// allocs_per_op counts heap allocations per iteration.

#include "core/AppConfig.h"
#include "core/Clock.h"
#include "model/RemoteAircraft.h"
#include "model/VelocityVector.h"
#include "peers/FakeXPlane.h"
#include "simulator/xplane/XPlaneAdapter.h"
#include "simulator/xplane/XPlaneTestAccess.h"

#include "common/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>

namespace {

using tarn::simulator::xplane::XPlaneAdapter;

tarn::simulator::xplane::XPlaneAdapter *g_adapter = nullptr;

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

void countAllocations(benchmark::State &state, long long before)
{
    state.counters["allocs_per_op"] =
        benchmark::Counter(double(tarn::bench::allocationCount() - before) / double(state.iterations()));
}

// All 53 subscribed values in one datagram, as X-Plane sends them.
void BM_ApplyFullReply(benchmark::State &state)
{
    QList<tarn::test::FakeXPlane::Record> records;
    for (quint32 index = 0; index < 53; ++index)
        records.append({index, float(index) * 1.5f});
    const QByteArray datagram = tarn::test::FakeXPlane::reply(records);
    const QHostAddress sender(QHostAddress::LocalHost);
    const long long before = tarn::bench::allocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(g_adapter->applyRrefReply(sender, datagram.constData(), datagram.size()));
    countAllocations(state, before);
}
BENCHMARK(BM_ApplyFullReply);

tarn::model::RemoteAircraft sampleAircraft()
{
    tarn::model::RemoteAircraft aircraft;
    aircraft.callsign = QStringLiteral("DLH123");
    aircraft.visualState = {50.03, 8.57, 35000.0, 0.0, 1.5, 270.0, -2.0, 0.0};
    aircraft.groundSpeed = 450.0;
    return aircraft;
}

void BM_SendPosition(benchmark::State &state)
{
    const tarn::model::RemoteAircraft aircraft = sampleAircraft();
    const long long before = tarn::bench::allocationCount();
    for (auto _ : state)
        g_adapter->updateRemoteAircraftPosition(aircraft, aircraft.visualState);
    countAllocations(state, before);
}
BENCHMARK(BM_SendPosition);

void BM_SendFastPosition(benchmark::State &state)
{
    const tarn::model::RemoteAircraft aircraft = sampleAircraft();
    const tarn::model::VelocityVector positional{120.0, -2.0, 200.0};
    const tarn::model::VelocityVector rotational{0.01, 0.02, 0.0};
    const long long before = tarn::bench::allocationCount();
    for (auto _ : state)
        g_adapter->updateRemoteAircraftFastPosition(aircraft, aircraft.visualState, positional, rotational);
    countAllocations(state, before);
}
BENCHMARK(BM_SendFastPosition);

// The 50 ms own-aircraft tick when nothing changed: three record compares.
void BM_UnchangedEmissionTick(benchmark::State &state)
{
    using Access = tarn::simulator::xplane::XPlaneAdapterTestAccess;
    Access::emitChangedUserData(*g_adapter); // the first tick always emits
    const long long before = tarn::bench::allocationCount();
    for (auto _ : state)
        Access::emitChangedUserData(*g_adapter);
    countAllocations(state, before);
}
BENCHMARK(BM_UnchangedEmissionTick);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    tarn::AppConfig::setApplicationDirectoryOverride(folder.path());
    tarn::simulator::xplane::PluginEndpoint endpoint;
    endpoint.ipcUrl = QStringLiteral("ipc://%1/bench.ipc").arg(folder.path());
    XPlaneAdapter adapter(endpoint, tarn::Clock::system());
    // Open now rather than after the start-up delay; no plugin listens, so
    // each send ends in nng's queue check.
    adapter.openPluginSocket();
    g_adapter = &adapter;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

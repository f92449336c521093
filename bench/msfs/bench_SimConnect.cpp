// SimConnect session: decoding a data block, draining a burst of messages in
// one dispatch tick, and a traffic snapshot, against the stand-in library.

#include "peers/SimConnectSessionTestAccess.h"
#include "peers/SimConnectStandInControl.h"
#include "simulator/msfs/SimConnectAbi.h"
#include "simulator/msfs/SimConnectSession.h"

#include <QCoreApplication>

#include "common/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace tarn::simulator::msfs;

namespace {

// Builds one raw message: the data header with the given ids and entry counters, then the block
// right after abi::simObjectDataHeaderSize bytes. For group0Message that is the header plus 128
// bytes of data.
std::vector<unsigned char> dataMessage(std::uint32_t requestId, std::uint32_t id, std::uint32_t objectId,
                                       std::uint32_t entry, std::uint32_t outOf, const std::vector<unsigned char> &block)
{
    abi::SIMCONNECT_RECV_SIMOBJECT_DATA header{};
    header.dwID = id;
    header.dwRequestID = requestId;
    header.dwObjectID = objectId;
    header.dwentrynumber = entry;
    header.dwoutof = outOf;
    // The buffer is header bytes plus block bytes, so dwSize written below covers the whole
    // message.
    std::vector<unsigned char> bytes(abi::simObjectDataHeaderSize + block.size());
    std::memcpy(bytes.data(), &header, abi::simObjectDataHeaderSize);
    // Skipped for an empty block, so memcpy never gets the data() of an empty vector.
    if (!block.empty())
        std::memcpy(bytes.data() + abi::simObjectDataHeaderSize, block.data(), block.size());
    // dwSize is written last, through the SIMCONNECT_RECV view at the front of the buffer, because
    // the value-initialised header copied above leaves it zero.
    reinterpret_cast<abi::SIMCONNECT_RECV *>(bytes.data())->dwSize = std::uint32_t(bytes.size());
    return bytes;
}

// Sixteen doubles counting up from the seed: seed 1.0 gives 1.0, 2.0 … 16.0 in 128 bytes. The
// message is request 0, object 0, entry 0 of 1.
std::vector<unsigned char> group0Message(double seed)
{
    std::vector<unsigned char> block(16 * 8);
    for (int i = 0; i < 16; ++i) {
        const double value = seed + i;
        std::memcpy(block.data() + i * 8, &value, 8);
    }
    return dataMessage(0, abi::SIMCONNECT_RECV_ID_SIMOBJECT_DATA, 0, 0, 1, block);
}

struct Connected {
    SimConnectSession session;
    // Declared after session, so the session is already built when access is bound to it.
    SimConnectSessionTestAccess access{session};
    long long received = 0;

    Connected()
    {
        scs_reset();
        SimConnectSession::setLibraryDirectory(tarn::test::simConnectStandInFolder(QStringLiteral("full")));
        QObject::connect(&session, &SimConnectSession::dataReceived, [this] { ++received; });
        QObject::connect(&session, &SimConnectSession::trafficSnapshotReceived,
                         [this](const QVariantList &c) { received += c.size(); });
        session.connectToSim();
        access.dispatch(); // the open message
    }
};

void BM_DecodeGroup0Block(benchmark::State &state)
{
    SimConnectSession session;
    SimConnectSessionTestAccess access(session);
    access.rebuildActiveDefinitions();
    QVariantMap last;
    QObject::connect(&session, &SimConnectSession::dataReceived,
                     [&last](UpdateGroup, const QVariantMap &data) { last = data; });
    const std::vector<unsigned char> message = group0Message(1.0);
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = tarn::bench::allocationCount();
        access.handle(message.data(), std::uint32_t(message.size()));
        allocations += tarn::bench::allocationCount() - before;
        last = QVariantMap(); // the receiver lets go of the map
    }
    // kAvgIterations divides the total by the iteration count, so the counter reads as allocations
    // per decode.
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DecodeGroup0Block);

// The 1000 messages, with seeds 0 to 999, are queued with timing paused, so each timed step is one
// dispatch that drains them.
void BM_Dispatch1000Messages(benchmark::State &state)
{
    Connected rig;
    std::vector<std::vector<unsigned char>> burst;
    for (int i = 0; i < 1000; ++i)
        burst.push_back(group0Message(i));
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto &m : burst)
            scs_queue_raw(m.data(), std::uint32_t(m.size()));
        state.ResumeTiming();
        rig.access.dispatch();
    }
    // Any message still queued after the last tick fails the run, because the timing would then
    // not cover all 1000.
    if (scs_queued_count() != 0)
        state.SkipWithError("messages left after one tick");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Dispatch1000Messages)->Unit(benchmark::kMicrosecond);

// 500 by-type entries for request 40001, objects 100 to 599, entry i of 500. Each 80-byte block
// holds zero-padded text at offset 0, latitude at 64 and longitude at 72. For example, i = 2 gives
// "CES1002" at latitude 31.002.
void BM_TrafficSnapshot500(benchmark::State &state)
{
    Connected rig;
    std::vector<std::vector<unsigned char>> snapshot;
    for (std::uint32_t i = 0; i < 500; ++i) {
        std::vector<unsigned char> block(80, 0);
        const std::string atc = "CES" + std::to_string(1000 + i);
        std::memcpy(block.data(), atc.data(), atc.size());
        const double lat = 31.0 + i * 1e-3;
        const double lon = 121.0;
        std::memcpy(block.data() + 64, &lat, 8);
        std::memcpy(block.data() + 72, &lon, 8);
        snapshot.push_back(dataMessage(40001, abi::SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, 100 + i, i, 500, block));
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto &m : snapshot)
            scs_queue_raw(m.data(), std::uint32_t(m.size()));
        state.ResumeTiming();
        rig.access.dispatch();
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_TrafficSnapshot500)->Unit(benchmark::kMicrosecond);

// A remote position as the network reports it: one waypoint write per call,
// cycling through 300 aircraft as 300 aircraft at 5 Hz would.
void BM_WaypointUpdate300Aircraft(benchmark::State &state)
{
    Connected rig;
    std::vector<uint> objects;
    QObject::connect(&rig.session, &SimConnectSession::remoteAircraftCreated,
                     [&objects](uint, uint objectId) { objects.push_back(objectId); });
    for (std::uint32_t i = 0; i < 300; ++i)
        rig.session.createRemoteAircraft(i + 1, QStringLiteral("Asobo A320neo"), QString(), QStringLiteral("CES%1").arg(i),
                                         31.0, 121.0, 1000.0, 0, 0, 0, false, 0);
    rig.access.dispatch();
    if (objects.size() != 300) {
        state.SkipWithError("AI objects were not created");
        return;
    }
    std::size_t next = 0;
    double t = 0;
    for (auto _ : state) {
        // t grows on every call, so no two writes carry the same position.
        t += 1e-5;
        rig.session.updateRemoteAircraftPosition(objects[next], 31.0 + t, 121.0 + t, 1000.0 + t, 0, 0, 90, false, 250.0);
        // Cycles through indices 0 to 299, one aircraft per iteration.
        next = (next + 1) % objects.size();
    }
    scs_clear_calls(); // the stand-in logs every call
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaypointUpdate300Aircraft);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Every Qt message is dropped, so logging does not show in the timings or the output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

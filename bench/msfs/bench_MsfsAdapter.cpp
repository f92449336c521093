// respawnAllRemoteAircraft runs on the main thread whenever the runtime is
// reported or the library finishes loading: 300 aircraft over 10,000 profiles.

#include "common/IcaoStore.h"
#include "model/RemoteAircraft.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/IcaoFixtures.h"
#include "peers/MsfsAdapterTestAccess.h"
#include "peers/SimConnectSessionTestAccess.h"
#include "peers/SimConnectStandInControl.h"
#include "simulator/msfs/MsfsAdapter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tarn::simulator::msfs;

namespace {

// Each aircraft is matched against a catalogue of this many profiles.
constexpr int kProfiles = 10000;
constexpr int kAircraft = 300;

// Set in main before any benchmark runs, then passed to each Rig's library options.
tarn::network::SwiftAircraftIcaoService *g_icao = nullptr;

// Drops every message except fatal ones, which are printed to stderr.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

struct Family {
    const char *designator;
    const char *manufacturer;
    const char *model;
};

// The code indexes this table with i % 16, so it must keep 16 entries.
const Family kFamilies[] = {
    {"A20N", "Airbus", "A320neo"},  {"A21N", "Airbus", "A321neo"},   {"A320", "Airbus", "A320"},
    {"A321", "Airbus", "A321"},     {"A332", "Airbus", "A330-200"},  {"A359", "Airbus", "A350-900"},
    {"B738", "Boeing", "737-800"},  {"B38M", "Boeing", "737 MAX 8"}, {"B77W", "Boeing", "777-300ER"},
    {"B789", "Boeing", "787-9"},    {"C172", "Cessna", "172"},       {"E190", "Embraer", "E190"},
    {"CRJ9", "Bombardier", "CRJ"},  {"AT76", "ATR", "72-600"},       {"DH8D", "De Havilland", "Dash 8"},
    {"B744", "Boeing", "747-400"},
};
// Indexed with % 10, so it must keep 10 entries.
const char *const kAirlines[] = {"DLH", "AFR", "BAW", "UAL", "DAL", "CCA", "CES", "CSN", "RYR", "EZY"};

// A catalogue of liveries; the suffix gives a second catalogue with other titles.
QList<MsfsAircraftLibrary::AircraftProfile> catalogue(const QString &suffix)
{
    QList<MsfsAircraftLibrary::AircraftProfile> profiles;
    for (int i = 0; i < kProfiles; ++i) {
        // Profile 37 gets family 5 ("A359"), airline kAirlines[2] ("BAW"), runtime 1 + 2 % 2 = 1,
        // and package "vendor0-livery-pack".
        const Family &family = kFamilies[i % 16];
        const QString airline = QLatin1String(kAirlines[(i / 16) % 10]);
        MsfsAircraftLibrary::AircraftProfile p;
        p.runtime = quint8(1 + (i / 16) % 2);
        p.packageName = QStringLiteral("vendor%1-livery-pack").arg(i / 40);
        // The suffix goes into every title, so the " B" catalogue differs from the plain one in
        // all 10,000 titles.
        p.title = QStringLiteral("%1 %2 %3 Livery %4%5")
                      .arg(QLatin1String(family.manufacturer), QLatin1String(family.model), airline,
                           QString::number(i), suffix);
        p.variation = QStringLiteral("%1 livery %2").arg(airline, QString::number(i % 7));
        p.manufacturer = QLatin1String(family.manufacturer);
        p.model = QLatin1String(family.model);
        p.displayName = p.title;
        p.atcAirline = airline;
        p.icaoType = QLatin1String(family.designator);
        // One profile in four is air traffic, and two in three come from the community folder.
        p.isAirTraffic = i % 4 == 0;
        p.isUserSelectable = true;
        p.fromCommunityFolder = i % 3 != 0;
        profiles.append(p);
    }
    return profiles;
}

tarn::model::RemoteAircraft aircraft(int i)
{
    tarn::model::RemoteAircraft a;
    // Aircraft 37 gets callsign "CSN137", type "A359" and livery "livery 2".
    a.callsign = QStringLiteral("%1%2").arg(QLatin1String(kAirlines[i % 10]), QString::number(100 + i));
    a.typeCode = QLatin1String(kFamilies[i % 16].designator);
    a.livery = QStringLiteral("livery %1").arg(i % 7);
    a.visualState.latitude = 31.0 + i * 0.001;
    a.visualState.longitude = 121.0;
    a.visualState.altitude = 3000.0 + i;
    a.groundSpeed = 200.0;
    return a;
}

struct Rig {
    MsfsAircraftLibrary library;
    std::unique_ptr<MsfsAdapter> adapter;

    Rig()
        : library([] {
            MsfsAircraftLibrary::Options options;
            options.icaoService = g_icao;
            options.pathSettings = [] { return MsfsAircraftLibrary::PathSettings(); };
            return options;
        }())
    {
        scs_reset();
        SimConnectSession::setLibraryDirectory(tarn::test::simConnectStandInFolder(QStringLiteral("only2020")));
        // Profiles are published before the adapter is created, so it starts against the full
        // catalogue.
        library.publishProfiles(catalogue(QString()));
        adapter = std::make_unique<MsfsAdapter>(library);
        adapter->reconnectSimulator();
        for (int i = 0; i < kAircraft; ++i)
            adapter->addRemoteAircraft(aircraft(i));
        // Settling after all 300 additions means each benchmark begins with bound objects and an
        // empty call log.
        settle();
    }
    // Binds the object ids the stand-in assigned and drops its call log.
    void settle()
    {
        MsfsAdapterTestAccess access(*adapter);
        // Dispatch runs first so assigned ids are bound; the call log is cleared afterwards.
        SimConnectSessionTestAccess(access.session()).dispatch();
        scs_clear_calls();
    }
};

// Nothing changed (the runtime reported again): cached matches, no SimConnect call.
void BM_RespawnAllUnchanged(benchmark::State &state)
{
    Rig rig;
    for (auto _ : state)
        rig.adapter->respawnAllRemoteAircraft();
    // Recorded after the loop to show how many aircraft each respawn covered.
    state.counters["aircraft"] = double(MsfsAdapterTestAccess(*rig.adapter).remoteAircraft().size());
}
BENCHMARK(BM_RespawnAllUnchanged)->Unit(benchmark::kMillisecond);

// After a reload with other titles: every match computed afresh over 10,000 profiles,
// every object removed and created again.
void BM_RespawnAllAfterReload(benchmark::State &state)
{
    Rig rig;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // ++round % 2 alternates the suffix: round 1 gets " B" and round 2 gets none. Each
        // iteration therefore sees titles unlike the last, and the untimed rebuild of 10,000
        // profiles is kept out of the measurement.
        rig.library.publishProfiles(catalogue(++round % 2 ? QStringLiteral(" B") : QString()));
        state.ResumeTiming();
        rig.adapter->respawnAllRemoteAircraft();
        state.PauseTiming();
        // Binding ids and clearing the log run untimed, so only the respawn is measured.
        rig.settle();
        state.ResumeTiming();
    }
    state.counters["objects"] = double(scs_ai_object_count());
}
// A fixed 20 iterations, since each one also rebuilds and publishes a full catalogue.
BENCHMARK(BM_RespawnAllAfterReload)->Unit(benchmark::kMillisecond)->Iterations(20);

// The library's share of the above: 300 uncached matches.
void BM_MatchAllAfterReload(benchmark::State &state)
{
    Rig rig;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.library.publishProfiles(catalogue(++round % 2 ? QStringLiteral(" B") : QString()));
        state.ResumeTiming();
        for (int i = 0; i < kAircraft; ++i) {
            const auto a = aircraft(i);
            benchmark::DoNotOptimize(
                rig.library.match(1, a.typeCode, MsfsAdapter::airlineFromCallsign(a.callsign), a.livery));
        }
    }
}
BENCHMARK(BM_MatchAllAfterReload)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    // The folder holds the ICAO store and lives until main returns, so g_icao stays valid through
    // every benchmark.
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    QList<tarn::network::AircraftIcaoRecord> records;
    for (const Family &family : kFamilies) {
        // Records get ids 1 to 16 in table order.
        auto record = tarn::test::icaoRecord(int(records.size()) + 1, QLatin1String(family.designator));
        // The records carry upper-cased manufacturers, while the profiles keep the table's mixed
        // case.
        record.manufacturer = QString::fromLatin1(family.manufacturer).toUpper();
        record.model = QLatin1String(family.model);
        records.append(record);
    }
    auto icao = tarn::bench::openIcaoStore(folder.path(), records);
    // Exits with 1 if the store cannot be opened, since g_icao is then unset.
    if (!icao)
        return 1;
    g_icao = icao.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

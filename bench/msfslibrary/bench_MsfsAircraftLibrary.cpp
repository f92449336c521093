#include "common/IcaoStore.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/IcaoFixtures.h"
#include "peers/MsfsPackageTree.h"
#include "simulator/msfs/library/MsfsAircraftLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <strings.h>
#include <fstream>
#include <memory>
#include <thread>

using tarn::simulator::msfs::MsfsAircraftLibrary;

namespace {

constexpr int kProfiles = 10000;
tarn::network::SwiftAircraftIcaoService *g_icao = nullptr;
MsfsAircraftLibrary *g_matching = nullptr; // 10,000 profiles, published
QString g_treeBase;                       // the large generated tree's UserCfg.opt folder
QString g_treeRoot;

QList<MsfsAircraftLibrary::AircraftProfile> syntheticProfiles(int count);

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

// The I/O floor: a bare recursive walk that reads every aircraft.cfg of the tree.
void BM_IoFloorWalkAndRead(benchmark::State &state)
{
    namespace fs = std::filesystem;
    for (auto _ : state) {
        std::size_t files = 0;
        std::size_t bytes = 0;
        std::string content;
        for (auto it = fs::recursive_directory_iterator(g_treeRoot.toStdString(),
                                                        fs::directory_options::skip_permission_denied);
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (name.size() != 12 || strncasecmp(name.c_str(), "aircraft.cfg", 12) != 0 || !it->is_regular_file())
                continue;
            std::ifstream in(it->path(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            bytes += content.size();
            ++files;
        }
        benchmark::DoNotOptimize(bytes);
        state.counters["cfgs"] = double(files);
    }
}
BENCHMARK(BM_IoFloorWalkAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

MsfsAircraftLibrary::Options treeOptions()
{
    MsfsAircraftLibrary::Options options;
    options.pathSettings = [] { return MsfsAircraftLibrary::PathSettings(); };
    options.userCfgBase = g_treeBase;
    options.icaoService = g_icao;
    return options;
}

// A whole library load of the same tree, on its loader thread, until ready. Compare
// with BM_IoFloorWalkAndRead of the same run.
void BM_LibraryLoad(benchmark::State &state)
{
    MsfsAircraftLibrary library(treeOptions());
    bool first = true;
    for (auto _ : state) {
        if (first)
            library.ensureLoaded();
        else
            library.reload();
        first = false;
        while (!library.isReady())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["profiles"] = double(library.profileCount(1) + library.profileCount(2));
    state.counters["cfgs"] = double(library.cfgFilesRead());
    if (library.cfgFilesRead() != 5000)
        state.SkipWithError("the load did not read the whole tree");
    // Liveries in packages of their own, based by package name and by folder, and one
    // beside its base, all with their base's type.
    for (const char *title : {"Vendor0 A20N DLH 0", "Vendor4 A332 DAL 0", "Vendor8 B77W RYR 0 AI", "Vendor2 A320 BAW 0"}) {
        const auto profile = library.findProfileByTitle(0, QLatin1String(title));
        if (!profile || profile->icaoType.isEmpty() || profile->engineCount != 2)
            state.SkipWithError("a livery did not find its base model");
    }
}
BENCHMARK(BM_LibraryLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// How long destroying the library takes while a load of the tree runs: the loader
// stops between files and is joined.
void BM_DestroyDuringLoad(benchmark::State &state)
{
    for (auto _ : state) {
        auto library = std::make_unique<MsfsAircraftLibrary>(treeOptions());
        library->ensureLoaded();
        // Into the reading of files, not only the walk.
        while (library->cfgFilesRead() < 100 && !library->isReady())
            std::this_thread::yield();
        if (library->isReady()) {
            state.SkipWithError("the load ended before the library was destroyed");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        library.reset();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_DestroyDuringLoad)->Unit(benchmark::kMillisecond)->UseManualTime();

const QString kTypes[] = {QStringLiteral("A20N"), QStringLiteral("B738"), QStringLiteral("A319"),
                          QStringLiteral("ZZZZ")};

// The first match of a type after a load, over all 10,000 profiles (runtime 0): which
// profiles the type admits is worked out here. The argument picks the type: an
// installed designator (0, 1), one only the ICAO maker and model admit (2), unknown (3).
void BM_MatchFirstOfType(benchmark::State &state)
{
    const QString &type = kTypes[state.range(0)];
    for (auto _ : state) {
        g_matching->clearMatchCache(); // as after a load: nothing computed yet
        benchmark::DoNotOptimize(g_matching->match(0, type, QStringLiteral("DLH"), QStringLiteral("Retro")));
    }
}
BENCHMARK(BM_MatchFirstOfType)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The least any first match of a type does: one designator comparison per profile.
void BM_MatchFloorTypeScan(benchmark::State &state)
{
    static const QList<MsfsAircraftLibrary::AircraftProfile> profiles = syntheticProfiles(kProfiles);
    const QString &type = kTypes[state.range(0)];
    for (auto _ : state) {
        int admitted = 0;
        for (const MsfsAircraftLibrary::AircraftProfile &profile : profiles)
            admitted += profile.icaoType == type;
        benchmark::DoNotOptimize(admitted);
    }
}
BENCHMARK(BM_MatchFloorTypeScan)->Arg(0)->Unit(benchmark::kMicrosecond);

// A match of a type matched before, with a livery text not seen yet, over the 5,000
// profiles of runtime 1.
void BM_MatchUncached(benchmark::State &state)
{
    static int serial = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const QString livery = QStringLiteral("Livery %1").arg(++serial);
        benchmark::DoNotOptimize(g_matching->match(1, kTypes[i++ % 4], QStringLiteral("DLH"), livery));
    }
}
BENCHMARK(BM_MatchUncached)->Unit(benchmark::kMicrosecond);

void BM_MatchCached(benchmark::State &state)
{
    g_matching->match(1, QStringLiteral("A20N"), QStringLiteral("DLH"), QStringLiteral("Retro"));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            g_matching->match(1, QStringLiteral("A20N"), QStringLiteral("DLH"), QStringLiteral("Retro")));
}
BENCHMARK(BM_MatchCached);

void BM_SearchProfiles(benchmark::State &state)
{
    static const QString queries[] = {QStringLiteral("a320 lufthansa"), QStringLiteral("B738"),
                                      QStringLiteral("vendor 42"), QStringLiteral("ai livery")};
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_matching->searchProfiles(queries[i++ % 4], 20, 0));
}
BENCHMARK(BM_SearchProfiles)->Unit(benchmark::kMicrosecond);

struct Family {
    const char *designator;
    const char *manufacturer;
    const char *model;
    const char *icaoModel;
};

// Types as MSFS packages and the ICAO database name them.
const Family kFamilies[] = {
    {"A20N", "Airbus", "A320neo", "A-320neo"},     {"A21N", "Airbus", "A321neo", "A-321neo"},
    {"A320", "Airbus", "A320", "A-320"},           {"A321", "Airbus", "A321", "A-321"},
    {"A332", "Airbus", "A330-200", "A-330-200"},   {"A359", "Airbus", "A350-900", "A-350-900"},
    {"B738", "Boeing", "737-800", "737-800"},      {"B38M", "Boeing", "737 MAX 8", "737 MAX 8"},
    {"B77W", "Boeing", "777-300ER", "777-300ER"},  {"B789", "Boeing", "787-9", "787-9 Dreamliner"},
    {"C172", "Cessna", "172 Skyhawk", "172 Skyhawk"}, {"E190", "Embraer", "E190", "ERJ-190-100"},
    {"CRJ9", "Bombardier", "CRJ-900", "CRJ-900"},  {"AT76", "ATR", "72-600", "ATR-72-600"},
    {"DH8D", "De Havilland Canada", "Dash 8-400", "DHC-8-400"}, {"B744", "Boeing", "747-400", "747-400"},
};

QList<MsfsAircraftLibrary::AircraftProfile> syntheticProfiles(int count)
{
    static const char *const airlines[] = {"DLH", "AFR", "BAW", "UAL", "DAL", "CCA", "CES", "CSN", "RYR", "EZY"};
    QList<MsfsAircraftLibrary::AircraftProfile> profiles;
    for (int i = 0; i < count; ++i) {
        MsfsAircraftLibrary::AircraftProfile p;
        const Family &family = kFamilies[i % 16];
        const QString designator = QLatin1String(family.designator);
        const QString airline = QLatin1String(airlines[(i / 16) % 10]);
        p.runtime = quint8(1 + (i % 2));
        p.packageName = QStringLiteral("vendor%1-%2-livery-pack").arg(i / 40).arg(designator.toLower());
        p.sourceKind = i % 3 ? QStringLiteral("Community") : QStringLiteral("Official/OneStore");
        p.cfgPath = QStringLiteral("/msfs/Community/%1/SimObjects/Airplanes/L%2/aircraft.cfg").arg(p.packageName).arg(i);
        p.title = QStringLiteral("%1 %2 %3 Livery %4").arg(QLatin1String(family.manufacturer),
                                                            QLatin1String(family.model), airline).arg(i);
        p.variation = QStringLiteral("%1 livery %2").arg(airline).arg(i % 7);
        p.manufacturer = QLatin1String(family.manufacturer);
        p.model = QLatin1String(family.model);
        p.displayName = QStringLiteral("%1 %2 %3").arg(p.manufacturer, p.model, p.variation);
        p.atcAirline = airline;
        p.icaoType = designator;
        p.isAirTraffic = i % 4 == 0;
        p.isUserSelectable = i % 5 != 0;
        p.fromCommunityFolder = i % 3 != 0;
        profiles.append(p);
    }
    return profiles;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    QList<tarn::network::AircraftIcaoRecord> records;
    for (const Family &family : kFamilies) {
        auto record = tarn::test::icaoRecord(int(records.size()) + 1, QLatin1String(family.designator));
        record.manufacturer = QString::fromLatin1(family.manufacturer).toUpper();
        record.model = QLatin1String(family.icaoModel);
        records.append(record);
    }
    // The A319 is not installed: it can only be matched through its maker and model.
    auto a319 = tarn::test::icaoRecord(int(records.size()) + 1, QStringLiteral("A319"));
    a319.manufacturer = QStringLiteral("AIRBUS");
    a319.model = QStringLiteral("A-319");
    records.append(a319);
    auto icao = tarn::bench::openIcaoStore(folder.path(), records);
    if (!icao)
        return 1;
    g_icao = icao.get();

    MsfsAircraftLibrary::Options options;
    options.icaoService = g_icao;
    MsfsAircraftLibrary matching(options);
    matching.publishProfiles(syntheticProfiles(kProfiles));
    g_matching = &matching;

    QElapsedTimer timer;
    timer.start();
    // The large tree is deterministic: it stays beside the benchmark for the next run.
    tarn::test::MsfsPackageTree tree(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("msfs-package-tree")),
                                     false);
    const bool generated = tree.generateOrReuse(tarn::test::MsfsPackageTree::Preset::Large);
    g_treeRoot = tree.root();
    g_treeBase = tree.userCfgBase();
    fprintf(stderr, "%s %d files with %d aircraft.cfg in %lld ms\n", generated ? "generated" : "reused",
            tree.fileCount(), tree.aircraftCfgCount(), qint64(timer.elapsed()));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

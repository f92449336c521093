/*
 * Benchmarks the aircraft ICAO service. main writes a store of 10,000 generated records to a
 * temporary folder and keeps the opened service in g_service. Three benchmarks run against it:
 * building a fresh service until it is ready, normalising assorted type strings, and asking for
 * suggestions after each keystroke of a code. The last two share g_service, which must be set
 * before RunSpecifiedBenchmarks.
 */
#include "common/IcaoStore.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/IcaoFixtures.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

using tarn::network::SwiftAircraftIcaoService;

namespace {

constexpr int kDesignators = 10000;
SwiftAircraftIcaoService *g_service = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug and info messages are dropped; warnings and worse still reach stderr.
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

// Opening the file and reading all rows into the snapshot, as at start-up.
void BM_FirstLoad(benchmark::State &state)
{
    for (auto _ : state) {
        auto service = std::make_unique<SwiftAircraftIcaoService>();
        // A service that is not ready right after construction fails the run.
        if (!service->isReady())
            state.SkipWithError("snapshot did not load");
        state.PauseTiming(); // tearing the snapshot down again is not part of the load
        service.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond);

void BM_Normalize(benchmark::State &state)
{
    static const std::array<QString, 5> inputs = {QStringLiteral("a320neo"), QStringLiteral(" B73X "),
                                                  QStringLiteral("b737-800"), QStringLiteral("zzzz"),
                                                  QStringLiteral("c-1-7-2-x")};
    std::size_t i = 0;
    // i cycles through the five inputs: mixed case, surrounding spaces, dashes and an unknown
    // code.
    for (auto _ : state)
        benchmark::DoNotOptimize(g_service->normalize(inputs[i++ % inputs.size()]));
}
BENCHMARK(BM_Normalize);

// One suggestion request per keystroke while a type code is typed.
void BM_SuggestPerKeystroke(benchmark::State &state)
{
    static const std::array<QString, 4> keystrokes = {QStringLiteral("b"), QStringLiteral("b7"),
                                                      QStringLiteral("b73"), QStringLiteral("b738")};
    std::size_t i = 0;
    // Each iteration asks for the next prefix, b, b7, b73 or b738, passing 8 as the second
    // argument.
    for (auto _ : state)
        benchmark::DoNotOptimize(g_service->suggest(keystrokes[i++ % keystrokes.size()], 8));
}
BENCHMARK(BM_SuggestPerKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    // The store is built under the temporary folder, which is removed when main returns. A null
    // result ends the program with status 1.
    auto service = tarn::bench::openIcaoStore(folder.path(), tarn::test::generatedIcaoRecords(kDesignators),
                                              QStringLiteral("bench"));
    if (!service)
        return 1;
    g_service = service.get();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

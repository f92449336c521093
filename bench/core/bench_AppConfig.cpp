#include "core/AppConfig.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tarn;

static void BM_GetPlainKey(benchmark::State &state)
{
    auto &config = AppConfig::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(config.get(settingKeys::profileHomeAirport));
}
BENCHMARK(BM_GetPlainKey);

// Every read of an encrypted key derives its key with 10000 PBKDF2 rounds:
// keep such reads off hot paths.
static void BM_GetEncryptedKey(benchmark::State &state)
{
    auto &config = AppConfig::instance();
    config.set(settingKeys::authPassword, QStringLiteral("correct horse battery staple"));
    for (auto _ : state)
        benchmark::DoNotOptimize(config.get(settingKeys::authPassword));
}
BENCHMARK(BM_GetEncryptedKey)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Static, so that it outlives the store, which syncs when the process ends.
    static QTemporaryDir directory;
    AppConfig::setApplicationDirectoryOverride(directory.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

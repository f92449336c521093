/*
 * Measures the logging path in two ways: the installed handler end to end on one and four threads,
 * and the formatting step alone. openBenchLog opens the log file once, in a temporary folder,
 * before any handler call. Each timed loop reuses one fixed context and message.
 */
#include "core/Logging.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

// Opened once for all threads; the folder goes with the process.
void openBenchLog()
{
    static QTemporaryDir folder;
    static std::once_flag opened;
    // call_once ensures the four threads of the multi-threaded run open the file exactly once
    // between them.
    std::call_once(opened, [] { tarn::logging::openLogFile(folder.filePath(QStringLiteral("bench.log"))); });
}

// Lines per second through the installed handler: format, lock, write, flush.
void BM_MessageHandler(benchmark::State &state)
{
    openBenchLog();
    const QMessageLogContext context("/src/manager/NetworkManager.cpp", 412, "void f()", "default");
    const QString message = QStringLiteral("Position report sent for \"CES1234\" at 35000 ft");
    for (auto _ : state)
        tarn::logging::messageHandler(QtInfoMsg, context, message);
    state.SetItemsProcessed(state.iterations());
}
// UseRealTime reports wall-clock time, which includes threads waiting on each other's lock.
BENCHMARK(BM_MessageHandler)->Threads(1)->Threads(4)->UseRealTime();

void BM_FormatOnly(benchmark::State &state)
{
    const QMessageLogContext context("/src/manager/NetworkManager.cpp", 412, "void f()", "default");
    const QString message = QStringLiteral("Position report sent for \"CES1234\" at 35000 ft");
    for (auto _ : state)
        benchmark::DoNotOptimize(tarn::logging::formatLogMessage(QtInfoMsg, context, message));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatOnly);

} // namespace

BENCHMARK_MAIN();

// The FSD receive path (framing, parsing, signalling) against its floor: a
// bare std::string_view split of the same bytes into lines and fields,
// measured in the same run. receivePath reports ns_per_line, allocs_per_line
// and floor_ratio (its time per line over the floor's).

#include "fsd/FsdClient.h"

#include <QCoreApplication>

#include "common/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <cstdlib>
#include <string>
#include <string_view>

using tarn::fsd::FsdClient;

namespace {

constexpr int streamLines = 700;

// CPU time of this thread in ns: the per-line figures and the floor ratio
// stay meaningful on a machine that is busy with other work.
double cpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// A mix of what a busy session receives: positions, fast positions, text.
QString sampleStream(int lines)
{
    const QStringList samples{
        QStringLiteral("@N:DLH123:2000:1:50.033333:8.570556:35000:450:4232052736:-150"),
        QStringLiteral("^DLH123:50.033333:8.570556:35000.00:34950.00:1026:1.0000:0.0000:-2.5000:0.0000:0.0010:0.0000:0.00"),
        QStringLiteral("#STAFR456:49.009691:2.547925:392.00:0.00:1026:0.00"),
        QStringLiteral("%EDDF_TWR:19900:4:50:5:50.03333:8.57056:0"),
        QStringLiteral("#TMEDDF_TWR:@19900:DLH123 cleared for takeoff runway 25C, wind 250 at 8"),
        QStringLiteral("$CQDLH123:@94386:ACC:{\"request\":\"full\"}"),
        QStringLiteral("$PISERVER:DLH123:1702550000"),
    };
    QString stream;
    for (int i = 0; i < lines; ++i)
        stream += samples.at(i % samples.size()) + QStringLiteral("\r\n");
    return stream;
}

// The floor: the same bytes split into lines at CRLF and each line into
// fields at ":", with nothing copied, parsed or signalled.
std::size_t splitFloor(std::string_view stream)
{
    std::size_t fields = 0;
    std::size_t start = 0;
    for (std::size_t end = stream.find("\r\n"); end != std::string_view::npos; end = stream.find("\r\n", start)) {
        const std::string_view line = stream.substr(start, end - start);
        std::size_t from = 0;
        for (std::size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', from)) {
            benchmark::DoNotOptimize(line.substr(from, colon - from));
            ++fields;
            from = colon + 1;
        }
        benchmark::DoNotOptimize(line.substr(from));
        ++fields;
        start = end + 2;
    }
    return fields;
}

void floorSplit(benchmark::State &state)
{
    const std::string stream = sampleStream(streamLines).toStdString();
    const double start = cpuNs();
    for (auto _ : state)
        benchmark::DoNotOptimize(splitFloor(stream));
    const double elapsed = cpuNs() - start;
    state.counters["ns_per_line"] = elapsed / (double(state.iterations()) * streamLines);
    state.SetBytesProcessed(state.iterations() * std::int64_t(stream.size()));
}
BENCHMARK(floorSplit);

// What the token list alone costs: the same lines split into a QStringList
// each, as the PDU parsers take them, and nothing else.
void tokenListsOnly(benchmark::State &state)
{
    const QString stream = sampleStream(streamLines);
    const QStringView all(stream);
    const long long allocationsBefore = tarn::bench::allocationCount();
    const double start = cpuNs();
    for (auto _ : state) {
        qsizetype from = 0;
        for (qsizetype end = all.indexOf(u'\r'); end >= 0; end = all.indexOf(u'\r', from)) {
            const QStringView line = all.sliced(from, end - from);
            QStringList tokens;
            tokens.reserve(line.count(u':') + 1);
            for (const QStringView token : line.tokenize(u':'))
                tokens.emplace_back(token.toString());
            benchmark::DoNotOptimize(tokens);
            from = end + 2;
        }
    }
    const double elapsed = cpuNs() - start;
    const double lines = double(state.iterations()) * streamLines;
    state.counters["allocs_per_line"] = double(tarn::bench::allocationCount() - allocationsBefore) / lines;
    state.counters["ns_per_line"] = elapsed / lines;
}
BENCHMARK(tokenListsOnly);

double floorNsPerLine(const std::string &stream)
{
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        constexpr int repeats = 200;
        const double start = cpuNs();
        for (int i = 0; i < repeats; ++i)
            benchmark::DoNotOptimize(splitFloor(stream));
        const double ns = cpuNs() - start;
        best = std::min(best, ns / (repeats * double(streamLines)));
    }
    return best;
}

// Framing, parsing and signalling, with the stream cut into reads of one size.
void receivePath(benchmark::State &state)
{
    const QString stream = sampleStream(streamLines);
    const qsizetype chunk = state.range(0);
    FsdClient client;
    qint64 received = 0;
    QObject::connect(&client, &FsdClient::raisePilotPositionReceived, [&] { ++received; });
    QObject::connect(&client, &FsdClient::raiseFastPilotPositionReceived, [&] { ++received; });
    QObject::connect(&client, &FsdClient::raiseRadioMessageReceived, [&] { ++received; });
    const long long allocationsBefore = tarn::bench::allocationCount();
    const double start = cpuNs();
    for (auto _ : state) {
        for (qsizetype pos = 0; pos < stream.size(); pos += chunk)
            client.processData(stream.sliced(pos, qMin(chunk, stream.size() - pos)));
    }
    const double elapsed = cpuNs() - start;
    const double lines = double(state.iterations()) * streamLines;
    benchmark::DoNotOptimize(received);
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["allocs_per_line"] = double(tarn::bench::allocationCount() - allocationsBefore) / lines;
    state.counters["ns_per_line"] = elapsed / lines;
    state.counters["floor_ratio"] = elapsed / lines / floorNsPerLine(stream.toStdString());
}
BENCHMARK(receivePath)->Arg(1)->Arg(10)->Arg(100)->Arg(4096);

// One unterminated line of growing length in 100-byte reads: the time per
// byte must not grow with the line (64 KiB hits the length bound).
void longUnterminatedLine(benchmark::State &state)
{
    const QString chunk(100, u'A');
    const qsizetype length = state.range(0);
    FsdClient client;
    for (auto _ : state) {
        for (qsizetype sent = 0; sent < length; sent += chunk.size())
            client.processData(chunk);
        client.processData(QStringLiteral("\r\n"));
    }
    state.SetBytesProcessed(state.iterations() * length);
    state.SetComplexityN(length);
}
BENCHMARK(longUnterminatedLine)->RangeMultiplier(4)->Range(1024, 64 * 1024)->Complexity(benchmark::oN);

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

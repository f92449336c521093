#include "fsd/FsdClient.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using tarn::fsd::FsdClient;

namespace {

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

// Framing, parsing and signalling, with the stream cut into reads of one size.
void receivePath(benchmark::State &state)
{
    const QString stream = sampleStream(700);
    const qsizetype chunk = state.range(0);
    FsdClient client;
    qint64 received = 0;
    QObject::connect(&client, &FsdClient::raisePilotPositionReceived, [&] { ++received; });
    QObject::connect(&client, &FsdClient::raiseFastPilotPositionReceived, [&] { ++received; });
    QObject::connect(&client, &FsdClient::raiseRadioMessageReceived, [&] { ++received; });
    for (auto _ : state) {
        for (qsizetype pos = 0; pos < stream.size(); pos += chunk)
            client.processData(stream.sliced(pos, qMin(chunk, stream.size() - pos)));
    }
    benchmark::DoNotOptimize(received);
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(receivePath)->Arg(1)->Arg(10)->Arg(100);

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

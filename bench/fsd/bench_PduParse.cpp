// Parsing speed of the FSD PDUs on a realistic traffic mix: mostly fast and
// regular pilot positions, some controller positions and text messages.
// One line per iteration, so the Time column is nanoseconds per line; the
// allocs_per_line counter is heap allocations per line.

#include "fsd/TextMessageClassifier.h"
#include "fsd/pdu/PDUs.h"

#include "common/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

using namespace tarn::fsd;
using namespace tarn::fsd::pdu;

// Size of the generated traffic. The parse benchmark cycles through it, so any iteration past the
// 100,000th reuses lines from the start.
constexpr int lineCount = 100000;

// A fixed-seed mix: 60 % "^", 25 % "@", 8 % "%", 7 % "#TM".
std::vector<QString> makeTraffic()
{
    // A fixed seed gives the same 100,000 lines on every run, so timings from different runs can
    // be compared.
    QRandomGenerator random(4242);
    std::vector<QString> lines;
    lines.reserve(lineCount);
    for (int i = 0; i < lineCount; ++i) {
        const QString callsign = QStringLiteral("DAL%1").arg(i % 1000);
        // bounded(180.0) returns a value in [0, 180), so latitude lies in [-90, 90). Longitude is
        // built the same way over [-180, 180).
        const double latitude = random.bounded(180.0) - 90.0;
        const double longitude = random.bounded(360.0) - 180.0;
        // roll is 0..99 and the thresholds 60, 85 and 93 give the 60/25/8/7 split. For example,
        // roll 59 gives "^", 84 gives "@", 92 gives "%" and 93 gives "#TM".
        const int roll = int(random.bounded(100));
        QString line;
        if (roll < 60) {
            // A single arg call fills all nine placeholders. The last four fields are constant
            // text.
            line = QStringLiteral("^%1:%2:%3:%4:%5:%6:%7:%8:%9:0.0012:-0.0031:0.0004:-2.50")
                       .arg(callsign, QString::number(latitude, 'f', 6), QString::number(longitude, 'f', 6),
                            QString::number(random.bounded(40000.0), 'f', 2), QString::number(random.bounded(3000.0), 'f', 2),
                            QString::number(random.generate()), QString::number(random.bounded(250.0), 'f', 4),
                            QString::number(random.bounded(5.0), 'f', 4), QString::number(random.bounded(250.0), 'f', 4));
        } else if (roll < 85) {
            line = QStringLiteral("@N:%1:%2:1:%3:%4:%5:%6:%7:-150")
                       .arg(callsign, QString::number(random.bounded(7777)), QString::number(latitude, 'f', 6),
                            QString::number(longitude, 'f', 6), QString::number(random.bounded(41000)),
                            QString::number(random.bounded(500)), QString::number(random.generate()));
        } else if (roll < 93) {
            // The leading % is not followed by a digit, so it stays literal and only %1 is
            // replaced. The line therefore starts like "%DAL5_TWR:".
            line = QStringLiteral("%%1_TWR:%2:4:50:5:%3:%4:0")
                       .arg(callsign, QString::number(18000 + random.bounded(18000)), QString::number(latitude, 'f', 5),
                            QString::number(longitude, 'f', 5));
        } else {
            // Both %1 are replaced by the callsign. The message text itself contains a colon, so
            // splitting on ':' cuts it into two tokens.
            line = QStringLiteral("#TM%1:@%2:%1, descend and maintain FL240, QNH 1013: expect ILS 27L")
                       .arg(callsign, QString::number(18000 + random.bounded(18000)));
        }
        lines.push_back(line);
    }
    return lines;
}

// What the client does with one line: cut it into tokens, strip the prefix,
// build the PDU. Returns something derived from the PDU so it is not dropped.
double parseLine(const QString &line)
{
    // The split runs on every line, so its list allocation counts toward allocs_per_line.
    QStringList tokens = line.split(QLatin1Char(':'));
    // at(0) needs a non-empty line. Every generated line starts with its prefix character.
    const QChar first = line.at(0);
    if (first == QLatin1Char('^')) {
        // Only the first token carries the prefix. Removing that one character leaves the
        // callsign.
        tokens[0].remove(0, 1);
        return FastPilotPosition::fromTokens(FastPilotPositionType::Fast, tokens).latitude;
    }
    if (first == QLatin1Char('@')) {
        tokens[0].remove(0, 1);
        return PilotPosition::fromTokens(tokens).heading;
    }
    if (first == QLatin1Char('%')) {
        tokens[0].remove(0, 1);
        return ATCPosition::fromTokens(tokens).latitude;
    }
    // Any line that is not "^", "@" or "%" is treated as "#TM", and its three prefix characters
    // are removed.
    tokens[0].remove(0, 3);
    // The classifier picks the PDU type. For a radio message, value(0) returns a default 0 when
    // the frequency list is empty instead of indexing out of range.
    if (classifyTextMessage(tokens) == TextMessageKind::Radio)
        return RadioMessage::fromTokens(tokens).frequencies.value(0);
    return TextMessage::fromTokens(tokens).message.size();
}

void BM_ParseTrafficMix(benchmark::State &state)
{
    // The static is built on the first call, before allocationsBefore is read, so building the
    // traffic is neither timed nor counted.
    static const std::vector<QString> lines = makeTraffic();
    std::size_t index = 0;
    const long long allocationsBefore = tarn::bench::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseLine(lines[index]));
        // The index wraps to 0 after the last line, so lines are parsed in order indefinitely.
        if (++index == lines.size())
            index = 0;
    }
    const long long allocations = tarn::bench::allocationCount() - allocationsBefore;
    state.SetItemsProcessed(state.iterations());
    // kAvgIterations divides the total by the iteration count. For example, 300,000 allocations
    // over 100,000 iterations reads as 3 per line.
    state.counters["allocs_per_line"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ParseTrafficMix);

// The own aircraft's reports, built and serialised every tick.
void BM_SerialiseOwnReports(benchmark::State &state)
{
    // Both reports are constructed once, outside the loop, so only serialisation is timed.
    const FastPilotPosition fast(FastPilotPositionType::Fast, "DAL123", 33.942536, -118.408075, 35012.45, 34980.1, 2.5,
                                 271.3, -1.2, false, 120.5, -0.3, 200.1, 0.001, -0.002, 0.0, -2.5);
    const PilotPosition slow("DAL123", 4512, true, false, NetworkRating(1), 33.942536, -118.408075, 35000, 34850, 452,
                             2.5, 271.3, -1.2, false);
    const long long allocationsBefore = tarn::bench::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(serialize(fast));
        benchmark::DoNotOptimize(serialize(slow));
    }
    const long long allocations = tarn::bench::allocationCount() - allocationsBefore;
    // Each iteration writes two lines. Items are doubled and allocations halved so both counters
    // stay per line.
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["allocs_per_line"] = benchmark::Counter(double(allocations) / 2, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SerialiseOwnReports);

} // namespace

BENCHMARK_MAIN();

/*
 * Times the voice wire formats: building and reading back one voice packet that carries a 60-byte
 * frame, turning one control message into its text line, and cutting a 64 KiB stream of control
 * lines into reads of readChunk bytes for the framer, optionally parsing each line. Each benchmark
 * reports items or bytes per second, so results read as throughput.
 */
#include "voice/ControlLineFramer.h"
#include "voice/ControlMessage.h"
#include "voice/VoicePacket.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tarn::voice;

namespace {

// A typical 20 ms Opus frame at voice bit rates.
const std::vector<std::uint8_t> frame(60, 0x5a);

void BM_EncodeVoicePacket(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeVoicePacket(1234567, 1, 122800, "CES1234", frame));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeVoicePacket);

void BM_DecodeVoicePacket(benchmark::State &state)
{
    // Encoded once outside the loop, so only decoding is timed.
    const auto bytes = encodeVoicePacket(1234567, 1, 122800, "CES1234", frame);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeVoicePacket(bytes.data(), bytes.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeVoicePacket);

void BM_SerializeControlMessage(benchmark::State &state)
{
    const ControlMessage msg{ControlMessageType::Channel, 1234567, "CES1234", 0, "122800:1"};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string line = serializeControlMessage(msg);
        // The +1 counts the newline each line gets in the framing stream below, so both byte rates
        // measure the same bytes.
        bytes += line.size() + 1;
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_SerializeControlMessage);

// Receiving side: a stream of control lines cut into reads and framed;
// with the argument set, every line is parsed as well.
void BM_ControlLineFraming(benchmark::State &state)
{
    const bool parse = state.range(0) != 0;
    std::string stream;
    const ControlMessage pong{ControlMessageType::Pong, 1234567, "CES1234", 0, "1700000000"};
    // Whole lines are added until the total reaches 64 KiB, so the stream always ends on a
    // complete line.
    while (stream.size() < 64 * 1024)
        stream += serializeControlMessage(pong) + "\n";
    std::size_t lines = 0;
    for (auto _ : state) {
        // A new framer each iteration starts with no partial line carried over from the last pass.
        ControlLineFramer framer;
        for (std::size_t at = 0; at < stream.size();) {
            // The final read is shorter than readChunk whenever the stream size is not a multiple
            // of it.
            const std::size_t n = std::min(stream.size() - at, ControlLineFramer::readChunk);
            std::memcpy(framer.writePointer(), stream.data() + at, n);
            framer.commit(n, [&](std::string_view line) {
                // With parse off, the count is of non-empty lines; with it on, of lines that parse
                // successfully.
                lines += parse ? parseControlMessage(line).has_value() : !line.empty();
            });
            at += n;
        }
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(std::int64_t(state.iterations() * stream.size()));
}
BENCHMARK(BM_ControlLineFraming)->ArgName("parse")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();

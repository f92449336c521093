// One 20 ms block through the capture path (gain, 44.1 -> 48 kHz, Opus encode)
// and through the playback path (Opus decode, 48 -> 44.1 kHz). Both together
// should stay well under 1 ms, 5 % of the block's real time.
#include "voice/OpusDecoder.h"
#include "voice/OpusEncoder.h"
#include "voice/Resample.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// 882 samples of a 440 Hz sine with peak 9000, the block each capture iteration scales.
std::vector<int16_t> microphoneBlock()
{
    std::vector<int16_t> block(882); // 20 ms at 44.1 kHz, mono
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = int16_t(9000 * std::sin(2 * M_PI * 440.0 * double(i) / 44100.0));
    return block;
}

void captureBlock(benchmark::State &state)
{
    tarn::voice::OpusEncoder encoder;
    const std::vector<int16_t> input = microphoneBlock();
    // +6 dB is a factor of about 1.995, so the 9000 peak becomes about 17957, still inside int16;
    // the clamp only matters for louder input.
    const float gain = powf(10.0f, 6.0f / 20.0f);
    for (auto _ : state) {
        // Allocated inside the loop, so the buffer's allocation is timed with every block.
        std::vector<float> scaled(input.size());
        for (size_t i = 0; i < input.size(); ++i) {
            const float gained = std::clamp(float(input[i]) * gain, -32768.0f, 32767.0f);
            scaled[i] = float(int16_t(gained)) / 32768.0f;
        }
        const std::vector<float> resampled = tarn::voice::resampleFloat(scaled.data(), scaled.size(), 1, 44100, 48000);
        // 882 samples at 44.1 kHz resample to about 960 at 48 kHz; the zero-filled frame and the
        // min bound mean a short result leaves trailing zeros and a long one is cut.
        std::vector<int16_t> frame(960, 0);
        for (size_t i = 0; i < std::min(frame.size(), resampled.size()); ++i)
            frame[i] = int16_t(std::clamp(resampled[i] * 32767.0f, -32768.0f, 32767.0f));
        benchmark::DoNotOptimize(encoder.encode(frame.data(), 960));
    }
}

void playbackBlock(benchmark::State &state)
{
    tarn::voice::OpusEncoder encoder;
    tarn::voice::OpusDecoder decoder;
    std::vector<int16_t> pcm(960);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(9000 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    // Encoded once before timing, so each iteration times only decode and resample.
    const std::vector<uint8_t> packet = encoder.encode(pcm.data(), 960);
    for (auto _ : state) {
        const std::vector<float> decoded = decoder.decode(packet);
        benchmark::DoNotOptimize(tarn::voice::resampleFloat(decoded.data(), decoded.size(), 1, 48000, 44100));
    }
}

} // namespace

BENCHMARK(captureBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(playbackBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

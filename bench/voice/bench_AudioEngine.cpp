// The audio engine's hot paths, each per 20 ms block:
// - render: one playback callback mixing two sources, or playing a tone
//   (target 0 allocations, < 50 us);
// - pushVoice: one received frame decoded, resampled and queued;
// - capture: one microphone block gained, resampled and encoded (pushVoice
//   and capture together < 1 ms), with the C library's default allocator
//   settings and with the engine's, each on a quiet and on a busy machine.
//   The faults counter shows the page faults per block.
#include "voice/AudioMemory.h"
#include "voice/InputAudioStream.h"
#include "voice/MixedOutputAudioStream.h"
#include "voice/OpusDecoder.h"
#include "voice/OpusEncoder.h"

#include "common/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <cstdio>

#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace {

using tarn::voice::StreamParams;

StreamParams params(int rate, int channels)
{
    return {rate, channels, channels * int(rate / 50.0), 0, false};
}

std::vector<uint8_t> voiceFrame()
{
    tarn::voice::OpusEncoder encoder;
    std::vector<int16_t> pcm(960);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(12000 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    return encoder.encode(pcm.data(), 960);
}

long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Other threads that keep every core busy computing and streaming through
// memory of their own, as a loaded desktop does. They do not allocate, so
// the allocator's state is the capture path's alone.
class Load {
public:
    explicit Load(bool on)
    {
        if (!on)
            return;
        const unsigned n = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned t = 0; t < n; ++t) {
            m_threads.emplace_back([this] {
                // Mapped directly: freeing a large malloc block would retune
                // the allocator that the capture path is measured with.
                const size_t size = 8 * 1024 * 1024;
                void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (mapped == MAP_FAILED)
                    return;
                auto *memory = static_cast<unsigned char *>(mapped);
                unsigned long sum = 0;
                while (!m_stop.load(std::memory_order_relaxed)) {
                    for (size_t i = 0; i < size; i += 64)
                        sum += memory[i]++;
                }
                benchmark::DoNotOptimize(sum);
                munmap(mapped, size);
            });
        }
    }
    ~Load()
    {
        m_stop = true;
        for (auto &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Arg 0: every callback mixes two sources. Arg 1: 16 tone blocks queued
// ahead of them as well (each played alone, then the mixes).
void render(benchmark::State &state)
{
    const bool withTone = state.range(0) != 0;
    tarn::voice::OpusDecoder decoder;
    decoder.init(params(48000, 2));
    tarn::voice::MixedOutputAudioStream output(&decoder);
    const StreamParams p = params(44100, 2);
    output.startWithoutDevice(p);
    output.addSource(0);
    output.addSource(1);
    const std::vector<uint8_t> frame = [] {
        tarn::voice::OpusEncoder encoder;
        encoder.init(params(48000, 2));
        std::vector<int16_t> pcm(1920, 3000);
        return encoder.encode(pcm.data(), 960);
    }();
    const std::vector<float> tone(size_t(p.blockSamples), 0.1f);
    std::vector<float> out(size_t(p.blockSamples));
    long calls = 0;
    long allocated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Full queues: 32 blocks for each source.
        for (int i = 0; i < tarn::voice::MixedOutputAudioStream::maxSourceBlocks; ++i) {
            output.pushVoice(0, frame, false, 1.0f);
            output.pushVoice(1, frame, false, 1.0f);
        }
        const int tones = withTone ? tarn::voice::MixedOutputAudioStream::maxToneBlocks : 0;
        for (int i = 0; i < tones; ++i)
            output.pushToneBlock(tone);
        const int n = tarn::voice::MixedOutputAudioStream::maxSourceBlocks + tones;
        const long long before = tarn::bench::allocationCount();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) {
            output.render(out.data(), unsigned(p.blockSamples / 2));
            benchmark::DoNotOptimize(out.data());
        }
        allocated += tarn::bench::allocationCount() - before;
        calls += n;
    }
    state.counters["allocs_per_call"] = double(allocated) / double(std::max(1L, calls));
    state.counters["per_call"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void pushVoice(benchmark::State &state)
{
    tarn::voice::OpusDecoder decoder;
    tarn::voice::MixedOutputAudioStream output(&decoder);
    const StreamParams p = params(44100, 1);
    output.startWithoutDevice(p);
    output.addSource(0);
    const std::vector<uint8_t> frame = voiceFrame();
    std::vector<float> out(size_t(p.blockSamples));
    for (auto _ : state) {
        output.pushVoice(0, frame, false, 0.8f);
        output.render(out.data(), unsigned(p.blockSamples)); // keeps the queue from filling
    }
}

// The capture callback runs on a thread of PortAudio's, which the C library
// gives a heap (arena) of its own: so does this one. Only the block itself
// is timed, not the hand-over.
void capture(benchmark::State &state, bool busy)
{
    tarn::voice::OpusEncoder encoder;
    tarn::voice::InputAudioStream input(&encoder);
    const StreamParams p = params(44100, 1);
    input.configure(p);
    input.setTransmitting(true);
    input.setMicGain(6);
    std::vector<int16_t> block(size_t(p.blockSamples));
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = int16_t(9000 * std::sin(2 * M_PI * 440.0 * double(i) / 44100.0));

    std::mutex mutex;
    std::condition_variable wake;
    int requested = 0;
    int done = 0;
    bool quit = false;
    double seconds = 0.0;
    long faults = 0;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return quit || requested > done; });
            if (quit)
                return;
            lock.unlock();
            const long faultsBefore = threadFaults();
            const auto start = std::chrono::steady_clock::now();
            input.processCapture(block.data(), unsigned(block.size()));
            const auto end = std::chrono::steady_clock::now();
            const long blockFaults = threadFaults() - faultsBefore;
            lock.lock();
            seconds = std::chrono::duration<double>(end - start).count();
            faults += blockFaults;
            ++done;
            wake.notify_all();
        }
    });
    Load load(busy);
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        ++requested;
        wake.notify_all();
        wake.wait(lock, [&] { return done == requested; });
        state.SetIterationTime(seconds);
    }
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    wake.notify_all();
    worker.join();
    state.counters["faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}

void captureDefaultAllocator(benchmark::State &state)
{
    capture(state, state.range(0) != 0);
}

void captureResidentBuffers(benchmark::State &state)
{
    tarn::voice::keepAudioBuffersResident(); // what the engine does once at start
    capture(state, state.range(0) != 0);
}

} // namespace

// Registered in this order: the allocator settings cannot be undone, and the
// playback benchmarks free large blocks, which retunes the default settings.
BENCHMARK(captureDefaultAllocator)->ArgName("busy")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(captureResidentBuffers)->ArgName("busy")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(render)->ArgName("tones")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(pushVoice)->Unit(benchmark::kMicrosecond);
int main(int argc, char **argv)
{
    // Stream start and stop lines are for the application log, not here.
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

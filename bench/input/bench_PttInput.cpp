// The push-to-talk input path: one desktop key or button event from the
// source through the handler's comparison with the binding. Time is ns per
// event; allocs_per_event counts heap allocations (must stay 0).

#include "input/PttHandler.h"
#include "peers/FakeGlobalInputSource.h"
#include "platform/InputCodes.h"

#include "common/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>

namespace {

using tarn::input::PttDeviceKind;
using tarn::input::PttHandler;
using tarn::test::FakeGlobalInputSource;

// Typing that never matches the binding (the common case), then the bound
// key held and released (each step emits activeChanged).
void runEvents(benchmark::State &state, bool hitBinding)
{
    FakeGlobalInputSource *source = nullptr;
    PttHandler::setInputSourceFactory([&source] {
        auto fake = std::make_unique<FakeGlobalInputSource>();
        source = fake.get();
        return fake;
    });
    PttHandler *handler = PttHandler::instance();
    handler->setBinding({PttDeviceKind::Keyboard, 0xA3, -1});
    int changes = 0;
    QObject::connect(handler, &PttHandler::activeChanged, [&changes](bool) { ++changes; });

    const long long before = tarn::bench::allocationCount();
    int key = 0x41;
    for (auto _ : state) {
        if (hitBinding) {
            source->key(0xA3, true);
            source->key(0xA3, false);
        } else {
            source->key(key, true);
            source->key(key, false);
            key = key == 0x5A ? 0x41 : key + 1;
        }
    }
    const long long allocations = tarn::bench::allocationCount() - before;
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["allocs_per_event"] =
        benchmark::Counter(double(allocations) / double(state.iterations() * 2));
    benchmark::DoNotOptimize(changes);
    PttHandler::destroyInstance();
    PttHandler::setInputSourceFactory({});
}

void BM_TypingPastBinding(benchmark::State &state)
{
    runEvents(state, false);
}
BENCHMARK(BM_TypingPastBinding);

void BM_BoundKeyPressRelease(benchmark::State &state)
{
    runEvents(state, true);
}
BENCHMARK(BM_BoundKeyPressRelease);

// The X11 source's code mapping per raw event.
void BM_X11KeyMapping(benchmark::State &state)
{
    unsigned code = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarn::platform::virtualKeyFromEvdev(code));
        code = (code + 7) % 256;
    }
}
BENCHMARK(BM_X11KeyMapping);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

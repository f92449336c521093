// View model hot paths: one simulator snapshot (same values and changed
// values), and one message appended to a full store of 300 records in 20
// private sessions followed by reading the list properties the page re-reads.
// Time is per call (snapshot) or per append-and-read cycle.

#include "ui/viewmodel/SnapshotArgs.h"
#include "ui/viewmodel/MessagesPageViewModel.h"
#include "ui/viewmodel/SimulatorPageViewModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

using tarn::test::SnapshotArgs;
using tarn::ui::MessagesPageViewModel;
using tarn::ui::SimulatorPageViewModel;

void BM_ApplySnapshotSame(benchmark::State &state)
{
    SimulatorPageViewModel vm;
    const SnapshotArgs snapshot;
    // Applied once before timing, so every timed call finds the model already holding exactly
    // these values and only the unchanged path is measured.
    snapshot.applyTo(vm);
    for (auto _ : state)
        snapshot.applyTo(vm);
}
BENCHMARK(BM_ApplySnapshotSame);

void BM_ApplySnapshotChanged(benchmark::State &state)
{
    SimulatorPageViewModel vm;
    SnapshotArgs snapshot;
    int dataChanges = 0;
    // Every dataChanged the model emits runs this lambda, so delivering the signal is part of the
    // timed cost; the count goes to DoNotOptimize after the loop so the work is kept.
    QObject::connect(&vm, &SimulatorPageViewModel::dataChanged, [&dataChanges] { ++dataChanges; });
    int step = 0;
    for (auto _ : state) {
        // Moving aircraft: position, attitude, speeds and a radio change.
        ++step;
        snapshot.latitude += 0.0001;
        snapshot.longitude += 0.0001;
        snapshot.altitudeMslM += 0.5;
        // Each field cycles, so every call carries new values: heading runs 0 to 359, ground speed
        // 140 to 149, flaps 0, 0.25 … 1.0, and COM2 steps by 25 from 118000 up to 118975 (step 41
        // gives 118025).
        snapshot.heading = step % 360;
        snapshot.groundSpeed = 140 + step % 10;
        snapshot.altitudeVelocity = (step % 7) * 0.1;
        snapshot.flapsRatio = (step % 5) * 0.25;
        snapshot.running[1] = step % 2;
        snapshot.com2Frequency = 118000 + (step % 40) * 25;
        snapshot.applyTo(vm);
    }
    benchmark::DoNotOptimize(dataChanges);
}
BENCHMARK(BM_ApplySnapshotChanged);

void BM_AppendMessageAndRead(benchmark::State &state)
{
    MessagesPageViewModel vm;
    QStringList partners;
    for (int i = 0; i < 20; ++i)
        partners << QStringLiteral("CES%1").arg(100 + i);
    // Fills the store to maxMessages before timing, one record in three (i divisible by 3) a radio
    // message and the rest private, so every timed append is made to a store already at that size.
    for (int i = 0; i < MessagesPageViewModel::maxMessages; ++i) {
        if (i % 3 == 0)
            vm.onRadioMessage(QStringLiteral("ZSSS_APP"), QStringLiteral("radio %1").arg(i), {"120.300"}, false);
        else
            vm.onPrivateMessageReceived(partners.at(i % 20), QStringLiteral("private %1").arg(i));
    }
    // The timed appends cycle through all 20 partners, so one in every 20 of them (i = 0, 20, 40
    // …) goes to this active channel.
    vm.setActiveChannel(partners.at(0));
    int i = 0;
    qsizetype read = 0;
    for (auto _ : state) {
        vm.onPrivateMessageReceived(partners.at(i % 20), QStringLiteral("hello"));
        ++i;
        // The sizes are summed and passed to DoNotOptimize, so none of the getter calls can be
        // dropped from the timed loop.
        read += vm.messages().size();
        read += vm.activeMessages().size();
        read += vm.privateSessions().size();
    }
    benchmark::DoNotOptimize(read);
}
BENCHMARK(BM_AppendMessageAndRead);

// The same, reading every list property the messages page binds.
void BM_AppendMessageAndReadAll(benchmark::State &state)
{
    MessagesPageViewModel vm;
    QStringList partners;
    for (int i = 0; i < 20; ++i)
        partners << QStringLiteral("CES%1").arg(100 + i);
    // Unlike the benchmark above, every prefilled record here is private, spread evenly over the
    // 20 partners.
    for (int i = 0; i < MessagesPageViewModel::maxMessages; ++i)
        vm.onPrivateMessageReceived(partners.at(i % 20), QStringLiteral("private %1").arg(i));
    // With this filter set, filteredMessages is computed under a filter rather than over the whole
    // list.
    vm.setActiveFilter(QStringLiteral("PRIVATE"));
    int i = 0;
    qsizetype read = 0;
    for (auto _ : state) {
        vm.onPrivateMessageReceived(partners.at(i % 20), QStringLiteral("hello"));
        ++i;
        read += vm.messages().size() + vm.filteredMessages().size() + vm.activeMessages().size()
            + vm.privateSessions().size() + vm.channels().size();
    }
    benchmark::DoNotOptimize(read);
}
BENCHMARK(BM_AppendMessageAndReadAll);

} // namespace

int main(int argc, char **argv)
{
    // Lives for the whole run, so each benchmark's view model is created while a Qt application
    // object exists.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/*
 * Times the aircraft configuration message three ways: serialising a full message, parsing that
 * serialised text back, and diffing two configurations then serialising the result. fourEngineJet
 * supplies one fixed configuration. fullMessage converts it and marks it as full data. The first
 * two benchmarks build their input outside the loop, while the delta benchmark converts, diffs and
 * serialises on every iteration.
 */
#include "model/AircraftConfigurationMessage.h"
#include "model/UserAircraftConfigData.h"

#include <benchmark/benchmark.h>

using namespace tarn::manager;

namespace {

tarn::model::UserAircraftConfigData fourEngineJet()
{
    tarn::model::UserAircraftConfigData data;
    data.engineCount = 4;
    data.engine1Running = data.engine2Running = data.engine3Running = data.engine4Running = true;
    data.beaconOn = data.navLightsOn = data.strobesOn = data.landingLightsOn = true;
    data.gearDown = true;
    data.flapsRatio = 0.62;
    return data;
}

AircraftConfigurationMessage fullMessage()
{
    AircraftConfigurationMessage message;
    message.configuration = toAircraftConfiguration(fourEngineJet());
    // The flag is set after conversion, on the converted configuration held by the message.
    message.configuration->isFullData = true;
    return message;
}

void BM_SerializeFull(benchmark::State &state)
{
    const AircraftConfigurationMessage message = fullMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(serializeAircraftConfigurationMessage(message));
}
BENCHMARK(BM_SerializeFull);

void BM_ParseFull(benchmark::State &state)
{
    // The parser's input comes from the serializer, so it times a round trip of valid text.
    const QString text = serializeAircraftConfigurationMessage(fullMessage());
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAircraftConfigurationMessage(text));
}
BENCHMARK(BM_ParseFull);

// The own-aircraft path: build, diff against the last sent, write the change.
void BM_BuildDeltaSerialize(benchmark::State &state)
{
    const AircraftConfigurationInfo previous = toAircraftConfiguration(fourEngineJet());
    tarn::model::UserAircraftConfigData now = fourEngineJet();
    // The only difference from previous is this one field.
    now.landingLightsOn = false;
    for (auto _ : state) {
        AircraftConfigurationMessage message;
        message.configuration = aircraftConfigurationDelta(previous, toAircraftConfiguration(now));
        benchmark::DoNotOptimize(serializeAircraftConfigurationMessage(message));
    }
}
BENCHMARK(BM_BuildDeltaSerialize);

} // namespace

BENCHMARK_MAIN();

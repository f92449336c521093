// One received voice datagram through the session: conflict bookkeeping and
// routing to a radio (target < 20 us). The engine's own decode is left out:
// the radio does not receive, or the datagram is a conflict (one tone block),
// or no radio is tuned to it.
#include "core/AppConfig.h"
#include "voice/AudioHandler.h"
#include "voice/VoiceClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using tarn::voice::RadioChannel;
using tarn::voice::VoiceClient;
using tarn::voice::VoicePacket;

VoicePacket packet(const char *callsign, int frequency)
{
    VoicePacket p;
    p.cid = 42;
    p.frequency = frequency;
    p.callsign = callsign;
    p.payload.assign(60, 0x5a);
    return p;
}

struct Session {
    VoiceClient client;

    Session()
    {
        client.registerRadio(RadioChannel{0, 122800, true, false, 1.0f, false}); // not receiving
        client.registerRadio(RadioChannel{1, 121500, false, true, 1.0f, false});
        client.audioHandler()->headphoneOutput().startWithoutDevice({48000, 1, 960, 0, false});
    }
    void receive(const VoicePacket &p) { Q_EMIT client.networkHandler().voicePacketReceived(p); }
};

void routedToARadio(benchmark::State &state)
{
    Session session;
    const VoicePacket p = packet("CES1234", 122800);
    for (auto _ : state)
        session.receive(p);
}

void conflict(benchmark::State &state)
{
    Session session;
    const VoicePacket first = packet("CES1234", 121500);
    const VoicePacket second = packet("CCA981", 121500);
    session.receive(first);
    for (auto _ : state)
        session.receive(second); // within 0.1 s of the first: the conflict tone
}

void notTuned(benchmark::State &state)
{
    Session session;
    const VoicePacket p = packet("CES1234", 119100);
    for (auto _ : state)
        session.receive(p);
}

} // namespace

BENCHMARK(routedToARadio)->Unit(benchmark::kMicrosecond);
BENCHMARK(conflict)->Unit(benchmark::kMicrosecond);
BENCHMARK(notTuned)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QTemporaryDir folder;
    tarn::AppConfig::setApplicationDirectoryOverride(folder.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The UI sounds as the pilot hears them, through a private PulseAudio server
// whose output is recorded: the time from a request to the sound's beginning
// at the output for a single message sound at rest and for the first message
// of a run (messages 120 ms apart), the longest silence of the alert during
// such a run, and the resident memory the sound thread keeps per sound over
// many sounds after a warm-up (each reading after malloc_trim).
//
// A smoke run (--benchmark_min_time below 0.1 s) plays a few sounds only.

#include "peers/PulseServerFixture.h"
#include "ui/UiSounds.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>

#include <algorithm>
#include <cstring>

using namespace tarn;
using namespace tarn::test;

namespace {

PulseServerFixture *g_pulse = nullptr;
PulseOutputRecorder *g_output = nullptr;
QString g_cache;
bool g_smoke = false;

const QUrl messageSound(QStringLiteral("qrc:/resources/sounds/manager.mp3"));
const QUrl connectSound(QStringLiteral("qrc:/resources/sounds/connect.mp3"));

// Resident memory of this process, in kB, after what malloc can give back.
long residentKb()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

int count(const char *what)
{
    return QDir(QStringLiteral("/proc/self/%1").arg(QLatin1String(what))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

// Plays a sound and waits until the player has played it to its end (or failed).
bool playToEnd(ui::UiSounds &sounds, const QUrl &sound)
{
    bool ended = false;
    QObject context;
    QObject::connect(sounds.player(), &ui::UiSoundPlayer::mediaStatusChanged, &context,
                     [&](QMediaPlayer::MediaStatus status, const QUrl &source) {
                         ended = ended
                             || ((status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                                 && source.fileName() == sound.fileName());
                     });
    sounds.play(sound, 0.55f);
    return QTest::qWaitFor([&] { return ended; }, 10000);
}

void BM_UiSoundMemory(benchmark::State &state)
{
    const int warmUp = g_smoke ? 5 : 100;
    // TARN_BENCH_SOUNDS: another number of sounds to measure over.
    const int measured = g_smoke ? 10 : qEnvironmentVariableIntValue("TARN_BENCH_SOUNDS") > 0
            ? qEnvironmentVariableIntValue("TARN_BENCH_SOUNDS")
            : int(state.range(0));
    for (auto _ : state) {
        ui::UiSounds sounds(g_cache, messageSound);
        int lost = 0;
        for (int i = 0; i < warmUp; ++i)
            lost += playToEnd(sounds, i % 4 == 3 ? connectSound : messageSound) ? 0 : 1;
        const long before = residentKb();
        const int threadsBefore = count("task");
        const int fdsBefore = count("fd");
        for (int i = 0; i < measured; ++i)
            lost += playToEnd(sounds, i % 4 == 3 ? connectSound : messageSound) ? 0 : 1;
        const long after = residentKb();
        state.counters["rss_before_kB"] = double(before);
        state.counters["rss_growth_kB"] = double(after - before);
        state.counters["per_sound_B"] = double(after - before) * 1024.0 / measured;
        state.counters["threads_growth"] = count("task") - threadsBefore;
        state.counters["fds_growth"] = count("fd") - fdsBefore;
        state.counters["not_ended"] = lost;
    }
}

// The time from a request to the sound's beginning at the output, once the
// output is quiet; -1 when it did not begin within 3 s.
double heardAfterMs(ui::UiSounds &sounds, const QUrl &sound)
{
    if (!g_output->waitForSilence(300, 10000))
        return -1;
    const qint64 askedAt = g_output->now();
    sounds.play(sound, 0.55f);
    const qint64 onset = g_output->waitForOnset(askedAt, 3000);
    return onset < 0 ? -1 : double(onset - askedAt);
}

void BM_UiSoundHeard_single(benchmark::State &state)
{
    ui::UiSounds sounds(g_cache, messageSound);
    (void)heardAfterMs(sounds, messageSound);
    int lost = 0;
    for (auto _ : state) {
        const double ms = heardAfterMs(sounds, messageSound);
        lost += ms < 0 ? 1 : 0;
        state.SetIterationTime(std::max(ms, 0.0) / 1000.0);
    }
    state.counters["lost"] = lost;
}

// Twelve messages 120 ms apart: the time to the first sound at the output
// (the iteration's time) and the longest silence from the first request to
// the last sound heard.
void BM_UiSoundHeard_runOf12(benchmark::State &state)
{
    ui::UiSounds sounds(g_cache, messageSound);
    (void)heardAfterMs(sounds, messageSound);
    double longestSilence = 0;
    double sounds_heard = 0;
    int runs = 0;
    for (auto _ : state) {
        if (!g_output->waitForSilence(300, 10000))
            state.SkipWithError("the output is not quiet");
        const qint64 start = g_output->now();
        for (int i = 0; i < 12; ++i) {
            sounds.play(messageSound, 0.55f);
            QTest::qWait(120);
        }
        QTest::qWait(1500);
        QList<qint64> heard;
        for (qint64 onset : g_output->onsets()) {
            if (onset >= start)
                heard << onset;
        }
        qint64 previous = start;
        qint64 silence = 0;
        for (qint64 at : std::as_const(heard)) {
            silence = std::max(silence, at - previous);
            previous = at;
        }
        longestSilence = std::max(longestSilence, double(silence));
        sounds_heard += heard.size();
        ++runs;
        state.SetIterationTime(heard.isEmpty() ? 3.0 : double(heard.first() - start) / 1000.0);
    }
    state.counters["longest_silence_ms"] = longestSilence;
    state.counters["onsets_per_run"] = runs ? sounds_heard / runs : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const char *prefix = "--benchmark_min_time=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0
            && std::strtod(argv[i] + std::strlen(prefix), nullptr) < 0.1)
            g_smoke = true;
    }
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_cache = QDir(root.path()).filePath(QStringLiteral("cache/sounds"));
    qputenv("TMPDIR", QFile::encodeName(root.path()));
    PulseServerFixture pulse;
    if (!pulse.start()) {
        fprintf(stderr, "%s\n", qPrintable(pulse.log()));
        return 1;
    }
    g_pulse = &pulse;
    qputenv("PULSE_SERVER", pulse.server().toUtf8());
    PulseOutputRecorder output(pulse);
    if (!output.start()) {
        fprintf(stderr, "%s\n", qPrintable(output.log()));
        return 1;
    }
    g_output = &output;

    benchmark::RegisterBenchmark("BM_UiSoundMemory", BM_UiSoundMemory)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_UiSoundHeard/single", BM_UiSoundHeard_single)
        ->UseManualTime()
        ->Iterations(g_smoke ? 1 : 20)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_UiSoundHeard/run_of_12", BM_UiSoundHeard_runOf12)
        ->UseManualTime()
        ->Iterations(g_smoke ? 1 : 5)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The sound threads have ended (each UiSounds waited, the server ran).
    return 0;
}

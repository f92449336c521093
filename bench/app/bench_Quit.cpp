// The whole quit of the real program: TarnClient signed in (automatic sign-in
// against the REST backend), X-Plane bound through its UDP interface and the
// plugin, online on the FSD server (and, in the voice cases, on the voice
// server), all test peers of this process. Each run starts a fresh
// TarnClient, waits until it is online and its connect sound has played,
// asks it to quit (its main window closed, SIGTERM or SIGINT) and times, from
// the request on, the "#DP" reaching the FSD server (dp_ms) and the process's
// end (the manual time, also end_ms). With and without an audio output (a
// private PulseAudio server with a null sink), with the voice session, and
// with the voice mini window open. The medians are the figures to read.
//
// TARN_BENCH_CLIENT names another TarnClient to measure (an earlier build, say).
// A run costs a few seconds of set-up; a smoke run (--benchmark_min_time
// below 0.1 s) makes one run of two cases, a full run seven of each.

#include "core/AppConfig.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakeFsdServer.h"
#include "peers/FakePlugin.h"
#include "peers/FakeRestBackend.h"
#include "peers/FakeVoiceServer.h"
#include "peers/FakeXPlane.h"
#include "peers/IcaoFixtures.h"
#include "peers/PulseServerFixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

using namespace tarn::test;

namespace {

QTemporaryDir *g_root = nullptr;
PulseServerFixture *g_pulse = nullptr;
int g_runs = 0;
bool g_failed = false;

enum class Request { CloseMainWindow, Sigterm, Sigint };

struct Timing {
    qint64 dpMs = -1;
    qint64 endMs = -1;
};

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

// Runs this thread's events until done() or the timeout; false on the timeout.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(5);
    if (!done())
        loop.exec();
    return done();
}

// The peers as tarn-peers sets them up: anyone signs in, the FSD login by
// password, the voice server welcomes the session under its callsign.
struct Peers {
    FakeRestBackend backend;
    FakeFsdServer fsd;
    FakeVoiceServer voice;
    FakeXPlane xplane;
    FakePlugin plugin;
    QHostAddress xplaneAddress;

    bool start()
    {
        backend.signInAnyone(QStringLiteral("rt-bench"), QStringLiteral("fsd-bench-token"));

        if (!fsd.listen())
            return false;
        FakeFsdServer::LoginService service;
        service.password = QStringLiteral("pw-bench");
        fsd.enableLoginService(service);

        if (!voice.start())
            return false;
        QObject::connect(&voice, &FakeVoiceServer::tokenReceived, &voice,
                         [this] { voice.sendWelcome(QStringLiteral("CCA123")); });

        // X-Plane and the plugin on an address of their own in 127/8: the
        // plugin's port is fixed, and other programs may use the usual one.
        QRandomGenerator *random = QRandomGenerator::global();
        xplaneAddress = QHostAddress(quint32((127u << 24) | (random->bounded(1u, 255u) << 16)
                                             | (random->bounded(1u, 255u) << 8) | random->bounded(2u, 255u)));
        if (!xplane.listen(xplaneAddress))
            return false;
        xplane.setValue("sim/version/xplane_internal_version", 120001.0f);
        xplane.setValue("sim/flightmodel/position/latitude", 31.15f);
        xplane.setValue("sim/flightmodel/position/longitude", 121.8f);
        xplane.setValue("sim/flightmodel/position/elevation", 4.0f);
        xplane.setValue("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 122800.0f);
        xplane.setValue("sim/cockpit2/radios/actuators/audio_com_selection", 6.0f);
        xplane.setValue("sim/cockpit2/radios/actuators/audio_selection_com1", 1.0f);
        xplane.setValue("sim/cockpit2/switches/avionics_power_on", 1.0f);
        xplane.setStreaming(50);
        return plugin.listen(QStringLiteral("tcp://%1:53100").arg(xplaneAddress.toString()));
    }
};

// A folder of its own for each run: the program (hard-linked, so that its
// config.ini and logs land beside it) and a config.ini that signs in by itself.
std::optional<QString> prepareProgramFolder(const Peers &peers)
{
    static int run = 0;
    const QString folder = QDir(g_root->path()).filePath(QStringLiteral("run-%1").arg(++run));
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const QString program = QDir(folder).filePath(QStringLiteral("TarnClient"));
    const QString built = qEnvironmentVariable("TARN_BENCH_CLIENT", QStringLiteral(TARN_CLIENT_PATH));
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(program).constData()) != 0
        && !QFile::copy(built, program))
        return std::nullopt;
    if (!writeIcaoDatabase(QDir(folder).filePath(QStringLiteral("cache/swift/aircrafticao.sqlite")),
                           {icaoRecord(1, QStringLiteral("B738"))}))
        return std::nullopt;
    QSettings ini(QDir(folder).filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Auth/Username"), QStringLiteral("1234567"));
    ini.setValue(QStringLiteral("Auth/Password"), tarn::AppConfig::encryptValue(QStringLiteral("pw-bench")));
    ini.setValue(QStringLiteral("Auth/RememberPassword"), true);
    ini.setValue(QStringLiteral("Auth/AutoLogin"), true);
    ini.setValue(QStringLiteral("Auth/Vatsim"), false);
    ini.setValue(QStringLiteral("XPlane/NetworkAddress"), peers.xplaneAddress.toString());
    ini.setValue(QStringLiteral("XPlane/UDPPort"), peers.xplane.port());
    ini.sync();
    return ini.status() == QSettings::NoError ? std::optional<QString>(program) : std::nullopt;
}

struct Case {
    Request request;
    bool audioOutput;
    bool voice;
    bool atConnect = false; // as the connect sound starts, not once it has played
    bool miniWindow = false; // the voice mini window open (with the voice session)
};

std::optional<Timing> runOnce(const Case &c, std::string *error)
{
    Peers peers;
    if (!peers.start()) {
        *error = "the peers did not start";
        return std::nullopt;
    }
    const std::optional<QString> program = prepareProgramFolder(peers);
    if (!program) {
        *error = "cannot prepare the program's folder";
        return std::nullopt;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TARN_QUIT_DRIVER_PATH));
    environment.insert(QStringLiteral("TARN_API_URL"), peers.backend.rootUrl());
    environment.insert(QStringLiteral("TARN_FSD_SERVER"), QStringLiteral("127.0.0.1:%1").arg(peers.fsd.port()));
    environment.insert(QStringLiteral("TARN_VOICE_SERVER"),
                       QStringLiteral("127.0.0.1:%1:%2").arg(peers.voice.tcpPort()).arg(peers.voice.udpPort()));
    environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("tarn-no-such-server"));
    if (c.voice)
        environment.insert(QStringLiteral("TARN_BENCH_VOICE"), QStringLiteral("1"));
    if (c.atConnect)
        environment.insert(QStringLiteral("TARN_BENCH_AT_CONNECT"), QStringLiteral("1"));
    if (c.miniWindow)
        environment.insert(QStringLiteral("TARN_BENCH_MINI_WINDOW"), QStringLiteral("1"));
    if (c.audioOutput) {
        if (!g_pulse) {
            g_pulse = new PulseServerFixture;
            if (!g_pulse->start()) {
                *error = "no PulseAudio server: " + g_pulse->log().toStdString();
                return std::nullopt;
            }
        }
        environment.insert(QStringLiteral("PULSE_SERVER"), g_pulse->server());
    } else {
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/tarn-no-such-server"));
    }

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setStandardErrorFile(QProcess::nullDevice());
    QByteArray output;
    child.start(*program, {});
    if (!child.waitForStarted()) {
        *error = "TarnClient did not start";
        return std::nullopt;
    }
    auto stopChild = [&] {
        child.kill();
        child.waitForFinished(5000);
    };
    if (!waitFor([&] { return (output += child.readAllStandardOutput()).contains("ready"); }, 60000)) {
        *error = "TarnClient did not get online; its log is in " + QFileInfo(*program).absolutePath().toStdString();
        stopChild();
        return std::nullopt;
    }
    if (c.voice && !output.contains("ready with voice")) {
        *error = "the voice session did not come up";
        stopChild();
        return std::nullopt;
    }
    if (c.miniWindow && !output.contains("mini window")) {
        *error = "the voice mini window did not open";
        stopChild();
        return std::nullopt;
    }

    Timing timing;
    QElapsedTimer clock;
    QObject::connect(&peers.fsd, &FakeFsdServer::lineReceived, &peers.fsd, [&](int, const QString &line) {
        if (timing.dpMs < 0 && line.startsWith(QLatin1String("#DP")))
            timing.dpMs = clock.elapsed();
    });
    QObject::connect(&child, &QProcess::finished, &child, [&] { timing.endMs = clock.elapsed(); });
    clock.start();
    if (c.request == Request::Sigterm)
        ::kill(pid_t(child.processId()), SIGTERM);
    else if (c.request == Request::Sigint)
        ::kill(pid_t(child.processId()), SIGINT);
    else
        child.write("close\n");
    if (!waitFor([&] { return timing.endMs >= 0; }, 30000)) {
        *error = "TarnClient did not end within 30 s";
        stopChild();
        return std::nullopt;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        *error = "TarnClient did not end cleanly";
        return std::nullopt;
    }
    if (timing.dpMs < 0) {
        *error = "no \"#DP\" reached the server";
        return std::nullopt;
    }
    return timing;
}

void BM_Quit(benchmark::State &state, Case c)
{
    double dpTotal = 0;
    double endTotal = 0;
    for (auto _ : state) {
        std::string error;
        const std::optional<Timing> timing = runOnce(c, &error);
        if (!timing) {
            state.SkipWithError(error.c_str());
            g_failed = true;
            break;
        }
        state.SetIterationTime(double(timing->endMs) / 1000.0);
        dpTotal += double(timing->dpMs);
        endTotal += double(timing->endMs);
    }
    state.counters["dp_ms"] = benchmark::Counter(dpTotal, benchmark::Counter::kAvgIterations);
    state.counters["end_ms"] = benchmark::Counter(endTotal, benchmark::Counter::kAvgIterations);
}

void registerCase(const char *name, Case c)
{
    benchmark::RegisterBenchmark(name, BM_Quit, c)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(g_runs)
        ->ReportAggregatesOnly(g_runs > 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);

    // scripts/test's smoke setting: one run of two cases.
    g_runs = 7;
    for (int i = 1; i < argc; ++i) {
        const char *prefix = "--benchmark_min_time=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0
            && std::strtod(argv[i] + std::strlen(prefix), nullptr) < 0.1)
            g_runs = 1;
    }

    // Beside the build, so the program can be hard-linked into each run's folder.
    QTemporaryDir root(QStringLiteral(TARN_BENCH_WORK_DIR "/bench-quit-XXXXXX"));
    if (!root.isValid())
        return 1;
    // TARN_BENCH_KEEP=1 keeps the runs' folders, with the program's logs.
    root.setAutoRemove(!qEnvironmentVariableIsSet("TARN_BENCH_KEEP"));
    g_root = &root;
    // The fixtures' folders go in there too, and with it.
    qputenv("TMPDIR", QFile::encodeName(root.path()));
    // No sound card is asked; the voice session's devices come from this home's ALSA set-up.
    AlsaDeviceFixture alsa(AlsaDeviceFixture::Devices::None);

    // The pilot's quit with what every pilot has, an audio output, by the
    // window and by a signal, a while after connecting; the same without an
    // output; with the voice session up, whose devices are then the output's;
    // right as the connect sound starts (its pipeline still being built); and
    // with the voice session on the output, its mini window open or not, by
    // the window and by Ctrl+C in the terminal.
    const bool smoke = g_runs == 1;
    registerCase("BM_Quit/main_window_closed/audio_output", {Request::CloseMainWindow, true, false});
    if (!smoke) {
        registerCase("BM_Quit/SIGTERM/audio_output", {Request::Sigterm, true, false});
        registerCase("BM_Quit/main_window_closed/no_audio_output", {Request::CloseMainWindow, false, false});
        registerCase("BM_Quit/SIGTERM/no_audio_output", {Request::Sigterm, false, false});
        registerCase("BM_Quit/main_window_closed/audio_output/voice", {Request::CloseMainWindow, true, true});
        registerCase("BM_Quit/SIGINT/audio_output/voice", {Request::Sigint, true, true});
        registerCase("BM_Quit/main_window_closed/audio_output/voice/mini_window",
                     {Request::CloseMainWindow, true, true, false, true});
        registerCase("BM_Quit/SIGINT/audio_output/voice/mini_window", {Request::Sigint, true, true, false, true});
        registerCase("BM_Quit/main_window_closed/audio_output/at_connect", {Request::CloseMainWindow, true, false, true});
    }
    registerCase("BM_Quit/SIGTERM/no_audio_output/voice", {Request::Sigterm, false, true});

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_pulse;
    return g_failed ? 1 : 0;
}

// The audio fixtures give PortAudio real devices: ALSA plug-ins that read and
// write files, and a private JACK server whose playback can loop into capture.
// What a test leaves when it is killed or crashes holds no later test.
#include "peers/AlsaDeviceFixture.h"
#include "peers/JackServerFixture.h"
#include "peers/PulseServerFixture.h"
#include "peers/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <portaudio.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <unistd.h>

using tarn::test::AlsaDeviceFixture;
using tarn::test::JackServerFixture;
using tarn::test::PulseServerFixture;

namespace {

// Returns the PortAudio index of the first device whose name equals name exactly and which has at
// least one channel in the wanted direction. A device listed under that name with only output
// channels is skipped when input is true. When nothing matches, it returns paNoDevice.
int findDevice(const QString &name, bool input)
{
    // Pa_GetDeviceCount is negative while PortAudio is not initialised, so the loop does not run
    // and the result is paNoDevice.
    for (int i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
        if (info && QString::fromUtf8(info->name) == name
            && (input ? info->maxInputChannels : info->maxOutputChannels) > 0)
            return i;
    }
    return paNoDevice;
}

// Mono parameters with a 20 ms suggested latency. The value-initialisation leaves
// hostApiSpecificStreamInfo null.
PaStreamParameters parameters(int device, PaSampleFormat format)
{
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = 1;
    p.sampleFormat = format;
    p.suggestedLatency = 0.02;
    return p;
}

// A 1 kHz sine with amplitude 8000, sampled at rate. At 48000 Hz, 960 samples are 20 ms, or 20
// whole cycles; sample 12 is a quarter cycle in and holds 8000.
std::vector<int16_t> tone(int count, int rate)
{
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = int16_t(8000 * std::sin(2 * M_PI * 1000.0 * i / rate));
    return samples;
}

// Writes a 1 kHz tone and records what comes back, on one JACK client.
struct Loop {
    // Each atomic has one writer: playTone advances phase and recordPeak raises peak. A stream
    // therefore never writes the other's field.
    std::atomic<long> phase{0};
    // Only rises: the highest absolute sample seen by the capture stream since the Loop was made.
    std::atomic<double> peak{0.0};
};

// Fills the output buffer with a 0.5-amplitude 1 kHz sine. The sine carries on from the stored
// phase, so blocks join without a jump. The phase is counted at 48000 Hz and matches only a stream
// opened at that rate.
int playTone(const void *, void *out, unsigned long frames, const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags,
             void *user)
{
    auto *loop = static_cast<Loop *>(user);
    auto *samples = static_cast<float *>(out);
    long phase = loop->phase.load();
    for (unsigned long i = 0; i < frames; ++i, ++phase)
        samples[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(phase) / 48000.0));
    loop->phase.store(phase);
    return paContinue;
}

// Keeps the largest absolute input sample across callbacks. A null input buffer leaves the peak
// unchanged.
int recordPeak(const void *in, void *, unsigned long frames, const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags,
               void *user)
{
    auto *loop = static_cast<Loop *>(user);
    const auto *samples = static_cast<const float *>(in);
    double peak = loop->peak.load();
    for (unsigned long i = 0; samples && i < frames; ++i)
        peak = std::max(peak, double(std::fabs(samples[i])));
    loop->peak.store(peak);
    return paContinue;
}

// The files of libjack's metadata database that a process has mapped.
QStringList jackMetadataFiles(qint64 pid)
{
    QStringList files;
    // An unreadable maps file, for example that of a process that has exited, gives an empty list.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // The path column of a maps line starts at its first '/'. Lines of anonymous mappings have
        // none and are skipped.
        const qsizetype path = line.indexOf('/');
        if (path >= 0 && line.contains("/jack_db-"))
            files << QString::fromLocal8Bit(line.mid(path));
    }
    return files;
}

} // namespace

class TestAudioFixtures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void alsaCaptureReadsTheFileAndPlaybackWritesOne()
    {
        AlsaDeviceFixture alsa;
        const std::vector<int16_t> written = tone(960, 48000);
        alsa.setCaptureSamples(written);
        // PortAudio is initialised after the fixture exists, so its device list includes the
        // fixture's capture and playback devices.
        QCOMPARE(Pa_Initialize(), paNoError);
        const int capture = findDevice(AlsaDeviceFixture::captureDevice(), true);
        const int playback = findDevice(AlsaDeviceFixture::playbackDevice(), false);
        QVERIFY(capture >= 0);
        QVERIFY(playback >= 0);

        std::vector<int16_t> read(960);
        PaStream *stream = nullptr;
        auto in = parameters(capture, paInt16);
        // A blocking stream with no callback: Pa_ReadStream fills one buffer of 960 frames.
        QCOMPARE(Pa_OpenStream(&stream, &in, nullptr, 48000, 960, paClipOff, nullptr, nullptr), paNoError);
        QCOMPARE(Pa_StartStream(stream), paNoError);
        QCOMPARE(Pa_ReadStream(stream, read.data(), 960), paNoError);
        Pa_CloseStream(stream);
        QVERIFY(read == written);

        auto out = parameters(playback, paInt16);
        QCOMPARE(Pa_OpenStream(&stream, nullptr, &out, 48000, 960, paClipOff, nullptr, nullptr), paNoError);
        QCOMPARE(Pa_StartStream(stream), paNoError);
        QCOMPARE(Pa_WriteStream(stream, written.data(), 960), paNoError);
        // Pa_StopStream returns only after pending buffers have played. PortAudio is also
        // terminated before the playback file is read.
        Pa_StopStream(stream);
        Pa_CloseStream(stream);
        Pa_Terminate();
        const std::vector<int16_t> played = alsa.playbackSamples();
        // The played file may be longer than what was written, so only its first 960 samples are
        // compared.
        QVERIFY(played.size() >= written.size());
        QVERIFY(std::equal(written.begin(), written.end(), played.begin()));
    }

    void jackPlaybackLoopsBackIntoCapture()
    {
        AlsaDeviceFixture alsa(AlsaDeviceFixture::Devices::None);
        JackServerFixture jack;
        QVERIFY2(jack.start(), qPrintable(jack.log()));
        QCOMPARE(Pa_Initialize(), paNoError);
        // A negative index means this PortAudio build has no JACK host API.
        const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(paJACK);
        QVERIFY(api >= 0);
        const PaHostApiInfo *info = Pa_GetHostApiInfo(api);

        Loop loop;
        PaStream *player = nullptr;
        PaStream *recorder = nullptr;
        auto out = parameters(info->defaultOutputDevice, paFloat32);
        auto in = parameters(info->defaultInputDevice, paFloat32);
        QCOMPARE(Pa_OpenStream(&player, nullptr, &out, 48000, 960, paClipOff, playTone, &loop), paNoError);
        QCOMPARE(Pa_OpenStream(&recorder, &in, nullptr, 48000, 960, paClipOff, recordPeak, &loop), paNoError);
        QCOMPARE(Pa_StartStream(player), paNoError);
        QCOMPARE(Pa_StartStream(recorder), paNoError);
        // The playback is routed into the capture only now, with both streams running. The
        // recorder then has to see a peak above 0.4 from the 0.5 tone within 10 s.
        QVERIFY(jack.connectLoopback(QStringLiteral("PortAudio")));
        QTRY_VERIFY_WITH_TIMEOUT(loop.peak.load() > 0.4, 10000);
        Pa_StopStream(recorder);
        Pa_StopStream(player);
        Pa_CloseStream(recorder);
        Pa_CloseStream(player);
        Pa_Terminate();
    }

    // Each process has a JACK metadata database of its own, the test's
    // PortAudio as the JACK server it starts: libjack keeps one per user in
    // /dev/shm, and a process killed while it held the database's lock (in
    // PortAudio's initialisation) would hold every later PortAudio
    // initialisation on the machine.
    void eachProcessHasAJackMetadataDatabaseOfItsOwn()
    {
        AlsaDeviceFixture alsa(AlsaDeviceFixture::Devices::None);
        JackServerFixture jack;
        QVERIFY2(jack.start(), qPrintable(jack.log()));
        // Initialised, PortAudio keeps a JACK client, and libjack its database.
        QCOMPARE(Pa_Initialize(), paNoError);
        // Both processes' maps are read while PortAudio is initialised and before Pa_Terminate,
        // since its JACK client exists only then.
        const QStringList ours = jackMetadataFiles(QCoreApplication::applicationPid());
        const QStringList servers = jackMetadataFiles(jack.processId());
        Pa_Terminate();
        const QString folders = qEnvironmentVariable("TARN_JACK_STATE_DIR");
        QVERIFY2(!folders.isEmpty(), "TARN_JACK_STATE_DIR is not set (tarn_add_test sets it)");
        for (const auto &[files, pid] : {std::pair(ours, QCoreApplication::applicationPid()),
                                         std::pair(servers, jack.processId())}) {
            // Without this check, a process with no mapped database would pass the loop below
            // vacuously.
            QVERIFY2(!files.isEmpty(), "libjack's metadata database is not open");
            // For folders "/s" and pid 4242, every file must start with "/s/4242/". The trailing
            // slash keeps pid 42 from matching "/s/4242/".
            const QString own = QDir(folders).filePath(QString::number(pid)) + u'/';
            for (const QString &file : files)
                QVERIFY2(file.startsWith(own), qPrintable(QStringLiteral("%1 uses %2").arg(pid).arg(file)));
        }
    }

    // A test that dies while its PulseAudio server is paused (a stalled
    // sound server) takes the server with it: a stopped server takes no
    // SIGTERM, and would stay stopped for good.
    void aPausedPulseServerEndsWithItsTest()
    {
        // Only the child started below has this variable. It starts a Pulse server, pauses it,
        // prints its pid and kills itself with SIGKILL, so none of its destructors run.
        if (qEnvironmentVariableIsSet("TARN_TEST_DIE_WITH_PAUSED_PULSE")) {
            PulseServerFixture pulse;
            // _Exit skips all cleanup. The parent then finds no pid and fails with its own
            // message.
            if (!pulse.start())
                std::_Exit(2);
            pulse.pause();
            // The pid is flushed before the kill because SIGKILL discards stdio buffers.
            std::printf("%lld\n", pulse.processId());
            std::fflush(stdout);
            ::kill(::getpid(), SIGKILL);
        }
        QProcess test;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARN_TEST_DIE_WITH_PAUSED_PULSE"), QStringLiteral("1"));
        test.setProcessEnvironment(environment);
        // Re-runs this executable with only this test function selected.
        test.start(QCoreApplication::applicationFilePath(), {QStringLiteral("aPausedPulseServerEndsWithItsTest")});
        QVERIFY(test.waitForFinished(int(60000 * tarn::test::instrumentedSlowdown)));
        bool ok = false;
        // QtTest's own output comes earlier on stdout, so the pid is read from the last line.
        const qint64 server = test.readAllStandardOutput().trimmed().split('\n').last().toLongLong(&ok);
        QVERIFY2(ok && server > 0, "the PulseAudio server did not start");
        // Ended: gone, or a zombie that nobody has reaped yet.
        const auto ended = [server] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(server));
            // An unreadable stat file means the process is gone.
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray line = stat.readAll();
            // The state letter sits two characters after the last ')'. lastIndexOf is used because
            // the command name may itself contain ')'. Example: "123 (pulse) Z 1" has ')' at 10
            // and 'Z' at 12.
            return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
        };
        const bool gone = QTest::qWaitFor(ended, 10000);
        // The survivor is killed so that it does not outlive the test run.
        if (!gone)
            ::kill(pid_t(server), SIGKILL);
        QVERIFY2(gone, "the paused PulseAudio server outlived its test");
    }
};

// A QCoreApplication-based main, with no GUI.
QTEST_GUILESS_MAIN(TestAudioFixtures)
#include "tst_AudioFixtures.moc"

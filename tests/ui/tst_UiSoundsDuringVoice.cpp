// The message sound while a voice session runs: the voice engine's capture
// and playback streams (PortAudio through ALSA's PulseAudio plug-in) are open
// on the same sound server and raise its output's latency, and the media
// framework ends a sound's stream by a clock that runs ahead of that output,
// so the last of what it decoded never reaches the server. What it cuts must
// be the sound's silent tail: at an output played in real time each sound's
// tones are heard whole.

#include "peers/AlsaDeviceFixture.h"
#include "peers/PulseServerFixture.h"
#include "peers/ScopedEnvironment.h"
#include "peers/TestSupport.h"
#include "ui/UiSounds.h"

#include <QRegularExpression>
#include <QTest>

#include <portaudio.h>

#include <cstring>
#include <memory>

using namespace tarn;
using namespace tarn::test;

namespace {

const QUrl messageUrl(QStringLiteral("qrc:/resources/sounds/manager.mp3"));

// Two tones of 70 ms: 140 ms above the output's noise floor when heard whole,
// a little less with the fades at their ends.
constexpr qint64 toneContentMs = 140;
constexpr qint64 heardWholeMs = toneContentMs * 9 / 10;
// A cut end showed in two of three sounds or more: a handful tells.
constexpr int soundCount = 6;
// Bounds against a sound that never comes or never ends, not timing goals.
constexpr int heardWithinMs = int(3000 * instrumentedSlowdown);
constexpr int endedWithinMs = int(3000 * instrumentedSlowdown);

// A voice stream as the engine opens it: mono 48 kHz in 20 ms blocks at the
// device's low latency. Capture is dropped, playback is silence (nobody talks).
struct VoiceStream {
    PaStream *stream = nullptr;

    static int callback(const void *, void *out, unsigned long frames, const PaStreamCallbackTimeInfo *,
                        PaStreamCallbackFlags, void *)
    {
        if (out)
            std::memset(out, 0, frames * sizeof(float));
        return paContinue;
    }

    bool open(bool capture)
    {
        const PaDeviceIndex device = capture ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        const PaDeviceInfo *info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
        if (!info)
            return false;
        PaStreamParameters p{};
        p.device = device;
        p.channelCount = 1;
        p.sampleFormat = paFloat32;
        p.suggestedLatency = capture ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
        return Pa_OpenStream(&stream, capture ? &p : nullptr, capture ? nullptr : &p, 48000, 960, paClipOff,
                             &callback, nullptr)
                == paNoError
            && Pa_StartStream(stream) == paNoError;
    }
    ~VoiceStream()
    {
        // Aborted as the engine ends its streams: a stop of the capture
        // stream waits for ALSA's PulseAudio plug-in for tens of seconds.
        if (stream) {
            Pa_AbortStream(stream);
            Pa_CloseStream(stream);
        }
    }
};

} // namespace

class TestUiSoundsDuringVoice : public QObject {
    Q_OBJECT

    // The machine's ALSA set-up, none of the user's: its default device is
    // the sound server named by PULSE_SERVER.
    AlsaDeviceFixture alsa{AlsaDeviceFixture::Devices::None};
    ScopedEnvironment environment;
    PulseServerFixture pulse;
    bool portAudio = false;
    std::unique_ptr<VoiceStream> capture;
    std::unique_ptr<VoiceStream> playback;
    std::unique_ptr<PulseOutputRecorder> output;

private Q_SLOTS:
    void initTestCase()
    {
        // What reaches the output is taken as a sound card plays it, when it
        // plays it.
        pulse.setOutput(PulseServerFixture::Output::Device);
        QVERIFY2(pulse.start(), qPrintable(pulse.log()));
        environment.set("PULSE_SERVER", pulse.server().toUtf8());
        environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
        QCOMPARE(Pa_Initialize(), paNoError);
        portAudio = true;
        capture = std::make_unique<VoiceStream>();
        playback = std::make_unique<VoiceStream>();
        QVERIFY(capture->open(true));
        QVERIFY(playback->open(false));
        const QStringList opened = pulse.alsaStreamsOpened();
        // Both on this server.
        QVERIFY2(!opened.filter(QRegularExpression(QStringLiteral("^capture "))).isEmpty()
                     && opened.contains(QStringLiteral("playback tarn_output")),
                 qPrintable(opened.join(u',')));
        output = std::make_unique<PulseOutputRecorder>(pulse);
        QVERIFY2(output->start(), qPrintable(output->log()));
    }

    void cleanupTestCase()
    {
        output.reset();
        playback.reset();
        capture.reset();
        if (portAudio)
            Pa_Terminate();
        pulse.stop();
    }

    void messageSoundsAreHeardWhole()
    {
        ui::UiSounds sounds(makeEmptyDirectory(QStringLiteral("cache")), messageUrl);
        QList<qint64> heard;
        for (int i = 0; i < soundCount; ++i) {
            QVERIFY(output->waitForSilence(300, endedWithinMs));
            const qint64 askedAt = output->now();
            sounds.play(messageUrl, 0.55f);
            const qint64 onset = output->waitForOnset(askedAt, heardWithinMs);
            QVERIFY2(onset >= 0, qPrintable(QStringLiteral("sound %1 was not heard").arg(i + 1)));
            QVERIFY(QTest::qWaitFor([&] { return output->soundLengthMs(onset) >= 0; }, endedWithinMs));
            heard.append(output->soundLengthMs(onset));
        }
        QStringList lengths;
        for (qint64 ms : heard)
            lengths.append(QString::number(ms));
        qInfo("heard for (ms): %s", qPrintable(lengths.join(u' ')));
        for (qint64 ms : heard)
            QVERIFY2(ms >= heardWholeMs, qPrintable(QStringLiteral("of %1 ms of tones, heard for (ms): %2")
                                                        .arg(toneContentMs)
                                                        .arg(lengths.join(u' '))));
    }
};

QTEST_MAIN(TestUiSoundsDuringVoice)
#include "tst_UiSoundsDuringVoice.moc"

// How the engine's streams end: a device that never lets a stream stop holds
// a stop with a deadline (the quit's) no longer than the deadline and its
// grace, given once, and any other stop about a second, after which the
// stream is not started again until its stop has ended; streams that can
// stop are closed even when no time is left, each logs its stop once, and
// streams that stop together still close one at a time. The streams run on
// the ALSA null device; their stop and close calls are stood in for.
#include "core/AppConfig.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/LogCapture.h"
#include "peers/ScopedEnvironment.h"
#include "peers/StuckAudioDevice.h"
#include "peers/TestSupport.h"
#include "voice/AudioDevices.h"
#include "voice/AudioHandler.h"
#include "voice/PortAudioStreamList.h"
#include "voice/VoiceClient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace tarn;
using tarn::test::AlsaDeviceFixture;
using voice::AudioHandler;

namespace {

using namespace std::chrono_literals;

std::mutex closeMutex;
std::condition_variable closeChanged;
std::atomic<int> closing{0};
std::atomic<int> mostClosing{0};
std::atomic<int> closes{0};

// Counts the closes running at once, leaving time for another to come in.
int closeThatWatches(void *stream)
{
    const int inside = closing.fetch_add(1) + 1;
    int most = mostClosing.load();
    while (inside > most && !mostClosing.compare_exchange_weak(most, inside)) {
    }
    closeChanged.notify_all();
    {
        std::unique_lock lock(closeMutex);
        closeChanged.wait_for(lock, 300ms, [] { return closing.load() > 1; });
    }
    const int result = voice::closePortAudioStream(stream);
    closing.fetch_sub(1);
    closes.fetch_add(1);
    return result;
}

// Puts a close that watches in place of the streams' own for its life.
class CloseOverride {
public:
    CloseOverride() { voice::portAudioStreamEnd().close.store(&closeThatWatches); }
    ~CloseOverride() { voice::portAudioStreamEnd().close.store(&voice::closePortAudioStream); }
};


// All three streams of the engine running on the null device.
bool startOnNullDevices(AudioHandler &audio)
{
    const int input = test::nullDeviceIndex(voice::getVoiceInputDevices());
    const int output = test::nullDeviceIndex(voice::getVoiceOutputDevices());
    if (input < 0 || output < 0)
        return false;
    audio.onInputDeviceChanged(input);
    audio.onOutputHeadphoneDeviceChanged(output);
    audio.onOutputSpeakerDeviceChanged(output);
    audio.startStreams();
    return audio.input().isRunning() && audio.headphoneOutput().isRunning() && audio.speakerOutput().isRunning();
}

} // namespace

class TestAudioStreamEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        AppConfig::setApplicationDirectoryOverride(test::makeEmptyDirectory(QStringLiteral("app")));
        AppConfig::instance();
        m_environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
    }

    void aStopThatNeverReturnsIsLeftAtTheDeadline_data()
    {
        QTest::addColumn<bool>("input"); // else the two outputs
        QTest::addColumn<bool>("throughVoiceClient");
        QTest::newRow("outputs hang") << false << false;
        QTest::newRow("input hangs") << true << false;
        QTest::newRow("outputs hang, voice client goes") << false << true;
    }

    void aStopThatNeverReturnsIsLeftAtTheDeadline()
    {
        QFETCH(bool, input);
        const bool outputs = !input;
        QFETCH(bool, throughVoiceClient);
        AlsaDeviceFixture alsa;
        auto *client = new voice::VoiceClient;
        AudioHandler *audio = client->audioHandler();
        if (!startOnNullDevices(*audio)) {
            delete client;
            QFAIL("the streams did not start on the null device");
        }

        test::LogCapture log(false);
        test::StuckAudioDevice device(input ? test::StuckAudioDevice::Streams::Input
                                            : test::StuckAudioDevice::Streams::Outputs);
        const bool returned = device.returnsWhileStuck([&] {
            if (throughVoiceClient) {
                // As the quit does: the deadline, then the client goes with its engine.
                client->setAudioStopDeadline(QDeadlineTimer(500));
                delete client;
                client = nullptr;
            } else {
                audio->setStopDeadline(QDeadlineTimer(500));
                audio->shutdown();
            }
        });
        QVERIFY2(returned, "the stop waited for a device that never lets its stream stop");

        QCOMPARE(device.stopsWaiting(), outputs ? 2 : 1);
        QCOMPARE(log.count(QStringLiteral("the input stream was still stopping")), input ? 1 : 0);
        QCOMPARE(log.count(QStringLiteral("the headphone output stream was still stopping")), outputs ? 1 : 0);
        QCOMPARE(log.count(QStringLiteral("the speaker output stream was still stopping")), outputs ? 1 : 0);
        // Terminating would stop the same streams again, and wait for ever.
        QVERIFY(audio->isStreamStopping());
        QVERIFY(audio->isPortAudioOpen());
        QVERIFY(log.contains(QStringLiteral("PortAudio left initialised")));
        // The streams that could stop did; those still stopping do not read
        // as running either.
        QVERIFY(!audio->input().isRunning());
        QVERIFY(!audio->headphoneOutput().isRunning());
        QVERIFY(!audio->speakerOutput().isRunning());

        // The device comes back: the stops end, and the engine can go.
        const QPointer<AudioHandler> engine(audio);
        device.release();
        if (throughVoiceClient) {
            // Left by its client while a stop ran, it goes once that ends.
            QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), 20000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!audio->isStreamStopping(), 20000);
            QVERIFY(!audio->headphoneOutput().isRunning());
            QVERIFY(!audio->input().isRunning());
            delete client;
        }
        QCOMPARE(log.count(QStringLiteral("stream was still stopping")), (input ? 1 : 0) + (outputs ? 2 : 0));
    }

    // A quit whose server took the whole budget still stops the streams of
    // devices that take their samples: they are closed, not left.
    void streamsThatStopAreClosedWhenTheBudgetIsSpent()
    {
        AlsaDeviceFixture alsa;
        AudioHandler audio;
        QVERIFY(startOnNullDevices(audio));
        test::LogCapture log(false);
        audio.setStopDeadline(QDeadlineTimer(0));
        audio.shutdown();
        QCOMPARE(log.count(QStringLiteral("stream was still stopping")), 0);
        QVERIFY(!audio.isStreamStopping());
        QVERIFY(!audio.input().isRunning());
        QVERIFY(!audio.headphoneOutput().isRunning());
        QVERIFY(!audio.speakerOutput().isRunning());
        QVERIFY(!audio.isPortAudioOpen());
    }

    // The end of a voice session with a microphone test running stops the
    // streams in two steps (the session's, then the test's at the shutdown):
    // with the budget spent and the outputs stuck, the grace past it is
    // given once, not once per step.
    void theGraceIsGivenOncePerDeadline()
    {
        AlsaDeviceFixture alsa;
        AudioHandler audio;
        QVERIFY(startOnNullDevices(audio));
        audio.startMicTest(false);
        QTRY_COMPARE_WITH_TIMEOUT(audio.pendingTasks(), 0, 10000);
        test::LogCapture log(false);
        test::StuckAudioDevice device(test::StuckAudioDevice::Streams::Outputs);
        QElapsedTimer took;
        qint64 firstStep = -1;
        const bool returned = device.returnsWhileStuck([&] {
            audio.setStopDeadline(QDeadlineTimer(0));
            took.start();
            audio.stopStreams(); // the speaker output: the test holds the rest
            firstStep = took.restart();
            audio.shutdown();
        });
        const qint64 secondStep = took.elapsed();
        QVERIFY(returned);
        // The second stop is left before its thread may even have reached the device.
        QTRY_COMPARE_WITH_TIMEOUT(device.stopsWaiting(), 2, 10000);
        QVERIFY(log.contains(QStringLiteral("the speaker output stream was still stopping")));
        QVERIFY(log.contains(QStringLiteral("the headphone output stream was still stopping")));
        // The first step waits the whole grace (250 ms); given again, the
        // second would wait as long, however fast the machine. Given once,
        // the second step only stops the capture and leaves the headphone
        // output at once: what it may take beside that is the room left to a
        // busy machine (timing both steps together left it only what the
        // first step's thread starts and stops did not use).
        QVERIFY2(secondStep < 250,
                 qPrintable(QStringLiteral("the steps took %1 and %2 ms").arg(firstStep).arg(secondStep)));
        device.release();
        QTRY_VERIFY_WITH_TIMEOUT(!audio.isStreamStopping(), 20000);
    }

    // The session's end stops each stream once, and only that stop is logged:
    // the engine's shutdown and the streams' destructors find them stopped.
    void eachStreamThatStopsLogsItOnce()
    {
        AlsaDeviceFixture alsa;
        auto *client = new voice::VoiceClient;
        if (!startOnNullDevices(*client->audioHandler())) {
            delete client;
            QFAIL("the streams did not start on the null device");
        }
        test::LogCapture log(false);
        // As the quit does.
        client->setAudioStopDeadline(QDeadlineTimer(5000));
        client->disconnectFromServer();
        delete client;
        QCOMPARE(log.count(QStringLiteral("InputAudioStream: stopped")), 1);
        QCOMPARE(log.count(QStringLiteral("MixedOutputAudioStream: stopped")), 2);
    }

    // A stop with no deadline of its own (a voice session that ends while the
    // pilot stays) waits about a second for a device that never lets its
    // stream stop. While that stop still runs, its streams do not read as
    // running, and neither a start nor a change of the device waits for it
    // or opens the device beside it; the start says which streams did not
    // open. Once it ends, the streams the session still wants start by
    // themselves, on the device chosen meanwhile; those of a session that
    // has ended meanwhile (a disconnect, a refused connect) stay stopped, the
    // microphone above all.
    void aStopWithoutDeadlineIsBoundedAndItsStreamsStartOnceItEnds_data()
    {
        QTest::addColumn<bool>("input"); // else the two outputs
        QTest::addColumn<bool>("sessionEnds");
        QTest::newRow("outputs hang") << false << false;
        QTest::newRow("input hangs") << true << false;
        QTest::newRow("input hangs, the session ends meanwhile") << true << true;
    }

    void aStopWithoutDeadlineIsBoundedAndItsStreamsStartOnceItEnds()
    {
        QFETCH(bool, input);
        QFETCH(bool, sessionEnds);
        AlsaDeviceFixture alsa;
        AudioHandler audio;
        QVERIFY(startOnNullDevices(audio));
        const int inputDevice = test::nullDeviceIndex(voice::getVoiceInputDevices());
        const int outputDevice = test::nullDeviceIndex(voice::getVoiceOutputDevices());
        QSignalSpy failed(&audio, &AudioHandler::deviceOpenFailed);
        QSignalSpy opened(&audio, &AudioHandler::deviceOpened);
        test::LogCapture log(false);
        {
            test::StuckAudioDevice device(input ? test::StuckAudioDevice::Streams::Input
                                                : test::StuckAudioDevice::Streams::Outputs);
            QVERIFY2(device.returnsWhileStuck([&] { audio.stopStreams(); }),
                     "the stop waited for a device that never lets its stream stop");
            QVERIFY(log.contains(input ? QStringLiteral("the input stream was still stopping")
                                       : QStringLiteral("the headphone output stream was still stopping")));
            QVERIFY(!audio.input().isRunning());
            QVERIFY(!audio.headphoneOutput().isRunning());
            QVERIFY(!audio.speakerOutput().isRunning());

            QVERIFY2(device.returnsWhileStuck([&] {
                audio.startStreams();
                if (input)
                    audio.onInputDeviceChanged(inputDevice);
                else
                    audio.onOutputHeadphoneDeviceChanged(outputDevice);
            }),
                     "a start or a device change waited for a stream still stopping");
            QCOMPARE(device.stopsWaiting(), input ? 1 : 2);
            QList<int> notOpened;
            for (const QList<QVariant> &report : std::as_const(failed))
                notOpened << report.at(0).toInt();
            QCOMPARE(notOpened, (input ? QList<int>{0} : QList<int>{1, 2}));
            QVERIFY(log.contains(input ? QStringLiteral("the input stream is still stopping")
                                       : QStringLiteral("the headphone output stream is still stopping")));
            // The streams that could stop start again.
            QVERIFY(input ? audio.headphoneOutput().isRunning() && audio.speakerOutput().isRunning()
                          : audio.input().isRunning());
            if (sessionEnds) {
                // The streams that run stop; the one still stopping is left to its stop.
                QVERIFY(device.returnsWhileStuck([&] { audio.stopStreams(); }));
                QTRY_VERIFY(!audio.input().isRunning() && !audio.headphoneOutput().isRunning()
                            && !audio.speakerOutput().isRunning());
            }
        }
        if (sessionEnds) {
            // The stop ends, and what would start a stream it refused has had its chance.
            QTRY_VERIFY_WITH_TIMEOUT(!audio.isStreamStopping(), 20000);
            const auto anyRuns = [&] {
                return audio.input().isRunning() || audio.headphoneOutput().isRunning()
                    || audio.speakerOutput().isRunning();
            };
            (void)QTest::qWaitFor([&] { return anyRuns() || log.contains(QStringLiteral("has stopped at last")); },
                                  2000);
            QTRY_COMPARE_WITH_TIMEOUT(audio.pendingTasks(), 0, 10000);
            QVERIFY2(!anyRuns(), qPrintable(QStringLiteral("started again after the session ended: input %1, "
                                                           "headphones %2, speaker %3")
                                                .arg(audio.input().isRunning())
                                                .arg(audio.headphoneOutput().isRunning())
                                                .arg(audio.speakerOutput().isRunning())));
            QCOMPARE(failed.count(), 1);
        } else {
            // No new start: the streams the session wants start once the stop has ended.
            QTRY_VERIFY_WITH_TIMEOUT(audio.input().isRunning() && audio.headphoneOutput().isRunning()
                                         && audio.speakerOutput().isRunning(),
                                     20000);
            QVERIFY(!audio.isStreamStopping());
            QCOMPARE(failed.count(), input ? 1 : 2);
            // Each stream reported as not opened says when it has opened after
            // all (from the device thread, whose work is all done then).
            QTRY_COMPARE_WITH_TIMEOUT(audio.pendingTasks(), 0, 10000);
            QList<int> openedAtLast;
            for (const QList<QVariant> &report : std::as_const(opened))
                openedAtLast << report.at(0).toInt();
            for (const QList<QVariant> &report : std::as_const(failed))
                QVERIFY2(openedAtLast.contains(report.at(0).toInt()), qPrintable(QString::number(report.at(0).toInt())));
            QCOMPARE(audio.inputConfig().deviceIndex, inputDevice);
            QCOMPARE(audio.headphoneConfig().deviceIndex, outputDevice);
            audio.stopStreams();
        }
        failed.clear();
        audio.startStreams();
        QVERIFY(audio.input().isRunning());
        QVERIFY(audio.headphoneOutput().isRunning());
        QVERIFY(audio.speakerOutput().isRunning());
        QCOMPARE(failed.count(), 0);
        audio.stopStreams();
    }

    // A capture whose device changes while its stop still runs starts, once
    // that stop has ended, with an encoder for the new device's channel
    // count: the old one would read each frame with the wrong shape.
    void aCaptureLeftStoppingStartsWithTheNewDevicesEncoder()
    {
        AlsaDeviceFixture alsa;
        // A capture device of one channel beside the fixture's, which take any number.
        {
            QFile rc(QDir(alsa.homeDirectory()).filePath(QStringLiteral(".asoundrc")));
            QVERIFY(rc.open(QIODevice::Append));
            rc.write("pcm.tarn_mono { type multi; slaves.a { pcm \"null\"; channels 1 } bindings.0 { slave a; channel 0 } }\n");
        }
        int mono = -1;
        int stereo = -1;
        for (const voice::DeviceInfo &device : voice::getVoiceInputDevices()) {
            int &slot = std::clamp(device.maxInputChannels, 1, 2) == 1 ? mono : stereo;
            if (slot < 0)
                slot = device.index;
        }
        QVERIFY2(mono >= 0 && stereo >= 0, "no two capture devices of different channel counts");
        AudioHandler audio;
        audio.onInputDeviceChanged(mono);
        audio.onOutputHeadphoneDeviceChanged(test::nullDeviceIndex(voice::getVoiceOutputDevices()));
        audio.onOutputSpeakerDeviceChanged(test::nullDeviceIndex(voice::getVoiceOutputDevices()));
        audio.startStreams();
        QVERIFY(audio.input().isRunning());
        QCOMPARE(audio.encoder().channels(), 1);
        {
            test::StuckAudioDevice device(test::StuckAudioDevice::Streams::Input);
            QVERIFY(device.returnsWhileStuck([&] {
                audio.stopStreams();
                audio.onInputDeviceChanged(stereo);
            }));
            QVERIFY(audio.isStreamStopping());
            // The stream still stopping keeps its encoder.
            QCOMPARE(audio.encoder().channels(), 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!audio.isStreamStopping(), 20000);
        audio.startStreams();
        QVERIFY(audio.input().isRunning());
        QCOMPARE(audio.inputConfig().channels, 2);
        QCOMPARE(audio.encoder().channels(), 2);
        audio.stopStreams();
    }

    // Streams stopping together (ALSA lets them) close one at a time:
    // PortAudio's list of open streams has no lock of its own.
    void streamsStoppingTogetherCloseOneAtATime()
    {
        AlsaDeviceFixture alsa;
        AudioHandler audio;
        QVERIFY(startOnNullDevices(audio));
        QVERIFY(audio.input().stopsOnItsOwn());
        closing = 0;
        mostClosing = 0;
        closes = 0;
        CloseOverride override;
        audio.stopStreams();
        QCOMPARE(closes.load(), 3);
        QCOMPARE(mostClosing.load(), 1);
    }

    // A stream refused a start while its stop still runs is looked at every
    // 200 ms until that stop ends; each look that finds it still stopping
    // tries nothing: no start refused again, no failure told again, however
    // long the device stays stuck (else the log and the voice page get a
    // refusal every look). Once the stop ends, each stream starts once.
    void aStreamStillStoppingIsNotTriedAgainAtEachLook()
    {
        AlsaDeviceFixture alsa;
        AudioHandler audio;
        QVERIFY(startOnNullDevices(audio));
        auto *lifecycle = audio.findChild<voice::AudioStreamLifecycle *>();
        QVERIFY(lifecycle);
        // The engine's look for stops that have ended.
        auto *looks = lifecycle->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(looks);
        QCOMPARE(looks->interval(), voice::AudioStreamLifecycle::stoppedCheckMs);
        QSignalSpy looked(looks, &QTimer::timeout);
        QSignalSpy failed(&audio, &AudioHandler::deviceOpenFailed);
        test::LogCapture log(false);
        const QString refusal = QStringLiteral("output stream is still stopping");
        {
            test::StuckAudioDevice device(test::StuckAudioDevice::Streams::Outputs);
            int looksWhileStuck = 0;
            QVERIFY2(device.returnsWhileStuck([&] {
                audio.stopStreams();
                audio.startStreams();
                // Several looks, the outputs' stops still held.
                (void)QTest::qWaitFor([&] { return looked.count() >= 6; }, int(10000 * test::instrumentedSlowdown));
                looksWhileStuck = looked.count();
            }),
                     "a start or a look waited for a stream still stopping");
            QVERIFY2(looksWhileStuck >= 6, qPrintable(QStringLiteral("%1 looks").arg(looksWhileStuck)));
            QCOMPARE(device.stopsWaiting(), 2);
            QVERIFY(audio.input().isRunning());
            QVERIFY(!audio.headphoneOutput().isRunning());
            QVERIFY(!audio.speakerOutput().isRunning());
            QVERIFY2(log.count(refusal) == 2,
                     qPrintable(QStringLiteral("%1 refusals of the outputs in %2 looks, %3 failures told")
                                    .arg(log.count(refusal))
                                    .arg(looksWhileStuck)
                                    .arg(failed.count())));
            QCOMPARE(failed.count(), 2);
            QCOMPARE(log.count(QStringLiteral("Restart after a stop")), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(audio.headphoneOutput().isRunning() && audio.speakerOutput().isRunning(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(audio.pendingTasks(), 0, 10000);
        QCOMPARE(log.count(QStringLiteral("output stream has stopped at last; started again")), 2);
        QCOMPARE(log.count(refusal), 2);
        QCOMPARE(failed.count(), 2);
        audio.stopStreams();
    }

private:
    test::ScopedEnvironment m_environment;
};

QTEST_GUILESS_MAIN(TestAudioStreamEnd)
#include "tst_AudioStreamEnd.moc"

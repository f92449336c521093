// The capture and playback stream bodies, driven without a device: level
// meter, gain, resampling and framing on capture; queues, tone priority and
// the soft-limited mix on playback.
#include "voice/InputAudioStream.h"
#include "voice/MixedOutputAudioStream.h"
#include "voice/OpusDecoder.h"
#include "voice/OpusEncoder.h"
#include "voice/ToneGenerator.h"
#include "voice/VolumeInfo.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace voice = tarn::voice;
using voice::InputAudioStream;
using voice::MixedOutputAudioStream;
using voice::StreamParams;
using voice::ToneGenerator;
using voice::VolumeInfo;
using voice::volumeFromRms;
using voice::volumeOf;

// Registers the byte-vector type so that QSignalSpy can store the encodedAudioReady argument and
// tests can read it back with value<>(); initTestCase also registers it at run time.
Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

// Builds parameters for 20 ms blocks: blockSamples counts every channel, so 44100 Hz stereo gives
// 2 * 882 = 1764 and 48000 Hz mono gives 960. The last two fields are left at 0 and false.
StreamParams params(int rate, int channels)
{
    return {rate, channels, channels * int(rate / 50.0), 0, false};
}

std::vector<int16_t> constant(size_t count, int16_t value)
{
    return std::vector<int16_t>(count, value);
}

// Interleaved PCM with the same value on every channel of a frame; the int16_t conversion
// truncates toward zero, so amplitude must stay within the 16-bit range.
std::vector<int16_t> sinePcm(size_t frames, int channels, int rate, double frequency, double amplitude)
{
    std::vector<int16_t> out(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            out[i * size_t(channels) + size_t(c)] = int16_t(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate));
    }
    return out;
}

// One encoded 20 ms frame of a loud 1 kHz tone.
std::vector<uint8_t> voiceFrame(int channels = 1)
{
    StreamParams p = params(48000, channels);
    voice::OpusEncoder encoder;
    encoder.init(p);
    const std::vector<int16_t> pcm = sinePcm(960, channels, 48000, 1000.0, 30000.0);
    return encoder.encode(pcm.data(), 960);
}

// Largest absolute sample value, or 0 for an empty vector.
float peak(const std::vector<float> &samples)
{
    float m = 0.0f;
    for (float s : samples)
        m = std::max(m, std::fabs(s));
    return m;
}

} // namespace

class TestAudioStreams : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<std::vector<uint8_t>>();
    }

    // The rows pin the RMS-to-level mapping with full scale as 1. Half scale is 20 * log10(0.5) =
    // -6.0206 dB and 93 percent. Zero, a value far below the floor and NaN all give -96 dB and 0
    // percent, and anything above full scale is held at 0 dB and 100 percent.
    void levels_data()
    {
        QTest::addColumn<double>("rms");
        QTest::addColumn<float>("db");
        QTest::addColumn<int>("percent");
        QTest::newRow("silence") << 0.0 << -96.0f << 0;
        QTest::newRow("full scale") << 1.0 << 0.0f << 100;
        QTest::newRow("half") << 0.5 << -6.0206f << 93;
        QTest::newRow("below the floor") << 1e-6 << -96.0f << 0;
        QTest::newRow("over full scale") << 2.0 << 0.0f << 100;
        QTest::newRow("not a number") << std::nan("") << -96.0f << 0;
    }

    void levels()
    {
        QFETCH(double, rms);
        QFETCH(float, db);
        QFETCH(int, percent);
        const VolumeInfo v = volumeFromRms(rms);
        QVERIFY2(std::fabs(v.db - db) < 1e-3f, qPrintable(QString::number(v.db)));
        QCOMPARE(v.percent, percent);
        // An empty null buffer must give the default VolumeInfo, so volumeOf may not read through
        // the pointer when the count is 0.
        QCOMPARE(volumeOf(static_cast<const float *>(nullptr), 0), VolumeInfo{});
    }

    // A block captured while not transmitting must produce neither a frame nor a level. Once
    // transmitting, one 960-sample block at 48 kHz mono gives exactly one frame and one level.
    void captureOnlyWhileTransmitting()
    {
        voice::OpusEncoder encoder;
        InputAudioStream input(&encoder);
        input.configure(params(48000, 1));
        QSignalSpy frames(&input, &InputAudioStream::encodedAudioReady);
        QSignalSpy levels(&input, &InputAudioStream::inputVolumeChanged);
        const auto block = sinePcm(960, 1, 48000, 440.0, 8000.0);
        input.processCapture(block.data(), 960);
        QCOMPARE(frames.size(), 0);
        QCOMPARE(levels.size(), 0);
        input.setTransmitting(true);
        input.processCapture(block.data(), 960);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(levels.size(), 1);
    }

    // Each block is constant, so its RMS is |sample| / 32768 after gain. At -6 dB, 1000 * 0.501
    // gives 501. At +6 dB, 32767 doubles and is held at 32767, while -32768 stays at -32768 for an
    // RMS of exactly 1.0. A gain of 100000 dB must still end at the clamp rather than overflow.
    void captureGainAndClamp_data()
    {
        QTest::addColumn<int>("gainDb");
        QTest::addColumn<int>("sample");
        QTest::addColumn<double>("expectedRms"); // of the gained block, full scale 1
        QTest::newRow("unity") << 0 << 1000 << 1000.0 / 32768;
        // powf(10, 6/20) = 1.9953: 1000 becomes 1995 (truncated)
        QTest::newRow("+6 dB") << 6 << 1000 << 1995.0 / 32768;
        QTest::newRow("-6 dB") << -6 << 1000 << 501.0 / 32768;
        QTest::newRow("full scale clamps high") << 6 << 32767 << 32767.0 / 32768;
        QTest::newRow("full scale clamps low") << 6 << -32768 << 1.0;
        QTest::newRow("absurd gain stays bounded") << 100000 << 1000 << 32767.0 / 32768;
    }

    void captureGainAndClamp()
    {
        QFETCH(int, gainDb);
        QFETCH(int, sample);
        QFETCH(double, expectedRms);
        voice::OpusEncoder encoder;
        InputAudioStream input(&encoder);
        input.configure(params(48000, 1));
        input.setTransmitting(true);
        input.setMicGain(gainDb);
        QSignalSpy levels(&input, &InputAudioStream::inputVolumeChanged);
        const auto block = constant(960, int16_t(sample));
        input.processCapture(block.data(), 960);
        QCOMPARE(levels.size(), 1);
        // The expected level goes through the same volumeFromRms mapping, which shows that the
        // reported level is measured after gain and clamping.
        const VolumeInfo expected = volumeFromRms(expectedRms);
        const VolumeInfo got = levels.at(0).at(0).value<VolumeInfo>();
        QVERIFY2(std::fabs(got.db - expected.db) < 1e-3f, qPrintable(QString::number(got.db)));
        QCOMPARE(got.percent, expected.percent);
    }

    // Every device rate becomes one 960-sample Opus frame per 20 ms block.
    void captureResamplesToOneCodecFrame_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("44.1 kHz mono") << 44100 << 1;
        QTest::newRow("44.1 kHz stereo") << 44100 << 2;
        QTest::newRow("48 kHz mono") << 48000 << 1;
        QTest::newRow("16 kHz mono") << 16000 << 1;
        QTest::newRow("96 kHz stereo") << 96000 << 2;
    }

    // One block is p.blockSamples / channels frames per channel, for example 882 at 44.1 kHz.
    // Whatever the device rate, exactly one encoded frame must come out. It must decode to 960
    // frames per channel, and its peak must be above 0.1 when the input amplitude was 12000 /
    // 32768, about 0.37.
    void captureResamplesToOneCodecFrame()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        const StreamParams p = params(rate, channels);
        voice::OpusEncoder encoder;
        encoder.init(p);
        InputAudioStream input(&encoder);
        input.configure(p);
        input.setTransmitting(true);
        QSignalSpy frames(&input, &InputAudioStream::encodedAudioReady);
        const auto block = sinePcm(size_t(p.blockSamples / channels), channels, rate, 440.0, 12000.0);
        input.processCapture(block.data(), unsigned(p.blockSamples / channels));
        QCOMPARE(frames.size(), 1);

        voice::OpusDecoder decoder;
        decoder.init(p);
        const auto frame = frames.at(0).at(0).value<std::vector<uint8_t>>();
        const std::vector<float> decoded = decoder.decode(frame);
        QCOMPARE(int(decoded.size()), 960 * channels);
        QVERIFY(peak(decoded) > 0.1f);
    }

    // The encoder is never initialised for two channels, but the stream is configured for stereo,
    // so the block must be dropped rather than encoded. A null buffer must likewise produce no
    // frame.
    void captureSkipsAnEncoderOfAnotherChannelCount()
    {
        voice::OpusEncoder encoder; // mono
        InputAudioStream input(&encoder);
        input.configure(params(48000, 2));
        input.setTransmitting(true);
        QSignalSpy frames(&input, &InputAudioStream::encodedAudioReady);
        const auto block = constant(1920, 1000);
        input.processCapture(block.data(), 960);
        input.processCapture(nullptr, 960);
        QCOMPARE(frames.size(), 0);
    }

    // Before startWithoutDevice, pushVoice is ignored. After it, the queue stops at
    // maxSourceBlocks, but every push still emits a level, which gives maxSourceBlocks + 1
    // emissions. The loud tone keeps the first level above -20 dB.
    void voiceIsQueuedInBlocksUpToTheLimit()
    {
        voice::OpusDecoder decoder;
        MixedOutputAudioStream output(&decoder);
        const auto frame = voiceFrame();
        output.addSource(0);
        output.pushVoice(0, frame, false, 1.0f); // not running: ignored
        QCOMPARE(output.queuedBlocks(0), 0);

        output.startWithoutDevice(params(48000, 1));
        output.addSource(0);
        QSignalSpy levels(&output, &MixedOutputAudioStream::outputVolumeChanged);
        for (int i = 0; i < MixedOutputAudioStream::maxSourceBlocks + 1; ++i)
            output.pushVoice(0, frame, false, 1.0f);
        QCOMPARE(output.queuedBlocks(0), MixedOutputAudioStream::maxSourceBlocks);
        QCOMPARE(levels.size(), MixedOutputAudioStream::maxSourceBlocks + 1);
        QVERIFY(levels.at(0).at(0).value<VolumeInfo>().db > -20.0f);

        // An unknown source is dropped; a second add keeps the queue.
        output.pushVoice(7, frame, false, 1.0f);
        // An unknown source reports -1, which is distinct from the 0 of a known but empty queue.
        QCOMPARE(output.queuedBlocks(7), -1);
        output.addSource(0);
        QCOMPARE(output.queuedBlocks(0), MixedOutputAudioStream::maxSourceBlocks);

        // The oldest block plays first and frees one place.
        std::vector<float> out(960);
        // One render of 960 frames at 48 kHz mono consumes exactly one queued block.
        output.render(out.data(), 960);
        QCOMPARE(output.queuedBlocks(0), MixedOutputAudioStream::maxSourceBlocks - 1);

        // A removed source is gone at once, and stop() removes sources added later as well and
        // leaves the stream not running.
        output.removeSource(0);
        QVERIFY(!output.hasSource(0));
        output.addSource(0);
        output.stop();
        QVERIFY(!output.hasSource(0));
        QVERIFY(!output.isRunning());
    }

    // 44.1 kHz: a decoded frame is resampled to about 882 frames per channel,
    // which fill one block (a few extra samples start a padded second one).
    void voiceIsResampledToTheDeviceRate()
    {
        voice::OpusDecoder decoder;
        decoder.init(params(48000, 2));
        MixedOutputAudioStream output(&decoder);
        output.startWithoutDevice(params(44100, 2));
        // At 44.1 kHz stereo one block is 2 * 882 = 1764 interleaved samples.
        QCOMPARE(output.blockSamples(), 1764);
        output.addSource(1);
        output.pushVoice(1, voiceFrame(2), false, 1.0f);
        // Resampling 960 frames to about 882 may leave a few samples over, so one or two blocks
        // may be queued.
        QVERIFY(output.queuedBlocks(1) >= 1 && output.queuedBlocks(1) <= 2);
        std::vector<float> out(1764);
        // The count passed to render is in frames, so 882 frames fill the 1764-sample stereo
        // buffer. The peak must be audible but stay under 1.
        output.render(out.data(), 882);
        QVERIFY(peak(out) > 0.3f);
        QVERIFY(peak(out) < 1.0f);
    }

    // A tone pushed before start is ignored, and so is an empty tone block. Pushes beyond
    // maxToneBlocks are dropped from the newest end: block i holds 0.25 when i is even and 0.5
    // when i is odd, and the first two blocks rendered are 0.25 and then 0.5.
    void toneBlocksPlayAheadOfVoiceAndAreLimited()
    {
        voice::OpusDecoder decoder;
        MixedOutputAudioStream output(&decoder);
        output.pushToneBlock(std::vector<float>(960, 0.5f)); // not running
        output.startWithoutDevice(params(48000, 1));
        QCOMPARE(output.queuedToneBlocks(), 0);
        output.addSource(0);
        output.pushVoice(0, voiceFrame(), false, 1.0f);
        QCOMPARE(output.queuedBlocks(0), 1);

        output.pushToneBlock({});
        QCOMPARE(output.queuedToneBlocks(), 0);
        for (int i = 0; i < MixedOutputAudioStream::maxToneBlocks + 3; ++i)
            output.pushToneBlock(std::vector<float>(960, 0.25f * float(i % 2 + 1)));
        QCOMPARE(output.queuedToneBlocks(), MixedOutputAudioStream::maxToneBlocks);

        // A short tone block is padded with silence; tones are not limited.
        std::vector<float> out(960, 9.0f);
        // Tones play ahead of voice: the voice block stays queued while a tone renders, and 0.25
        // comes out unchanged, so the tone path bypasses the soft limiter.
        output.render(out.data(), 960);
        QCOMPARE(out.front(), 0.25f);
        QCOMPARE(out.back(), 0.25f);
        QCOMPARE(output.queuedBlocks(0), 1);
        QCOMPARE(output.queuedToneBlocks(), MixedOutputAudioStream::maxToneBlocks - 1);
        output.render(out.data(), 960);
        QCOMPARE(out.front(), 0.5f);

        // This drains the maxToneBlocks - 2 remaining tones, then the voice block, then renders
        // one more silent block.
        for (int i = 0; i < MixedOutputAudioStream::maxToneBlocks; ++i)
            output.render(out.data(), 960);
        QCOMPARE(output.queuedToneBlocks(), 0);
        QCOMPARE(output.queuedBlocks(0), 0); // the voice played last
        output.render(out.data(), 960);
        QCOMPARE(peak(out), 0.0f); // nothing queued: silence
    }

    // A gain of 1000 drives nearly every sample to ±1 before mixing. The mix then goes through
    // tanh, so one source peaks at tanh(1) and two identical sources summing to 2 peak at tanh(2)
    // ≈ 0.964. More than 600 of the 960 samples sitting at that peak shows the curve is applied to
    // the whole mix.
    void mixIsSoftLimited()
    {
        voice::OpusDecoder decoder;
        MixedOutputAudioStream output(&decoder);
        output.startWithoutDevice(params(48000, 1));
        output.addSource(0);
        output.addSource(1);
        const auto frame = voiceFrame();
        // A huge gain clips nearly every sample to +-1 before the mix.
        output.pushVoice(0, frame, false, 1000.0f);
        std::vector<float> out(960);
        output.render(out.data(), 960);
        QVERIFY(std::fabs(peak(out) - tanhf(1.0f)) < 1e-6f);

        output.pushVoice(0, frame, false, 1000.0f);
        output.pushVoice(1, frame, false, 1000.0f);
        output.render(out.data(), 960);
        QVERIFY(std::fabs(peak(out) - tanhf(2.0f)) < 1e-6f); // 0.964, not a hard clip
        const long atPeak = std::count_if(out.begin(), out.end(),
                                          [](float s) { return std::fabs(std::fabs(s) - tanhf(2.0f)) < 1e-6f; });
        QVERIFY(atPeak > 600);
    }

    // With the conflict flag set, the voice frame is not queued and no level is emitted; one tone
    // block is queued in its place. The output must equal a ToneGenerator(48000, 293.66, 0.3)
    // block scaled by the 0.5 volume argument, with the same value on both channels of each frame.
    void conflictQueuesTheConflictToneInsteadOfVoice()
    {
        voice::OpusDecoder decoder;
        decoder.init(params(48000, 2));
        MixedOutputAudioStream output(&decoder);
        output.startWithoutDevice(params(48000, 2));
        output.addSource(0);
        QSignalSpy levels(&output, &MixedOutputAudioStream::outputVolumeChanged);
        output.pushVoice(0, voiceFrame(2), true, 0.5f);
        QCOMPARE(output.queuedBlocks(0), 0);
        QCOMPARE(output.queuedToneBlocks(), 1);
        QCOMPARE(levels.size(), 0);

        std::vector<float> out(1920);
        output.render(out.data(), 960);
        ToneGenerator tone(48000, 293.66f, 0.3f);
        const std::vector<float> expected = tone.generate(960);
        for (size_t f = 0; f < 960; ++f) {
            QCOMPARE(out[2 * f], expected[f] * 0.5f);
            QCOMPARE(out[2 * f + 1], expected[f] * 0.5f);
        }
    }
};

// The tests run without a GUI, and the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAudioStreams)
#include "tst_AudioStreams.moc"

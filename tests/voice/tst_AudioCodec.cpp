// Opus coder, one-shot resampler and tone generator.
#include "voice/OpusDecoder.h"
#include "voice/OpusEncoder.h"
#include "voice/Resample.h"
#include "voice/StreamParams.h"
#include "voice/ToneGenerator.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <cmath>
#include <limits>
#include <numeric>

#include <opus.h>

using namespace tarn;
using voice::resampleFloat;
using voice::StreamParams;
using voice::ToneGenerator;

namespace {

// Interleaved buffer with the tone on channel 0 and zeros on any other channel; 960 frames of
// stereo give 1920 floats, every odd one zero.
std::vector<float> sine(size_t frames, int channels, double rate, double frequency, float amplitude)
{
    std::vector<float> out(frames * size_t(channels), 0.0f);
    for (size_t i = 0; i < frames; ++i)
        out[i * size_t(channels)] = amplitude * float(std::sin(2 * M_PI * frequency * double(i) / rate));
    return out;
}

// Scales to 16-bit by 32767 and truncates toward zero: 0.5 becomes 16383.
std::vector<int16_t> toPcm(const std::vector<float> &samples)
{
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = int16_t(samples[i] * 32767.0f);
    return pcm;
}

// Every channel-th sample from first, skipping a tenth at both ends where the
// one-shot filter settles.
std::vector<double> interior(const std::vector<float> &samples, int channels, int channel)
{
    // Drops frames/10 at each end: 960 frames keep indices 96 to 863, which is 768 samples.
    std::vector<double> out;
    const size_t frames = samples.size() / size_t(channels);
    for (size_t i = frames / 10; i < frames - frames / 10; ++i)
        out.push_back(samples[i * size_t(channels) + size_t(channel)]);
    return out;
}

double rms(const std::vector<double> &x)
{
    // Empty input returns 0 rather than dividing by zero.
    if (x.empty())
        return 0.0;
    return std::sqrt(std::inner_product(x.begin(), x.end(), x.begin(), 0.0) / double(x.size()));
}

// Share of the signal's power that lies at one frequency (1.0 for a pure tone).
double toneShare(const std::vector<double> &x, double rate, double frequency)
{
    // Correlates the signal with a cosine and a sine at the chosen frequency, giving a single bin
    // of a discrete Fourier transform.
    double re = 0, im = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        re += x[i] * std::cos(2 * M_PI * frequency * double(i) / rate);
        im += x[i] * std::sin(2 * M_PI * frequency * double(i) / rate);
    }
    // For a sine of amplitude A over N samples, re² + im² is about (A·N/2)², so power is about
    // A²/2, the same as rms², and the share is near 1.
    const double power = 2.0 * (re * re + im * im) / double(x.size() * x.size());
    const double total = rms(x) * rms(x);
    // Silent input gives a share of 0 instead of dividing by zero.
    return total > 0 ? power / total : 0.0;
}

} // namespace

// Opus tests work in 20 ms frames of 960 samples at 48 kHz; resampler and tone tests check
// frequency, level and sample values.
class TestAudioCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opusRoundTripKeepsToneAndLevel()
    {
        // Used without init(); getting 960 samples back per 960 fed shows they default to one
        // channel at that frame size.
        voice::OpusEncoder encoder;
        voice::OpusDecoder decoder;
        // Ten 960-sample frames of a 1 kHz tone at amplitude 0.5.
        const std::vector<int16_t> pcm = toPcm(sine(960 * 10, 1, 48000, 1000, 0.5f));
        std::vector<float> decoded;
        size_t bytes = 0;
        for (int frame = 0; frame < 10; ++frame) {
            const std::vector<uint8_t> packet = encoder.encode(pcm.data() + frame * 960, 960);
            QVERIFY(!packet.empty());
            QVERIFY(packet.size() < 200); // about 60 bytes at 24 kbit/s
            bytes += packet.size();
            const std::vector<float> out = decoder.decode(packet);
            QCOMPARE(out.size(), size_t(960));
            decoded.insert(decoded.end(), out.begin(), out.end());
        }
        // 24 kbit/s is 60 bytes a frame; Opus's own default would give about 110.
        QVERIFY2(bytes / 10 <= 80, qPrintable(QString::number(bytes / 10)));
        // The first frames carry the codec's start-up delay.
        const std::vector<double> tail(decoded.begin() + 960 * 4, decoded.end());
        // A sine of amplitude 0.5 has an RMS of 0.5/√2, about 0.354; the tail skips 4 frames and
        // keeps 5760 samples.
        QVERIFY2(std::fabs(rms(tail) - 0.5 / std::sqrt(2.0)) < 0.05, qPrintable(QString::number(rms(tail))));
        QVERIFY(toneShare(tail, 48000, 1000) > 0.9);
    }

    void codecSettingsAsOpusReportsThem()
    {
        voice::OpusEncoder encoder;
        for (int channels : {1, 2}) {
            // The frame size scales with the channel count: 960 mono, 1920 stereo.
            encoder.init(StreamParams{48000, channels, channels * 960, 0, false});
            opus_int32 application = 0;
            opus_int32 bitRate = 0;
            // handle() exposes the underlying libopus encoder, so its settings are read back from
            // libopus itself.
            QCOMPARE(opus_encoder_ctl(encoder.handle(), OPUS_GET_APPLICATION(&application)), OPUS_OK);
            QCOMPARE(opus_encoder_ctl(encoder.handle(), OPUS_GET_BITRATE(&bitRate)), OPUS_OK);
            QCOMPARE(application, OPUS_APPLICATION_VOIP);
            QCOMPARE(bitRate, 24000);
        }

        // Forward error correction is off: every frame decodes exactly as a
        // plain decode does, and not as an FEC decode would.
        encoder.init(StreamParams{});
        voice::OpusDecoder decoder;
        int error = 0;
        ::OpusDecoder *plain = opus_decoder_create(48000, 1, &error);
        ::OpusDecoder *fec = opus_decoder_create(48000, 1, &error);
        const auto cleanup = qScopeGuard([&] {
            opus_decoder_destroy(plain);
            opus_decoder_destroy(fec);
        });
        const std::vector<int16_t> pcm = toPcm(sine(960 * 6, 1, 48000, 700, 0.5f));
        bool differsFromFec = false;
        for (int frame = 0; frame < 6; ++frame) {
            const std::vector<uint8_t> packet = encoder.encode(pcm.data() + frame * 960, 960);
            const std::vector<float> ours = decoder.decode(packet);
            std::vector<opus_int16> expected(960), withFec(960);
            // The last argument to opus_decode is decode_fec: 0 for the plain decode, 1 for the
            // FEC one.
            QCOMPARE(opus_decode(plain, packet.data(), opus_int32(packet.size()), expected.data(), 960, 0), 960);
            QCOMPARE(opus_decode(fec, packet.data(), opus_int32(packet.size()), withFec.data(), 960, 1), 960);
            QCOMPARE(ours.size(), size_t(960));
            for (size_t i = 0; i < 960; ++i) {
                // Compared exactly: the decoder's float output must equal the int16 sample divided
                // by 32768.
                QCOMPARE(ours[i], float(expected[i]) / 32768.0f);
                differsFromFec = differsFromFec || expected[i] != withFec[i];
            }
        }
        // At least one sample must differ from the FEC decode, or the equality above would not
        // tell the two paths apart.
        QVERIFY(differsFromFec);
    }

    void stereoDecoderTakesMonoPackets()
    {
        voice::OpusEncoder encoder;
        voice::OpusDecoder decoder;
        decoder.init(StreamParams{48000, 2, 1920, 0, false});
        const std::vector<int16_t> pcm = toPcm(sine(960, 1, 48000, 1000, 0.5f));
        // 960 mono frames decode to 1920 samples on a two-channel decoder.
        QCOMPARE(decoder.decode(encoder.encode(pcm.data(), 960)).size(), size_t(1920));
    }

    void codecFailuresGiveEmptyResults()
    {
        voice::OpusEncoder encoder;
        voice::OpusDecoder decoder;
        // A null input and an empty packet both give empty results.
        QVERIFY(encoder.encode(nullptr, 960).empty());
        QVERIFY(decoder.decode({}).empty());

        // Set before the call; QTest fails the test if the matching warning is never emitted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^OpusDecoder: decode error: \".+\"$"));
        QVERIFY(decoder.decode({0xff, 0xff, 0xff, 0xff, 0xff}).empty());

        // 40 ms do not fit the 20 ms buffer.
        const std::vector<int16_t> longFrame = toPcm(sine(1920, 1, 48000, 1000, 0.5f));
        // 1920 samples are 40 ms at 48 kHz; the encoder accepts them but the decoder cannot hold
        // the result.
        const std::vector<uint8_t> packet = encoder.encode(longFrame.data(), 1920);
        QVERIFY(!packet.empty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^OpusDecoder: decode error: \".+\"$"));
        QVERIFY(decoder.decode(packet).empty());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^OpusEncoder: failed to create encoder: \".+\"$"));
        // Three channels make encoder creation fail, which leaves it invalid and every encode
        // empty.
        encoder.init(StreamParams{48000, 3, 2880, 0, false});
        QVERIFY(!encoder.isValid());
        QVERIFY(encoder.encode(longFrame.data(), 960).empty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^OpusDecoder: failed to create decoder: \".+\"$"));
        // Zero channels make decoder creation fail, so decoding gives nothing.
        decoder.init(StreamParams{48000, 0, 0, 0, false});
        QVERIFY(decoder.decode(packet).empty());

        // A later init with default parameters makes the encoder work again, so a failed init does
        // not last.
        encoder.init(StreamParams{});
        QVERIFY(!encoder.encode(longFrame.data(), 960).empty());
    }

    void resamplingKeepsFrequencyAndChannels_data()
    {
        QTest::addColumn<int>("inRate");
        QTest::addColumn<int>("outRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("expectedFrames");
        // The expected frame count is 20 ms at the output rate: 48000/50 = 960 and 44100/50 = 882.
        QTest::newRow("44.1 to 48 mono") << 44100 << 48000 << 1 << 960;
        QTest::newRow("44.1 to 48 stereo") << 44100 << 48000 << 2 << 960;
        QTest::newRow("48 to 44.1 mono") << 48000 << 44100 << 1 << 882;
        QTest::newRow("48 to 44.1 stereo") << 48000 << 44100 << 2 << 882;
    }

    void resamplingKeepsFrequencyAndChannels()
    {
        QFETCH(int, inRate);
        QFETCH(int, outRate);
        QFETCH(int, channels);
        QFETCH(int, expectedFrames);
        // 20 ms of 1 kHz on the first channel, silence on the second.
        const std::vector<float> in = sine(size_t(inRate / 50), channels, inRate, 1000, 0.5f);
        const std::vector<float> out = resampleFloat(in.data(), in.size(), channels, inRate, outRate);
        QCOMPARE(out.size() % size_t(channels), size_t(0));
        const int frames = int(out.size()) / channels;
        // Up to two frames of slack for the rounding of the output length.
        QVERIFY2(std::abs(frames - expectedFrames) <= 2, qPrintable(QString::number(frames)));

        const std::vector<double> tone = interior(out, channels, 0);
        QVERIFY(toneShare(tone, outRate, 1000) > 0.95);
        QVERIFY(std::fabs(rms(tone) - 0.5 / std::sqrt(2.0)) < 0.03);
        if (channels == 2)
            QVERIFY(rms(interior(out, channels, 1)) < 0.01);
    }

    void resamplingNothingOrNonsenseGivesNothing()
    {
        const float one = 0.5f;
        // Zero samples and a null pointer give empty output; only zero channels is expected to
        // warn.
        QVERIFY(resampleFloat(&one, 0, 1, 44100, 48000).empty());
        QVERIFY(resampleFloat(nullptr, 10, 1, 44100, 48000).empty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^resampleFloat: invalid block:"));
        QVERIFY(resampleFloat(&one, 1, 0, 44100, 48000).empty());
    }

    void toneTableIsOneWholePeriod_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<float>("frequency");
        // The period is rate/frequency taken to a whole number of samples: 48000/1500 = 32,
        // 44100/1500 = 29.4 gives 29, 44100/293.66 ≈ 150.2 gives 150.
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("silent");
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("1500 Hz at 48 kHz") << 48000 << 1500.0f << 32 << false;
        QTest::newRow("1500 Hz at 44.1 kHz") << 44100 << 1500.0f << 29 << false;
        QTest::newRow("conflict tone") << 44100 << 293.66f << 150 << false;
        // Frequencies above half the rate, zero, negative, NaN, infinite or below 1 Hz give a
        // one-entry silent table.
        QTest::newRow("above half the rate") << 48000 << 30000.0f << 1 << true;
        QTest::newRow("zero") << 48000 << 0.0f << 1 << true;
        QTest::newRow("negative") << 48000 << -1500.0f << 1 << true;
        QTest::newRow("not a number") << 48000 << std::numeric_limits<float>::quiet_NaN() << 1 << true;
        QTest::newRow("infinite") << 48000 << inf << 1 << true;
        QTest::newRow("below 1 Hz") << 48000 << 1e-20f << 1 << true;
    }

    void toneTableIsOneWholePeriod()
    {
        QFETCH(int, rate);
        QFETCH(float, frequency);
        QFETCH(int, period);
        QFETCH(bool, silent);
        ToneGenerator tone(rate, frequency, 0.3f);
        QCOMPARE(tone.period(), period);
        QCOMPARE(tone.table().size(), size_t(period));
        const std::vector<float> block = tone.generate(100);
        QCOMPARE(block.size(), size_t(100));
        // Largest absolute sample of the block; with amplitude 0.3 a sounding table must peak
        // between 0.29 and 0.3.
        const float peak = std::fabs(*std::max_element(block.begin(), block.end(),
                                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
        if (silent)
            QCOMPARE(peak, 0.0f);
        else
            QVERIFY(peak > 0.29f && peak <= 0.3f);
        for (int i = 0; i < period && !silent; ++i)
            QCOMPARE(tone.table()[size_t(i)], std::sin(frequency * 6.2831855f / float(rate) * float(i)) * 0.3f);
    }

    void toneContinuesAcrossCallsAndRestartsOnChange()
    {
        ToneGenerator tone(48000, 1500, 0.3f);
        const std::vector<float> table = tone.table();
        const std::vector<float> first = tone.generate(40);
        std::vector<float> expected(table);
        // 40 samples are the 32-entry table once, followed by its first 8 entries again.
        expected.insert(expected.end(), table.begin(), table.begin() + 8);
        QVERIFY(first == expected);
        // The next call picks up at table[8], so the position persists across calls.
        QCOMPARE(tone.generate(1).front(), table[8]);

        ToneGenerator split(48000, 1500, 0.3f);
        std::vector<float> joined = split.generate(13);
        const std::vector<float> rest = split.generate(87);
        joined.insert(joined.end(), rest.begin(), rest.end());
        ToneGenerator whole(48000, 1500, 0.3f);
        // 13 plus 87 samples must equal one call of 100, which shows no sample is lost or repeated
        // at the split.
        QVERIFY(joined == whole.generate(100));

        QVERIFY(tone.generate(0).empty());
        // Changing the frequency rebuilds the table (48000/1000 = 48) and restarts at position 0.
        tone.setFrequency(1000);
        QCOMPARE(tone.period(), 48);
        QCOMPARE(tone.position(), 0);
        QCOMPARE(tone.generate(2), (std::vector<float>{tone.table()[0], tone.table()[1]}));
        // set() changes rate, frequency and amplitude together: 44100/1500 gives 29 entries scaled
        // by 0.15.
        tone.set(44100, 1500, 0.15f);
        QCOMPARE(tone.period(), 29);
        QCOMPARE(tone.table()[7], std::sin(1500.0f * 6.2831855f / 44100.0f * 7.0f) * 0.15f);
    }
};

QTEST_GUILESS_MAIN(TestAudioCodec)
#include "tst_AudioCodec.moc"

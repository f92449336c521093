/*
 * Builds a throwaway ALSA setup for audio tests. The constructor makes a fresh folder, creates
 * empty capture and playback raw files in it, and writes an .asoundrc whose PCM definitions depend
 * on the Devices choice. It then points HOME and XDG_CONFIG_HOME at that folder through a
 * ScopedEnvironment held for the fixture's life. Tests feed the capture device with
 * setCaptureSamples and read what the playback device wrote with playbackSamples; both use the
 * same files the generated config names.
 */
#include "peers/AlsaDeviceFixture.h"

#include "peers/TestSupport.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>

namespace tarn::test {

namespace {

// Process-wide counter that gives each fixture its own folder: fetchAndAddRelaxed returns the old
// value, so the first fixture uses "alsa-home-0" and the next "alsa-home-1".
QAtomicInt instances;

// fileClause is placed directly before format "raw" inside the file slave, so it must end with a
// semicolon; direction picks which half of the asym device exists.
QString pcmBlock(const QString &name, const QString &direction, const QString &fileClause, int rate, int channels)
{
    // asym exposes one direction only; plug converts whatever the stream asks
    // for to the raw file's fixed format; the null slave makes it unpaced.
    return QStringLiteral("pcm.%1 {\n"
                          "  type asym\n"
                          "  %2.pcm {\n"
                          "    type plug\n"
                          "    slave {\n"
                          "      pcm { type file; slave.pcm \"null\"; %3 format \"raw\" }\n"
                          "      format S16_LE\n"
                          "      rate %4\n"
                          "      channels %5\n"
                          "    }\n"
                          "  }\n"
                          "}\n")
        .arg(name, direction, fileClause, QString::number(rate), QString::number(channels));
}

} // namespace

AlsaDeviceFixture::AlsaDeviceFixture(Devices devices, int sampleRate, int channels)
{
    m_home = makeEmptyDirectory(QStringLiteral("alsa-home-%1").arg(instances.fetchAndAddRelaxed(1)));
    // Both files exist from the start, so playbackSamples reads an empty file rather than failing,
    // and the capture device has a file before any samples are set.
    QFile(captureFile()).open(QIODevice::WriteOnly);
    QFile(playbackFile()).open(QIODevice::WriteOnly);

    QString config;
    if (devices == Devices::Plugins) {
        // Capture reads from infile, while the plug-in's output file is /dev/null.
        config += pcmBlock(captureDevice(), QStringLiteral("capture"),
                           QStringLiteral("file \"/dev/null\"; infile \"%1\";").arg(captureFile()), sampleRate,
                           channels);
    }
    // PlaybackOnly differs from Plugins only by leaving out the capture and null devices; None and
    // Headset skip all three, so None writes an empty .asoundrc.
    if (devices == Devices::Plugins || devices == Devices::PlaybackOnly) {
        config += pcmBlock(playbackDevice(), QStringLiteral("playback"),
                           QStringLiteral("file \"%1\";").arg(playbackFile()), sampleRate, channels);
    }
    if (devices == Devices::Plugins)
        config += QStringLiteral("pcm.%1 { type null }\n").arg(nullDevice());
    if (devices == Devices::Headset) {
        config += QStringLiteral("pcm.%1 {\n"
                                 "  type asym\n"
                                 "  playback.pcm { type pulse; device \"tarn_headset_out\" }\n"
                                 "  capture.pcm { type pulse; device \"tarn_headset_in\" }\n"
                                 "}\n")
                      .arg(headsetDevice());
    }
    QFile rc(QDir(m_home).filePath(QStringLiteral(".asoundrc")));
    rc.open(QIODevice::WriteOnly);
    rc.write(config.toUtf8());
    rc.close();

    // HOME is set only after the file is written, so ALSA started later reads this folder's
    // .asoundrc.
    m_environment.set("HOME", QFile::encodeName(m_home));
    // A user ALSA config under XDG_CONFIG_HOME would add devices of its own.
    m_environment.set("XDG_CONFIG_HOME", QFile::encodeName(QDir(m_home).filePath(QStringLiteral(".config"))));
}

QString AlsaDeviceFixture::captureDevice()
{
    return QStringLiteral("tarn_capture");
}

QString AlsaDeviceFixture::playbackDevice()
{
    return QStringLiteral("tarn_playback");
}

QString AlsaDeviceFixture::nullDevice()
{
    return QStringLiteral("tarn_null");
}

QString AlsaDeviceFixture::headsetDevice()
{
    return QStringLiteral("tarn_headset");
}

QString AlsaDeviceFixture::homeDirectory() const
{
    return m_home;
}

QString AlsaDeviceFixture::captureFile() const
{
    return QDir(m_home).filePath(QStringLiteral("capture.raw"));
}

QString AlsaDeviceFixture::playbackFile() const
{
    return QDir(m_home).filePath(QStringLiteral("playback.raw"));
}

void AlsaDeviceFixture::setCaptureSamples(const std::vector<int16_t> &samples) const
{
    QFile file(captureFile());
    // Truncate replaces anything set earlier; the samples are written as their raw in-memory
    // bytes, and an empty vector leaves an empty file.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * sizeof(int16_t)));
}

std::vector<int16_t> AlsaDeviceFixture::playbackSamples() const
{
    QFile file(playbackFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Integer division drops a trailing odd byte: a 7-byte file gives 3 samples.
    std::vector<int16_t> samples(size_t(bytes.size()) / sizeof(int16_t));
    memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(int16_t));
    return samples;
}

} // namespace tarn::test

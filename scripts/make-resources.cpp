// Draws the small images and tones kept in resources/. Run through scripts/make-resources.
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QtMath>

#include <cstdio>

namespace {

// Set once in main to the repository root plus "/resources"; every path written below is relative
// to it.
QString g_root;

// On failure, prints the path and returns false rather than stopping, so main still tries every
// other resource; quality -1 leaves the format's default.
bool save(const QImage &image, const QString &relative, const char *format, int quality = -1)
{
    const QString path = g_root + QLatin1Char('/') + relative;
    // Parent folders are created first because relative paths such as "theme/noise.png" name
    // subfolders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, format, quality)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A blue rounded tile with a white swept wing: the client's mark.
QImage logo()
{
    // Premultiplied ARGB cleared to transparent, so the corners outside the rounded tile stay
    // see-through.
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 128, 128);
    tile.setColorAt(0, QColor(0, 168, 232));
    tile.setColorAt(1, QColor(26, 43, 71));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    // The 4-pixel inset on the 128-pixel canvas leaves room for the antialiased edge.
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
    QPainterPath wing;
    wing.moveTo(24, 78);
    wing.lineTo(104, 34);
    wing.lineTo(78, 98);
    wing.lineTo(66, 74);
    wing.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(wing);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(QPointF(40, 40), 8, 8);
    return image;
}

// A landscape: sky gradient, a sun, layered hills; the colours tell the two simulators apart.
QImage landscape(int w, int h, QColor skyTop, QColor skyBottom, QColor hillNear, QColor hillFar, quint32 seed)
{
    // No alpha channel is needed, since the sky gradient covers every pixel.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, skyTop);
    // The sky reaches its bottom colour at 70 % of the height and keeps it down to the bottom
    // edge.
    sky.setColorAt(0.7, skyBottom);
    p.fillRect(image.rect(), sky);
    // Centred at 72 % across and 38 % down with a radius of a quarter of the height, fading to
    // alpha 0 at the rim.
    QRadialGradient sun(w * 0.72, h * 0.38, h * 0.25);
    sun.setColorAt(0, QColor(255, 244, 214, 230));
    sun.setColorAt(1, QColor(255, 244, 214, 0));
    p.fillRect(image.rect(), sun);
    // A fixed seed gives the same hill outlines on every run, so regenerated images do not change.
    QRandomGenerator rng(seed);
    const QColor layers[2] = {hillFar, hillNear};
    for (int layer = 0; layer < 2; ++layer) {
        QPainterPath hills;
        // The far layer is drawn first at 62 % of the height, then the near layer at 75 % over it.
        const double base = h * (layer == 0 ? 0.62 : 0.75);
        hills.moveTo(0, h);
        hills.lineTo(0, base);
        // The step is w / 12 in whole pixels: 960 gives 80, so 13 points from 0 to 960; 1600 gives
        // 133, so the last point is 1596 and lineTo(w, h) closes the gap.
        for (int x = 0; x <= w; x += w / 12) {
            // Each point rises by a random 0 to h/8 - 1 pixels, and the far layer by a further
            // h/20: for h = 600 that is 0 to 74, plus 30.
            hills.lineTo(x, base - rng.bounded(h / 8) - (layer == 0 ? h / 20 : 0));
        }
        hills.lineTo(w, h);
        hills.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(layers[layer]);
        p.drawPath(hills);
    }
    // A faint aircraft silhouette high in the sky.
    p.setBrush(QColor(255, 255, 255, 170));
    QPainterPath plane;
    const QPointF c(w * 0.3, h * 0.25);
    // Two closed shapes around c, at 30 % across and 25 % down: a thin fuselage, then a swept
    // wing.
    plane.moveTo(c + QPointF(-40, 4));
    plane.lineTo(c + QPointF(40, -4));
    plane.lineTo(c + QPointF(44, 0));
    plane.lineTo(c + QPointF(-36, 8));
    plane.closeSubpath();
    plane.moveTo(c + QPointF(-4, 0));
    plane.lineTo(c + QPointF(12, -24));
    plane.lineTo(c + QPointF(18, -24));
    plane.lineTo(c + QPointF(10, 2));
    plane.closeSubpath();
    p.drawPath(plane);
    return image;
}

QImage noise()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    // A fixed seed makes the noise identical on every run.
    QRandomGenerator rng(0x7a4e);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Opaque grey, each pixel a level from 0 to 255.
            const int v = int(rng.bounded(256));
            image.setPixel(x, y, qRgba(v, v, v, 255));
        }
    }
    return image;
}

bool writeText(const QString &relative, const QByteArray &text)
{
    QFile file(g_root + QLatin1Char('/') + relative);
    QDir().mkpath(QFileInfo(file.fileName()).absolutePath());
    // Truncate replaces any earlier file; true is returned only when every byte was written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text) == text.size();
}

// A player may end a sound's stream before the sound server has played all of
// it: the media framework ends it by a clock that runs ahead of the output,
// the more so the higher the output's latency (other programs' low-latency
// streams on the same server raise it past 100 ms). Each sound ends in this
// much silence, so that what is cut is silence and the tones are heard whole.
constexpr int silentTailMs = 280;

// 16-bit mono PCM WAV of the given tone steps (frequency, milliseconds), with
// short fades, and the silent tail.
bool writeTones(const QString &relative, const QList<QPair<double, int>> &steps)
{
    const int rate = 44100;
    QByteArray pcm;
    for (const auto &[frequency, ms] : steps) {
        // Samples per step, e.g. 90 ms gives 3969.
        const int n = rate * ms / 1000;
        // 220 samples, 5 ms, of linear fade in and out, which keeps each step from starting or
        // stopping with a click.
        const int fade = rate / 200;
        for (int i = 0; i < n; ++i) {
            double gain = 0.35;
            if (i < fade)
                gain *= double(i) / fade;
            if (n - i < fade)
                gain *= double(n - i) / fade;
            // A peak of 0.35 of full scale, about 11468.
            const qint16 s = qint16(qRound(gain * 32767 * std::sin(2 * M_PI * frequency * i / rate)));
            // Low byte first: WAV samples are little-endian.
            pcm.append(char(s & 0xff));
            pcm.append(char((s >> 8) & 0xff));
        }
    }
    // 280 ms is 12348 samples, or 24696 bytes of zeros.
    pcm.append(QByteArray(rate * silentTailMs / 1000 * 2, '\0'));
    auto le32 = [](quint32 v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(b, 4);
    };
    auto le16 = [](quint16 v) {
        const char b[2] = {char(v), char(v >> 8)};
        return QByteArray(b, 2);
    };
    // The canonical 44-byte header: RIFF size is 36 plus the data size, a 16-byte fmt chunk with
    // format 1 (PCM), 1 channel, the rate, a byte rate of rate × 2, a block align of 2 and 16 bits
    // per sample.
    QByteArray wav = QByteArray("RIFF") + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate)
                     + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(pcm.size()) + pcm;
    return writeText(relative, wav);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Exits with 2 before any file is written.
    if (argc < 2) {
        std::fprintf(stderr, "usage: make-resources <repository root>\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/resources");
    bool ok = true;
    // The &= keeps going after a failure, so every resource is attempted and the exit code is 1 if
    // any one failed.
    ok &= save(logo(), QStringLiteral("logo.png"), "PNG");
    ok &= save(landscape(960, 600, QColor(38, 84, 160), QColor(224, 160, 120), QColor(36, 52, 70), QColor(70, 92, 120), 2020),
               QStringLiteral("2020.jpg"), "JPG", 80);
    ok &= save(landscape(480, 300, QColor(10, 40, 80), QColor(90, 170, 210), QColor(20, 60, 50), QColor(50, 100, 90), 12),
               QStringLiteral("xplane.png"), "PNG");
    ok &= save(landscape(1600, 1000, QColor(20, 30, 60), QColor(200, 120, 90), QColor(15, 20, 30), QColor(40, 50, 75), 8),
               QStringLiteral("signpic.jpg"), "JPG", 80);
    ok &= save(noise(), QStringLiteral("theme/noise.png"), "PNG");

    ok &= writeText(QStringLiteral("back.svg"),
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
                    "<path d=\"M15 5l-7 7 7 7\" fill=\"none\" stroke=\"#1E293B\" stroke-width=\"2\" "
                    "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n");
    ok &= writeText(QStringLiteral("checkmark.svg"),
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"18\" height=\"18\" viewBox=\"0 0 18 18\">"
                    "<path d=\"M4 9.5l3.2 3.2L14 5.8\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"2\" "
                    "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n");
    ok &= writeText(QStringLiteral("icons/chevron-down.svg"),
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
                    "<path d=\"M2 5l6 6 6-6\" fill=\"none\" stroke=\"#949BA4\" stroke-width=\"1.5\" "
                    "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n");

    // Tones; the script encodes them to MP3.
    ok &= writeTones(QStringLiteral("sounds/connect.wav"), {{660, 90}, {880, 140}});
    ok &= writeTones(QStringLiteral("sounds/disconnect.wav"), {{880, 90}, {587, 160}});
    ok &= writeTones(QStringLiteral("sounds/manager.wav"), {{1046, 70}, {1318, 70}});
    return ok ? 0 : 1;
}

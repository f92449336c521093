/*
 * Measures resizing a LoginWindow drawn over a large photo on the offscreen platform. main writes
 * a 4000 x 2600 gradient JPEG as resources/signpic.jpg in a temporary folder and makes that folder
 * the application directory. It then shows the window at 1920 x 1080. The message handler counts
 * the log lines that report the picture loaded, so the benchmark can report how many decodes the
 * resizes caused.
 */
#include "core/AppConfig.h"
#include "network/ApiService.h"
#include "ui/LoginWindow.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

using tarn::ui::LoginWindow;

namespace {

std::atomic<int> g_decodes{0};

void countingHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Only messages starting with the load-success text are counted. Other debug and info messages
    // are dropped, and anything else goes to stderr.
    if (message.startsWith(QStringLiteral("登录图片加载成功")))
        ++g_decodes;
    else if (type != QtDebugMsg && type != QtInfoMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

LoginWindow *g_window = nullptr;

// A maximised 1920 x 1080 window over a large photo, resized by a few pixels
// each step as a user drags its edge: the picture is only rescaled, never decoded again.
void BM_ResizeLargeWindow(benchmark::State &state)
{
    // The window is set back to full size and events are processed first, so a rescale from an
    // earlier run is not counted.
    g_window->resize(1920, 1080);
    QCoreApplication::processEvents();
    const int decodesBefore = g_decodes;
    int step = 0;
    for (auto _ : state) {
        // step runs from 0 to 15. The size therefore goes from 1920 x 1080 down to 1860 x 1050 in
        // steps of 4 x 2, then wraps around.
        step = (step + 1) % 16;
        g_window->resize(1920 - step * 4, 1080 - step * 2);
    }
    state.counters["decodes"] = double(g_decodes - decodesBefore);
}
BENCHMARK(BM_ResizeLargeWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, so the offscreen platform is the one loaded.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(countingHandler);

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("resources"));
    QImage photo(4000, 2600, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient sky(0, 0, 4000, 2600);
    sky.setColorAt(0, QColor(20, 40, 90));
    sky.setColorAt(1, QColor(220, 140, 90));
    painter.fillRect(photo.rect(), sky);
    painter.end();
    photo.save(dir.filePath(QStringLiteral("resources/signpic.jpg")), "JPG", 85);
    tarn::AppConfig::setApplicationDirectoryOverride(dir.path());

    // The window needs an API service at construction.
    tarn::network::ApiService api(QStringLiteral("http://127.0.0.1:9"));
    auto window = std::make_unique<LoginWindow>(api);
    window->resize(1920, 1080);
    window->show();
    g_window = window.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleared before the unique_ptr destroys the window, so no pointer to a destroyed window is
    // left.
    g_window = nullptr;
    return 0;
}

/*
 * Times one flight snapshot fed through SimulatorPageViewModel while a QML SimulatorPage is bound
 * to it. main chooses the offscreen platform, software Quick and the Basic style. It builds the
 * engine and model and seeds 20 traffic contacts. It exposes the model as simulatorBackend and the
 * other backend names as null, then creates the page without a window. It applies a first snapshot
 * before benchmarking. The three globals are reset at the end, page first, then model, then
 * engine.
 */
#include "ui/viewmodel/SimulatorPageViewModel.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using tarn::ui::SimulatorPageViewModel;

namespace {

// Owned globals, so the benchmark function and main share them. main resets them in reverse order
// of creation.
std::unique_ptr<QQmlEngine> g_engine;
std::unique_ptr<SimulatorPageViewModel> g_model;
std::unique_ptr<QObject> g_page;

// One moving-aircraft snapshot through the view model, as the network session
// delivers them while the simulator page is shown; the page's bindings follow.
void applySnapshot(int i)
{
    // t grows by 0.05 per call. For i = 20, t is 1.0, giving latitude 40.0001 and heading 91.
    const double t = i * 0.05;
    // Most values move with sin or cos of t, so every call changes them. fmod keeps the heading
    // within 0 to 360.
    g_model->applySnapshot(true, 40.0 + t * 1e-4, 116.0 + t * 1e-4, 3000.0 + std::sin(t) * 10,
                           2900.0 + std::sin(t) * 10, 9850.0 + std::sin(t) * 30, 2.0 + std::sin(t * 0.5),
                           std::fmod(90.0 + t, 360.0), std::sin(t * 0.3) * 5, std::cos(t), std::sin(t),
                           std::sin(t) * 0.5, 0.001, 0.01 * std::cos(t), 0.002, 250.0 + std::cos(t), 0.0, false, false,
                           0.25, 0.0, false, 2, true, true, false, false, false, false, false, false, true, false, false,
                           true, true, true, true, false, true, false, 121800, 124550, 1.0, 1.0, 2000, true, false,
                           false);
}

void BM_SimulatorPageSnapshot(benchmark::State &state)
{
    int i = 0;
    // Counting starts at 1, since main already applied snapshot 0.
    for (auto _ : state)
        applySnapshot(++i);
}
BENCHMARK(BM_SimulatorPageSnapshot)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QGuiApplication app(argc, argv);

    g_engine = std::make_unique<QQmlEngine>();
    g_model = std::make_unique<SimulatorPageViewModel>();
    g_model->updateSimulatorFamily(QStringLiteral("MSFS"));
    g_model->setSimulatorState(true, QStringLiteral("已连接"));
    QVariantList contacts;
    // Twenty contacts, CES1000 to CES1019, spaced 0.01 degrees and 100 ft apart.
    for (int i = 0; i < 20; ++i)
        contacts.append(QVariantMap{{"callsign", QStringLiteral("CES%1").arg(1000 + i)},
                                    {"latitude", 40.0 + i * 0.01},
                                    {"longitude", 116.0 + i * 0.01},
                                    {"altitudeFeet", 3000.0 + i * 100}});
    g_model->onTrafficSnapshotUpdated(contacts);

    QQmlContext *context = g_engine->rootContext();
    // The other backend names are set to null, so they exist in the context the page is created
    // in.
    for (const char *name : {"dashboardBackend", "serverBackend", "messagesBackend", "settingsBackend",
                             "voiceSettingsBackend", "voiceBackend"})
        context->setContextProperty(QString::fromLatin1(name), nullptr);
    context->setContextProperty(QStringLiteral("simulatorBackend"), g_model.get());

    // Rendering is left out: the page is created without a window.
    QQmlComponent component(g_engine.get(), QUrl(QStringLiteral("qrc:/src/ui/view/pages/SimulatorPage.qml")));
    // A null result means the component failed; its error text is printed and main returns 1.
    g_page.reset(component.create());
    if (!g_page) {
        fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // The page gets a fixed size only when its root is a QQuickItem.
    if (auto *item = qobject_cast<QQuickItem *>(g_page.get()))
        item->setSize(QSizeF(1300, 1000));
    // Applied before timing starts, so the bindings' first evaluation with real data is not
    // measured.
    applySnapshot(0);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_page.reset();
    g_model.reset();
    g_engine.reset();
    return 0;
}

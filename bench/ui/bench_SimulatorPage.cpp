#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantList>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

#define SIM_PROPERTY(type, name, value)                                                                               \
    Q_PROPERTY(type name MEMBER name NOTIFY dataChanged)                                                              \
public:                                                                                                               \
    type name = value;

// The simulator page's view model as the page reads it: every snapshot
// changes the values and emits one dataChanged, as the real one does.
class SnapshotSource : public QObject {
    Q_OBJECT
    SIM_PROPERTY(QString, simulatorDisplayName, QStringLiteral("Microsoft Flight Simulator 2024"))
    SIM_PROPERTY(bool, msfsMode, true)
    SIM_PROPERTY(bool, xplaneMode, false)
    SIM_PROPERTY(bool, simulatorConnected, true)
    SIM_PROPERTY(QString, simulatorStatusText, QStringLiteral("已连接"))
    SIM_PROPERTY(QString, pluginStatusText, QStringLiteral("未知"))
    SIM_PROPERTY(QString, cslStatusText, QStringLiteral("未知"))
    SIM_PROPERTY(QString, trafficMappingStatusText, QStringLiteral("未知"))
    SIM_PROPERTY(QString, xplaneVersionText, QStringLiteral("未获取"))
    SIM_PROPERTY(bool, simPaused, false)
    SIM_PROPERTY(bool, onGround, false)
    SIM_PROPERTY(bool, gearDown, true)
    SIM_PROPERTY(bool, avionicsPowerOn, true)
    SIM_PROPERTY(bool, com1ReceiveEnabled, true)
    SIM_PROPERTY(bool, com2ReceiveEnabled, false)
    SIM_PROPERTY(bool, com1TransmitEnabled, true)
    SIM_PROPERTY(bool, com2TransmitEnabled, false)
    SIM_PROPERTY(bool, squawkingModeC, true)
    SIM_PROPERTY(bool, squawkingIdent, false)
    SIM_PROPERTY(bool, beaconOn, true)
    SIM_PROPERTY(bool, landingLightsOn, true)
    SIM_PROPERTY(bool, taxiLightsOn, false)
    SIM_PROPERTY(bool, navLightsOn, true)
    SIM_PROPERTY(bool, strobesOn, true)
    SIM_PROPERTY(double, latitude, 40.0)
    SIM_PROPERTY(double, longitude, 116.0)
    SIM_PROPERTY(double, altitudeMslM, 3000.0)
    SIM_PROPERTY(double, altitudeAglM, 2900.0)
    SIM_PROPERTY(double, altitudePressure, 3010.0)
    SIM_PROPERTY(double, heading, 90.0)
    SIM_PROPERTY(double, groundSpeed, 250.0)
    SIM_PROPERTY(double, pitch, 2.0)
    SIM_PROPERTY(double, bank, 0.0)
    SIM_PROPERTY(double, latitudeVelocity, 0.0)
    SIM_PROPERTY(double, longitudeVelocity, 0.0)
    SIM_PROPERTY(double, altitudeVelocity, 0.0)
    SIM_PROPERTY(double, headingVelocity, 0.0)
    SIM_PROPERTY(double, noseWheelAngle, 0.0)
    SIM_PROPERTY(QString, com1Frequency, QStringLiteral("121.800"))
    SIM_PROPERTY(QString, com2Frequency, QStringLiteral("124.550"))
    SIM_PROPERTY(QString, transponderCode, QStringLiteral("2000"))
    SIM_PROPERTY(QString, flapsLabel, QStringLiteral("0%"))
    SIM_PROPERTY(QString, speedbrakeLabel, QStringLiteral("0%"))
    SIM_PROPERTY(QString, activeTransmitLabel, QStringLiteral("COM1 121.800"))
    SIM_PROPERTY(QString, activeReceiveLabel, QStringLiteral("COM1 121.800"))
    SIM_PROPERTY(QString, motionSummary, QString())
    SIM_PROPERTY(QString, trafficSummary, QString())
    SIM_PROPERTY(QString, engineSummary, QStringLiteral("2 台发动机 | 2 台运行中"))
    SIM_PROPERTY(QVariantList, engineStates, {})
    SIM_PROPERTY(QVariantList, trafficContacts, {})

public:
    Q_INVOKABLE void requestReconnect() {}
    Q_INVOKABLE void requestSetCom1Frequency(double) {}
    Q_INVOKABLE void requestSetCom2Frequency(double) {}

    // One snapshot: the moving values change, the engines stay.
    void step(int i)
    {
        const double t = i * 0.05;
        latitude = 40.0 + t * 1e-4;
        longitude = 116.0 + t * 1e-4;
        altitudeMslM = 3000.0 + std::sin(t) * 10;
        altitudeAglM = 2900.0 + std::sin(t) * 10;
        altitudePressure = 3010.0 + std::sin(t) * 10;
        heading = std::fmod(90.0 + t, 360.0);
        groundSpeed = 250.0 + std::cos(t);
        pitch = 2.0 + std::sin(t * 0.5);
        bank = std::sin(t * 0.3) * 5;
        latitudeVelocity = std::cos(t);
        longitudeVelocity = std::sin(t);
        altitudeVelocity = std::sin(t) * 0.5;
        headingVelocity = 0.01 * std::cos(t);
        Q_EMIT dataChanged();
    }

Q_SIGNALS:
    void dataChanged();
};

std::unique_ptr<QQmlEngine> g_engine;
std::unique_ptr<SnapshotSource> g_source;
std::unique_ptr<QObject> g_page;

void BM_SimulatorPageSnapshot(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state)
        g_source->step(++i);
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
    g_source = std::make_unique<SnapshotSource>();
    g_source->engineStates = {QVariantMap{{"index", 1}, {"running", true}, {"reversing", false}, {"label", "ENG1"}},
                              QVariantMap{{"index", 2}, {"running", true}, {"reversing", false}, {"label", "ENG2"}}};
    QQmlContext *context = g_engine->rootContext();
    for (const char *name : {"dashboardBackend", "serverBackend", "messagesBackend", "settingsBackend",
                             "voiceSettingsBackend", "voiceBackend"})
        context->setContextProperty(QString::fromLatin1(name), nullptr);
    context->setContextProperty(QStringLiteral("simulatorBackend"), g_source.get());

    QQmlComponent component(g_engine.get(), QUrl(QStringLiteral("qrc:/src/ui/view/pages/SimulatorPage.qml")));
    g_page.reset(component.create());
    if (!g_page) {
        fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    if (auto *item = qobject_cast<QQuickItem *>(g_page.get()))
        item->setSize(QSizeF(1300, 1000));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_page.reset();
    g_source.reset();
    g_engine.reset();
    return 0;
}

#include "bench_SimulatorPage.moc"

// Qt Quick tests of the root loader, the navigation, the dashboard's pages and
// the voice mini window, with the real QML module. The settings and voice view
// models are the real ones over ALSA plug-in audio devices and a hand-driven
// input source, the dashboard's the real one; the harness plays the part of the
// main window's wiring and the voice session. The messages and simulator pages
// get plain objects where a test needs states the real ones reach only through
// a session.
#include "core/AppConfig.h"
#include "core/SettingKey.h"
#include "input/PttHandler.h"
#include "input/PttService.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakeGlobalInputSource.h"
#include "peers/ScopedEnvironment.h"
#include "peers/TestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/VoiceViewModels.h"
#include "ui/backend/BackendModule.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/MessagesPageViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"
#include "ui/viewmodel/SettingsViewModel.h"
#include "ui/viewmodel/SimulatorPageViewModel.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "ui/viewmodel/VoiceSettingsViewModel.h"
#include "voice/AudioDevice.h"
#include "voice/AudioHandler.h"
#include "voice/VoiceClient.h"

#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

#include <memory>

using namespace tarn;

namespace {

// ALSA's host-API type id, so the device lists come from the plug-in devices.
constexpr int alsaType = 8;

// Publishes view models (or null) under the context property names the pages
// read, and builds the real settings and voice view models.
class Backends : public QObject {
    Q_OBJECT
    // Every change of the voice view model's push-to-talk state, in order.
    Q_PROPERTY(QVariantList pttChanges READ pttChanges NOTIFY pttChangesChanged)
    // The modes the dashboard view model asked for, in order.
    Q_PROPERTY(QStringList modeRequests READ modeRequests NOTIFY modeRequestsChanged)

public:
    explicit Backends(QQmlEngine *engine)
        : m_engine(engine)
    {
    }
    ~Backends() override { dropVoice(); }

    Q_INVOKABLE void set(const QString &name, QObject *value)
    {
        m_engine->rootContext()->setContextProperty(name, value);
    }
    Q_INVOKABLE void clear()
    {
        for (const char *name : {"dashboardBackend", "simulatorBackend", "serverBackend", "messagesBackend",
                                 "settingsBackend", "voiceSettingsBackend", "voiceBackend"})
            set(QString::fromLatin1(name), nullptr);
    }

    // A fresh dashboard view model. Its mode requests are answered as the main
    // window answers them once the simulator is switched: by setting the mode.
    Q_INVOKABLE QObject *newDashboard()
    {
        set(QStringLiteral("dashboardBackend"), nullptr);
        delete m_dashboard;
        m_dashboard = new ui::DashboardViewModel(this);
        m_modeRequests.clear();
        Q_EMIT modeRequestsChanged();
        connect(m_dashboard, &ui::DashboardViewModel::modeChangedRequest, this, [this](const QString &mode) {
            m_modeRequests.append(mode);
            Q_EMIT modeRequestsChanged();
            m_dashboard->setCurrentMode(mode);
        });
        return m_dashboard;
    }
    Q_INVOKABLE void dashboardMode(const QString &mode) { m_dashboard->setCurrentMode(mode); }
    Q_INVOKABLE void dashboardUser(const QString &username, const QString &callsign, const QString &rating,
                                   const QString &cid, const QString &pilotTime, const QString &atcTime,
                                   const QString &avatarUrl)
    {
        m_dashboard->setUserInfo(username, callsign, rating, cid, pilotTime, atcTime, avatarUrl);
    }

    Q_INVOKABLE void dashboardFlights(const QVariantList &rows) { m_dashboard->setRecentFlights(rows); }
    Q_INVOKABLE void dashboardLeaderboards(const QVariantList &pilots, const QVariantList &controllers)
    {
        m_dashboard->setLeaderboards(pilots, controllers);
    }

    // Fresh settings, voice settings and voice service view models over fresh services.
    Q_INVOKABLE void newVoice()
    {
        clear();
        dropVoice();
        AppConfig::instance().set(settingKeys::voiceDriver, alsaType);
        m_vm = std::make_unique<test::VoiceViewModels>();
        m_pttChanges.clear();
        Q_EMIT pttChangesChanged();
        connect(m_vm->voice.get(), &ui::VoiceServiceViewModel::pttActiveChanged, this, [this] {
            m_pttChanges.append(m_vm->voice->pttActive());
            Q_EMIT pttChangesChanged();
        });
    }
    Q_INVOKABLE QObject *voice() const { return m_vm ? m_vm->voice.get() : nullptr; }
    Q_INVOKABLE QObject *settings() const { return m_vm ? m_vm->settings.get() : nullptr; }
    Q_INVOKABLE QObject *voiceSettings() const { return m_vm ? m_vm->voiceSettings.get() : nullptr; }

    // What the voice session reports.
    Q_INVOKABLE void voiceState(int state)
    {
        Q_EMIT m_vm->voiceClient->connectionStateChanged(voice::ConnectionState(state));
    }

    // A stream of the session that did not open (0 input, 1 headphones, 2 speaker), as the engine reports it.
    Q_INVOKABLE void deviceOpenFailed(int stream, const QString &deviceName)
    {
        Q_EMIT m_vm->voiceClient->audioHandler()->deviceOpenFailed(stream, deviceName);
    }

    QVariantList pttChanges() const { return m_pttChanges; }
    QStringList modeRequests() const { return m_modeRequests; }

Q_SIGNALS:
    void pttChangesChanged();
    void modeRequestsChanged();

private:
    void dropVoice() { m_vm.reset(); }

    QQmlEngine *m_engine;
    QPointer<ui::DashboardViewModel> m_dashboard;
    QStringList m_modeRequests;
    std::unique_ptr<test::VoiceViewModels> m_vm;
    QVariantList m_pttChanges;
};

} // namespace

int main(int argc, char **argv)
{
    ui::backend::keepModuleLinked();
    test::VoiceTestEnvironment environment;
    input::PttHandler::setInputSourceFactory([] { return std::make_unique<test::FakeGlobalInputSource>(); });

    tarn::test::QuickTestSetup setup([](QQmlEngine *engine) {
        auto *backends = new Backends(engine);
        backends->setParent(engine);
        backends->clear();
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("backends"), backends);
        // The real view models, in their start state, for the tests that use them.
        context->setContextProperty(QStringLiteral("realDashboard"), new tarn::ui::DashboardViewModel(engine));
        context->setContextProperty(QStringLiteral("realServer"), new tarn::ui::ServerPageViewModel(engine));
        context->setContextProperty(QStringLiteral("realSimulator"), new tarn::ui::SimulatorPageViewModel(engine));
        context->setContextProperty(QStringLiteral("realMessages"), new tarn::ui::MessagesPageViewModel(engine));
    });
    return tarn::test::runQuickTests(argc, argv, "QmlShell", QUICK_TEST_SOURCE_DIR, setup);
}

#include "tst_QmlShell.moc"

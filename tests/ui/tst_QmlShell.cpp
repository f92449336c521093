#include "ui/UiTestSupport.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/MessagesPageViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"
#include "ui/viewmodel/SimulatorPageViewModel.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>

namespace {

// Stand-ins for the view-model types the dashboard types its references with.
class StubSettingsBackend : public QObject {
    Q_OBJECT
};
class StubVoiceSettingsBackend : public QObject {
    Q_OBJECT
};
// The voice view model as far as the shell uses it; records every push-to-talk call.
class StubVoiceServiceBackend : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected MEMBER m_connected NOTIFY changed)
    Q_PROPERTY(bool pttActive MEMBER m_pttActive NOTIFY changed)
    Q_PROPERTY(bool receiving MEMBER m_receiving NOTIFY changed)
    Q_PROPERTY(QVariantList pttCalls MEMBER m_pttCalls NOTIFY changed)

public:
    Q_INVOKABLE void setPtt(bool active)
    {
        m_pttCalls.append(active);
        m_pttActive = active;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    bool m_connected = false;
    bool m_pttActive = false;
    bool m_receiving = false;
    QVariantList m_pttCalls;
};

// Lets a test publish a stub view model (or null) under a context property name.
class Backends : public QObject {
    Q_OBJECT

public:
    explicit Backends(QQmlEngine *engine)
        : m_engine(engine)
    {
    }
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

private:
    QQmlEngine *m_engine;
};

} // namespace

int main(int argc, char **argv)
{
    qmlRegisterUncreatableType<StubSettingsBackend>("com.wendral.backend", 1, 0, "SettingsBackend", "view model");
    qmlRegisterUncreatableType<StubVoiceSettingsBackend>("com.wendral.backend", 1, 0, "VoiceSettingsBackend",
                                                         "view model");
    qmlRegisterType<StubVoiceServiceBackend>("com.wendral.backend", 1, 0, "VoiceServiceBackend");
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

#include "model/Controller.h"
#include "ui/UiTestSupport.h"
#include "ui/viewmodel/MessagesPageViewModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>

namespace {

// Gives each test fresh view models, published under their context property
// names, and lets QML drive the operations that only the main window's wiring
// calls (traffic feeds, network state).
class Harness : public QObject {
    Q_OBJECT

public:
    explicit Harness(QQmlEngine *engine)
        : m_engine(engine)
    {
    }

    Q_INVOKABLE void setBackend(const QString &name, QObject *value)
    {
        m_engine->rootContext()->setContextProperty(name, value);
    }

    Q_INVOKABLE QObject *newMessages()
    {
        setBackend(QStringLiteral("messagesBackend"), nullptr);
        delete m_messages;
        m_messages = new tarn::ui::MessagesPageViewModel(this);
        setBackend(QStringLiteral("messagesBackend"), m_messages);
        return m_messages;
    }

    // Feeds of the messages view model.
    Q_INVOKABLE void setNetworkConnected(bool connected) { m_messages->setNetworkConnected(connected); }
    Q_INVOKABLE void serverMessage(const QString &text) { m_messages->onServerMessageReceived(text); }
    Q_INVOKABLE void systemMessage(const QString &text) { m_messages->appendSystemMessage(text); }
    Q_INVOKABLE void privateReceived(const QString &from, const QString &text)
    {
        m_messages->onPrivateMessageReceived(from, text);
    }
    Q_INVOKABLE void privateSent(const QString &to, const QString &text) { m_messages->onPrivateMessageSent(to, text); }
    Q_INVOKABLE void broadcast(const QString &from, const QString &text)
    {
        m_messages->onBroadcastMessageReceived(from, text);
    }
    Q_INVOKABLE void radio(const QString &from, const QString &text, const QStringList &frequencies, bool isDirect)
    {
        m_messages->onRadioMessage(from, text, frequencies, isDirect);
    }
    Q_INVOKABLE void wallopSent(const QString &text) { m_messages->onWallopSent(text); }
    Q_INVOKABLE void selcal(const QString &from, const QStringList &frequencies)
    {
        m_messages->onSelcalAlert(from, frequencies);
    }
    Q_INVOKABLE void controller(const QString &callsign, int frequencyKhz, const QString &name)
    {
        tarn::model::Controller station;
        station.callsign = callsign;
        station.frequency = quint32(frequencyKhz);
        station.normalizedFrequency = quint32(frequencyKhz);
        station.realName = name;
        station.isValidAtc = true;
        m_messages->onControllerChanged(station);
    }

private:
    QQmlEngine *m_engine;
    QPointer<tarn::ui::MessagesPageViewModel> m_messages;
};

} // namespace

int main(int argc, char **argv)
{
    tarn::test::QuickTestSetup setup([](QQmlEngine *engine) {
        auto *harness = new Harness(engine);
        harness->setParent(engine);
        QQmlContext *context = engine->rootContext();
        for (const char *name : {"dashboardBackend", "simulatorBackend", "serverBackend", "messagesBackend",
                                 "settingsBackend", "voiceSettingsBackend", "voiceBackend"})
            context->setContextProperty(QString::fromLatin1(name), nullptr);
        context->setContextProperty(QStringLiteral("harness"), harness);
    });
    return tarn::test::runQuickTests(argc, argv, "QmlPages", QUICK_TEST_SOURCE_DIR, setup);
}

#include "tst_QmlPages.moc"

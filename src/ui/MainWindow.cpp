#include "ui/MainWindow.h"

#include "core/AppConfig.h"
#include "core/SettingKey.h"
#include "manager/ControllerManager.h"
#include "manager/NetworkManager.h"
#include "simulator/Simulator.h"
#include "ui/EmbeddedViewFocus.h"
#include "ui/UiSounds.h"
#include "ui/WindowBackdrop.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/MessagesPageViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"
#include "ui/viewmodel/SettingsViewModel.h"
#include "ui/viewmodel/SimulatorPageViewModel.h"
#include "ui/viewmodel/StatusTexts.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "ui/viewmodel/VoiceSettingsViewModel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace tarn::ui {

namespace {
const QString modeMsfs = QStringLiteral("MSFS");
const QString modeXPlane = QStringLiteral("XPLANE");

} // namespace

MainWindow::MainWindow(std::shared_ptr<manager::NetworkManager> networkManager,
                       std::shared_ptr<manager::ControllerManager> controllerManager, QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags())
    , m_pttService(this)
    , m_config(&AppConfig::instance())
    , m_currentMode(QStringLiteral("NONE"))
    , m_networkManager(std::move(networkManager))
    , m_controllerManager(std::move(controllerManager))
{
    m_dashboard = new DashboardViewModel(this);
    m_simulatorPage = new SimulatorPageViewModel(this);
    m_serverPage = new ServerPageViewModel(this);
    m_messages = new MessagesPageViewModel(this);
    m_voiceSettings = new viewmodel::VoiceSettingsViewModel(&m_pttService, &m_audioDevice, this);
    m_settings = new viewmodel::SettingsViewModel(m_voiceSettings, this);
    m_voiceService = new VoiceServiceViewModel(m_networkManager ? &m_networkManager->voiceClient() : nullptr,
                                               &m_pttService, &m_audioDevice, this);

    // The sounds play on a thread of their own. The message sound, the one
    // heard most, is loaded ahead: the first sound asked for does not wait
    // for the media framework to be set up.
    m_sounds = std::make_unique<UiSounds>(QDir(m_config->applicationDirectory()).filePath(QStringLiteral("cache/sounds")),
                                          QUrl(QStringLiteral("qrc:/resources/sounds/manager.mp3")));

    m_pttService.setBoundKey(m_config->get(settingKeys::voicePttKey));

    setupUi();
    connectViewModels();
    applyInitialState();
    // Hidden until the session lifecycle shows it.
    updateMessagesSeen();
}

MainWindow::~MainWindow()
{
    // The view goes first so that no live binding reads a view model or a
    // manager that is already gone; then the view models, which point at the
    // push-to-talk service and the audio-device list below.
    delete m_viewContainer; // owns the quick view
    m_viewContainer = nullptr;
    m_quickView = nullptr;
    delete m_voiceService;
    delete m_settings;
    delete m_voiceSettings;
    delete m_messages;
    delete m_serverPage;
    delete m_simulatorPage;
    delete m_dashboard;
    m_voiceService = nullptr;
    m_settings = nullptr;
    m_voiceSettings = nullptr;
    m_messages = nullptr;
    m_serverPage = nullptr;
    m_simulatorPage = nullptr;
    m_dashboard = nullptr;
    // The sound thread is asked to end, and waited for a short while at most.
    m_sounds.reset();
    m_controllerManager.reset();
    m_networkManager.reset();
}

void MainWindow::setupUi()
{
    setWindowTitle(QStringLiteral("TARN Client - 控制面板"));
    setWindowIcon(QIcon(QStringLiteral(":/resources/logo.png")));
    setMinimumSize(1000, 700);
    WindowBackdrop::enable(this, true);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);

    m_quickView = new QQuickView();
    m_quickView->setResizeMode(QQuickView::SizeRootObjectToView);
    m_quickView->setColor(Qt::transparent);
    QQmlContext *context = m_quickView->rootContext();
    context->setContextProperty(QStringLiteral("dashboardBackend"), m_dashboard);
    context->setContextProperty(QStringLiteral("simulatorBackend"), m_simulatorPage);
    context->setContextProperty(QStringLiteral("serverBackend"), m_serverPage);
    context->setContextProperty(QStringLiteral("messagesBackend"), m_messages);
    context->setContextProperty(QStringLiteral("settingsBackend"), m_settings);
    context->setContextProperty(QStringLiteral("voiceSettingsBackend"), m_voiceSettings);
    context->setContextProperty(QStringLiteral("voiceBackend"), m_voiceService);
    m_quickView->setSource(QUrl(QStringLiteral("qrc:/src/ui/view/Dashboard.qml")));

    if (QQuickItem *root = m_quickView->rootObject()) {
        connect(root, SIGNAL(logoutRequested()), this, SLOT(onLogoutClicked()));
        connect(root, SIGNAL(mainWindowRequested()), this, SLOT(onMainWindowRequested()));
        root->setProperty("windowSystemComposes", WindowBackdrop::windowSystemComposes());
    }

    m_viewContainer = QWidget::createWindowContainer(m_quickView, this, Qt::WindowFlags());
    m_viewContainer->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(m_viewContainer);

    // Everything in this window is the view: a window manager's focus on
    // this window on a press (openbox) goes on to the view, and takes neither
    // the keys from a field nor an open list from under the pointer.
    new EmbeddedViewFocus(this, m_quickView);
}

void MainWindow::applyInitialState()
{
    m_serverPage->setEndpoint(serverHost(), serverPort());
    m_serverPage->setProtocol(m_config->get(settingKeys::authVatsim));
    m_serverPage->setCurrentMode(m_currentMode);
    m_simulatorPage->updateSimulatorFamily(m_currentMode);
}

QString MainWindow::serverHost()
{
    return manager::NetworkManager::serverAddress().host;
}

int MainWindow::serverPort()
{
    return manager::NetworkManager::serverAddress().port;
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Restoring a minimised window sends a spontaneous show: it must neither
    // throw away unsaved settings nor fetch the account data again.
    if (event->spontaneous())
        return;
    loadUserInfo();
    loadUserHistory();
    loadLeaderboard();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A pilot flies with the simulator (or the voice mini window) in front, or
    // with this window minimised: the messages page is then not seen.
    if ((event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange) && m_messages)
        updateMessagesSeen();
}

void MainWindow::updateMessagesSeen()
{
    m_messages->setWindowActive(isActiveWindow() && !isMinimized());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Closing this window quits the program, as closing the last window does.
    // The voice mini window is a top-level window of its own and would keep
    // the program running, on the network and out of sight: it goes with this
    // window. The quit is asked for whatever other window is still open; the
    // session then ends after the event loop, as on SIGTERM.
    leaveVoiceMiniMode();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void MainWindow::detachFromSession()
{
    leaveVoiceMiniMode();
    hide();
    // The window and its view models stop following the network session,
    // its voice client, the controllers and the bound bridge: the session's
    // end then starts no disconnect sound and fills no page, which the
    // pilot would never see and the quit would wait for.
    QList<QObject *> senders;
    if (m_networkManager) {
        senders << m_networkManager.get() << &m_networkManager->voiceClient();
        if (const std::shared_ptr<simulator::Simulator> adapter = m_networkManager->simulator())
            senders << adapter.get();
    }
    if (m_controllerManager)
        senders << m_controllerManager.get();
    const QList<QObject *> receivers{this,           m_dashboard,     m_simulatorPage, m_serverPage,
                                     m_messages,     m_voiceSettings, m_settings,      m_voiceService};
    for (QObject *sender : std::as_const(senders)) {
        for (QObject *receiver : receivers)
            QObject::disconnect(sender, nullptr, receiver, nullptr);
    }
    m_simulatorTrafficConnections.clear();
    // The push-to-talk key no longer reaches the voice client either: the
    // session may go before this window does.
    QObject::disconnect(&m_pttService, nullptr, m_voiceService, nullptr);
    // Nor does anything the pages still ask for: the voice client goes with
    // the session.
    m_voiceService->dropVoiceClient();
    m_controllerManager.reset();
    m_networkManager.reset();
}

void MainWindow::leaveVoiceMiniMode()
{
    QQuickItem *root = m_quickView ? m_quickView->rootObject() : nullptr;
    if (!root)
        return;
    if (QQuickItem *dashboard = root->findChild<QQuickItem *>(QStringLiteral("mainDashboard")))
        dashboard->setProperty("voiceMiniMode", false);
    // Its object is deleted later: the window goes out of sight now.
    const QList<QQuickWindow *> miniWindows = root->findChildren<QQuickWindow *>(QStringLiteral("voiceMiniWindow"));
    for (QQuickWindow *mini : miniWindows)
        mini->hide();
}

void MainWindow::onMainWindowRequested()
{
    // Restored as it was before it was minimised (a maximised window stays so).
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::onLogoutClicked()
{
    emit logoutRequested();
}

void MainWindow::onModeSelected(const QString &mode)
{
    if (!m_networkManager)
        return;
    m_currentMode = mode;
    m_dashboard->setCurrentMode(mode);
    m_simulatorPage->setCurrentMode(mode);
    m_simulatorPage->updateSimulatorFamily(mode);
    m_serverPage->setCurrentMode(mode);

    // The FSD session always ends before the lifecycle swaps the bridge; a
    // connect not yet begun is dropped.
    if (std::exchange(m_fsdStartPending, false))
        setServerStates(false, status::notConnected());
    m_networkManager->disconnectFromNetwork();
    if (mode == modeXPlane)
        emit xplaneSelected();
    else if (mode == modeMsfs)
        emit msfsSelected();
    else
        return;
    m_simulatorAttemptPending = true;
    setSimulatorStates(false, status::connecting());
}

void MainWindow::playSound(const QString &url, double volume)
{
    if (!m_sounds)
        return;
    m_soundSource = QUrl(url);
    m_soundVolume = static_cast<float>(volume);
    m_sounds->play(m_soundSource, m_soundVolume);
}

} // namespace tarn::ui

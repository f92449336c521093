#include "app/SessionLifecycle.h"

#include "app/SimulatorFactories.h"

#include "core/AppConfig.h"
#include "core/Logging.h"
#include "core/SettingKey.h"
#include "manager/AircraftManager.h"
#include "manager/ControllerManager.h"
#include "manager/NetworkManager.h"
#include "manager/UserAircraftManager.h"
#include "network/ApiService.h"
#include "network/model/User.h"
#include "simulator/Simulator.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindow.h"
#include "ui/viewmodel/SettingsViewModel.h"
#include "voice/VoiceClient.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace tarn::app {

namespace {
// How long quitting may wait for a server or plugin that does not answer.
constexpr qint64 quitBudgetMs = 1000;
// How long a logout may wait for the voice streams to stop.
constexpr qint64 logoutAudioBudgetMs = 1000;
} // namespace

// The steps of a session's end, timed against its budget: the step that uses
// up what is left is named in the log as it ends, so that the steps after it,
// given no time (the FSD server's close, the X-Plane plugin link's), do not
// read as the ones at fault.
struct SessionLifecycle::BudgetSteps {
    BudgetSteps(const char *ending, const QDeadlineTimer &deadline)
        : ending(ending)
        , deadline(deadline)
    {
        clock.start();
    }

    void done(const char *step)
    {
        const qint64 now = clock.elapsed();
        steps.append(QStringLiteral("%1 %2 ms").arg(QLatin1String(step)).arg(now - last));
        last = now;
        if (spent || !deadline.hasExpired())
            return;
        spent = true;
        qWarning().noquote() << QStringLiteral("%1: its %2 ms were used up by the %3 (%4); the steps after it get no "
                                               "time")
                                    .arg(QLatin1String(ending), QString::number(quitBudgetMs), QLatin1String(step),
                                         steps.join(QStringLiteral(", ")));
    }

    const char *ending;
    QDeadlineTimer deadline;
    QElapsedTimer clock;
    qint64 last = 0;
    QStringList steps;
    bool spent = false;
};

void DeferredDelete::operator()(QObject *object) const
{
    if (!object)
        return;
    if (QThread::currentThread()->loopLevel() > 0)
        object->deleteLater();
    else
        delete object;
}

namespace {
template <typename T, typename... Args>
std::shared_ptr<T> makeSessionObject(Args &&...args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), DeferredDelete{});
}
} // namespace

SessionLifecycle::SessionLifecycle(ui::LoginWindow &loginWindow, SimulatorFactory msfs, SimulatorFactory xplane)
    : m_loginWindow(loginWindow)
    , m_msfsFactory(std::move(msfs))
    , m_xplaneFactory(std::move(xplane))
{
    connect(&m_loginWindow, &ui::LoginWindow::loginSuccess, &m_loginWindow, [this] { onLoginSuccess(); });
}

SessionLifecycle::~SessionLifecycle()
{
    shutdown();
}

void SessionLifecycle::shutdown()
{
    const QDeadlineTimer deadline(quitBudgetMs);
    BudgetSteps steps("Session end", deadline);
    endSessionBeforeWindows(deadline, steps);
    releaseSession();
    steps.done("session release (its audio engine's shutdown included)");
    // The bridges' last messages (the plugin's traffic cleared) leave on
    // threads of their own: wait for them, as far as the budget allows.
    waitForClosingBridges(deadline);
}

void SessionLifecycle::quit()
{
    const QDeadlineTimer deadline(quitBudgetMs);
    BudgetSteps steps("Quit", deadline);
    endSessionBeforeWindows(deadline, steps);
    // The windows are left to the end of the process: taking them down (the
    // pages, the sound player's pipeline) only gives memory back, and takes
    // longer than all the rest of the quit. They hold no session object any
    // more, so the session objects go now, in their order (the bridge's link
    // is closed with it).
    (void)m_mainWindow.release();
    releaseSession();
    steps.done("session release (its audio engine's shutdown included)");
    waitForClosingBridges(deadline);
}

void SessionLifecycle::endSessionBeforeWindows(const QDeadlineTimer &deadline, BudgetSteps &steps)
{
    // The session ends first, the windows go after: the network hears the
    // logoff at once, whatever taking the windows down costs. Out of sight
    // and cut off from the session, they react to its end with nothing (no
    // disconnect sound, no page updates) that could hold it up.
    if (m_mainWindow)
        m_mainWindow->detachFromSession();
    if (m_networkManager) {
        // The voice streams stop within the budget as well, wherever the
        // session's end stops them: a device that takes no more samples would
        // hold the stop for ever, and the process with it.
        m_networkManager->voiceClient().setAudioStopDeadline(deadline);
        // The network's end ends the voice session with it: its streams'
        // stop goes to the audio device thread, and the session's release
        // waits for the engine's shutdown there within the budget.
        m_networkManager->disconnectFromNetwork();
        steps.done("logoff and audio stop");
        // No event loop finishes the close any more: the delete PDU is written here.
        m_networkManager->waitForNetworkClosed(int(qMin<qint64>(deadline.remainingTime(), quitBudgetMs)));
        steps.done("FSD server wait");
        // The end of a network session ends the voice session too; one that
        // runs without (the network connect failed) ends here the same way:
        // the voice server is told, not merely left.
        voice::VoiceClient &voiceClient = m_networkManager->voiceClient();
        if (voiceClient.state() != voice::ConnectionState::Disconnected) {
            voiceClient.disconnectFromServer();
            steps.done("voice goodbye and audio stop");
        }
    }
}

void endProcess(int exitCode)
{
    // What the store could not write before gets its last chance, as at the
    // store's end; the log is written line by line.
    AppConfig::instance().sync();
    {
        std::lock_guard lock(logging::logMutex);
        if (logging::logFile.isOpen())
            logging::logFile.flush();
    }
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void SessionLifecycle::releaseMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->hide();
    m_mainWindow.reset();
}

void SessionLifecycle::releaseSession()
{
    // The window first, so the managers below are released in this order;
    // the network session goes last, with the last manager holding it.
    releaseMainWindow();
    m_controllerManager.reset();
    m_userAircraftManager.reset();
    m_aircraftManager.reset();
    m_networkManager.reset();
}

void SessionLifecycle::onLoginSuccess()
{
    resetSession();

    const QPoint position = m_loginWindow.pos();
    const QSize size = m_loginWindow.size();
    m_loginWindow.hide();

    m_networkManager = makeSessionObject<manager::NetworkManager>();
    m_aircraftManager = makeSessionObject<manager::AircraftManager>(m_networkManager);
    m_userAircraftManager = makeSessionObject<manager::UserAircraftManager>(m_networkManager);
    m_controllerManager = makeSessionObject<manager::ControllerManager>(m_networkManager);

    m_mainWindow.reset(new ui::MainWindow(m_networkManager, m_controllerManager));
    connect(m_mainWindow.get(), &ui::MainWindow::logoutRequested, &m_loginWindow, [this] { onLogoutRequested(); });
    connect(m_mainWindow.get(), &ui::MainWindow::msfsSelected, &m_loginWindow, [this] { activateMsfsBackend(); });
    connect(m_mainWindow.get(), &ui::MainWindow::xplaneSelected, &m_loginWindow, [this] { activateXPlaneBackend(); });

    // The login window's minimum first: the main window's own would clamp the size.
    m_mainWindow->setMinimumSize(m_loginWindow.minimumSize());
    m_mainWindow->resize(size);
    m_mainWindow->move(position);
    m_mainWindow->show();

    m_networkManager->voiceClient().setCid(network::ApiService::instance().currentUser().cid);
}

void SessionLifecycle::activateMsfsBackend()
{
    activateBackend("Activating MSFS backend", m_msfsFactory);
}

void SessionLifecycle::activateXPlaneBackend()
{
    activateBackend("Activating X-Plane backend", m_xplaneFactory);
}

void SessionLifecycle::activateBackend(const char *logText, const SimulatorFactory &factory)
{
    if (!m_networkManager)
        return;
    qInfo().noquote() << logText;
    std::shared_ptr<simulator::Simulator> adapter = factory ? factory() : nullptr;
    if (!adapter) {
        qWarning() << "No simulator bridge of this kind in this build";
        return;
    }
    m_networkManager->setSimulator(std::move(adapter));
}

void SessionLifecycle::onLogoutRequested()
{
    network::ApiService::instance().clearSession();

    AppConfig &config = AppConfig::instance();
    // The password typed at the sign-in stays in the form only when the pilot
    // asked to remember it (the flag is reset below).
    if (!config.get(settingKeys::authRememberPassword))
        m_loginWindow.clearPassword();
    // A reset that does not reach config.ini leaves the stored sign-in (the
    // refresh token above all) for the next start, which would sign the same
    // pilot in again by itself: the pilot is told once the login window is back.
    m_signInKept.reset();
    auto reset = [this, &config](const auto &key) {
        if (!config.reset(key) && !m_signInKept)
            m_signInKept = config.lastWriteFailure();
    };
    reset(settingKeys::authToken);
    reset(settingKeys::authRefreshToken);
    reset(settingKeys::authUsername);
    reset(settingKeys::authPassword);
    reset(settingKeys::authRememberPassword);
    reset(settingKeys::authAutoLogin);

    if (m_mainWindow)
        m_mainWindow->hide();
    // The window's signal handler returns before the session goes.
    QTimer::singleShot(0, &m_loginWindow, [self = QPointer<SessionLifecycle>(this)] {
        if (self)
            self->finishLogout();
    });
}

void SessionLifecycle::finishLogout()
{
    resetSession();
    m_loginWindow.show();
    if (const std::optional<AppConfig::WriteFailure> failure = std::exchange(m_signInKept, std::nullopt)) {
        qWarning().noquote() << QStringLiteral("Logout: the stored sign-in could not be removed from %1 (%2); the "
                                               "next start may sign in with it again")
                                    .arg(failure->path, failure->detail);
        m_loginWindow.showNotice(
            QStringLiteral("退出登录"),
            QStringLiteral("已退出登录，但无法从 config.ini 删除保存的登录信息：%1。下次启动时，程序可能会用它自动登录同一账号。")
                .arg(ui::viewmodel::SettingsViewModel::writeFailureText(*failure)));
    }
}

void SessionLifecycle::resetSession()
{
    if (m_networkManager) {
        // The voice streams stop within a bound, as at the quit, wherever the
        // session's end stops them: a device that takes no more samples would
        // hold the logout, and the login window, for ever. A stream left
        // stopping is named in the log, and its engine stays until it stops.
        m_networkManager->voiceClient().setAudioStopDeadline(QDeadlineTimer(logoutAudioBudgetMs));
        // The login window comes back at once: the engine goes by itself
        // once its stops on the audio device thread have run.
        m_networkManager->voiceClient().setWaitForAudioAtEnd(false);
        m_networkManager->disconnectFromNetwork();
    }
    releaseSession();
}

} // namespace tarn::app

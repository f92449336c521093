#pragma once

#include "core/AppConfig.h"

#include <QObject>
#include <QPoint>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QDeadlineTimer;

namespace tarn::manager {
class AircraftManager;
class ControllerManager;
class NetworkManager;
class UserAircraftManager;
} // namespace tarn::manager

namespace tarn::simulator {
class Simulator;
}

namespace tarn::ui {
class LoginWindow;
class MainWindow;
} // namespace tarn::ui

namespace tarn::app {

// Releases a session object with deleteLater while an event loop runs, so a
// logout raised from inside the object's own signal (or during a name lookup
// in a nested loop) never destroys it under its own feet; with no loop
// running (after exec() returned) it deletes at once, in the caller's order.
struct DeferredDelete {
    void operator()(QObject *object) const;
};

// Carries one signed-in session at a time: after a login it builds the
// network session, the three traffic managers and the main window; it binds
// the simulator bridge the user picks; at logout it ends the backend session,
// clears the account keys and goes back to the login window.
class SessionLifecycle : public QObject {
    Q_OBJECT

public:
    // Makes a simulator bridge; may return null when this build has none.
    using SimulatorFactory = std::function<std::shared_ptr<simulator::Simulator>()>;

    SessionLifecycle(ui::LoginWindow &loginWindow, SimulatorFactory msfs, SimulatorFactory xplane);
    // Runs shutdown().
    ~SessionLifecycle() override;

    void onLoginSuccess();
    void onLogoutRequested();
    void activateMsfsBackend();
    void activateXPlaneBackend();
    // Everything goes: the main window is hidden and stops following the
    // session, a network session ends as a disconnect ends it (the delete
    // PDU reaches the server, the bridge clears the remote traffic and is
    // told, the voice session ends), and only then the window goes, then the
    // managers, the network session last. A dead server or plugin holds this
    // up for about a second at most.
    void shutdown();
    // The program quits, and endProcess() follows: as shutdown(), except that
    // the windows are left to the end of the process.
    void quit();

    const std::shared_ptr<manager::NetworkManager> &networkManager() const { return m_networkManager; }
    const std::shared_ptr<manager::AircraftManager> &aircraftManager() const { return m_aircraftManager; }
    const std::shared_ptr<manager::UserAircraftManager> &userAircraftManager() const { return m_userAircraftManager; }
    const std::shared_ptr<manager::ControllerManager> &controllerManager() const { return m_controllerManager; }
    ui::MainWindow *mainWindow() const { return m_mainWindow.get(); }

private:
    void activateBackend(const char *logText, const SimulatorFactory &factory);
    void resetSession();
    void finishLogout();
    void releaseMainWindow();
    void releaseSession();
    struct BudgetSteps;
    void endSessionBeforeWindows(const QDeadlineTimer &deadline, BudgetSteps &steps);

    ui::LoginWindow &m_loginWindow;
    SimulatorFactory m_msfsFactory;
    SimulatorFactory m_xplaneFactory;
    std::shared_ptr<manager::NetworkManager> m_networkManager;
    std::shared_ptr<manager::AircraftManager> m_aircraftManager;
    std::shared_ptr<manager::UserAircraftManager> m_userAircraftManager;
    std::shared_ptr<manager::ControllerManager> m_controllerManager;
    // Deleted at once, never deferred: it holds its own references to the
    // network session and the controller manager, and a deferred delete would
    // let the aircraft managers go before the controller manager. The logout
    // path reaches it only after the window's signal handler has returned.
    std::unique_ptr<ui::MainWindow> m_mainWindow;
    // Why the last logout could not remove the stored sign-in from config.ini.
    std::optional<AppConfig::WriteFailure> m_signInKept;
};

// Ends the process after the session has ended (SessionLifecycle::quit):
// config.ini and the log are written, and nothing else is taken down, as
// that would only give memory back.
[[noreturn]] void endProcess(int exitCode);

} // namespace tarn::app

#pragma once

#include "input/PttService.h"
#include "voice/AudioDevice.h"

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <memory>

class QCloseEvent;
class QQuickView;
class QShowEvent;

namespace tarn {
class AppConfig;
}

namespace tarn::manager {
class ControllerManager;
class NetworkManager;
} // namespace tarn::manager

namespace tarn::network {
class RadioMessageReceived;
}

namespace tarn::voice {
class AudioHandler;
}

namespace tarn::ui {

class DashboardViewModel;
class MessagesPageViewModel;
class ServerPageViewModel;
class SimulatorPageViewModel;
class UiSounds;
class VoiceServiceViewModel;

namespace viewmodel {
class SettingsViewModel;
class VoiceSettingsViewModel;
} // namespace viewmodel

// The window after sign-in: hosts the Qt Quick dashboard, owns the seven view
// models behind its pages and connects them to the network session, the bound
// simulator bridge and the voice client. Created hidden by the session
// lifecycle, which shows it and acts on its three signals.
//
// Split by concern:
//   MainWindow.cpp          construction, view, mode choice, sounds, teardown
//   MainWindow_Wiring.cpp   the connections and their handlers
//   MainWindow_Account.cpp  account, history and leaderboard data
class MainWindow : public QMainWindow {
    Q_OBJECT
    // Tests reach the view models and handlers through it.
    friend class MainWindowProbe;

public:
    MainWindow(std::shared_ptr<manager::NetworkManager> networkManager,
               std::shared_ptr<manager::ControllerManager> controllerManager, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Account data formatting, shown on the overview page.
    static QString formatDuration(quint32 seconds);
    static QString formatTimeRange(const QDateTime &start, const QDateTime &end);
    static QVariantList leaderboardRows(const QJsonArray &array);
    // A frequency in kHz as MHz text with three decimals.
    static QStringList frequencyTexts(const QList<uint> &frequenciesKhz);
    // The frequencies of a received radio text, whichever list form the variant holds.
    static QList<uint> frequenciesOf(const QVariant &frequencies);
    // The transponder code of a page request; -1 when the text is not one to four octal digits.
    static int parseTransponderCode(const QString &text);

    // The program quits: this window and the voice mini window go out of
    // sight, nothing the session does from now on (its end above all)
    // reaches the pages or the sound player, and the window lets go of the
    // network session and the controller manager, which the session
    // lifecycle then ends and releases. Called before the session ends; the
    // window is not shown again.
    void detachFromSession();

Q_SIGNALS:
    void logoutRequested();
    void msfsSelected();
    void xplaneSelected();

public Q_SLOTS:
    void onLogoutClicked();
    void onModeSelected(const QString &mode);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    // The voice mini window's way back: this window restored, raised and active.
    void onMainWindowRequested();

private:
    void setupUi();
    void connectViewModels();
    void applyInitialState();
    // Asks the sound thread for the sound; nothing here waits for the player.
    void playSound(const QString &url, double volume);
    // Ends the voice mini window, if it is open.
    void leaveVoiceMiniMode();
    // Tells the messages view model whether its page can be seen at all.
    void updateMessagesSeen();

    // --- wiring handlers (MainWindow_Wiring.cpp) ---
    // Shows the connect at once and starts it on the next turn of the event loop.
    void requestFsdConnection(const QString &callsign, const QString &typeCode, const QString &selcal, bool observer);
    void startFsdConnection(const QString &callsign, const QString &typeCode, const QString &selcal, bool observer);
    void handleServerDisconnectRequest();
    void handleSimulatorReconnectRequest();
    void handleSetCom1Frequency(double mhz);
    void handleSetCom2Frequency(double mhz);
    void handleSetTransponderCode(const QString &code);
    void handleTransponderIdent();
    void handleTransponderModeToggle();
    void handleMessageSound(const QString &type, int priority);
    void handleAudioHandlerCreated(voice::AudioHandler *audio);
    void handleNetworkConnected(const QString &callsign);
    void handleNetworkDisconnected(bool forced);
    void handleSimulatorConnectionState(bool connected);
    void handleSimulatorConnectionFailed(const QString &message);
    void handleNotification(const QString &message);
    void handleRadioMessageSent(const QString &message, const QList<uint> &frequencies);
    void handleRadioMessageReceived(const network::RadioMessageReceived &args);
    void handleSelcalAlert(const QString &from, const QList<uint> &frequencies);
    // Counts the network aircraft the newly bound bridge confirms in the simulator.
    void bindSimulatorTraffic();
    // Follows whether the newly bound bridge waits for its simulator's return.
    void bindSimulatorReturn();
    void setServerStates(bool connected, const QString &text);
    void setSimulatorStates(bool connected, const QString &text);
    void appendBothLogs(const QString &line);

    // --- account data (MainWindow_Account.cpp) ---
    void loadUserInfo();
    void loadUserHistory();
    void loadLeaderboard();

    // The FSD server the network session connects to, as shown on the pages.
    static QString serverHost();
    static int serverPort();

    input::PttService m_pttService;
    voice::AudioDevice m_audioDevice;
    AppConfig *m_config = nullptr;
    QString m_currentMode;
    std::shared_ptr<manager::NetworkManager> m_networkManager;
    std::shared_ptr<manager::ControllerManager> m_controllerManager;
    QQuickView *m_quickView = nullptr;
    QWidget *m_viewContainer = nullptr;
    DashboardViewModel *m_dashboard = nullptr;
    SimulatorPageViewModel *m_simulatorPage = nullptr;
    ServerPageViewModel *m_serverPage = nullptr;
    MessagesPageViewModel *m_messages = nullptr;
    viewmodel::VoiceSettingsViewModel *m_voiceSettings = nullptr;
    viewmodel::SettingsViewModel *m_settings = nullptr;
    VoiceServiceViewModel *m_voiceService = nullptr;
    // The sound player, on a thread of its own.
    std::unique_ptr<UiSounds> m_sounds;
    QUrl m_soundSource; // the sound last asked for
    float m_soundVolume = 0.55f; // and its volume
    QList<QMetaObject::Connection> m_simulatorTrafficConnections;
    QMetaObject::Connection m_simulatorReturnConnection;
    // A simulator connection attempt (a mode change, "连接" / "重连") is under
    // way: it reads as connecting until the bridge connects, its link comes
    // up or it reports a failure, across the losses it causes on its way.
    bool m_simulatorAttemptPending = false;
    // A connect was requested and has not started yet.
    bool m_fsdStartPending = false;
};

} // namespace tarn::ui

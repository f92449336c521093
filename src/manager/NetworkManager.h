#pragma once

#include "common/MessageType.h"
#include "fsd/FsdClient.h"
#include "model/AircraftConfigurationInfo.h"
#include "model/AircraftVisualState.h"
#include "model/ConnectInfo.h"
#include "model/RadioMessageReceived.h"
#include "model/RadioStackState.h"
#include "model/RemoteAircraft.h"
#include "model/UserAircraftConfigData.h"
#include "model/UserAircraftData.h"
#include "model/VelocityVector.h"
#include "voice/VoiceClient.h"

#include <QFile>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QTimer>
#include <QVariantList>

#include <memory>
#include <optional>
#include <utility>

namespace tarn {
class AppConfig;
class Clock;
} // namespace tarn

namespace tarn::network {
class ApiService;
}

namespace tarn::simulator {
class Simulator;
}

namespace tarn::manager {

// The hub of one signed-in session: runs the FSD session (login, reports,
// every incoming PDU, messages, queries), keeps the remote pilot registry,
// binds the simulator adapter and feeds the voice radios. Main thread only.
//
// The class is split by concern over several files:
//   NetworkManager.cpp           construction, login, disconnection, errors
//   NetworkManager_Reports.cpp   own position reports and the simulator-data watchdog
//   NetworkManager_Queries.cpp   client queries and answers, ping, kill, send-fast, mute
//   NetworkManager_Messages.cpp  text, radio, broadcast and wallop messages, notices
//   NetworkManager_Simulator.cpp simulator binding and voice radios
//   NetworkManager_SessionLog.cpp raw session log
//   NetworkManager_Registry.cpp  remote pilots, traffic PDUs, configuration messages
class NetworkManager : public QObject {
    Q_OBJECT
    // Tests and benchmarks drive single private steps (one report, one log line) through it.
    friend class NetworkManagerProbe;

public:
    enum SessionState : int {
        Idle = 0,
        Connecting = 1,
        Connected = 2,
        Disconnecting = 3,
    };

    // Where the FSD server is reached.
    struct ServerAddress {
        QString host;
        quint16 port = 6809;
    };

    explicit NetworkManager(QObject *parent = nullptr);
    ~NetworkManager() override;

    // --- operations for the pages (invokable) ---
    Q_INVOKABLE bool connectToNetwork(QString callsign, QString typeCode, QString selcal, bool observer);
    Q_INVOKABLE void disconnectFromNetwork();
    // After disconnectFromNetwork, when no event loop will run any more (the
    // program quits): waits at most msecs for the lines still queued to reach
    // the server and the link to close; a server that takes longer is cut off.
    bool waitForNetworkClosed(int msecs);
    Q_INVOKABLE void sendRadioMessage(QString message);
    Q_INVOKABLE void sendPrivateMessage(QString to, QString message);
    Q_INVOKABLE void requestRealName(QString callsign);
    Q_INVOKABLE void requestControllerAtis(QString callsign);
    Q_INVOKABLE void sendWallop(QString message);
    Q_INVOKABLE void reconnectSimulator() const;

    // --- simulator binding ---
    void setSimulator(std::shared_ptr<simulator::Simulator> adapter);
    std::shared_ptr<simulator::Simulator> simulator() const { return m_simulator; }

    voice::VoiceClient &voiceClient() { return *m_voiceClient; }

    // --- queries used by the traffic managers ---
    void requestIsValidAtc(const QString &callsign);
    void requestCapabilities(const QString &callsign);
    void sendCapabilities(const QString &to);
    void requestNewPilotInfo(const QString &callsign);
    void requestFullAircraftConfiguration(const QString &callsign);
    void sendAircraftConfiguration(const QString &to, const AircraftConfigurationInfo &configuration);
    void broadcastAircraftConfiguration(const AircraftConfigurationInfo &configuration);

    // --- names given to the network ---
    // The network id: the signed-in account's cid, else Auth/Username trimmed.
    QString networkId() const;
    // The password-mode credential: the password of the current sign-in,
    // else the stored Auth/Password.
    QString passwordCredential() const;
    QString resolveRealName() const;
    QString homeAirport() const;
    QString realNameString() const;

    // --- state, read by the pages and tests ---
    SessionState sessionState() const { return m_sessionState; }
    bool isLoggedIn() const { return m_loggedIn; }
    const model::ConnectInfo &connectInfo() const { return m_connectInfo; }
    const QString &ownIpAddress() const { return m_ownIpAddress; }
    const QList<uint> &transmitFrequencies() const { return m_transmitFrequencies; }
    bool isSimulatorConnected() const { return m_simulatorConnected; }
    // The bound simulator counts as connected, its latest own-aircraft state
    // is live, and it has given each number the reports carry: reports
    // follow it. Otherwise they hold the last such state.
    bool hasLiveSimulatorData() const;
    // The bound adapter's own link to its simulator, as the adapter last
    // reported it (down from binding until it reports it up).
    bool isSimulatorLinkUp() const { return m_simulatorLinkUp; }
    const QHash<QString, model::RemoteAircraft> &remotePilots() const { return m_remotePilots; }
    // The session log file; empty when the log is off.
    QString sessionLogPath() const;

    // --- static helpers ---
    static bool isValidCallsign(const QString &callsign);
    static QString defaultServerHost();
    // The built-in server, or TARN_FSD_SERVER ("host[:port]") when it is valid.
    static ServerAddress serverAddress();
    static std::optional<ServerAddress> parseServerAddress(const QString &text);
    static QString normalizeTypeCode(const QString &text);
    static QString airlineFromCallsign(const QString &callsign);
    static QString typeCodeFromFlightPlanAircraft(const QString &aircraft);
    // The key and value of "KEY=value"; both empty when there is no "=" after the first character.
    static std::pair<QString, QString> splitKeyValue(const QString &token);

    // --- test seams ---
    // Another server than serverAddress() for this manager's connections.
    void setServerAddress(const ServerAddress &address) { m_serverOverride = address; }
    // Time as the reports, watchdog and registry read it (the system clock by default).
    void setClock(const Clock *clock);

Q_SIGNALS:
    void networkConnected(QString callsign);
    void networkDisconnected(bool forced);
    void notificationPosted(QString message, tarn::common::MessageType type);
    void controllerDeleted(QString from);
    // A pilot left the network ("#DP"); removedFromSimulator: the registry has
    // asked the simulator to take out the aircraft it put there, which is
    // then the one removal for this departure.
    void pilotDeleted(QString from, bool removedFromSimulator);
    void disableVoiceTransmit();
    void serverMessageReceived(QString message);
    void privateMessageReceived(QString from, QString message);
    void privateMessageSent(QString from, QString message);
    void broadcastMessageReceived(QString from, QString message);
    void radioMessageSent(QString message, QList<uint> frequencies);
    void wallopSent(QString message);
    void radioMessageReceived(tarn::network::RadioMessageReceived args);
    void selcalAlertReceived(QString from, QList<uint> frequencies);
    void aircraftConfigurationInfoReceived(QString from, QString json);
    void capabilitiesRequestReceived(QString callsign);
    void capabilitiesResponseReceived(QString callsign, QString data);
    void controllerUpdateReceived(QString from, uint frequency, double lat, double lon);
    void isValidAtcReceived(QString callsign);
    void realNameReceived(QString callsign, QString name);
    void controllerAtisReceived(QString callsign, QStringList atis);
    void slowPositionUpdateReceived(QString callsign, tarn::model::AircraftVisualState visualState, double groundSpeed);
    void fastPositionUpdateReceived(QString callsign, tarn::model::AircraftVisualState visualState,
                                    tarn::model::VelocityVector positionalVelocityVector,
                                    tarn::model::VelocityVector rotationalVelocityVector);
    void aircraftInfoReceived(QString callsign, QString equipment, QString airline);
    void muteReceived(bool mute);
    void simulatorChanged();
    void simulatorConnectionStateChanged(bool connected);
    void simulatorConnectionFailed(QString message);
    void simulatorXPlaneVersionUpdated(int version);
    void simulatorPluginStatusUpdated(bool valid);
    void simulatorCslStatusUpdated(bool valid);
    void simulatorTrafficMappingStatusUpdated(QString status);
    void radioStatesUpdate(tarn::model::RadioStackState state);
    void simulatorDataUpdated(bool simConnected, double latitude, double longitude, double altitudeMslM,
                              double altitudeAglM, double altitudePressure, double pitch, double heading, double bank,
                              double latitudeVelocity, double longitudeVelocity, double altitudeVelocity,
                              double pitchVelocity, double headingVelocity, double bankVelocity, double groundSpeed,
                              double noseWheelAngle, bool onGround, bool gearDown, double flapsRatio,
                              double speedbrakeRatio, bool speedbrakeArmed, int engineCount, bool engine1Running,
                              bool engine2Running, bool engine3Running, bool engine4Running, bool engine1Reversing,
                              bool engine2Reversing, bool engine3Reversing, bool engine4Reversing, bool beaconOn,
                              bool landingLightsOn, bool taxiLightsOn, bool navLightsOn, bool strobesOn,
                              bool avionicsPowerOn, bool com1ReceiveEnabled, bool com2ReceiveEnabled,
                              bool com1TransmitEnabled, bool com2TransmitEnabled, uint com1Frequency,
                              uint com2Frequency, double com1Volume, double com2Volume, uint transponderCode,
                              bool squawkingModeC, bool squawkingIdent, bool simPaused);
    void simulatorTrafficSnapshotUpdated(QVariantList contacts);
    // The two facts the pages tell apart: the adapter's link (isSimulatorLinkUp)
    // and a live own aircraft (hasLiveSimulatorData); each when it changed.
    void simulatorLinkStateChanged(bool up);
    void simulatorAircraftLiveChanged(bool live);

private:
    // --- session (NetworkManager.cpp) ---
    void login(const QString &credential);
    void completeLogin();
    void onNetworkError(const QString &error);
    void onProtocolErrorReceived(const fsd::pdu::ProtocolError &pdu);
    void onNetworkConnected();
    void onServerChanged();
    void onNetworkDisconnected();
    void onServerIdentificationReceived(const fsd::pdu::ServerIdentification &pdu);
    void onAddATCReceived(const fsd::pdu::AddATC &pdu);
    void onAddPilotReceived(const fsd::pdu::AddPilot &pdu);
    void onFsdTokenReceived(bool ok, const QString &token, const QString &error);
    void onSimulatorForceDisconnect(const QString &reason);
    void onIdentificationTimeout();
    void sendDeletePdu();
    void stopSessionLogTimer();
    void postNotice(const QString &message, common::MessageType type);
    // Outgoing PDUs go out only while the FSD client reports itself connected.
    template <typename Pdu>
    void send(const Pdu &pdu)
    {
        if (m_fsdClient->isConnected())
            m_fsdClient->sendPdu(pdu);
    }
    bool isOwnCallsign(const QString &callsign) const;
    qint64 nowMs() const;
    qint64 monotonicMs() const;

    // --- position reports (NetworkManager_Reports.cpp) ---
    void onPositionTimer();
    void onFastPositionTimer();
    void sendPositionReport();
    void sendFastPositionReport(int kind);
    void sendStoppedPositionReport();
    void sendPausedPositionReport();
    void sendMotionReport(fsd::FastPilotPositionType kind, bool withMotion);
    bool isAircraftStopped() const;
    void checkSimulatorData();
    // The reports hold the last live state (the simulator is lost or silent).
    bool reportsHeld() const;
    // The bound simulator counts as connected and its latest state has a
    // position; live once it has also given each number the reports carry.
    bool hasSimulatorPosition() const;
    // Starts m_finiteValues afresh: nothing given yet (a simulator is bound).
    void forgetFiniteValues();
    // Takes the finite numbers of the current state (and of the bridge's
    // altitudes, when read) into m_finiteValues; logs what is not given.
    void noteFiniteValues(bool readAltitudes);
    // Keeps the last live state and announces a stop or return of the data;
    // called after every change of the own-aircraft state or its liveness.
    void followSimulatorData(bool newSample);
    // Asks a quiet bridge whether its unchanged state is still current; a
    // yes counts as a live sample. A bridge that vouched for it and no longer
    // does has lost its simulator: dropped at once.
    bool refreshFromCurrentSimulatorData();
    // The simulator no longer counts as connected (data stopped or lost).
    void dropSimulatorData();
    // The warning line and, when the session reports, the notice and "#ST".
    void announceDataStop();
    void noticeDataStop();

    // --- queries and server control (NetworkManager_Queries.cpp) ---
    void onClientQueryReceived(const fsd::pdu::ClientQuery &pdu);
    void onClientQueryResponseReceived(const fsd::pdu::ClientQueryResponse &pdu);
    void onPingReceived(const fsd::pdu::Ping &pdu);
    void onKillRequestReceived(const fsd::pdu::KillRequest &pdu);
    void onSendFastReceived(const fsd::pdu::SendFast &pdu);
    void onPlaneInfoRequestReceived(const fsd::pdu::PlaneInfoRequest &pdu);
    void onMuteReceived(const fsd::pdu::Mute &pdu);
    void onConfigurationQuery(const fsd::pdu::ClientQuery &pdu);
    void onAtisResponse(const fsd::pdu::ClientQueryResponse &pdu);
    void onFlightPlanResponse(const fsd::pdu::ClientQueryResponse &pdu);
    QString infoText() const;

    // --- messages (NetworkManager_Messages.cpp) ---
    void onTextMessageReceived(const fsd::pdu::TextMessage &pdu);
    void onRadioMessageReceived(const fsd::pdu::RadioMessage &pdu);
    void onBroadcastMessageReceived(const fsd::pdu::BroadcastMessage &pdu);
    void relayNotificationToSimulator(const QString &message, common::MessageType type);
    // False, with an error notice, when the text cannot go on the wire.
    bool checkSendable(const QString &message);

    // --- simulator binding and voice radios (NetworkManager_Simulator.cpp) ---
    void connectSimulatorSignals();
    void disconnectSimulatorSignals();
    void emitSimulatorData();
    void onSimulatorUserAircraftDataChanged(const model::UserAircraftData &data);
    void onSimulatorUserAircraftConfigDataChanged(const model::UserAircraftConfigData &data);
    void onSimulatorRadioStackStateChanged(const model::RadioStackState &state);
    void onSimulatorConnectionStateChanged(bool connected);
    void onSimulatorPausedStateChanged(bool paused);
    void onSimulatorConnectionFailed(const QString &message);
    void onSimulatorAircraftRemoved(const QString &callsign);
    void setSimulatorLinkUp(bool up);
    // Announces a change of hasLiveSimulatorData since it was last announced.
    void relaySimulatorAircraftLive();
    void onVoiceConnectionStateChanged(voice::ConnectionState state);
    void applyVoiceRadioSettings();

    // --- session log (NetworkManager_SessionLog.cpp) ---
    void prepareSessionLog();
    void onRawDataSent(const QString &line);
    void onRawDataReceived(const QString &line);
    void writeSessionLogLine(const char *direction, const QString &line);
    void flushSessionLog();

    // --- remote pilot registry (NetworkManager_Registry.cpp) ---
    void onPilotPositionReceived(const fsd::pdu::PilotPosition &pdu);
    void onFastPilotPositionReceived(const fsd::pdu::FastPilotPosition &pdu);
    void onATCPositionReceived(const fsd::pdu::ATCPosition &pdu);
    void onDeletePilotReceived(const fsd::pdu::DeletePilot &pdu);
    void onDeleteATCReceived(const fsd::pdu::DeleteATC &pdu);
    void onPlaneInfoResponseReceived(const fsd::pdu::PlaneInfoResponse &pdu);
    void onFlightPlanReceived(const fsd::pdu::FlightPlan &pdu);
    model::RemoteAircraft &remotePilot(const QString &callsign);
    void syncRemotePilotToSimulator(const QString &callsign);
    void resyncRemotePilots();
    void requestPilotInfoOnce(const QString &callsign);
    void requestFullAircraftConfigurationOnce(const QString &callsign);
    void sendFlightPlanGet(const QString &callsign);
    // True, with a log line naming what, for a pilot deleted and silent since.
    bool isDeletedPilot(const QString &callsign, const char *what) const;
    QDateTime nowUtc() const;

    fsd::FsdClient *m_fsdClient = nullptr;
    std::shared_ptr<simulator::Simulator> m_simulator;
    voice::VoiceClient *m_voiceClient = nullptr;
    voice::RadioChannel m_com1Channel;
    voice::RadioChannel m_com2Channel;
    AppConfig *m_config = nullptr;
    network::ApiService *m_api = nullptr;
    const Clock *m_clock = nullptr;
    QTimer m_positionTimer;
    QTimer m_fastPositionTimer;
    QTimer m_simulatorWatchdogTimer;
    // The server must identify itself this long after the TCP connect (token
    // mode) and after a change of server (both modes).
    QTimer m_identificationTimer;
    model::UserAircraftData m_userAircraftData;
    model::UserAircraftConfigData m_userAircraftConfigData;
    model::RadioStackState m_radioStackState;
    model::ConnectInfo m_connectInfo;
    QString m_ownIpAddress;
    QString m_fsdLoginToken;
    // The id and password-mode credential this connection logs in with, fixed
    // when it starts; the credential is dropped when the session ends.
    QString m_networkId;
    QString m_password;
    // Password mode: the link moved to another server, which learns who we
    // are from a fresh add PDU after its identification.
    bool m_loginOnIdentification = false;
    bool m_userRequestedDisconnect = false;
    bool m_forcedDisconnect = false;
    bool m_loggedIn = false;
    SessionState m_sessionState = Idle;
    QString m_disconnectReason;
    QList<uint> m_transmitFrequencies;
    QFile m_sessionLogFile;
    QTextStream m_sessionLogStream;
    QTimer m_sessionLogFlushTimer;
    bool m_simulatorPaused = false;
    bool m_simulatorConnected = false;
    // The bound adapter reported a lost connection; its next connection starts without our traffic.
    bool m_simulatorLossReported = false;
    bool m_simulatorLinkUp = false;
    bool m_simulatorAircraftLiveRelayed = false;
    int m_liveSampleCount = 0;
    qint64 m_lastSimulatorDataMs = 0;        // UTC epoch ms of the last live sample, 0 = none
    qint64 m_lastLiveSampleMonotonicMs = 0;  // the same moment on the monotonic clock
    // The last own-aircraft state that came from the simulator while its data
    // was live, with the bridge's altitudes for it: what the reports carry,
    // stopped, while the simulator is lost or silent. Its numbers are all
    // finite: one the simulator gave as not finite keeps the one before.
    struct LiveState {
        model::UserAircraftData data;
        model::UserAircraftConfigData config;
        model::RadioStackState radios;
        double trueAltitudeFeet = 0.0;
        double pressureAltitudeFeet = 0.0;
        bool valid = false;
    };
    LiveState m_lastLiveState;
    // The last finite value the bound simulator gave for each number a report
    // carries over a gap in it (height above ground, attitude and the
    // bridge's two altitudes), NaN for one it has not given since it was
    // bound: another simulator's values are no values of this one.
    struct FiniteValues {
        model::UserAircraftData data;
        double trueAltitudeFeet = 0.0;
        double pressureAltitudeFeet = 0.0;
        bool missingLogged = false; // the numbers not given yet were logged
        // The names of the numbers not given yet; empty once all were.
        QStringList missing() const;
    };
    FiniteValues m_finiteValues;
    bool m_reportsLive = false;        // the reports follow the simulator
    bool m_nonFiniteLogged = false;    // values that are not finite were logged for the bound simulator
    bool m_dataStopAnnounced = false;  // a stop was logged and its return is not yet
    // The bridge vouched for its unchanged state since the last sample.
    bool m_simulatorVouched = false;
    // The data stopped while a reconnect the pilot asked for was under way:
    // announced only when it is not back in time.
    bool m_dataStopPending = false;
    // Until then (monotonic ms) a data stop is taken as part of the pilot's reconnect.
    mutable qint64 m_reconnectGraceUntilMs = 0;
    // Without a live sample or a bridge vouching for one this long, the data has stopped.
    static constexpr int simulatorDataTimeoutMs = 3000;
    QHash<QString, model::RemoteAircraft> m_remotePilots;
    QSet<QString> m_pilotInfoRequested;
    QSet<QString> m_fullConfigurationRequested;
    // Pilots deleted by "#DP" and not heard from since: a late answer about
    // them must not bring them back. Kept until their next position.
    QSet<QString> m_deletedPilots;
    QMap<QString, QStringList> m_pendingAtis;
    QList<QMetaObject::Connection> m_simulatorConnections;
    // Callsigns the server confirmed as controllers ("$CR…:ATC:Y:<callsign>").
    QSet<QString> m_confirmedControllers;
    // Counts connection attempts; a name lookup that returns for an older one stops.
    quint64 m_connectAttempt = 0;
    std::optional<ServerAddress> m_serverOverride;
};

} // namespace tarn::manager

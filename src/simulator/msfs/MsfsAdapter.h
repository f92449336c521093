#pragma once

#include "model/RemoteAircraft.h"
#include "simulator/Simulator.h"
#include "simulator/msfs/ConnectionStateMachine.h"
#include "simulator/msfs/SimConnectSession.h"
#include "simulator/msfs/library/MsfsAircraftLibrary.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>

namespace tarn {
class Clock;
}

namespace tarn::simulator::msfs {

class MsfsAdapterTestAccess;

// One network aircraft as the adapter shows it in MSFS.
struct RemoteAircraftState {
    model::RemoteAircraft aircraft; // the copy of the record last passed in
    MsfsAircraftLibrary::MatchResult match;
    std::uint32_t requestId = 0; // of the last create, 0 when none
    std::uint32_t objectId = 0;  // SimConnect object id, 0 when none
    bool createPending = false;
    // Whether the record's height above ground came from a fast position. Slow
    // positions carry none; their altitudeAgl of 0 must not put the aircraft on the ground.
    bool heightAboveGroundKnown = false;
    // The object stays with its model although the latest choice found none
    // (a library reload that no longer sees the model).
    bool keptWithoutModel = false;
    // Creates of this model the simulator refused in a row since it last accepted
    // any, and when the last create went out (monotonic ms); a later position
    // offers the aircraft again.
    int refusedCreates = 0;
    qint64 lastCreateMs = 0;
    // The simulator refused the last create: the next one, whoever offers it,
    // waits out the spacing after it.
    bool lastCreateRefused = false;
    // This aircraft's refused creates since it was last shown, whatever the
    // simulator accepted meanwhile. Past the first few, its creates and their
    // refusals are not logged one by one: a line at most every minute counts
    // them (refusalsSinceLine since the last such line, at lastRefusalLineMs).
    int refusalsNotShown = 0;
    int refusalsSinceLine = 0;
    qint64 lastRefusalLineMs = 0;
    // Whether the create under way is logged, the session's lines included.
    bool createLogged = true;
};

// The Microsoft Flight Simulator bridge: reports the own aircraft and its
// radios from a SimConnect session, writes radios and transponder back, and
// shows the network's traffic as AI aircraft with the best installed model.
// Main thread only.
//
// Split by concern: MsfsAdapter.cpp (construction, connection, library
// status, small operations), _OwnAircraft (own aircraft, radios,
// transponder) and _Traffic (remote aircraft).
class MsfsAdapter : public Simulator {
    Q_OBJECT

public:
    // The user message of every connection failure.
    static const QString connectionFailedMessage;
    // The user message when the simulator took the connection but has not
    // answered it within answerTimeoutMs (hung, or still starting).
    static const QString noAnswerMessage;
    static constexpr int answerTimeoutMs = 10000;

    explicit MsfsAdapter(QObject *parent = nullptr);
    // Uses the given aircraft library in place of the process-wide one.
    explicit MsfsAdapter(MsfsAircraftLibrary &library, QObject *parent = nullptr);
    ~MsfsAdapter() override;

    // Time for the retries of refused creates and for how long the simulator has
    // been silent (not owned); null: the system clock.
    void setClock(const Clock *clock);

    // radios and transponder
    void setTransponderCode(int code) override;
    void setCom1Frequency(float freq) override;
    void setCom2Frequency(float freq) override;
    void transponderIdent() override;
    void transponderModeToggle() override;

    // remote traffic
    void addRemoteAircraft(const model::RemoteAircraft &aircraft) override;
    void updateRemoteAircraftConfig(const model::RemoteAircraft &aircraft) override;
    void removeRemoteAircraft(const QString &callsign, const QString &reason) override;
    void removeAllRemoteAircraft() override;

    void updateControllers(const QList<model::Controller> &controllers) override;
    void clearControllers() override;

    void updateRemoteAircraftPosition(const model::RemoteAircraft &aircraft,
                                      const model::AircraftVisualState &state) override;
    void updateRemoteAircraftFastPosition(const model::RemoteAircraft &aircraft,
                                          const model::AircraftVisualState &state,
                                          const model::VelocityVector &positional,
                                          const model::VelocityVector &rotational) override;
    void remoteAircraftHeartbeat(const QString &callsign) override;

    void showRadioMessageSent(const QString &message) override;
    void showRadioMessageReceived(const QString &from, const QString &message, bool isDirect) override;
    void showNotification(const QString &text, int rgb) override;
    void showPrivateMessageSent(const QString &to, const QString &message) override;
    void showPrivateMessageReceived(const QString &from, const QString &message) override;
    void notifyNetworkConnected(const QString &callsign, const QString &selcal, bool observer) override;
    void notifyNetworkDisconnected() override;
    void setStationCallsign(int radio, const QString &callsign) override;
    void selcalAlert() override;

    quint8 simulatorType() override;
    void reconnectSimulator() override;
    double pressureAltitudeFeet() override;
    double trueAltitudeFeet() override;
    double correctRemoteAltitude(double altitudeFeet) override;
    bool isUserAircraftDataCurrent() override;

    // Resolves every remote aircraft again and creates those whose model changed.
    void respawnAllRemoteAircraft();

    // The COM frequency in Hz for a set-frequency event, computed in single precision:
    // 0 or less gives 0, above 1000000 Hz, above 1000 kHz, otherwise MHz.
    static std::uint32_t comFrequencyHz(float freq);
    // The first three letters of a callsign like "CES5101", else empty.
    static QString airlineFromCallsign(const QString &callsign);

private:
    friend class MsfsAdapterTestAccess;

    void wire();

    // connection
    void onSessionConnected();
    void onSessionDisconnected();
    void onSessionError(SimConnectError error, const QString &message);
    void onSessionData(UpdateGroup group, const QVariantMap &data);
    void onLinkStateChanged(ConnectionState oldState, ConnectionState newState);
    void onSimulatorAnswered();
    void onAnswerOverdue();
    void setLinkUp(bool up);
    void onShouldReconnect();
    void onRuntimeProfileDetected(MsfsRuntimeProfile profile);
    void onUserAircraftTitleDetected(const QString &containerTitle);
    void onConfigChanged(const QString &key);
    // The pause belongs to the connection it was seen on.
    void forgetPause();
    // After a flight load the pause is asked for again.
    void onFlightLoaded();
    bool pauseVouches() const;

    // library status: after starting a load, says "scanning" and polls
    // until it is done
    void watchLibraryLoad();
    void pollLibrary();

    // own aircraft
    void onSessionDataReceived(const QVariantMap &data);
    void emitChangedUserData(const model::UserAircraftData &data, const model::UserAircraftConfigData &config,
                             const model::RadioStackState &radio, bool paused);
    void onInputEventValueChanged(const QString &name, double value);

    // traffic
    std::uint32_t nextRequestId();
    void resolveModelAndSpawn(const model::RemoteAircraft &aircraft);
    void createSimObject(const model::RemoteAircraft &aircraft);
    void retryRefusedCreate(const QString &callsign);
    void onRemoteAircraftCreated(uint requestId, uint objectId);
    void onRemoteAircraftCreateFailed(uint requestId);
    // Emits a traffic status text of its own, after which the pilots not shown
    // are named again at the next change. A text about one pilot names it as
    // pilot, and is the one shown again for it.
    void emitTrafficStatus(const QString &text, const QString &pilot = QString());
    // Emits any status text and remembers it as the one the page shows.
    void emitStatusText(const QString &text, const QString &pilot);
    // Names every pilot whose create the simulator refused and that is still
    // not shown, in one status text, when that text changed. When no pilot is
    // left to name, or the text shown is about a pilot who left, the page goes
    // back to the last text about a pilot still here, or to none.
    void announceRefusedNotShown();
    void removeOwnObjects();
    void pushObjectConfig(const RemoteAircraftState &state);
    void sendPosition(const RemoteAircraftState &state);
    void applyPosition(const model::RemoteAircraft &aircraft, const model::AircraftVisualState &visualState,
                       const model::VelocityVector *positional);
    void forgetObjects();
    void createAllRemoteAircraft();
    void logSpawn(const RemoteAircraftState &state);
    static bool onGroundFlag(const RemoteAircraftState &state);
    void onTrafficSnapshot(const QVariantList &contacts);

    SimConnectSession m_session;
    ConnectionStateMachine m_linkState;
    QHash<QString, RemoteAircraftState> m_remoteAircraft;
    quint8 m_runtime = 0;
    bool m_paused = false;
    qint64 m_pausedSinceMs = 0; // monotonic, when the simulator last said that it paused
    // This connection has delivered the own aircraft's data: the simulator
    // runs a flight, and creates go out.
    bool m_connectionReady = false;
    bool m_comReceiveAll = false; // the simulator's "COM RECEIVE ALL" switch as last read
    QString m_containerTitle;
    std::uint32_t m_nextRequestId = 1;
    QTimer m_libraryPollTimer;
    QHash<QString, qint64> m_spawnLogTimes;
    // Callsigns whose last create the simulator refused, not shown since, in
    // the order of their refusal; and the status text last emitted naming them
    // (empty when another status text came after it).
    QStringList m_refusedNotShown;
    QString m_refusedNotShownStatus;
    // The last status text about each pilot here, the latest last (callsign, text).
    QList<QPair<QString, QString>> m_pilotStatusTexts;
    // The status text last emitted, and the pilot it is about (empty when none).
    QString m_statusText;
    QString m_statusPilot;
    bool m_reconnectRequested = false;
    // The simulator answered this connection (simLinkStateChanged), with or
    // without a flight: the link state machine waits for the flight's data.
    bool m_linkUp = false;
    // Runs from an open until the simulator answers it: a simulator that
    // never does is reported rather than shown as connecting for ever. The
    // open stays, so a late answer still connects.
    QTimer m_answerTimer;
    MsfsAircraftLibrary &m_library;
    const Clock *m_clock;
};

} // namespace tarn::simulator::msfs

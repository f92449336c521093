#pragma once

#include "model/AircraftVisualState.h"
#include "model/Controller.h"
#include "model/RadioStackState.h"
#include "model/UserAircraftConfigData.h"
#include "model/UserAircraftData.h"
#include "model/VelocityVector.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace tarn::model {
struct RemoteAircraft;
}

namespace tarn::simulator {

// The one interface through which the client drives a flight simulator.
//
// Operations are called on the main thread and report no failure: a bridge
// that cannot carry one out drops it. Results come back through the signals,
// which a bridge may emit from another thread (receivers get them queued).
// A bridge keeps at most one aircraft per callsign; callers repeat adds and
// send updates and removals for callsigns it does not show.
//
// The declaration order of the signals and of the virtual operations is part
// of the contract: do not reorder.
class Simulator : public QObject {
    Q_OBJECT

public:
    Simulator();
    ~Simulator() override;

    // --- radios and transponder (also invokable through the meta-object) ---
    Q_INVOKABLE virtual void setTransponderCode(int code) = 0; // digits read as decimal, 7000 for 7000
    Q_INVOKABLE virtual void setCom1Frequency(float freq) = 0; // MHz
    Q_INVOKABLE virtual void setCom2Frequency(float freq) = 0; // MHz
    Q_INVOKABLE virtual void transponderIdent() = 0;
    Q_INVOKABLE virtual void transponderModeToggle() = 0; // standby <-> altitude reporting

    // --- remote traffic ---
    // Confirmed by aircraftAddedToSim; a repeated add must not create a second aircraft.
    virtual void addRemoteAircraft(const model::RemoteAircraft &aircraft) = 0;
    virtual void updateRemoteAircraftConfig(const model::RemoteAircraft &aircraft) = 0;
    // reason: "Deleted", "Stale" or "Pilot disconnected".
    virtual void removeRemoteAircraft(const QString &callsign, const QString &reason) = 0;
    // No per-aircraft signal follows.
    virtual void removeAllRemoteAircraft() = 0;

    // --- controllers ---
    virtual void updateControllers(const QList<model::Controller> &controllers) = 0;
    virtual void clearControllers() = 0;

    // --- remote positions (altitude already corrected by correctRemoteAltitude) ---
    virtual void updateRemoteAircraftPosition(const model::RemoteAircraft &aircraft,
                                              const model::AircraftVisualState &state) = 0;
    // positional in m/s, rotational in rad/s
    virtual void updateRemoteAircraftFastPosition(const model::RemoteAircraft &aircraft,
                                                  const model::AircraftVisualState &state,
                                                  const model::VelocityVector &positional,
                                                  const model::VelocityVector &rotational) = 0;
    virtual void remoteAircraftHeartbeat(const QString &callsign) = 0;

    // --- messages and session events ---
    virtual void showRadioMessageSent(const QString &message) = 0;
    virtual void showRadioMessageReceived(const QString &from, const QString &message, bool isDirect) = 0;
    virtual void showNotification(const QString &text, int rgb) = 0; // 0xRRGGBB
    virtual void showPrivateMessageSent(const QString &to, const QString &message) = 0;
    virtual void showPrivateMessageReceived(const QString &from, const QString &message) = 0;
    virtual void notifyNetworkConnected(const QString &callsign, const QString &selcal, bool observer) = 0;
    virtual void notifyNetworkDisconnected() = 0;
    // radio 1 (COM1) or 2 (COM2); an empty callsign clears the station.
    virtual void setStationCallsign(int radio, const QString &callsign) = 0;
    virtual void selcalAlert() = 0;

    // --- identity, connection and altitudes ---
    // 0 unknown, 1 MSFS 2020, 2 MSFS 2024, 3 X-Plane 10, 4 X-Plane 11, 5 X-Plane 12.
    virtual quint8 simulatorType() = 0;
    // A bridge starts unconnected and connects only when asked.
    Q_INVOKABLE virtual void reconnectSimulator() = 0;
    // Read synchronously inside each position report: never wait for the simulator.
    virtual double pressureAltitudeFeet() = 0;
    virtual double trueAltitudeFeet() = 0;
    virtual double correctRemoteAltitude(double altitudeFeet) = 0;

    // Bridges emit the own-aircraft state only when it changes, so a parked or
    // paused aircraft goes quiet. True while the state last emitted is still
    // the simulator's current one: the simulator demonstrably still runs (it
    // keeps sending, or has said that it is paused), whatever the state of
    // the bridge's other links. Asked on the main thread; never waits. A
    // bridge that cannot tell answers false (the default).
    virtual bool isUserAircraftDataCurrent();

Q_SIGNALS:
    void simConnectionStateChanged(bool connected);
    void simConnectionFailed(const QString &message);
    // The three state signals are emitted only when the value changed (by !=).
    void userAircraftDataChanged(tarn::model::UserAircraftData data);
    void userAircraftConfigDataChanged(tarn::model::UserAircraftConfigData data);
    void radioStackStateChanged(tarn::model::RadioStackState radioStack);
    void replayModeDetected();
    void radioMessageSent(const QString &message);
    void privateMessageSent(const QString &to, const QString &message);
    void forceDisconnect(const QString &reason);
    void aircraftAddedToSim(const QString &callsign);
    void aircraftRemovedFromSim(const QString &callsign);
    void simPausedStateChanged(bool paused);
    void nngSocketError(const QString &error);
    void requestStationInfo(const QString &callsign);
    void invalidPluginVersion();
    void pluginVersionChecked(bool valid);
    void cslValidationChecked(bool valid);
    void trafficMappingStatusChanged(const QString &status);
    void xplaneVersionUpdated(int version);
    void trafficSnapshotChanged(const QVariantList &contacts);
    // Every remote aircraft left the simulator at once, without a removal of
    // its own (a simulator side that went away with its traffic).
    void remoteTrafficDropped();
    // The bridge's own link to its simulator, apart from whether the simulator
    // delivers an aircraft yet (one in its menus answers but has no flight):
    // up once the simulator has answered, down when the link is lost, closed
    // or has failed. simConnectionStateChanged still tells when the link is
    // proven by the aircraft's data. A bridge that does not emit this one has
    // its link read from simConnectionStateChanged.
    void simLinkStateChanged(bool up);
    // Whether the simulator runs a flight: false once it says that none runs
    // (its menus, a flight loading), at once, before its data is missed; true
    // again when one runs or the link closes. The aircraft's last values are
    // then no current ones. A bridge that cannot tell never emits it.
    void flightRunningChanged(bool running);
    // The bridge lost its simulator and waits for it to come back, then
    // connects to it by itself (true); false once it is connected again or
    // no longer waits. Emitted on the main thread, on changes only.
    void simAwaitingReturnChanged(bool awaiting);

protected:
    // The latest own-aircraft values, filled by the bridge; zero at construction.
    model::UserAircraftData m_userAircraftData;
    model::UserAircraftConfigData m_userAircraftConfigData;
    model::RadioStackState m_radioStackState;
};

} // namespace tarn::simulator

#pragma once

#include "simulator/msfs/SimConnectTypes.h"
#include "simulator/msfs/SimVarRegistry.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace tarn {
class Clock;
}

namespace tarn::simulator::msfs {

namespace abi {
struct SIMCONNECT_RECV;
struct SIMCONNECT_RECV_EXCEPTION;
struct SIMCONNECT_RECV_OPEN;
struct SIMCONNECT_RECV_SIMOBJECT_DATA;
struct SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE;
struct SIMCONNECT_RECV_ASSIGNED_OBJECT_ID;
struct SIMCONNECT_RECV_ENUMERATE_INPUT_EVENTS;
struct SIMCONNECT_RECV_SUBSCRIBE_INPUT_EVENT;
struct SIMCONNECT_RECV_EVENT;
struct SIMCONNECT_RECV_EVENT_FILENAME;
} // namespace abi

class SimConnectSessionTestAccess;

// The MSFS bridge's connection to SimConnect: loads the library at run time,
// opens one connection as "TARN Client", polls it every 50 ms and turns what
// arrives into signals. Main thread only.
//
// The implementation is split by concern: SimConnectSession.cpp (library,
// open, dispatch, runtime profile), _Data (group definitions and blocks),
// _Writes (writes and client events), _AiObjects, _Traffic, _InputEvents and
// _Exceptions.
class SimConnectSession : public QObject {
    Q_OBJECT

public:
    // SimConnect identifiers this session uses on a connection.
    static constexpr std::uint32_t writeDefineBase = 1000;
    static constexpr std::uint32_t clientEventBase = 10000;
    static constexpr std::uint32_t pauseEventId = 20000;
    // The simulator's once-a-second system event: proof that it is running.
    static constexpr std::uint32_t heartbeatEventId = 20001;
    // The simulator's "Sim" system event: a flight runs (1) or not (0), in
    // the menus or while one loads.
    static constexpr std::uint32_t flightStateEventId = 20002;
    // The simulator's "FlightLoaded" system event: a flight was loaded. The
    // flight before it has ended (leaving a flight loads the menus' own).
    static constexpr std::uint32_t flightLoadedEventId = 20003;
    static constexpr std::uint32_t waypointDefineId = 30000;
    static constexpr std::uint32_t trafficDefineId = 40000;
    static constexpr std::uint32_t trafficRequestId = 40001;
    static constexpr std::uint32_t titleDefineId = 50000;
    static constexpr std::uint32_t titleRequestId = 50001;
    static constexpr std::uint32_t inputEventRequestId = 60000;
    // Once-only requests of a group's data: this plus the group. SimConnect
    // replaces a request whose id is used again, so they must not reuse the
    // ids of the groups' periodic requests.
    static constexpr std::uint32_t groupOnceRequestBase = 70000;
    // The longest interval between the simulator's messages that counts as its
    // pace: a running simulator sends its once-a-second event.
    static constexpr qint64 maxMessageIntervalMs = 1000;

    explicit SimConnectSession(QObject *parent = nullptr);
    ~SimConnectSession() override;

    // Folder the SimConnect library files are loaded from, by absolute path.
    // Empty (the default) means TARN_SIMCONNECT_DIR, else the application folder.
    static void setLibraryDirectory(const QString &directory);

    bool connectToSim();
    void disconnectFromSim();
    bool isConnected() const { return m_handle != nullptr; }
    // The time (Clock::monotonicMSecs) the last message of any kind arrived on
    // this connection; none before the first one and while closed.
    std::optional<qint64> lastMessageMs() const { return m_lastMessageMs; }
    // How long the simulator has lately let pass between its messages, at
    // most maxMessageIntervalMs: a few frames' time in flight, up to a second
    // for a parked aircraft (only its once-a-second event and the traffic
    // answers). A stall began at most this long after the last message.
    qint64 messageIntervalMs() const;
    // False once the simulator has said that no flight runs (the pilot is in
    // its menus, or a flight loads), until it says one runs again. True until
    // it says anything, and while closed.
    bool isFlightRunning() const { return m_flightRunning; }
    // The time (Clock::monotonicMSecs) the simulator said that no flight runs,
    // while that holds; none while a flight runs.
    std::optional<qint64> flightStoppedMs() const { return m_flightStoppedMs; }
    // The clock lastMessageMs reads; the system clock unless set. Not owned.
    void setClock(const Clock &clock) { m_clock = &clock; }
    QString msfsVersion() const { return m_msfsVersion; }
    QString simConnectVersion() const { return m_simConnectVersion; }
    MsfsRuntimeProfile runtimeProfile() const { return m_runtimeProfile; }

    void registerDataDefinitions();
    void subscribeDataGroup(UpdateGroup group);
    void unsubscribeDataGroup(UpdateGroup group);
    void requestDataGroupOnce(UpdateGroup group);
    void requestUserAircraftTitle();
    void setTrafficMappingEnabled(bool enabled);
    void setTrafficRadius(std::uint32_t meters);
    void enumerateInputEvents();

    void setDataValue(SimKey key, const QVariant &value);
    void setObjectDataValue(std::uint32_t objectId, SimKey key, const QVariant &value);
    void sendCommand(SimCommand command, std::uint32_t value);

    // Unless logged is false, the create's submission and the simulator's refusal
    // of it are logged (an aircraft refused over and over is logged by the caller).
    void createRemoteAircraft(std::uint32_t requestId, const QString &containerTitle, const QString &livery,
                              const QString &callsign, double latitude, double longitude, double altitude,
                              double pitch, double bank, double heading, bool onGround, double airspeed,
                              bool logged = true);
    void removeRemoteAircraft(std::uint32_t objectId, std::uint32_t requestId);
    void updateRemoteAircraftPosition(std::uint32_t objectId, double latitude, double longitude, double altitude,
                                      double pitch, double bank, double heading, bool onGround, double speed);

signals:
    void connected();
    void disconnected();
    void errorOccurred(tarn::simulator::msfs::SimConnectError error, const QString &message);
    void dataReceived(tarn::simulator::msfs::UpdateGroup group, const QVariantMap &data);
    void msfsVersionDetected(const QString &version);
    void simConnectVersionDetected(const QString &version);
    void runtimeProfileDetected(tarn::simulator::msfs::MsfsRuntimeProfile profile);
    void remoteAircraftCreated(uint requestId, uint objectId);
    // requestId: the refused create's, 0 when the simulator did not say which.
    void remoteAircraftCreateFailed(uint requestId);
    void remoteAircraftRemoved(uint requestId, uint objectId);
    void trafficSnapshotReceived(const QVariantList &contacts);
    void userAircraftTitleDetected(const QString &containerTitle);
    void inputEventValueChanged(const QString &name, double value);
    // The simulator loaded a flight (its file as the simulator names it).
    void flightLoaded(const QString &fileName);
    // isFlightRunning changed: the simulator said that a flight stopped or
    // runs again, or the connection opened or closed while it was stopped.
    void flightRunningChanged(bool running);

private:
    friend class SimConnectSessionTestAccess;
    using WriteErrorCallback = std::function<void(const QString &)>;

    // session
    void dispatchMessages();
    void handleMessage(const abi::SIMCONNECT_RECV *message, std::uint32_t size);
    void handleOpen(const abi::SIMCONNECT_RECV_OPEN *message);
    void handleQuit();
    void handleEvent(const abi::SIMCONNECT_RECV_EVENT *message);
    void handleEventFileName(const abi::SIMCONNECT_RECV_EVENT_FILENAME *message, std::uint32_t size);
    void setRuntimeProfile(MsfsRuntimeProfile profile, const QString &source);
    void setFlightRunning(bool running);
    // Logs "%1 (HRESULT: 0x%2)" at critical level and emits OperationFailed.
    void reportFailure(const QString &message, std::int32_t hr);

    // data definitions
    void rebuildActiveDefinitions();
    bool registerUserTitleDefinition();
    void handleSimObjectData(const abi::SIMCONNECT_RECV_SIMOBJECT_DATA *message, std::uint32_t size);
    void startTrafficIfReady();

    // writes and client events
    void writeDataValue(void *handle, const SimVarBinding &binding, const QVariant &value, std::uint32_t objectId,
                        const WriteErrorCallback &callback);
    bool mapClientEvent(SimCommand command);

    // AI objects
    bool registerWaypointDefinition();
    void handleAssignedObjectId(const abi::SIMCONNECT_RECV_ASSIGNED_OBJECT_ID *message);
    // Creates are refused by an exception naming only the SendID of the call.
    void rememberCreateSendId(std::uint32_t requestId, bool logged);
    // The request id of the create sent as sendId (0 when unknown), and whether it is logged.
    std::uint32_t takeCreateRequestId(std::uint32_t sendId, bool *logged = nullptr);
    static constexpr qsizetype maxCreatesTracked = 256;

    // traffic snapshot
    bool registerTrafficDefinition();
    void requestTrafficSnapshot();
    void handleSimObjectDataByType(const abi::SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE *message, std::uint32_t size);

    // input events
    void handleEnumerateInputEvents(const abi::SIMCONNECT_RECV_ENUMERATE_INPUT_EVENTS *message, std::uint32_t size);
    void handleSubscribeInputEvent(const abi::SIMCONNECT_RECV_SUBSCRIBE_INPUT_EVENT *message, std::uint32_t size);

    // exceptions
    void handleException(const abi::SIMCONNECT_RECV_EXCEPTION *message);

    void *m_handle = nullptr;
    const Clock *m_clock = nullptr;
    std::optional<qint64> m_lastMessageMs;
    // The last few intervals between dispatch ticks that brought messages
    // (each at most maxMessageIntervalMs), a ring.
    std::array<qint64, 4> m_messageIntervals{};
    std::size_t m_nextInterval = 0;
    bool m_flightRunning = true;
    std::optional<qint64> m_flightStoppedMs;
    QTimer m_dispatchTimer;
    QHash<UpdateGroup, bool> m_subscribedGroups;
    QString m_msfsVersion;
    QString m_simConnectVersion;
    MsfsRuntimeProfile m_runtimeProfile = MsfsRuntimeProfile::Unknown;
    bool m_definitionsRegistered = false;
    QList<SimVarBinding> m_activeBindings;
    QHash<UpdateGroup, QList<SimVarBinding>> m_bindingsByGroup;
    QHash<SimKey, SimVarBinding> m_bindingsByKey;
    QHash<SimCommand, std::uint32_t> m_clientEventIds;
    QHash<std::uint64_t, QString> m_inputEventNames;
    QSet<std::uint64_t> m_subscribedInputEvents;
    QTimer m_trafficTimer;
    bool m_trafficMappingEnabled = false;
    bool m_trafficDefinitionRegistered = false;
    std::uint32_t m_trafficRadiusMeters = 30000;
    QVariantList m_pendingTrafficContacts;
    bool m_titleDefinitionRegistered = false;
    bool m_titleRequested = false;
    bool m_waypointDefinitionRegistered = false;
    // Creates under way on this connection, oldest first.
    struct CreateSent {
        std::uint32_t sendId = 0;
        std::uint32_t requestId = 0;
        bool logged = true;
    };
    QList<CreateSent> m_createSendIds;
};

} // namespace tarn::simulator::msfs

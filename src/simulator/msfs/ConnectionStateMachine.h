#pragma once

#include "simulator/msfs/SimConnectTypes.h"
#include "simulator/msfs/SimVarRegistry.h"

#include <QObject>
#include <QSet>

#include <cstdint>

namespace tarn::simulator::msfs {

enum class ConnectionState : std::int32_t {
    Idle = 0,
    Connecting = 1,
    Connected = 2,
    Degraded = 3,
    Disconnected = 4,
};

// The state of the link to the simulator and the count of reconnect attempts.
// It does not connect or time anything: its owner feeds it the session's events
// and acts on shouldReconnect and maxReconnectAttemptsReached.
class ConnectionStateMachine : public QObject {
    Q_OBJECT

public:
    static constexpr int maxReconnectAttempts = 5;

    explicit ConnectionStateMachine(QObject *parent = nullptr);

    ConnectionState state() const { return m_state; }
    int reconnectAttempts() const { return m_reconnectAttempts; }
    static bool isValidTransition(ConnectionState from, ConnectionState to);

    void transitionTo(ConnectionState newState);
    void requestConnect(bool resetAttempts);
    void onConnected();
    void onDataValidated();
    void onDataGroupTimeout(UpdateGroup group);
    void onDataGroupRecovered(UpdateGroup group);
    void triggerReconnect();
    void onError(SimConnectError error);

signals:
    void stateChanged(tarn::simulator::msfs::ConnectionState oldState, tarn::simulator::msfs::ConnectionState newState);
    void shouldReconnect();
    void maxReconnectAttemptsReached();

private:
    ConnectionState m_state = ConnectionState::Idle;
    QSet<UpdateGroup> m_timedOutGroups;
    std::int32_t m_reconnectAttempts = 0;
    // Disconnected by a failed call while the link stayed open: its next data
    // brings it back to connected.
    bool m_downByFailedCall = false;
};

} // namespace tarn::simulator::msfs

Q_DECLARE_METATYPE(tarn::simulator::msfs::ConnectionState)

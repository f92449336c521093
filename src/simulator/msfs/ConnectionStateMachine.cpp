/*
 * Tracks the simulator link through five states (Idle, Connecting, Connected, Degraded,
 * Disconnected) and counts reconnect attempts, without opening or timing anything itself. The
 * owner reports events. requestConnect starts Connecting, and the first validated data moves to
 * Connected. Group timeouts and recoveries move between Connected and Degraded through a set of
 * timed-out groups, and losses and errors lead to Disconnected. Every change goes through
 * transitionTo, which checks isValidTransition before emitting stateChanged. triggerReconnect and
 * onError then tell the owner to reconnect or to give up.
 */
#include "simulator/msfs/ConnectionStateMachine.h"

#include <QDebug>

#include <utility>

namespace tarn::simulator::msfs {

namespace {

int num(ConnectionState s)
{
    return static_cast<int>(s);
}

int num(UpdateGroup g)
{
    return static_cast<int>(g);
}

} // namespace

ConnectionStateMachine::ConnectionStateMachine(QObject *parent)
    : QObject(parent)
{
    // Registering the type under its full name lets stateChanged carry ConnectionState across
    // queued connections.
    qRegisterMetaType<ConnectionState>("tarn::simulator::msfs::ConnectionState");
    qInfo() << "ConnectionStateMachine initialized in Idle state";
}

bool ConnectionStateMachine::isValidTransition(ConnectionState from, ConnectionState to)
{
    using S = ConnectionState;
    switch (from) {
    case S::Idle:
        return to == S::Connecting;
    case S::Connecting:
        return to == S::Connected || to == S::Disconnected;
    case S::Connected:
        return to == S::Degraded || to == S::Disconnected;
    case S::Degraded:
        return to == S::Connected || to == S::Disconnected;
    case S::Disconnected:
        return to == S::Connecting;
    }
    // Reached only for a value outside the five enumerators, which allows no transition.
    return false;
}

void ConnectionStateMachine::transitionTo(ConnectionState newState)
{
    const ConnectionState old = m_state;
    // A refused transition only logs: state and signal stay unchanged, so a caller can check
    // m_state afterwards to learn whether it happened, as onError does.
    if (!isValidTransition(old, newState)) {
        qWarning() << "Invalid state transition:" << num(old) << "->" << num(newState);
        return;
    }
    m_state = newState;
    qInfo() << "State transition:" << num(old) << "->" << num(newState);
    emit stateChanged(old, newState);
}

void ConnectionStateMachine::requestConnect(bool resetAttempts)
{
    // A request while Connecting, Connected or Degraded is ignored, so the attempt count is not
    // reset mid-session.
    if (m_state != ConnectionState::Idle && m_state != ConnectionState::Disconnected) {
        qWarning() << "Cannot request connect from state:" << num(m_state);
        return;
    }
    if (resetAttempts)
        m_reconnectAttempts = 0;
    m_downByFailedCall = false;
    transitionTo(ConnectionState::Connecting);
}

void ConnectionStateMachine::onConnected()
{
    if (m_state == ConnectionState::Connecting)
        qDebug() << "SimConnect connected, waiting for data validation";
    else
        qWarning() << "Unexpected onConnected from state:" << num(m_state);
}

void ConnectionStateMachine::onDataValidated()
{
    // The flag is read and cleared only when Disconnected. The detour through Connecting is needed
    // because Disconnected to Connected is not a valid transition; the next block then reaches
    // Connected and resets the attempts.
    if (m_state == ConnectionState::Disconnected && std::exchange(m_downByFailedCall, false)) {
        // The link stayed open after a failed call and its data flows: it is
        // connected again, as after a fresh connection's first data.
        qInfo() << "SimConnect data flows again after a failed call";
        transitionTo(ConnectionState::Connecting);
    }
    if (m_state == ConnectionState::Connecting) {
        transitionTo(ConnectionState::Connected);
        m_reconnectAttempts = 0;
    } else if (m_state == ConnectionState::Degraded && m_timedOutGroups.isEmpty()) {
        transitionTo(ConnectionState::Connected);
    }
}

void ConnectionStateMachine::onDataGroupTimeout(UpdateGroup group)
{
    if (m_state == ConnectionState::Connected) {
        // Being a set, repeated timeouts of one group count once, and a single recovery clears
        // that group.
        m_timedOutGroups.insert(group);
        transitionTo(ConnectionState::Degraded);
        qWarning() << "Data group timed out, entering Degraded state:" << num(group);
    } else if (m_state == ConnectionState::Degraded) {
        m_timedOutGroups.insert(group);
        qWarning() << "Additional data group timed out:" << num(group);
    }
}

void ConnectionStateMachine::onDataGroupRecovered(UpdateGroup group)
{
    if (m_state != ConnectionState::Degraded)
        return;
    // Degraded ends only when the last timed-out group recovers; recovering a group that never
    // timed out changes nothing.
    m_timedOutGroups.remove(group);
    qInfo() << "Data group recovered:" << num(group);
    if (m_timedOutGroups.isEmpty())
        transitionTo(ConnectionState::Connected);
}

void ConnectionStateMachine::triggerReconnect()
{
    m_downByFailedCall = false;
    transitionTo(ConnectionState::Disconnected);
    m_timedOutGroups.clear();
    // Attempts 0 to 4 each go on to reconnect, reaching 1 to 5; a sixth call, with 5, gives up.
    // Counting runs even when the transition above was refused, for example when already
    // Disconnected.
    if (m_reconnectAttempts > maxReconnectAttempts - 1) {
        qCritical() << "Max reconnect attempts reached, giving up";
        emit maxReconnectAttemptsReached();
        return;
    }
    ++m_reconnectAttempts;
    qInfo() << "Triggering reconnect attempt" << m_reconnectAttempts << "/" << maxReconnectAttempts;
    emit shouldReconnect();
}

void ConnectionStateMachine::onError(SimConnectError error)
{
    qCritical() << "SimConnect error occurred:" << static_cast<int>(error);
    if (error == SimConnectError::VersionMismatch || error == SimConnectError::InvalidConfiguration) {
        m_downByFailedCall = false;
        transitionTo(ConnectionState::Disconnected);
        // With the count at the maximum, any later triggerReconnect gives up at once until
        // requestConnect(true) resets it.
        m_reconnectAttempts = maxReconnectAttempts;
        emit maxReconnectAttemptsReached();
        return;
    }
    if (error != SimConnectError::OperationFailed) {
        triggerReconnect();
        return;
    }
    // A failed call (a request, write or event) leaves the link open and its
    // data flowing: it is reported like a loss, but uses up none of the
    // attempts that a real loss, or the pilot's reconnect, needs.
    transitionTo(ConnectionState::Disconnected);
    // Set only if the transition took place; from Idle the transition is refused and the flag
    // stays false.
    m_downByFailedCall = m_state == ConnectionState::Disconnected;
    m_timedOutGroups.clear();
    qInfo() << "A failed SimConnect call leaves the link open: no reconnect attempt counted";
    emit shouldReconnect();
}

} // namespace tarn::simulator::msfs

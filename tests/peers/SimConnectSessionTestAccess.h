/*
 * Gives tests direct access to a SimConnectSession's private dispatch, message handling and state
 * through a reference it holds, so the session must outlive this object. Each method forwards to
 * one member of the session. The readers return values by value, so a value already returned does
 * not follow later changes in the session.
 */
#pragma once

#include "simulator/msfs/SimConnectSession.h"

#include <QTimer>

namespace tarn::simulator::msfs {

// Reaches into a SimConnect session for tests, benchmarks and fuzzing: runs a
// dispatch tick at once, feeds a raw message to the handlers, reads members.
class SimConnectSessionTestAccess {
public:
    explicit SimConnectSessionTestAccess(SimConnectSession &session)
        : m_session(session)
    {
    }

    // Calls dispatchMessages directly, whether or not the dispatch timer is running.
    void dispatch() { m_session.dispatchMessages(); }
    void handle(const void *message, std::uint32_t size)
    {
        // The caller's bytes are read as a SIMCONNECT_RECV header, and size is passed on with them
        // as the message's length.
        m_session.handleMessage(static_cast<const abi::SIMCONNECT_RECV *>(message), size);
    }
    void rebuildActiveDefinitions() { m_session.rebuildActiveDefinitions(); }

    bool definitionsRegistered() const { return m_session.m_definitionsRegistered; }
    bool trafficMappingEnabled() const { return m_session.m_trafficMappingEnabled; }
    bool trafficDefinitionRegistered() const { return m_session.m_trafficDefinitionRegistered; }
    // Reports whether the timer is running, not whether it has fired.
    bool trafficTimerActive() const { return m_session.m_trafficTimer.isActive(); }
    bool dispatchTimerActive() const { return m_session.m_dispatchTimer.isActive(); }
    std::uint32_t trafficRadius() const { return m_session.m_trafficRadiusMeters; }
    bool titleRequested() const { return m_session.m_titleRequested; }
    bool waypointDefinitionRegistered() const { return m_session.m_waypointDefinitionRegistered; }
    // The container's size is narrowed to int.
    int activeBindingCount() const { return int(m_session.m_activeBindings.size()); }
    QHash<SimCommand, std::uint32_t> clientEventIds() const { return m_session.m_clientEventIds; }
    QHash<std::uint64_t, QString> inputEventNames() const { return m_session.m_inputEventNames; }

private:
    SimConnectSession &m_session;
};

} // namespace tarn::simulator::msfs

#pragma once

#include "simulator/msfs/MsfsAdapter.h"

namespace tarn::simulator::msfs {

// Reaches into an MSFS adapter for tests and benchmarks: its session, link
// state and remote-aircraft table.
class MsfsAdapterTestAccess {
public:
    explicit MsfsAdapterTestAccess(MsfsAdapter &adapter)
        : m_adapter(adapter)
    {
    }

    SimConnectSession &session() { return m_adapter.m_session; }
    ConnectionStateMachine &linkState() { return m_adapter.m_linkState; }
    const QHash<QString, RemoteAircraftState> &remoteAircraft() const { return m_adapter.m_remoteAircraft; }
    RemoteAircraftState state(const QString &callsign) const { return m_adapter.m_remoteAircraft.value(callsign); }
    bool libraryPollActive() const { return m_adapter.m_libraryPollTimer.isActive(); }
    quint8 runtime() const { return m_adapter.m_runtime; }
    bool paused() const { return m_adapter.m_paused; }
    QString containerTitle() const { return m_adapter.m_containerTitle; }
    void setNextRequestId(std::uint32_t id) { m_adapter.m_nextRequestId = id; }
    std::uint32_t nextRequestId() { return m_adapter.nextRequestId(); }
    // How long an open waits for the simulator's answer before it is reported.
    void setAnswerTimeoutMs(int ms) { m_adapter.m_answerTimer.setInterval(ms); }

private:
    MsfsAdapter &m_adapter;
};

} // namespace tarn::simulator::msfs

/*
 * Gives tests one step at a time of NetworkManager's private timer handlers, report senders and
 * log flush, and read access to its timers and request sets, so a test can run a single tick
 * instead of waiting for the real timers. It holds only a reference, so the manager must outlive
 * the probe; setIdentificationTimeout changes the interval of the manager's own identification
 * timer.
 */
#pragma once

#include "manager/NetworkManager.h"

namespace tarn::manager {

// Reaches single private steps of the session for tests and benchmarks that
// would otherwise wait for a timer.
class NetworkManagerProbe {
public:
    explicit NetworkManagerProbe(NetworkManager &manager) : m(manager) {}

    fsd::FsdClient &fsdClient() { return *m.m_fsdClient; }
    void positionTick() { m.onPositionTimer(); }
    void fastPositionTick() { m.onFastPositionTimer(); }
    void watchdogTick() { m.checkSimulatorData(); }
    void sendPositionReport() { m.sendPositionReport(); }
    void sendFastPositionReport(int kind) { m.sendFastPositionReport(kind); }
    void flushSessionLog() { m.flushSessionLog(); }
    bool positionTimerActive() const { return m.m_positionTimer.isActive(); }
    int positionTimerInterval() const { return m.m_positionTimer.interval(); }
    bool fastPositionTimerActive() const { return m.m_fastPositionTimer.isActive(); }
    const QSet<QString> &pilotInfoRequested() const { return m.m_pilotInfoRequested; }
    const QSet<QString> &fullConfigurationRequested() const { return m.m_fullConfigurationRequested; }
    int identificationTimeout() const { return m.m_identificationTimer.interval(); }
    void setIdentificationTimeout(int ms) { m.m_identificationTimer.setInterval(ms); }

private:
    NetworkManager &m;
};

} // namespace tarn::manager

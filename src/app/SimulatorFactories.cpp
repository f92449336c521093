/*
 * Makes the two simulator bridge factories, each returning a new adapter in a shared pointer that
 * DeferredDelete releases. Also waits, within the deadline, for the sockets of released X-Plane
 * bridges to close.
 */
#include "app/SimulatorFactories.h"

#include "simulator/Simulator.h"
#include "simulator/msfs/MsfsAdapter.h"
#include "simulator/xplane/XPlaneAdapter.h"

#include <QtGlobal>

#include <chrono>

namespace tarn::app {

SessionLifecycle::SimulatorFactory msfsAdapterFactory()
{
    return [] { return std::shared_ptr<simulator::Simulator>(new simulator::msfs::MsfsAdapter(), DeferredDelete{}); };
}

SessionLifecycle::SimulatorFactory xplaneAdapterFactory()
{
    return [] { return std::shared_ptr<simulator::Simulator>(new simulator::xplane::XPlaneAdapter(), DeferredDelete{}); };
}

void waitForClosingBridges(QDeadlineTimer deadline)
{
    // A deadline already past gives a wait of zero, never a negative one.
    simulator::xplane::XPlaneAdapter::waitForPluginSocketsClosed(
        std::chrono::milliseconds(qMax<qint64>(deadline.remainingTime(), 0)));
}

} // namespace tarn::app

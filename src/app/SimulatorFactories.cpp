#include "app/SimulatorFactories.h"

#include "simulator/Simulator.h"
#include "simulator/msfs/MsfsAdapter.h"
#include "simulator/xplane/XPlaneAdapter.h"

#include <chrono>
#include <thread>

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
    using namespace std::chrono_literals;
    while (simulator::xplane::XPlaneAdapter::pluginSocketsClosing() > 0 && !deadline.hasExpired())
        std::this_thread::sleep_for(5ms);
}

} // namespace tarn::app

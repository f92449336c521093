#include "app/SimulatorFactories.h"

#include "simulator/Simulator.h"
#include "simulator/msfs/MsfsAdapter.h"
#include "simulator/xplane/XPlaneAdapter.h"

namespace tarn::app {

SessionLifecycle::SimulatorFactory msfsAdapterFactory()
{
    return [] { return std::shared_ptr<simulator::Simulator>(new simulator::msfs::MsfsAdapter(), DeferredDelete{}); };
}

SessionLifecycle::SimulatorFactory xplaneAdapterFactory()
{
    return [] { return std::shared_ptr<simulator::Simulator>(new simulator::xplane::XPlaneAdapter(), DeferredDelete{}); };
}

} // namespace tarn::app

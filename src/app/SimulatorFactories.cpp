#include "app/SimulatorFactories.h"

#include "simulator/Simulator.h"

#include "simulator/msfs/MsfsAdapter.h"
#if __has_include("simulator/xplane/XPlaneAdapter.h")
#include "simulator/xplane/XPlaneAdapter.h"
#define TARN_HAVE_XPLANE_ADAPTER 1
#endif

namespace tarn::app {

SessionLifecycle::SimulatorFactory msfsAdapterFactory()
{
    return [] { return std::shared_ptr<simulator::Simulator>(new simulator::msfs::MsfsAdapter(), DeferredDelete{}); };
}

SessionLifecycle::SimulatorFactory xplaneAdapterFactory()
{
#ifdef TARN_HAVE_XPLANE_ADAPTER
    return [] { return std::shared_ptr<simulator::Simulator>(new simulator::xplane::XPlaneAdapter(), DeferredDelete{}); };
#else
    return {};
#endif
}

} // namespace tarn::app

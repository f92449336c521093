#include "simulator/Simulator.h"

#include "model/MetaTypes.h"

namespace tarn::simulator {

Simulator::Simulator()
    : QObject(nullptr)
{
    // Bridges may emit from their own threads; the argument types must be known by then.
    model::registerMetaTypes();
}

Simulator::~Simulator() = default;

bool Simulator::isUserAircraftDataCurrent()
{
    return false;
}

} // namespace tarn::simulator

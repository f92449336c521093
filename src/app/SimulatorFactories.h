#pragma once

#include "app/SessionLifecycle.h"

namespace tarn::app {

// The bridges the program binds when the user picks a simulator.
SessionLifecycle::SimulatorFactory msfsAdapterFactory();
SessionLifecycle::SimulatorFactory xplaneAdapterFactory();

} // namespace tarn::app

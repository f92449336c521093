#pragma once

#include "app/SessionLifecycle.h"

#include <QDeadlineTimer>

namespace tarn::app {

// The bridges the program binds when the user picks a simulator.
SessionLifecycle::SimulatorFactory msfsAdapterFactory();
SessionLifecycle::SimulatorFactory xplaneAdapterFactory();

// Waits, until the deadline at most, for released bridges whose links still
// close on threads of their own: each closes as soon as the messages sent
// just before are out.
void waitForClosingBridges(QDeadlineTimer deadline);

} // namespace tarn::app

#pragma once

namespace tarn::app {

// SIGTERM and SIGINT quit the application's event loop, as closing the main
// window does, so that the session ends the ordinary way afterwards. A second
// signal takes the default way out, should that end hang. Call once, after the
// application object exists. Nothing on platforms without these signals.
void quitOnTerminationSignals();

} // namespace tarn::app

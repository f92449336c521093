/*
 * Stands in for a global input source. key and mouse emit inputEvent only while started, which
 * start() sets and stop() or lose() clears; lose() also emits inputLost, and start() returns
 * whatever status the test stored.
 */
#include "peers/FakeGlobalInputSource.h"

namespace tarn::test {

platform::GlobalInputSource::Status FakeGlobalInputSource::start()
{
    started = true;
    return status;
}

void FakeGlobalInputSource::stop()
{
    started = false;
}

void FakeGlobalInputSource::key(int virtualKey, bool down, bool injected)
{
    if (started)
        emit inputEvent({platform::GlobalInputKind::Key, virtualKey, down, injected});
}

void FakeGlobalInputSource::mouse(int buttonCode, bool down, bool injected)
{
    if (started)
        emit inputEvent({platform::GlobalInputKind::MouseButton, buttonCode, down, injected});
}

void FakeGlobalInputSource::lose()
{
    started = false;
    emit inputLost();
}

} // namespace tarn::test

#pragma once

#include <chrono>
#include <memory>

namespace tarn::test {

// A piece of work that keeps the audio device thread occupied until the test
// lets it go: asleep, as a thread held in a sound server that does not
// answer, or at work, as one working through a slow start. It also ends by
// itself after a limit, so that a test whose own thread waits on the device
// thread (the fault under test) fails rather than hangs.
class DeviceThreadHold {
public:
    enum class Kind { Asleep, Working };

    // Posts the work; it runs once the device thread gets to it.
    explicit DeviceThreadHold(Kind kind, std::chrono::milliseconds limit = std::chrono::hours(1));
    // Lets go, and waits until the work has ended if it had begun.
    ~DeviceThreadHold();
    DeviceThreadHold(const DeviceThreadHold &) = delete;
    DeviceThreadHold &operator=(const DeviceThreadHold &) = delete;

    // Lets the work end; returns at once, from any thread.
    void release();
    // The device thread has got to the work and not yet ended it.
    bool isHeld() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tarn::test

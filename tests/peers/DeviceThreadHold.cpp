/*
 * Occupies the audio device thread with one posted task that either waits on a condition variable
 * (Asleep) or busy-loops (Working) until release() or the time limit. release, isHeld and the
 * destructor reach that task only through the shared State.
 */
#include "peers/DeviceThreadHold.h"

#include "voice/AudioDeviceThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tarn::test {

struct DeviceThreadHold::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> released{false};
    bool begun = false;
    bool ended = false;
};

DeviceThreadHold::DeviceThreadHold(Kind kind, std::chrono::milliseconds limit)
    : m_state(std::make_shared<State>())
{
    // The task holds its own reference to State, so if it runs only after the hold is destroyed,
    // it finds released already set and ends at once.
    voice::audioDeviceThread::post([state = m_state, kind, limit] {
        const auto until = std::chrono::steady_clock::now() + limit;
        {
            std::unique_lock lock(state->mutex);
            state->begun = true;
            if (kind == Kind::Asleep)
                state->changed.wait_until(lock, until, [&] { return state->released.load(); });
        }
        volatile unsigned spin = 0;
        while (kind == Kind::Working && !state->released.load() && std::chrono::steady_clock::now() < until)
            spin = spin + 1;
        std::lock_guard lock(state->mutex);
        state->ended = true;
        state->changed.notify_all();
    });
}

DeviceThreadHold::~DeviceThreadHold()
{
    release();
    std::unique_lock lock(m_state->mutex);
    // A task that has not begun is not waited for.
    m_state->changed.wait(lock, [&] { return !m_state->begun || m_state->ended; });
}

void DeviceThreadHold::release()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
    }
    m_state->changed.notify_all();
}

bool DeviceThreadHold::isHeld() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->begun && !m_state->ended;
}

} // namespace tarn::test

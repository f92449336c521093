#include "core/ExitGate.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tarn {

struct ExitGate::State {
    explicit State(const char *name)
        : threadName(name)
    {
    }
    const char *const threadName;
    std::mutex mutex;
    std::condition_variable idle;
    int working = 0;
    std::atomic<bool> exiting{false};
};

namespace {

// Never destroyed: the exit's own wait uses them, and a thread left at the
// exit may still go through its gate.
struct Gates {
    std::mutex mutex;
    std::vector<ExitGate *> all;
    bool exitBegun = false;
};

Gates &gates()
{
    static Gates *const instance = new Gates;
    return *instance;
}

} // namespace

ExitGate::ExitGate(const char *threadName)
    : m_state(new State(threadName))
{
}

ExitGate &ExitGate::make(const char *threadName)
{
    Gates &g = gates();
    auto *gate = new ExitGate(threadName);
    std::lock_guard lock(g.mutex);
    gate->m_state->exiting.store(g.exitBegun);
    g.all.push_back(gate);
    // Registered after the dynamic loader's own unloading at exit (and after
    // the libraries loaded so far), so it runs before them.
    if (g.all.size() == 1)
        std::atexit(&ExitGate::waitForTheWorkInProgress);
    return *gate;
}

bool ExitGate::enter()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->exiting.load(std::memory_order_relaxed))
        return false;
    ++m_state->working;
    return true;
}

void ExitGate::leave()
{
    std::lock_guard lock(m_state->mutex);
    if (--m_state->working == 0)
        m_state->idle.notify_all();
}

bool ExitGate::exiting() const
{
    return m_state->exiting.load(std::memory_order_acquire);
}

void ExitGate::waitForTheWorkInProgress()
{
    std::vector<ExitGate *> all;
    {
        Gates &g = gates();
        std::lock_guard lock(g.mutex);
        if (g.exitBegun)
            return;
        g.exitBegun = true;
        all = g.all;
    }
    const auto deadline = std::chrono::steady_clock::now() + budget;
    // No thread takes new work from here on, then each one's piece in hand is
    // waited for.
    for (ExitGate *gate : all) {
        std::lock_guard lock(gate->m_state->mutex);
        gate->m_state->exiting.store(true, std::memory_order_release);
    }
    for (ExitGate *gate : all) {
        State &state = *gate->m_state;
        std::unique_lock lock(state.mutex);
        if (!state.idle.wait_until(lock, deadline, [&state] { return state.working == 0; }))
            std::fprintf(stderr, "%s: still in the sound server at exit; not waited for\n", state.threadName);
    }
}

} // namespace tarn

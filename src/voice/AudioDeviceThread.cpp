#include "voice/AudioDeviceThread.h"

#include "core/ExitGate.h"
#include "platform/ThreadActivity.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tarn::voice::audioDeviceThread {

namespace {

// Set on the device thread only.
thread_local bool onDeviceThread = false;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When the last piece of work ended (ms on the steady clock).
std::atomic<qint64> lastWorkEnded{steadyMs()};
// What the device thread does, once it runs.
std::atomic<const platform::ThreadActivity *> deviceThreadActivity{nullptr};
// Test seam (setBeforeGateHook).
std::atomic<void (*)()> beforeGateHook{nullptr};

class Worker {
public:
    Worker()
        // The exit's wait, made before the thread: a library the thread loads
        // while the exit unloads the process's own (PortAudio's start opens
        // the sound system's plug-ins) would start up against a half-unloaded
        // process and abort it.
        : m_exitGate(ExitGate::make("Audio device thread"))
        , m_thread([this] { run(); })
    {
        m_thread.detach();
    }

    // False once the process exits: the work is not run.
    bool post(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_exitGate.exiting())
                return false;
            m_queue.push_back(std::move(work));
        }
        m_wake.notify_one();
        return true;
    }

private:
    void run()
    {
        onDeviceThread = true;
        static const platform::ThreadActivity *const activity =
            new platform::ThreadActivity(platform::ThreadActivity::ofCurrentThread());
        deviceThreadActivity.store(activity, std::memory_order_release);
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Once the process exits the thread takes no more work: what is
            // left stays queued, neither run nor destroyed.
            m_wake.wait(lock, [this] { return !m_queue.empty() && !m_exitGate.exiting(); });
            std::function<void()> work = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            if (void (*hook)() = beforeGateHook.load(std::memory_order_acquire))
                hook(); // test seam
            if (!m_exitGate.enter()) {
                lock.lock();
                m_queue.push_front(std::move(work));
                continue;
            }
            work();
            work = nullptr;
            lastWorkEnded.store(steadyMs(), std::memory_order_relaxed);
            m_exitGate.leave();
            lock.lock();
        }
    }

    ExitGate &m_exitGate;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::thread m_thread;
};

// Made on first use and never destroyed: the thread may still be inside the
// sound server when the process ends.
Worker &worker()
{
    static Worker *const instance = new Worker;
    return *instance;
}

std::atomic<int> leftStops{0};

} // namespace

void post(std::function<void()> work)
{
    // At exit the work is dropped: nobody waits for it.
    worker().post(std::move(work));
}

bool isCurrent()
{
    return onDeviceThread;
}

void runAndWait(const std::function<void()> &work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    const bool posted = worker().post([&] {
        work();
        // Told under the lock: the waiter may return (and the condition
        // variable go with its frame) as soon as it sees `done`.
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    if (!posted) {
        // Past the exit's wait the thread takes nothing more; what is still
        // asked for then (a destructor at exit) runs here.
        work();
        return;
    }
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

void stopLeftRunning()
{
    leftStops.fetch_add(1);
}

void leftStopEnded()
{
    leftStops.fetch_sub(1);
}

bool anyStopLeftRunning()
{
    return leftStops.load() > 0;
}

qint64 msSinceWorkEnded()
{
    return steadyMs() - lastWorkEnded.load(std::memory_order_relaxed);
}

qint64 cpuUsedUs()
{
    const platform::ThreadActivity *activity = deviceThreadActivity.load(std::memory_order_acquire);
    return activity ? activity->cpuUsedUs() : -1;
}

bool worksSince(qint64 &cpuSeen)
{
    const qint64 used = cpuUsedUs();
    const bool advanced = used >= 0 && cpuSeen >= 0 && used > cpuSeen;
    cpuSeen = used;
    return advanced || isBusy();
}

void setBeforeGateHook(void (*hook)())
{
    beforeGateHook.store(hook, std::memory_order_release);
}

bool isBusy()
{
    const platform::ThreadActivity *activity = deviceThreadActivity.load(std::memory_order_acquire);
    return activity && activity->isBusy();
}

} // namespace tarn::voice::audioDeviceThread

#include "voice/AudioDeviceThread.h"

#include "core/Instrumentation.h"
#include "platform/ThreadActivity.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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

// How long the process's exit waits for the piece of work the device thread
// is in. PortAudio's start, the longest work that ends, takes seconds on a
// busy machine; a thread held in the sound server is not waited for past it.
constexpr auto exitWait = std::chrono::milliseconds(5000 * instrumentedSlowdown);

class Worker;
Worker &worker();

class Worker {
public:
    Worker()
        : m_thread([this] { run(); })
    {
        m_thread.detach();
        // Registered after the dynamic loader's own unloading at exit, so it
        // runs before it.
        std::atexit([] { worker().endForExit(); });
    }

    // False once the process exits: the work is not run.
    bool post(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_exiting)
                return false;
            m_queue.push_back(std::move(work));
        }
        m_wake.notify_one();
        return true;
    }

    // The process exits: the thread takes no more work, and the exit waits
    // (bounded) for the piece it is in. The exit unloads the libraries, and a
    // library that this thread loads meanwhile (PortAudio's start opens the
    // sound system's plug-ins) would start up against a half-unloaded process
    // and abort it.
    void endForExit()
    {
        std::unique_lock lock(m_mutex);
        m_exiting = true;
        if (!m_idle.wait_for(lock, exitWait, [this] { return !m_working; }))
            std::fputs("Audio device thread: still in the sound server at exit; not waited for\n", stderr);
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
            m_wake.wait(lock, [this] { return !m_queue.empty() && !m_exiting; });
            std::function<void()> work = std::move(m_queue.front());
            m_queue.pop_front();
            m_working = true;
            lock.unlock();
            work();
            work = nullptr;
            lastWorkEnded.store(steadyMs(), std::memory_order_relaxed);
            lock.lock();
            m_working = false;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    bool m_working = false;
    bool m_exiting = false;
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

bool isBusy()
{
    const platform::ThreadActivity *activity = deviceThreadActivity.load(std::memory_order_acquire);
    return activity && activity->isBusy();
}

} // namespace tarn::voice::audioDeviceThread

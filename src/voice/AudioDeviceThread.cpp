#include "voice/AudioDeviceThread.h"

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

class Worker {
public:
    Worker()
        : m_thread([this] { run(); })
    {
        m_thread.detach();
    }

    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(work));
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        onDeviceThread = true;
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            work();
            lastWorkEnded.store(steadyMs(), std::memory_order_relaxed);
        }
    }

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
    post([&] {
        work();
        // Told under the lock: the waiter may return (and the condition
        // variable go with its frame) as soon as it sees `done`.
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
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

} // namespace tarn::voice::audioDeviceThread

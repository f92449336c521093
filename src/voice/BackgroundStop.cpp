/*
 * Tracks the progress of one stream's stop and runs groups of stops, either together or in the
 * background. A BackgroundStop keeps its state under one mutex: finish sets it done and wakes
 * waiters, and waitUntil blocks until it is done or a deadline passes. markLeft flags a stop that
 * outlived its wait and reports it to audioDeviceThread; finish reports the end of a flagged stop.
 * stopTogether and stopInBackground start helper threads, and run a stop on the caller's thread
 * whenever a thread cannot be started.
 */
#include "voice/BackgroundStop.h"

#include "voice/AudioDeviceThread.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace tarn::voice {

namespace {

// Starts a thread that nobody joins; false when no thread is to be had.
bool startDetached(std::function<void()> work)
{
    // The std::thread constructor throws std::system_error when no thread can be created; detach
    // lets the work outlive this call.
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

} // namespace

void BackgroundStop::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
        // m_left is read under the same lock that markLeft sets it under, so leftStopEnded is only
        // reported for a stop that stopLeftRunning counted.
        if (m_left)
            audioDeviceThread::leftStopEnded();
    }
    // Waiters check m_done under the lock through their predicate, so notifying after the lock is
    // released loses no wakeup.
    m_finished.notify_all();
}

bool BackgroundStop::isDone()
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

bool BackgroundStop::isLeft()
{
    std::lock_guard lock(m_mutex);
    // A stop that has finished no longer reads as left, although m_left stays set.
    return m_left && !m_done;
}

void BackgroundStop::markLeft()
{
    std::lock_guard lock(m_mutex);
    // A stop that is already done, or already marked, is not counted again.
    if (m_done || m_left)
        return;
    m_left = true;
    audioDeviceThread::stopLeftRunning();
}

bool BackgroundStop::waitUntil(const QDeadlineTimer &deadline)
{
    std::unique_lock lock(m_mutex);
    if (deadline.isForever()) {
        m_finished.wait(lock, [this] { return m_done; });
        return true;
    }
    // wait_for returns the predicate's value, so a stop that finishes right at the deadline still
    // reads true.
    return m_finished.wait_for(lock, deadline.remainingTimeAsDuration(), [this] { return m_done; });
}

void stopTogether(const std::vector<StreamStop> &stops)
{
    const bool together =
        std::all_of(stops.begin(), stops.end(), [](const StreamStop &stop) { return stop.onItsOwn; });
    std::vector<std::thread> helpers;
    // Index 0 is skipped here because the first stop runs on the caller's thread once the helpers
    // are started, so its wait overlaps theirs.
    for (size_t i = 1; i < stops.size(); ++i) {
        if (!together) {
            stops[i].stop();
            continue;
        }
        try {
            helpers.emplace_back(stops[i].stop);
        } catch (const std::system_error &) {
            stops[i].stop(); // no thread to be had: stopped here, in turn
        }
    }
    if (!stops.empty())
        stops.front().stop();
    // Joining before returning means every stream has stopped when stopTogether returns.
    for (std::thread &helper : helpers)
        helper.join();
}

void stopInBackground(const std::vector<std::pair<StreamStop, std::shared_ptr<BackgroundStop>>> &stops)
{
    // A Job holds its own copy of the stop and of the shared progress, so the progress outlives
    // the caller's vector on a detached thread.
    struct Job {
        std::function<void()> stop;
        std::shared_ptr<BackgroundStop> progress;
    };
    std::vector<Job> jobs;
    bool together = true;
    for (const auto &[stop, progress] : stops) {
        together = together && stop.onItsOwn;
        jobs.push_back({stop.stop, progress});
    }
    const auto run = [](const std::vector<Job> &turn) {
        for (const Job &job : turn) {
            job.stop();
            // finish comes only after stop has returned, so waitUntil returning true means the
            // stream has stopped.
            job.progress->finish();
        }
    };
    if (together) {
        for (const Job &job : jobs) {
            if (!startDetached([run, job] { run({job}); }))
                run({job}); // no thread to be had: stopped here, without a bound
        }
    } else if (!startDetached([run, jobs] { run(jobs); })) {
        run(jobs);
    }
}

} // namespace tarn::voice

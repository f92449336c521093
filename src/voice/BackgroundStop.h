#pragma once

#include <QDeadlineTimer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tarn::voice {

// The progress of a stream's stop that runs on a thread of its own, so that
// a wait for it can end at a deadline: a device that takes or gives no more
// samples (a hung sound server) never lets its stream's stop return. A stop
// that outlives its time is marked left, and counted process-wide until it
// ends (audioDeviceThread::anyStopLeftRunning).
class BackgroundStop {
public:
    void finish();
    bool isDone();
    // Left running, and not ended yet.
    bool isLeft();
    void markLeft();
    // True once the stop has finished; false when the deadline came first.
    bool waitUntil(const QDeadlineTimer &deadline);

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    // Outlived its time to stop: counted process-wide until it ends.
    bool m_left = false;
};

// One stream to stop, and whether it may stop beside others.
struct StreamStop {
    std::function<void()> stop;
    bool onItsOwn = false;
};

template <typename Stream>
StreamStop stopOf(Stream &stream)
{
    return {[&stream] { stream.stop(); }, stream.stopsOnItsOwn()};
}

// Stops streams together, each on a thread of its own but the first, which
// stops on the caller's: a device's stop waits for it to play out or hand
// over its last buffer, so streams stopped in turn add up their waits. Where
// one of them cannot stop beside others, they stop in turn.
void stopTogether(const std::vector<StreamStop> &stops);

// Runs the stops in the background, each finishing its progress once it has
// returned: each on a thread of its own, or, where one of them cannot stop
// beside others, all in turn on one. With no thread to be had, they run on
// the caller's, without a bound.
void stopInBackground(const std::vector<std::pair<StreamStop, std::shared_ptr<BackgroundStop>>> &stops);

} // namespace tarn::voice

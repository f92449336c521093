#pragma once

#include <QSet>

#include <condition_variable>
#include <functional>
#include <mutex>

class QRunnable;
class QThreadPool;

namespace tarn::voice {

// Thread-pool tasks that belong to one object. cancelQueued() takes back
// the tasks that have not started, waitForRunning() waits for the others,
// so after both the owner can be destroyed or reset. The tasks must never
// wait for the thread that waits for them.
class TaskGroup {
public:
    explicit TaskGroup(QThreadPool *pool = nullptr); // null: the global pool
    ~TaskGroup();
    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;

    // False after close(): the task is not run.
    bool start(std::function<void()> task);
    void cancelQueued();
    void waitForRunning();
    void cancelAndWait();
    // No task starts any more.
    void close();
    // Number of tasks queued or running.
    int pending() const;

private:
    class Job;
    void runJob(Job *job);

    QThreadPool *m_pool;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    QSet<QRunnable *> m_queued;
    int m_pending = 0;
    bool m_closed = false;
};

} // namespace tarn::voice

#include "voice/TaskGroup.h"

#include <QRunnable>
#include <QThreadPool>

#include <atomic>

namespace tarn::voice {

// One queued task. The pool hands the runnable to its worker through Qt's own
// locks, which the thread sanitizer cannot see; the group pointer is
// published with a release store after everything else is written, and the
// worker's acquire load orders those writes (the task, the base class) before
// its reads, so the hand-off stays checked.
class TaskGroup::Job final : public QRunnable {
public:
    explicit Job(std::function<void()> task)
        : m_task(std::move(task))
    {
    }

    void publish(TaskGroup *group) { m_group.store(group, std::memory_order_release); }

    void run() override
    {
        TaskGroup *group = m_group.load(std::memory_order_acquire);
        group->runJob(this);
    }

    std::function<void()> m_task;

private:
    std::atomic<TaskGroup *> m_group{nullptr};
};

TaskGroup::TaskGroup(QThreadPool *pool)
    : m_pool(pool ? pool : QThreadPool::globalInstance())
{
}

TaskGroup::~TaskGroup()
{
    close();
    cancelAndWait();
}

bool TaskGroup::start(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    // The job is queued under the lock, so it cannot take itself off the
    // queued set before it is in it.
    auto *job = new Job(std::move(task));
    m_queued.insert(job);
    ++m_pending;
    job->publish(this);
    m_pool->start(job);
    return true;
}

void TaskGroup::runJob(Job *job)
{
    {
        std::lock_guard lock(m_mutex);
        m_queued.remove(job);
    }
    job->m_task();
    // The pool deletes the job once this returns; the task's captures go
    // first, while the group still counts the job as pending.
    job->m_task = nullptr;
    std::lock_guard lock(m_mutex);
    if (--m_pending == 0)
        m_done.notify_all();
}

void TaskGroup::cancelQueued()
{
    std::lock_guard lock(m_mutex);
    const QSet<QRunnable *> queued = m_queued;
    for (QRunnable *job : queued) {
        // Taken back before it ran: it is ours to delete, and never runs.
        if (m_pool->tryTake(job)) {
            m_queued.remove(job);
            delete job;
            if (--m_pending == 0)
                m_done.notify_all();
        }
    }
}

void TaskGroup::waitForRunning()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
}

void TaskGroup::cancelAndWait()
{
    cancelQueued();
    waitForRunning();
}

void TaskGroup::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
}

int TaskGroup::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

} // namespace tarn::voice

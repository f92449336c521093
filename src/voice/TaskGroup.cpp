#include "voice/TaskGroup.h"

#include <QRunnable>
#include <QThreadPool>

#include <memory>

namespace tarn::voice {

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
    // The runnable is created under the lock, so it cannot take itself off
    // the queued set before it is in it.
    auto runnable = std::make_shared<QRunnable *>(nullptr);
    QRunnable *job = QRunnable::create([this, runnable, task = std::move(task)] {
        {
            std::lock_guard lock(m_mutex);
            m_queued.remove(*runnable);
        }
        task();
        std::lock_guard lock(m_mutex);
        if (--m_pending == 0)
            m_done.notify_all();
    });
    *runnable = job;
    m_queued.insert(job);
    ++m_pending;
    m_pool->start(job);
    return true;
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

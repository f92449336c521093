#include "platform/ThreadActivity.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QByteArray>
#include <QFile>

#include <pthread.h>
#include <time.h>
#include <unistd.h>
#endif

namespace tarn::platform {

#ifdef Q_OS_WIN
struct ThreadActivity::Handle {
    HANDLE thread = nullptr;
    ~Handle()
    {
        if (thread)
            CloseHandle(thread);
    }
};

ThreadActivity ThreadActivity::ofCurrentThread()
{
    ThreadActivity activity;
    auto handle = std::make_unique<Handle>();
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle->thread,
                        THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0))
        activity.m_handle = std::move(handle);
    return activity;
}

qint64 ThreadActivity::cpuUsedUs() const
{
    FILETIME created, exited, kernel, user;
    if (!m_handle || !GetThreadTimes(m_handle->thread, &created, &exited, &kernel, &user))
        return -1;
    const auto ticks = [](const FILETIME &time) {
        return (qint64(time.dwHighDateTime) << 32) | qint64(time.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10; // 100 ns ticks
}

bool ThreadActivity::isBusy() const
{
    return false; // not told by this system: the processor time alone counts
}
#else
struct ThreadActivity::Handle {
    clockid_t clock;
    QString statPath;
};

ThreadActivity ThreadActivity::ofCurrentThread()
{
    ThreadActivity activity;
    clockid_t id;
    if (pthread_getcpuclockid(pthread_self(), &id) == 0) {
        activity.m_handle = std::make_unique<Handle>(
            Handle{id, QStringLiteral("/proc/self/task/%1/stat").arg(qint64(gettid()))});
    }
    return activity;
}

qint64 ThreadActivity::cpuUsedUs() const
{
    timespec used{};
    if (!m_handle || clock_gettime(m_handle->clock, &used) != 0)
        return -1;
    return qint64(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
}

bool ThreadActivity::isBusy() const
{
    if (!m_handle)
        return false;
    QFile stat(m_handle->statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    return isBusyStat(stat.read(512));
}
#endif

bool ThreadActivity::isBusyStat(QByteArrayView statLine)
{
    // "tid (name) state ...": the name may hold spaces and parentheses, the
    // state follows the last ')'.
    const qsizetype close = statLine.lastIndexOf(')');
    if (close < 0 || close + 2 >= statLine.size())
        return false;
    const char state = statLine.at(close + 2);
    return state == 'R' || state == 'D';
}

ThreadActivity::ThreadActivity() = default;
ThreadActivity::~ThreadActivity() = default;
ThreadActivity::ThreadActivity(ThreadActivity &&) noexcept = default;
ThreadActivity &ThreadActivity::operator=(ThreadActivity &&) noexcept = default;

} // namespace tarn::platform

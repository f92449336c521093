#include "platform/ThreadCpuClock.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

namespace tarn::platform {

#ifdef Q_OS_WIN
struct ThreadCpuClock::Handle {
    HANDLE thread = nullptr;
    ~Handle()
    {
        if (thread)
            CloseHandle(thread);
    }
};

ThreadCpuClock ThreadCpuClock::ofCurrentThread()
{
    ThreadCpuClock clock;
    auto handle = std::make_unique<Handle>();
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle->thread,
                        THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0))
        clock.m_handle = std::move(handle);
    return clock;
}

qint64 ThreadCpuClock::usedUs() const
{
    FILETIME created, exited, kernel, user;
    if (!m_handle || !GetThreadTimes(m_handle->thread, &created, &exited, &kernel, &user))
        return -1;
    const auto ticks = [](const FILETIME &time) {
        return (qint64(time.dwHighDateTime) << 32) | qint64(time.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10; // 100 ns ticks
}
#else
struct ThreadCpuClock::Handle {
    clockid_t clock;
};

ThreadCpuClock ThreadCpuClock::ofCurrentThread()
{
    ThreadCpuClock clock;
    clockid_t id;
    if (pthread_getcpuclockid(pthread_self(), &id) == 0)
        clock.m_handle = std::make_unique<Handle>(Handle{id});
    return clock;
}

qint64 ThreadCpuClock::usedUs() const
{
    timespec used{};
    if (!m_handle || clock_gettime(m_handle->clock, &used) != 0)
        return -1;
    return qint64(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
}
#endif

ThreadCpuClock::ThreadCpuClock() = default;
ThreadCpuClock::~ThreadCpuClock() = default;
ThreadCpuClock::ThreadCpuClock(ThreadCpuClock &&) noexcept = default;
ThreadCpuClock &ThreadCpuClock::operator=(ThreadCpuClock &&) noexcept = default;

} // namespace tarn::platform

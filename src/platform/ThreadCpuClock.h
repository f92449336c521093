#pragma once

#include <QtGlobal>

#include <memory>

namespace tarn::platform {

// The processor time one thread has used, readable from any other thread:
// tells a thread that works slowly (it goes on using time) from one that is
// held waiting on something else (it uses none).
class ThreadCpuClock {
public:
    // The clock of the calling thread; valid for as long as that thread lives.
    static ThreadCpuClock ofCurrentThread();

    ThreadCpuClock();
    ~ThreadCpuClock();
    ThreadCpuClock(ThreadCpuClock &&) noexcept;
    ThreadCpuClock &operator=(ThreadCpuClock &&) noexcept;

    // Microseconds of processor time the thread has used, or -1 when this
    // system cannot tell.
    qint64 usedUs() const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

} // namespace tarn::platform

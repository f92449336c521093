#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <memory>

namespace tarn::platform {

// What one thread is doing, readable from any other thread: tells a thread
// that works slowly (it uses processor time, waits for the processor, or
// waits for the disk, as when it loads libraries) from one held waiting on
// something else, such as a server that does not answer (it sleeps and uses
// no processor time).
class ThreadActivity {
public:
    // The calling thread's; valid for as long as that thread lives.
    static ThreadActivity ofCurrentThread();

    ThreadActivity();
    ~ThreadActivity();
    ThreadActivity(ThreadActivity &&) noexcept;
    ThreadActivity &operator=(ThreadActivity &&) noexcept;

    // Microseconds of processor time the thread has used, or -1 when this
    // system cannot tell.
    qint64 cpuUsedUs() const;
    // True while the thread runs, waits for the processor or waits for the
    // disk; false while it sleeps waiting for something, or when this system
    // cannot tell.
    bool isBusy() const;

    // Whether a thread whose line of /proc/<pid>/task/<tid>/stat this is
    // counts as busy: running or waiting for the processor (R), or waiting
    // for the disk (D); false in any other state, or for a line that cannot
    // be read.
    static bool isBusyStat(QByteArrayView statLine);

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

} // namespace tarn::platform

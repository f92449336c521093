#pragma once

namespace tarn::platform {

// A wake-up that another thread can wait for next to sockets (poll): a
// self-pipe whose read end stays readable from wake() until drain().
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker &) = delete;
    Waker &operator=(const Waker &) = delete;

    void wake();
    void drain();

    // Descriptor to poll for readability; -1 when the pipe could not be made.
    int readDescriptor() const;

private:
    int m_readFd = -1;
    int m_writeFd = -1;
};

} // namespace tarn::platform

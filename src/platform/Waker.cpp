#include "platform/Waker.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarn::platform {

Waker::Waker()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_readFd = fds[0];
        m_writeFd = fds[1];
    }
}

Waker::~Waker()
{
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
}

void Waker::wake()
{
    if (m_writeFd < 0)
        return;
    const char byte = 1;
    // A full pipe is already awake: EAGAIN needs no handling.
    while (::write(m_writeFd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void Waker::drain()
{
    if (m_readFd < 0)
        return;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}

int Waker::readDescriptor() const
{
    return m_readFd;
}

} // namespace tarn::platform

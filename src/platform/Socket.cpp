/*
 * POSIX side of the socket helpers. It resolves names into fixed-size SocketAddress values, runs a
 * lookup and a connect that a Waker's descriptor can cancel, and does blocking sends and receives
 * that retry on EINTR. Failures come back as errno values, invalidSocket or false.
 */
#include "platform/Socket.h"

#include "platform/Waker.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tarn::platform {

// This guarantees that every address getaddrinfo can return fits whole into a SocketAddress.
static_assert(sizeof(sockaddr_storage) <= sizeof(SocketAddress::storage));

namespace {

const sockaddr *asSockaddr(const SocketAddress &address)
{
    return reinterpret_cast<const sockaddr *>(address.storage.data());
}

} // namespace

std::vector<SocketAddress> resolveAddresses(const std::string &host, std::uint16_t port, SocketType type)
{
    std::vector<SocketAddress> result;
    addrinfo hints{};
    // AF_UNSPEC asks for IPv4 and IPv6 results alike, and they are kept in the resolver's order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM;
    addrinfo *list = nullptr;
    // The port goes in as a decimal service string, e.g. port 80 becomes "80".
    const std::string service = std::to_string(port);
    // An empty host or a resolver failure gives an empty list. No list was allocated in either
    // case, so freeaddrinfo is skipped.
    if (host.empty() || ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0)
        return result;
    for (const addrinfo *it = list; it; it = it->ai_next) {
        if (!it->ai_addr || it->ai_addrlen > sizeof(SocketAddress::storage))
            continue;
        SocketAddress address;
        address.family = it->ai_family;
        address.socketType = it->ai_socktype;
        address.protocol = it->ai_protocol;
        address.length = static_cast<std::uint32_t>(it->ai_addrlen);
        // Only ai_addrlen bytes are copied, and length keeps that count for connect.
        std::memcpy(address.storage.data(), it->ai_addr, it->ai_addrlen);
        result.push_back(address);
    }
    ::freeaddrinfo(list);
    return result;
}

// Runs the blocking lookup on a detached thread and waits for either its result or the cancel
// descriptor, so a caller can stop waiting on a slow resolve.
std::vector<SocketAddress> resolveAddresses(const std::string &host, std::uint16_t port, SocketType type,
                                            const Waker &cancel, bool *cancelled)
{
    // Caller and thread share this through a shared_ptr, so the thread can still store its result
    // and wake after a cancelled caller has returned.
    struct Lookup {
        std::mutex mutex;
        std::vector<SocketAddress> result;
        Waker done;
    };
    if (cancelled)
        *cancelled = false;
    const auto lookup = std::make_shared<Lookup>();
    // When the Waker has no descriptor there is nothing to poll, so the lookup runs inline and
    // cannot be cancelled.
    if (lookup->done.readDescriptor() < 0)
        return resolveAddresses(host, port, type);
    try {
        // host is captured by value, because the caller's string may be gone before the thread
        // reads it.
        std::thread([lookup, host, port, type] {
            auto result = resolveAddresses(host, port, type);
            {
                std::lock_guard lock(lookup->mutex);
                lookup->result = std::move(result);
            }
            lookup->done.wake();
        }).detach();
    } catch (const std::system_error &) {
        // If no thread can be started, the lookup runs inline instead.
        return resolveAddresses(host, port, type);
    }

    // A timeout of -1 waits without end; only the thread's wake, the cancel Waker or a poll error
    // ends the wait.
    pollfd fds[2] = {{lookup->done.readDescriptor(), POLLIN, 0}, {cancel.readDescriptor(), POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // Cancel is checked first, so if both descriptors fire together the call reports
        // cancellation and drops the result.
        if (n > 0 && (fds[1].revents & POLLIN)) {
            if (cancelled)
                *cancelled = true;
            return {};
        }
        if (n < 0 || fds[0].revents)
            break;
    }
    std::lock_guard lock(lookup->mutex);
    return std::move(lookup->result);
}

std::optional<std::string> numericHost(const SocketAddress &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.family == AF_INET) {
        sockaddr_in in{};
        // Copying the bytes into a typed struct avoids reading the byte storage through a
        // differently typed pointer.
        std::memcpy(&in, address.storage.data(), sizeof in);
        if (::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text))
            return std::string(text);
    } else if (address.family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address.storage.data(), sizeof in6);
        if (::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text))
            return std::string(text);
    }
    return std::nullopt;
}

std::uint16_t addressPort(const SocketAddress &address)
{
    if (address.family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, address.storage.data(), sizeof in);
        return ntohs(in.sin_port);
    }
    if (address.family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address.storage.data(), sizeof in6);
        return ntohs(in6.sin6_port);
    }
    return 0;
}

SocketHandle openSocket(const SocketAddress &address, int *error)
{
    // SOCK_CLOEXEC keeps the descriptor from passing into programs started by exec.
    const SocketHandle s = ::socket(address.family, address.socketType | SOCK_CLOEXEC, address.protocol);
    if (s < 0 && error)
        *error = errno;
    return s < 0 ? invalidSocket : s;
}

int cancelledError()
{
    return ECANCELED;
}

int connectSocket(SocketHandle socket, const SocketAddress &address, const Waker *cancel)
{
    // The flags as found are kept, and every path past this step restores them, so the socket is
    // blocking again for the sends and receives that follow.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;

    // Non-blocking connect plus poll, so that a waiting attempt can be
    // abandoned; the system's own connect time-out still ends it otherwise.
    int result = 0;
    if (::connect(socket, asSockaddr(address), address.length) != 0) {
        result = errno;
        // A connect interrupted by EINTR keeps going in the background, so it is waited on just
        // like EINPROGRESS.
        if (result == EINPROGRESS || result == EINTR) {
            // With no cancel Waker the second entry has descriptor -1, which poll ignores.
            pollfd fds[2] = {{socket, POLLOUT, 0}, {cancel ? cancel->readDescriptor() : -1, POLLIN, 0}};
            for (;;) {
                const int n = ::poll(fds, 2, -1);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    result = errno;
                    break;
                }
                // Cancel is checked before writability, so a connect that finishes at the same
                // moment still reports ECANCELED.
                if (fds[1].revents & POLLIN) {
                    result = ECANCELED;
                    break;
                }
                if (fds[0].revents) {
                    int soError = 0;
                    socklen_t len = sizeof soError;
                    // Writability only shows that the attempt ended. SO_ERROR holds the outcome: 0
                    // on success, or an error such as ECONNREFUSED.
                    result = ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 ? soError : errno;
                    break;
                }
            }
        }
    }
    ::fcntl(socket, F_SETFL, flags);
    return result;
}

void setSendTimeout(SocketHandle socket, int milliseconds)
{
    timeval tv{};
    // E.g. 2500 ms becomes 2 s and 500000 µs.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool sendAll(SocketHandle socket, const void *data, std::size_t length)
{
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        // send may accept only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer
        // fail with an error instead of raising SIGPIPE.
        const ssize_t n = ::send(socket, p, length, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool sendDatagram(SocketHandle socket, const void *data, std::size_t length)
{
    for (;;) {
        // MSG_DONTWAIT returns false at once when the datagram cannot be queued, instead of
        // blocking.
        const ssize_t n = ::send(socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        return n >= 0;
    }
}

std::ptrdiff_t receive(SocketHandle socket, void *buffer, std::size_t capacity, int *error)
{
    for (;;) {
        // 0 means the peer closed the connection; a negative value is an error, whose errno is
        // stored in *error when one is given.
        const ssize_t n = ::recv(socket, buffer, capacity, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && error)
            *error = errno;
        return n;
    }
}

bool isRefusedError(int code)
{
    return code == ECONNREFUSED;
}

void shutdownSocket(SocketHandle socket)
{
    // shutdown ends both directions but leaves the descriptor open until closeSocket releases it.
    if (socket != invalidSocket)
        ::shutdown(socket, SHUT_RDWR);
}

void closeSocket(SocketHandle socket)
{
    if (socket != invalidSocket)
        ::close(socket);
}

std::string errorText(int code)
{
    // Untranslated text, whatever the process locale.
    const char *text = ::strerrordesc_np(code);
    // strerrordesc_np is a GNU extension that returns null for an unknown code, which gets the
    // fixed fallback text.
    return text ? std::string(text) : std::string("Unknown error");
}

} // namespace tarn::platform

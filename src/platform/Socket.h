#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Thin helpers over the system's socket interface. Every send suppresses
// SIGPIPE, so a peer that went away never ends the process; shutdownSocket()
// wakes any thread blocked in a read on the socket before it is closed.
namespace tarn::platform {

class Waker;

using SocketHandle = int;
inline constexpr SocketHandle invalidSocket = -1;

enum class SocketType { Stream, Datagram };

// One resolved address with the family, type and protocol to open it with.
struct SocketAddress {
    int family = 0;
    int socketType = 0;
    int protocol = 0;
    std::array<unsigned char, 128> storage{};
    std::uint32_t length = 0;
};

// Addresses of host for the given port and socket type, in the resolver's
// order; empty when the host does not resolve.
std::vector<SocketAddress> resolveAddresses(const std::string &host, std::uint16_t port, SocketType type);

// The same, but the caller can give up on a slow lookup: when cancel is woken
// first, *cancelled is set and nothing is returned. The lookup itself cannot
// be interrupted, so it runs on a helper thread that finishes in the
// background and drops its result.
std::vector<SocketAddress> resolveAddresses(const std::string &host, std::uint16_t port, SocketType type,
                                            const Waker &cancel, bool *cancelled);

// Numeric text of an IPv4 or IPv6 address (no brackets); nothing for other families.
std::optional<std::string> numericHost(const SocketAddress &address);
std::uint16_t addressPort(const SocketAddress &address);

// A new socket for the address's family, type and protocol, or invalidSocket
// with *error set.
SocketHandle openSocket(const SocketAddress &address, int *error);

// Connects a blocking socket. Returns 0 or the system error code. When
// cancel is given and woken while the connect is pending, the attempt stops
// and cancelledError() is returned.
int connectSocket(SocketHandle socket, const SocketAddress &address, const Waker *cancel = nullptr);
int cancelledError();

// Bounds how long one blocking send may wait for buffer space; a send that
// waits longer fails.
void setSendTimeout(SocketHandle socket, int milliseconds);

// Writes all bytes (retrying partial writes); false on error or time-out.
bool sendAll(SocketHandle socket, const void *data, std::size_t length);
// One datagram without waiting for buffer space; false when not sent.
bool sendDatagram(SocketHandle socket, const void *data, std::size_t length);

// One read of up to capacity bytes. >0 bytes read, 0 end of stream (or an
// empty datagram), -1 error with *error set. Interrupted reads are retried.
std::ptrdiff_t receive(SocketHandle socket, void *buffer, std::size_t capacity, int *error);

// A connected datagram socket reports an earlier datagram's rejection by the
// peer host as this error on a later read.
bool isRefusedError(int code);

// Stops both directions, waking blocked readers and writers; the handle stays valid.
void shutdownSocket(SocketHandle socket);
void closeSocket(SocketHandle socket);

// The system's English message for an error code, "Unknown error" when it has none.
std::string errorText(int code);

} // namespace tarn::platform

#pragma once
// UDP sockets on 127.0.0.1 for the loopback SNTP peers of the tests and the
// benchmarks: a socket on a free port, a port free just now, and one
// datagram to a loopback port. Plain POSIX sockets, so a peer can run on a
// thread of its own while the event loop is held.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace loopback_udp {

// A UDP socket bound to a free port on 127.0.0.1, whose number goes to
// `port`. With `receiveTimeoutUs` > 0 a receive gives up after that long,
// so a peer's loop can look at its stop flag.
inline int Bind(std::uint16_t& port, long receiveTimeoutUs = 0)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    if (receiveTimeoutUs > 0) {
        timeval wait{receiveTimeoutUs / 1000000, receiveTimeoutUs % 1000000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    return fd;
}

// A UDP port free on loopback just now.
inline std::uint16_t FreePort()
{
    std::uint16_t port = 0;
    close(Bind(port));
    return port;
}

// One datagram from `fd` to `port` on 127.0.0.1.
inline void SendTo(int fd, std::uint16_t port, const void* data, std::size_t size)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

} // namespace loopback_udp

#pragma once
// UDP sockets on 127.0.0.1 for the loopback SNTP peers of the tests and the
// benchmarks: a socket on a free port, a port free just now, and one
// datagram to a loopback port. Plain POSIX sockets, so a peer can run on a
// thread of its own while the event loop is held.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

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

// Keeps the kernel stamping datagrams as they arrive. The kernel turns its
// receive stamps on for the whole machine a moment after the first socket
// asks for them (and off again a moment after the last one closes); until
// then a datagram is stamped when it is read. A test that holds its reader
// to show that stamps do not move keeps one such socket open for its whole
// run (as a time daemon does on a real machine) and waits until a datagram
// read 50 ms after it came carries the time it came.
class ReceiveStampsOn {
public:
    ReceiveStampsOn()
    {
        fd_ = Bind(port_);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
    ~ReceiveStampsOn() { close(fd_); }
    ReceiveStampsOn(const ReceiveStampsOn&) = delete;
    ReceiveStampsOn& operator=(const ReceiveStampsOn&) = delete;

    // True once the stamps are taken on arrival (at most `tries` probes).
    bool Wait(int tries = 200)
    {
        for (int i = 0; i < tries; ++i) {
            const char probe = 0;
            SendTo(fd_, port_, &probe, 1);
            usleep(50000);
            char byte = 0;
            iovec io{&byte, 1};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            if (recvmsg(fd_, &message, MSG_DONTWAIT) < 0)
                continue;
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
                    continue;
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                const double age = double(now.tv_sec - stamp.tv_sec) + double(now.tv_nsec - stamp.tv_nsec) / 1e9;
                if (age >= 0.04)
                    return true;
            }
        }
        return false;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace loopback_udp

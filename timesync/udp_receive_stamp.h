#pragma once
// Datagrams with the kernel's receive time. The time a request or answer
// arrived is the instant the kernel took it off the wire (SO_TIMESTAMPNS,
// read from the control message), not the later instant the event loop got
// to it: during a drift scan the loop turns once a line, and under load it
// turns late, so a stamp taken by the handler would be off by that wait.
//
// The kernel stamps on CLOCK_REALTIME; a handler turns a stamp into its
// own clock by going back from that clock's "now" by the stamp's age.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace timesync {

// Asks the kernel to stamp every datagram `fd` receives. False when it
// refuses (the handler's own time is then used).
bool EnableReceiveStamps(int fd);

struct StampedDatagram {
    std::vector<std::uint8_t> bytes;
    std::string address;  // numeric; an IPv4 sender on a dual-stack socket in plain form
    std::uint16_t port = 0;
    sockaddr_storage from{};  // where an answer goes
    socklen_t fromLength = 0;
    timespec received{};  // CLOCK_REALTIME
    bool kernelStamp = false;
};

// One datagram waiting on `fd`, without blocking; at most `capacity` bytes
// are kept. False when none is waiting.
bool ReceiveStamped(int fd, std::size_t capacity, StampedDatagram& datagram);

// How long ago (seconds) CLOCK_REALTIME stood at `received`; never negative,
// so a clock stepped back meanwhile gives "just now".
long double SecondsSince(const timespec& received);

// CLOCK_REALTIME now.
timespec RealtimeNow();

} // namespace timesync

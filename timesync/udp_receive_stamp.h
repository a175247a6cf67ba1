#pragma once
// Datagrams with the kernel's receive time. The time a request or answer
// arrived is the instant the kernel took it off the wire (SO_TIMESTAMPNS,
// read from the control message), not the later instant the event loop got
// to it: during a drift scan the loop turns once a line, and under load it
// turns late, so a stamp taken by the handler would be off by that wait.
//
// The kernel stamps on CLOCK_REALTIME; a handler turns a stamp into its
// own clock by going back from that clock's "now" by the stamp's age, the
// two clocks read in one bracket (ClockAtRealtime).

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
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

// CLOCK_REALTIME now.
timespec RealtimeNow();

// A CLOCK_REALTIME reading as a window-framework date value (days since
// 1899-12-30, UT).
long double RealtimeDays(const timespec& t);

// Another clock read between two readings of CLOCK_REALTIME, of a few such
// brackets the narrowest: a turn of the scheduler between a reading of one
// clock and of the other would go whole into their difference.
struct BracketedReading {
    long double clock = 0;     // what `read` gave, days
    long double realtime = 0;  // CLOCK_REALTIME then (the bracket's middle), days
};
BracketedReading ReadBracketed(const std::function<long double()>& read);

// The clock `read` gives (days) at the instant CLOCK_REALTIME stood at
// `received` (a kernel's receive stamp): its bracketed reading now, back by
// the stamp's age, which is never taken as negative, so a CLOCK_REALTIME
// stepped back meanwhile gives "just now".
long double ClockAtRealtime(const timespec& received, const std::function<long double()>& read);

} // namespace timesync

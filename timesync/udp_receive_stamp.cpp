/*
 * Takes UDP datagrams off a socket one at a time, each with the CLOCK_REALTIME instant of its
 * arrival, and carries such an instant over to another clock. EnableReceiveStamps comes first on
 * the socket; ReceiveStamped then looks for the stamp among the control messages and falls back on
 * RealtimeNow. ClockAtRealtime takes that instant and dates it on the caller's clock through
 * ReadBracketed.
 */
#include "timesync/udp_receive_stamp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

namespace timesync {

namespace {

std::string NumericAddress(const sockaddr_storage& from, std::uint16_t& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (from.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(from);
        port = ntohs(a.sin_port);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        return text;
    }
    if (from.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
        port = ntohs(a.sin6_port);
        // The cycle compares plain texts: ::ffff:a.b.c.d is a.b.c.d.
        if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
            // A mapped address keeps its IPv4 part in the last four of its sixteen bytes, hence
            // the offset of 12.
            inet_ntop(AF_INET, a.sin6_addr.s6_addr + 12, text, sizeof text);
            return text;
        }
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        return text;
    }
    port = 0;
    return {};
}

} // namespace

bool EnableReceiveStamps(int fd)
{
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

timespec RealtimeNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

long double RealtimeDays(const timespec& t)
{
    constexpr long double kUnixEpochDays = 25569.0L;  // 1970-01-01 as days since 1899-12-30
    // For example, tv_sec 43200 with tv_nsec 0 gives 25569.5.
    return kUnixEpochDays + (static_cast<long double>(t.tv_sec) + t.tv_nsec / 1e9L) / 86400.0L;
}

BracketedReading ReadBracketed(const std::function<long double()>& read)
{
    constexpr int kBrackets = 5;
    BracketedReading best;
    // Negative means no bracket yet, so the first reading is kept; a later one must be strictly
    // narrower to replace it.
    long double width = -1;
    for (int i = 0; i < kBrackets; ++i) {
        const long double before = RealtimeDays(RealtimeNow());
        const long double clock = read();
        const long double after = RealtimeDays(RealtimeNow());
        if (width < 0 || after - before < width) {
            width = after - before;
            // With the middle as its time, a reading is off by at most half the width: 20
            // microseconds for a bracket of 40.
            best = {clock, (before + after) / 2};
        }
    }
    return best;
}

long double ClockAtRealtime(const timespec& received, const std::function<long double()>& read)
{
    const BracketedReading now = ReadBracketed(read);
    const long double age = now.realtime - RealtimeDays(received);
    return now.clock - (age > 0 ? age : 0);
}

bool ReceiveStamped(int fd, std::size_t capacity, StampedDatagram& datagram)
{
    datagram.bytes.resize(capacity);
    sockaddr_storage from{};
    iovec io{datagram.bytes.data(), capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + 64];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = -1;
    do {
        got = ::recvmsg(fd, &message, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        // Any error ends here, not just an empty queue; the other fields keep what an earlier call
        // left in them.
        datagram.bytes.clear();
        return false;
    }
    // A datagram of zero length is still a success, with empty bytes.
    datagram.bytes.resize(static_cast<std::size_t>(got) < capacity ? static_cast<std::size_t>(got)
                                                                     : capacity);
    datagram.kernelStamp = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
            c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            // Copied bytewise, since CMSG_DATA need not be aligned for a timespec.
            std::memcpy(&datagram.received, CMSG_DATA(c), sizeof(timespec));
            datagram.kernelStamp = true;
        }
    }
    if (!datagram.kernelStamp) datagram.received = RealtimeNow();
    datagram.address = NumericAddress(from, datagram.port);
    datagram.from = from;
    datagram.fromLength = message.msg_namelen;
    return true;
}

} // namespace timesync

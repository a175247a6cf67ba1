#pragma once
// An exact SNTP peer on 127.0.0.1 for the tests and the benchmarks: it
// tells the machine's own time (CLOCK_REALTIME: the kernel's receive stamp
// as its receive time, the clock read right before its answer leaves as
// its transmit time), so the true offset of a client on the same machine
// is 0. It keeps when each request came and may hold its answers (a slow
// server); its socket and thread end with it.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/timesync/loopback_udp.h"
#include "timesync/ntp_packet.h"
#include "timesync/udp_receive_stamp.h"

namespace exact_sntp_peer {

using timesync::TNTP1;

inline long double TDateTimeOf(const timespec& t)
{
    return 25569.0L + (static_cast<long double>(t.tv_sec) + t.tv_nsec / 1e9L) / 86400.0L;
}

// The loopback peer, on a thread of its own: it answers every request as a
// stratum-1 server on the machine's clock, `hold` after it came, and asks
// our time server when told to, keeping the offset of each answer. Stops
// with its owner.
class Peer {
public:
    explicit Peer(std::chrono::milliseconds hold = std::chrono::milliseconds(0)) : hold_(hold)
    {
        fd_ = loopback_udp::Bind(port_);
        timesync::EnableReceiveStamps(fd_);
        thread_ = std::thread([this] { Run(); });
    }
    ~Peer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::uint16_t Port() const { return port_; }

    // Asks our server on `port` (one request; the answer's offset is kept).
    void Ask(std::uint16_t port)
    {
        TNTP1 q;
        q.SetVN(4);
        q.SetMode(3);
        q.SetTransmitTimestamp(TDateTimeOf(timesync::RealtimeNow()));
        const auto out = q.ToBytes();
        loopback_udp::SendTo(fd_, port, out.data(), out.size());
    }
    // When each request came (CLOCK_REALTIME), oldest first.
    std::vector<timespec> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<double> TakeServerOffsets()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<double> out;
        out.swap(serverOffsets_);
        return out;
    }

private:
    void Run()
    {
        while (!stop_) {
            timesync::StampedDatagram d;
            if (!timesync::ReceiveStamped(fd_, 128, d)) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            if (d.bytes.size() < 48) continue;
            TNTP1 p;
            p.FromBytes(d.bytes.data(), d.bytes.size());
            if (p.GetMode() == 4) {
                // Our server's answer: T1 is ours, T4 the kernel's.
                const long double t1 = TNTP1::TimestampToTDateTime(p.OriginateSec, p.OriginateFrac);
                const long double t2 = TNTP1::TimestampToTDateTime(p.ReceiveSec, p.ReceiveFrac);
                const long double t3 = TNTP1::TimestampToTDateTime(p.TransmitSec, p.TransmitFrac);
                const long double t4 = TDateTimeOf(d.received);
                std::lock_guard<std::mutex> lock(mutex_);
                serverOffsets_.push_back(static_cast<double>(((t2 - t1) + (t3 - t4)) / 2 * 86400e6L));
                continue;
            }
            if (p.GetMode() != 3) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(d.received);
            }
            if (hold_.count() > 0) std::this_thread::sleep_for(hold_);
            TNTP1 a;
            a.SetVN(p.GetVN());
            a.SetMode(4);
            a.SetStratum(1);
            a.SetPrecision(-20);
            a.ReferenceIdentifier = 0x47505300u;
            a.OriginateSec = p.TransmitSec;
            a.OriginateFrac = p.TransmitFrac;
            a.SetReceiveTimestamp(TDateTimeOf(d.received));
            a.ReferenceSec = a.ReceiveSec;
            a.SetTransmitTimestamp(TDateTimeOf(timesync::RealtimeNow()));
            const auto out = a.ToBytes();
            sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&d.from), d.fromLength);
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<double> serverOffsets_;  // us
    std::vector<timespec> requests_;
    std::chrono::milliseconds hold_;
    std::thread thread_;
};

} // namespace exact_sntp_peer

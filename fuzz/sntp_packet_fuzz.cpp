// SNTP datagrams through the message record and the client's answer
// acceptance. The first input byte picks the sender (bit 0: the address
// asked, bit 1: the port asked) and whether the program acts as a time
// server (bit 2); the rest is the datagram. Clocks are fixed (virtual
// counter, fake system clock at 2030-06-01 12:00:00 UT), so the request's
// Transmit time is always 0xF5535840.00000000 and an input can carry the
// awaited Originate. A datagram may be refused; a crash, an accepted answer
// that breaks the rules, or a clock set from anything but an answer is a
// fault.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/program_clock.h"
#include "platform/counter.h"
#include "platform/system_clock.h"
#include "timesync/ntp_packet.h"
#include "timesync/sntp_client.h"

namespace {

class NullEndpoint final : public timesync::SntpEndpoint {
public:
    explicit NullEndpoint(timesync::TSNTPClient& client) : client_(client) {}
    bool SendTo(const std::string&, std::uint16_t port, const std::vector<std::uint8_t>&) override
    {
        client_.NMUDP1DataSend("127.0.0.1", port);
        return true;
    }
    bool Reply(const std::string&, std::uint16_t, const std::vector<std::uint8_t>& bytes) override
    {
        if (bytes.size() != timesync::TNTP1::kHeaderBytes) std::abort();
        return true;
    }

private:
    timesync::TSNTPClient& client_;
};

// Made before the world and removed at exit.
std::string& Folder()
{
    static std::string folder;
    return folder;
}

struct World {
    platform::VirtualCounter counter{1'024'000};
    platform::FakeSystemClock system;
    std::unique_ptr<core::TimeDate> clock;
    std::string folder;

    World()
    {
        system.SetNow({1906891200, 0});
        clock = std::make_unique<core::TimeDate>(counter, system);
        clock->SetFrequencyCPU(1'024'000);
        clock->InitFromSystemTimer();
        // Each input's client keeps its server list and place in files
        // there, saved whole (and synced) when it ends: in memory where the
        // machine has /dev/shm, so the disk's flushes do not set the pace.
        const bool shm = std::filesystem::is_directory("/dev/shm");
        std::string tmpl = std::string(shm ? "/dev/shm" : "/tmp") + "/sntp_packet_fuzz.XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        folder = tmpl + "/";
        Folder() = folder;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    const uint8_t flags = data[0];
    const uint8_t* packet = data + 1;
    const size_t n = size - 1;

    // The record alone: every report line over whatever came in.
    timesync::TNTP1 record;
    record.FromBytes(packet, n);
    for (int kind = -5; kind <= 19; ++kind) (void)record.FieldText(kind);
    for (int kind = 0; kind <= 4; ++kind) (void)record.TimestampText(kind);
    long double rt = 0, off = 0;
    record.CalcOffsetAndRoundTrip(rt, off);
    if (record.ToBytes().size() != timesync::TNTP1::kHeaderBytes) std::abort();

    // The client waiting for 127.0.0.1:123.
    World& w = TheWorld();
    w.system.SetNow({1906891200, 0});
    const size_t setsBefore = w.system.Records().size();
    timesync::TSNTPClient client(
        *w.clock, w.system, w.folder,
        [](timesync::TSNTPClient& c) { return std::make_unique<NullEndpoint>(c); });
    client.UseRDTSC = 0;
    client.SetTimerI = 1;
    client.ActAsServer = (flags & 4) ? 1 : 0;
    client.Servers.AddHost("127.0.0.1");
    client.Servers.SetCheckedByIndex(0, 1);
    client.GetTime();
    client.NMUDP1DataReceived(packet, n, (flags & 1) ? "127.0.0.1" : "10.1.2.3",
                              (flags & 2) ? 123 : 40000);
    const bool accepted = client.OffsetList.Count() > 0;
    if (!accepted && !client.CycleRunning()) {
        // The try ended without an answer: only the answer itself, from the
        // server asked, declaring the server unusable or holding stamps
        // that give a negative round trip (or one beyond the limit) does
        // that, and it sets no clock.
        if (!(flags & 1) || !(flags & 2) || n < 48 || record.GetMode() != 4) std::abort();
        if (record.OriginateSec != 0xF5535840u || record.OriginateFrac != 0) std::abort();
        // The client's clocks stand still: the answer arrived as the request left.
        timesync::TNTP1 exchange = record;
        exchange.SetDestinationTimestamp(timesync::TNTP1::TimestampToTDateTime(0xF5535840u, 0));
        long double exchangeRoundTrip = 0, exchangeOffset = 0;
        exchange.CalcOffsetAndRoundTrip(exchangeRoundTrip, exchangeOffset);
        // ... or a round trip beyond the client's limit (its time known
        // only to half of that).
        // ... or stamps that cannot both be right: no receive time, or a
        // transmit time before the receive time.
        const auto stamp = [](std::uint32_t sec, std::uint32_t frac) {
            return (static_cast<std::uint64_t>(sec) << 32) | frac;
        };
        const bool inconsistent =
            (record.ReceiveSec == 0 && record.ReceiveFrac == 0) ||
            static_cast<std::int64_t>(stamp(record.TransmitSec, record.TransmitFrac) -
                                      stamp(record.ReceiveSec, record.ReceiveFrac)) < 0;
        const bool unusable = record.GetStratum() < 1 || record.GetStratum() > 15 ||
                              record.GetLI() == 3 || (record.TransmitSec == 0 && record.TransmitFrac == 0) ||
                              inconsistent || exchangeRoundTrip < 0 || exchangeRoundTrip > client.MaxRoundTrip;
        if (!unusable || w.system.Records().size() != setsBefore) std::abort();
    } else if (accepted) {
        if (!(flags & 1) || !(flags & 2) || n < 48) std::abort();
        if (record.GetMode() != 4 || record.GetStratum() < 1 || record.GetStratum() > 15 ||
            record.GetLI() == 3)
            std::abort();
        if (record.OriginateSec != 0xF5535840u || record.OriginateFrac != 0) std::abort();
        if (!std::isfinite(static_cast<double>(client.Offset))) std::abort();
    } else if (w.system.Records().size() != setsBefore) {
        std::abort();
    }
    client.Servers.Delete(0);
    return 0;
}

#pragma once
// The time server's answer to a version 4 request at a clock's now, as the
// server builds it from the clock's record.

#include <cstdint>
#include <vector>

#include "core/program_clock.h"
#include "timesync/ntp_packet.h"
#include "timesync/sntp_client.h"

namespace test_support {

inline timesync::TNTP1 Served(core::TimeDate& clock)
{
    timesync::TNTP1 request;
    request.SetVN(4);
    request.SetMode(3);
    const std::vector<std::uint8_t> bytes = request.ToBytes();
    const long double now = clock.GetUTDateTime();
    int version = 0;
    const std::vector<std::uint8_t> answer = timesync::TSNTPClient::ServedAnswer(
        bytes.data(), bytes.size(), now, clock.Setting(), [now] { return now; }, version);
    timesync::TNTP1 reply;
    reply.FromBytes(answer.data(), answer.size());
    return reply;
}

} // namespace test_support

#pragma once
// Ten seconds (or `edges`) of GPS receiver bursts through a real
// pseudo-terminal pair, paced on the real counter, acquired with the
// arrival of each burst as the edge (kind 5): what the acquisition gave and
// how far each second's time lies from the instant it was due. Shared by
// the pty test (behaviour) and the GPS benchmark (the figures).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/my_time_date.h"
#include "core/number_format.h"
#include "core/string_list.h"
#include "platform/counter.h"
#include "tests/timesync/simulated_gps_receiver.h"
#include "timesync/gps_acquisition.h"

namespace gps_test {

struct PtyAcquisition {
    int result = -1;
    int samples = 0;
    long double frequency = 0;
    long double maxError = 0;
    long double maxLate = 0;
    std::string errors;
    std::string log;
};

inline PtyAcquisition AcquireThroughAPty(int edges)
{
    platform::Counter& counter = platform::CurrentCounter();
    gps_test::PtyPair pty;
    core::StringList log;
    timesync::GetGPSTime gps;
    gps.PortPattern = pty.PortPath();
    gps.SetPPSKind(5);
    gps.SetListBox(&log);
    // Medians: on a busy machine a wake-up now and then comes milliseconds
    // late, and a mean of nine seconds would carry it.
    gps.Statistics.FrequencySettings.Method = 1;
    gps.Statistics.TimeSettings.Method = 1;

    const int64_t tps = counter.TicksPerSecond();
    const int64_t first = counter.Ticks() + tps / 2;
    const long double t0 = core::TimeUtility::SecondsSince2005(2025, 6, 1, 12, 0, 0);
    std::vector<int64_t> sentAt(static_cast<size_t>(edges));
    std::thread writer([&] {
        for (int k = 0; k < edges; ++k) {
            sentAt[static_cast<size_t>(k)] = counter.WaitUntil(first + k * tps);
            pty.Send(gps_test::ReceiverSecond(t0 + k));
        }
    });
    PtyAcquisition a;
    long double lastTicks = 0;
    std::string text;
    a.result = gps.Acquire(lastTicks, text, a.frequency, edges);
    writer.join();
    a.samples = gps.LastSampleCount;
    // The receiver's seconds are the instants the writer was due to send
    // at; a writer woken late (a busy machine) is a late pulse, which the
    // medians leave out.
    for (int k = 0; k < edges; ++k) {
        const int64_t due = first + k * tps;
        long double at = gps.Statistics.ResultClock.TimeAtCounter(static_cast<long double>(due)).GetSeconds();
        a.maxError = std::max(a.maxError, std::fabs(at - (t0 + k)));
        a.maxLate = std::max(a.maxLate, static_cast<long double>(sentAt[size_t(k)] - due) / tps);
        a.errors += (k ? "," : "") + core::FormatGeneral(at - (t0 + k), 6);
    }
    log.SetLineBreak("\n");
    a.log = log.Text();
    return a;
}

} // namespace gps_test

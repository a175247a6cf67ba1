// The GPS acquisition through a real pseudo-terminal pair on the real
// counter (a writer thread paces each second's receiver sentences; the
// arrival of each burst is the edge, kind 5), ten seconds per run. Reports
// how far the measured counter rate lies from the counter's own
// (rate_error_ppm), the largest distance of a second's time from the
// instant it was due (max_time_error_ms), and how late the writer woke at
// worst (max_writer_late_ms): the figures a busy machine spoils, which the
// pty test leaves to this benchmark.
//
// Goal on an idle machine: rate_error_ppm below 100 and max_time_error_ms
// below 5.

#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/bench_support.h"
#include "platform/counter.h"
#include "tests/timesync/pty_acquisition.h"

namespace {

void GpsPtyAcquisition(benchmark::State& state)
{
    const long double counterHz = static_cast<long double>(platform::CurrentCounter().TicksPerSecond());
    const int edges = bench_support::SmokeOr(10, 4);
    for (auto _ : state) {
        const gps_test::PtyAcquisition a = gps_test::AcquireThroughAPty(edges);
        if (a.result != 0 || a.samples != edges - 1) {
            state.SkipWithError("the acquisition through the pty failed");
            return;
        }
        state.counters["rate_error_ppm"] = static_cast<double>((a.frequency / counterHz - 1.0L) * 1e6L);
        state.counters["max_time_error_ms"] = static_cast<double>(a.maxError * 1e3L);
        state.counters["max_writer_late_ms"] = static_cast<double>(a.maxLate * 1e3L);
    }
}

BENCHMARK(GpsPtyAcquisition)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

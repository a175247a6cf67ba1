// Lines per second the simulated camera produces in fast mode: a drift scan
// read at the line period that matches the drift, through the entry point.
// The simulation must never be what limits an acquisition.
//
// Goal on an idle machine: at least 100,000 lines per second of 765 pixels.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"

namespace {

void ReadDriftScan(benchmark::State& state, int width)
{
    platform::VirtualCounter counter(10'000'000);
    platform::ScopedCounter scoped(counter);
    bench_support::LinkFastSimCamera(width);
    sbig::MiscellaneousControlParams shutter{1, sbig::kShutterOpen, 0};
    SBIGUnivDrvCommand(sbig::CC_MISCELLANEOUS_CONTROL, &shutter, nullptr);

    // The period at which the charge keeps pace with the sky (declination 0;
    // both chips have 9 um pixels).
    const double period = 9.0 * 1e-3 / 1000.0 * 206264.80624709636 / 15.041;
    const auto periodTicks = int64_t(period * double(counter.TicksPerSecond()));
    sbig::ReadoutLineParams read{0, 0, 0, uint16_t(width)};
    auto line = std::vector<uint16_t>(size_t(width));
    int64_t due = counter.Peek();
    for (auto _ : state) {
        due += periodTicks;
        counter.WaitUntil(due);
        if (SBIGUnivDrvCommand(sbig::CC_READOUT_LINE, &read, line.data()) != 0)
            state.SkipWithError("READOUT_LINE failed");
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    driver::ResetSimulation();
}

void BM_DriftScanLines765(benchmark::State& state) { ReadDriftScan(state, 765); }
void BM_DriftScanLines4096(benchmark::State& state) { ReadDriftScan(state, 4096); }

BENCHMARK(BM_DriftScanLines765);
BENCHMARK(BM_DriftScanLines4096);

} // namespace

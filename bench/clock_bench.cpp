// The program clock's costs and the punctuality of its line stamps, on the
// TSC (when the CPU has an invariant one) and on CLOCK_MONOTONIC_RAW.
//
// Goals on an idle machine: one counter read under 30 ns, a wait-and-stamp
// cycle under 100 ns of overhead, 99.9 % of the stamps of a 1 ms line grid
// within 50 us of their due time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "core/program_clock.h"
#include "platform/counter.h"
#include "platform/system_clock.h"

namespace {

enum class Source { Tsc, MonotonicRaw };

std::unique_ptr<platform::Counter> MakeCounter(Source source)
{
    if (source == Source::Tsc) {
        if (!platform::HasInvariantTsc())
            return nullptr;
        return std::make_unique<platform::TscCounter>();
    }
    return std::make_unique<platform::MonotonicRawCounter>();
}

// One clock per counter kind, built once (its construction measures the
// frequency for about 0.2 s).
struct ClockOn {
    std::unique_ptr<platform::Counter> counter;
    platform::FakeSystemClock system;
    std::unique_ptr<core::TimeDate> clock;

    explicit ClockOn(Source source) : counter(MakeCounter(source))
    {
        if (counter)
            clock = std::make_unique<core::TimeDate>(*counter, system);
    }
};

ClockOn& Clock(Source source)
{
    static ClockOn tsc(Source::Tsc);
    static ClockOn raw(Source::MonotonicRaw);
    return source == Source::Tsc ? tsc : raw;
}

void BM_CounterRead(benchmark::State& state, Source source)
{
    ClockOn& on = Clock(source);
    if (!on.clock) {
        state.SkipWithError("no invariant TSC on this machine");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(on.counter->Ticks());
}

void BM_GetJulianDay(benchmark::State& state, Source source)
{
    ClockOn& on = Clock(source);
    if (!on.clock) {
        state.SkipWithError("no invariant TSC on this machine");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(on.clock->GetJulianDay());
}

// A line whose due time has passed: one reading, the bookkeeping and the
// store, i.e. what a wait adds to the read-out of a line beyond waiting.
void BM_WaitAndStampCycle(benchmark::State& state, Source source)
{
    ClockOn& on = Clock(source);
    if (!on.clock) {
        state.SkipWithError("no invariant TSC on this machine");
        return;
    }
    core::TimeDate& clock = *on.clock;
    clock.SetLineInterval(0);
    clock.StartRun();
    for (auto _ : state) {
        clock.WaitNextLine(2);
        if (clock.StampCount >= clock.GetStampCapacity()) {
            state.PauseTiming();
            clock.StampCount = 0;
            state.ResumeTiming();
        }
    }
}

long double Percentile(const std::vector<long double>& sorted, double fraction)
{
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// 20000 lines on a fixed 1 ms grid; the lateness of each stamp against its
// due time.
void BM_GridLateness(benchmark::State& state, Source source)
{
    ClockOn& on = Clock(source);
    if (!on.clock) {
        state.SkipWithError("no invariant TSC on this machine");
        return;
    }
    core::TimeDate& clock = *on.clock;
    const int kLines = bench_support::SmokeOr(20000, 500);
    std::vector<long double> late;
    late.reserve(kLines);
    for (auto _ : state) {
        late.clear();
        clock.SetStampCapacity(kLines);
        clock.SetLineInterval(0.001L);
        clock.StartRun();
        for (int line = 0; line < kLines; ++line) {
            clock.WaitNextLineAt(line);
            late.push_back(clock.GetElapsedAtStamp() - clock.GetNextLineDue());
        }
    }
    std::sort(late.begin(), late.end());
    long double median = Percentile(late, 0.5) * 1e6L;
    long double p99 = Percentile(late, 0.99) * 1e6L;
    long double p999 = Percentile(late, 0.999) * 1e6L;
    long double max = late.back() * 1e6L;
    state.counters["median_us"] = static_cast<double>(median);
    state.counters["p99_us"] = static_cast<double>(p99);
    state.counters["p99.9_us"] = static_cast<double>(p999);
    state.counters["max_us"] = static_cast<double>(max);
    std::printf("%s: lateness of %d stamps on a 1 ms grid: median %.3f us, 99%% %.3f us, "
                "99.9%% %.3f us, max %.3f us\n",
                on.counter->Name().c_str(), kLines, static_cast<double>(median),
                static_cast<double>(p99), static_cast<double>(p999), static_cast<double>(max));
}

BENCHMARK_CAPTURE(BM_CounterRead, tsc, Source::Tsc);
BENCHMARK_CAPTURE(BM_CounterRead, monotonic_raw, Source::MonotonicRaw);
BENCHMARK_CAPTURE(BM_GetJulianDay, tsc, Source::Tsc);
BENCHMARK_CAPTURE(BM_GetJulianDay, monotonic_raw, Source::MonotonicRaw);
BENCHMARK_CAPTURE(BM_WaitAndStampCycle, tsc, Source::Tsc);
BENCHMARK_CAPTURE(BM_WaitAndStampCycle, monotonic_raw, Source::MonotonicRaw);
BENCHMARK_CAPTURE(BM_GridLateness, tsc, Source::Tsc)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GridLateness, monotonic_raw, Source::MonotonicRaw)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

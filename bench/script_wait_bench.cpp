// The end of a script's synchronised wait ("WaitSec_Sync1" and the others)
// on the event loop's timers, on the real counter: how late each end comes
// after its moment (late_ms_median, late_ms_max) and the longest gap
// between two turns of a 50 ms timer of the same event loop meanwhile
// (longest_gap_ms), idle and with every processor kept busy by threads of
// this program at normal priority.
//
// Goals on an idle machine: every end at most 20 ms after its moment (the
// wait sleeps in the event loop up to 10 ms at a time and spins on the
// counter only for the last few), the loop's longest gap at most 100 ms.
// Under full load the figures are reported only. The tests check the
// behaviour (no end before the moment, the loop turning meanwhile) with
// bounds a busy machine meets; these figures are the machine's.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "bench/bench_support.h"
#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "script/script_wait.h"
#include "script/script_wait_timers_qt.h"

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "script_wait_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

void ScriptWaitEnd(benchmark::State& state)
{
    App();
    const bool loaded = state.range(0) != 0;
    const long double waitSeconds = bench_support::SmokeOr(0.5L, 0.05L);
    core::TimeDate clock;
    core::TimeDate* before = core::MainTimeDate;
    core::MainTimeDate = &clock;
    QtWaitTimers timers;
    std::optional<bench_support::FullLoad> load;
    if (loaded)
        load.emplace();

    std::vector<double> lateMs;
    long long longestGap = 0;
    for (auto _ : state) {
        const long double target = clock.GetCounterSeconds() + waitSeconds;
        bool ended = false;
        long double endedAt = 0;
        timers.Start([&] { return target - clock.GetCounterSeconds(); },
                     [&](bool) {
                         endedAt = clock.GetCounterSeconds();
                         ended = true;
                     });
        QTimer ticker;
        QElapsedTimer sinceTick;
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestGap = std::max<long long>(longestGap, sinceTick.restart()); });
        ticker.start(50);
        sinceTick.start();
        QElapsedTimer bound;
        bound.start();
        while (!ended && bound.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ticker.stop();
        if (!ended) {
            state.SkipWithError("the wait did not end within a minute");
            break;
        }
        lateMs.push_back(static_cast<double>((endedAt - target) * 1000.0L));
    }
    load.reset();
    core::MainTimeDate = before;
    if (lateMs.empty())
        return;
    std::sort(lateMs.begin(), lateMs.end());
    state.counters["late_ms_median"] = lateMs[lateMs.size() / 2];
    state.counters["late_ms_max"] = lateMs.back();
    state.counters["longest_gap_ms"] = static_cast<double>(longestGap);
    state.counters["waits"] = static_cast<double>(lateMs.size());
}

BENCHMARK(ScriptWaitEnd)
    ->ArgName("loaded")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(bench_support::SmokeOr(20, 2))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

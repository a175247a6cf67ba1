// The program clock's rate against CLOCK_REALTIME after a normal start (the
// clock measures its counter for 0.2 s and takes the system clock's time),
// idle and with every core kept busy: two clocks run side by side, one as
// the main window runs it (following the system clock's rate once a minute)
// and one left on its start measurement.
//
// Figures (counters): the rate error in ppm of each clock over the run after
// its first minute (a least-squares slope of program clock minus
// CLOCK_REALTIME), how far each drifted from CLOCK_REALTIME by the end and
// the largest drift on the way. Goal: both clocks within 1 ppm (the start's
// measurement too, so a system clock nobody synchronises, which the clock
// does not follow, is kept within 1 ms for an hour), and no counter step
// found (counter_steps 0).
//
// ClockRateAfterSntp: a clock set by our SNTP client from an exact loopback
// peer (tests/timesync/exact_sntp_peer.h), set and calibrated again as long
// after, then left alone on the calibrated rate (no following): its rate
// error in ppm and its largest offset from CLOCK_REALTIME over the run, in
// us. Goal: within 0.1 ppm and 100 us.
//
// The run lasts TARVELO_CLOCK_RATE_SECONDS seconds each (default 120; the
// figures of the note are from 600), and so does the span calibrated over.
//
// ClockStartVirtual: a plain start on the virtual counter, its rate off by
// the start's error (8 ppm: a 0.2 s measurement; -14 ppm: a stored rate),
// against a synchronised system clock, the rate follow asked once a second
// as the main window asks it, over ten minutes of virtual time: the largest
// offset from the true time, in us. Goal: under 100 us.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/program_clock.h"
#include "platform/counter.h"
#include "platform/system_clock.h"
#include "tests/timesync/exact_sntp_peer.h"
#include "timesync/sntp_client.h"
#include "timesync/sntp_udp_qt.h"

namespace {

long double RunSeconds()
{
    const char* text = std::getenv("TARVELO_CLOCK_RATE_SECONDS");
    const long double seconds = text != nullptr ? std::strtold(text, nullptr) : 120.0L;
    if (bench_support::SmokeRun()) return 2.0L;
    return seconds >= 10 ? seconds : 120.0L;
}

long double RealtimeSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long double>(ts.tv_sec) + ts.tv_nsec / 1e9L;
}

// Program clock minus CLOCK_REALTIME, seconds: the clock read on both sides
// of the system clock's reading.
long double Offset(core::TimeDate& clock)
{
    const long double a = clock.GetJulianDay();
    const long double r = RealtimeSeconds();
    const long double b = clock.GetJulianDay();
    return ((a + b) / 2 - 2440587.5L) * 86400.0L - r;
}

struct Sample {
    long double t;
    long double following;
    long double startOnly;
};

long double LargestMagnitude(const std::vector<Sample>& samples, long double Sample::*y)
{
    long double largest = 0;
    for (const Sample& s : samples) largest = std::max(largest, std::fabs(s.*y));
    return largest;
}

// Least-squares slope of y over t, in ppm.
double SlopePpm(const std::vector<Sample>& samples, long double Sample::*y, long double from)
{
    long double n = 0, st = 0, sy = 0, stt = 0, sty = 0;
    for (const Sample& s : samples) {
        if (s.t < from) continue;
        n += 1;
        st += s.t;
        sy += s.*y;
        stt += s.t * s.t;
        sty += s.t * (s.*y);
    }
    const long double d = n * stt - st * st;
    if (n < 2 || d == 0) return 0;
    return static_cast<double>((n * sty - st * sy) / d * 1e6L);
}

void ClockRate(benchmark::State& state)
{
    const bool loaded = state.range(0) != 0;
    const long double duration = RunSeconds();
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> busy;
        if (loaded)
            for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
                busy.emplace_back([&stop] {
                    volatile unsigned long spin = 0;
                    while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
                });

        platform::Counter& counter = platform::CurrentCounter();
        platform::SystemClock& system = platform::CurrentSystemClock();
        core::TimeDate following(counter, system);
        core::TimeDate startOnly(counter, system);
        startOnly.SetFrequencyCPU(following.GetFrequencyCPU());
        following.InitFromSystemTimer();
        startOnly.InitFromSystemTimer();
        const long double base0 = Offset(following), base1 = Offset(startOnly);

        std::vector<Sample> samples;
        const long double t0 = RealtimeSeconds();
        for (;;) {
            const long double t = RealtimeSeconds() - t0;
            following.FollowSystemRate();
            samples.push_back({t, Offset(following) - base0, Offset(startOnly) - base1});
            if (t >= duration) break;
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        stop = true;
        for (std::thread& t : busy) t.join();

        const long double span = core::TimeDate::kRateSpanSeconds;
        state.counters["following_ppm"] = SlopePpm(samples, &Sample::following, span);
        state.counters["start_only_ppm"] = SlopePpm(samples, &Sample::startOnly, span);
        state.counters["following_end_ms"] = static_cast<double>(samples.back().following * 1e3L);
        state.counters["start_only_end_ms"] = static_cast<double>(samples.back().startOnly * 1e3L);
        state.counters["following_max_ms"] = static_cast<double>(LargestMagnitude(samples, &Sample::following) * 1e3L);
        state.counters["start_only_max_ms"] = static_cast<double>(LargestMagnitude(samples, &Sample::startOnly) * 1e3L);
        state.counters["seconds"] = static_cast<double>(samples.back().t);
        state.counters["start_hz"] = static_cast<double>(startOnly.GetFrequencyCPU());
        state.counters["followed_hz"] = static_cast<double>(following.GetFrequencyCPU());
        // Steps of the counter the checks found: on a machine whose counter
        // stays in step, none (a false one would take the time anew).
        state.counters["counter_steps"] = following.GetCounterStepCount() + startOnly.GetCounterStepCount();
    }
}

void ClockStartVirtual(benchmark::State& state)
{
    constexpr int64_t kRate = 1'000'000'000;
    const long double error = static_cast<long double>(state.range(0)) * 1e-6L;
    long double largest = 0, end = 0;
    for (auto _ : state) {
        platform::VirtualCounter counter{kRate};
        platform::VirtualCounter systemRate{1'000'000'000};
        platform::FakeSystemClock system;
        system.SetSynchronisation({true, 0.001L});
        core::TimeDate clock(counter, system);
        clock.SetRateReference(systemRate);
        clock.SetFrequencyCPU(kRate * (1 + error), core::RateOrigin::Measured);
        clock.InitFromSystemTimer();
        const long double start = clock.GetJulianDay();
        largest = 0;
        for (int second = 1; second <= 600; ++second) {
            counter.AdvanceSeconds(1);
            systemRate.AdvanceSeconds(1);
            clock.FollowSystemRate();
            end = (clock.GetJulianDay() - start) * 86400.0L - second;
            largest = std::max(largest, std::fabs(end));
        }
    }
    state.counters["max_offset_us"] = static_cast<double>(largest * 1e6L);
    state.counters["end_offset_us"] = static_cast<double>(end * 1e6L);
}

BENCHMARK(ClockStartVirtual)->Arg(8)->Arg(-14)->ArgName("ppm")->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(ClockRate)->Arg(0)->Arg(1)->ArgName("loaded")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void App()
{
    static int argc = 1;
    static char name[] = "clock_rate_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// One cycle of the client, its answers waited for (a bounded wait).
bool Cycle(timesync::TSNTPClient& client)
{
    client.GetTime();
    QElapsedTimer waited;
    waited.start();
    while (client.CycleRunning() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return !client.CycleRunning() && client.ClockSetProblem.empty();
}

void ClockRateAfterSntp(benchmark::State& state)
{
    setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);  // nothing here ever sets the machine's clock
    App();
    const long double duration = RunSeconds();
    exact_sntp_peer::Peer peer;
    platform::Counter& counter = platform::CurrentCounter();
    platform::SystemClock& system = platform::CurrentSystemClock();
    core::TimeDate clock(counter, system);
    clock.InitFromSystemTimer();
    timesync::SntpTimer5 timer5;
    timesync::SntpHooks hooks;
    timer5.Attach(hooks);
    timesync::TSNTPClient client(clock, system, bench_support::BenchFolder("tarvelo_clock_rate_bench_"), timesync::QtEndpointFactory(), std::move(hooks));
    timer5.SetClient(&client);
    client.UseRDTSC = 1;  // the program clock stamps the requests and is set
    client.SetTimerI = 1;
    // Three calls a cycle, as the program's list would hold several
    // servers: the best of them decides.
    for (int i = 0; i < 3; ++i) {
        client.Servers.AddHost("127.0.0.1:" + std::to_string(peer.Port()));
        client.Servers.SetCheckedByIndex(i, 1);
    }
    std::string failed;
    for (auto _ : state) {
        client.CalibrateFrq = 0;
        if (!Cycle(client)) failed = "the first set failed: " + client.ClockSetProblem;
        std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(duration)));
        client.CalibrateFrq = 1;
        if (failed.empty() && !Cycle(client)) failed = "the calibrating set failed: " + client.ClockSetProblem;
        // A smoke run's seconds are too few to bound a rate within the
        // client's limit: there the refusal is a figure, not a failure.
        state.counters["calibrated"] = client.CalibrationNote.empty() ? 1 : 0;
        if (failed.empty() && !client.CalibrationNote.empty() && !bench_support::SmokeRun())
            failed = client.CalibrationNote;

        std::vector<Sample> samples;
        const long double t0 = RealtimeSeconds();
        for (;;) {
            const long double t = RealtimeSeconds() - t0;
            const long double offset = Offset(clock);
            samples.push_back({t, offset, offset});
            if (t >= duration) break;
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        state.counters["rate_ppm"] = SlopePpm(samples, &Sample::following, 0);
        state.counters["max_offset_us"] = static_cast<double>(LargestMagnitude(samples, &Sample::following) * 1e6L);
        state.counters["end_offset_us"] = static_cast<double>(samples.back().following * 1e6L);
        state.counters["seconds"] = static_cast<double>(samples.back().t);
        state.counters["calibrated_hz"] = static_cast<double>(clock.GetFrequencyCPU());
    }
    client.FreeUDP();
    if (!failed.empty()) state.SkipWithError(failed.c_str());
}

BENCHMARK(ClockRateAfterSntp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

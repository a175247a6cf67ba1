#include "liveview/band_workers.h"

#include <sched.h>

#include <algorithm>
#include <chrono>


namespace {

// How long a thread looks for bands before it sleeps: after a wake, long
// enough for the rest of a frame's read; after a band, long enough for the
// frame's next pass, short of the next frame.
constexpr auto kLookFor = std::chrono::microseconds(1000);
constexpr auto kLookAfterBand = std::chrono::microseconds(250);

// A thread looking for work gives its processor to anything else that
// waits for it (the frame's read among them).
void Pause() { std::this_thread::yield(); }

int ProcessorsToRunOn()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

} // namespace

BandWorkers::BandWorkers(int threads)
{
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

BandWorkers::~BandWorkers()
{
    stop_.store(true);
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_all();
    for (std::thread& t : threads_) t.join();
}

BandWorkers& BandWorkers::Shared()
{
    static BandWorkers workers(std::min(ProcessorsToRunOn() - 1, 3));
    return workers;
}

void BandWorkers::SetShape(int maxBands, long long leastBandPixels)
{
    maxBands_.store(std::max(maxBands, 0));
    leastBandPixels_.store(std::max(leastBandPixels, 1LL));
}

int BandWorkers::Bands(long long pixels) const
{
    const int most = maxBands_.load() > 0 ? maxBands_.load() : Threads() + 1;
    const long long worth = pixels / leastBandPixels_.load();
    return static_cast<int>(std::clamp<long long>(worth, 1, most));
}

bool BandWorkers::WorkBands()
{
    bool worked = false;
    std::uint64_t claim = claim_.load(std::memory_order_acquire);
    for (;;) {
        const auto next = static_cast<std::uint32_t>(claim);
        if (static_cast<int>(next) >= bands_.load(std::memory_order_acquire)) return worked;
        if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The band is ours: its run cannot end before it is done, so the
        // job is still this run's.
        (*job_)(static_cast<int>(next));
        worked = true;
        if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == bands_.load(std::memory_order_relaxed))
            done_.notify_one();
        claim = claim_.load(std::memory_order_acquire);
    }
}

void BandWorkers::Expect()
{
    if (threads_.empty()) return;
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_all();
}

void BandWorkers::Run(int bands, const std::function<void(int band)>& job)
{
    if (bands <= 0) return;
    std::unique_lock<std::mutex> lock(running_, std::try_to_lock);
    if (bands == 1 || threads_.empty() || !lock.owns_lock()) {
        for (int band = 0; band < bands; ++band) job(band);
        return;
    }
    // No band of the last run is open (all were done before it returned):
    // no thread reads the job or the count until the new run is out.
    job_ = &job;
    done_.store(0, std::memory_order_relaxed);
    bands_.store(0, std::memory_order_relaxed);
    const std::uint64_t run = (claim_.load(std::memory_order_relaxed) >> 32) + 1;
    claim_.store(run << 32, std::memory_order_release);
    bands_.store(bands, std::memory_order_release);
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_all();
    WorkBands();
    const auto until = std::chrono::steady_clock::now() + kLookFor;
    while (done_.load(std::memory_order_acquire) != bands && std::chrono::steady_clock::now() < until) Pause();
    for (int count = done_.load(std::memory_order_acquire); count != bands; count = done_.load(std::memory_order_acquire))
        done_.wait(count, std::memory_order_acquire);
    bands_.store(0, std::memory_order_release);
}

void BandWorkers::Work()
{
    std::uint32_t seen = signal_.load(std::memory_order_acquire);
    for (;;) {
        // Looks for bands for a while after each signal and each band.
        auto until = std::chrono::steady_clock::now() + kLookFor;
        for (;;) {
            if (stop_.load(std::memory_order_relaxed)) return;
            if (WorkBands()) until = std::chrono::steady_clock::now() + kLookAfterBand;
            const std::uint32_t now = signal_.load(std::memory_order_acquire);
            if (now != seen) {
                seen = now;
                until = std::chrono::steady_clock::now() + kLookFor;
            } else if (std::chrono::steady_clock::now() >= until) {
                break;
            }
            Pause();
        }
        signal_.wait(seen, std::memory_order_acquire);
        seen = signal_.load(std::memory_order_acquire);
    }
}

#pragma once
// BandWorkers: a few threads kept for the life of the program that share a
// focus frame's per-pixel passes (the histogram, the palette picture and
// its stretch, the colours of the paint) out in bands of rows. The caller
// takes bands too and returns when every band is done; each band's result
// is its own, so a pass gives the same result however many bands it is cut
// into and whoever works them.
//
// A frame takes three passes. Waking a sleeping thread costs tens of
// microseconds and on a loaded virtual machine at times far more, which is
// why a thread that has just finished a band looks for the next for a
// short while before it sleeps, why a frame's read wakes them ahead
// (Expect), why the caller takes the bands of a thread not yet up, and why
// small work is not cut at all.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BandWorkers {
public:
    // Below this many pixels a band costs less on the caller than a wake.
    static constexpr long long kLeastBandPixels = 100000;

    // `threads` beside the caller (0: the caller works every band).
    explicit BandWorkers(int threads);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    // The program's workers: one thread fewer than the processors this
    // process may run on, at most three (four bands at once with the
    // caller's), none on one processor. Started on first use.
    static BandWorkers& Shared();

    // How many bands `pixels` of per-pixel work are worth: one per thread
    // taking part, but none thinner than the least band's pixels (work too
    // small to pay for a wake stays on the caller).
    int Bands(long long pixels) const;

    // Runs job(band) for every band 0 .. bands - 1 and returns when all are
    // done; each band runs on the caller or on a thread that is up to take
    // it, the caller taking every band no thread took. One run at a time: a
    // second caller meanwhile works all of its bands itself.
    void Run(int bands, const std::function<void(int band)>& job);

    // Work comes soon (a frame's last lines are being read): the threads
    // wake now, so the first run finds them looking for it instead of
    // paying for their wake. Any thread may call it; it waits for nothing.
    void Expect();

    int Threads() const { return static_cast<int>(threads_.size()); }

    // How the work is cut (tests compare one band with many): at most
    // `maxBands` bands (0: one per thread taking part), none under
    // `leastBandPixels` pixels.
    void SetShape(int maxBands, long long leastBandPixels);

private:
    void Work();
    // Claims and works bands of the current run until none is left; false
    // when there was none to claim.
    bool WorkBands();

    std::vector<std::thread> threads_;
    std::mutex running_;
    // The current run and the next band to claim in it (high and low
    // halves): a band is claimed by moving this on, so a thread that wakes
    // late finds the bands taken (the caller works whatever no thread has
    // claimed) and never works a band of a run gone by.
    std::atomic<std::uint64_t> claim_{0};
    // Moves on with every run and every wake asked ahead; the threads sleep
    // on it.
    std::atomic<std::uint32_t> signal_{0};
    std::atomic<int> done_{0};
    std::atomic<bool> stop_{false};
    // Set before claim_ moves to the run, read after a band of it was
    // claimed (the run cannot end before that band is done).
    const std::function<void(int)>* job_ = nullptr;
    std::atomic<int> bands_{0};
    std::atomic<int> maxBands_{0};
    std::atomic<long long> leastBandPixels_{kLeastBandPixels};
};

// The rows [first, end) of band `band` of `bands` over `rows` rows.
inline void BandRows(int rows, int bands, int band, int& first, int& end)
{
    first = static_cast<int>(static_cast<long long>(rows) * band / bands);
    end = static_cast<int>(static_cast<long long>(rows) * (band + 1) / bands);
}

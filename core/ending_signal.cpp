/*
 * Holds one signal number in a lock-free atomic that a handler may store to, and builds the
 * signal's name when asked.
 */
#include "core/ending_signal.h"

#include <string.h>

#include <atomic>

namespace core {

namespace {

std::atomic<int> endingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

} // namespace

void SetEndingSignal(int signal) { endingSignal.store(signal, std::memory_order_relaxed); }

int EndingSignal() { return endingSignal.load(std::memory_order_relaxed); }

std::string EndingSignalName()
{
    // Read once, so the test and the lookup see the same number.
    const int signal = EndingSignal();
    const char* abbreviation = signal > 0 ? ::sigabbrev_np(signal) : nullptr;
    return abbreviation ? std::string("SIG") + abbreviation : std::string("a signal");
}

} // namespace core

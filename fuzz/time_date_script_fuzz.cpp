// Script texts and typed fields reaching the program clock through the time
// and date operations: ChangeMinutesAheadUT, ChangeMinutesAheadSystemTimer,
// SetFrequencyCPU and the set from typed fields. Input: lines of text; the
// first byte picks the operation. Nothing may crash, and a refused text
// must leave the clock as it was.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/change_time_and_date.h"
#include "core/number_format.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"

namespace {

// The clock as every input finds it, made once: making a clock measures
// the counter's frequency and sets up its stamp store, which costs far
// more than what an input does with it. Each input works on a copy, with
// the counter and the system clock back where they stood. The copy's
// stamp store stays empty (as when memory for it could not be had): these
// operations never reach it, and filling 100,000 stamps per input was
// what the target spent its time on.
struct World {
    static constexpr std::int64_t kStart = 100 * 1'024'000;
    platform::VirtualCounter counter{1'024'000, kStart};
    platform::FakeSystemClock system;
    std::unique_ptr<core::TimeDate> made;
    std::int64_t ticksAfter = 0;  // where the making left the counter

    World()
    {
        made = std::make_unique<core::TimeDate>(counter, system);
        made->SetFrequencyCPU(1'024'000);
        made->InitFromSystemTimer();
        made->SetStampCapacity(INT_MAX);
        ticksAfter = counter.Peek();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static platform::RecordingNotifier notifier;
    static platform::ScopedNotifier scope(notifier);
    static World world;
    world.counter.Set(world.ticksAfter);
    world.system = platform::FakeSystemClock();
    core::TimeDate clock(*world.made);
    core::ChangeTimeAndDate change(clock);

    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const long double jd = clock.GetReferenceJulianDay();
    bool taken = true;
    switch (data[0] % 5) {
    case 0: taken = change.ChangeMinutesAheadUT(text); break;
    case 1:
        clock.SetToUT();
        taken = change.ChangeMinutesAheadSystemTimer(text);
        break;
    case 2: taken = change.SetFrequencyCPU(text); break;
    default: {
        // Six fields and the minutes, separated by blanks.
        core::TypedTime typed;
        std::optional<int>* fields[] = {&typed.year, &typed.month, &typed.day,
                                        &typed.hour, &typed.minute, &typed.second};
        size_t at = 0;
        for (std::optional<int>* field : fields) {
            const size_t end = text.find(' ', at);
            const std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (auto v = core::TextToInt(part))
                *field = *v;
            at = end == std::string::npos ? text.size() : end + 1;
        }
        if (auto m = core::TextToFloat(text.substr(at)))
            typed.minutesAheadUT = *m;
        taken = change.SetClockFromEdits(typed).empty();
    }
    }
    if (!taken && clock.GetReferenceJulianDay() != jd)
        std::abort();
    notifier.Clear();
    return 0;
}

// The clock's settings file set/SettingsTime.ini on any bytes: a bad value
// is refused by name and takes its default, and the load still sets the
// clock from the system clock. Whatever the file held, the offsets stay
// within a day (no float-to-integer conversion overflows on the way) and
// the frequency and the line interval are usable numbers.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/program_clock.h"
#include "fuzz/fuzz_support.h"
#include "platform/counter.h"
#include "platform/system_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!fuzz::SilencedAndSmall(size))
        return 0;
    static fuzz::ScratchFile file;
    static platform::VirtualCounter counter{1'024'000};
    static platform::FakeSystemClock system;
    core::TimeDate clock(counter, system);
    clock.LoadSettings(file.Hold(data, size));
    const long double frequency = clock.GetFrequencyCPU();
    if (!std::isfinite(frequency) || frequency <= 0)
        std::abort();
    if (!(std::fabs(clock.GetMinutesAheadSystemTimer()) < 1440) || !(std::fabs(clock.GetMinutesAheadUT()) < 1440))
        std::abort();
    if (!std::isfinite(clock.GetLineInterval()))
        std::abort();
    return 0;
}

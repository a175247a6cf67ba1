// The time-stamp file loader on any bytes: the four header lines, the
// stamps that follow them, and the table the window shows of what was
// loaded.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/time_stamp_files.h"
#include "core/program_clock.h"
#include "fuzz/fuzz_support.h"
#include "platform/counter.h"
#include "platform/system_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile scratch;
    static platform::VirtualCounter counter{10'000'000, 1'000'000};
    static platform::FakeSystemClock system;
    static core::TimeDate* clock = [] {
        fuzz::Silence();
        auto* made = new core::TimeDate(counter, system);
        made->SetStampCapacity(1);  // the smallest store, so a reset is cheap
        return made;
    }();
    static const int capacity = clock->GetStampCapacity();
    // Each input starts from the same store.
    if (clock->GetStampCapacity() != capacity) clock->SetStampCapacity(1);
    clock->StampCount = 0;
    clock->ReadoutStampCount = 0;

    TTimeStampFiles stamps;
    stamps.TimeDate2a = clock;
    if (stamps.LoadRawData(scratch.Hold(data, size)) != 0) return 0;
    TTimeStampTableStyle style;
    style.ScaleFactor = 1000;
    stamps.TimeStampTable(style);
    return 0;
}

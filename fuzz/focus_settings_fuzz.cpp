// The fast-focus window's settings file (set\SettFocusForm.ini, seven
// little-endian ints) on any bytes, and the window's profile analysis on
// any 20 pixel values of a line (the spline, its sums and crossings, the
// displays' numbers and bars, drawn on no canvas).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "liveview/fast_focus.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile scratch;
    static TFastFocusDisplay* display = [] {
        fuzz::Silence();
        platform::SetProgramFolder("/nonexistent/tarvelo-fuzz");
        auto* d = new TFastFocusDisplay(nullptr);
        long double* now = new long double(0);
        d->CounterSeconds = [now] { return *now += 0.013L; };
        d->Init();
        return d;
    }();
    display->SettingsFileName = scratch.Hold(data, size);
    display->LoadSettings();
    // The bytes as 16-bit pixels, as the read-out widens them.
    int profile[TFastFocusDisplay::kProfileLength] = {};
    for (int i = 0; i < TFastFocusDisplay::kProfileLength && std::size_t(2 * i + 1) < size; ++i)
        profile[i] = data[2 * i] | (data[2 * i + 1] << 8);
    display->AnalyseProfile(profile);
    return 0;
}

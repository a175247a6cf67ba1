// The autoguider's test items (the main window's hidden test menu and the
// "Test" submenu of "Guiding"): the centroid of a fixed sub-frame, a chip
// dark, and the series of dark and short-image subtractions. They save their
// files and draw their images whatever SaveImages and ViewImages say.

#include <functional>

#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "liveview/guide1.h"

namespace {

// The fixed place of the test sub-frame on the tracking chip.
constexpr int kTestPixelStart = 110;
// TestCentroid and TestDarkSubtractSeries both take their position from this pair, so a change
// here moves the sub-frame of both.
constexpr int kTestLine = 80;

std::string Fixed2(long double v)
{
    return core::FormatFixed(v, 18, 2);
}

} // namespace

// Takes up to thirty images in one primed readout and measures only the last four, 27 to 30.
// TestDarkSubtract runs it too, with the chip dark subtraction switched on beforehand.
void TGuide1::TestCentroid()
{
    SubFrame.SetWidth_Height(30, 30);
    SubFrame.SetReadoutParameters(1, 0, 1, kTestPixelStart, kTestLine, 0.1L);
    SubFrame.ArmEscBreak();
    SubFrame.PrimeReadout();
    for (int i = 1; i <= 30; ++i) {
        SubFrame.TakeImage();
        // A stop leaves the loop but not the method, so EndReadout still follows PrimeReadout.
        if (core::StopFlag)
            break;
        SubFrame.SetDisplayPosition(2, 2);
        SubFrame.Display();
        if (i < 27)
            continue;
        Real xUm, yUm, xPx, yPx;
        SubFrame.MeasureStar(xUm, yUm, xPx, yPx);
        core::ShowMessage(" Centroid x" + Fixed2(xUm) + " y" + Fixed2(yUm));
        // The search for the brightest pixel and the file are done once, on the first measured
        // image.
        if (i == 27) {
            int col, line;
            SubFrame.FindMaxPixelOnChip(col, line);
            core::ShowMessage(" Max pixel value, position:  x" + core::FormatInt(col) + " y" + core::FormatInt(line));
            if (!SubFrame.GetSubtractChipDark())
                SubFrame.SaveFits("GuidingImageTest.fit");
        }
    }
    SubFrame.EndReadout();
}

void TGuide1::TestDarkFrame()
{
    InitVariables();
    SubFrame.TakeLongDarkWholeCCD();
    SubFrame.SaveFits("DarkFrame2.fit");
    core::ShowMessage("Ready");
}

// The flag has to be set before TestCentroid runs: it also keeps that method from writing
// GuidingImageTest.fit. The file saved here holds the last image taken, the thirtieth unless the
// run was stopped.
void TGuide1::TestDarkSubtract()
{
    SubFrame.SetSubtractChipDark(1);
    TestCentroid();
    SubFrame.SaveFits("GuidingImageTestDarksubtract.fit");
    SubFrame.SetSubtractChipDark(0);
    core::ShowMessage("Ready");
}

// Runs a table of steps whose order matters: a step that sets no subtraction flag works with what
// the steps before it left. The fifth and the last step, for example, only take an image and rely
// on the flags already being on.
void TGuide1::TestDarkSubtractSeries()
{
    InitVariables();
    SubFrame.SetPixelStart(kTestPixelStart);
    SubFrame.SetYStart(kTestLine);
    SubFrame.BuildDriverParameters();
    auto show = [this](const char* name, int x, int y) {
        SubFrame.SaveFits(name);
        SubFrame.SetDisplayPosition(x, y);
        SubFrame.Display();
    };
    // A dark is never taken with a dark subtracted from it.
    auto dark = [this](bool longDark, const char* name) {
        // The flag is remembered and put back, not simply switched on: the long dark is taken with
        // it off, the short dark with it on, and the step after the short dark needs it still on.
        const int subtract = SubFrame.GetSubtractChipDark();
        SubFrame.SetSubtractChipDark(0);
        if (longDark)
            SubFrame.TakeLongDarkWholeCCD();
        else
            SubFrame.TakeShortDarkWholeCCD();
        SubFrame.SetSubtractChipDark(subtract);
        SubFrame.SaveFits(name);
        // The driver parameters are built again after the whole-chip exposure, before the next
        // step takes a sub-frame image.
        SubFrame.BuildDriverParameters();
    };
    const std::function<void()> steps[] = {
        [&] { SubFrame.SetSubtractChipDark(0); SubFrame.SetSubtractShortImage(0); SubFrame.TakeImage(); show("GI_Raw4.fit", 40, 10); },
        [&] { dark(true, "DF4.fit"); },
        [&] { SubFrame.SetSubtractChipDark(1); SubFrame.TakeImage(); show("GI_DS_A4.fit", 40, 10); },
        [&] { dark(false, "DFS4.fit"); },
        [&] { SubFrame.TakeImage(); show("GI_DS_B4.fit", 40, 10); },
        [&] { SubFrame.SetSubtractChipDark(0); SubFrame.TakeShortImage(); show("GIS4.fit", 2, 2); },
        [&] { SubFrame.SetSubtractChipDark(1); SubFrame.SetSubtractShortImage(1); SubFrame.TakeImage(); show("GI_DS_S__4.fit", 60, 10); },
        [&] { SubFrame.TakeShortImage(); show("GI_S_DS_4.fit", 2, 2); },
        [&] { SubFrame.TakeImage(); show("GI_DS_SS4.fit", 40, 10); },
    };
    // The stop flag is looked at between steps, so a step under way still writes its file.
    for (const auto& step : steps) {
        if (core::StopFlag)
            break;
        step();
    }
    // Reached after a stop as well, so neither subtraction stays on for later images.
    SubFrame.SetSubtractChipDark(0);
    SubFrame.SetSubtractShortImage(0);
    core::ShowMessage("Ready");
}

void TGuide1::Test5()
{
}

void TGuide1::TestA()
{
    core::ShowMessage("Not implemented yet");
}

void TGuide1::TestB()
{
    core::ShowMessage("Not implemented yet");
}

void TGuide1::TestC()
{
    core::ShowMessage("Not implemented yet");
}

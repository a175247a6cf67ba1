#include "app/guide_menu.h"

#include <cmath>
#include <optional>

#include "app/frame_reader.h"
#include "app/image_run.h"
#include "platform/main_thread.h"
#include "core/caller.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "liveview/guide1.h"

namespace {

constexpr const char* kTimer10Trace = "TForm_CCD_control::Timer10Timer(TObject *Sender)";

// A number typed into an input box, '.' the decimal separator. A text that
// is no number is reported as the run-time's conversion error would be, and
// nothing is moved.
std::optional<long double> AskReal(const std::string& caption, const std::string& prompt, const std::string& value)
{
    const std::string text = core::InputBox(caption, prompt, value);
    if (auto number = core::TextToFloat(text); number && std::isfinite(*number))
        return number;
    core::ShowMessage("'" + text + "' is not a valid floating point value");
    return std::nullopt;
}

std::optional<int> AskInt(const std::string& caption, const std::string& prompt, const std::string& value)
{
    const std::string text = core::InputBox(caption, prompt, value);
    if (auto number = core::TextToInt(text))
        return *number;
    core::ShowMessage("'" + text + "' is not a valid integer value");
    return std::nullopt;
}

// A drift scan's guide star is searched from two thirds of the guide chip's
// height upwards: stars drift towards its first rows, so one found there
// stays longest.
void SetDriftScanSearchWindow(TGuide1& guide)
{
    guide.SubFrame.SetSearchRowMin(static_cast<int>(guide::RoundHalfEven(guide.SubFrame.ChipHeight() * 2.0L / 3)));
}

} // namespace

TGuideMenu::TGuideMenu(TGuide1& guide, TSetting& settings, std::int32_t& driftGuidingInitialised)
    : Guide(guide), Settings(settings), DriftGuidingInitialised(driftGuidingInitialised)
{
}

int TGuideMenu::GuideTimerInterval(long double exposureSeconds)
{
    if (exposureSeconds > 1)
        return static_cast<int>(guide::RoundHalfEven(exposureSeconds * 1000 + 2000));
    return 3000;
}

bool TGuideMenu::ReadFrames(std::function<void()> steps, std::function<void()> after)
{
    if (StartFrameRead(std::move(steps), std::move(after)))
        return true;
    // Another live view's frame has the camera.
    core::ShowNotice(kImageRunningText);
    return false;
}

void TGuideMenu::WaitReady(std::function<void()> steps)
{
    if (Hooks.Popup)
        Hooks.Popup(" Wait ");
    core::StopFlag = 0;
    ReadFrames(std::move(steps), [this] {
        if (Hooks.Popup)
            Hooks.Popup(" Ready ");
    });
}

void TGuideMenu::StartTimer(int intervalMs)
{
    if (Hooks.SetTimer10)
        Hooks.SetTimer10(true, intervalMs);
    core::StopFlag = 0;
    if (Hooks.SetChecked)
        Hooks.SetChecked("StartGuiding1", true);
    if (Hooks.ShowLabel23)
        Hooks.ShowLabel23(true);
}

void TGuideMenu::StopGuideTimer()
{
    if (Hooks.SetTimer10)
        Hooks.SetTimer10(false, -1);
    if (Hooks.SetChecked)
        Hooks.SetChecked("StartGuiding1", false);
    if (Hooks.ShowLabel23)
        Hooks.ShowLabel23(false);
}

bool TGuideMenu::Toggle(const std::string& item)
{
    const bool on = !(Hooks.IsChecked && Hooks.IsChecked(item));
    if (Hooks.SetChecked)
        Hooks.SetChecked(item, on);
    return on;
}

void TGuideMenu::Guiding1Click()
{
    if (!core::ScriptAsks() && core::SettingsChecked == 0) {
        core::ShowMessage("        Check Settings First     \n\n then start image again \n ");
        if (Hooks.OpenSettings)
            Hooks.OpenSettings();
    }
}

void TGuideMenu::InitGuiding1Click()
{
    WaitReady([this] {
        Guide.TakeDarkFrames();
        Guide.Calibrate();
        Guide.CentreSubFrame();
        Guide.CopyMatrixToSettings();
    });
}

void TGuideMenu::StartGuiding1Click()
{
    StartTimer(GuideTimerInterval(Settings.ExposureTimePerSubArray_Guiding));
}

void TGuideMenu::StopGuiding1Click()
{
    StopGuideTimer();
}

void TGuideMenu::ViewLogFiles1Click()
{
    Guide.SaveLogFiles();
    Guide.ViewLogFiles();
}

void TGuideMenu::InitGuidingforZivorOrod1Click()
{
    WaitReady([this] {
        Guide.Calibrate();
        Guide.InitVariables();
        if (!Guide.GuideDarksTaken)
            Guide.TakeDarkFrames();
        SetDriftScanSearchWindow(Guide);
        Guide.SearchGuideStarWithDarks();
        Guide.InitGuiding();
        DriftGuidingInitialised = 1;
    });
}

void TGuideMenu::TakeDarkFrames2Click()
{
    core::StopFlag = 0;
    ReadFrames([this] { Guide.InitVariables(); });
}

void TGuideMenu::TakeDarkFrames1Click()
{
    WaitReady([this] {
        Guide.InitVariables();
        Guide.TakeDarkFrames();
    });
}

void TGuideMenu::TakeFlatFrames1Click()
{
    WaitReady([this] {
        Guide.InitVariables();
        Guide.TakeFlatFrames();
    });
}

void TGuideMenu::TakeDarkFramesforGuideStarSearch1Click()
{
    WaitReady([this] {
        Guide.InitVariables();
        Guide.TakeSearchDarkFrames();
    });
}

void TGuideMenu::SearchGuideStar1Click()
{
    WaitReady([this] { Guide.SearchGuideStar(); });
}

void TGuideMenu::InitGuiding2Click()
{
    WaitReady([this] { Guide.InitGuiding(); });
}

void TGuideMenu::Calibrate1Click()
{
    WaitReady([this] { Guide.Calibrate(); });
}

void TGuideMenu::StartGuiding2Click()
{
    StartTimer(-1);
}

void TGuideMenu::SearchGuideStarforZivorOrod1Click()
{
    WaitReady([this] {
        SetDriftScanSearchWindow(Guide);
        Guide.SearchGuideStarWithDarks();
    });
}

void TGuideMenu::InitGuidingforZivorOrod2Click()
{
    WaitReady([this] {
        Guide.InitGuiding();
        DriftGuidingInitialised = 1;
    });
}

void TGuideMenu::Guideonce1Click()
{
    core::StopFlag = 0;
    ReadFrames([this] { Guide.GuideOnce(); });
}

void TGuideMenu::Guide100timestest1Click()
{
    core::StopFlag = 0;
    ReadFrames(
        [this] {
            for (int i = 0; i < 100; ++i)
                Guide.GuideOnce();
        },
        [] { core::ShowMessage("Ready"); });
}

void TGuideMenu::Changeexposuretime1Click()
{
    const auto value = AskReal("Change Exposure Time", "New Exposure Time in sec", "0.8");
    if (!value)
        return;
    Settings.ExposureTimePerSubArray_Guiding = *value;
    Guide.SubFrame.SetExposure(*value);
}

void TGuideMenu::Pixeldiff1Click()
{
    const auto x = AskInt("Go pixels in x direction", "x", "10");
    if (!x)
        return;
    const auto y = AskInt("Go pixels in y direction", "y", "10");
    if (!y)
        return;
    Guide.GotoPixelDiff(*x, *y);
}

void TGuideMenu::GotoRaDec1Click()
{
    core::ShowMessage(" Set the current Dec in \"Settings\" \n  and Ra in \"Settings - Informations: \" \n - "
                      "\"Right Ascension (Standard / Stare mode image)\"  ");
    const auto ra = AskReal("Goto Ra, decimal degree", "Ra", "10.0");
    if (!ra)
        return;
    const auto dec = AskReal("Goto Dec, decimal degree", "Dec", "20.0");
    if (!dec)
        return;
    Guide.GotoRaDec(*ra, *dec);
}

void TGuideMenu::Pulse(int regardBacklash)
{
    const auto x = AskReal("Puls out in sec, x direction ", "x-dir", "1.0");
    if (!x)
        return;
    const auto y = AskReal("Puls out in sec, y direction ", "y-dir", "1.0");
    if (!y)
        return;
    const std::int32_t kept = Guide.RegardBacklash;
    Guide.RegardBacklash = regardBacklash;
    Guide.PulseOut(*x, *y);
    Guide.RegardBacklash = kept;
}

void TGuideMenu::Pulsout1Click()
{
    Pulse(0);
}

void TGuideMenu::Pulsoutcompensatebacklash1Click()
{
    Pulse(1);
}

void TGuideMenu::SaveImagestotestguiding1Click()
{
    Guide.SaveImages = Guide.SaveImages ? 0 : 1;
    if (Hooks.SetChecked)
        Hooks.SetChecked("SaveImagestotestguiding1", Guide.SaveImages != 0);
}

void TGuideMenu::SaveImagesShowHelpFileNames1Click()
{
    Guide.ShowImageFileNames();
}

void TGuideMenu::ViewImages1Click()
{
    Guide.ViewImages = Guide.ViewImages ? 0 : 1;
    if (Hooks.SetChecked)
        Hooks.SetChecked("ViewImages1", Guide.ViewImages != 0);
}

void TGuideMenu::DrawdirectonScreen1Click()
{
    const bool on = Toggle("DrawdirectonScreen1");
    Guide.SetDrawDirectOnScreen(on ? 1 : 0);
}

void TGuideMenu::TestOnly1Click()
{
    Guide.TestOnly = Guide.TestOnly ? 0 : 1;
    if (Hooks.SetChecked)
        Hooks.SetChecked("TestOnly1", Guide.TestOnly != 0);
}

void TGuideMenu::UseVirtualTestCamera1Click()
{
    Guide.SubFrame.Simulate = Guide.SubFrame.Simulate ? 0 : 1;
    if (Hooks.SetChecked)
        Hooks.SetChecked("UseVirtualTestCamera1", Guide.SubFrame.Simulate != 0);
}

void TGuideMenu::TestA1Click()
{
    core::StopFlag = 0;
    ReadFrames([this] { Guide.TestA(); });
}

void TGuideMenu::TestB1Click()
{
    core::StopFlag = 0;
    ReadFrames([this] { Guide.TestB(); });
}

void TGuideMenu::TestC1Click()
{
    core::StopFlag = 0;
    ReadFrames([this] { Guide.TestC(); });
}

void TGuideMenu::Test1Guiding1Click()
{
    if (Hooks.ShowControlImage)
        Hooks.ShowControlImage(true);
    ReadFrames([this] { Guide.TestCentroid(); });
}

void TGuideMenu::Test2Guiding1Click()
{
    if (Hooks.ShowControlImage)
        Hooks.ShowControlImage(false);
    ReadFrames([this] { Guide.TestDarkFrame(); });
}

void TGuideMenu::Test3Guiding1Click()
{
    ReadFrames([this] { Guide.TestDarkSubtract(); });
}

void TGuideMenu::Test4Guiding1Click()
{
    ReadFrames([this] { Guide.TestDarkSubtractSeries(); });
}

void TGuideMenu::Test5Guiding1Click()
{
    ReadFrames([this] { Guide.Test5(); });
}

void TGuideMenu::Timer10Timer()
{
    if (Hooks.ProcessMessages)
        Hooks.ProcessMessages();
    if (Hooks.Trace)
        Hooks.Trace(kTimer10Trace);
    if (core::StopFlag) {
        StopGuideTimer();
        return;
    }
    // A tick that comes while a cycle runs (its frames are read on the
    // read-out thread) does nothing; nor one while an image owns the camera.
    if (GuideTimerBusy || ImageReadoutRunning())
        return;
    GuideTimerBusy = 1;
    if (!StartFrameRead([this] { Guide.GuideOnce(); }, [this] { GuideTimerBusy = 0; }))
        GuideTimerBusy = 0;
}

// ---- the drift scan's guider --------------------------------------------------

// A drift scan reads the guider's frames on its own read-out thread, with
// the camera it owns: a held main thread holds no guide frame and no
// correction. What the guider shows is handed to the windows (TSubFrameG);
// only the timer of the windows is stopped on the main thread.

void TGuideDriftGuider::StopGuideTimer()
{
    platform::AnswerOnMain([&] {
        Menu.StopGuideTimer();
    });
}

void TGuideDriftGuider::InitVariables()
{
    Guide.InitVariables();
    // Loading the settings opens the search window down to a quarter of the
    // chip; the scan's own searches keep to the rows where stars enter the
    // guide chip, as "Search Guide Star for Drift Scan" does. A star found
    // lower leaves the chip within a few dozen lines, and the search for
    // the next one inside the line loop holds the read-out for seconds
    // while the sky drifts on: every star on the imaging chip then shows
    // twice.
    SetDriftScanSearchWindow(Guide);
}

void TGuideDriftGuider::SearchGuideStar() { Guide.SearchGuideStar(); }

void TGuideDriftGuider::InitGuiding() { Guide.InitGuiding(); }

void TGuideDriftGuider::TakeSearchDarkFrames() { Guide.TakeSearchDarkFrames(); }

int TGuideDriftGuider::SearchDarksTaken() const { return Guide.SearchDarksTaken; }

void TGuideDriftGuider::ShiftReferenceAndPulse() { Guide.ShiftReferenceAndPulse(); }

void TGuideDriftGuider::ShiftReference() { Guide.ShiftReference(); }

void TGuideDriftGuider::GuideOnce() { Guide.GuideOnce(); }

long double TGuideDriftGuider::GetGain() const { return Guide.Gain; }

void TGuideDriftGuider::SetGain(long double gain) { Guide.Gain = gain; }

int TGuideDriftGuider::StarYPx() const { return static_cast<int>(guide::RoundHalfEven(Guide.StarYPx)); }

int TGuideDriftGuider::SubFrameHeight() const { return Guide.SubFrame.GetHeight(); }

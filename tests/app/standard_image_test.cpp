// The standard image on the simulated camera in fast mode: the exposure's
// timers and clock wait, the read-out of the whole chip, stop, Esc, series,
// guiding pause and the faults mended on every way out.

#include "tests/app/drift_scan_fixture.h"

#include <sys/resource.h>

#include <csignal>
#include <map>

#include "imagefiles/header_rewrite.h"
#include "app/esc_watcher.h"
#include "app/standard_image.h"
#include "core/script_host.h"
#include "camera/driver_commands.h"
#include "camera/temperature.h"

namespace {

class StandardImageTest : public DriftScanFixture {
protected:
    void SetUp() override
    {
        DriftScanFixture::SetUp();
        settings->ReadoutRows = kChipRows;
        settings->UseFit = 0;
        settings->ExposureTimeStandardImage = 2.5L;
        image = std::make_unique<TStandardImage>(*settings, *clock, info, *frame, stamps);
        image->CameraType = sbig::kCameraSt7;
        image->Hooks.RunScriptEvent = [this](const std::string& e) { events.push_back(e); };
        image->Hooks.ScanEnded = [this] { ++ended; };
        image->Window.SetLabel = [this](const std::string& n, const std::string& t) { labels[n] = t; };
        image->Window.SetVisible = [this](const std::string& n, bool v) { visible[n] = v; };
        image->Window.ContinueScript = [this] { ++continued; };
        // The images start from a script line, which waits for their end.
        core::InstallScriptHost(&lineHost);
    }
    void TearDown() override
    {
        core::InstallScriptHost(nullptr);
        image.reset();
        DriftScanFixture::TearDown();
    }

    // The exposure's timer fires after its interval.
    void FireTimer4()
    {
        ASSERT_TRUE(image->Timer4Enabled);
        counter.AdvanceSeconds(image->Timer4Interval / 1000.0L);
        image->Timer4Timer();
    }

    long Rows() const { return (FileSize(ImageName()) - 2048) / (2 * kWidth); }

    // A host whose script line is running.
    struct LineHost final : core::ScriptHost {
        bool IsPresent() const override { return true; }
        bool LoadAndRunCommandFile(const std::string&) override { return false; }
        void ContinueRunLoop() override {}
        int EventEnabled(const std::string&) override { return 0; }
        std::string EvaluateToText(const std::string&) override { return ""; }
        void ShowInterpreterWindow() override {}
        bool LineRunning() const override { return true; }
    } lineHost;
    std::unique_ptr<TStandardImage> image;
    std::map<std::string, std::string> labels;
    std::map<std::string, bool> visible;
    int ended = 0;
    int continued = 0;
};

TEST_F(StandardImageTest, TimedExposureEndsOnTheClockAndReadsTheWholeChip)
{
    image->TakeStandardImage1Click();
    EXPECT_EQ(image->Timer4Interval, 1200);
    EXPECT_TRUE(image->Timer8Enabled);
    EXPECT_EQ(labels["Label3"], " Standard image is in progress ");
    EXPECT_TRUE(visible["Button16"]);
    EXPECT_TRUE(visible["Button29"]);
    EXPECT_EQ(ImageInProgress, 1);
    EXPECT_EQ(image->LastExposureHundredths, 250);

    FireTimer4();
    // Fired at 1.2 s, the clock waited the remaining 1.3 s.
    EXPECT_NEAR(static_cast<double>(settings->ExposureTimeStandardImage_Is), 2.5, 1e-3);
    EXPECT_FALSE(image->Timer4Enabled);
    EXPECT_FALSE(image->Timer8Enabled);
    EXPECT_EQ(settings->NumberOfLines_AreRead_Standard, kChipRows);
    EXPECT_EQ(Rows(), kChipRows);
    TFileInfo written;
    written.SetQuiet(1);
    ASSERT_EQ(written.ReadFileInfo(ImageName()), 0);
    EXPECT_EQ(written.GetHeight(), kChipRows);
    EXPECT_EQ(image->LastResult, "    Image complete 40 Lines stored ");
    EXPECT_EQ(events, (std::vector<std::string>{"StartImage", "StartStandardImage", "EndImage", "EndStandardImage"}));
    EXPECT_EQ(labels["Label3"], "-");
    EXPECT_EQ(labels["Label4"], "-");
    EXPECT_FALSE(visible["Button16"]);
    EXPECT_EQ(ImageInProgress, 0);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(continued, 1);  // a waiting script goes on
    // No stamp files for a standard image.
    EXPECT_FALSE(Exists(ImageName().substr(0, ImageName().size() - 4) + ".tsf"));
}

// The file of a stare grows beside its name from the exposure's start: its
// header is this image's then already, in either format, never the exposure
// the image before it measured; the name is the end's to give.
TEST_F(StandardImageTest, TheStartHeaderNamesThisImagesExposureNotThePreviousOnes)
{
    for (const int fits : {0, 1}) {
        SCOPED_TRACE(fits);
        settings->UseFit = fits;
        settings->ExposureTimeStandardImage = 2.5L;
        image->TakeStandardImage1Click();
        FireTimer4();
        ASSERT_NEAR(static_cast<double>(settings->ExposureTimeStandardImage_Is), 2.5, 1e-3);

        settings->ExposureTimeStandardImage = 7.0L;
        image->TakeStandardImage1Click();
        ASSERT_TRUE(image->Timer4Enabled);
        TFileInfo started;
        started.SetQuiet(1);
        EXPECT_FALSE(Exists(ImageName()));
        ASSERT_EQ(started.ReadFileInfo(GrowingFileName(ImageName())), 0);
        EXPECT_EQ(started.GetExposure(), 700);
        FireTimer4();
        TFileInfo ended;
        ended.SetQuiet(1);
        ASSERT_EQ(ended.ReadFileInfo(ImageName()), 0);
        EXPECT_EQ(ended.GetExposure(), 700);
    }
}

// The script goes on once the image has ended and released its state (so
// its next image is not refused), and once only for a whole series.
TEST_F(StandardImageTest, TheScriptGoesOnOnlyAfterTheImageHasEnded)
{
    std::vector<int> inProgressAtContinue;
    image->Window.ContinueScript = [&] { inProgressAtContinue.push_back(ImageInProgress); };
    image->TakeStandardImage1Click();
    FireTimer4();
    EXPECT_EQ(inProgressAtContinue, std::vector<int>{0});

    inProgressAtContinue.clear();
    settings->AutoGrabNumberOfImages = 3;
    image->TakeStandardImage1Click();
    FireTimer4();
    FireTimer4();
    EXPECT_TRUE(inProgressAtContinue.empty());
    FireTimer4();
    EXPECT_EQ(inProgressAtContinue, std::vector<int>{0});
}

// A stop asked for from outside the window (a signal ending the session)
// ends a long exposure at the countdown's next tick.
TEST_F(StandardImageTest, AStopFromOutsideEndsTheExposureAtTheNextTick)
{
    settings->ExposureTimeStandardImage = 600;
    image->TakeStandardImage1Click();
    counter.AdvanceSeconds(2.0L);
    image->Timer8Timer();
    EXPECT_TRUE(image->Timer4Enabled);
    core::StopFlag = 1;
    image->Timer8Timer();
    EXPECT_FALSE(image->Timer4Enabled);
    EXPECT_LT(settings->ExposureTimeStandardImage_Is, 10.0L);
    EXPECT_EQ(ImageInProgress, 0);
    EXPECT_EQ(ended, 1);
    EXPECT_NE(image->LastResult.find("Image stopped"), std::string::npos) << image->LastResult;
    // As the Stop button does: the whole chip is read and stored, then the
    // stop goes on to end the session.
    EXPECT_EQ(Rows(), kChipRows);
    EXPECT_EQ(core::StopFlag, 1);
}

// The same for the synchronous form, whose wait runs inside its handler.
TEST_F(StandardImageTest, AStopFromOutsideEndsTheSyncExposureWithTheWholeChipRead)
{
    settings->ExposureTimeStandardImage = 600;
    int turns = 0;
    image->Hooks.ProcessMessages = [&] {
        if (++turns == 3)
            core::StopFlag = 1;
        counter.AdvanceSeconds(0.1L);
    };
    image->TakeStandardImageSync();
    EXPECT_LT(settings->ExposureTimeStandardImage_Is, 10.0L);
    EXPECT_EQ(Rows(), kChipRows);
    EXPECT_EQ(core::StopFlag, 1);
    EXPECT_EQ(ImageInProgress, 0);
}

// A signal while the chip is read: the read goes on to the chip's end (the
// image is whole); Esc or a stop button still end it where it is.
TEST_F(StandardImageTest, ASignalDuringTheReadOutReadsTheChipToItsEnd)
{
    for (const bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "signal" : "stop");
        settings->ExposureTimeStandardImage = 0.1L;
        settings->EnableBreak = 1;
        int lines = 0;
        // The first turn ends the exposure; the later ones come between lines.
        image->Hooks.ProcessMessages = [&] {
            counter.AdvanceSeconds(1.0L);
            if (++lines == 5) {
                core::SetSessionEnding(bySignal);
                core::StopFlag = 1;
            }
        };
        image->TakeStandardImageSync();
        core::SetSessionEnding(false);
        EXPECT_EQ(ImageInProgress, 0);
        if (bySignal)
            EXPECT_EQ(Rows(), kChipRows);
        else
            EXPECT_LT(Rows(), kChipRows);
        core::StopFlag = 0;
    }
}

TEST_F(StandardImageTest, ShortExposuresFireAtOnceAndAskTheirHundredths)
{
    struct Case {
        long double exposure;
        int interval;
        long hundredths;
    };
    for (const Case c : {Case{0.5L, 1, 50}, Case{0.05L, 1, 5}, Case{1.0L, 200, 100}}) {
        settings->ExposureTimeStandardImage = c.exposure;
        image->TakeStandardImage1Click();
        EXPECT_EQ(image->Timer4Interval, c.interval) << static_cast<double>(c.exposure);
        // The driver layer raises what is below its minimum of 12.
        EXPECT_EQ(image->LastExposureHundredths, c.hundredths);
        FireTimer4();
        EXPECT_GE(settings->ExposureTimeStandardImage_Is, c.exposure - 1e-6L);
    }
    EXPECT_EQ(std::max<uint32_t>(5, kMinimalExposure), 12u);
}

TEST_F(StandardImageTest, StopEndsTheExposureAtOnceAndReadsTheChip)
{
    image->TakeStandardImage1Click();
    counter.AdvanceSeconds(0.3L);
    image->Button16Click();
    EXPECT_LT(settings->ExposureTimeStandardImage_Is, 0.5L);
    EXPECT_EQ(settings->NumberOfLines_AreRead_Standard, kChipRows);
    EXPECT_EQ(image->LastResult, "    Image stopped 40 Lines stored ");
    EXPECT_EQ(core::StopFlag, 1);
    EXPECT_EQ(ImageInProgress, 0);
}

TEST_F(StandardImageTest, EscDuringTheExposureEndsItAsACompleteImage)
{
    image->TakeStandardImage1Click();
    counter.AdvanceSeconds(0.3L);
    core::StopFlag = 1;  // what Esc sets first
    EXPECT_TRUE(image->EndExposureByEsc());
    EXPECT_EQ(core::StopFlag, 0);
    EXPECT_EQ(image->LastResult, "    Image complete 40 Lines stored ");
    EXPECT_EQ(Rows(), kChipRows);
    EXPECT_FALSE(image->EndExposureByEsc());  // nothing runs any more
}

// Taken by hand, an image ended with Esc shows one box that says how it
// ended, not a narrow " Ready " box before it.
TEST_F(StandardImageTest, AnImageEndedByEscByHandShowsOneBox)
{
    // By hand: no line runs, the user's setting is not quiet, the name is
    // asked.
    core::InstallScriptHost(nullptr);
    core::InterpreterActive = 0;
    notifier.QueueFile(folder + "by_hand.st7");
    TEscBreak esc;
    image->EscBreak = &esc;
    image->TakeStandardImage1Click();
    ASSERT_TRUE(image->Timer4Enabled);
    counter.AdvanceSeconds(0.3L);
    esc.Count = 1;  // Esc was pressed
    notifier.Clear();
    core::StopFlag = 1;
    EXPECT_TRUE(image->EndExposureByEsc());
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{"    Image complete 40 Lines stored "});
    image->EscBreak = nullptr;
}

TEST_F(StandardImageTest, SeriesOfThreeRunsOnTheTimerAndAStopEndsIt)
{
    settings->AutoGrabNumberOfImages = 3;
    image->TakeStandardImage1Click();
    FireTimer4();
    FireTimer4();
    FireTimer4();
    EXPECT_EQ(settings->AutoGrabNumberOfImagesAreTaken, 3);
    EXPECT_FALSE(image->Timer4Enabled);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ImageInProgress, 0);
    int ends = 0;
    for (const auto& e : events) ends += e == "EndStandardImage";
    EXPECT_EQ(ends, 3);

    events.clear();
    image->TakeStandardImage1Click();
    FireTimer4();
    image->Button16Click();  // the second exposure is stopped
    EXPECT_EQ(settings->AutoGrabNumberOfImagesAreTaken, 1);
    EXPECT_FALSE(image->Timer4Enabled);
    EXPECT_EQ(image->ImagesEnded, 5);
    EXPECT_EQ(ImageInProgress, 0);
}

TEST_F(StandardImageTest, NoControlImageDrawsNothingAndGuidingPausesOverTheReadOut)
{
    settings->ViewControlImageNegative = -1;
    int controlStarts = 0;
    image->Hooks.StartControlImage = [&] { ++controlStarts; };
    bool guiding = true;
    std::vector<bool> guidingSwitches;
    image->Window.GuidingTimerEnabled = [&] { return guiding; };
    image->Window.SetGuidingTimer = [&](bool on) {
        guiding = on;
        guidingSwitches.push_back(on);
    };
    image->TakeStandardImage1Click();
    FireTimer4();
    EXPECT_EQ(controlStarts, 0);
    EXPECT_EQ(guidingSwitches, (std::vector<bool>{false, true}));
    EXPECT_EQ(ShutterOpen, 1);  // opened again for guiding
    EXPECT_EQ(labels["Label2"], "Shutter is open");
}

TEST_F(StandardImageTest, SyncFormWaitsInsideTheHandler)
{
    settings->ExposureTimeStandardImage = 0.7L;
    int turns = 0;
    image->Hooks.ProcessMessages = [&] {
        ++turns;
        counter.AdvanceSeconds(0.1L);
    };
    image->TakeStandardImageSync();
    EXPECT_GE(turns, 6);
    EXPECT_FALSE(image->Timer4Enabled);
    EXPECT_NEAR(static_cast<double>(settings->ExposureTimeStandardImage_Is), 0.7, 0.11);
    EXPECT_EQ(Rows(), kChipRows);
    EXPECT_EQ(continued, 0);  // the script simply goes on
    EXPECT_EQ(ImageInProgress, 0);
}

// A series of the synchronous form is taken inside the handler, every
// exposure waited for there: nothing of it is left on a timer to run after
// the line that took it has ended.
TEST_F(StandardImageTest, ASyncSeriesEndsWithItsLastImageInsideTheHandler)
{
    settings->ExposureTimeStandardImage = 0.2L;
    settings->AutoGrabNumberOfImages = 3;
    image->Hooks.ProcessMessages = [&] { counter.AdvanceSeconds(0.1L); };
    image->TakeStandardImageSync();
    EXPECT_EQ(settings->AutoGrabNumberOfImagesAreTaken, 3);
    int ends = 0;
    for (const auto& e : events) ends += e == "EndStandardImage";
    EXPECT_EQ(ends, 3);
    EXPECT_FALSE(image->Timer4Enabled);
    EXPECT_EQ(ImageInProgress, 0);
}

// A camera that refuses to start the exposure leaves no image of that
// exposure: the chip is read, and the image ends as not whole, saying why,
// its header claiming no exposure.
TEST_F(StandardImageTest, AnExposureTheCameraDidNotStartIsNoWholeImage)
{
    settings->ExposureTimeStandardImage = 0.2L;
    image->Hooks.ProcessMessages = [&] { counter.AdvanceSeconds(0.1L); };
    FailAt(sbig::CC_START_EXPOSURE, 1);
    image->TakeStandardImageSync();
    EXPECT_NE(image->StoppedAt.find("the camera did not start the exposure"), std::string::npos) << image->StoppedAt;
    // Its header and .ini claim no exposure.
    EXPECT_EQ(settings->ExposureTimeStandardImage_Is, 0.0L);
    EXPECT_EQ(ImageInProgress, 0);
    // The next exposure the camera starts is whole again.
    image->TakeStandardImageSync();
    EXPECT_EQ(image->StoppedAt, "");
}

TEST_F(StandardImageTest, EndReadoutErrorRestoresCoolerAndFanAndEndsTheImageOnce)
{
    settings->FanOff = 1;
    settings->FreezeCooler = 1;
    TTemperatureClass cooler;
    image->Cooler = &cooler;
    FailAt(sbig::CC_END_READOUT, 1);
    image->TakeStandardImage1Click();
    EXPECT_EQ(MiscControlParams.fanEnable, 0);
    FireTimer4();
    EXPECT_EQ(MiscControlParams.fanEnable, 1);
    EXPECT_EQ(cooler.RegulationMode(), sbig::kRegulationUnfreeze);
    EXPECT_EQ(image->ImagesEnded, 1);
    int ends = 0;
    for (const auto& e : events) ends += e == "EndStandardImage";
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(image->LastResult, "    Image stopped 40 Lines stored ");
}

TEST_F(StandardImageTest, FullDiskEndsAsStoppedWithTheWholeLinesInTheFile)
{
    image->TakeStandardImage1Click();
    // The file may grow by the header and 10.5 lines only.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 2048 + 10 * 2 * kWidth + kWidth;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    FireTimer4();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(settings->NumberOfLines_AreRead_Standard, 10);
    EXPECT_EQ(FileSize(ImageName()), 2048 + 10 * 2 * kWidth);
    TFileInfo written;
    written.SetQuiet(1);
    ASSERT_EQ(written.ReadFileInfo(ImageName()), 0);
    EXPECT_EQ(written.GetHeight(), 10);
    EXPECT_EQ(image->LastResult, "    Image stopped 10 Lines stored ");
    EXPECT_TRUE(ErrorListHas("Can not write the image file"));
    EXPECT_EQ(ImageInProgress, 0);
}

TEST_F(StandardImageTest, ASecondImageWaitsAndRefusalsTakeNothing)
{
    image->TakeStandardImage1Click();
    TStandardImage other(*settings, *clock, info, *frame, stamps);
    other.TakeStandardImage1Click();
    EXPECT_FALSE(other.Timer4Enabled);
    FireTimer4();

    // By hand (no line runs) with the settings unchecked: refused.
    core::InstallScriptHost(nullptr);
    core::SettingsChecked = 0;
    image->TakeStandardImage1Click();
    EXPECT_FALSE(image->Timer4Enabled);
    EXPECT_EQ(ImageInProgress, 0);
}

} // namespace

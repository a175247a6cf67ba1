// The fast-scan image on the simulated camera in fast mode: two stamps per
// line on the line grid, strobe pauses, start delay and relay marks, the
// replaced keys, the thread test mode and the faults mended.

#include "tests/app/drift_scan_fixture.h"

#include "app/fast_scan_image.h"
#include "camera/driver_commands.h"
#include "camera/temperature.h"

namespace {

// Each test adjusts a few keys, runs a whole image through TakeFastScanImage1Click on the
// simulated camera, and then compares the clock's stamps, the files written, the collected script
// events and the relay log with what those keys call for. SetUp gives all tests the same baseline
// of 3000 lines of 100 pixels at 5 ms, with strobe, start delay and pulses off. The image object
// works on the fixture's own settings and clock, so a key changed after SetUp still takes effect
// at the click.
class FastScanImageTest : public DriftScanFixture {
protected:
    // Line time in seconds. The expected stamps are multiples of it, since simulated time in fast
    // mode follows the line grid and not the machine's speed.
    static constexpr double kT = 0.005;

    void SetUp() override
    {
        // Must come first: the settings, clock and frame used below belong to the base fixture.
        DriftScanFixture::SetUp();
        settings->UseFit = 0;
        settings->ReadoutRows = kChipRows;
        settings->NumberOfLinesSpeckle = 3000;
        settings->ReadOutTimeSpeckle = kT;
        settings->MemStore = 1;
        settings->PlanetaryModePixelLength = 100;
        settings->HeightSubArray = 32;
        // A quarter is exact in binary, so ExpectKeysBack can compare it with plain equality.
        settings->ExposureTimePerSubArray = 0.25L;
        settings->StrobeFastScan = 0;
        settings->StartDelay = 0;
        settings->StartIndicationPulse = 0;
        settings->StrobeIndicationPulse = 0;
        settings->NoErrorCompensationFastScan = 0;
        settings->NoBreakAtFastScan = 0;
        settings->Observer = "";
        image = std::make_unique<TFastScanImage>(*settings, *clock, info, *frame, stamps);
        image->CameraType = sbig::kCameraSt7;
        image->Hooks.RunScriptEvent = [this](const std::string& e) { events.push_back(e); };
    }
    void TearDown() override
    {
        // The image goes before the base fixture takes down the objects it was built on.
        image.reset();
        DriftScanFixture::TearDown();
    }
    // Takes the rows from the file's length: a 2048-byte header, then two bytes for each of 100
    // pixels, so 42048 bytes give 200. It holds for the format written with UseFit 0 and a line
    // length of 100; a test that changes either can't use it.
    long Rows() const { return (FileSize(ImageName()) - 2048) / (2 * 100); }
    int Count(const std::string& event) const { return int(std::count(events.begin(), events.end(), event)); }
    // A run puts its own values in these two keys while it reads, so they must equal the SetUp
    // values again however the run ended.
    void ExpectKeysBack()
    {
        EXPECT_EQ(settings->HeightSubArray, 32);
        EXPECT_EQ(settings->ExposureTimePerSubArray, 0.25L);
    }
    std::vector<driver::RelayPulse> Pulses() { return driver::CurrentSimDriver().Camera(0).RelayLog(); }

    std::unique_ptr<TFastScanImage> image;
};

TEST_F(FastScanImageTest, EveryLineIsStampedBeforeAndAfterItsRead)
{
    settings->NumberOfLinesSpeckle = 200;
    image->TakeFastScanImage1Click();
    EXPECT_EQ(settings->KindOfImage, 7);
    EXPECT_EQ(stamps.KindOfImage, 6);
    EXPECT_EQ(stamps.IsFastScan, 1);
    EXPECT_EQ(Rows(), 200);
    // Both counts are asserted before the loop, so that it doesn't compare entries the run never
    // filled.
    ASSERT_EQ(clock->StampCount, 200);
    ASSERT_EQ(clock->ReadoutStampCount, 200);
    for (int i = 0; i < 200; ++i) {
        ASSERT_NEAR(clock->LineStamps[i], kT * (i + 1), 1e-6) << i;
        ASSERT_GE(clock->ReadoutStamps[i], clock->LineStamps[i]) << i;
    }
    EXPECT_EQ(image->LastResult, "    Image complete 200 Lines stored ");
    EXPECT_EQ(events, (std::vector<std::string>{"StartImage", "StartFastScanImage", "EndImage", "EndFastScanImage"}));
    const std::string base = ImageName().substr(0, ImageName().size() - 4);
    EXPECT_TRUE(Exists(base + ".tsf"));
    ExpectKeysBack();
}

TEST_F(FastScanImageTest, StrobePausesBeforeLinesZeroAndOneThousandOnly)
{
    settings->StrobeFastScan = 1;
    settings->StrobeAtLineNr = 1000;
    settings->StrobeWaitTimes = 1;
    settings->StrobeLastLine = 1000;
    // Lies far beyond the 3000 lines, so it adds no pause here.
    settings->StrobeAgainLine = 1000000;
    settings->StrobeIndicationPulse = 5;
    image->TakeFastScanImage1Click();
    ASSERT_EQ(clock->StampCount, 3000);
    EXPECT_NEAR(clock->LineStamps[0], 2 * kT, 1e-6);
    for (int i = 1; i < 3000; ++i)
        ASSERT_NEAR(clock->LineStamps[i] - clock->LineStamps[i - 1], i == 1000 ? 2 * kT : kT, 1e-6) << i;
    EXPECT_EQ(Pulses().size(), 2u);
}

TEST_F(FastScanImageTest, StartDelayAndStartPulsesMarkTheImage)
{
    settings->NumberOfLinesSpeckle = 50;
    settings->StartDelay = 5;
    settings->StartIndicationPulse = 10;
    image->TakeFastScanImage1Click();
    // Five line times of delay plus the line's own period: 6 x 0.005 = 0.030 s.
    EXPECT_NEAR(clock->LineStamps[0], 6 * kT, 1e-6);
    const auto pulses = Pulses();
    ASSERT_EQ(pulses.size(), 2u);
    for (const auto& p : pulses) EXPECT_EQ(p.tXPlus, 10);
    EXPECT_LT(pulses[0].seconds, pulses[1].seconds);
}

// The header, the .ini and the .tsf beside the image give the line time the
// lines were read at: the one asked for when the camera keeps it, the camera's
// own (100 pixels with the command's time: 1.35 ms) when the lines are
// asked for as fast as it reads them; the settings keep what was asked for.
TEST_F(FastScanImageTest, TheHeaderAndIniGiveTheLineTimeTheLinesCameAt)
{
    struct Case {
        long double asked;
        double read;
    };
    for (const Case c : {Case{kT, kT}, Case{0, 0.001353}}) {
        SCOPED_TRACE(static_cast<double>(c.asked));
        settings->ReadOutTimeSpeckle = c.asked;
        settings->NumberOfLinesSpeckle = 200;
        // FITS: its header keeps the exposure in seconds.
        settings->UseFit = 1;
        image->TakeFastScanImage1Click();
        TFileInfo written;
        written.SetQuiet(1);
        ASSERT_EQ(written.ReadFileInfo(ImageName()), 0);
        ASSERT_EQ(written.GetHeight(), 200);
        EXPECT_NEAR(written.GetSecondsPerLine(), c.read, 2e-5);
        EXPECT_NEAR(static_cast<double>(written.GetExposureSeconds()), c.read, 2e-5);
        const std::string ini = test_support::ReadBytes(ImageName().substr(0, ImageName().size() - 4) + ".ini");
        // The leading line break ties the match to a whole key name; with it the searched text is
        // 21 characters long, which is the offset used to reach the value.
        const std::size_t at = ini.find("\r\nReadOutTimeSpeckle=");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::stod(ini.substr(at + 21, 16)), c.read, 2e-5);
        // The raw stamps' file beside it gives the same line time.
        const std::string tsf = test_support::ReadBytes(ImageName().substr(0, ImageName().size() - 4) + ".tsf");
        ASSERT_EQ(tsf.rfind("Shiftime=", 0), 0u) << tsf.substr(0, 40);
        // Much tighter than the 2e-5 allowed against the expected time: both files must carry the
        // same line time, not two separate estimates.
        EXPECT_NEAR(std::stod(tsf.substr(9, 20)), written.GetSecondsPerLine(), 1e-9);
        EXPECT_NEAR(std::stod(tsf.substr(9, 20)), c.read, 2e-5);
        EXPECT_EQ(settings->ReadOutTimeSpeckle, c.asked);
    }
}

TEST_F(FastScanImageTest, ReplacedKeysComeBackAlsoWithoutAFile)
{
    settings->InitialDir = folder + "no/such/folder";
    image->TakeFastScanImage1Click();
    ExpectKeysBack();
    EXPECT_EQ(ImageInProgress, 0);
}

TEST_F(FastScanImageTest, StrobeEveryZeroLinesIsRefusedBeforeAnyFile)
{
    settings->StrobeFastScan = 1;
    settings->StrobeAtLineNr = 0;
    image->TakeFastScanImage1Click();
    // An empty name shows that the refusal came before the run had named an image.
    EXPECT_TRUE(frame->CurrentImageName.empty());
    EXPECT_TRUE(ErrorListHas(" Strobe at line number is 0, it must be at least 1, check Settings "));
    // A sub-array height of 0 does not concern a fast scan.
    settings->StrobeFastScan = 0;
    settings->HeightSubArray = 0;
    settings->NumberOfLinesSpeckle = 20;
    image->TakeFastScanImage1Click();
    EXPECT_EQ(Rows(), 20);
    // The zero must come back as zero, not as the value the run worked with.
    EXPECT_EQ(settings->HeightSubArray, 0);
}

TEST_F(FastScanImageTest, TestModeSeriesRunsOnTheThreadAndEndsOnTheCallingThread)
{
    // The leading exclamation mark selects the thread test mode; the next test uses it alone.
    settings->Observer = "!tester";
    settings->AutoGrabNumberOfImages = 2;
    settings->NumberOfLinesSpeckle = 100;
    for (int memStore : {1, 0}) {
        // Cleared for each pass, so that the count of two end events belongs to this series alone.
        events.clear();
        settings->MemStore = memStore;
        image->TakeFastScanImage1Click();
        EXPECT_EQ(Count("EndFastScanImage"), 2) << memStore;
        EXPECT_EQ(settings->AutoGrabNumberOfImagesAreTaken, 2);
        EXPECT_EQ(Rows(), 100);
        EXPECT_EQ(clock->StampCount, 100);
    }
    EXPECT_TRUE(ErrorListHas("Using Threads, test only"));
    // The raised priority may stand anywhere among the requests, but the last one must restore the
    // default.
    EXPECT_NE(std::find(priorities.Requests.begin(), priorities.Requests.end(), "thread 6"),
              priorities.Requests.end());
    EXPECT_EQ(priorities.Requests.back(), "default");
    ExpectKeysBack();
}

TEST_F(FastScanImageTest, TestModeReportsARefusedPriorityAndADriverErrorAfterTheJoin)
{
    settings->Observer = "!";
    settings->NumberOfLinesSpeckle = 100;
    priorities.RefuseThread(platform::ThreadPriority::TimeCritical);
    std::string refused;
    image->Hooks.PriorityRefused = [&](const std::string& text) { refused += text; };
    // This is a call number, not a row number: failing at 41 leaves 39 rows stored.
    FailAt(sbig::CC_READOUT_LINE, 1 + 40);
    image->TakeFastScanImage1Click();
    EXPECT_FALSE(image->ThreadPriorityRefusal.empty());
    EXPECT_NE(refused.find(image->ThreadPriorityRefusal), std::string::npos);
    // The refused priority is merely reported; the lines are still read until the driver error.
    EXPECT_EQ(Rows(), 39);
    EXPECT_EQ(image->LastResult, " Image stopped, 39 Lines stored ");
    EXPECT_TRUE(ErrorListHas("In ReadFastScanImage()"));
}

TEST_F(FastScanImageTest, EndReadoutErrorGivesEverythingBackAndEndsOnce)
{
    settings->NumberOfLinesSpeckle = 30;
    settings->FreezeCooler = 1;
    settings->FanOff = 1;
    TTemperatureClass cooler;
    image->Cooler = &cooler;
    // The failure strikes after all 30 lines are read, so the result says stopped although none is
    // lost.
    FailAt(sbig::CC_END_READOUT, 1);
    image->TakeFastScanImage1Click();
    EXPECT_EQ(cooler.RegulationMode(), sbig::kRegulationUnfreeze);
    EXPECT_EQ(MiscControlParams.fanEnable, 1);
    // The error path and the normal end must not both send the end event.
    EXPECT_EQ(Count("EndFastScanImage"), 1);
    EXPECT_EQ(image->LastResult, " Image stopped, 30 Lines stored ");
    ExpectKeysBack();
}

} // namespace

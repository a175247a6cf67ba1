// The standard image of all cameras on two simulated cameras of different
// chips: numbered subfolders, each camera's own header and settings file,
// focus mode, quiet naming, read-out faults on one camera, refusals.

#include "tests/app/acquisition_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "imagefiles/header_rewrite.h"
#include "app/growing_image.h"
#include "app/image_ledger.h"
#include "app/image_run.h"
#include "app/multi_camera_image.h"
#include "camera/ccd_info.h"
#include "camera/link_control.h"
#include "camera/multi_camera.h"
#include "camera/temperature.h"
#include "core/caller.h"
#include "core/script_host.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"

namespace {

constexpr int kWidth0 = 100, kRows0 = 30;
constexpr int kWidth1 = 140, kRows1 = 20;

class MultiCameraImageTest : public AcquisitionFixture {
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        setenv("XDG_CONFIG_HOME", (folder + "config").c_str(), 1);
        Sett1 = settings.get();
        core::MainTimeDate = clock.get();
        TemperatureClass1 = &cooler;
        core::StopFlag = 0;
        ImageInProgress = 0;
        CameraFound = 0;

        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        driver::CameraConfig first, second;
        first.devices = second.devices = {"USB"};
        first.serial = "SER0";
        second.serial = "SER1";
        first.imagingWidth = kWidth0;
        first.imagingHeight = kRows0;
        second.imagingWidth = kWidth1;
        second.imagingHeight = kRows1;
        config.cameras = {first, second};
        driver::ConfigureSimulation(config);
        SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
        cameras.QueryUSB();
        cameras.OpenAll();

        settings->UseFit = 1;
        settings->PlanetaryModeYesNo = 0;
        settings->ReadOutMode = 0;
        settings->ImagingOrTrackingCCD = 0;
        settings->ExposureTimeStandardImage = 1.0L;
        settings->DarkOrLight = 1;
        settings->EnableBreak = 0;
        settings->ViewControlImageNegative = -1;
        settings->FreezeCooler = 0;
        settings->CopyFiles = 0;
        settings->SaveAlwaysIniFile = 1;
        image = std::make_unique<TMultiCameraImage>(cameras, *settings, *clock, info);
        image->Cooler = &cooler;
        image->Ended = [this] { ++ended; };
    }
    void TearDown() override
    {
        image.reset();
        driver::ResetSimulation();
        TemperatureClass1 = nullptr;
        core::MainTimeDate = nullptr;
        Sett1 = nullptr;
        ImageInProgress = 0;
        core::StopFlag = 0;
        AcquisitionFixture::TearDown();
    }

    // What the script's TakeMultiCameraImage does: its image answers as a
    // script line's, asking nothing.
    int Take()
    {
        const core::TImageCallerScope script({true, true});
        if (image->StartExposures(dialog) != 0) return 1;
        return image->ReadStandardImages();
    }
    int StartAsScript()
    {
        const core::TImageCallerScope script({true, true});
        return image->StartExposures(dialog);
    }
    std::string Images() const { return folder + "images/"; }
    static int HeaderValue(const std::string& path, int (TFileInfo::*get)() const)
    {
        TFileInfo read;
        read.SetQuiet(1);
        if (read.ReadFileInfo(path) != 0) return -1;
        return (read.*get)();
    }
    static long Size(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
    }
    // In the error list (quiet) or a box.
    bool ErrorListHas(const std::string& part) const
    {
        for (int i = 0; i < errors.Count(); ++i)
            if (errors[i].find(part) != std::string::npos) return true;
        for (const auto& text : notifier.Texts())
            if (text.find(part) != std::string::npos) return true;
        return false;
    }
    // A FITS card's value as written (a header without rows is no image the
    // header model reads back).
    static bool HasCard(const std::string& path, const char* key, int value)
    {
        std::string card = key;
        card.resize(8, ' ');
        const std::string number = std::to_string(value);
        card += "= " + std::string(20 - number.size(), ' ') + number;
        return ReadAll(path).substr(0, 2880).find(card) != std::string::npos;
    }
    // The header's EXPTIME in seconds (-1: none).
    static double Exptime(const std::string& path)
    {
        const std::string header = ReadAll(path).substr(0, 2880);
        for (std::size_t at = 0; at + 80 <= header.size(); at += 80)
            if (header.compare(at, 10, "EXPTIME = ") == 0) return std::stod(header.substr(at + 10, 20));
        return -1;
    }
    void AimFault(short command, int camera, int64_t call, uint16_t error = sbig::CE_RX_TIMEOUT)
    {
        driver::FaultRule rule;
        rule.command = command;
        rule.camera = camera;
        rule.aimed = true;
        rule.call = call;
        rule.error = error;
        driver::CurrentSimDriver().AddFault(rule);
    }

    platform::ScopedCounter scopedCounter{counter};
    TTemperatureClass cooler;
    MultiCamera cameras;
    std::unique_ptr<TMultiCameraImage> image;
    TSaveDialog dialog;
    int ended = 0;
};

TEST_F(MultiCameraImageTest, EveryCameraWritesItsOwnImageIntoANumberedSubfolder)
{
    ASSERT_EQ(Take(), 0);
    const std::string name = Images() + "image000.fit";
    EXPECT_EQ(dialog.FileName, name);
    // The empty mark of the set's name in the chosen folder goes with the
    // image's end: no 0-byte file is left as if it were an image.
    EXPECT_FALSE(std::filesystem::exists(name));
    const std::string file0 = Images() + "0/image000.fit";
    const std::string file1 = Images() + "1/image000.fit";
    EXPECT_EQ(HeaderValue(file0, &TFileInfo::GetWidth), kWidth0);
    EXPECT_EQ(HeaderValue(file0, &TFileInfo::GetHeight), kRows0);
    EXPECT_EQ(HeaderValue(file1, &TFileInfo::GetWidth), kWidth1);
    EXPECT_EQ(HeaderValue(file1, &TFileInfo::GetHeight), kRows1);
    // Each settings file names its own camera.
    EXPECT_NE(ReadAll(Images() + "0/image000.ini").find("CameraNumber=SER0"), std::string::npos);
    EXPECT_NE(ReadAll(Images() + "1/image000.ini").find("CameraNumber=SER1"), std::string::npos);
    // set\lastfile.ini names the last camera's file, with one 0 byte.
    EXPECT_EQ(ReadAll(folder + "set/lastfile.ini"), file1 + std::string(1, '\0'));
    // The image is over.
    EXPECT_EQ(ImageInProgress, 0);
    EXPECT_EQ(ended, 1);
    EXPECT_NEAR(double(settings->ExposureTimeStandardImage_Is), 1.0, 1e-3);
    EXPECT_EQ(errors.Count(), 0);

    // The cameras' files keep the name taken: the next set takes the next.
    ASSERT_EQ(Take(), 0);
    EXPECT_EQ(dialog.FileName, Images() + "image001.fit");
    EXPECT_TRUE(std::filesystem::exists(Images() + "0/image001.fit"));
    EXPECT_FALSE(std::filesystem::exists(Images() + "image001.fit"));
}

TEST_F(MultiCameraImageTest, EveryCameraFileJournalsAndTheNextStartFindsItInItsSubfolder)
{
    // A folder of its own, outside the program's images folder: the next
    // start finds the cameras' subfolders beside the last image's.
    settings->InitialDir = folder + "night";
    ASSERT_EQ(StartAsScript(), 0);
    const std::string night = folder + "night/";
    for (const char* camera : {"0/", "1/"}) {
        const std::string base = night + camera + "image000";
        // Growing beside its name, header and journal whole: named at its end.
        EXPECT_FALSE(std::filesystem::exists(base + ".fit")) << camera;
        EXPECT_TRUE(HasCard(GrowingFileName(base + ".fit"), "NAXIS2", 0)) << camera;
        EXPECT_TRUE(std::filesystem::exists(base + kStampJournalSuffix)) << camera;
        EXPECT_NE(ReadAll(base + kStartRecordSuffix).find("CameraNumber=SER"), std::string::npos) << camera;
    }
    // The program ends during the exposure: no camera stored a line, so
    // each camera's file is named as no image and goes with its journals.
    image.reset();
    ImageInProgress = 0;
    const std::string report = ReportUnfinishedImage();
    for (const char* camera : {"0/", "1/"}) {
        const std::string base = night + camera + "image000";
        EXPECT_NE(report.find(" Image not taken, the program ended before its first line was stored: " + base + ".fit"),
                  std::string::npos)
            << camera << report;
        for (const std::string& journal : JournalFileSuffixes())
            EXPECT_FALSE(std::filesystem::exists(base + journal)) << camera << journal;
        EXPECT_FALSE(std::filesystem::exists(base + ".fit")) << camera;
        EXPECT_FALSE(std::filesystem::exists(GrowingFileName(base + ".fit"))) << camera;
        EXPECT_FALSE(std::filesystem::exists(base + ".ini")) << camera;
    }
    // The empty file that marks the image in the chosen folder is no image
    // left empty: no reader takes it for FITS, so it goes, named as the
    // set's mark.
    EXPECT_NE(report.find(" Image of all cameras not finished: its mark " + night + "image000.fit "), std::string::npos)
        << report;
    EXPECT_EQ(report.find("is empty (0 bytes)"), std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(night + "image000.fit"));
    EXPECT_EQ(ReportUnfinishedImage(), "");
}

TEST_F(MultiCameraImageTest, AWholeImageLeavesNoJournalAndNothingToReport)
{
    ASSERT_EQ(Take(), 0);
    for (const char* camera : {"0/", "1/"})
        for (const std::string& journal : JournalFileSuffixes())
            EXPECT_FALSE(std::filesystem::exists(Images() + camera + "image000" + journal)) << camera << journal;
    EXPECT_EQ(ReportUnfinishedImage(), "");
}

TEST_F(MultiCameraImageTest, TheExposuresEndOnTheClock)
{
    settings->ExposureTimeStandardImage = 2.7L;
    // What an image before measured.
    settings->ExposureTimeStandardImage_Is = 9.5L;
    ASSERT_EQ(StartAsScript(), 0);
    // The files grow beside their names from the start, their headers this
    // image's.
    for (const char* camera : {"0/", "1/"})
        EXPECT_EQ(HeaderValue(GrowingFileName(Images() + camera + "image000.fit"), &TFileInfo::GetExposure), 270)
            << camera;
    // Every camera exposes 270 hundredths.
    EXPECT_EQ(driver::CurrentSimDriver().CameraCallCount(0, sbig::CC_START_EXPOSURE), 1);
    EXPECT_EQ(driver::CurrentSimDriver().CameraCallCount(1, sbig::CC_START_EXPOSURE), 1);
    EXPECT_EQ(image->ReadStandardImages(), 0);
    EXPECT_NEAR(double(settings->ExposureTimeStandardImage_Is), 2.7, 1e-3);
}

// A camera that refuses to start its exposure gives no image of that
// exposure: its chip is read, its image is not whole and says why, its
// header claims no exposure; the other camera's image is whole.
TEST_F(MultiCameraImageTest, ACameraThatRefusesItsExposureGivesNoWholeImage)
{
    const int mark = ImageLedger().Named();
    AimFault(sbig::CC_START_EXPOSURE, 0, 1, sbig::CE_EXPOSURE_IN_PROGRESS);
    ASSERT_EQ(Take(), 0);
    EXPECT_NE(ImageLedger().FirstStoppedSince(mark).find(kExposureNotStartedText), std::string::npos)
        << ImageLedger().FirstStoppedSince(mark);
    EXPECT_EQ(Exptime(Images() + "0/image000.fit"), 0.0);
    // (Each camera's clock measures from its own start to its own end.)
    EXPECT_GE(Exptime(Images() + "1/image000.fit"), 1.0);
    EXPECT_EQ(HeaderValue(Images() + "0/image000.fit", &TFileInfo::GetHeight), kRows0);
    EXPECT_EQ(HeaderValue(Images() + "1/image000.fit", &TFileInfo::GetHeight), kRows1);
    for (const TLedgerImage& taken : ImageLedger().Images())
        if (taken.Serial >= mark && taken.File.find("/1/") != std::string::npos) EXPECT_EQ(taken.Stopped, "");
    // The next exposures the cameras start are whole again.
    const int next = ImageLedger().Named();
    ASSERT_EQ(Take(), 0);
    EXPECT_EQ(ImageLedger().FirstStoppedSince(next), "");
}

// A stop during the exposures ends them as the stare's Stop button does:
// every chip is read whole with the exposure it had. A stop while the chips
// are read ends the read where it is, unless it is the program's end (a
// signal), which lets every chip be read to its end.
TEST_F(MultiCameraImageTest, AStopEndsTheExposuresAndASignalLetsEveryChipBeReadWhole)
{
    settings->ExposureTimeStandardImage = 30.0L;
    ASSERT_EQ(StartAsScript(), 0);
    core::StopFlag = 1;
    EXPECT_EQ(image->ReadStandardImages(), 0);
    EXPECT_EQ(core::StopFlag, 1);
    EXPECT_EQ(HeaderValue(Images() + "0/image000.fit", &TFileInfo::GetHeight), kRows0);
    EXPECT_EQ(HeaderValue(Images() + "1/image000.fit", &TFileInfo::GetHeight), kRows1);
    EXPECT_LT(Exptime(Images() + "1/image000.fit"), 30.0);
    for (const bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "signal" : "stop");
        settings->ExposureTimeStandardImage = 0.1L;
        settings->EnableBreak = 1;
        settings->NextFileName = bySignal ? "signal" : "stop";
        int lines = 0;
        image->ProcessMessages = [&] {
            if (++lines == 5) {
                core::SetSessionEnding(bySignal);
                core::StopFlag = 1;
            }
        };
        const int mark = ImageLedger().Named();
        ASSERT_EQ(Take(), 0);
        core::SetSessionEnding(false);
        const int rows0 = HeaderValue(Images() + "0/" + settings->NextFileName + ".fit", &TFileInfo::GetHeight);
        const int rows1 = HeaderValue(Images() + "1/" + settings->NextFileName + ".fit", &TFileInfo::GetHeight);
        if (bySignal) {
            EXPECT_EQ(rows0, kRows0);
            EXPECT_EQ(rows1, kRows1);
            EXPECT_EQ(ImageLedger().FirstStoppedSince(mark), "");
        } else {
            EXPECT_LT(rows0, kRows0);
            EXPECT_NE(ImageLedger().FirstStoppedSince(mark), "");
        }
        EXPECT_EQ(ImageInProgress, 0);
        core::StopFlag = 0;
    }
}

TEST_F(MultiCameraImageTest, DarkFramesKeepEveryShutterClosed)
{
    for (const int light : {0, 1}) {
        settings->DarkOrLight = light;
        ASSERT_EQ(StartAsScript(), 0);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(driver::CurrentSimDriver().Camera(i).ShutterOpen(), light == 1) << light << " " << i;
        EXPECT_EQ(image->ReadStandardImages(), 0);
    }
}

TEST_F(MultiCameraImageTest, FocusModeKeepsNothing)
{
    settings->Focus = 1;
    ASSERT_EQ(Take(), 0);
    EXPECT_EQ(dialog.FileName, "nul");
    EXPECT_FALSE(Exists(Images() + "0"));
    EXPECT_FALSE(Exists(Images() + "1"));
    EXPECT_FALSE(Exists(folder + "nul.ini"));
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(MultiCameraImageTest, QuietNamesSkipNamesAnyCameraFolderHolds)
{
    // Only the camera folders hold the asked name and the first numbered one:
    // a name without digits at its end gets 000 and rises until free.
    std::filesystem::create_directories(Images() + "1");
    WriteAll(Images() + "1/ngc.fit", "x");
    std::filesystem::create_directories(Images() + "0");
    WriteAll(Images() + "0/ngc000.fit", "x");
    settings->NextFileName = "ngc";
    ASSERT_EQ(Take(), 0);
    EXPECT_EQ(dialog.FileName, Images() + "ngc001.fit");
    EXPECT_EQ(ReadAll(Images() + "1/ngc.fit"), "x");
    EXPECT_EQ(ReadAll(Images() + "0/ngc000.fit"), "x");
    EXPECT_GT(Size(Images() + "0/ngc001.fit"), 0);
}

TEST_F(MultiCameraImageTest, ADotInTheFolderIsNoExtension)
{
    settings->InitialDir = folder + "night.v2";
    std::filesystem::create_directories(folder + "night.v2/0");
    WriteAll(folder + "night.v2/0/image000.fit", "x");
    ASSERT_EQ(Take(), 0);
    EXPECT_EQ(dialog.FileName, folder + "night.v2/image001.fit");
    EXPECT_GT(Size(folder + "night.v2/1/image001.fit"), 0);
}

TEST_F(MultiCameraImageTest, ASingleImageAsksBeforeOverwritingACameraImage)
{
    std::filesystem::create_directories(Images() + "1");
    WriteAll(Images() + "1/image000.fit", "x");
    // The dialog is given a name only camera 1's folder holds; No keeps it.
    notifier.QueueFile(Images() + "image000.fit");
    notifier.QueueAnswer(platform::IDNO);
    EXPECT_EQ(image->StartExposures(dialog), 1);
    EXPECT_EQ(ReadAll(Images() + "1/image000.fit"), "x");
    const auto texts = notifier.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), Images() + "image000.fit \n File exists, overwrite ?"),
              texts.end());
    EXPECT_EQ(ImageInProgress, 0);
}

TEST_F(MultiCameraImageTest, AReadErrorOnCameraZeroStopsAndCameraOneStillGetsItsHeader)
{
    AimFault(sbig::CC_READOUT_LINE, 0, 3);
    ASSERT_EQ(Take(), 0);
    EXPECT_EQ(core::StopFlag, 1);
    EXPECT_TRUE(ErrorListHas(" In ReadStandardImage() "));
    EXPECT_EQ(HeaderValue(Images() + "0/image000.fit", &TFileInfo::GetHeight), 2);
    EXPECT_TRUE(HasCard(Images() + "1/image000.fit", "NAXIS2", 0));
    EXPECT_TRUE(HasCard(Images() + "1/image000.fit", "NAXIS1", kWidth1));
    EXPECT_EQ(driver::CurrentSimDriver().CameraCallCount(1, sbig::CC_READOUT_LINE), 0);
    EXPECT_EQ(driver::CurrentSimDriver().CameraCallCount(1, sbig::CC_END_READOUT), 1);
}

TEST_F(MultiCameraImageTest, AFailedEndOfReadOutGivesBackTheCoolerAndFinishesEveryFile)
{
    settings->FreezeCooler = 1;
    AimFault(sbig::CC_END_READOUT, 0, 1);
    EXPECT_EQ(Take(), -1);
    EXPECT_TRUE(ErrorListHas(" In ReadStandardImage(), End Readout  "));
    // Freeze and release reached camera 0.
    EXPECT_EQ(driver::CurrentSimDriver().CameraCallCount(0, sbig::CC_SET_TEMPERATURE_REGULATION), 2);
    EXPECT_EQ(HeaderValue(Images() + "0/image000.fit", &TFileInfo::GetHeight), kRows0);
    // Camera 1 reads no line after the failure, its file is finished all the same.
    EXPECT_TRUE(HasCard(Images() + "1/image000.fit", "NAXIS1", kWidth1));
    EXPECT_TRUE(HasCard(Images() + "1/image000.fit", "NAXIS2", 0));
    EXPECT_EQ(ImageInProgress, 0);
}

TEST_F(MultiCameraImageTest, ACameraFileThatCannotBeMadeStopsTheStartAndDeletesNothing)
{
    // A file stands where camera 0's folder must go (root-proof).
    WriteAll(Images() + "0", "keep");
    const auto starts = driver::CurrentSimDriver().CallCount(sbig::CC_START_EXPOSURE);
    EXPECT_EQ(Take(), 1);
    EXPECT_TRUE(ErrorListHas("Can not create File " + Images() + "0/"));
    EXPECT_EQ(ReadAll(Images() + "0"), "keep");
    EXPECT_EQ(driver::CurrentSimDriver().CallCount(sbig::CC_START_EXPOSURE), starts);
    EXPECT_EQ(ImageInProgress, 0);
}

TEST_F(MultiCameraImageTest, ALineOutsideTheBufferIsRefusedBeforeAnyFile)
{
    settings->PlanetaryModeYesNo = 1;
    const std::pair<int, int> cases[] = {{0, 4100}, {0, 0}, {-1, 50}, {120, 50}};
    for (const auto& [start, length] : cases) {
        errors.Clear();
        settings->PlanetaryModePixelStart = start;
        settings->PlanetaryModePixelLength = length;
        EXPECT_EQ(Take(), 1) << start << " " << length;
        EXPECT_EQ(errors.Count(), 1) << start << " " << length;
    }
    EXPECT_TRUE(std::filesystem::is_empty(Images()));
    EXPECT_EQ(driver::CurrentSimDriver().CallCount(sbig::CC_START_EXPOSURE), 0);
}

TEST_F(MultiCameraImageTest, OtherImageStartsAreRefusedWhileItRuns)
{
    ASSERT_EQ(StartAsScript(), 0);
    EXPECT_EQ(ImageInProgress, 1);
    EXPECT_TRUE(ImageStartRefused());
    EXPECT_EQ(StartAsScript(), 1);
    EXPECT_TRUE(ErrorListHas(" An image is being taken, \n wait until it has ended "));
    EXPECT_EQ(image->ReadStandardImages(), 0);
    EXPECT_EQ(ImageInProgress, 0);
}

TEST_F(MultiCameraImageTest, SbigImagesGetTheirHeaderAtOffsetZero)
{
    settings->UseFit = 0;
    ASSERT_EQ(Take(), 0);
    const std::string file1 = dialog.FileName.substr(0, dialog.FileName.rfind('/') + 1) + "1/" +
                              dialog.FileName.substr(dialog.FileName.rfind('/') + 1);
    EXPECT_EQ(Size(file1), 2048 + 2L * kWidth1 * kRows1);
    EXPECT_EQ(HeaderValue(file1, &TFileInfo::GetWidth), kWidth1);
}

} // namespace

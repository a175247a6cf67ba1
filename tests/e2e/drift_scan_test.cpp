// Drift scans end to end on the simulated camera in real time: a program
// folder under test-output/e2e_drift/, the program clock on the machine's
// counter (the system clock is never set: TARVELO_SYSTEM_CLOCK=dry), the
// imaging priority raised for the read-out and given back afterwards.
// The images, their headers, settings and time-stamp files stay there, with
// a manifest per scan (drift_manifest_<test>.txt) that drift_check.py reads to check them
// with fitsverify and astropy.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <QCoreApplication>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "app/esc_watcher.h"
#include "app/priority.h"
#include "app/time_stamp_files.h"
#include "camera/ccd_info.h"
#include "camera/link_control.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "platform/paths.h"

namespace {

constexpr int kChipRows = 64;
constexpr int kExtra = 4;
constexpr int kRamp = kChipRows + kExtra;
constexpr double kFocalLength = 4000.0;
// 9 um pixels behind 4 m: the line period at which the charge keeps pace
// with the sky at declination 0.
const double kMatchedPeriod = 9e-3 / kFocalLength * 206264.80624709636 / 15.041;

std::string Folder() { return std::string(TARVELO_TEST_OUTPUT) + "/e2e_drift/"; }

class DriftScanEndToEnd : public ::testing::Test {
protected:
    // Each test leaves its own image and manifest; a new run replaces them
    // (the cases may run side by side in separate processes).
    void ClearOwnFiles()
    {
        std::filesystem::create_directories(Folder() + "set");
        std::filesystem::create_directories(Folder() + "images");
        const std::string name = Name();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Folder() + "images", ec))
            if (entry.path().filename().string().rfind(name + ".", 0) == 0) std::filesystem::remove(entry.path(), ec);
        std::filesystem::remove(Folder() + "drift_manifest_" + name + ".txt", ec);
    }
    static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    void SetUp() override
    {
        ClearOwnFiles();
        platform::SetProgramFolder(Folder());
        core::InterpreterActive = 1;  // no dialogs: the names come from NextFileName
        core::InterpreterErrors = &errors;
        core::SettingsChecked = 1;
        core::StopFlag = 0;

        driver::SimConfig config;
        config.timeMode = driver::TimeMode::RealTime;
        config.seed = 11;
        driver::CameraConfig camera;
        camera.imagingHeight = kChipRows;
        camera.sky.focalLengthMm = kFocalLength;
        camera.sky.starDensity = 40000.0;
        camera.sky.jitterArcsec = 0.1;
        camera.noise.hotPixels = 0;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
        SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
        sbig::OpenDeviceParams open{sbig::kDeviceUsb, 0, 0};
        SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &open, nullptr);
        sbig::EstablishLinkParams link{0};
        sbig::EstablishLinkResults linked{};
        ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &link, &linked), 0);
        CameraFound = 1;
        DummyCamera = 0;

        clock = std::make_unique<core::TimeDate>();
        clock->InitFromSystemTimer();
        clock->SetToUT();
        settings = std::make_unique<TSetting>();
        TSetting& s = *settings;
        s.InitialDir = Folder() + "images";
        s.CreateNewDir = 0;
        s.AutoGrabNumberOfImages = 1;
        s.Focus = 0;
        s.PlanetaryModePixelStart = 0;
        s.PlanetaryModePixelLength = 765;
        s.ReadoutColumns = 765;
        s.SecPerLine = kMatchedPeriod;
        s.StoreFirstLines = 0;
        s.ReadLastLines = 0;
        s.MaxTimeStampData = 100000;
        s.BinnedCCDRows = kChipRows;
        s.BinnedDumpExtra = kExtra;
        s.ReadoutRows = kChipRows;
        s.DumpExtra = kExtra;
        s.DarkOrLight = 1;
        s.EnableBreak = 1;
        s.ViewControlImageNegative = -1;
        s.FreezeCooler = 0;
        s.SaveAlwaysIniFile = 1;
        s.SaveAlwaysTimeStampData = 1;
        s.CopyFiles = 0;
        s.NrOfDigitsSec = 3;
        s.DeviceType = sbig::kDeviceUsb;
        // The read-out thread runs time-critical, as the presets for
        // accurate scans set it; the priority comes back after the image.
        s.UseThreadPriority = true;
        s.ThreadPriority = "THREAD_PRIORITY_TIME_CRITICAL";
        s.UsePriorityClass = false;
        info.SetQuiet(1);
        frame = std::make_unique<TAcquisitionFrame>(*settings, *clock, info, extList);
        scan = std::make_unique<TDriftScan>(*settings, *clock, info, *frame, stamps);
        scan->CameraType = sbig::kCameraSt7;
        scan->Priority = &priority;
        scan->Hooks.ProcessMessages = [] {
            if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
        };
        scan->Hooks.PriorityRefused = [this](const std::string& text) { priorityRefused += text; };
        scan->Hooks.Progress = [this](int, int, double) { policyDuringScan = sched_getscheduler(0); };
        policyBefore = sched_getscheduler(0);
    }

    void TearDown() override
    {
        // Time-critical during the scan (unless refused, which is told), and
        // back to what it was afterwards.
        if (priorityRefused.empty()) EXPECT_EQ(policyDuringScan, SCHED_FIFO);
        EXPECT_EQ(sched_getscheduler(0), policyBefore);
        driver::ResetSimulation();
        core::InterpreterErrors = nullptr;
        core::InterpreterActive = 0;
        core::SettingsChecked = 0;
        core::StopFlag = 0;
    }

    // Takes one scan whose image proper has `lines` lines (plus the ramp).
    void Scan(bool fits, int lines)
    {
        settings->UseFit = fits ? 1 : 0;
        settings->NextFileName = Name();
        settings->NumberOfLinesToRead = lines + kRamp;
        scan->TakeZivorOrodImage_Button6Click();
    }

    // One manifest line per image: name, stored lines, width, seconds per
    // line, the moment of the first stored line (Julian day, UT), seconds the
    // header's start stands before it, whether stars must be round.
    void Record(bool roundStars)
    {
        const long double first = clock->GetRunStart() + clock->GetStampOffset() +
                                  (clock->StampCount > 0 ? clock->LineStamps[0] : 0.0);
        const std::string jd = core::FormatFixed(clock->JulianDayAtCounter(first), 20, 10);
        std::ofstream out(Folder() + "drift_manifest_" + Name() + ".txt");
        out << frame->CurrentImageName << ' ' << settings->NrOfLinesStored << ' ' << settings->PlanetaryModePixelLength
            << ' ' << core::FormatFixed(settings->SecPerLine, 12, 12) << ' ' << jd << ' '
            << core::FormatFixed((kExtra + 1) * settings->SecPerLine, 12, 12) << ' ' << (roundStars ? 1 : 0) << ' '
            << clock->StampCount << '\n';
    }

    static bool Has(const core::StringList& list, const std::string& part)
    {
        for (int i = 0; i < list.Count(); ++i)
            if (list[i].find(part) != std::string::npos) return true;
        return false;
    }

    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scopedNotifier{notifier};
    core::StringList errors;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TSetting> settings;
    TFileInfo info;
    TExtList extList;
    TTimeStampFiles stamps;
    TPriority priority;
    std::unique_ptr<TAcquisitionFrame> frame;
    std::unique_ptr<TDriftScan> scan;
    int policyBefore = 0;
    int policyDuringScan = -1;
    std::string priorityRefused;
};

TEST_F(DriftScanEndToEnd, FitsScanOf300Lines)
{
    Scan(true, 300);
    EXPECT_EQ(settings->NrOfLinesStored, 300);
    EXPECT_EQ(clock->StampCount, 300);
    EXPECT_EQ(scan->LastResult.rfind(" Image compleate ", 0), 0u) << scan->LastResult;
    Record(true);
}

TEST_F(DriftScanEndToEnd, StxScanOf300Lines)
{
    Scan(false, 300);
    EXPECT_EQ(settings->NrOfLinesStored, 300);
    EXPECT_EQ(clock->StampCount, 300);
    Record(true);
}

TEST_F(DriftScanEndToEnd, DriverErrorAtLine150KeepsTheLinesBeforeIt)
{
    settings->SecPerLine = 0.01;
    settings->StoreFirstLines = 1;
    driver::FaultRule rule;
    rule.command = sbig::CC_READOUT_LINE;
    rule.call = 1 + 150;  // after the line dropped at the start
    rule.error = sbig::CE_RX_TIMEOUT;
    driver::CurrentSimDriver().AddFault(rule);
    Scan(true, 300 - kRamp);
    EXPECT_EQ(settings->NrOfLinesStored, 149);
    EXPECT_TRUE(Has(errors, " In readline1  "));
    EXPECT_EQ(scan->LastResult.rfind(" Image stopped ", 0), 0u);
    Record(false);
}

TEST_F(DriftScanEndToEnd, WriteFailureAtLine150KeepsTheLinesBeforeIt)
{
    settings->SecPerLine = 0.01;
    settings->StoreFirstLines = 1;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    scan->Hooks.Progress = [&](int read, int, double) {
        policyDuringScan = sched_getscheduler(0);
        if (read == 149) {
            // The disk is full from here: the file may not grow further.
            rlimit full = saved;
            full.rlim_cur = static_cast<rlim_t>(frame->HeaderSpace + 149L * 2 * 765);
            setrlimit(RLIMIT_FSIZE, &full);
        }
    };
    Scan(true, 300 - kRamp);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // The last partial FITS block gives its place to the padding a valid
    // file needs: of the 149 lines written, those that end in whole blocks.
    const long whole = (frame->HeaderSpace + 149L * 2 * 765) / 2880 * 2880;
    EXPECT_EQ(settings->NrOfLinesStored, (whole - frame->HeaderSpace) / (2 * 765));
    EXPECT_GE(settings->NrOfLinesStored, 147);
    EXPECT_TRUE(Has(errors, " Can not write the image file: "));
    Record(false);
}

TEST_F(DriftScanEndToEnd, EscAtLine100GivesAFileOf100Lines)
{
    settings->SecPerLine = 0.01;
    settings->StoreFirstLines = 1;
    settings->EnableBreak = 0;
    settings->UseEscBreak = 1;
    TEscBreak esc;
    esc.PollInput = nullptr;
    scan->EscBreak = &esc;
    scan->Hooks.Progress = [&](int read, int, double) {
        policyDuringScan = sched_getscheduler(0);
        if (read == 100) esc.NoteKey(Qt::Key_Escape, true);
    };
    Scan(true, 300 - kRamp);
    EXPECT_EQ(settings->NrOfLinesStored, 100);
    EXPECT_EQ(scan->LastResult.rfind(" Image stopped ", 0), 0u);
    Record(false);
}

} // namespace

// Drift scans end to end through the main window: the window is created
// offscreen on a program folder under test-output/, links the simulated
// camera (in real time) by its start-up, and its "Take drift scan Image"
// button takes the scans; the program clock runs on the machine's counter
// (the system clock is never set: TARVELO_SYSTEM_CLOCK=dry) and the imaging
// priority is raised for the read-out and given back afterwards.
// The images, their headers, settings and time-stamp files stay there, with
// a manifest per scan (drift_manifest_<test>.txt) that drift_check.py reads
// to check them with fitsverify and astropy. The whole program (the
// e2e_drift_scans test) runs in test-output/e2e_drift/; a single case run
// on its own gets a folder of its own under test-output/e2e_drift_cases/.

#include <gtest/gtest.h>

#include "tests/app/drift_scan_settings.h"

#include <sched.h>
#include <sys/resource.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "app/main_window.h"
#include "camera/ccd_info.h"
#include "camera/link_control.h"
#include "core/bcd.h"
#include "core/command_line.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sbig_driver.h"
#include "driver/sim_camera.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/app/program_fixture.h"

namespace {

constexpr int kChipRows = 64;
constexpr int kExtra = 4;
constexpr int kRamp = kChipRows + kExtra;
constexpr double kFocalLength = 4000.0;
// 9 um pixels behind 4 m: the line period at which the charge keeps pace
// with the sky at declination 0.
const double kMatchedPeriod = 9e-3 / kFocalLength * 206264.80624709636 / 15.041;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "tarvelo";
    static char* argv[] = {name, nullptr};
    // Never destroyed: torn down among the static objects at exit it would
    // outlive parts of Qt it still needs.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string Folder()
{
    const std::string output = std::string(TARVELO_TEST_OUTPUT) + "/";
    if (std::getenv("TARVELO_E2E_DRIFT_RUN") != nullptr) return output + "e2e_drift/";
    return output + "e2e_drift_cases/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
}

class DriftScanEndToEnd : public ::testing::Test {
protected:
    // Each test leaves its own image and manifest; a new run replaces them.
    void ClearOwnFiles()
    {
        std::filesystem::create_directories(Folder() + "set");
        std::filesystem::create_directories(Folder() + "images");
        const std::string name = Name();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Folder() + "images", ec))
            if (entry.path().filename().string().rfind(name + ".", 0) == 0) std::filesystem::remove(entry.path(), ec);
        std::filesystem::remove(Folder() + "drift_manifest_" + name + ".txt", ec);
        std::filesystem::remove(Folder() + "drift_truth_" + name + ".txt", ec);
    }
    static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    void SetUp() override
    {
        App();
        ClearOwnFiles();
        platform::SetProgramFolder(Folder());
        // A program folder set up before: no first-start question, and the
        // clock's rate is the counter's own (no measurement at start).
        std::ofstream(Folder() + "t1.ini") << "[Tarvelo]\n";
        std::ofstream(Folder() + "set/SettingsTime.ini")
            << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond()
            << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
               "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
        core::SetCommandLine(std::vector<std::string>{"tarvelo"});

        driver::SimConfig config;
        config.timeMode = driver::TimeMode::RealTime;
        config.seed = 11;
        config.cameras = {SimulatedCamera()};
        driver::ConfigureSimulation(config);

        // The program's start: the main window, then its start-up timers
        // (clock settings, driver, link, camera information).
        window = std::make_unique<TForm_CCD_control>();
        Sett1->DeviceType = sbig::kDeviceUsb;
        window->Timer1Timer();
        window->Timer2Timer();
        ASSERT_EQ(CameraFound, 1);
        ASSERT_EQ(DummyCamera, 0);
        // The start-up's camera information gave the chip its rows.
        EXPECT_EQ(Sett1->BinnedCCDRows, kChipRows);

        core::InterpreterActive = 1;  // no dialogs: the names come from NextFileName
        core::InterpreterErrors->Clear();
        core::SettingsChecked = 1;
        core::StopFlag = 0;
        TSetting& s = *Sett1;
        test_support::SetDriftScanSettings(s, Folder() + "images", kMatchedPeriod, kChipRows, kExtra);
        // The read-out thread runs time-critical, as the presets for
        // accurate scans set it; the priority comes back after the image.
        s.UseThreadPriority = true;
        s.ThreadPriority = "THREAD_PRIORITY_TIME_CRITICAL";
        s.UsePriorityClass = false;
        // The test looks on at every line the window is told of.
        TDriftScanHooks& hooks = window->DriftScan().Hooks;
        windowProgress = hooks.Progress;
        windowPriorityRefused = hooks.PriorityRefused;
        hooks.Progress = [this](int read, int toRead, double left) {
            windowProgress(read, toRead, left);
            policyDuringScan = sched_getscheduler(0);
            if (atLine) atLine(read);
        };
        hooks.PriorityRefused = [this](const std::string& text) {
            windowPriorityRefused(text);
            priorityRefused += text;
        };
        policyBefore = sched_getscheduler(0);
    }

    // A long telescope and a dense field: many well-sampled stars.
    virtual driver::CameraConfig SimulatedCamera() const
    {
        driver::CameraConfig camera;
        camera.imagingHeight = kChipRows;
        camera.sky.focalLengthMm = kFocalLength;
        camera.sky.starDensity = 40000.0;
        camera.sky.jitterArcsec = 0.1;
        camera.noise.hotPixels = 0;
        camera.devices = {"USB"};
        return camera;
    }

    void TearDown() override
    {
        // Time-critical during the scan (unless refused, which is told), and
        // back to what it was afterwards.
        if (priorityRefused.empty()) {
            EXPECT_EQ(policyDuringScan, SCHED_FIFO);
        }
        EXPECT_EQ(sched_getscheduler(0), policyBefore);
        if (window != nullptr) window->close();
        window.reset();
        driver::ResetSimulation();
        core::InterpreterActive = 0;
        core::SettingsChecked = 0;
        core::StopFlag = 0;
    }

    // Takes one scan whose image proper has `lines` lines (plus the ramp)
    // with the window's "Take drift scan Image" button.
    void Scan(bool fits, int lines)
    {
        Sett1->UseFit = fits ? 1 : 0;
        Sett1->NextFileName = Name();
        Sett1->NumberOfLinesToRead = lines + kRamp;
        // The simulation's record of this scan's shifts only.
        driver::CurrentSimDriver().Camera(0).ClearLineTruth();
        // The click returns at the scan's start; its end comes from the loop.
        window->findChild<QPushButton*>("Button6")->click();
        EXPECT_TRUE(test_support::WaitForTheImageEnd());
    }

    const std::string& Result() { return window->DriftScan().LastResult; }

    // One manifest line per image: name, stored lines, width, seconds per
    // line, the moment of the first stored line (Julian day, UT), seconds the
    // header's start stands before it, whether stars must be round.
    // onGrid: the scan's lines were due on the line grid (reported only).
    void Record(bool roundStars, bool onGrid = true)
    {
        core::TimeDate& clock = *core::MainTimeDate;
        const long double first =
            clock.GetRunStart() + clock.GetStampOffset() + (clock.StampCount > 0 ? clock.LineStamps[0] : 0.0);
        const std::string jd = core::FormatFixed(clock.JulianDayAtCounter(first), 20, 10);
        std::ofstream out(Folder() + "drift_manifest_" + Name() + ".txt");
        out << window->AcquisitionFrame().CurrentImageName << ' ' << Sett1->NrOfLinesStored << ' '
            << Sett1->PlanetaryModePixelLength << ' ' << core::FormatFixed(Sett1->SecPerLine, 12, 12) << ' ' << jd
            << ' ' << core::FormatFixed((kExtra + 1) * Sett1->SecPerLine, 12, 12) << ' ' << (roundStars ? 1 : 0)
            << ' ' << clock.StampCount << ' ' << (onGrid ? 1 : 0) << '\n';
        // Beside it, the instant every line of the scan left the chip (the
        // simulation's record), in seconds from the stamps' origin: what the
        // stamps must tell, whatever the machine's load made of the grid.
        const long double origin = clock.GetRunStart() + clock.GetStampOffset();
        // The clock's seconds of a counter reading: its seconds now less the
        // ticks since, at its rate (no rate was taken during the scan).
        const long double hz = clock.GetFrequencyCPU();
        const int64_t nowTicks = clock.GetCounter().Ticks();
        const long double nowSeconds = clock.GetCounterSeconds();
        std::ofstream truth(Folder() + "drift_truth_" + Name() + ".txt");
        for (const driver::LineTruthRecord& r : driver::CurrentSimDriver().Camera(0).LineTruth())
            if (r.ccd == 0)
                truth << core::FormatFixed(nowSeconds - static_cast<long double>(nowTicks - r.ticks) / hz - origin, 20, 9)
                      << '\n';
    }

    static bool ErrorListHas(const std::string& part)
    {
        const core::StringList& list = *core::InterpreterErrors;
        for (int i = 0; i < list.Count(); ++i)
            if (list[i].find(part) != std::string::npos) return true;
        return false;
    }

    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scopedNotifier{notifier};
    std::unique_ptr<TForm_CCD_control> window;
    std::function<void(int, int, double)> windowProgress;
    std::function<void(const std::string&)> windowPriorityRefused;
    // Runs at every line with the lines read so far.
    std::function<void(int)> atLine;
    int policyBefore = 0;
    int policyDuringScan = -1;
    std::string priorityRefused;
};

TEST_F(DriftScanEndToEnd, FitsScanOf300Lines)
{
    Scan(true, 300);
    EXPECT_EQ(Sett1->NrOfLinesStored, 300);
    EXPECT_EQ(core::MainTimeDate->StampCount, 300);
    EXPECT_EQ(Result().rfind(" Image complete ", 0), 0u) << Result();
    Record(true);
}

TEST_F(DriftScanEndToEnd, StxScanOf300Lines)
{
    Scan(false, 300);
    EXPECT_EQ(Sett1->NrOfLinesStored, 300);
    EXPECT_EQ(core::MainTimeDate->StampCount, 300);
    Record(true);
}

TEST_F(DriftScanEndToEnd, DriverErrorAtLine150KeepsTheLinesBeforeIt)
{
    Sett1->SecPerLine = 0.01;
    Sett1->StoreFirstLines = 1;
    driver::FaultRule rule;
    rule.command = sbig::CC_READOUT_LINE;
    rule.call = 1 + 150;  // after the line dropped at the start
    rule.error = sbig::CE_RX_TIMEOUT;
    driver::CurrentSimDriver().AddFault(rule);
    Scan(true, 300 - kRamp);
    EXPECT_EQ(Sett1->NrOfLinesStored, 149);
    EXPECT_TRUE(ErrorListHas(" In readline1  "));
    EXPECT_EQ(Result().rfind(" Image stopped ", 0), 0u) << Result();
    // A fault case: at 10 ms per line the event-loop turn of each line can
    // outlast a line, so its stamps are reported, not held to the grid.
    Record(false, false);
}

TEST_F(DriftScanEndToEnd, WriteFailureAtLine150KeepsTheLinesBeforeIt)
{
    Sett1->SecPerLine = 0.01;
    Sett1->StoreFirstLines = 1;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    atLine = [&](int read) {
        if (read == 149) {
            // The disk is full from here: the file may not grow further.
            rlimit full = saved;
            full.rlim_cur = static_cast<rlim_t>(window->AcquisitionFrame().HeaderSpace + 149L * 2 * 765);
            setrlimit(RLIMIT_FSIZE, &full);
        }
    };
    Scan(true, 300 - kRamp);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // The last partial FITS block gives its place to the padding a valid
    // file needs: of the 149 lines written, those that end in whole blocks.
    const long space = window->AcquisitionFrame().HeaderSpace;
    const long whole = (space + 149L * 2 * 765) / 2880 * 2880;
    EXPECT_EQ(Sett1->NrOfLinesStored, (whole - space) / (2 * 765));
    EXPECT_GE(Sett1->NrOfLinesStored, 147);
    EXPECT_TRUE(ErrorListHas(" Can not write the image file: "));
    // A fault case at 10 ms per line, like the driver error above.
    Record(false, false);
}

TEST_F(DriftScanEndToEnd, EscAtLine100GivesAFileOf100Lines)
{
    Sett1->SecPerLine = 0.01;
    Sett1->StoreFirstLines = 1;
    Sett1->EnableBreak = 0;
    Sett1->UseEscBreak = 1;
    atLine = [&](int read) {
        if (read == 100) {
            // Esc released on the main window: the application's key filter
            // sees it while the read-out does not let the event loop turn.
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &release);
        }
    };
    Scan(true, 300 - kRamp);
    EXPECT_EQ(Sett1->NrOfLinesStored, 100);
    EXPECT_EQ(Result().rfind(" Image stopped ", 0), 0u) << Result();
    // With break off the Esc watcher lets input through every 50 ms, which
    // at 10 ms per line can cost a line its due time.
    Record(false, false);
}

// The simulation as it starts without set/simcamera.ini, and the program's
// own default telescope (FocalLength, Declination): the line time those
// settings give (pixel scale / (15.041"/s x cos(declination))) keeps the
// charge with the sky, so the stars come out round. Only the chip is cut
// short, so the ramp takes seconds, not a minute and a half.
class DefaultDriftScanEndToEnd : public DriftScanEndToEnd {
protected:
    driver::CameraConfig SimulatedCamera() const override
    {
        driver::CameraConfig camera = driver::DefaultSimConfig().cameras.front();
        camera.imagingHeight = kChipRows;
        camera.devices = {"USB"};
        return camera;
    }
};

TEST_F(DefaultDriftScanEndToEnd, TheDefaultScanGivesRoundStars)
{
    const TSetting defaults;
    EXPECT_EQ(Sett1->FocalLength, defaults.FocalLength);
    EXPECT_EQ(Sett1->Declination, defaults.Declination);
    // The pixel height of the linked camera's read-out mode 0.
    sbig::GetCCDInfoParams request{0};  // the imaging CCD
    sbig::GetCCDInfoResults0 info{};
    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_GET_CCD_INFO, &request, &info), 0);
    const double pixelHeightUm = core::BcdToDouble(info.readoutInfo[0].pixelHeight);
    const double scale = pixelHeightUm * 1e-3 / Sett1->FocalLength * 206264.80624709636;
    Sett1->SecPerLine = scale / (Sett1->SiderealArcsecPerSecond * std::cos(Sett1->Declination * M_PI / 180.0));
    Scan(true, 200);
    EXPECT_EQ(Sett1->NrOfLinesStored, 200);
    Record(true);
}

} // namespace

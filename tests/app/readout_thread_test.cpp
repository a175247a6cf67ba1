// An image is read on a thread of its own: whatever holds the main thread
// (a handler that sleeps, a modal window) costs the image no line. Every
// image kind is swept, those the main window starts and the image of all
// cameras (from its window and from a script): during its read-out the main
// thread is blocked, and the camera goes on giving lines meanwhile; the
// image ends whole. The image owns the camera: a command that changes it,
// sent from anywhere else meanwhile, is refused; a read is answered. And
// the image keeps the settings of its start, whatever is changed meanwhile.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/drift_scan.h"
#include "app/image_kinds.h"
#include "app/image_run.h"
#include "app/main_window.h"
#include "app/multi_camera_window.h"
#include "app/program.h"
#include "camera/driver_commands.h"
#include "camera/link_control.h"
#include "camera/multi_camera.h"
#include "core/script_host.h"
#include "core/image_hold.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "core/whole_file.h"
#include "driver/sbig_driver.h"
#include "imagefiles/file_info.h"
#include "platform/main_thread.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/priority.h"
#include "platform/screen_saver.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/test_support.h"

namespace {

using test_support::App;

// The header card `key`'s value text (between '=' and '/').
std::string Card(const std::string& fits, const std::string& key)
{
    for (std::size_t at = 0; at + 80 <= fits.size(); at += 80) {
        const std::string card = fits.substr(at, 80);
        if (card.rfind(key, 0) == 0 && card[8] == '=') {
            const auto slash = card.find('/', 10);
            std::string value = card.substr(10, slash == std::string::npos ? 70 : slash - 10);
            value.erase(value.find_last_not_of(' ') + 1);
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
    }
    return "";
}

// The camera's steps of an image: lines read, and rows shifted (a sub-array's
// strips between its exposures).
std::int64_t LinesServed()
{
    return driver::CommandsServed(sbig::CC_READOUT_LINE) + driver::CommandsServed(sbig::CC_DUMP_LINES);
}

// The process's priorities as a test's: every level asked for is noted
// with whether a read-out thread asked for it.
class NotingPriorities final : public platform::Priorities {
public:
    bool SetProcessPriority(platform::ProcessPriority priority) override
    {
        std::lock_guard<std::mutex> lock(lock_);
        return fake_.SetProcessPriority(priority);
    }
    bool SetThreadPriority(platform::ThreadPriority priority) override
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (platform::OnImageThread()) ++raisedOnReadout_;
        return fake_.SetThreadPriority(priority);
    }
    platform::ProcessPriority GetProcessPriority() override
    {
        std::lock_guard<std::mutex> lock(lock_);
        return fake_.GetProcessPriority();
    }
    platform::ThreadPriority GetThreadPriority() override
    {
        std::lock_guard<std::mutex> lock(lock_);
        return fake_.GetThreadPriority();
    }
    bool RestoreDefault() override
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (platform::OnImageThread()) ++restoredOnReadout_;
        return fake_.RestoreDefault();
    }
    std::string LastError() const override
    {
        std::lock_guard<std::mutex> lock(lock_);
        return fake_.LastError();
    }
    // Levels asked for by a read-out thread, and restores it made.
    int RaisedOnReadout() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return raisedOnReadout_;
    }
    int RestoredOnReadout() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return restoredOnReadout_;
    }

private:
    mutable std::mutex lock_;
    platform::FakePriorities fake_;
    int raisedOnReadout_ = 0;
    int restoredOnReadout_ = 0;
};

// One way an image starts: every kind of the program's list by its
// control, as the user starts it.
struct ImageStart {
    std::string name;
    std::function<void(TForm_CCD_control&)> start;
};

// A handler of the main window.
std::function<void(TForm_CCD_control&)> Handler(void (TForm_CCD_control::*start)())
{
    return [start](TForm_CCD_control& main) { (main.*start)(); };
}

// The image of all cameras on the set the simulated camera makes (opened
// once; the set takes the camera from the main window's link, so its
// kinds come last).
TFormMultiCamera& CameraSet()
{
    if (FormMultiCamera->Cameras().CameraCount() == 0) {
        FormMultiCamera->QueryUSB();
        FormMultiCamera->OpenAllCameras();
    }
    return *FormMultiCamera;
}

// What every kind's image needs of the settings: a sub-array's strips and
// a speckle's and fast scan's lines short, a stare's exposure short enough
// that it ends and the chip is read while the main thread is held.
void PrepareEveryKind(TSetting& s)
{
    s.HeightSubArray = 4;
    s.ExposureTimePerSubArray = 0.05;
    s.ReadOutTimeSpeckle = 0.01;
    s.NumberOfLinesSpeckle = 300;
    s.ExposureTimeStandardImage = 0.3;
    s.DarkOrLight = 1;
    s.AutoGrabNumberOfImages = 1;
    // The Priority window asks for a higher level while images are read.
    s.UseThreadPriority = true;
    s.ThreadPriority = "THREAD_PRIORITY_HIGHEST";
}

// The program's image kinds, each started by the control its list names
// (a kind whose control is missing or disabled fails the sweep), then the
// ways of starting that are no control of their own: the script's image of
// all cameras names its files and waits for them (its names come from the
// settings: the dialog is not asked).
std::vector<ImageStart> Starts()
{
    std::vector<ImageStart> starts;
    std::vector<ImageStart> ofTheSet;
    for (const TImageKindStart& kind : ImageKinds()) {
        const bool main = kind.window == ImageKindWindow::Main;
        const std::string control = kind.control;
        auto start = [main, control](TForm_CCD_control& window) {
            if (main) {
                auto* item = window.findChild<QAction*>(QString::fromStdString(control));
                ASSERT_NE(item, nullptr) << "the main window has no " << control;
                ASSERT_TRUE(item->isEnabled()) << control << " is disabled";
                item->trigger();
                return;
            }
            auto* button = CameraSet().findChild<QPushButton*>(QString::fromStdString(control));
            ASSERT_NE(button, nullptr) << "the multi-camera window has no " << control;
            ASSERT_TRUE(button->isEnabled()) << control << " is disabled";
            button->click();
        };
        (main ? starts : ofTheSet).push_back({kind.name, start});
    }
    // The set takes the camera from the main window's link: its kinds last.
    starts.insert(starts.end(), ofTheSet.begin(), ofTheSet.end());
    starts.push_back({"all cameras by script", [](TForm_CCD_control&) { CameraSet().TakeImage(); }});
    return starts;
}

class ReadoutThread : public ::testing::Test {
protected:
    static constexpr int kChip = 40;
    static constexpr int kExtra = 4;
    static constexpr int kLines = 120;
    static constexpr double kSecPerLine = 0.05;

    void SetUp() override
    {
        App();
        folder_ = test_support::PreparedProgramFolder();
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
        test_support::SimulateOneCamera(kChip);
        windows_ = std::make_unique<ProgramWindows>();
        TForm_CCD_control& main = windows_->Main();
        main.show();
        Sett1->DeviceType = sbig::kDeviceUsb;
        main.Timer1Timer();
        main.Timer2Timer();
        ASSERT_EQ(CameraFound, 1);
        test_support::SetDriftScanSettings(*Sett1, folder_ + "images", kSecPerLine, kChip, kExtra);
        Sett1->NumberOfLinesToRead = kChip + kExtra + kLines;
        Sett1->UseFit = 1;
        Sett1->SelectedSecPerLineFixed = 1;
        Sett1->Object = "AtStart";
        Sett1->SetPoint = 5;
        core::SettingsChecked = 1;
        core::StopFlag = 0;
        std::filesystem::create_directories(folder_ + "images");
    }
    void TearDown() override
    {
        windows_.reset();
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        test_support::ResetProgramFlags();
    }

    // Starts `start` and, once the image has read a few lines, runs `beside`
    // on the main thread (from its event loop, as a window's handler runs).
    // Every image's caller goes on at once: its end is waited for.
    void TakeWith(const std::function<void(TForm_CCD_control&)>& start, const std::string& name,
                  std::function<void()> beside)
    {
        Sett1->NextFileName = name;
        notifier_.QueueFile(folder_ + "images/" + name + ".fit");
        const std::int64_t before = LinesServed();
        const std::int64_t exposuresBefore = driver::CommandsServed(sbig::CC_START_EXPOSURE);
        bool ran = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (ran || !ImageReadoutRunning()) return;
            // From the first exposure's start (a stare's lines come only
            // after it) or once lines have come.
            if (driver::CommandsServed(sbig::CC_START_EXPOSURE) == exposuresBefore && LinesServed() < before + 10)
                return;
            ran = true;
            beside();
        });
        watch.start();
        start(windows_->Main());
        QElapsedTimer waited;
        waited.start();
        while ((ImageInProgress != 0 || ImageReadoutRunning()) && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        watch.stop();
        std::string said;
        for (const std::string& text : notifier_.Texts()) said += text + " | ";
        ASSERT_TRUE(ran) << name << ": the image ended before its lines: " << said;
        EXPECT_FALSE(ImageReadoutRunning());
        EXPECT_EQ(ImageInProgress, 0);
    }

    // The main thread is held `seconds`: the lines the camera gave meanwhile.
    static std::int64_t LinesWhileHeld(double seconds)
    {
        const std::int64_t before = LinesServed();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return LinesServed() - before;
    }

    std::string Fits(const std::string& name) { return FitsAt(folder_ + "images/" + name + ".fit"); }
    static std::string FitsAt(const std::string& path)
    {
        std::string bytes;
        core::LoadBytes(path, bytes);
        return bytes;
    }

    std::string folder_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    NotingPriorities priorities_;
    platform::ScopedPriorities usePriorities_{priorities_};
    std::unique_ptr<ProgramWindows> windows_;
};

TEST_F(ReadoutThread, EveryImageKindGoesOnWhileTheMainThreadIsHeld)
{
    ASSERT_GE(ImageKinds().size(), 9u) << "the list of image kinds lost kinds";
    for (const ImageStart& kind : Starts()) {
        SCOPED_TRACE(kind.name);
        PrepareEveryKind(*Sett1);
        std::string file = kind.name;
        std::replace(file.begin(), file.end(), ' ', '_');
        std::int64_t whileSleeping = 0;
        std::int64_t whileModal = 0;
        const int raised = priorities_.RaisedOnReadout();
        const int restored = priorities_.RestoredOnReadout();
        // A handler that sleeps, and a modal window that stays open.
        ASSERT_NO_FATAL_FAILURE(TakeWith(kind.start, file + "_held", [&] { whileSleeping = LinesWhileHeld(1.0); }));
        EXPECT_GT(whileSleeping, 0) << "no line was read while the main thread slept";
        // Its read-out thread read at the level asked for, and gave it back.
        EXPECT_GT(priorities_.RaisedOnReadout(), raised) << "the read-out thread was not raised";
        EXPECT_GT(priorities_.RestoredOnReadout(), restored);
        EXPECT_EQ(priorities_.GetThreadPriority(), platform::ThreadPriority::Normal);
        const std::string held = windows_->Main().ImageFileName();
        EXPECT_EQ(platform::ExtractFileName(held), file + "_held.fit");
        if (Sett1->KindOfImage == 4) {
            // A stare's exposure ended on its time, not when the main thread
            // was free.
            const std::string exposure = Card(FitsAt(held), "EXPTIME");
            ASSERT_FALSE(exposure.empty());
            EXPECT_NEAR(std::stod(exposure), 0.3, 0.2);
        }
        ASSERT_NO_FATAL_FAILURE(TakeWith(kind.start, file + "_modal", [&] {
            QDialog dialog;
            const std::int64_t before = LinesServed();
            QTimer::singleShot(1000, &dialog, &QDialog::accept);
            dialog.exec();
            whileModal = LinesServed() - before;
        }));
        EXPECT_GT(whileModal, 0) << "no line was read while a modal window stood";
        const std::string modal = windows_->Main().ImageFileName();
        EXPECT_EQ(platform::ExtractFileName(modal), file + "_modal.fit");
        EXPECT_FALSE(FitsAt(modal).empty());
    }
}

TEST_F(ReadoutThread, ADriftScanHeldFromOutsideKeepsItsLineTimes)
{
    ASSERT_NO_FATAL_FAILURE(TakeWith(Handler(&TForm_CCD_control::TakeZivorOrodImage_Button6Click), "scan",
                                     [] { LinesWhileHeld(2.0); }));
    const std::string result = windows_->Main().DriftScan().LastResult;
    EXPECT_EQ(result.rfind(" Image complete ", 0), 0u) << result;
    const std::string fits = Fits("scan");
    EXPECT_NE(fits.find("NAXIS2  =                  120"), std::string::npos);
    // One stamp per line, on the grid of the line time: lines that waited
    // for the held main thread (2 s) and came in a burst after it would lie
    // up to 2 s off it. (A line the machine itself was late for lies a little
    // off; the bound leaves room for a busy machine.)
    std::string stamps;
    core::LoadBytes(folder_ + "images/scan.tsf", stamps);
    core::StringList lines;
    lines.SetText(stamps);
    std::vector<double> t;
    for (int i = 0; i < lines.Count(); ++i)
        if (lines[i].find('=') == std::string::npos && !lines[i].empty()) t.push_back(std::stod(lines[i]));
    ASSERT_GE(t.size(), 100u);
    std::vector<double> offGrid;
    for (std::size_t i = 0; i < t.size(); ++i) offGrid.push_back(t[i] - t[0] - static_cast<double>(i) * kSecPerLine);
    const auto [least, most] = std::minmax_element(offGrid.begin(), offGrid.end());
    EXPECT_LT(*most - *least, 0.3) << "line " << (most - offGrid.begin()) << " waited for the main thread";
}

TEST_F(ReadoutThread, TheImageOwnsTheCameraAndKeepsTheSettingsOfItsStart)
{
    short shutter = -1, query = -1, cooler = -1, fan = -1;
    bool shutterTaken = true;
    sbig::MiscellaneousControlParams blockBefore{}, blockAfter{};
    ASSERT_NO_FATAL_FAILURE(TakeWith(Handler(&TForm_CCD_control::TakeZivorOrodImage_Button6Click), "owned", [&] {
        // A window closes the shutter, a script sets the cooler: refused.
        sbig::MiscellaneousControlParams misc{};
        misc.shutterCommand = sbig::kShutterClose;
        shutter = SBIGUnivDrvCommand(sbig::CC_MISCELLANEOUS_CONTROL, &misc, nullptr);
        // The window's shutter and fan commands go through the program's one
        // block: refused, they leave it as the camera took it, and what the
        // image sends next from it carries nothing of theirs.
        blockBefore = MiscellaneousControlState();
        shutterTaken = SetShutter(sbig::kShutterClose);
        fan = SendMiscellaneousControl([&](sbig::MiscellaneousControlParams& block) {
            block.fanEnable = blockBefore.fanEnable == 0 ? 1 : 0;
        });
        blockAfter = MiscellaneousControlState();
        sbig::SetTemperatureRegulationParams regulation{};
        cooler = SBIGUnivDrvCommand(sbig::CC_SET_TEMPERATURE_REGULATION, &regulation, nullptr);
        // Reading the temperature is answered.
        sbig::QueryTemperatureStatusResults status{};
        query = SBIGUnivDrvCommand(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status);
        // Settings changed meanwhile, as the forms and commands change them.
        Sett1->Object = "Meanwhile";
        Sett1->SetPoint = -10;
        Sett1->UseFit = 0;
    }));
    EXPECT_EQ(shutter, sbig::CE_SHARE_ERROR);
    EXPECT_FALSE(shutterTaken);
    EXPECT_EQ(fan, sbig::CE_SHARE_ERROR);
    EXPECT_EQ(blockAfter.shutterCommand, blockBefore.shutterCommand);
    EXPECT_EQ(blockAfter.fanEnable, blockBefore.fanEnable);
    EXPECT_EQ(cooler, sbig::CE_SHARE_ERROR);
    EXPECT_EQ(query, sbig::CE_NO_ERROR);
    // The image's files say what stood at its start.
    const std::string fits = Fits("owned");
    ASSERT_FALSE(fits.empty()) << "the image was not written as FITS, as its start asked";
    EXPECT_EQ(Card(fits, "OBJECT"), "'AtStart'");
    std::string ini;
    core::LoadBytes(folder_ + "images/owned.ini", ini);
    EXPECT_NE(ini.find("SetPoint=5"), std::string::npos) << ini.substr(0, 400);
    EXPECT_NE(ini.find("UseFit=1"), std::string::npos);
    // The changes stand for the next image.
    EXPECT_EQ(Sett1->Object, "Meanwhile");
    EXPECT_EQ(Sett1->SetPoint, -10);
    EXPECT_EQ(Sett1->UseFit, 0);
}

// The timed stare's trace: its timer's ticks on the main thread and its
// exposure's end on the read-out thread all reach the one trace, in their
// order (the read-out hands its line to the main thread).
TEST_F(ReadoutThread, AStaresTimerTraceTakesTheLinesOfBothThreads)
{
    core::TimerTrace->Clear();
    // Long enough for the window's 1 s timer to tick during it.
    Sett1->ExposureTimeStandardImage = 1.6;
    Sett1->DarkOrLight = 1;
    ASSERT_NO_FATAL_FAILURE(TakeWith(Handler(&TForm_CCD_control::TakeStandardImage1Click), "traced", [] {}));
    const std::vector<std::string> lines = core::TimerTrace->Lines();
    const auto first = [&](const char* name) {
        return std::find_if(lines.begin(), lines.end(), [name](const std::string& line) { return line.starts_with(name); });
    };
    const auto tick = first("TForm_CCD_control::Timer8Timer(TObject *Sender)");
    const auto ended = first("TForm_CCD_control::Timer4Timer(TObject *Sender)");
    ASSERT_NE(tick, lines.end()) << "the exposure's timer never ticked: " << ::testing::PrintToString(lines);
    ASSERT_NE(ended, lines.end()) << "the exposure's end left no line: " << ::testing::PrintToString(lines);
    EXPECT_LT(tick, ended);
}

TEST_F(ReadoutThread, NoSettingChangedDuringAnImageReachesItsFiles)
{
    // Every key the settings model has, changed while the scan runs as the
    // forms and commands change it: a value the model takes, other than
    // the start's.
    std::map<std::string, std::string> meanwhile;
    ASSERT_NO_FATAL_FAILURE(TakeWith(Handler(&TForm_CCD_control::TakeZivorOrodImage_Button6Click), "swept", [&] {
        Sett1->PutToList();
        const core::StringList keys = Sett1->KeyList();
        for (int i = 0; i < keys.Count(); ++i) {
            const std::string key = keys.Names(i);
            if (key.empty()) continue;
            const std::string start = keys.ValueFromIndex(i);
            std::vector<std::string> candidates{"Meanwhile"};
            char* end = nullptr;
            const double number = std::strtod(start.c_str(), &end);
            if (!start.empty() && end != nullptr && *end == '\0') {
                const bool whole = start.find_first_of(".eE") == std::string::npos;
                for (const double step : {3.0, 1.0, -1.0, 0.25})
                    candidates.insert(candidates.begin(), whole ? std::to_string(static_cast<long long>(number + step))
                                                                : std::to_string(number + step));
            }
            for (const std::string& value : candidates) {
                if (value == start) continue;
                // The model keeps it (the camera's own information is put
                // back from the camera, not kept).
                if (Sett1->SetKeyText(key, value) == 1 && Sett1->GetKeyText(key) == value) {
                    meanwhile[key] = value;
                    break;
                }
                Sett1->SetKeyText(key, start);
            }
        }
    }));
    ASSERT_GT(meanwhile.size(), 50u) << "the sweep changed too few keys to say anything";
    std::string bytes;
    ASSERT_TRUE(core::LoadBytes(folder_ + "images/swept.ini", bytes));
    core::StringList lines;
    lines.SetText(bytes);
    int reached = 0;
    std::string which;
    for (const auto& [key, value] : meanwhile) {
        const int at = lines.IndexOfName(key);
        if (at >= 0 && lines.ValueFromIndex(at) == value) {
            ++reached;
            which += key + "=" + value + " ";
        }
    }
    EXPECT_EQ(reached, 0) << "changed during the image and in its .ini: " << which;
}

// Every image handler gives its token back as it returns, on the read-out
// thread, before the image's end reaches the main thread. Between the two
// the image still runs for the main thread: a close asked then (a signal's)
// waits for the end, instead of closing the camera under the read-out and
// leaving its end to run while the windows are freed.
TEST_F(ReadoutThread, AnImageRunsForTheMainThreadUntilItsEndHasReachedIt)
{
    TSetting settings(*Sett1);
    TSetting imageSettings(*Sett1);
    TFileInfo header(*FileInfo1);
    TFileInfo imageHeader(*FileInfo1);
    std::atomic<bool> returned{false};
    std::atomic<bool> release{false};
    bool ended = false;
    RunImageReadout(
        settings, imageSettings, header, imageHeader,
        [&] {
            { TImageRunToken token; }
            returned = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](const std::string&) { ended = true; });
    // The main thread turns no event loop meanwhile: the end cannot reach it.
    for (int waited = 0; !returned && waited < 120000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(returned);
    TForm_CCD_control& main = windows_->Main();
    EXPECT_NE(ImageInProgress, 0);
    EXPECT_TRUE(core::ImageBeingTaken());
    EXPECT_FALSE(main.close()) << "the window closed while the image's end was still to come";
    EXPECT_TRUE(main.isVisible());
    release = true;
    QElapsedTimer waited;
    waited.start();
    while (!ended && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ImageInProgress, 0);
    EXPECT_FALSE(core::ImageBeingTaken());
    EXPECT_FALSE(ImageReadoutRunning());
}

// An image kind started from the main window, and the event of its start.
struct StartRoutineCase {
    const char* kind;
    void (TForm_CCD_control::*start)();
    const char* event;
};

// A script host whose event list enables `enabled`: every routine asked is
// noted and runs until the test ends it; a question of the list asked off
// the main thread is counted.
class HeldRoutinesHost final : public core::ScriptHost {
public:
    // Installed as the program's host for its lifetime.
    explicit HeldRoutinesHost(std::set<std::string> enabled) : enabled_(std::move(enabled))
    {
        core::InstallScriptHost(this);
    }
    ~HeldRoutinesHost() override { core::InstallScriptHost(nullptr); }
    bool IsPresent() const override { return true; }
    bool LoadAndRunCommandFile(const std::string&) override { return false; }
    void ContinueRunLoop() override {}
    int EventEnabled(const std::string& name) override
    {
        if (!platform::OnMainThread()) ++askedOffMain;
        return enabled_.count(name) != 0 ? 1 : 0;
    }
    void AskScriptEvent(const std::string& line, std::function<void()> ended) override
    {
        asked.push_back(line);
        running.push_back(std::move(ended));
    }
    std::string EvaluateToText(const std::string&) override { return ""; }
    void ShowInterpreterWindow() override {}

    std::atomic<int> askedOffMain{0};
    // Main thread only.
    std::vector<std::string> asked;
    std::vector<std::function<void()>> running;

private:
    std::set<std::string> enabled_;
};

// A scan whose start routine is enabled: the read-out judges the event on
// the list as it stood at the image's start and hands the routine over
// without the main thread's answer, so it raises the routine and waits for
// it while the main thread is held; no line is read until the routine
// ends, and the image is whole after it.
TEST_F(ReadoutThread, AScanRaisesItsStartRoutineAndWaitsForItWhileTheMainThreadIsHeld)
{
    const StartRoutineCase cases[] = {
        {"drift scan", &TForm_CCD_control::TakeZivorOrodImage_Button6Click, "StartZivorOrodImage"},
        {"partial TDI", &TForm_CCD_control::TakepartialTDIimage1Click, "StartPartTDIImage"},
    };
    for (const StartRoutineCase& c : cases) {
        SCOPED_TRACE(c.kind);
        HeldRoutinesHost host({c.event});
        TForm_CCD_control& main = windows_->Main();
        const std::string name = std::string("routine_") + (c.kind[0] == 'd' ? "scan" : "tdi");
        Sett1->NextFileName = name;
        Sett1->NumberOfLinesToRead = kChip + kExtra + 10;
        notifier_.QueueFile(folder_ + "images/" + name + ".fit");
        const int named = main.NamesChosen();
        (main.*c.start)();
        // The image's start steps on the main thread, up to its file's name.
        QElapsedTimer waited;
        waited.start();
        while (main.NamesChosen() == named && ImageReadoutRunning() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_GT(main.NamesChosen(), named) << "the image never named its file";
        // The main thread is held: no event and no work handed over runs.
        waited.restart();
        while (!core::RoutineAwaited() && waited.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool awaitedWhileHeld = core::RoutineAwaited();
        const std::int64_t linesAtRaise = LinesServed();
        EXPECT_TRUE(awaitedWhileHeld) << "the read-out did not reach its start routine while the main thread was held";
        // Free again: the routine is asked, and the scan waits for it.
        waited.restart();
        while (host.asked.empty() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_EQ(host.asked, std::vector<std::string>{std::string("extern_goto ") + c.event + ":"});
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(ImageReadoutRunning());
        EXPECT_EQ(LinesServed(), linesAtRaise) << "lines were read before the start routine ended";
        host.running.front()();
        waited.restart();
        while ((ImageInProgress != 0 || ImageReadoutRunning()) && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(ImageReadoutRunning());
        const std::string result = main.DriftScan().LastResult;
        EXPECT_EQ(result.rfind(" Image complete ", 0), 0u) << result;
        EXPECT_EQ(host.asked.size(), 1u) << "no other event is enabled";
        EXPECT_EQ(host.askedOffMain.load(), 0) << "the read-out asked the event list itself";
    }
}

// A stare and a sub-array image whose start routine meets Esc: the
// read-out's wait for the routine ends, no exposure begins and no line of
// the chip is read; the image ends as stopped.
TEST_F(ReadoutThread, AStareOrSubArrayMetByEscInItsStartRoutineReadsNoLine)
{
    const StartRoutineCase cases[] = {
        {"esc_in_routine_stare", &TForm_CCD_control::TakeStandardImage1Click, "StartStandardImage"},
        {"esc_in_routine_sub_array", &TForm_CCD_control::TakeSubArrayImage1Click, "StartSubArrayImage"},
    };
    for (const StartRoutineCase& c : cases) {
        SCOPED_TRACE(c.kind);
        PrepareEveryKind(*Sett1);
        HeldRoutinesHost host({c.event});
        TForm_CCD_control& main = windows_->Main();
        const std::string name = c.kind;
        Sett1->NextFileName = name;
        notifier_.QueueFile(folder_ + "images/" + name + ".fit");
        const std::int64_t linesBefore = LinesServed();
        const int exposuresBefore = driver::CommandsServed(sbig::CC_START_EXPOSURE);
        (main.*c.start)();
        QElapsedTimer waited;
        waited.start();
        while (host.asked.empty() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_EQ(host.asked, std::vector<std::string>{std::string("extern_goto ") + c.event + ":"});
        // Esc, as the window gets it, while the routine runs.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&main, &press);
        waited.restart();
        while ((ImageInProgress != 0 || ImageReadoutRunning()) && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(ImageReadoutRunning()) << "the image still waits for its routine";
        EXPECT_EQ(LinesServed(), linesBefore) << "the chip was read";
        EXPECT_EQ(driver::CommandsServed(sbig::CC_START_EXPOSURE), exposuresBefore) << "an exposure began";
        for (auto& ended : host.running) ended();
        core::StopFlag = 0;
    }
}

} // namespace

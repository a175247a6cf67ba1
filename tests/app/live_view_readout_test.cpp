// The live views and the guider read their frames on the read-out thread:
// whatever holds the main thread (a handler that waits, a modal window)
// holds no frame. Each live view the program has is swept: once its read
// runs, the main thread is held until the camera has given what the view
// reads (lines, a whole frame, a guide correction) or a generous bound has
// passed; afterwards the view shows what it read, and a stop ends it.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/fast_focus_image.h"
#include "app/frame_reader.h"
#include "app/guide_menu.h"
#include "app/image_run.h"
#include "app/main_window.h"
#include "app/program.h"
#include "camera/link_control.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "imagefiles/file_info.h"
#include "liveview/control_image_window.h"
#include "liveview/fast_focus_form.h"
#include "liveview/guide1.h"
#include "platform/notifier.h"
#include "platform/priority.h"
#include "platform/screen_saver.h"
#include "platform/shell.h"
#include "setup/settings_model.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/liveview/focus_mode_settings.h"
#include "tests/test_support.h"

namespace {

using test_support::App;

std::int64_t Served(short command) { return driver::CommandsServed(command); }

// How long a hold waits at most for the camera, and how long a view may
// take to end after its stop: bounds for a busy machine, not speeds.
constexpr int kBoundMs = 30000;

class LiveViewReadout : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        folder_ = test_support::PreparedProgramFolder();
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        platform::InstallShell(&shell_);
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
        core::StopFlag = 0;
        core::SetCommandLine(std::vector<std::string>{"tarvelo"});
        test_support::SimulateOneCamera(510);
        windows_ = std::make_unique<ProgramWindows>();
        main_ = &windows_->Main();
        main_->show();
        Sett1->DeviceType = sbig::kDeviceUsb;
        main_->Timer1Timer();
        main_->Timer2Timer();
        ASSERT_EQ(CameraFound, 1);
        test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 510, 4);
        for (TSetting* s : {SettFastSearch, SettFastFocus}) {
            *s = *Sett1;
            s->ReadOutTimeSpeckle = 0.002L;
            s->NumberOfLinesSpeckle = 100000;
        }
        SettFastFocus->PlanetaryModePixelLength = 40;
        Sett1->ImagingOrTrackingCCD_Guiding = 1;
        Sett1->ExposureTimePerSubArray_Guiding = 0.3L;
        Sett1->WriteLogFiles_Guiding = 1;
        core::SettingsChecked = 1;
    }
    void TearDown() override
    {
        core::StopFlag = 1;
        WaitFor([] { return !FrameReadRunning(); });
        windows_.reset();
        platform::InstallShell(nullptr);
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        test_support::ResetProgramFlags();
        core::SetCommandLine(std::vector<std::string>{"test"});
    }

    // Turns the event loop until `done` (false after the bound).
    static bool WaitFor(const std::function<bool()>& done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > kBoundMs) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // The main thread held (a handler that sleeps) until `arrived`: true
    // when it came while the main thread was held.
    static bool HeldUntil(const std::function<bool()>& arrived)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (!arrived()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // A modal window stands until `arrived`: true when it came meanwhile.
    static bool ModalUntil(const std::function<bool()>& arrived)
    {
        QDialog dialog;
        bool came = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            if (!arrived()) return;
            came = true;
            dialog.accept();
        });
        poll.start(5);
        QTimer::singleShot(kBoundMs, &dialog, &QDialog::reject);
        dialog.exec();
        return came;
    }

    // Accepts the next modal window that opens (a settings box a command
    // shows first).
    static void AcceptNextModal()
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->accept();
                poll->deleteLater();
            }
        });
        poll->start(5);
    }

    QAction* Item(const char* name) { return main_->findChild<QAction*>(name); }

    // The guider on the painted test star, calibrated (its mount model gives
    // corrections).
    void CalibratedGuider()
    {
        Guide->SubFrame.Simulate = 1;
        if (Guide->Calibrated) return;
        Item("InitGuiding1")->trigger();
        ASSERT_TRUE(WaitFor([] { return !FrameReadRunning(); }));
        ASSERT_EQ(Guide->Calibrated, 1);
    }

    std::string folder_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    platform::RecordingShell shell_;
    platform::FakePriorities priorities_;
    platform::ScopedPriorities usePriorities_{priorities_};
    std::unique_ptr<ProgramWindows> windows_;
    TForm_CCD_control* main_ = nullptr;
};

// A live view: how it starts, what the camera gives while it reads (a count
// that grows, and how much it must grow), what it has shown by its end, how
// it stops.
struct LiveViewRow {
    const char* name;
    // Its window opened, before anything is read.
    std::function<void()> prepare;
    std::function<void(LiveViewRow&)> start;
    std::function<std::int64_t()> given;
    std::int64_t enough;
    std::function<std::int64_t()> shown;
    std::function<void()> stop;
    // What it shows is counted from its start (the focus mode counts its
    // frames from each start).
    bool countsFromStart = false;
    // The lines read before the main thread is held: the search's, before
    // the focus's (whose start event is the main thread's).
    std::int64_t linesFirst = 1;
    // What it gives is counted from its start: a frame whose lines had begun
    // when the main thread was held must reach its end. (The next frame is
    // asked for by the main thread once this one is shown, so a frame that
    // ended just before the hold would leave nothing to count.)
    bool givenFromStart = false;
};

TEST_F(LiveViewReadout, EveryLiveViewReadsWhileTheMainThreadIsHeld)
{
    const std::vector<LiveViewRow> rows = {
        {"fast focus", [this] { Item("FastFocus1")->trigger(); },
         [this](LiveViewRow&) {
             ASSERT_NE(FocusForm1, nullptr);
             main_->FastSearchAndFocus();
         },
         [] { return Served(sbig::CC_READOUT_LINE); }, 300,
         // The window's analysis of the last line handed to it.
         [] { return static_cast<std::int64_t>(FocusForm1 ? FocusForm1->Display().ClockTime * 1e6 : 0); },
         [] { FocusForm1->Button11Click(); }, false, 600},
        {"focus mode frames", nullptr,
         [this](LiveViewRow&) {
             test_support::SetFocusModeSettings(*Sett1, 1, 0.3L);
             AcceptNextModal();
             main_->FocusMode1Click();
         },
         // A whole frame: its end of read-out.
         [] { return Served(sbig::CC_END_READOUT); }, 1,
         [] { return static_cast<std::int64_t>(Form_Image->ImageCount); }, [] { Form_Image->Button2Click(); }, true, 1,
         true},
        {"focus mode turbo", nullptr,
         [this](LiveViewRow&) {
             test_support::SetFocusModeSettings(*Sett1, 2, 0.05L);
             AcceptNextModal();
             main_->FocusMode1Click();
         },
         [] { return Served(sbig::CC_READOUT_LINE); }, 300,
         [] { return static_cast<std::int64_t>(Form_Image->ImageCount); }, [] { Form_Image->Button2Click(); }, true},
        {"guide cycle", [this] { CalibratedGuider(); },
         [this](LiveViewRow&) {
             Guide->SubFrame.Simulate = 1;
             main_->GuideMenu().Guideonce1Click();
         },
         // The cycle's correction went out.
         [] { return Served(sbig::CC_ACTIVATE_RELAY); }, 1,
         // It ends by itself.
         [] { return static_cast<std::int64_t>(Guide->PulseLog.size()); }, [] {}},
        {"guider's timer", [this] { CalibratedGuider(); },
         [this](LiveViewRow&) {
             Guide->SubFrame.Simulate = 1;
             Item("StartGuiding2")->trigger();
             main_->GuideMenu().Timer10Timer();
         },
         [] { return Served(sbig::CC_ACTIVATE_RELAY); }, 1,
         [] { return static_cast<std::int64_t>(Guide->PulseLog.size()); },
         [this] { Item("StopGuiding1")->trigger(); }},
        {"guider's dark frames", nullptr,
         [this](LiveViewRow&) {
             Guide->SubFrame.Simulate = 1;
             Item("TakeDarkFrames1")->trigger();
         },
         [] { return Served(sbig::CC_READOUT_LINE); }, 100,
         [] { return static_cast<std::int64_t>(Guide->MessageLog.size()); }, [] {}},
    };
    for (const char* hold : {"sleep", "modal"}) {
        for (LiveViewRow row : rows) {
            SCOPED_TRACE(std::string(row.name) + ", held by " + hold);
            core::StopFlag = 0;
            if (row.prepare) row.prepare();
            std::int64_t shownBefore = row.countsFromStart ? 0 : row.shown();
            const std::int64_t linesBefore = Served(sbig::CC_READOUT_LINE);
            const std::int64_t givenAtStart = row.given();
            ASSERT_NO_FATAL_FAILURE(row.start(row));
            // Held once the camera gives lines (the start's own steps, its
            // script event say, are the main thread's).
            ASSERT_TRUE(WaitFor([&] { return FrameReadReading() && Served(sbig::CC_READOUT_LINE) >= linesBefore + row.linesFirst; }))
                << "no frame read started";
            // The main thread is held while the view reads: the camera goes
            // on giving it what it reads.
            const std::int64_t before = row.givenFromStart ? givenAtStart : row.given();
            const auto arrived = [&] { return row.given() >= before + row.enough; };
            const bool came = std::string(hold) == "sleep" ? HeldUntil(arrived) : ModalUntil(arrived);
            std::string said;
            for (const std::string& text : notifier_.Texts()) said += text + " | ";
            EXPECT_TRUE(came) << "the read waited for the main thread: " << row.given() - before << " of "
                              << row.enough << "; said: " << said;
            // Its stop ends it, and what was read was shown (asked once the
            // read has ended: the guider's own lists are its thread's while
            // it reads).
            row.stop();
            EXPECT_TRUE(WaitFor([] { return !FrameReadRunning() && ImageInProgress == 0; }))
                << "the view did not end on its stop";
            EXPECT_GT(row.shown(), shownBefore) << "nothing read was shown";
            if (Form_Image) EXPECT_EQ(Form_Image->Busy, 0);
        }
    }
}

TEST_F(LiveViewReadout, AFastFocusReadWorksOnTheSettingsOfItsStart)
{
    Item("FastFocus1")->trigger();
    ASSERT_NE(FocusForm1, nullptr);
    const std::int64_t before = Served(sbig::CC_READOUT_LINE);
    main_->FastSearchAndFocus();
    // The focus reads (the search's lines are behind it).
    ASSERT_TRUE(WaitFor([&] { return FrameReadReading() && Served(sbig::CC_READOUT_LINE) >= before + 600; }))
        << "no focus read started";
    // Meanwhile the Settings window's Fast Focus and Fast Search pages change
    // both, and the main window's activation sets both from the clock.
    TSettingsModel model(*Sett1, *SettFastFocus, *SettFastSearch, FileInfo1);
    model.EnterFastFocus();
    model.PlanetLengthTyped(60);
    model.LeaveFastFocus();
    model.EnterFastSearch();
    model.PlanetLengthTyped(80);
    model.LeaveFastSearch();
    main_->FormActivate();
    // What the pages left (the model fits a window to the chip as it
    // recomputes): not the read's.
    const int focusLength = SettFastFocus->PlanetaryModePixelLength;
    const int searchLength = SettFastSearch->PlanetaryModePixelLength;
    ASSERT_NE(focusLength, 40);
    const std::int64_t changed = Served(sbig::CC_READOUT_LINE);
    ASSERT_TRUE(WaitFor([&] { return Served(sbig::CC_READOUT_LINE) >= changed + 100; }));
    FocusForm1->Button11Click();
    ASSERT_TRUE(WaitFor([] { return !FrameReadRunning() && ImageInProgress == 0; }));
    // The read said what it read by: the window of its start.
    std::string result;
    for (const std::string& text : notifier_.Texts())
        if (text.find("Planetary mode start") != std::string::npos) result = text;
    ASSERT_FALSE(result.empty()) << "the focus said nothing at its end";
    EXPECT_NE(result.find(" length 40 "), std::string::npos) << result;
    // The changes stand for the next read.
    EXPECT_EQ(SettFastFocus->PlanetaryModePixelLength, focusLength);
    EXPECT_EQ(SettFastSearch->PlanetaryModePixelLength, searchLength);
}

// The threads of the process by their names.
std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name = test_support::ReadBytes((task.path() / "comm").string());
        while (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    return names;
}

// The program ends while the fast focus reads: the read ends and so does
// the frame reads' thread, before the windows and the main thread's
// wake-up go, so nothing the read hands over (its end) meets a closed
// wake-up (ThreadSanitizer checks the hand-over against the close).
TEST_F(LiveViewReadout, TheProgramsEndEndsAFastFocusReadAndItsThread)
{
    Item("FastFocus1")->trigger();
    ASSERT_NE(FocusForm1, nullptr);
    const std::int64_t before = Served(sbig::CC_READOUT_LINE);
    main_->FastSearchAndFocus();
    ASSERT_TRUE(WaitFor([&] { return FrameReadReading() && Served(sbig::CC_READOUT_LINE) >= before + 600; }))
        << "no focus read started";
    const auto during = ThreadNames();
    ASSERT_NE(std::find(during.begin(), during.end(), "frame reads"), during.end());
    windows_.reset();
    main_ = nullptr;
    EXPECT_FALSE(FrameReadReading());
    // Its end ran while the windows were there.
    EXPECT_FALSE(FrameReadRunning());
    const auto after = ThreadNames();
    EXPECT_EQ(std::find(after.begin(), after.end(), "frame reads"), after.end()) << "the frame reads' thread outlived the windows";
}

TEST_F(LiveViewReadout, FrameReadsFollowOneAnotherOnOneKeptThreadEachOnItsOwnSettings)
{
    // Continuous frames start the next read from the last one's end: it is
    // taken, runs on the same read-out thread (none is started per frame),
    // and works on the settings of its own start.
    // A mark left on the first read's thread (a thread started anew has
    // none, whatever id it gets).
    static thread_local bool marked = false;
    struct Seen {
        std::thread::id thread;
        bool marked = false;
        const TSetting* settings = nullptr;
        long double exposure = 0;
    };
    Seen first, second;
    bool secondStarted = false, secondShown = false;
    const auto look = [](Seen& seen) {
        seen.thread = std::this_thread::get_id();
        seen.marked = marked;
        marked = true;
        seen.settings = Sett1;
        seen.exposure = Sett1 != nullptr ? Sett1->ExposureTimePerSubArray_Guiding : -1;
    };
    TSetting* const program = Sett1;
    program->ExposureTimePerSubArray_Guiding = 0.5L;
    ASSERT_TRUE(StartFrameRead([&] { look(first); },
                               [&] {
                                   program->ExposureTimePerSubArray_Guiding = 0.75L;
                                   secondStarted = StartFrameRead([&] { look(second); }, [&] { secondShown = true; });
                               }));
    ASSERT_TRUE(WaitFor([&] { return secondShown; })) << "the second read never ended";
    EXPECT_TRUE(secondStarted);
    EXPECT_NE(first.thread, std::this_thread::get_id());
    EXPECT_EQ(second.thread, first.thread);
    EXPECT_TRUE(second.marked) << "the second read ran on a thread of its own";
    EXPECT_NE(first.settings, program);
    EXPECT_NE(second.settings, program);
    EXPECT_EQ(first.exposure, 0.5L);
    EXPECT_EQ(second.exposure, 0.75L);
    EXPECT_FALSE(FrameReadRunning());
}

} // namespace

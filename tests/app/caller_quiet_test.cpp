// Whose work it is decides whether the program asks: each caller of the
// program (the command file, the window's typed line, an event routine, an
// automation client, each with an engine of its own) is quiet while its
// line runs and sets nothing for the others when the line ends. So, for
// every caller, a line that ends:
//  - during the user's own image leaves that image the user's: it still
//    tells the user how it ended, in a box, not in the error list;
//  - before another caller's image leaves that image the other caller's:
//    it is not refused for unchecked settings, asks no box and no name,
//    and its result goes where that caller's go (not to a box);
//  - and the user's own image afterwards (nothing running) still asks to
//    check the settings first.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "core/caller.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/priority.h"
#include "platform/screen_saver.h"
#include "script/automation_server_qt.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/line_queue_qt.h"
#include "script/script_host_qt.h"
#include "script/variants.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/test_support.h"

namespace {

using test_support::App;

constexpr const char* kCheckSettingsFirst = "        Check Settings First     \n\n then start image again \n ";
constexpr const char* kImageComplete = "    Image complete ";

class CallerQuiet : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        folder_ = test_support::PreparedProgramFolder();
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        test_support::ResetProgramFlags();
        core::NoMessagesSetting = 0;
        test_support::SimulateOneCamera(40);
        windows_ = std::make_unique<ProgramWindows>();
        TForm_CCD_control& main = windows_->Main();
        main.show();
        main.Timer1Timer();
        main.Timer2Timer();
        host_ = std::make_unique<InterpreterScriptHost>(windows_->Runner(), &windows_->Events());
        core::InstallScriptHost(host_.get());
        client_ = std::make_unique<InterpreterAutomationTarget>(windows_->Runner());
        test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 40, 4);
        Sett1->UseFit = 1;
        Sett1->DarkOrLight = 1;
        Sett1->AutoGrabNumberOfImages = 1;
        Sett1->ViewControlImageNegative = -1;
        Sett1->CreateNewDir = 0;
    }
    void TearDown() override
    {
        test_support::WaitForTheImageEnd();
        core::InstallScriptHost(nullptr);
        client_.reset();
        host_.reset();
        windows_.reset();
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        test_support::ResetProgramFlags();
    }

    TInterpreterForm1& Window() { return windows_->Interpreter(); }
    static void TurnUntil(const std::function<bool()>& done, int limitMs = 60000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // The program's callers, each asking `line` the way it asks its lines,
    // and returning once the line and its timed work have ended.
    struct Caller {
        const char* name;
        void (CallerQuiet::*run)(const std::string& line);
    };
    // The command file: its line, then its end.
    void FileLine(const std::string& line)
    {
        ASSERT_NO_FATAL_FAILURE(LoadFile(line));
        Window().Button13Click();
        TurnUntil([&] { return !windows_->Runner().RunPending() && !script::LineQueue::Busy(); });
    }
    // The window's "input command".
    void TypedLine(const std::string& line)
    {
        Window().Edit2->setText(QString::fromStdString(line));
        Window().Button8Click();
        TurnUntil([] { return !script::LineQueue::Busy(); });
    }
    // An event's routine, asked as every event is (the Goto button's road).
    void RoutineLine(const std::string& line)
    {
        ASSERT_NO_FATAL_FAILURE(LoadFile(line));
        bool ended = false;
        core::CurrentScriptHost().AskScriptEvent("extern_goto Routine:", [&] { ended = true; });
        TurnUntil([&] { return ended && !script::LineQueue::Busy(); });
        EXPECT_TRUE(ended);
    }
    // An automation client's call, as the server runs it.
    void ClientLine(const std::string& line) { AsClient("client:1.7", line); }
    void AsClient(const std::string& client, const std::string& line)
    {
        bool done = false;
        script::LineQueue::Ask({client, line, [this, client, line, &done](const script::LineQueue::Step& step) {
                                    try {
                                        client_->EvaluateAString(step, client, line);
                                    } catch (const std::exception& e) {
                                        ADD_FAILURE() << client << ": " << line << ": " << e.what();
                                    }
                                    if (!client_->TimedWorkPending()) {
                                        done = true;
                                        return script::LineQueue::Then{};
                                    }
                                    return script::LineQueue::Then{[&done] {
                                        script::LineQueue::HoldForTimedWork([&done](const std::string&) {
                                            core::InterpreterBusy = 0;
                                            done = true;
                                        });
                                    }};
                                },
                                {}});
        TurnUntil([&] { return done; });
        ASSERT_TRUE(done) << line;
    }
    // The command file holds `line` first and as the routine "Routine:".
    void LoadFile(const std::string& line)
    {
        const core::StringList program{std::vector<std::string>{line, "end", "Routine:", line, "end"}};
        ASSERT_TRUE(program.SaveToFile(folder_ + "night.txt"));
        ASSERT_EQ(windows_->Runner().LoadCommandFile(folder_ + "night.txt"), 0);
    }

    static std::vector<Caller> Callers()
    {
        return {{"file", &CallerQuiet::FileLine},
                {"typed line", &CallerQuiet::TypedLine},
                {"routine", &CallerQuiet::RoutineLine},
                {"client", &CallerQuiet::ClientLine}};
    }

    bool Told(const std::string& start) const
    {
        const auto texts = notifier_.Texts();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(start, 0) == 0; });
    }
    static bool Listed(const std::string& start)
    {
        for (int i = 0; i < core::InterpreterErrors->Count(); ++i)
            if ((*core::InterpreterErrors)[i].rfind(start, 0) == 0) return true;
        return false;
    }
    static std::size_t ImagesIn(const std::string& folder)
    {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".fit") ++n;
        return n;
    }

    std::string folder_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    platform::FakePriorities priorities_;
    platform::ScopedPriorities usePriorities_{priorities_};
    std::unique_ptr<ProgramWindows> windows_;
    std::unique_ptr<InterpreterScriptHost> host_;
    std::unique_ptr<InterpreterAutomationTarget> client_;
};

TEST_F(CallerQuiet, ALineThatEndsLeavesEveryOtherCallersImageItsOwn)
{
    int n = 0;
    for (const Caller& caller : Callers()) {
        SCOPED_TRACE(caller.name);
        const std::string images = folder_ + "images/" + std::to_string(++n) + "/";
        std::filesystem::create_directories(images);
        Sett1->InitialDir = images;

        // The user's own image: the settings checked, its name asked. The
        // caller's line runs and ends while it is exposed.
        core::SettingsChecked = 1;
        core::InterpreterErrors->Clear();
        notifier_.Clear();
        notifier_.QueueFile(images + "by_hand.fit");
        Sett1->ExposureTimeStandardImage = 1.5;
        windows_->Main().findChild<QAction*>("TakeStandardImage1")->trigger();
        ASSERT_NE(ImageInProgress, 0);
        (this->*caller.run)("add 1 1");
        ASSERT_NE(ImageInProgress, 0) << "the line ended after the image";
        EXPECT_EQ(core::SettingsChecked, 1) << "the check is the user's";
        ASSERT_TRUE(test_support::WaitForTheImageEnd());
        EXPECT_TRUE(Told(kImageComplete)) << "the user's image tells the user how it ended";
        EXPECT_FALSE(Listed(kImageComplete));
        EXPECT_EQ(ImagesIn(images), 1u);

        // Another caller's image after the line: a client's, with the
        // settings unchecked. Not refused, it asks nothing; its result is
        // its line's, not a box.
        core::SettingsChecked = 0;
        (this->*caller.run)("add 2 2");
        EXPECT_EQ(core::SettingsChecked, 0) << "the check is the user's";
        notifier_.Clear();
        core::InterpreterErrors->Clear();
        Sett1->ExposureTimeStandardImage = 0.1;
        Sett1->NextFileName = "by_script";
        ASSERT_NO_FATAL_FAILURE(AsClient("client:1.9", "TakeStandardImage"));
        ASSERT_TRUE(test_support::WaitForTheImageEnd());
        EXPECT_EQ(ImagesIn(images), 2u) << "the script's image was taken";
        EXPECT_TRUE(notifier_.Calls().empty()) << notifier_.Texts().front();
        EXPECT_FALSE(Listed(kCheckSettingsFirst));

        // The user's own image now, nothing running: the settings first.
        notifier_.Clear();
        windows_->Main().findChild<QAction*>("TakeStandardImage1")->trigger();
        EXPECT_TRUE(Told(kCheckSettingsFirst));
        EXPECT_EQ(ImageInProgress, 0);
        EXPECT_EQ(ImagesIn(images), 2u);
        EXPECT_EQ(core::InterpreterActive, 0) << "no caller set the user's quiet setting";
    }
}

} // namespace

// The interpreter window's run loop around a synchronised wait: "Stop
// Interpreter" pressed during the wait lets the wait run to its moment and
// stops the run after the line; the application's quit (the main window's
// close, SIGTERM) ends the wait and the run at once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "tests/test_support.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class InterpreterWindowWaits : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
        platform::InstallNotifier(&notifier);
        clock = std::make_unique<core::TimeDate>();
        core::MainTimeDate = clock.get();
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
        form = std::make_unique<TInterpreterForm1>(folder);
        core::StringList file{std::vector<std::string>{"AddMessage before", "WaitSec_Sync1 0.6",
                                                       "AddMessage after", "end"}};
        ASSERT_TRUE(file.SaveToFile(folder + "run.txt"));
        ASSERT_EQ(form->LoadCommandFile(folder + "run.txt"), 0);
    }
    void TearDown() override
    {
        form.reset();
        core::MainTimeDate = nullptr;
        platform::InstallNotifier(nullptr);
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
    }
    std::vector<std::string> Messages() const { return form->Interpreter().Messages.Lines(); }

    std::string folder;
    platform::RecordingNotifier notifier;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TInterpreterForm1> form;
};

TEST_F(InterpreterWindowWaits, StopDuringAWaitStopsTheRunAfterTheLine)
{
    QTimer::singleShot(100, [this] { form->findChild<QPushButton*>("Button4")->click(); });
    QElapsedTimer elapsed;
    elapsed.start();
    form->Button13Click();
    EXPECT_GE(elapsed.elapsed(), 590) << "the wait ran to its moment";
    EXPECT_EQ(Messages(), std::vector<std::string>{"before"});
    EXPECT_EQ(form->Interpreter().LineIndex, 2) << "the next line waits for the next start";
}

TEST_F(InterpreterWindowWaits, TheApplicationsQuitEndsTheWaitAndTheRun)
{
    core::StringList file{std::vector<std::string>{"AddMessage before", "WaitSec_Sync1 3600", "AddMessage after"}};
    ASSERT_TRUE(file.SaveToFile(folder + "long.txt"));
    ASSERT_EQ(form->LoadCommandFile(folder + "long.txt"), 0);
    QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
    QElapsedTimer elapsed;
    elapsed.start();
    form->Button13Click();
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(Messages(), std::vector<std::string>{"before"});
    EXPECT_NE(form->Interpreter().LastError.find("closing"), std::string::npos) << form->Interpreter().LastError;
}

} // namespace

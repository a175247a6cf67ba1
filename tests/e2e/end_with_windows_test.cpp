// The program run as main() runs it, in a child process on a fresh program
// folder (offscreen, dry system clock, the simulated camera): once its
// start-up is done, every window the main window can show is opened through
// the main window's own commands, then the session is ended by File/Exit,
// SIGTERM or SIGINT, also while a box waits for an answer. The session must
// end at once with status 0, " Exit   : " in the message log and the
// settings saved.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "core/settings.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "tests/test_support.h"
#include "tests/e2e/child_process.h"

namespace {

enum class Ending { Exit, Sigterm, Sigint, SigtermWhileABoxWaits };

struct EndingCase {
    const char* name;
    Ending ending;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

// The main window's commands that show the other windows.
constexpr const char* kWindowCommands[] = {"CCDInfo1", "TimeStampFile1", "ControlImage1", "Priority2",
                                           "DriverInfo1", "SettingsInformations1"};
constexpr const char* kQuestion = " A question nobody answers ";

void WriteFile(const std::string& path, const std::string& text)
{
    // Whole or not at all for the parent that polls for it.
    std::ofstream(path + ".tmp") << text;
    std::filesystem::rename(path + ".tmp", path);
}

// Names of the top-level windows shown, one a line.
std::string VisibleWindows()
{
    std::string names;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->objectName().isEmpty())
            names += w->objectName().toStdString() + "\n";
    return names;
}

// In the child, on the program's event loop: waits for the start-up's end,
// opens the windows and brings about the ending asked for.
void OpenWindowsAndEnd(TForm_CCD_control& main, const std::string& home, Ending ending)
{
    auto* poll = new QTimer(&main);
    QObject::connect(poll, &QTimer::timeout, &main, [&main, poll, home, ending] {
        if (!main.StartupScriptDone)
            return;
        poll->stop();
        Sett1->Observer = "saved at exit";
        for (const char* name : kWindowCommands)
            main.findChild<QAction*>(name)->trigger();
        QCoreApplication::processEvents();
        switch (ending) {
        case Ending::Exit:
            WriteFile(home + "/windows.txt", VisibleWindows());
            main.findChild<QAction*>("Exit1")->trigger();
            break;
        case Ending::Sigterm:
        case Ending::Sigint:
            WriteFile(home + "/windows.txt", VisibleWindows());
            break;
        case Ending::SigtermWhileABoxWaits:
            // The list is written once the box is up, from inside its loop.
            QTimer::singleShot(300, &main, [home] { WriteFile(home + "/windows.txt", VisibleWindows()); });
            const int answer = platform::CurrentNotifier().Question(kQuestion, "Tarvelo",
                                                                    platform::DialogButtons::YesNo);
            WriteFile(home + "/answer.txt", std::to_string(answer));
            break;
        }
    });
    poll->start(100);
}

std::string Read(const std::string& path) { return test_support::ReadBytes(path); }

class EndWithWindowsOpen : public ::testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override
    {
        home_ = test_support::FreshOutputFolder(std::string("EndWithWindowsOpen.") + GetParam().name);
        home_.pop_back();
        std::filesystem::create_directories(home_ + "/config");
        std::filesystem::create_directories(home_ + "/set");
        // Installed before (no first-start question), with a clock that need
        // not measure the CPU.
        std::ofstream(home_ + "/t1.ini") << "[Tarvelo]\n";
        std::ofstream(home_ + "/set/SettingsTime.ini")
            << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond() << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
               "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The program, as main() runs it, in a child process.
    void Launch(Ending ending)
    {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ != 0)
            return;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
        setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
        if (!freopen((home_ + "/stderr.txt").c_str(), "w", stderr))
            _exit(126);
        std::vector<std::string> args = {"tarvelo", "--home", home_};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ProgramHooks hooks;
        const std::string home = home_;
        hooks.running = [home, ending](TForm_CCD_control& main) { OpenWindowsAndEnd(main, home, ending); };
        const int status = RunProgram(int(args.size()), argv.data(), hooks);
        std::fflush(stderr);
        _exit(status);
    }

    // Waits (at most two minutes) for the child's list of open windows.
    bool WaitForWindows()
    {
        for (int i = 0; i < 1200; ++i) {
            if (std::filesystem::exists(home_ + "/windows.txt"))
                return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The exit status (bounded wait: 30 s; -1 when it did not end).
    int WaitForEnd()
    {
        return test_support::WaitForChildExit(pid_, 300);
    }

    std::string home_;
    pid_t pid_ = -1;
};

TEST_P(EndWithWindowsOpen, TheSessionEndsInOrder)
{
    const Ending ending = GetParam().ending;
    Launch(ending);
    ASSERT_TRUE(WaitForWindows()) << Read(home_ + "/stderr.txt");
    const std::string windows = Read(home_ + "/windows.txt");
    for (const char* name : {"Form_CCD_control", "Form_CCD_Info", "TimeStampForm", "Form_Image", "PriorityForm1",
                             "Form_Driver_Info1", "Settings_Informations"})
        EXPECT_NE(windows.find(std::string(name) + "\n"), std::string::npos) << name << " in\n" << windows;

    if (ending == Ending::Sigterm || ending == Ending::SigtermWhileABoxWaits)
        kill(pid_, SIGTERM);
    else if (ending == Ending::Sigint)
        kill(pid_, SIGINT);
    EXPECT_EQ(WaitForEnd(), 0) << Read(home_ + "/stderr.txt");

    const std::string log = Read(home_ + "/set/ProgramMessage.ini");
    EXPECT_EQ(log.rfind(" Started: ", 0), 0u);
    EXPECT_NE(log.find("\n Exit   : "), std::string::npos) << log;
    for (const char* file : {"/set/settings.ini", "/set/MainTempSett.ini"})
        EXPECT_NE(Read(home_ + file).find("Observer=saved at exit"), std::string::npos) << file;
    if (ending == Ending::SigtermWhileABoxWaits) {
        // The box took its safe answer: No.
        EXPECT_EQ(Read(home_ + "/answer.txt"), std::to_string(platform::IDNO));
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, EndWithWindowsOpen,
                         ::testing::Values(EndingCase{"Exit", Ending::Exit}, EndingCase{"Sigterm", Ending::Sigterm},
                                           EndingCase{"Sigint", Ending::Sigint},
                                           EndingCase{"SigtermWhileABoxWaits", Ending::SigtermWhileABoxWaits}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

} // namespace

// The program started as `tarvelo --home DIR LoadCommandFile FILE` (main()'s
// run in a child process, offscreen, the simulated camera): the start-up
// runs FILE in the interpreter window, then the enabled "StartProgram"
// routine; the child writes what the window processed and ends itself.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "tests/test_support.h"
#include "platform/counter.h"

namespace {

std::string Read(const std::string& path) { return test_support::ReadBytes(path); }

// Polls until the routine after the file has run, writes the processed
// lines and the variables, then closes the main window.
void WatchAndEnd(TForm_CCD_control& main, const std::string& home)
{
    auto* poll = new QTimer(&main);
    // On the heap because the lambda captures by value: its copied pointer keeps one count across
    // timeouts.
    int* ticks = new int(0);
    QObject::connect(poll, &QTimer::timeout, &main, [&main, poll, ticks, home] {
        ++*ticks;
        // Until the interpreter window exists the text is empty, which counts as no "end" and
        // keeps the poll going.
        const QString processed = InterpreterForm1 ? InterpreterForm1->Memo1->toPlainText() : QString();
        // start.txt holds two "end" lines, one closing the file's own part and one closing the
        // routine, so the second shows that both ran. After 1200 ticks of 100 ms, two minutes, it
        // goes on with whatever is there.
        if (processed.count("end") < 2 && *ticks < 1200) return;
        poll->stop();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the window is closed.
        std::ofstream(home + "/processed.txt") << processed.toStdString() << "\n--\n"
                                               << InterpreterForm1->Runner().Interpreter().Variables.Text();
        main.close();
    });
    poll->start(100);
}

TEST(CommandFileStart, RunsTheFileThenTheStartProgramRoutine)
{
    std::string home = test_support::FreshOutputFolder("CommandFileStart");
    home.pop_back();
    std::filesystem::create_directories(home + "/config");
    std::filesystem::create_directories(home + "/set");
    std::ofstream(home + "/t1.ini") << "[Tarvelo]\n";
    // The frequency is the one this machine's counter reports, so the clock needs no measuring at
    // the start.
    std::ofstream(home + "/set/SettingsTime.ini")
        << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond() << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
           "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
    std::ofstream(home + "/set/event_list.ini") << "StartProgram=1\r\nEndProgram=0\r\n";
    // Each part sets a variable of its own: fromFile before the first "end", fromEvent only below
    // the StartProgram label.
    std::ofstream(home + "/start.txt") << "var fromFile = 7\r\nend\r\nStartProgram:\r\nvar fromEvent = 8\r\nend\r\n";

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        // Everything the child prints to stderr lands in a file that the parent shows when the
        // child did not exit normally.
        if (!freopen((home + "/stderr.txt").c_str(), "w", stderr)) _exit(126);
        std::vector<std::string> args = {"tarvelo", "--home", home, "LoadCommandFile", home + "/start.txt"};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must stay unchanged until RunProgram
        // returns.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ProgramHooks hooks;
        hooks.running = [home](TForm_CCD_control& main) { WatchAndEnd(main, home); };
        const int status = RunProgram(int(args.size()), argv.data(), hooks);
        std::fflush(stderr);
        // _exit keeps the child from returning into the test runner and going on with the parent's
        // tests; it flushes no stdio buffers, hence the fflush before it.
        _exit(status);
    }
    int status = -1;
    // 1800 rounds of 100 ms are three minutes, longer than the child's own two-minute limit, so a
    // stalled script still gets its processed.txt written.
    for (int i = 0; i < 1800; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // In the last round the child is killed and reaped with a blocking wait; status then tells
        // of a signal, and the WIFEXITED check below fails.
        if (i == 1799) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    ASSERT_TRUE(WIFEXITED(status)) << Read(home + "/stderr.txt");
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string processed = Read(home + "/processed.txt");
    // One unbroken match proves the order too: the file's lines first, then the routine's.
    EXPECT_NE(processed.find("var fromFile = 7\nend\nStartProgram:\nvar fromEvent = 8\nend\n"), std::string::npos) << processed;
    EXPECT_NE(processed.find("fromFile="), std::string::npos) << processed;
    EXPECT_NE(processed.find("fromEvent="), std::string::npos) << processed;
    const std::string log = Read(home + "/set/ProgramMessage.ini");
    EXPECT_NE(log.find(" Load command file and start interpreter: " + home + "/start.txt"), std::string::npos) << log;
    EXPECT_EQ(log.find(" No command interpreter present"), std::string::npos);
    // The event list went back as it was read.
    EXPECT_EQ(Read(home + "/set/event_list.ini"), "StartProgram=1\r\nEndProgram=0\r\n");
}

TEST(CommandFileStart, SigtermDuringAWaitEndsTheProgramWithItsSettingsSaved)
{
    std::string home = test_support::FreshOutputFolder("CommandFileStartSigterm");
    home.pop_back();
    std::filesystem::create_directories(home + "/config");
    std::filesystem::create_directories(home + "/set");
    std::ofstream(home + "/t1.ini") << "[Tarvelo]\n";
    std::ofstream(home + "/set/SettingsTime.ini")
        << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond() << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
           "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        if (!freopen((home + "/stderr.txt").c_str(), "w", stderr)) _exit(126);
        std::vector<std::string> args = {"tarvelo", "--home", home};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ProgramHooks hooks;
        hooks.running = [home](TForm_CCD_control& main) {
            // A script's ten-minute wait for a moment, and one in seconds.
            main.WaitUntilTimeReached("23:59:59");
            // Ten minutes is well beyond the parent's two-minute limit, so a program that sat the
            // wait out would be killed and fail the test.
            main.WaitForSec(600);
            QTimer::singleShot(700, &main, [home] {
                // Written before the signal is sent, so the parent can tell an exit after SIGTERM
                // from an earlier one.
                std::ofstream(home + "/armed.txt") << "armed";
                kill(getpid(), SIGTERM);
            });
        };
        const int status = RunProgram(int(args.size()), argv.data(), hooks);
        std::fflush(stderr);
        _exit(status);
    }
    int status = -1;
    for (int i = 0; i < 1200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (i == 1199) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    // SIGTERM's default action would end the child by signal and fail here; a normal exit means
    // the program handled it.
    ASSERT_TRUE(WIFEXITED(status)) << Read(home + "/stderr.txt");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(home + "/armed.txt"));
    // The test never creates settings.ini itself, so its presence shows that the program saved it.
    EXPECT_TRUE(std::filesystem::exists(home + "/set/settings.ini"));
    EXPECT_NE(Read(home + "/set/ProgramMessage.ini").find("\n Exit   : "), std::string::npos);
}

} // namespace

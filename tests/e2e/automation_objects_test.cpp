// The built program runs a command file that drives a telescope and a
// focuser through ASCOM Alpaca: the device server is the tests' simulator,
// on loopback in this process. Its request log and the program's output
// stay under test-output/automation_objects/.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/script/alpaca_simulator.h"

namespace {

// The command file's lines that ran again once a device call's hold was
// freed, from the line trace of the run in `name`.
std::vector<std::string> LinesRunAgain(const std::string& name)
{
    std::ifstream trace(std::string(TARVELO_TEST_OUTPUT) + "/automation_objects/" + name + "/lines.txt");
    std::vector<std::string> again;
    bool freed = false;
    for (std::string record; std::getline(trace, record);) {
        const size_t line = record.find(" line file ");
        if (freed && line != std::string::npos)
            again.push_back(record.substr(line + 11));
        freed = record.find(" free file") != std::string::npos;
    }
    return again;
}

// The program at `home` (under test-output/automation_objects/<out>) runs
// the command file `lines` unattended; its status (-1: still running after
// two minutes), stdout and stderr stay beside it.
pid_t StartCommandFile(const std::string& outName, const std::string& setAutomation, const std::string& lines)
{
    const std::string out = std::string(TARVELO_TEST_OUTPUT) + "/automation_objects/" + outName;
    const std::string home = out + "program";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home + "/config");
    std::filesystem::create_directories(home + "/set");
    std::ofstream(home + "/t1.ini") << "[Tarvelo]\n";
    std::ofstream(home + "/set/automation.ini") << setAutomation;
    const std::string file = home + "/mount.txt";
    std::ofstream(file) << lines;

    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
        setenv("TARVELO_UNATTENDED", "1", 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("TARVELO_LINE_TRACE", (out + "lines.txt").c_str(), 1);
        if (!freopen((out + "stderr.txt").c_str(), "w", stderr) || !freopen((out + "stdout.txt").c_str(), "w", stdout))
            _exit(126);
        std::vector<std::string> args = {TARVELO_EXE, "--home", home, "LoadCommandFile", file};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

std::string ReadOut(const std::string& outName, const char* stream)
{
    std::ifstream in(std::string(TARVELO_TEST_OUTPUT) + "/automation_objects/" + outName + stream);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunCommandFile(const std::string& outName, const std::string& setAutomation, const std::string& lines,
                   std::string& err)
{
    pid_t pid = StartCommandFile(outName, setAutomation, lines);
    if (pid < 0)
        return -2;
    const int status = test_support::WaitForChildExit(pid, 1200);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    err = ReadOut(outName, "stderr.txt");
    return status;
}

void KeepLog(test_support::AlpacaSimulator& simulator, const std::string& outName)
{
    std::ofstream log(std::string(TARVELO_TEST_OUTPUT) + "/automation_objects/" + outName + "requests.txt");
    for (const std::string& line : simulator.Log())
        log << line << "\n";
}

TEST(AutomationObjectsEndToEnd, ACommandFileSlewsAndFocusesThroughAlpaca)
{
    test_support::AlpacaSimulator simulator;
    // A command file written for a named driver runs unchanged: the alias
    // says where the device is.
    std::string err;
    const int status = RunCommandFile("", "[ProgIDs]\r\nSite.Focuser=" + simulator.Base("focuser") + "\r\n",
                                      "Variant t\r\n"
                                      "t InitTelescopeFunctions0\r\n"
                                      "t CreateTelescope1 " + simulator.Base("telescope") + "\r\n"
                                      "t ConnectTelescope0\r\n"
                                      "t SlewTelescope2 5.5 20\r\n"
                                      "Variant f\r\n"
                                      "f CreateAFocuser1 Site.Focuser\r\n"
                                      "f LinkAFocuser0\r\n"
                                      "f MoveAFocuser1 1234\r\n"
                                      "ExitProgram\r\n",
                                      err);
    KeepLog(simulator, "");
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(simulator.Calls(), (std::vector<std::string>{
                                     "PUT /api/v1/telescope/0/connected Connected=True",
                                     "PUT /api/v1/telescope/0/slewtocoordinates RightAscension=5.5&Declination=20",
                                     "PUT /api/v1/focuser/0/connected Connected=True",
                                     "PUT /api/v1/focuser/0/move Position=1234",
                                 }));
}

// A device that answers late: each line gets the device's answers as its
// values (inside a bigger expression, two in one line), each call is sent
// once, and a call that fails fails its line as it would at once while
// the file goes on.
TEST(AutomationObjectsEndToEnd, LateAnswersAreTheValuesOfTheirLines)
{
    test_support::AlpacaSimulator simulator;
    simulator.SetDelayMs(700);
    std::string err;
    const int status = RunCommandFile("late/", "",
                                      "Variant f\r\n"
                                      "f CreateAFocuser1 " + simulator.Base("focuser") + "\r\n"
                                      "f LinkAFocuser0\r\n"
                                      "var x = add 1 f OlePropertyGet0 \"Position\"\r\n"
                                      "var t = stringcat f OlePropertyGet0 \"Position\" f OlePropertyGet0 \"Name\"\r\n"
                                      "var n = f OlePropertyGet0 \"Temperature\"\r\n"
                                      "ShowTestMessage3 \"late:\" x t\r\n"
                                      "ExitProgram\r\n",
                                      err);
    KeepLog(simulator, "late/");
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("late: , 1235.0000000000 , 1234Simulated mount"), std::string::npos) << err;
    EXPECT_NE(err.find("Command file ended with 1 failed line, the first: Error f OlePropertyGet0: Alpaca device "
                       "http://127.0.0.1:" + std::to_string(simulator.Port()) +
                       "/api/v1/focuser/0/temperature gave no standard answer to Temperature of " +
                       simulator.Base("focuser") + ": the property read gave no Value"),
              std::string::npos)
        << err;
    // Each device call held the queue as timed work until its answer came
    // (the event loop turned meanwhile), and its line ran again then: the
    // probe, the link, the read, the two of one line and the failing one.
    const std::vector<std::string> again = LinesRunAgain("late");
    EXPECT_EQ(again, (std::vector<std::string>{
                         "f CreateAFocuser1 " + simulator.Base("focuser"),
                         "f LinkAFocuser0",
                         "var x = add 1 f OlePropertyGet0 \"Position\"",
                         "var t = stringcat f OlePropertyGet0 \"Position\" f OlePropertyGet0 \"Name\"",
                         "var t = stringcat f OlePropertyGet0 \"Position\" f OlePropertyGet0 \"Name\"",
                         "var n = f OlePropertyGet0 \"Temperature\"",
                     }));
    EXPECT_EQ(simulator.Calls(), (std::vector<std::string>{
                                     "PUT /api/v1/focuser/0/connected Connected=True",
                                     "GET /api/v1/focuser/0/position ",
                                     "GET /api/v1/focuser/0/position ",
                                     "GET /api/v1/focuser/0/name ",
                                     "GET /api/v1/focuser/0/temperature ",
                                 }));
}

// What a line did before a late call (a message shown, a variable stored)
// happens once: the line is held as timed work until the answer, runs
// again from its record and takes it; a call that fails ends its line
// there, after the step before it acted once.
TEST(AutomationObjectsEndToEnd, ALateCallAfterAStepThatActedLeavesTheStepDoneOnce)
{
    test_support::AlpacaSimulator simulator;
    simulator.SetDelayMs(700);
    std::string err;
    const int status = RunCommandFile("late_after_step/", "",
                                      "Variant f\r\n"
                                      "f CreateAFocuser1 " + simulator.Base("focuser") + "\r\n"
                                      "f LinkAFocuser0\r\n"
                                      "var y = 0\r\n"
                                      "var x = stringcat ShowTestMessage1 \"shown\" f OlePropertyGet0 \"Position\"\r\n"
                                      "stringcat y = add y 1 stringcat ShowTestMessage1 \"tried\" f OlePropertyGet0 \"Temperature\"\r\n"
                                      "ShowTestMessage3 \"late:\" x y\r\n"
                                      "ExitProgram\r\n",
                                      err);
    KeepLog(simulator, "late_after_step/");
    EXPECT_EQ(status, 1) << err;
    for (const char* once : {"Tarvelo [Tarvelo]: shown\n", "Tarvelo [Tarvelo]: tried\n"}) {
        const size_t first = err.find(once);
        EXPECT_NE(first, std::string::npos) << once << err;
        EXPECT_EQ(err.find(once, first + 1), std::string::npos) << once << err;
    }
    EXPECT_NE(err.find("1234 , 1.0000000000\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Command file ended with 1 failed line, the first: Error f OlePropertyGet0: Alpaca device"),
              std::string::npos)
        << err;
    // Both lines were held until their answer and ran again then.
    const std::vector<std::string> again = LinesRunAgain("late_after_step");
    EXPECT_NE(std::find(again.begin(), again.end(),
                        "var x = stringcat ShowTestMessage1 \"shown\" f OlePropertyGet0 \"Position\""),
              again.end());
    EXPECT_NE(std::find(again.begin(), again.end(),
                        "stringcat y = add y 1 stringcat ShowTestMessage1 \"tried\" f OlePropertyGet0 \"Temperature\""),
              again.end());
    EXPECT_EQ(simulator.Calls(), (std::vector<std::string>{
                                     "PUT /api/v1/focuser/0/connected Connected=True",
                                     "GET /api/v1/focuser/0/position ",
                                     "GET /api/v1/focuser/0/temperature ",
                                 }));
}

// A device that stopped answering holds no line where it stands, whatever
// the line did before the call: the call is the line's timed work (the
// line trace shows it held), so SIGTERM during it ends the night in order
// with no failed line, the line's push or message never happened, what the
// line did before the call happened once, and the stopped line is named.
TEST(AutomationObjectsEndToEnd, SigtermDuringACallToAStoppedDeviceEndsTheNightInOrder)
{
    struct Case {
        const char* name;
        const char* line;
        const char* before;  // what the line shows before the call, once; nullptr: nothing
    };
    const Case cases[] = {
        {"first", "var x = f OlePropertyGet0 \"Position\"", nullptr},
        {"push", "l Push f OlePropertyGet0 \"Position\"", nullptr},
        {"message", "AddMessage2 \"pos\" f OlePropertyGet0 \"Position\"", nullptr},
        // A step that acted before the call: a command, a synchronised wait.
        {"command", "stringcat ShowTestMessage1 \"pre-call\" f OlePropertyGet0 \"Position\"", "pre-call"},
        {"wait", "stringcat WaitSec_Sync1 0.3 f OlePropertyGet0 \"Position\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::AlpacaSimulator simulator;
        simulator.SetMode(test_support::AlpacaSimulator::Mode::Hold);
        const std::string outName = std::string("stopped_") + c.name + "/";
        pid_t pid = StartCommandFile(outName, "",
                                           "List l\r\n"
                                           "Variant f\r\n"
                                           "f CreateAFocuser1 " + simulator.Base("focuser") + "\r\n" +
                                               c.line + "\r\n"
                                               "ShowTestMessage2 \"after:\" l Count\r\n");
        ASSERT_GT(pid, 0);
        auto asked = [&] {
            for (const std::string& call : simulator.Calls())
                if (call.find("/position") != std::string::npos)
                    return true;
            return false;
        };
        for (int i = 0; i < 600 && !asked(); ++i)
            usleep(100000);
        const bool wasAsked = asked();
        // Well into the held call.
        usleep(1000000);
        kill(pid, SIGTERM);
        // Far within the watchdog's 40 s, far beyond an orderly end on a
        // loaded machine.
        const int status = test_support::WaitForChildExit(pid, 150);
        if (status < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        KeepLog(simulator, outName);
        const std::string err = ReadOut(outName, "stderr.txt");
        ASSERT_TRUE(wasAsked) << err;
        ASSERT_EQ(status, 128 + SIGTERM) << err;
        EXPECT_EQ(err.find("ending at once"), std::string::npos) << err;
        EXPECT_EQ(err.find("after:"), std::string::npos) << err;
        EXPECT_EQ(err.find("pos ,"), std::string::npos) << err;
        if (c.before != nullptr) {
            const size_t first = err.find(c.before);
            EXPECT_NE(first, std::string::npos) << err;
            EXPECT_EQ(err.find(c.before, first + 1), std::string::npos) << err;
        }
        // The line was held as timed work, not waiting inside the call
        // (which the signal only broke off as a failed line): the queue
        // went on answering meanwhile.
        EXPECT_EQ(err.find("Script error"), std::string::npos) << err;
        const std::string trace = ReadOut(outName, "lines.txt");
        const size_t line = trace.find(std::string(" line file ") + c.line);
        ASSERT_NE(line, std::string::npos) << trace;
        EXPECT_NE(trace.find(" hold file", line), std::string::npos) << trace;
        const std::string home = std::string(TARVELO_TEST_OUTPUT) + "/automation_objects/" + outName + "program";
        EXPECT_NE(err.find("Command file stopped: SIGTERM in line 4 of " + home + "/mount.txt"), std::string::npos)
            << err;
    }
}

} // namespace

// The built program runs a command file that drives a telescope and a
// focuser through ASCOM Alpaca: the device server is the tests' simulator,
// on loopback in this process. Its request log and the program's output
// stay under test-output/automation_objects/.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/script/alpaca_simulator.h"

namespace {

TEST(AutomationObjectsEndToEnd, ACommandFileSlewsAndFocusesThroughAlpaca)
{
    test_support::AlpacaSimulator simulator;
    const std::string out = std::string(TARVELO_TEST_OUTPUT) + "/automation_objects/";
    const std::string home = out + "program";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home + "/config");
    std::filesystem::create_directories(home + "/set");
    std::ofstream(home + "/t1.ini") << "[Tarvelo]\n";
    // A command file written for a named driver runs unchanged: the alias
    // says where the device is.
    std::ofstream(home + "/set/automation.ini") << "[ProgIDs]\r\nSite.Focuser=" << simulator.Base("focuser") << "\r\n";
    const std::string file = home + "/mount.txt";
    std::ofstream(file) << "Variant t\r\n"
                           "t InitTelescopeFunctions0\r\n"
                           "t CreateTelescope1 " << simulator.Base("telescope") << "\r\n"
                           "t ConnectTelescope0\r\n"
                           "t SlewTelescope2 5.5 20\r\n"
                           "Variant f\r\n"
                           "f CreateAFocuser1 Site.Focuser\r\n"
                           "f LinkAFocuser0\r\n"
                           "f MoveAFocuser1 1234\r\n"
                           "ExitProgram\r\n";

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
        setenv("TARVELO_UNATTENDED", "1", 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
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
    const int status = test_support::WaitForChildExit(pid, 1200);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::ofstream log(out + "requests.txt");
    for (const std::string& line : simulator.Log())
        log << line << "\n";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(simulator.Calls(), (std::vector<std::string>{
                                     "PUT /api/v1/telescope/0/connected Connected=True",
                                     "PUT /api/v1/telescope/0/slewtocoordinates RightAscension=5.5&Declination=20",
                                     "PUT /api/v1/focuser/0/connected Connected=True",
                                     "PUT /api/v1/focuser/0/move Position=1234",
                                 }));
}

} // namespace

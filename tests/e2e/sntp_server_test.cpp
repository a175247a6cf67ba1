// "Act as a time server " on the running program: the program, run as
// main() runs it in a child process (offscreen, dry system clock) on a
// program folder whose setsntp/Settings1.ini sets ActAsServer=1,
// NMUDP1Active=1 and a ServerPort on loopback, answers chronyd -Q (which
// only measures, never sets the clock); chronyd finds the program's time
// within 1 ms of its own. Then SIGTERM ends the session. Files under
// test-output/e2e_sntp_server/.

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "tests/e2e/child_process.h"
#include "tests/test_support.h"

namespace {

// A UDP port free on loopback just now.
std::uint16_t FreePort()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

} // namespace

TEST(SntpServer, TheRunningProgramAnswersChronydWithin1ms)
{
    const std::string home = test_support::FreshOutputFolder("e2e_sntp_server");
    std::filesystem::create_directories(home + "set");
    std::filesystem::create_directories(home + "setsntp");
    std::filesystem::create_directories(home + "config");
    std::ofstream(home + "t1.ini") << "[Tarvelo]\n";
    std::ofstream(home + "set/SettingsTime.ini")
        << "FrequencyCPU=1000000000\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
           "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
    std::ofstream(home + "setsntp/NTPSettings.ini") << "[Settings]\r\nStartedFirstTime=0\r\n";
    std::ofstream(home + "setsntp/NTPServers.ini");
    const std::uint16_t port = FreePort();
    std::ofstream(home + "setsntp/Settings1.ini")
        << "[SomeSettings]\r\nActAsServer=1\r\nNMUDP1Active=1\r\nServerPort=" << port << "\r\n";
    const std::string ready = home + "ready";

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
        setenv("TARVELO_UNATTENDED", "1", 1);
        setenv("XDG_CONFIG_HOME", (home + "config").c_str(), 1);
        std::vector<std::string> args = {"tarvelo", "--home", home};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        ProgramHooks hooks;
        hooks.running = [ready](TForm_CCD_control&) { std::ofstream(ready) << "1"; };
        std::_Exit(RunProgram(argc, argv.data(), hooks));
    }
    for (int i = 0; i < 300 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the program did not start";

    // chronyd -Q asks four times and prints how far off it finds itself.
    const std::string command = "timeout 60 chronyd -Q -f /dev/null 'server 127.0.0.1 port " + std::to_string(port) +
                                " iburst maxsamples 4' 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    std::ofstream(home + "chronyd_query.log") << out;

    kill(pid, SIGTERM);
    EXPECT_EQ(test_support::WaitForChildExit(pid, 600), 0);
    if (pid > 0) kill(pid, SIGKILL);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(System clock wrong by ([-+0-9.eE]+) seconds)"))) << out;
    EXPECT_LT(std::fabs(std::stod(m[1])), 0.001) << out;
    // The session kept our keys.
    EXPECT_NE(test_support::ReadBytes(home + "setsntp/Settings1.ini").find("ServerPort=" + std::to_string(port)),
              std::string::npos);
}

// The program as a night runs it (main()'s run in a child process,
// unattended, offscreen, the simulated camera) on a session bus of the
// test's own (a dbus-daemon on a socket in a temporary folder, ended with
// the test), with a client in another child process that stays on the bus:
// - the end of a command file ends the program although that client is
//   still connected, and stderr says so;
// - a client that calls as soon as the name appears, during the start-up,
//   gets what a started program answers: temperatures that are readings.
// Files stay under test-output/e2e_unattended_bus/<test>/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/bus_night.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) { return test_support::ReadBytes(path); }

class UnattendedBus : public test_support::BusNight {
protected:
    UnattendedBus() : BusNight("e2e_unattended_bus") {}
};

TEST_F(UnattendedBus, TheEndOfTheCommandFileEndsTheProgramWhileAClientIsConnected)
{
    // The file's last line: its end, or ExitProgram.
    for (const char* last : {"end", "ExitProgram"}) {
        SCOPED_TRACE(last);
        fs::remove(home_ + "/client-done.txt");
        // The file waits for the client's line, so the client is connected
        // before the file ends; the client waits until the file runs (an
        // undeclared word reads as itself).
        std::ofstream(home_ + "/night.txt") << "var client = 0\r\n"
                                               "while == client 0\r\n"
                                               "WaitForSec 0.2\r\n"
                                            << last << "\r\n";
        LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
        LaunchClient({"client = 1"}, {"stringcat client \"\"", "0"});
        ASSERT_TRUE(WaitFor(home_ + "/client-done.txt")) << Read(home_ + "/stderr.txt");
        const int status = test_support::WaitForChildExit(program_, 1200);
        const std::string err = Read(home_ + "/stderr.txt");
        EXPECT_EQ(status, 0) << err << "\nclient: " << Read(home_ + "/client.txt");
        EXPECT_NE(err.find("Automation clients were still connected (1); Tarvelo ends all the same"),
                  std::string::npos)
            << err;
        for (pid_t& client : clients_)
            Stop(client);
        clients_.clear();
    }
}

TEST_F(UnattendedBus, ACallDuringTheStartUpWaitsForItAndReadsTheTemperatures)
{
    LaunchProgram({});
    LaunchClient({"GetCCDTemp", "GetAmbientTemp", "ExitProgram"});
    ASSERT_TRUE(WaitFor(home_ + "/client-done.txt")) << Read(home_ + "/stderr.txt");
    std::ifstream answers(home_ + "/client.txt");
    std::string ccd, ambient, exit;
    std::getline(answers, ccd);
    std::getline(answers, ambient);
    std::getline(answers, exit);
    for (const std::string& reading : {ccd, ambient}) {
        char* end = nullptr;
        const double degrees = std::strtod(reading.c_str(), &end);
        EXPECT_TRUE(!reading.empty() && *end == '\0') << reading;
        EXPECT_GT(degrees, -100.0) << reading;
        EXPECT_LT(degrees, 60.0) << reading;
    }
    EXPECT_EQ(exit, "");
    EXPECT_EQ(test_support::WaitForChildExit(program_, 1200), 0) << Read(home_ + "/stderr.txt");
}

} // namespace

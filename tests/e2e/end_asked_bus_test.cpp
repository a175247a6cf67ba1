// Once the program's end is asked nothing starts, on the program as a night
// runs it with automation clients (tests/e2e/bus_night.h):
// - a client's ExitProgram between the command file's short waits or scans
//   is answered, no line starts after it (the file's next one among them),
//   and the program ends within moments;
// - a client's ExitProgram during the file's long wait does not wait its
//   turn behind it: it ends the wait at once, and the night says which
//   client ended it;
// - calls that wait their turn behind the file's long wait when SIGTERM
//   comes do not run: each caller hears that its call did not run because
//   the program ends, and the client's image is never begun;
// - a session whose only line is a client's, ended by SIGTERM while that
//   line waits, ends with the signal's status and the client hears that its
//   line was broken off.
// Files stay under test-output/e2e_end_asked_bus/<test>/.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/bus_night.h"
#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadText;

// The end after the answer: far beyond what an end takes on a loaded
// machine, far below the wait or the next line the file has.
constexpr int kEndTenths = 300;

long long SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class EndAskedBus : public test_support::BusNight {
protected:
    EndAskedBus() : BusNight("e2e_end_asked_bus") {}
};

// The queue's records after the one that names `line` as done: "<ms>
// <event> <caller> <line>" each.
std::vector<std::string> RecordsAfterDone(const std::string& trace, const std::string& line)
{
    std::vector<std::string> after;
    bool done = false;
    std::istringstream records(trace);
    for (std::string record; std::getline(records, record);) {
        if (done)
            after.push_back(record);
        else if (record.find(" done ") != std::string::npos && record.size() >= line.size() &&
                 record.compare(record.size() - line.size(), line.size(), line) == 0)
            done = true;
    }
    return after;
}

TEST_F(EndAskedBus, AClientsExitProgramDuringTheFilesWaitsOrItsScanEndsTheNightBeforeTheFilesNextLine)
{
    struct Case {
        const char* name;
        // The file's lines from the client's cue on; the client's
        // ExitProgram comes while they run.
        std::string lines;
    };
    const Case cases[] = {
        // Short waits, one after another: the client's call takes its turn
        // between two of them.
        {"waits", "while == phase 1\r\nWaitForSec 0.2\r\n"},
        // Short scans, one after another.
        {"scans", "while == phase 1\r\nTakeZivorOrodImage\r\n"},
        // One wait far longer than the test: the client's call does not
        // wait its turn behind it, it ends it.
        {"a long wait", "WaitForSec 600\r\n"},
    };
    const std::string base = home_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home_ = base + "/" + c.name;
        fs::create_directories(home_ + "/config");
        fs::create_directories(home_ + "/set");
        fs::copy_file(base + "/t1.ini", home_ + "/t1.ini", fs::copy_options::overwrite_existing);
        fs::copy_file(base + "/set/SettingsTime.ini", home_ + "/set/SettingsTime.ini",
                      fs::copy_options::overwrite_existing);
        const std::string after = home_ + "/after.txt";
        std::ofstream(home_ + "/night.txt") << test_support::ShortLightFrames(20, "0.05", "2") << "var phase = 1\r\n"
                                            << c.lines << "CreateProcess1 \"/usr/bin/touch " << after << "\"\r\n"
                                            << "TakeStandardImage\r\n";
        // The queue's trace shows which lines started after the end was asked.
        const std::string trace = home_ + "/lines.txt";
        setenv("TARVELO_LINE_TRACE", trace.c_str(), 1);
        LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
        unsetenv("TARVELO_LINE_TRACE");
        std::string name = std::string("client-") + c.name;
        std::replace(name.begin(), name.end(), ' ', '-');
        LaunchClient({"ExitProgram"}, {"stringcat phase \"\"", "1"}, name);
        ASSERT_TRUE(WaitFor(home_ + "/" + name + "-done.txt", 1200)) << ReadText(home_ + "/stderr.txt");
        const int status = test_support::WaitForChildExit(program_, kEndTenths);
        const long long ended = SteadyMs();
        const std::string err = ReadText(home_ + "/stderr.txt");
        ASSERT_NE(status, -1) << "still running " << kEndTenths / 10 << " s after the answer\n" << err;
        const std::vector<std::string> answers = Lines(name + ".txt");
        const std::vector<std::string> times = Lines(name + "-times.txt");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], "") << answers[0];
        long long sent = 0, answered = 0;
        ASSERT_EQ(std::sscanf(times.at(0).c_str(), "%lld %lld", &sent, &answered), 2);
        std::printf("%s: answered %lld ms after the call, the program ended %lld ms after the answer\n", c.name,
                    answered - sent, ended - answered);
        std::fflush(stdout);
        // No line started after the client's ExitProgram: not the file's
        // next one, nor its image.
        for (const std::string& record : RecordsAfterDone(ReadText(trace), " ExitProgram"))
            EXPECT_EQ(record.find(" line "), std::string::npos) << record;
        EXPECT_FALSE(fs::exists(after));
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(test_support::LastLine(err).rfind("Command file stopped: ExitProgram of automation client ", 0), 0u)
            << err;
        for (pid_t& pid : clients_)
            Stop(pid);
        clients_.clear();
    }
    home_ = base;
}

TEST_F(EndAskedBus, CallsWaitingTheirTurnWhenASignalComesDoNotRunAndTheirCallersAreTold)
{
    std::ofstream(home_ + "/night.txt") << test_support::ShortLightFrames(5, "60", "2")
                                        << "var phase = 1\r\nWaitForSec 600\r\nTakeStandardImage\r\n";
    // The queue's trace shows when both calls wait their turn.
    const std::string trace = home_ + "/lines.txt";
    setenv("TARVELO_LINE_TRACE", trace.c_str(), 1);
    LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
    unsetenv("TARVELO_LINE_TRACE");
    LaunchClient({"var qq = 1"}, {"stringcat phase \"\"", "1"}, "variable");
    LaunchClient({"TakeStandardImage"}, {"stringcat phase \"\"", "1"}, "image");
    bool queued = false;
    for (int i = 0; i < 1200 && !queued; ++i) {
        const std::string lines = ReadText(trace);
        queued = lines.find(" ask ") != std::string::npos && lines.find(" var qq = 1") != std::string::npos &&
                 lines.find(" TakeStandardImage") != std::string::npos;
        if (!queued)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(queued) << ReadText(trace) << ReadText(home_ + "/stderr.txt");
    ASSERT_EQ(kill(program_, SIGTERM), 0);
    const int status = test_support::WaitForChildExit(program_, kEndTenths);
    const std::string err = ReadText(home_ + "/stderr.txt");
    ASSERT_EQ(status, 128 + SIGTERM) << err;
    for (const char* name : {"variable", "image"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WaitFor(home_ + "/" + name + "-done.txt", 300));
        const std::vector<std::string> answers = Lines(std::string(name) + ".txt");
        ASSERT_EQ(answers.size(), 1u);
        // Told that it did not run, never a success.
        EXPECT_EQ(answers[0].rfind("error org.quorvane.Tarvelo.Error.Busy: ", 0), 0u) << answers[0];
        EXPECT_NE(answers[0].find("did not run"), std::string::npos) << answers[0];
    }
    // Neither call began, and the client's image was never taken.
    std::istringstream records(ReadText(trace));
    for (std::string record; std::getline(records, record);)
        if (record.find(" line ") != std::string::npos)
            EXPECT_TRUE(record.find("var qq = 1") == std::string::npos &&
                        record.find("TakeStandardImage") == std::string::npos)
                << record;
    EXPECT_TRUE(test_support::FitsFiles(home_ + "/images").empty());
}

TEST_F(EndAskedBus, ASignalDuringAClientsOnlyLineEndsTheSessionWithTheSignalsStatus)
{
    // No command file: the client's line is the session's only one.
    const std::string trace = home_ + "/lines.txt";
    setenv("TARVELO_LINE_TRACE", trace.c_str(), 1);
    LaunchProgram({});
    unsetenv("TARVELO_LINE_TRACE");
    LaunchClient({"WaitForSec 600"}, {}, "waiting");
    bool held = false;
    for (int i = 0; i < 1200 && !held; ++i) {
        held = ReadText(trace).find(" hold ") != std::string::npos;
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(held) << ReadText(trace) << ReadText(home_ + "/stderr.txt");
    ASSERT_EQ(kill(program_, SIGTERM), 0);
    const int status = test_support::WaitForChildExit(program_, kEndTenths);
    const std::string err = ReadText(home_ + "/stderr.txt");
    EXPECT_EQ(status, 128 + SIGTERM) << err;
    ASSERT_TRUE(WaitFor(home_ + "/waiting-done.txt", 300));
    const std::vector<std::string> answers = Lines("waiting.txt");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("WaitForSec 600: broken off, Tarvelo ends on SIGTERM"), std::string::npos) << answers[0];
}

} // namespace

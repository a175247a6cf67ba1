// Automation calls and the command file take turns, one line at a time, on
// the program as a night runs it (tests/e2e/bus_night.h):
// - every command of the command table that takes time, called over the bus
//   with arguments that let it end within seconds, is answered when its
//   work has ended, and the next call is answered after it (a command added
//   to the table later is swept without a new row here);
// - a client's waits, jumps, returns and end act on its own lines: the
//   command file runs its own course and ends as it would alone;
// - a client's ExitProgram that ends a night before its file's end stops
//   the night, with status 1 and stderr naming the client's line.
// Files stay under test-output/e2e_bus_calls/<test>/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/counter.h"
#include "script/command_table.h"
#include "tests/e2e/bus_night.h"
#include "tests/timesync/time_server_entry.h"
#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadText;

constexpr const char* kTwo = "2.0000000000";

// The lines of a command-file text, one call each.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

class BusCalls : public test_support::BusNight {
protected:
    BusCalls() : BusNight("e2e_bus_calls") {}

    // The answers and the milliseconds each call took.
    struct Answer {
        std::string text;
        long long ms = -1;
    };
    std::vector<Answer> Answers(const std::string& name) const
    {
        std::vector<Answer> answers;
        const std::vector<std::string> texts = Lines(name + ".txt");
        const std::vector<std::string> times = Lines(name + "-times.txt");
        for (size_t i = 0; i < texts.size(); ++i) {
            Answer a{texts[i]};
            long long sent = 0, answered = 0;
            if (i < times.size() && std::sscanf(times[i].c_str(), "%lld %lld", &sent, &answered) == 2)
                a.ms = answered - sent;
            answers.push_back(a);
        }
        return answers;
    }
};

// A call that got no answer of the program's own: the bus's time-out or
// no reply at all, or Busy.
bool Unanswered(const std::string& answer)
{
    return answer.rfind("error org.freedesktop.DBus.Error", 0) == 0 ||
           answer.rfind("error org.quorvane.Tarvelo.Error.Busy", 0) == 0;
}

TEST_F(BusCalls, EveryCommandThatTakesTimeIsAnsweredWhenItHasEndedAndTheNextCallAfterIt)
{
    // Time servers on loopback only: a closed port answers nothing.
    fs::create_directories(home_ + "/setsntp");
    std::ofstream(home_ + "/setsntp/NTPServers.ini") << test_support::TimeServerEntry("127.0.0.1:9");
    fs::create_directories(home_ + "/images");
    const std::string frequency = std::to_string(platform::CurrentCounter().TicksPerSecond());
    // Arguments that end the work within seconds; every other argument is 1.
    const std::map<std::string, std::string> arguments = {
        {"ChangeTemperatureSetPoint", "GetCCDTemp"},
        {"SettingsSaveToFile", "sweep.ini"},
        {"SettingsChange", "UseFit 1"},
        {"GetSettings1", "UseFit"},
        {"SetMinutesAheadUT", "0"},
        {"SetMinutesAheadLocalTime", "0"},
        {"SetFrequencyCPU", frequency},
        {"SetFocalLengthAndCalcSecPerLine", "1000"},
        {"SetDeclinationAndCalcSecPerLine", "0"},
        {"SetNumberOfLines", "20"},
        {"SetTimeWholeImage", "0.2"},
        {"SetSecPerLine", "0.01"},
        {"SetPlanetaryModePixelStart", "0"},
        {"SetPlanetaryModePixelLength", "400"},
        {"SetExposureTimeStandardImage", "0.3"},
        {"SetExpTimeSubArray", "0.2"},
        {"SetHeightSubArray", "10"},
        {"SetExpTimeLineSpeckle", "0.01"},
        {"SetNumberLinesSpeckle", "20"},
        {"SetStoreSpeckleToMem", "0"},
        {"SetFileNameNextImage", "default"},
        {"SetInitialDir", "\"" + home_ + "/images\""},
        {"CreateNewDir", "\"" + home_ + "/images/new\""},
        {"SettingsSNTP_TarveloWriteOffsetFileAtLine", "10"},
        {"SettingsSNTP_LoadServersFromIniFile", "\"" + home_ + "/setsntp/NTPServers.ini\""},
        {"WaitUntilTimeReached", "GetTimeNow"},
        {"WaitUntilDateTimeReached", "GetDateNow GetTimeNow"},
        {"WaitForRAMode", "1 0"},
        {"WaitForSec", "0.5"},
        {"CreateProcess1", "\"/bin/sleep 0.5\""},
        {"CreateProcess2", "\"/bin/sleep 0.5\" 5000"},
        {"Sleep1", "500"},
    };
    // How long the work of some takes at least (ms): their answer comes
    // after it.
    const std::map<std::string, long long> lasts = {
        {"WaitForSec", 500}, {"CreateProcess1", 500}, {"CreateProcess2", 500},
        {"Sleep1", 500},
    };
    // Hands a file to the desktop's programs; ends the program (the last
    // call); ramp the cooler for as long as the cooler window's ramp
    // settings say (minutes).
    const std::vector<std::string> left = {"ShellExecute1", "ExitProgram", "CoolDownSlowly", "WarmUpSlowly"};

    std::vector<std::string> calls = SplitLines(test_support::ShortLightFrames(20, "0.01", "0.3"));
    const size_t first = calls.size();
    std::vector<std::string> swept;
    for (const script::CommandEntry& e : script::CompiledCommandTable()) {
        if (e.answersDuringImage || std::find(left.begin(), left.end(), e.name) != left.end())
            continue;
        std::string line = e.name;
        if (const auto it = arguments.find(e.name); it != arguments.end()) {
            line += " " + it->second;
        } else {
            for (int i = 0; i < e.count; ++i)
                line += " 1";
        }
        calls.push_back(line);
        calls.push_back("add 1 1");
        swept.push_back(e.name);
    }
    calls.push_back("ExitProgram");
    LaunchProgram({});
    LaunchClient(calls);
    ASSERT_TRUE(WaitFor(home_ + "/client-done.txt", 6000)) << ReadText(home_ + "/stderr.txt");
    const std::vector<Answer> answers = Answers("client");
    ASSERT_EQ(answers.size(), calls.size());
    for (size_t i = 0; i < swept.size(); ++i) {
        const Answer& call = answers[first + 2 * i];
        const Answer& next = answers[first + 2 * i + 1];
        EXPECT_FALSE(Unanswered(call.text)) << calls[first + 2 * i] << ": " << call.text;
        EXPECT_EQ(next.text, kTwo) << "after " << calls[first + 2 * i];
        if (const auto it = lasts.find(swept[i]); it != lasts.end())
            EXPECT_GE(call.ms, it->second) << calls[first + 2 * i] << ": " << call.text;
    }
    EXPECT_EQ(answers.back().text, "");
    EXPECT_NE(test_support::WaitForChildExit(program_, 1200), -1) << ReadText(home_ + "/stderr.txt");
}

TEST_F(BusCalls, ATimedImageIsAnsweredWithItsFileWhenItHasEnded)
{
    std::vector<std::string> calls = SplitLines(test_support::ShortLightFrames(20, "0.01", "0.5"));
    const size_t first = calls.size();
    for (const char* line : {"TakeStandardImage", "add 1 1", "TakeZivorOrodImage", "add 1 1", "ExitProgram"})
        calls.push_back(line);
    LaunchProgram({});
    LaunchClient(calls);
    ASSERT_TRUE(WaitFor(home_ + "/client-done.txt")) << ReadText(home_ + "/stderr.txt");
    const std::vector<Answer> answers = Answers("client");
    ASSERT_EQ(answers.size(), calls.size());
    const std::vector<std::string> images = test_support::FitsFiles(home_ + "/images");
    ASSERT_EQ(images.size(), 2u);
    // The exposure's answer is its file, once the exposure has ended.
    EXPECT_NE(answers[first].text.find(".fit"), std::string::npos) << answers[first].text;
    EXPECT_GE(answers[first].ms, 500) << answers[first].text;
    EXPECT_EQ(answers[first + 1].text, kTwo);
    EXPECT_NE(answers[first + 2].text.find(".fit"), std::string::npos) << answers[first + 2].text;
    EXPECT_EQ(answers[first + 3].text, kTwo);
    EXPECT_EQ(test_support::WaitForChildExit(program_, 1200), 0) << ReadText(home_ + "/stderr.txt");
}

TEST_F(BusCalls, AClientsWaitsJumpsAndEndActOnItsOwnLines)
{
    // The file waits for the client, then holds a scan in a subroutine and
    // waits; the client meanwhile waits, returns, ends, jumps and clears.
    std::ofstream(home_ + "/night.txt")
        << test_support::ShortLightFrames(150, "0.01", "0.2")
        << "var client = 0\r\n"
           "while == client 0\r\n"
           "WaitForSec 0.2\r\n"
           "gosub Scan:\r\n"
           "WaitForSec 3\r\n"
           "TakeStandardImage\r\n"
           // A call that changes anything waits its turn between the file's
           // lines: the file waits for the client's last call before its end.
           "while != client 2\r\n"
           "WaitForSec 0.2\r\n"
           "end\r\n"
           "Scan:\r\n"
           "TakeZivorOrodImage\r\n"
           "WaitForSec 1\r\n"
           "returnfromgosub\r\n";
    LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
    LaunchClient({"client = 1", "WaitForSec 1", "returnfromgosub", "end", "goto Scan:", "ClearAllLinesOfProgram",
                  "gosub Scan:", "WaitForSec 1", "end", "add 1 1", "client = 2"},
                 {"stringcat client \"\"", "0"});
    ASSERT_TRUE(WaitFor(home_ + "/client-done.txt")) << ReadText(home_ + "/stderr.txt");
    const int status = test_support::WaitForChildExit(program_, 1200);
    const std::string err = ReadText(home_ + "/stderr.txt");
    const std::vector<Answer> answers = Answers("client");
    ASSERT_EQ(answers.size(), 11u);
    // The client's own gosub stack is empty.
    EXPECT_NE(answers[2].text.find("returnfromgosub without gosub"), std::string::npos) << answers[2].text;
    // Its waits last their length.
    EXPECT_GE(answers[1].ms, 1000);
    EXPECT_GE(answers[7].ms, 1000);
    EXPECT_EQ(answers[9].text, kTwo);
    // The file ran its whole course: its scan, its wait and its last image.
    EXPECT_EQ(status, 0) << err;
    const std::string out = ReadText(home_ + "/stdout.txt");
    EXPECT_EQ(test_support::FitsFiles(home_ + "/images").size(), 2u) << out;
    EXPECT_EQ(out.find("stopped"), std::string::npos) << out;
}

// A client's built-ins and jumps whose work did not happen are exceptions,
// each with its reason; the next call is served.
TEST_F(BusCalls, AClientsBuiltinsAndJumpsThatDidNotHappenAreExceptions)
{
    const std::string none = "\"" + home_ + "/none.txt\"";
    const std::vector<std::string> failing = {
        "DeleteFile " + none,
        "RenameFile " + none + " \"" + home_ + "/b.txt\"",
        "CopyFile \"" + home_ + "\" " + none,
        "ChangeDir \"" + home_ + "/nowhere\"",
        "system \"no-such-command-of-tarvelo\"",
        "goto nowhere:",
        "gosub nowhere:",
        "l LoadFromFile \"no_such_list.txt\"",
        "WaitForRA 10",
        "WaitRa_Sync1 10",
        "MessagesSaveToFile \"" + home_ + "/nowhere/m.txt\"",
        "l SaveToFile \"" + home_ + "/nowhere/l.txt\"",
        "ForceDirectories NULL",
    };
    std::vector<std::string> calls = {"List l"};
    calls.insert(calls.end(), failing.begin(), failing.end());
    calls.push_back("add 1 1");
    calls.push_back("ExitProgram");
    LaunchProgram({});
    LaunchClient(calls);
    ASSERT_TRUE(WaitFor(home_ + "/client-done.txt", 6000)) << ReadText(home_ + "/stderr.txt");
    const std::vector<Answer> answers = Answers("client");
    ASSERT_EQ(answers.size(), calls.size());
    for (size_t i = 0; i < failing.size(); ++i)
        EXPECT_EQ(answers[1 + i].text.rfind("error org.quorvane.Tarvelo.Error.Exception", 0), 0u)
            << failing[i] << ": " << answers[1 + i].text;
    EXPECT_EQ(answers[1 + failing.size()].text, kTwo);
    EXPECT_NE(test_support::WaitForChildExit(program_, 1200), -1) << ReadText(home_ + "/stderr.txt");
}

TEST_F(BusCalls, AClientsExitProgramBeforeTheFilesEndStopsTheNight)
{
    std::ofstream(home_ + "/night.txt") << test_support::ShortLightFrames(20, "0.01", "0.2")
                                        << "var client = 0\r\n"
                                           "while == client 0\r\n"
                                           "WaitForSec 0.2\r\n"
                                           "WaitForSec 1\r\n"
                                           "WaitForSec 1\r\n"
                                           "TakeStandardImage\r\n";
    LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
    LaunchClient({"client = 1", "ExitProgram"}, {"stringcat client \"\"", "0"});
    const int status = test_support::WaitForChildExit(program_, 1200);
    const std::string err = ReadText(home_ + "/stderr.txt");
    EXPECT_EQ(status, 1) << err;
    EXPECT_EQ(test_support::LastLine(err).rfind("Command file stopped: ExitProgram of automation client ", 0), 0u)
        << err;
    EXPECT_NE(test_support::LastLine(err).find("(its line \"ExitProgram\")"), std::string::npos) << err;
}

} // namespace

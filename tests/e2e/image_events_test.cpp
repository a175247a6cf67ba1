// Every image event of the event list, run by the built program as a night
// is run, its image taken by the command file or by an automation client:
// - a routine that waits: the image waits for its start routines, its line
//   (the client's call) ends after its end routines, and the night's next
//   image of every kind is still taken after it. One run per caller takes
//   every kind twice with every event enabled;
// - the end asked during the routine (SIGTERM, Esc, a client's ExitProgram;
//   SIGTERM and Esc when a client took the image): the routine's wait ends,
//   no line of the image it was raised for is read, no later line starts,
//   and nothing hangs. One run each, all runs a few at once.
// Each run has a program folder of its own under
// test-output/e2e_image_events/<run>/.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/counter.h"
#include "script/event_list.h"
#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"
#include "tests/private_bus.h"

namespace {

using test_support::Naxis2;
using test_support::ReadText;

// The command that takes the image whose events carry `kind` in their name
// ("" for StartImage and EndImage, raised by every image with a file).
// The fast search and fast focus images are taken from the focus window
// only: no command of a night takes them.
const std::map<std::string, std::string> kTakeOfKind = {
    {"", "TakeStandardImage"},
    {"ZivorOrod", "TakeZivorOrodImage"},
    {"PartTDI", "TakePartialTDIImage"},
    {"SubArray", "TakeSubArrayImage"},
    {"Standard", "TakeStandardImage"},
    {"Speckle", "TakeSpeckleImage"},
    {"FastScan", "TakeFastScanImage"},
};
const char* const kNoCommand[] = {"FastSearch", "FastFocus"};

const char* const kRoutineText = "Tarvelo [Tarvelo]: ROUTINE\n";
const char* const kEscQuestion = "Interpreter was active, is stopped by pressing ESC";

// An image event of a night: its name, whether it starts the image, the
// kind in its name, the command that takes its image.
struct Event {
    std::string name;
    bool start = false;
    std::string kind;
    std::string take;
};

// The image events a night can raise, from the event list.
std::vector<Event> NightEvents()
{
    std::vector<Event> events;
    for (const char* listed : script::ScriptEventNames()) {
        const std::string name = listed;
        if (name.size() < 5 || name.compare(name.size() - 5, 5, "Image") != 0) continue;
        const bool start = name.rfind("Start", 0) == 0;
        const std::size_t from = start ? 5 : 3;
        const std::string kind = name.substr(from, name.size() - from - 5);
        bool none = false;
        for (const char* k : kNoCommand) none = none || kind == k;
        if (none) continue;
        const auto take = kTakeOfKind.find(kind);
        if (take == kTakeOfKind.end()) {
            ADD_FAILURE() << name << ": no command takes its image";
            continue;
        }
        events.push_back({name, start, kind, take->second});
    }
    return events;
}

enum class Stop { None, Signal, Esc, Exit };
const char* StopName(Stop stop)
{
    switch (stop) {
    case Stop::None: return "wait";
    case Stop::Signal: return "signal";
    case Stop::Esc: return "esc";
    case Stop::Exit: return "exit";
    }
    return "";
}

struct Night {
    std::string name;
    // The events enabled, and the images taken in turn (their kinds).
    std::vector<Event> events;
    std::vector<std::string> kinds;
    // The images come from an automation client, else from the file.
    bool bus = false;
    Stop stop = Stop::None;
    std::string home;
    std::unique_ptr<private_bus::PrivateBus> privateBus;
    pid_t pid = -1;
    pid_t client = -1;
    pid_t stopper = -1;
    int status = -1;
    bool stopped = false;
    bool ended = false;  // SIGTERM after Esc's question
};

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// gdbus's call of EvaluateAString with its first argument, in a shell.
std::string GdbusCall(const std::string& address)
{
    return "call() { /usr/bin/gdbus call --address '" + address +
           "' --dest org.quorvane.Tarvelo --object-path /Tarvelo "
           "--method org.quorvane.Tarvelo.ITarvelo.EvaluateAString \"$1\" --timeout 600; }\n";
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A finished child's status, -1 while it runs (pid becomes -1 once reaped).
int Reap(pid_t& pid)
{
    if (pid <= 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Start(Night& run)
{
    const std::string setup = test_support::ShortLightFrames(100, "0.01", "0.2") +
                              "SettingsChange SaveAlwaysIniFile 1\r\n"
                              "SettingsChange \"CreateNewDir\" 0\r\n"
                              "SettingsChange PlanetaryModeYesNo 0\r\n"
                              "SettingsChange HeightSubArray 32\r\n"
                              "SettingsChange NumberOfLinesSpeckle 64\r\n"
                              "SetInitialDir \"" + run.home + "/images\"\r\n";
    // Each image's line, then a line that says it has ended.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < run.kinds.size(); ++i) {
        lines.push_back(kTakeOfKind.at(run.kinds[i]));
        lines.push_back("ShowTestMessage1 \"AFTER " + std::to_string(i) + "\"");
    }
    std::string night = setup;
    if (run.bus) {
        // The file waits, in short waits a client's call takes its turn
        // between, while the client takes the images.
        night += "var phase = 1\r\nwhile == phase 1\r\nWaitForSec 0.2\r\nExitProgram\r\n";
    } else {
        for (std::size_t i = 0; i < lines.size(); ++i)
            night += (i % 2 == 0 ? "var a" + std::to_string(i / 2) + " = " : std::string()) + lines[i] + "\r\n";
        night += "ExitProgram\r\n";
    }
    // The routine waits, long when the end is to meet it.
    std::string list;
    for (const Event& e : run.events) {
        list += e.name + "=1\r\n";
        const std::string mark = run.stop == Stop::None ? " " + e.name : "";
        night += e.name + ":\r\nShowTestMessage1 \"ROUTINE" + mark + "\"\r\nWaitForSec " +
                 (run.stop == Stop::None ? "0.2" : "30") + "\r\nShowTestMessage1 \"ROUTINE-END" + mark +
                 "\"\r\nend\r\n";
    }
    test_support::NightRun night_run;
    // A small chip read fast: the images are short.
    night_run.simcamera = "[Simulation]\r\nSeed=7\r\n[Camera1]\r\nModel=ST-7\r\nSerial=T1\r\nWidth=256\r\nHeight=128\r\n"
                          "PixelRate=2000000\r\nHotPixels=0\r\n";
    // A clock that needs no measuring: the run starts at once.
    night_run.files = {
        {"set/event_list.ini", list},
        {"set/SettingsTime.ini", "FrequencyCPU=" + std::to_string(platform::CurrentCounter().TicksPerSecond()) +
                                     "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
                                     "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n"}};
    if (run.stop == Stop::Esc)
        night_run.environment = {{"LD_PRELOAD", TARVELO_ESC_KEY_SHIM}, {"TARVELO_TEST_ESC_ASK", run.home + "/esc"}};
    std::string address;
    if (run.bus || run.stop == Stop::Exit) {
        run.privateBus = std::make_unique<private_bus::PrivateBus>();
        run.privateBus->Start(QStringLiteral("/usr/bin/dbus-daemon"));
        address = run.privateBus->Address().toStdString();
        night_run.environment.push_back({"DBUS_SESSION_BUS_ADDRESS", address});
    }
    night_run.environment.push_back({"TARVELO_LINE_TRACE", run.home + "/lines.txt"});
    run.pid = test_support::StartNight(run.home, night, night_run);
    if (!run.bus) return;
    // The client: once the file waits, each line in turn, one answer a line
    // to client.txt ("error ..." for a failed call), then the program's end.
    std::string script = GdbusCall(address) +
                         "/usr/bin/gdbus wait --address '" + address + "' --timeout 120 org.quorvane.Tarvelo || exit 1\n"
                         "i=0\n"
                         "until call 'stringcat phase \"\"' | grep -q 1; do\n"
                         "  i=$((i+1)); [ $i -gt 1200 ] && exit 1; sleep 0.1\n"
                         "done\n"
                         "for line in";
    for (const std::string& line : lines) script += " '" + line + "'";
    script += "; do\n"
              "  if out=$(call \"$line\" 2>&1); then echo \"$out\"; else echo \"error $out\"; fi >> '" +
              run.home + "/client.txt'\n"
              "done\n"
              "call ExitProgram >> '" + run.home + "/client.txt' 2>&1\n";
    std::ofstream(run.home + "/client.sh") << script;
    run.client = Spawn({"/bin/sh", run.home + "/client.sh"});
}

// What the stop does once the routine runs.
void StopRoutine(Night& run)
{
    switch (run.stop) {
    case Stop::None: return;
    case Stop::Signal: ASSERT_EQ(kill(run.pid, SIGTERM), 0); break;
    case Stop::Esc: std::ofstream(run.home + "/esc") << "\n"; break;
    case Stop::Exit:
        run.stopper = Spawn({"/bin/sh", "-c",
                             GdbusCall(run.privateBus->Address().toStdString()) + "call ExitProgram > '" + run.home +
                                 "/exit.txt' 2>&1"});
        break;
    }
    run.stopped = true;
}

void CheckWaits(const Night& run, const std::string& err, const std::string& out)
{
    // Every image of the night is taken whole, each routine ran to its end,
    // each before the line after its image.
    const std::vector<std::string> files = test_support::FitsFiles(run.home + "/images");
    EXPECT_EQ(Count(out, "Image: "), static_cast<int>(run.kinds.size())) << out << err;
    EXPECT_EQ(files.size(), run.kinds.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < run.kinds.size(); ++i) {
        const std::string after = "Tarvelo [Tarvelo]: AFTER " + std::to_string(i) + "\n";
        const std::size_t to = err.find(after, from);
        ASSERT_NE(to, std::string::npos) << "image " << i << " (" << run.kinds[i] << "): no line after it\n" << err;
        const std::string part = err.substr(from, to - from);
        for (const Event& e : run.events) {
            if (!e.kind.empty() && e.kind != run.kinds[i]) continue;
            EXPECT_EQ(Count(part, "ROUTINE " + e.name + "\n"), 1) << "image " << i << ": " << e.name << "\n" << part;
            EXPECT_EQ(Count(part, "ROUTINE-END " + e.name + "\n"), 1)
                << "image " << i << ": " << e.name << "\n" << part;
        }
        from = to + after.size();
    }
    EXPECT_EQ(err.find("An image is being taken"), std::string::npos) << err;
    EXPECT_EQ(err.find("Check Settings First"), std::string::npos) << err;
    EXPECT_EQ(err.find("cancelled"), std::string::npos) << err;
    if (run.bus) {
        // Each image's call was answered with its image, and none failed.
        const std::string answers = ReadText(run.home + "/client.txt");
        EXPECT_EQ(answers.find("error"), std::string::npos) << answers;
        EXPECT_EQ(Count(answers, ".fit'>,)\n"), static_cast<int>(run.kinds.size())) << answers;
    } else {
        EXPECT_EQ(run.status, 0) << err;
    }
}

void CheckStopped(const Night& run, const std::string& err, const std::string& out)
{
    const Event& e = run.events.front();
    const std::vector<std::string> files = test_support::FitsFiles(run.home + "/images");
    // The routine's wait ended and the night with it: the routine went no
    // further, no later line started.
    EXPECT_TRUE(run.stopped) << "the routine never ran\n" << err;
    EXPECT_EQ(err.find("ROUTINE-END"), std::string::npos) << err;
    EXPECT_EQ(err.find("AFTER"), std::string::npos) << err;
    EXPECT_LE(files.size(), 1u);
    if (e.start) {
        // The image it was raised for read no line.
        for (const std::string& file : files) {
            EXPECT_LE(Naxis2(file), 0) << file;
        }
        EXPECT_EQ(Count(out, "Image: "), 0) << out;
    } else {
        EXPECT_EQ(Count(out, "Image: "), 1) << out;
    }
    if (run.bus) {
        // The client's image call was answered, never with a success for an
        // image that read no line: at its image's end after Esc, else as the
        // program ended.
        const std::string answers = ReadText(run.home + "/client.txt");
        const std::string answer = answers.substr(0, answers.find('\n'));
        if (e.start) {
            EXPECT_EQ(answer.rfind("error ", 0), 0u) << answer;
        }
        if (e.start && run.stop == Stop::Esc) {
            EXPECT_NE(answer.find("is not whole (stopped at 0 of "), std::string::npos) << answer;
        }
        if (run.stop == Stop::Signal) {
            EXPECT_NE(answer.find("broken off, Tarvelo ends on SIGTERM"), std::string::npos) << answer;
        }
    }
    switch (run.stop) {
    case Stop::Signal: EXPECT_EQ(run.status, 128 + SIGTERM) << err; break;
    case Stop::Esc:
        // The file stopped as Esc stops it: asked whether it goes on, told
        // no; the program then ended at a signal.
        EXPECT_NE(err.find(kEscQuestion), std::string::npos) << err;
        EXPECT_EQ(run.status, 128 + SIGTERM) << err;
        break;
    case Stop::Exit:
        EXPECT_EQ(run.status, 1) << err;
        EXPECT_NE(err.find("Command file stopped: ExitProgram of automation client "), std::string::npos) << err;
        break;
    case Stop::None: break;
    }
}

TEST(ImageEvents, EveryImageEventsRoutineIsWaitedForAndTheNightGoesOnOrEndsWhenTheEndIsAsked)
{
    if (access("/usr/bin/dbus-daemon", X_OK) != 0 || access("/usr/bin/gdbus", X_OK) != 0)
        GTEST_SKIP() << "dbus-daemon or gdbus is not installed";
    const std::vector<Event> events = NightEvents();
    ASSERT_GE(events.size(), 2u * 7);
    // Every kind a command takes, twice: every image's events are followed
    // by an image of every kind.
    std::vector<std::string> kinds;
    for (const Event& e : events)
        if (!e.kind.empty() && e.start) kinds.push_back(e.kind);
    std::vector<std::string> twice = kinds;
    twice.insert(twice.end(), kinds.begin(), kinds.end());

    std::vector<Night> runs;
    const std::string root = std::string(TARVELO_TEST_OUTPUT) + "/e2e_image_events/";
    auto add = [&](const std::string& name, std::vector<Event> enabled, std::vector<std::string> taken, bool bus,
                   Stop stop) {
        Night& run = runs.emplace_back();
        run.name = name;
        run.home = root + name;
        run.events = std::move(enabled);
        run.kinds = std::move(taken);
        run.bus = bus;
        run.stop = stop;
    };
    // One night of waits for each caller; one night for each event and way
    // the end is asked (a client's ExitProgram meets the file's image), its
    // image and the next of its kind.
    for (const bool bus : {false, true}) {
        const std::string by = bus ? "_bus" : "_file";
        add("wait" + by, events, twice, bus, Stop::None);
        for (const Event& e : events)
            for (const Stop stop : {Stop::Signal, Stop::Esc, Stop::Exit}) {
                if (bus && stop == Stop::Exit) continue;
                const std::string kind = e.kind.empty() ? "Standard" : e.kind;
                add(e.name + "_" + StopName(stop) + by, {e}, {kind, kind}, bus, stop);
            }
    }

    constexpr std::size_t kAtOnce = 16;
    std::size_t next = 0;
    for (int round = 0; round < 20 * 300; ++round) {
        std::size_t running = 0;
        for (Night& run : runs) {
            if (run.pid <= 0) continue;
            const std::string err = ReadText(run.home + "/stderr.txt");
            if (run.stop != Stop::None && !run.stopped && err.find(kRoutineText) != std::string::npos)
                StopRoutine(run);
            // After Esc, once the file has been told to stop (and the image
            // raised a start event for has ended), the program is ended.
            if (run.stop == Stop::Esc && run.stopped && !run.ended && err.find(kEscQuestion) != std::string::npos &&
                (!run.events.front().start || ReadText(run.home + "/stdout.txt").find("Image") != std::string::npos)) {
                ASSERT_EQ(kill(run.pid, SIGTERM), 0);
                run.ended = true;
            }
            const int status = Reap(run.pid);
            if (run.pid == -1) {
                run.status = status;
                // The client's calls left fail at once from here.
                run.privateBus.reset();
            }
            running += run.pid > 0 ? 1 : 0;
        }
        while (running < kAtOnce && next < runs.size()) {
            Start(runs[next++]);
            ASSERT_GT(runs[next - 1].pid, 0);
            ++running;
        }
        if (running == 0 && next == runs.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    for (Night& run : runs) {
        SCOPED_TRACE(run.name);
        const std::string err = ReadText(run.home + "/stderr.txt");
        const std::string out = ReadText(run.home + "/stdout.txt");
        EXPECT_EQ(run.pid, -1) << "still running";
        if (run.pid > 0) {
            kill(run.pid, SIGKILL);
            waitpid(run.pid, nullptr, 0);
        }
        run.privateBus.reset();
        // The clients are over once the program is (each of their calls
        // is answered or fails).
        for (pid_t* pid : {&run.client, &run.stopper})
            if (*pid > 0 && test_support::WaitForChildExit(*pid, 300) == -1) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
            }
        if (run.stop == Stop::None)
            CheckWaits(run, err, out);
        else
            CheckStopped(run, err, out);
    }
}

} // namespace

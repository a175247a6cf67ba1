// The script's GPS commands on the program's own GPS window: the settings
// command, a refused clock command before any data, and an acquisition from
// a simulated receiver (pulse edges scripted on the machine's counter a
// moment ahead) that then sets the program clock and, dry, the system clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "core/my_time_date.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/pps_edge.h"
#include "platform/screen_saver.h"
#include "platform/system_clock.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/line_queue_qt.h"
#include "script/script_host_qt.h"
#include "tests/app/program_fixture.h"
#include "tests/event_pump.h"
#include "tests/timesync/simulated_gps_receiver.h"
#include "timesync/gps_form.h"
#include "tests/queued_line.h"

namespace {

class GpsScriptCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::App();
        folder_ = test_support::PreparedProgramFolder();
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        core::InterpreterActive = 0;
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        driver::ConfigureSimulation(config);
        windows_ = std::make_unique<ProgramWindows>();
        windows_->Main().Timer1Timer();
        ASSERT_NE(GPS_Form1, nullptr);
        GPS_Form1->Attach(core::MainTimeDate, Sett1);
    }
    void TearDown() override
    {
        // Every window the test opened stood with its whole frame on the screen.
        EXPECT_EQ(test_support::WindowsOffTheScreen(), "");
        windows_.reset();
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        driver::ResetSimulation();
    }
    std::string Eval(const std::string& line)
    {
        return queued_line::Text(windows_->Runner().Interpreter(), line);
    }
    // A receiver on the pty: `seconds` pulses a moment ahead on the
    // machine's counter, each followed by the sentences of its UTC second;
    // the last pulse comes `lastLate` ticks late.
    void FeedSeconds(gps_test::PtyPair& pty, platform::ScriptedPpsEdgeSource& source, int seconds,
                     int64_t lastLate = 0)
    {
        platform::Counter& counter = platform::CurrentCounter();
        const int64_t tps = counter.TicksPerSecond();
        const int64_t start = counter.Ticks() + tps / 5;
        const time_t utcNow = std::time(nullptr);
        for (int k = 0; k < seconds; ++k) {
            std::string bytes = gps_test::ReceiverSecond(static_cast<long double>(utcNow + 1 + k) - 1104537600.0L);
            const int64_t late = k == seconds - 1 ? lastLate : 0;
            source.AddEdge({start + k * tps + late, platform::kPpsCtsOn, [&pty, bytes] { pty.SendAndSettle(bytes); }});
        }
        GPS_Form1->PortDevicePattern = pty.PortPath();
    }
    void FeedThreeSeconds(gps_test::PtyPair& pty, platform::ScriptedPpsEdgeSource& source)
    {
        FeedSeconds(pty, source, 3);
    }
    std::vector<std::string> Errors() const
    {
        return core::InterpreterErrors != nullptr ? core::InterpreterErrors->Lines() : std::vector<std::string>{};
    }

    std::string folder_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    std::unique_ptr<ProgramWindows> windows_;
};

TEST_F(GpsScriptCommands, SettingsClockCommandsAndAnAcquisitionReachTheGpsWindow)
{
    EXPECT_EQ(Eval("ChangeGPSSettings 2 9600 1 3 -60 \"0,5\""), "");
    EXPECT_EQ(GPS_Form1->Port, 2);
    EXPECT_EQ(GPS_Form1->Baud, 9600);
    EXPECT_EQ(GPS_Form1->PPS_Kind, 1);
    EXPECT_EQ(GPS_Form1->WaitSeconds, 3);
    EXPECT_EQ(GPS_Form1->MinutesAheadUT, -60);
    EXPECT_EQ(GPS_Form1->AddOffset, 0.5L);
    Eval("ChangeGPSSettings 1 4800 1 3 0 0");
    EXPECT_EQ(GPS_Form1->AddOffset, 0.0L);
    // Values the window offers none of change nothing: no port 0, no PPS
    // line -3, no acquisition of -1 s, no offset that is no number.
    Eval("ChangeGPSSettings 0 fast -3 -1 99999 abc");
    EXPECT_EQ(GPS_Form1->Port, 1);
    EXPECT_EQ(GPS_Form1->Baud, 4800);
    EXPECT_EQ(GPS_Form1->WaitSeconds, 3);
    EXPECT_EQ(GPS_Form1->MinutesAheadUT, 0);
    script::TInter1& engine = windows_->Runner().Interpreter();
    EXPECT_NE(engine.LastError.find("argument 1, the serial port \"0\" lies outside its domain"), std::string::npos)
        << engine.LastError;
    engine.Errors.Clear();

    // Before any data the clock commands do nothing.
    const long double frequency = core::MainTimeDate->GetFrequencyCPU();
    EXPECT_EQ(Eval("SetTarveloTimerAndFRQToGPS"), "");
    EXPECT_EQ(GPS_Form1->Status.Lines().back(), " Can not set Tarvelo Timer, get GPS Time first ");
    EXPECT_EQ(core::MainTimeDate->GetFrequencyCPU(), frequency);
    // The prepared folder has no receiver: the acquisition fails.
    EXPECT_EQ(Eval("GetGPSTime"), "-1");

    // A receiver on the pty.
    gps_test::PtyPair pty;
    platform::ScriptedPpsEdgeSource source;
    platform::ScopedPpsEdgeSource useSource(source);
    const int64_t tps = platform::CurrentCounter().TicksPerSecond();
    FeedThreeSeconds(pty, source);
    EXPECT_EQ(Eval("GetGPSTime"), "0");
    EXPECT_EQ(GPS_Form1->GPSFrequency, static_cast<long double>(tps));

    EXPECT_EQ(Eval("SetTarveloTimerAndFRQToGPS"), "");
    EXPECT_EQ(core::MainTimeDate->GetFrequencyCPU(), static_cast<long double>(tps));
    EXPECT_EQ(Sett1->FrequencyCPU_Current, static_cast<long double>(tps));
    const std::string offset = Eval("GetGPSOffsetTarvelo");
    EXPECT_LT(std::fabs(std::stod(offset)), 0.01) << offset;
    EXPECT_EQ(offset.size() - offset.find('.'), 6u) << offset;

    auto* linux = dynamic_cast<platform::LinuxSystemClock*>(&platform::CurrentSystemClock());
    ASSERT_NE(linux, nullptr);
    ASSERT_TRUE(platform::LinuxSystemClock::DryRunRequested());
    const size_t before = linux->DryRecords().size();
    EXPECT_EQ(Eval("SetSystemTimerToGPS"), "");
    ASSERT_EQ(linux->DryRecords().size(), before + 1);
    // GPS time is the machine's UTC here (the receiver named its seconds).
    EXPECT_LT(std::labs(linux->DryRecords().back().utc.tv_sec - std::time(nullptr)), 2);
    // Only the two lines that had no GPS time failed, each saying so.
    const core::StringList& errors = windows_->Runner().Interpreter().Errors;
    ASSERT_EQ(errors.Count(), 2) << windows_->Runner().Interpreter().LastError;
    EXPECT_EQ(errors[0].rfind("SetTarveloTimerAndFRQToGPS, line 1: the clock was not set: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("GetGPSTime, line 1: no GPS time was had: GetGPSTime: Error creating SerialPort ", 0),
              0u)
        << errors[1];
}

// An unattended run never shows the GPS window: the commands work all the
// same, and a refused one says why in the error list.
TEST_F(GpsScriptCommands, CommandsWorkWithoutTheWindowEverShown)
{
    GPS_Form1->Attach(nullptr, nullptr);  // as created, never shown
    ASSERT_NE(core::InterpreterErrors, nullptr);
    core::InterpreterErrors->Clear();
    EXPECT_EQ(Eval("ChangeGPSSettings 1 4800 1 3 0 0"), "");
    EXPECT_EQ(Eval("SetTarveloTimerToGPS"), "");
    ASSERT_EQ(core::InterpreterErrors->Count(), 1);
    EXPECT_EQ((*core::InterpreterErrors)[0],
              std::string("SetTarveloTimerToGPS:") + timesync::GpsTime::kNoDataForProgramClock);
    EXPECT_EQ(Eval("SetSystemTimerToGPS"), "");
    ASSERT_EQ(core::InterpreterErrors->Count(), 2);
    EXPECT_EQ((*core::InterpreterErrors)[1],
              std::string("SetSystemTimerToGPS:") + timesync::GpsTime::kNoDataForSystemClock);

    gps_test::PtyPair pty;
    platform::ScriptedPpsEdgeSource source;
    platform::ScopedPpsEdgeSource useSource(source);
    FeedThreeSeconds(pty, source);
    EXPECT_EQ(Eval("GetGPSTime"), "0");
    // The program clock 5 s further behind the feed: the offset shows it,
    // and the clock command moves the clock by all of it.
    const double first = std::stod(Eval("GetGPSOffsetTarvelo"));
    core::MainTimeDate->AddSeconds(-5);
    const double before = std::stod(Eval("GetGPSOffsetTarvelo"));
    EXPECT_NEAR(before - first, 5.0, 0.05);
    EXPECT_EQ(Eval("SetTarveloTimerToGPS"), "");
    const double after = std::stod(Eval("GetGPSOffsetTarvelo"));
    EXPECT_LT(std::fabs(after), 0.05) << after;
    EXPECT_EQ(core::InterpreterErrors->Count(), 2);
}

// A command file has no window to show why GetGPSTime failed: the reason
// goes to the error list (stderr when unattended), and a result taken from
// fewer seconds than asked says it is partial.
TEST_F(GpsScriptCommands, GetGPSTimeFailuresAndPartialResultsReachTheErrorList)
{
    GPS_Form1->Attach(nullptr, nullptr);  // as created, never shown
    ASSERT_NE(core::InterpreterErrors, nullptr);
    struct Row {
        const char* name;
        int seconds;      // asked (WaitSeconds)
        int pulses;       // sent; -1: no device at all
        const char* result;
        const char* error;  // after "GetGPSTime: "; empty: none
    };
    const Row rows[] = {
        {"device missing", 3, -1, "-1", "Error creating SerialPort "},
        {"device silent", 3, 0, "-1", "Time Out, no Com Event; No GPS sample: the GPS clock is unchanged"},
        // Fewer seconds than asked: no GPS time to set a clock from.
        {"silent after 3 of 5 seconds", 5, 3, "-1",
         "GPS time not usable: 3 of 5 seconds (2 samples), the clocks are not set from it: Time Out, no Com Event"},
        {"every second", 3, 3, "0", ""},
    };
    for (const Row& row : rows) {
        core::InterpreterErrors->Clear();
        Eval("ChangeGPSSettings 1 4800 1 " + std::to_string(row.seconds) + " 0 0");
        gps_test::PtyPair pty;
        platform::ScriptedPpsEdgeSource source;
        platform::ScopedPpsEdgeSource useSource(source);
        std::string expected = row.error;
        if (row.pulses < 0) {
            GPS_Form1->PortDevicePattern = folder_ + "no-gps-port";
            expected += GPS_Form1->PortDevicePattern + ": No such file or directory";
        } else {
            FeedSeconds(pty, source, row.pulses);
        }
        EXPECT_EQ(Eval("GetGPSTime"), row.result) << row.name;
        if (expected.empty()) {
            EXPECT_TRUE(Errors().empty()) << row.name << ": " << (Errors().empty() ? "" : Errors()[0]);
        } else {
            ASSERT_EQ(Errors().size(), 1u) << row.name;
            EXPECT_EQ(Errors()[0], "GetGPSTime: " + expected) << row.name;
        }
    }
}

// GetGPSTime in a command file is its line's timed work: the line returns
// at once with the acquisition under way and the queue held for it; a
// line that only reads is answered meanwhile, in its own step, and is not
// taken for the acquisition; the file goes on at the acquisition's end. One
// that gets no time fails its line at that end, naming what was missing.
TEST_F(GpsScriptCommands, GetGPSTimeRunsOnAsItsLinesWorkWhileReadsAreAnswered)
{
    GPS_Form1->Attach(nullptr, nullptr);
    core::InterpreterErrors->Clear();
    InterpreterScriptHost host(windows_->Runner(), nullptr);
    core::InstallScriptHost(&host);
    script::TInter1& engine = windows_->Runner().Interpreter();
    Eval("ChangeGPSSettings 1 4800 1 3 0 0");
    const std::string file = folder_ + "gps-night.txt";
    struct Row {
        const char* name;
        int pulses;
        int failed;         // lines the file failed
        const char* error;  // in the line's failure; "" none
    };
    const Row rows[] = {
        {"every second", 3, 0, ""},
        {"a silent receiver", 0, 1,
         ": no GPS time was had: GetGPSTime: Time Out, no Com Event; No GPS sample"},
    };
    int failed = engine.FailedLines;
    for (const Row& row : rows) {
        const std::string after = "after" + std::to_string(&row - rows);
        gps_test::PtyPair pty;
        platform::ScriptedPpsEdgeSource source;
        platform::ScopedPpsEdgeSource useSource(source);
        FeedSeconds(pty, source, row.pulses);
        engine.Errors.Clear();
        ASSERT_TRUE(core::StringList({"var " + after + " = 0", "GetGPSTime", after + " = 1", "end"}).SaveToFile(file));
        ASSERT_EQ(windows_->Runner().LoadCommandFile(file), 0);
        windows_->Interpreter().Button13Click();
        EXPECT_TRUE(GPS_Form1->Acquiring()) << row.name;
        EXPECT_TRUE(script::LineQueue::HeldForTimedWork()) << row.name;
        EXPECT_FALSE(script::LineQueue::LineRunning()) << row.name;

        std::string time;
        std::string failure = "not run";
        bool acquiring = false;
        script::LineQueue::AnswerAtOnce({"client", "GetTimeNow", [&](const script::LineQueue::Step& step) {
                                             time = engine.EvaluateToText(step, "GetTimeNow");
                                             failure = engine.ExecutedFailure;
                                             acquiring = GPS_Form1->Acquiring();
                                             return script::LineQueue::Then{};
                                         }, {}});
        EXPECT_TRUE(acquiring) << row.name;
        EXPECT_EQ(std::count(time.begin(), time.end(), ':'), 2) << row.name << ": " << time;
        EXPECT_EQ(failure, "") << row.name;
        EXPECT_EQ(engine.VariableValue(after), "0") << row.name;

        ASSERT_TRUE(event_pump::PumpUntil(
            [&] { return engine.VariableValue(after) == "1" && !script::LineQueue::Busy(); }, 60000))
            << row.name << ": " << engine.LastError;
        EXPECT_FALSE(GPS_Form1->Acquiring()) << row.name;
        failed += row.failed;
        EXPECT_EQ(engine.FailedLines, failed) << row.name << ": " << engine.LastError;
        EXPECT_EQ(GPS_Form1->GPSDataReady, row.failed == 0 ? 1 : 0) << row.name;
        if (*row.error != '\0') {
            EXPECT_EQ(engine.LastError.rfind("GetGPSTime, line 2 of " + file, 0), 0u) << engine.LastError;
            EXPECT_NE(engine.LastError.find(row.error), std::string::npos) << row.name << ": " << engine.LastError;
        }
    }
    core::InstallScriptHost(nullptr);
}

// The receiver unplugged in the middle (the pty's far end closed, edges on
// the arrival of its bytes): the seconds read before are no GPS time to set
// a clock from; the line fails and the error list says why.
TEST_F(GpsScriptCommands, AReceiverLostMidwayFailsTheLineAndSaysWhy)
{
    GPS_Form1->Attach(nullptr, nullptr);
    ASSERT_NE(core::InterpreterErrors, nullptr);
    platform::Counter& counter = platform::CurrentCounter();
    const int64_t tps = counter.TicksPerSecond();
    std::string result;
    std::vector<std::string> errors;
    // A busy machine may wake the writer too late for a second: then again.
    const auto lost = [&] { return errors.size() == 1 && errors[0].find("the receiver is lost") != std::string::npos; };
    for (int attempt = 0; attempt < 3 && !lost(); ++attempt) {
        core::InterpreterErrors->Clear();
        Eval("ChangeGPSSettings 1 4800 5 9 0 0");
        gps_test::PtyPair pty;
        GPS_Form1->PortDevicePattern = pty.PortPath();
        const int64_t first = counter.Ticks() + tps / 2;
        const long double t0 = static_cast<long double>(std::time(nullptr) + 1) - 1104537600.0L;
        std::thread writer = gps_test::LoseReceiverAfter(pty, counter, first, t0);
        result = Eval("GetGPSTime");
        writer.join();
        errors = Errors();
    }
    EXPECT_EQ(result, "-1");
    ASSERT_EQ(errors.size(), 1u);
    const std::string& e = errors[0];
    EXPECT_EQ(e.rfind("GetGPSTime: GPS time not usable: ", 0), 0u) << e;
    EXPECT_NE(e.find(" of 9 seconds ("), std::string::npos) << e;
    EXPECT_NE(e.find("the clocks are not set from it: Error reading the port, the receiver is lost; "),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("samples read before are used"), std::string::npos) << e;
}

// The script's acquisition reduces the samples as "Choose Algorithm" says,
// as the window's does: four seconds of which the last pulse comes 10 ms
// late give the counter's own rate by the median and a rate 0.25 % above it
// by the mean.
TEST_F(GpsScriptCommands, GetGPSTimeUsesTheChosenAlgorithm)
{
    const int64_t tps = platform::CurrentCounter().TicksPerSecond();
    struct Row {
        int method;
        long double frequency;
    };
    for (const Row& row : {Row{1, static_cast<long double>(tps)},
                           Row{0, tps + (tps / 100) / 4.0L}}) {
        GPS_Form1->Frequency.Method = row.method;
        GPS_Form1->Frequency.RemoveSuspects = false;
        Eval("ChangeGPSSettings 1 4800 1 5 0 0");
        gps_test::PtyPair pty;
        platform::ScriptedPpsEdgeSource source;
        platform::ScopedPpsEdgeSource useSource(source);
        FeedSeconds(pty, source, 5, tps / 100);
        ASSERT_EQ(Eval("GetGPSTime"), "0") << row.method;
        EXPECT_NEAR(static_cast<double>(GPS_Form1->GPSFrequency / row.frequency - 1), 0.0, 1e-9)
            << row.method << ": " << core::FormatGeneral(GPS_Form1->GPSFrequency);
    }
}

} // namespace

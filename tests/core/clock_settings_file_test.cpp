#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"

using core::TimeDate;

namespace {

constexpr int64_t kRate = 1'024'000;

std::string OutputFolder() { return test_support::OutputFolder("clock_settings_file"); }

using test_support::ReadBytes;
using test_support::WriteBytes;

// A clock on the virtual counter (1.024 MHz) and the fake system clock in a
// zone one hour east of Greenwich, in winter.
class ClockSettingsFileTest : public ::testing::Test {
protected:
    ClockSettingsFileTest() : notifierScope(notifier)
    {
        core::InterpreterActive = 0;
        // Away from whole seconds: texts truncate.
        system.SetLocalNow(test_support::Calendar(2009, 1, 26, 21, 30, 30, 500'000'000), 60);
        clock = std::make_unique<TimeDate>(counter, system);
        clock->SetClockLog(&log);
    }
    ~ClockSettingsFileTest() override { platform::SetSystemClockFollowsProgramClock(false); }

    std::string File(const std::string& name)
    {
        std::string path = OutputFolder() + name;
        std::filesystem::remove(path);
        return path;
    }

    platform::VirtualCounter counter{kRate};
    platform::FakeSystemClock system;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier notifierScope;
    core::StringList log;
    std::unique_ptr<TimeDate> clock;
};

TEST_F(ClockSettingsFileTest, DefaultsListsTheKeysInOrder)
{
    core::StringList list;
    list.Add("stale");
    TimeDate::WriteDefaultSettings(list);
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{
                                "FrequencyCPU=864458582.12345",
                                "MinutesAheadSystemTimer=-60",
                                "MinutesAheadUT=0",
                                "IsAtUT=1",
                                "DifftimeWait=0.1",
                                "DLSaving=0.1",
                                "AlwaysSameFrequency=0",
                                "SystemClockFollowsProgramClock=0",
                            }));
}

TEST_F(ClockSettingsFileTest, MissingFileTakesTheDefaultsAndMeasures)
{
    clock->SetNoMessages(0);
    std::string name = File("missing.ini");
    EXPECT_TRUE(clock->LoadSettings(name));
    EXPECT_FALSE(std::filesystem::exists(name));  // nothing written
    EXPECT_EQ(clock->GetIsAtUT(), 1);
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), -60);
    EXPECT_EQ(clock->GetMinutesAheadUT(), 0);
    EXPECT_EQ(clock->GetLineInterval(), 0.1L);
    EXPECT_EQ(clock->GetDLSaving(), 0);
    EXPECT_EQ(clock->GetSystemClockFollowsProgramClock(), 0);
    // The default frequency is far off the counter's: both tests replace it.
    EXPECT_NEAR(static_cast<double>(clock->GetFrequencyCPU()), kRate, 1e-6);
    // -60 is this zone's offset: no confirmation box.
    ASSERT_EQ(notifier.Calls().size(), 2u);
    EXPECT_EQ(notifier.Texts()[0],
              " Can not open: " + name + " Settings Time will be set to default ");
    EXPECT_EQ(notifier.Texts()[1].rfind(" Frequency of the CPU was tested again 3 sec : ", 0), 0u);
    ASSERT_EQ(log.Count(), 4);
    EXPECT_EQ(log[0].rfind("    Test Frequency CPU: ", 0), 0u);
    EXPECT_EQ(log[1].rfind(" sec since computer was started ", 0), 0u);
    EXPECT_EQ(log[3], "     " + log[2]);
    // Anchored to the system clock: 21:30 local is 20:30 UT at UT.
    EXPECT_EQ(clock->GetTimeString(), "20:30:30");
}

TEST_F(ClockSettingsFileTest, SaveAndLoadRoundTripKeepingForeignLines)
{
    std::string name = File("SettingsTime.ini");
    WriteBytes(name, "Comment=kept\r\nFrequencyCPU=1\r\nOther=also kept\r\n");
    clock->SetFrequencyCPU(1024001.5L);
    clock->SetMinutesAheadUT(120);
    clock->SetLineInterval(0.25L);
    clock->SetDLSaving(1);
    clock->SetAlwaysSameFrequency(1);
    clock->SetSystemClockFollowsProgramClock(1);
    ASSERT_TRUE(clock->SaveSettings(name));
    EXPECT_EQ(ReadBytes(name),
              "Comment=kept\r\nFrequencyCPU=1024001.5\r\nOther=also kept\r\n"
              "MinutesAheadSystemTimer=0\r\nMinutesAheadUT=120\r\nIsAtUT=0\r\n"
              "DifftimeWait=0.25\r\nDLSaving=1\r\nAlwaysSameFrequency=1\r\n"
              "SystemClockFollowsProgramClock=1\r\n");

    platform::SetSystemClockFollowsProgramClock(false);
    TimeDate loaded(counter, system);
    int waits = counter.WaitCount();
    ASSERT_TRUE(loaded.LoadSettings(name));
    EXPECT_EQ(counter.WaitCount(), waits);  // AlwaysSameFrequency: not measured
    EXPECT_EQ(loaded.GetFrequencyCPU(), 1024001.5L);
    EXPECT_EQ(loaded.GetMinutesAheadUT(), 120);
    EXPECT_EQ(loaded.GetIsAtUT(), 0);
    EXPECT_EQ(loaded.GetLineInterval(), 0.25L);
    EXPECT_EQ(loaded.GetDLSaving(), 1);
    EXPECT_EQ(loaded.GetAlwaysSameFrequency(), 1);
    EXPECT_EQ(loaded.GetSystemClockFollowsProgramClock(), 1);
    EXPECT_TRUE(platform::SystemClockFollowsProgramClock());
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(ClockSettingsFileTest, SaveWritesTheProgramsNumberTexts)
{
    std::string name = File("numbers.ini");
    clock->SetToUT();
    clock->SetMinutesAheadSystemTimer(-60);
    clock->SetLineInterval(0.1L);
    ASSERT_TRUE(clock->SaveSettings(name));
    core::StringList saved;
    ASSERT_TRUE(saved.LoadFromFile(name));
    EXPECT_EQ(saved.Values("MinutesAheadSystemTimer"), "-60");
    EXPECT_EQ(saved.Values("DifftimeWait"), "0.1");
    EXPECT_EQ(saved.Values("IsAtUT"), "1");
}

// The switches read as 0 when a file of an older version lacks them; a
// value that is neither 0 nor 1 is refused by name and reads as 0 too.
TEST_F(ClockSettingsFileTest, SwitchesAreZeroOrOne)
{
    std::string name = File("lenient.ini");
    WriteBytes(name,
              "FrequencyCPU=1024000\nAlwaysSameFrequency=1\nMinutesAheadSystemTimer=-60\n"
              "MinutesAheadUT=0\nIsAtUT=1\nDifftimeWait=0.2\nDLSaving=0\n");
    ASSERT_TRUE(clock->LoadSettings(name));
    EXPECT_EQ(clock->GetSystemClockFollowsProgramClock(), 0);
    EXPECT_TRUE(notifier.Texts().empty());

    for (const char* value : {"abc", "-7", "1e300"}) {
        SCOPED_TRACE(value);
        WriteBytes(name, std::string("FrequencyCPU=1024000\nAlwaysSameFrequency=1\nMinutesAheadSystemTimer=-60\n"
                                     "MinutesAheadUT=0\nIsAtUT=1\nDifftimeWait=0.2\nDLSaving=") +
                             value + "\n");
        notifier.Clear();
        EXPECT_FALSE(clock->LoadSettings(name));
        EXPECT_EQ(clock->GetDLSaving(), 0);
        EXPECT_EQ(clock->GetLineInterval(), 0.2L);
        ASSERT_EQ(notifier.Texts().size(), 1u);
        EXPECT_NE(notifier.Texts()[0].find(std::string("DLSaving=") + value + " ("), std::string::npos)
            << notifier.Texts()[0];
    }
}

// A frequency kept without measuring must be this counter's: one far from
// the counter's rate (a damaged value, another computer's) is refused by
// name and measured, so the clock neither stands still nor races.
TEST_F(ClockSettingsFileTest, AFrequencyKeptWithoutMeasuringIsTheCountersOwn)
{
    std::string name = File("frequency.ini");
    for (const char* value : {"1e300", "5", "2048000", "1000000"}) {
        SCOPED_TRACE(value);
        WriteBytes(name, std::string("FrequencyCPU=") + value +
                             "\nAlwaysSameFrequency=1\nMinutesAheadSystemTimer=-60\n"
                             "MinutesAheadUT=0\nIsAtUT=1\nDifftimeWait=0.1\nDLSaving=0\n");
        notifier.Clear();
        TimeDate loaded(counter, system);
        EXPECT_FALSE(loaded.LoadSettings(name));
        EXPECT_NEAR(static_cast<double>(loaded.GetFrequencyCPU()), kRate, 1e-6);
        bool named = false;
        for (const std::string& text : notifier.Texts())
            named = named || (text.find(name) != std::string::npos &&
                              text.find(std::string("FrequencyCPU=") + value + " (") != std::string::npos);
        EXPECT_TRUE(named);
        // Two seconds of the counter are two seconds of the clock.
        const long double before = loaded.GetJulianDay();
        counter.AdvanceSeconds(2);
        EXPECT_NEAR(static_cast<double>((loaded.GetJulianDay() - before) * 86400.0L), 2.0, 1e-3);
    }
}

// The copies a damaged clock settings file left beside it.
std::vector<std::string> DamagedCopies(const std::string& path)
{
    std::vector<std::string> copies;
    const std::filesystem::path p(path);
    const std::string prefix = p.filename().string() + ".damaged-";
    for (const auto& entry : std::filesystem::directory_iterator(p.parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            copies.push_back(entry.path().string());
    return copies;
}

// One bad value (or a damaged line) is refused by name, its key takes the
// default and the load goes on to set the clock from the system clock; the
// file is kept aside once, and the save at exit does not write the default
// over the refused value.
TEST_F(ClockSettingsFileTest, BadValueIsRefusedByNameAndTheClockIsStillSet)
{
    const std::string sound = "FrequencyCPU=1024000\r\nMinutesAheadSystemTimer=-60\r\nMinutesAheadUT=0\r\n"
                              "IsAtUT=1\r\nDifftimeWait=0.25\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n"
                              "SystemClockFollowsProgramClock=0\r\n";
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string bytes = sound;
        bytes.replace(bytes.find(from), from.size(), to);
        return bytes;
    };
    const struct Case {
        const char* name;
        std::string bytes;
        std::string named;       // in the message: the damage or the refused key and value
        std::string keptLine;    // stays in the file after the save ("" none)
        std::string absentLine;  // not in the file after the save
        long double interval;
    } cases[] = {
        {"frequency", replaced("FrequencyCPU=1024000", "FrequencyCPU=abc"),
         "FrequencyCPU=abc (is not a valid floating point value)", "", "FrequencyCPU=abc", 0.25L},
        {"isatut", replaced("IsAtUT=1", "IsAtUT=yes"), "IsAtUT=yes (is not a valid integer value)",
         "IsAtUT=yes", "IsAtUT=1", 0.25L},
        {"interval", replaced("DifftimeWait=0.25", "DifftimeWait=x"),
         "DifftimeWait=x (is not a valid floating point value)", "DifftimeWait=x", "DifftimeWait=0.1", 0.1L},
        {"huge", replaced("MinutesAheadSystemTimer=-60", "MinutesAheadSystemTimer=1e300"),
         "MinutesAheadSystemTimer=1e300 (lies outside -1440 .. 1440)", "MinutesAheadSystemTimer=1e300",
         "MinutesAheadSystemTimer=-60", 0.25L},
        {"nul", replaced("IsAtUT=1", std::string("IsAt\0UT=1", 9)),
         "holds a control byte (0x00) in line 4 at position 5", "DifftimeWait=0.25", "IsAtUT=1", 0.25L},
        {"cut", sound.substr(0, sound.find("DifftimeWait=0.25") + 15), "ends in the middle of a line (cut off)",
         "IsAtUT=1", "DifftimeWait=0.1", 0.1L},
        {"zeros", std::string(512, '\0'), "holds a control byte (0x00) in line 1 at position 1", "", "IsAtUT=1",
         0.1L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = OutputFolder() + "bad-" + c.name + "/SettingsTime.ini";
        std::filesystem::remove_all(std::filesystem::path(name).parent_path());
        std::filesystem::create_directories(std::filesystem::path(name).parent_path());
        WriteBytes(name, c.bytes);
        notifier.Clear();
        TimeDate loaded(counter, system);
        EXPECT_FALSE(loaded.LoadSettings(name));
        // Set from the system clock at UT: 21:30:30 local is 20:30:30 UT.
        EXPECT_EQ(loaded.GetTimeString(), "20:30:30");
        EXPECT_EQ(loaded.GetIsAtUT(), 1);
        EXPECT_EQ(loaded.GetMinutesAheadUT(), 0);
        EXPECT_EQ(loaded.GetMinutesAheadSystemTimer(), -60);
        EXPECT_NEAR(static_cast<double>(loaded.GetFrequencyCPU()), kRate, 1e-6);
        EXPECT_EQ(loaded.GetLineInterval(), c.interval);
        ASSERT_FALSE(notifier.Texts().empty());
        const std::string message = notifier.Texts()[0];
        EXPECT_EQ(message.rfind(" Damaged settings files, default values are used: \n " + name + ": ", 0), 0u)
            << message;
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        const std::vector<std::string> copies = DamagedCopies(name);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(ReadBytes(copies[0]), c.bytes);
        EXPECT_NE(message.find("the file was kept as " + copies[0]), std::string::npos) << message;

        // A second start keeps no second copy of the same bytes.
        TimeDate again(counter, system);
        again.LoadSettings(name);
        EXPECT_EQ(DamagedCopies(name).size(), 1u);

        ASSERT_TRUE(loaded.SaveSettings(name));
        const std::string saved = ReadBytes(name);
        EXPECT_EQ(saved.find('\0'), std::string::npos);
        if (!std::string(c.keptLine).empty())
            EXPECT_NE(saved.find(c.keptLine + "\r\n"), std::string::npos) << saved;
        EXPECT_EQ(saved.find(c.absentLine + "\r\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("FrequencyCPU=1024000\r\n"), std::string::npos) << saved;
        EXPECT_EQ(ReadBytes(copies[0]), c.bytes);
    }
}

TEST_F(ClockSettingsFileTest, UnmeasuredMarkerIsMeasuredOnceWithSameFrequency)
{
    std::string name = File("marker.ini");
    WriteBytes(name, "FrequencyCPU=233000001\nAlwaysSameFrequency=1\nMinutesAheadSystemTimer=-60\n"
                    "MinutesAheadUT=0\nIsAtUT=1\nDifftimeWait=0.1\nDLSaving=0\n");
    int waits = counter.WaitCount();
    ASSERT_TRUE(clock->LoadSettings(name));
    EXPECT_NEAR(static_cast<double>(clock->GetFrequencyCPU()), kRate, 1e-6);
    EXPECT_EQ(counter.WaitCount() - waits, 2);  // 0.8 s and 5 s, nothing more
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log[0].rfind(" Frequency of the CPU was tested as the program was started the "
                           "first time: 1024000.00000000",
                           0),
              0u);
}

TEST_F(ClockSettingsFileTest, ZoneChangeAsksWhetherToTakeTheNewOffset)
{
    std::string name = File("zone.ini");
    WriteBytes(name, "FrequencyCPU=1024000\nAlwaysSameFrequency=1\nMinutesAheadSystemTimer=-60\n"
                    "MinutesAheadUT=0\nIsAtUT=1\nDifftimeWait=0.1\nDLSaving=0\n");
    system.SetZoneOffsetMinutes(120);  // summer time

    notifier.QueueAnswer(platform::IDYES);
    ASSERT_TRUE(clock->LoadSettings(name));
    EXPECT_EQ(notifier.Texts(),
              std::vector<std::string>{" Set UT is minutes ahead system timer  to: -120"});
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), -120);

    notifier.Clear();
    clock->SetNoMessages(0);
    notifier.QueueAnswer(platform::IDNO);
    ASSERT_TRUE(clock->LoadSettings(name));
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), -60);
    EXPECT_EQ(notifier.Texts(),
              (std::vector<std::string>{" Set UT is minutes ahead system timer  to: -120",
                                        " Check: \"Time:\"  \"Change Time and Date \" "}));

    // While a script runs nobody answers: the system's zone is taken (a No
    // would leave every stamp an hour off) and the change is noted in the
    // error list, without a box.
    core::StringList errors;
    core::InterpreterErrors = &errors;
    core::InterpreterActive = 1;
    notifier.Clear();
    ASSERT_TRUE(clock->LoadSettings(name));
    core::InterpreterActive = 0;
    core::InterpreterErrors = nullptr;
    EXPECT_TRUE(notifier.Texts().empty());
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors[0], " UT is minutes ahead system timer changed from -60 to -120 (time zone or "
                         "daylight saving time of the system)");
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), -120);

    // Started with nobody watching (boxes go to stderr): the same.
    system.SetZoneOffsetMinutes(180);  // another zone
    {
        platform::StderrNotifier nobody;
        platform::ScopedNotifier scope(nobody);
        ASSERT_TRUE(clock->LoadSettings(name));
    }
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), -180);
}

TEST_F(ClockSettingsFileTest, AtSystemTimeTheFileGivesMinutesAheadUT)
{
    std::string name = File("systemtime.ini");
    WriteBytes(name, "FrequencyCPU=1024000\nAlwaysSameFrequency=1\nMinutesAheadSystemTimer=-90\n"
                    "MinutesAheadUT=60\nIsAtUT=0\nDifftimeWait=0.1\nDLSaving=0\n");
    ASSERT_TRUE(clock->LoadSettings(name));
    EXPECT_TRUE(notifier.Texts().empty());
    EXPECT_EQ(clock->GetMinutesAheadUT(), 60);
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), 0);
    // The display shows the system clock's local time.
    EXPECT_EQ(clock->GetTimeString(), "21:30:30");
}

TEST_F(ClockSettingsFileTest, SaveThatCannotWriteSaysSo)
{
    std::string name = OutputFolder() + "no such folder/SettingsTime.ini";
    EXPECT_FALSE(clock->SaveSettings(name));
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{"Cannot create file \"" + name + "\""});
}

TEST_F(ClockSettingsFileTest, CalibrationAgainstTheSystemClock)
{
    clock->SetFrequencyCPU(kRate);
    clock->SetToSystemTimer();
    // No time passed on the system clock: the current frequency comes back.
    EXPECT_EQ(clock->CalibrateFrequencyCPU(), kRate);

    // 1000 s on the counter while the system clock went 1000.5 s: the
    // counter runs slower than the clock assumed.
    counter.AdvanceSeconds(1000);
    system.AdvanceNanoseconds(1'000'500'000'000);
    EXPECT_NEAR(static_cast<double>(clock->CalibrateFrequencyCPU()), kRate * 1000.0 / 1000.5,
                1e-3);
    EXPECT_EQ(clock->GetFrequencyCPU(), kRate);

    clock->SetNoMessages(0);
    clock->CalibrateFrequencyCPU();
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0],
              " Tarvelo was set to System Timer sec ago : 1000.50\n"
              " Seconds lost (=System Timer is sec ahead of intern timer): 0.50 \n"
              " Frequency of the CPU was               : 1024000.0\n"
              " Frequency of the CPU is calculated new : 1023488.3\n"
              " ");
}

TEST_F(ClockSettingsFileTest, MeasurementAtLoadReportsItsProgress)
{
    std::vector<std::pair<long double, long double>> calls;
    clock->SetMeasureProgress(
        [&](long double done, long double total) { calls.emplace_back(done, total); });
    ASSERT_TRUE(clock->LoadSettings(File("progress.ini")));
    // Two stages of about 0.8 s x 233 MHz / 1.024 MHz and 5 s, in 0.1 s steps.
    ASSERT_GT(calls.size(), 50u);
    EXPECT_EQ(calls.front().first, 0);
    int stagesEnded = 0;
    for (std::size_t i = 1; i < calls.size(); ++i) {
        if (calls[i].first == 0)
            continue;  // a new stage begins
        EXPECT_GT(calls[i].first, calls[i - 1].first);
        EXPECT_LE(calls[i].first, calls[i].second);
        stagesEnded += calls[i].first == calls[i].second;
    }
    EXPECT_EQ(stagesEnded, 3);  // the test, and the second test of a far-off frequency
}

// The load's test measurements last seconds, and the program answers time
// requests meanwhile. A stored rate 40 kHz off (beyond the first test's
// limit, so the test measures twice): while the measurements run the clock
// keeps the rate it was made with, so the time it tells stays the
// counter's true time; the tested rate comes at the end.
TEST_F(ClockSettingsFileTest, AStoredRateWaitsForItsTestBeforeTheClockRunsOnIt)
{
    const std::string name = File("tested.ini");
    WriteBytes(name, "FrequencyCPU=" + std::to_string(kRate + 40000) +
                         "\r\nMinutesAheadSystemTimer=-60\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
                         "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=0\r\n");
    const long double startDay = clock->GetJulianDay();
    const int64_t startTicks = counter.Peek();
    long double worst = 0;  // s
    int samples = 0;
    clock->SetMeasureProgress([&](long double, long double) {
        const long double trueDay = startDay + static_cast<long double>(counter.Peek() - startTicks) / kRate / 86400.0L;
        worst = std::max(worst, std::fabs(clock->GetJulianDay() - trueDay) * 86400.0L);
        ++samples;
    });
    ASSERT_TRUE(clock->LoadSettings(name));
    ASSERT_GT(samples, 100);  // both tests ran: about 11 s in 0.1 s steps
    EXPECT_LT(static_cast<double>(worst), 1e-6);
    EXPECT_NEAR(static_cast<double>(clock->GetFrequencyCPU()), kRate, 1.0);
}

} // namespace

// The start's rate lies within 1 ppm of the counter's measured one: a
// stored frequency 6.7 ppm off (a busy start's measurement, kept for
// months) is replaced, one within the limit stands.
TEST_F(ClockSettingsFileTest, AStoredFrequencyMoreThanAPpmOffIsReplacedByTheMeasuredOne)
{
    struct Row {
        long double ppm;
        bool replaced;
    };
    for (const Row row : {Row{-6.7L, true}, Row{9.0L, true}, Row{1.5L, true}, Row{0.5L, false}, Row{-0.5L, false}}) {
        SCOPED_TRACE(static_cast<double>(row.ppm));
        const std::string name = File("SettingsTimeRate.ini");
        const long double stored = kRate * (1 + row.ppm * 1e-6L);
        WriteBytes(name, "FrequencyCPU=" + core::FormatFixed(stored, 20, 6) +
                             "\r\nMinutesAheadSystemTimer=-60\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\nDifftimeWait=0.1\r\n"
                             "DLSaving=0\r\nAlwaysSameFrequency=0\r\nSystemClockFollowsProgramClock=0\r\n");
        TimeDate loaded(counter, system);
        loaded.SetClockLog(&log);
        ASSERT_TRUE(loaded.LoadSettings(name)) << (notifier.Texts().empty() ? std::string() : notifier.Texts().back());
        if (row.replaced)
            EXPECT_NEAR(static_cast<double>(loaded.GetFrequencyCPU() / kRate - 1), 0.0, 1e-9);
        else
            EXPECT_NEAR(static_cast<double>(loaded.GetFrequencyCPU() - stored), 0.0, 1e-6);
    }
}

// The script's waits of the main window (WaitForSec, the moment and RA
// waits, Timer6, Label14) on the program's one wait: they count program
// time whatever the clock's rate (and its change during the wait), end at
// their moment, moments that have passed resume at once, and Esc disarms
// the wait and asks whether to go on.
// A recording script host stands for the interpreter's run loop; the
// event loop's timers are stood for by timers that let the time of each
// wait pass on a virtual counter.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/main_window.h"
#include "app/script_waits.h"
#include "core/calc_time_date.h"
#include "core/command_line.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/system_clock.h"
#include "script/script_wait.h"
#include "platform/screen_saver.h"
#include "tests/test_support.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Counts the resumptions and notes the program clock at each.
class ResumeRecorder : public core::ScriptHost {
public:
    bool IsPresent() const override { return true; }
    bool LoadAndRunCommandFile(const std::string&) override { return false; }
    int EventEnabled(const std::string&) override { return 0; }
    std::string EvaluateToText(const std::string&) override { return ""; }
    void ShowInterpreterWindow() override { ++shows; }
    int shows = 0;
    // The waits are a running line's.
    std::uint64_t LineWork() const override { return kLine; }
    static constexpr std::uint64_t kLine = 7;
    // A line's work is under way (the waits' line, while a test says so).
    bool LineUnderWay() const override { return underWay; }
    bool underWay = false;
    void ContinueRunLoop() override
    {
        ++resumes;
        resumedAt = core::MainTimeDate ? core::MainTimeDate->GetJulianDay() : 0;
    }
    int resumes = 0;
    long double resumedAt = 0;
};

// The event loop's timers of the waits: each wait is kept until Pass lets
// its time go by on the virtual counter (in steps that halve what is left,
// down to single ticks), as the timers let it pass and tell its end.
class PassingTimers final : public script::WaitTimers {
public:
    struct Wait {
        std::function<long double()> secondsLeft;
        std::function<void(bool)> ended;
    };
    void Start(std::function<long double()> secondsLeft, std::function<void(bool came)> ended) override
    {
        waits.push_back({std::move(secondsLeft), std::move(ended)});
    }
    void Close() override
    {
        closed = true;
        std::vector<Wait> running = std::move(waits);
        waits.clear();
        for (Wait& wait : running)
            wait.ended(false);
    }
    bool Closed() const override { return closed; }
    // Lets the waits pass one after another; `halfway` is told once, when
    // the first wait has half of its time left.
    void Pass(platform::VirtualCounter& counter, const std::function<void()>& halfway = {})
    {
        bool told = !halfway;
        while (!waits.empty()) {
            Wait wait = waits.front();
            waits.erase(waits.begin());
            const long double whole = wait.secondsLeft();
            for (long double left = whole; left > 0; left = wait.secondsLeft()) {
                if (!told && left <= whole / 2) {
                    told = true;
                    halfway();
                }
                counter.Advance(std::max<int64_t>(1, std::llround(left * counter.TicksPerSecond() / 2)));
            }
            wait.ended(true);
        }
    }
    std::vector<Wait> waits;
    bool closed = false;
};

TEST(ScriptWaitIntervals, RAModeWaitsForTheNextStepPlusTheOffset)
{
    EXPECT_NEAR(double(TScriptWaits::RAModeTarget(100.2L, 15, 0)), 105.0, 1e-12);
    EXPECT_NEAR(double(TScriptWaits::RAModeTarget(100.2L, 15, 2)), 107.0, 1e-12);
    EXPECT_NEAR(double(TScriptWaits::RAModeTarget(105.0L, 15, 0)), 120.0, 1e-12);
}

class ScriptWaits : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        folder_ = test_support::FreshOutputFolder(test_support::CurrentTestName());
        std::filesystem::create_directories(folder_ + "config");
        std::filesystem::create_directories(folder_ + "set");
        setenv("XDG_CONFIG_HOME", (folder_ + "config").c_str(), 1);
        std::ofstream(folder_ + "t1.ini") << "[Tarvelo]\n";
        std::ofstream(folder_ + "set/SettingsTime.ini")
            << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond() << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
               "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
        platform::SetProgramFolder(folder_);
        platform::InstallNotifier(&notifier);
        platform::InstallScreenSaver(&screenSaver);
        core::SetCommandLine(std::vector<std::string>{"tarvelo"});
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
        window = std::make_unique<TForm_CCD_control>();
        core::InstallScriptHost(&host);
        script::InstallWaitTimers(&timers);
    }
    void TearDown() override
    {
        script::InstallWaitTimers(nullptr);
        core::InstallScriptHost(nullptr);
        window.reset();
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
    }
    QTimer* Timer(const char* name) { return window->findChild<QTimer*>(name); }
    QLabel* Label14() { return window->findChild<QLabel*>("Label14"); }
    // The program clock's date and time texts `seconds` from now.
    void TextsAhead(long double seconds, std::string& date, std::string& time)
    {
        core::CalcTimeDateRecord record;
        record.minutesAheadUT = core::MainTimeDate->GetMinutesAheadUT();
        core::TCalcTimeDate::JulianDayToRecord(core::MainTimeDate->GetJulianDay() + seconds / 86400.0L, record);
        core::TCalcTimeDate::FormatDateTimeHundredths(record, date, time);
    }
    // Runs the message loop until `done` or `ms` have passed.
    void Pump(int ms, const std::function<bool()>& done)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < ms && !done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::string folder_;
    platform::RecordingNotifier notifier;
    platform::FakeScreenSaver screenSaver;
    ResumeRecorder host;
    PassingTimers timers;
    std::unique_ptr<TForm_CCD_control> window;
};

TEST_F(ScriptWaits, AMomentAheadIsItsLinesWaitShownInTheLabel)
{
    std::string date, time;
    TextsAhead(40.005L, date, time);
    window->WaitUntilDateTimeReached(date, time);
    ASSERT_EQ(timers.waits.size(), 1u);
    EXPECT_EQ(core::InterpreterBusy, 1);
    EXPECT_NEAR(double(timers.waits[0].secondsLeft()), 40.0, 0.5);
    EXPECT_TRUE(Label14()->isVisibleTo(window.get()));
    EXPECT_EQ(Label14()->text().toStdString(), " Wait until " + date + " " + time);
    // Its end hides the label and lets the line go on, once.
    timers.waits[0].ended(true);
    Pump(30000, [&] { return host.resumes > 0; });
    EXPECT_EQ(host.resumes, 1);
    EXPECT_FALSE(Label14()->isVisibleTo(window.get()));
}

TEST_F(ScriptWaits, AMomentThatHasPassedResumesAtOnce)
{
    std::string date, time;
    TextsAhead(-3600, date, time);
    window->WaitUntilDateTimeReached(date, time);
    EXPECT_TRUE(timers.waits.empty());
    Pump(30000, [&] { return host.resumes > 0; });
    EXPECT_EQ(host.resumes, 1);
    EXPECT_FALSE(Label14()->isVisibleTo(window.get()));
}

TEST_F(ScriptWaits, WaitForRAModeWaitsForTheNextStep)
{
    TSetting& s = *Sett1;
    s.RightAscensionBegin = 100.2;
    s.Declination = 0;
    s.RATime = core::MainTimeDate->GetTimeStringHundredths();
    s.RADate = core::MainTimeDate->GetDateString();
    s.RAMinAheadUT = core::MainTimeDate->GetMinutesAheadUT();
    const long double now = core::MainTimeDate->GetJulianDay();
    window->WaitForRAMode(15, 0);
    EXPECT_NE(Label14()->text().toStdString().find(" until RA  105.00000 is reached "), std::string::npos)
        << Label14()->text().toStdString();
    // 4.8 degrees of sky pass in about 19 minutes.
    const long double minutes = (window->Waits().WaitTargetJD - now) * 1440.0L;
    EXPECT_NEAR(double(minutes), 4.8 / 360.0 * 1436.07, 0.2);
    ASSERT_EQ(timers.waits.size(), 1u);
    EXPECT_NEAR(double(timers.waits[0].secondsLeft() / 60), double(minutes), 0.2);
}

TEST_F(ScriptWaits, AnRAWaitWithoutReferenceIsAnErrorAndResumesAtOnce)
{
    Sett1->RightAscensionBegin = 1000;
    core::InterpreterActive = 1;
    core::InterpreterErrors->Clear();
    window->WaitForRA(120);
    EXPECT_TRUE(timers.waits.empty());
    EXPECT_GT(core::InterpreterErrors->Count(), 0);
    Pump(30000, [&] { return host.resumes > 0; });
    EXPECT_EQ(host.resumes, 1);
}

TEST_F(ScriptWaits, EscDisarmsTheWaitAndTimer6AsksWhetherToGoOn)
{
    for (const int answer : {platform::IDNO, platform::IDYES}) {
        host.underWay = true;
        core::InterpreterBusy = 1;  // the wait's line
        timers.waits.clear();
        window->WaitForSec(10);
        ASSERT_EQ(timers.waits.size(), 1u);
        Label14()->setVisible(true);
        window->findChild<QPushButton*>("Button41")->click();
        // Disarmed: it ends at its next turn, and nobody hears of it.
        EXPECT_EQ(timers.waits[0].secondsLeft(), 0.0L);
        timers.waits[0].ended(true);
        EXPECT_FALSE(Label14()->isVisibleTo(window.get()));
        EXPECT_EQ(core::InterpreterBusy, 1);
        ASSERT_TRUE(Timer("Timer6")->isActive());
        EXPECT_EQ(Timer("Timer6")->interval(), 5000);
        Pump(200, [] { return false; });
        const int before = host.resumes;
        EXPECT_EQ(before, 0);
        notifier.QueueAnswer(answer);
        window->Waits().Timer6Timer();
        EXPECT_EQ(host.resumes - before, answer == platform::IDYES ? 1 : 0);
        host.resumes = 0;
        // Asked although the script is quiet: someone pressed Esc.
        ASSERT_FALSE(notifier.Calls().empty());
        EXPECT_EQ(notifier.Calls().back().text,
                  " Interpreter was active, is stopped by pressing ESC ,  proceed again ? ");
    }
}

TEST_F(ScriptWaits, EscWithoutAScriptLeavesTheWaitsAlone)
{
    // Even in an unattended program: no line of any caller is under way.
    core::InterpreterActive = 1;
    host.underWay = false;
    window->WaitForSec(10);
    window->Button41Click();
    ASSERT_EQ(timers.waits.size(), 1u);
    EXPECT_GT(timers.waits[0].secondsLeft(), 9.0L);
    EXPECT_FALSE(Timer("Timer6")->isActive());
}

// The program's end breaks the wait off: its line hears the end and the
// label goes.
TEST_F(ScriptWaits, TheProgramsEndEndsTheWait)
{
    window->WaitForSec(3600);
    script::CloseWaits();
    Pump(30000, [&] { return host.resumes > 0; });
    EXPECT_EQ(host.resumes, 1);
    EXPECT_FALSE(Label14()->isVisibleTo(window.get()));
}

TEST_F(ScriptWaits, InterpreterCommandsOfTheMainWindow)
{
    window->findChild<QPushButton*>("Button33")->click();
    window->findChild<QAction*>("Commandfileinterpreter1")->trigger();
    EXPECT_EQ(host.shows, 2);
    EXPECT_EQ(window->findChild<QPushButton*>("Button33")->text(), "view Command file Interpreter");
    EXPECT_EQ(window->findChild<QPushButton*>("ButtonGetErrorString")->text(), "Get Error String");

    // "disable Interpreter" clears the quiet flag and hides itself.
    core::InterpreterActive = 1;
    window->show();
    window->FormActivate();
    auto* box = window->findChild<QCheckBox*>("CheckBox1");
    ASSERT_TRUE(box->isVisible());
    box->click();
    EXPECT_EQ(core::InterpreterActive, 0);
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(window->findChild<QLabel*>("Label13")->isVisible());
}

// ---- program time -------------------------------------------------------------

// Host whose waits are a running line's; notes the program clock's seconds
// at each end.
class EndRecorder final : public core::ScriptHost {
public:
    bool IsPresent() const override { return true; }
    bool LoadAndRunCommandFile(const std::string&) override { return false; }
    void ContinueRunLoop() override {}
    int EventEnabled(const std::string&) override { return 0; }
    std::string EvaluateToText(const std::string&) override { return ""; }
    void ShowInterpreterWindow() override {}
    std::uint64_t LineWork() const override { return 11; }
    void WorkEnded(std::uint64_t work, const std::string&) override
    {
        EXPECT_EQ(work, 11u);
        ends.push_back(core::MainTimeDate->GetCounterSeconds());
        endsJD.push_back(core::MainTimeDate->GetJulianDay());
    }
    std::vector<long double> ends;
    std::vector<long double> endsJD;
};

// The waits on a virtual counter whose rate the program clock takes some
// 1 % off its nominal one (as a measured or followed rate is), and changes
// halfway through: each wait lasts its seconds of program time, and a wait
// for a moment ends at that moment of the program clock, to a tick.
class ProgramTimeWaits : public ::testing::Test {
protected:
    static constexpr int64_t kTicks = 10'000'000;
    void SetUp() override
    {
        App();
        system.SetLocalNow(test_support::Calendar(2026, 3, 14, 21, 30, 0), 0);
        counter.Set(100 * kTicks);
        clock = std::make_unique<core::TimeDate>(counter, system);
        clock->SetFrequencyCPU(kTicks);
        clock->InitFromSystemTimer();
        saved = core::MainTimeDate;
        core::MainTimeDate = clock.get();
        core::InstallScriptHost(&host);
        script::InstallWaitTimers(&timers);
        waits = std::make_unique<TScriptWaits>(timer6, [](const std::string&, bool) {});
    }
    void TearDown() override
    {
        waits.reset();
        script::InstallWaitTimers(nullptr);
        core::InstallScriptHost(nullptr);
        core::MainTimeDate = saved;
        core::InterpreterBusy = 0;
    }
    // The cases: the rate the clock takes, and the one it changes to
    // halfway (0: none).
    struct Rate {
        const char* name;
        long double hz;
        long double halfway;
    };
    static constexpr Rate kRates[] = {
        {"0.95 % fast", kTicks * 1.0095L, 0},
        {"0.95 % slow", kTicks / 1.0095L, 0},
        {"changed halfway", kTicks * 1.0095L, kTicks * 1.009L},
    };

    platform::VirtualCounter counter{kTicks};
    platform::ScopedCounter counterScope{counter};
    platform::FakeSystemClock system;
    std::unique_ptr<core::TimeDate> clock;
    core::TimeDate* saved = nullptr;
    EndRecorder host;
    PassingTimers timers;
    QTimer timer6;
    std::unique_ptr<TScriptWaits> waits;
};

TEST_F(ProgramTimeWaits, WaitForSecLastsItsSecondsOfProgramTime)
{
    for (const Rate& rate : kRates) {
        SCOPED_TRACE(rate.name);
        host.ends.clear();
        ASSERT_TRUE(clock->SetFrequencyCPU(rate.hz));
        const long double start = clock->GetCounterSeconds();
        const int64_t ticks = counter.Peek();
        waits->WaitForSec(40);
        ASSERT_EQ(timers.waits.size(), 1u) << "the line's wait runs on";
        timers.Pass(counter, [&] {
            if (rate.halfway > 0) {
                EXPECT_TRUE(clock->SetFrequencyCPU(rate.halfway));
            }
        });
        ASSERT_EQ(host.ends.size(), 1u);
        EXPECT_GE(host.ends[0] - start, 40.0L);
        EXPECT_LT(host.ends[0] - start, 40.0L + 1e-6L) << "to a tick";
        // And not 40 s of the counter.
        EXPECT_GT(std::fabs(static_cast<long double>(counter.Peek() - ticks) / kTicks - 40.0L), 0.1L);
    }
}

TEST_F(ProgramTimeWaits, WaitUntilTimeReachedEndsAtItsMomentOfTheProgramClock)
{
    for (const Rate& rate : kRates) {
        SCOPED_TRACE(rate.name);
        host.endsJD.clear();
        ASSERT_TRUE(clock->SetFrequencyCPU(rate.hz));
        std::string date = clock->GetDateString();
        std::string time = clock->GetTimeStringHundredths();
        core::TCalcTimeDate().AddSecondsHundredths(date, time, 40);
        waits->WaitUntilTimeReached(time);
        ASSERT_EQ(timers.waits.size(), 1u) << "the line's wait runs on";
        timers.Pass(counter, [&] {
            if (rate.halfway > 0) {
                EXPECT_TRUE(clock->SetFrequencyCPU(rate.halfway));
            }
        });
        ASSERT_EQ(host.endsJD.size(), 1u);
        const long double late = (host.endsJD[0] - waits->WaitTargetJD) * 86400.0L;
        EXPECT_GE(late, 0.0L);
        EXPECT_LT(late, 1e-6L) << "to a tick";
    }
}

} // namespace

// The script's waits of the main window (Timer3, Timer5, Timer6, Label14):
// the first interval of Timer3, moments that have passed, the RA waits, long
// waits armed in chunks, an end not before its moment while the GUI keeps
// running, and Esc.
// A recording script host stands for the interpreter's run loop.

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
    void ContinueRunLoop() override
    {
        ++resumes;
        resumedAt = core::MainTimeDate ? core::MainTimeDate->GetJulianDay() : 0;
    }
    int resumes = 0;
    long double resumedAt = 0;
};

TEST(ScriptWaitIntervals, Timer3KeepsItsFirstInterval)
{
    const struct {
        long double seconds;
        long long ms;
    } cases[] = {{40, 9500}, {100, 66500}, {10, 10}, {20, 10}, {30.01L, 10}, {-5, 10}, {0, 10}};
    for (const auto& c : cases) EXPECT_EQ(TScriptWaits::FirstTimer3Interval(c.seconds), c.ms) << double(c.seconds);
}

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
    }
    void TearDown() override
    {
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
    std::unique_ptr<TForm_CCD_control> window;
};

TEST_F(ScriptWaits, AWaitOf40SecondsArmsTimer3With9500Ms)
{
    std::string date, time;
    TextsAhead(40.005L, date, time);
    window->WaitUntilDateTimeReached(date, time);
    ASSERT_TRUE(Timer("Timer3")->isActive());
    EXPECT_NEAR(Timer("Timer3")->interval(), 9500, 15);
    EXPECT_TRUE(Label14()->isVisibleTo(window.get()));
    EXPECT_EQ(Label14()->text().toStdString(), " Wait until " + date + " " + time);
}

TEST_F(ScriptWaits, AMomentThatHasPassedResumesAtOnce)
{
    std::string date, time;
    TextsAhead(-3600, date, time);
    window->WaitUntilDateTimeReached(date, time);
    EXPECT_EQ(Timer("Timer3")->interval(), 10);
    Pump(30000, [&] { return host.resumes > 0; });
    EXPECT_EQ(host.resumes, 1);
    EXPECT_FALSE(Label14()->isVisibleTo(window.get()));
}

// The wait ends once, not before its moment, and the message loop keeps
// turning meanwhile (a held loop would show one gap as long as the wait).
// How late it ends and the loop's longest gap are figures of the machine's
// load: bench/script_wait_bench.cpp measures them against their goals.
TEST_F(ScriptWaits, AThreeSecondWaitEndsAfterItsMomentWhileTheGuiRuns)
{
    QTimer ticker;
    QElapsedTimer sinceTick;
    long long longestGap = 0;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max<long long>(longestGap, sinceTick.restart());
        ++ticks;
    });
    ticker.start(50);
    sinceTick.start();
    std::string date, time;
    TextsAhead(3.0L, date, time);
    window->WaitUntilDateTimeReached(date, time);
    const long double target = window->Waits().WaitTargetJD;
    Pump(60000, [&] { return host.resumes > 0; });
    ASSERT_EQ(host.resumes, 1);
    const long double lateMs = (host.resumedAt - target) * 86400000.0L;
    EXPECT_GE(lateMs, 0.0L);
    // Generous for a machine whose every core is busy; a wait that missed
    // its moment by a chunk of its timers would be far beyond.
    EXPECT_LE(lateMs, 2000.0L);
    EXPECT_GE(ticks, 5) << "the message loop kept turning";
    EXPECT_LT(longestGap, 1500) << "the message loop kept turning";
    // Nothing more once it has ended.
    Pump(500, [] { return false; });
    EXPECT_EQ(host.resumes, 1);
}

TEST_F(ScriptWaits, WaitsLongerThanATimerHoldsAreArmedInChunks)
{
    window->WaitForSec(5 * 3600 + 1);  // five hours and a second
    QTimer* timer5 = Timer("Timer5");
    int rearmed = 0;
    while (timer5->isActive() && host.resumes == 0 && rearmed < 10) {
        EXPECT_LE(timer5->interval(), TScriptWaits::kMaxChunkMs);
        window->Waits().Timer5Timer();
        ++rearmed;
    }
    EXPECT_EQ(rearmed, 6);
    EXPECT_EQ(host.resumes, 1);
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
}

TEST_F(ScriptWaits, AnRAWaitWithoutReferenceIsAnErrorAndResumesAtOnce)
{
    Sett1->RightAscensionBegin = 1000;
    core::InterpreterActive = 1;
    core::InterpreterErrors->Clear();
    window->WaitForRA(120);
    EXPECT_EQ(Timer("Timer3")->interval(), 10);
    EXPECT_GT(core::InterpreterErrors->Count(), 0);
    Pump(30000, [&] { return host.resumes > 0; });
    EXPECT_EQ(host.resumes, 1);
}

TEST_F(ScriptWaits, EscDisarmsTheWaitAndTimer6AsksWhetherToGoOn)
{
    for (const int answer : {platform::IDNO, platform::IDYES}) {
        core::InterpreterActive = 1;
        core::InterpreterBusy = 1;  // the wait's line
        window->WaitForSec(10);
        Label14()->setVisible(true);
        window->findChild<QPushButton*>("Button41")->click();
        EXPECT_FALSE(Timer("Timer5")->isActive());
        EXPECT_FALSE(Label14()->isVisibleTo(window.get()));
        EXPECT_EQ(core::InterpreterBusy, 1);
        ASSERT_TRUE(Timer("Timer6")->isActive());
        EXPECT_EQ(Timer("Timer6")->interval(), 5000);
        const int before = host.resumes;
        notifier.QueueAnswer(answer);
        window->Waits().Timer6Timer();
        EXPECT_EQ(host.resumes - before, answer == platform::IDYES ? 1 : 0);
        // Asked although the script is quiet: someone pressed Esc.
        ASSERT_FALSE(notifier.Calls().empty());
        EXPECT_EQ(notifier.Calls().back().text,
                  " Interpreter was active, is stopped by pressing ESC ,  proceed again ? ");
    }
}

TEST_F(ScriptWaits, EscWithoutAScriptLeavesTheWaitsAlone)
{
    core::InterpreterActive = 0;
    window->WaitForSec(10);
    window->Button41Click();
    EXPECT_TRUE(Timer("Timer5")->isActive());
    EXPECT_FALSE(Timer("Timer6")->isActive());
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

} // namespace

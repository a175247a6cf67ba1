// The synchronised waits on the real clock and Qt's event loop: a wait of
// a line is that line's timed work. The line returns at once with its
// value, the wait ends near its moment from the event loop's timers while other
// timers keep firing, leaves the processor free, a second wait of the line
// follows the first, and the session's end breaks every wait off (and
// every one asked after it).

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/program_clock.h"
#include "core/script_host.h"
#include "platform/notifier.h"
#include "script/script_wait.h"
#include "script/script_wait_timers_qt.h"
#include "tests/qt_application.h"
#include "script_fixture.h"
#include "tests/queued_line.h"

namespace {

using test_support::App;

double ProcessorSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

constexpr std::uint64_t kWork = 42;

// A host whose line runs while `lineRunning`: its work is tagged kWork,
// and each end of work is recorded with the clock's counter then.
class WorkHost final : public script_test::LoopHost {
public:
    std::uint64_t LineWork() const override { return lineRunning ? kWork : 0; }
    void WorkEnded(std::uint64_t work, const std::string& failure) override
    {
        ends.push_back({work, failure, clock ? clock->GetCounterSeconds() : 0});
    }
    struct End {
        std::uint64_t work;
        std::string failure;
        long double at;
    };
    bool lineRunning = true;
    core::TimeDate* clock = nullptr;
    std::vector<End> ends;
};

class RealClockWaits : public script_test::ScriptFixture {
protected:
    void SetUp() override
    {
        App();
        ScriptFixture::SetUp();
        platform::InstallNotifier(&notifier);
        clock = std::make_unique<core::TimeDate>();
        core::MainTimeDate = clock.get();
        host.clock = clock.get();
        core::InstallScriptHost(&host);
        core::InterpreterBusy = 0;
        timers = std::make_unique<QtWaitTimers>([this] { ++closings; });
        script::InstallWaitTimers(timers.get());
    }
    void TearDown() override
    {
        script::InstallWaitTimers(nullptr);
        core::InstallScriptHost(nullptr);
        core::InterpreterBusy = 0;
        core::SetSessionEnding(false);
        core::MainTimeDate = nullptr;
        platform::InstallNotifier(nullptr);
    }
    // Runs the event loop until the line's work has ended (a generous bound).
    bool UntilWorkEnded(int boundMs = 30000)
    {
        QElapsedTimer waited;
        waited.start();
        while (host.ends.empty() && waited.elapsed() < boundMs) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return !host.ends.empty();
    }

    platform::RecordingNotifier notifier;
    std::unique_ptr<core::TimeDate> clock;
    WorkHost host;
    std::unique_ptr<QtWaitTimers> timers;
    int closings = 0;
};

TEST_F(RealClockWaits, TwoSecondsEndFromTheEventLoopWhileTheTimersFire)
{
    QTimer ticker;
    QElapsedTimer sinceTick;
    long long longestGap = 0;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        longestGap = std::max<long long>(longestGap, sinceTick.restart());
    });

    const double cpuBefore = ProcessorSeconds();
    const long double start = clock->GetCounterSeconds();
    queued_line::Immediate(*engine, "WaitSec_Sync1 2");
    const long double returned = clock->GetCounterSeconds() - start;
    EXPECT_EQ(engine->LastResult, "2") << "the line has its value at once";
    EXPECT_LT(returned, 1.0L) << "the line returned before its wait's end";
    EXPECT_EQ(core::InterpreterBusy, 1) << "the line waits for its work";
    EXPECT_TRUE(host.ends.empty());
    EXPECT_EQ(timers->Running(), 1);

    ticker.start(20);
    sinceTick.start();
    ASSERT_TRUE(UntilWorkEnded());
    const double cpu = ProcessorSeconds() - cpuBefore;
    ASSERT_EQ(host.ends.size(), 1u);
    EXPECT_EQ(host.ends[0].work, kWork);
    EXPECT_EQ(host.ends[0].failure, "");
    EXPECT_GE(host.ends[0].at - start, 2.0L);
    // Bounds a machine whose every core is busy meets; how late the end
    // comes and the loop's gaps are figures of the load, which
    // bench/script_wait_bench.cpp measures against their goals.
    EXPECT_LE(host.ends[0].at - start, 4.0L) << "ended near its moment";
    EXPECT_GE(ticks, 10) << "the timer fired during the wait";
    EXPECT_LT(longestGap, 1000) << "the event loop kept turning";
    EXPECT_LT(cpu, 1.0) << "asleep in the event loop, not spinning";
    EXPECT_EQ(closings, 0);
    EXPECT_EQ(timers->Running(), 0);
}

TEST_F(RealClockWaits, AMomentOnTheClockTextsEndsTheWaitNearIt)
{
    std::string date = clock->GetDateString();
    std::string time = clock->GetTimeStringHundredths();
    engine->TimeCalc->AddSecondsHundredths(date, time, 1.5L);
    const long double target = engine->TimeCalc->JulianDayOfText(date, time);
    queued_line::Immediate(*engine, "WaitDTime_Sync2 " + date + " " + time);
    EXPECT_EQ(engine->LastResult, time) << "the clock's text at the wait's end";
    ASSERT_TRUE(UntilWorkEnded());
    const long double late = (clock->GetJulianDay() - target) * 86400.0L;
    EXPECT_GE(late, -0.0001L);
    EXPECT_LE(late, 2.0L) << "ended near its moment (a busy machine's bound)";
    const long double lateAtEnd = (clock->JulianDayAtCounter(host.ends[0].at) - target) * 86400.0L;
    EXPECT_GE(lateAtEnd, -0.0001L);
    EXPECT_LE(lateAtEnd, 2.0L) << "ended near its moment (a busy machine's bound)";
}

TEST_F(RealClockWaits, TheWaitsOfOneLineFollowEachOtherAndEndItsWorkOnce)
{
    const long double start = clock->GetCounterSeconds();
    queued_line::Immediate(*engine, "add WaitSec_Sync1 0.3 WaitSec_Sync1 0.4");
    EXPECT_EQ(engine->LastResult, "0.7000000000");
    ASSERT_TRUE(UntilWorkEnded());
    // Nothing more ends after the last wait.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    ASSERT_EQ(host.ends.size(), 1u);
    EXPECT_GE(host.ends[0].at - start, 0.7L);
}

TEST_F(RealClockWaits, WithoutALineTheWaitRunsOnTheTimersAndHoldsNothing)
{
    host.lineRunning = false;
    const long double start = clock->GetCounterSeconds();
    queued_line::Immediate(*engine, "WaitSec_Sync1 0.2");
    EXPECT_EQ(timers->Running(), 1) << "the wait runs on the timers, not where it was asked";
    EXPECT_EQ(core::InterpreterBusy, 0) << "no line waits for it";
    QElapsedTimer waited;
    waited.start();
    while (timers->Running() != 0 && waited.elapsed() < 30000) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(timers->Running(), 0) << "it ended by itself";
    EXPECT_GE(clock->GetCounterSeconds() - start, 0.2L);
    EXPECT_TRUE(host.ends.empty()) << "it told no line";
    EXPECT_EQ(core::InterpreterBusy, 0);
}

TEST_F(RealClockWaits, TheSessionsEndBreaksTheWaitsOffAndEveryOneAfter)
{
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "the signal's flag" : "the close");
        timers = std::make_unique<QtWaitTimers>([this] { ++closings; });
        script::InstallWaitTimers(timers.get());
        host.ends.clear();
        closings = 0;
        QTimer::singleShot(300, [bySignal] {
            if (bySignal)
                core::SetSessionEnding(true);
            else
                script::CloseWaits();
        });
        const int before = engine->Errors.Count();
        queued_line::Immediate(*engine, "WaitSec_Sync1 3600");
        EXPECT_EQ(engine->Errors.Count(), before);
        ASSERT_TRUE(UntilWorkEnded(10000));
        EXPECT_EQ(host.ends[0].work, kWork);
        EXPECT_EQ(closings, 1);
        ASSERT_EQ(engine->Errors.Count(), before + 1);
        EXPECT_NE(engine->LastError.find("closing"), std::string::npos) << engine->LastError;

        // Asked after the end: it ends at once, as its line.
        core::InterpreterBusy = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        queued_line::Immediate(*engine, "WaitSec_Sync1 3600");
        EXPECT_LT(elapsed.elapsed(), 30000) << "ended at once, not after its hour";
        EXPECT_EQ(core::InterpreterBusy, 0);
        EXPECT_EQ(engine->Errors.Count(), before + 2);
        core::SetSessionEnding(false);
    }
}

// A shell line of the "system" built-in is its line's timed work: the line
// returns at once, the event loop turns, the shell's end (watched, not
// waited for) ends the work with the shell's failure if any; the session's
// end ends the shell and everything it started, and the line with it.
TEST_F(RealClockWaits, AShellLineIsItsLinesTimedWorkEndedByTheShellsEnd)
{
    const std::string marker = std::string(TARVELO_TEST_OUTPUT) + "/shell_line_work_marker";
    std::filesystem::remove(marker);
    struct Case {
        const char* name;
        std::string line;
        // What its failure says ("" none), and whether it lasts 2 s.
        const char* failure;
        bool lasts;
    };
    const std::vector<Case> cases = {
        {"ends well", "sleep 2; touch " + marker, "", true},
        {"not found", "sleep 2; exit 127", "exit code 127", true},
        {"unknown command", "no_such_command_tarvelo", "127", false},
        {"a signal", "kill -TERM $$", "signal", false},
        {"cannot run", "read x || exit 126", "126", false},  // stdin is /dev/null
        {"exit code", "exit 3", "exit code 3", false},
        {"false", "/bin/false", "exit code 1", false},
        {"true", "exit 0", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.ends.clear();
        core::InterpreterBusy = 0;
        QTimer ticker;
        int ticks = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        QElapsedTimer elapsed;
        elapsed.start();
        queued_line::Immediate(*engine, "system \"" + c.line + "\"");
        if (c.lasts)
            EXPECT_LT(elapsed.elapsed(), 2000) << "the line returned before the shell's end";
        EXPECT_EQ(core::InterpreterBusy, 1);
        ASSERT_TRUE(UntilWorkEnded());
        if (c.lasts) {
            EXPECT_GE(elapsed.elapsed(), 2000);
            EXPECT_GE(ticks, 5) << "the event loop turned meanwhile";
        }
        ASSERT_EQ(host.ends.size(), 1u);
        EXPECT_EQ(host.ends[0].work, kWork);
        if (*c.failure != '\0') {
            EXPECT_NE(host.ends[0].failure.find(c.failure), std::string::npos) << host.ends[0].failure;
            EXPECT_NE(host.ends[0].failure.find(c.line), std::string::npos) << host.ends[0].failure;
        } else {
            EXPECT_EQ(host.ends[0].failure, "");
        }
    }
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(RealClockWaits, TheSessionsEndEndsAShellLineAndWhatItStarted)
{
    const std::string pidFile = std::string(TARVELO_TEST_OUTPUT) + "/shell_line_work_child";
    std::filesystem::remove(pidFile);
    // The shell starts a child of its own and waits for it.
    queued_line::Immediate(*engine, "system \"sleep 3600 & echo $! > " + pidFile + "; wait\"");
    EXPECT_EQ(core::InterpreterBusy, 1);
    // The file is made before its number is in it.
    pid_t child = 0;
    QElapsedTimer waited;
    waited.start();
    while (child <= 0 && waited.elapsed() < 10000) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
        std::ifstream in(pidFile);
        in >> child;
    }
    EXPECT_GT(child, 0);
    EXPECT_EQ(script::RunningLineWork(), 1);
    script::CloseWaits();
    ASSERT_EQ(host.ends.size(), 1u);
    EXPECT_EQ(host.ends[0].failure, script::kLineBrokenOff);
    EXPECT_EQ(script::RunningLineWork(), 0);
    // The shell's child ends with it (no zombie of ours: the shell reaped it or init did).
    bool gone = child <= 0;
    for (int i = 0; i < 3000 && !gone; ++i) {
        gone = ::kill(child, 0) != 0;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

// Nothing waits for a shell line on the main thread: where no line can
// take it as its timed work (no line runs, the end was asked) it is not
// run, and its line fails saying why.
TEST_F(RealClockWaits, WhereNoLineWaitsForAShellLineItIsNotRun)
{
    const std::string marker = std::string(TARVELO_TEST_OUTPUT) + "/shell_line_not_run";
    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "the end was asked" : "no line runs");
        std::filesystem::remove(marker);
        host.lineRunning = ending;
        core::SetSessionEnding(ending);
        const int before = engine->Errors.Count();
        queued_line::Immediate(*engine, "system \"touch " + marker + "\"");
        core::SetSessionEnding(false);
        EXPECT_EQ(core::InterpreterBusy, 0);
        EXPECT_TRUE(host.ends.empty());
        EXPECT_EQ(script::RunningLineWork(), 0);
        ASSERT_EQ(engine->Errors.Count(), before + 1);
        EXPECT_NE(engine->LastError.find(ending ? script::kLineBrokenOff : "no line waits for it"), std::string::npos)
            << engine->LastError;
        EXPECT_NE(engine->LastError.find("nothing was run"), std::string::npos) << engine->LastError;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
}

} // namespace

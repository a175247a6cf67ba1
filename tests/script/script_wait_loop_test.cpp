// The synchronised waits on the real clock and the Qt event loop: a wait
// ends on time while a timer keeps firing inside it, leaves the processor
// free, and the application's quit ends it (also every wait after).

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <memory>

#include "core/program_clock.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "script/script_wait.h"
#include "script/script_wait_loop_qt.h"
#include "script_fixture.h"

namespace {

// Runs script wait lines through the engine and measures them from outside. Each test calls
// EvaluateImmediate, which comes back only when the wait is over, so timers set up beforehand must
// fire from inside that call. The fixture lends its notifier, clock and wait loop to process-wide
// pointers for the length of one test, while the QApplication is shared by all of them.
QApplication& App()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are
    // static; the object is never deleted.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

double ProcessorSeconds()
{
    // User plus system time of the whole process, all threads included; time spent blocked adds
    // nothing.
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

class RealClockWaits : public script_test::ScriptFixture {
protected:
    void SetUp() override
    {
        App();
        ScriptFixture::SetUp();
        platform::InstallNotifier(&notifier);
        clock = std::make_unique<core::TimeDate>();
        core::MainTimeDate = clock.get();
        loop = std::make_unique<QtWaitLoop>([this] { ++closings; });
        script::InstallWaitLoop(loop.get());
    }
    void TearDown() override
    {
        // The pointers are cleared here because the clock, loop and notifier are destroyed only
        // after TearDown.
        script::InstallWaitLoop(nullptr);
        core::MainTimeDate = nullptr;
        platform::InstallNotifier(nullptr);
    }

    platform::RecordingNotifier notifier;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<QtWaitLoop> loop;
    // Raised by the loop's callback: stays 0 after a wait that runs its course, 1 once the quit
    // has ended one.
    int closings = 0;
};

TEST_F(RealClockWaits, TwoSecondsEndOnTimeWithTheTimersFiring)
{
    QTimer ticker;
    QElapsedTimer sinceTick;
    long long longestGap = 0;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        // restart() returns the milliseconds since the last tick and starts counting again.
        longestGap = std::max<long long>(longestGap, sinceTick.restart());
    });
    ticker.start(20);
    sinceTick.start();

    const double cpuBefore = ProcessorSeconds();
    const long double start = clock->GetCounterSeconds();
    engine->EvaluateImmediate("WaitSec_Sync1 2");
    const long double took = clock->GetCounterSeconds() - start;
    const double cpu = ProcessorSeconds() - cpuBefore;

    EXPECT_GE(took, 2.0L);
    EXPECT_LE(took, 2.020L);
    // A 20 ms timer has room for about 100 ticks in 2 s; half is enough.
    EXPECT_GE(ticks, 50) << "the timer fired inside the wait";
    EXPECT_LE(longestGap, 200) << "the event loop kept turning";
    EXPECT_LT(cpu, 1.0) << "blocked in the event loop, not spinning";
    EXPECT_EQ(closings, 0);
}

TEST_F(RealClockWaits, AMomentOnTheClockTextsEndsWithinAHundredth)
{
    std::string date = clock->GetDateString();
    std::string time = clock->GetTimeStringHundredths();
    // Moves both texts on by 1.5 s in place.
    engine->TimeCalc->AddSecondsHundredths(date, time, 1.5L);
    const long double target = engine->TimeCalc->JulianDayOfText(date, time);
    engine->EvaluateImmediate("WaitDTime_Sync2 " + date + " " + time);
    // Julian days differ in days, so 86400 turns the lateness into seconds.
    const long double late = (clock->GetJulianDay() - target) * 86400.0L;
    EXPECT_GE(late, -0.0001L);
    EXPECT_LE(late, 0.020L);
}

TEST_F(RealClockWaits, TheApplicationsQuitEndsTheWaitAndEveryOneAfter)
{
    // Fires only once an event loop turns, so the quit arrives about 300 ms into the wait.
    QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
    QElapsedTimer elapsed;
    elapsed.start();
    const int before = engine->Errors.Count();
    engine->EvaluateImmediate("WaitSec_Sync1 3600");
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(closings, 1);
    ASSERT_EQ(engine->Errors.Count(), before + 1);
    EXPECT_NE(engine->LastError.find("closing"), std::string::npos);

    // No second quit is posted: the wait must end because of the first, adding its own error.
    elapsed.restart();
    engine->EvaluateImmediate("WaitSec_Sync1 3600");
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_EQ(engine->Errors.Count(), before + 2);
}

} // namespace

// The time built-ins: date and time arithmetic, Julian days and the
// synchronised waits, on the virtual counter (a wait jumps its time).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "imagefiles/file_info.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "script/builtins_time.h"
#include "script/script_wait.h"
#include "script_fixture.h"
#include "tests/queued_line.h"

namespace {

using script_test::ScriptFixture;
// Counts per second, given to the virtual counter and to the clock alike. If the two differed, the
// clock's seconds would no longer match the time the counter has moved.
constexpr int64_t kRate = 1'024'000;

// Counts the turns and what each was allowed to block; answers "closing"
// from the turn `closeAt` on (0: never).
class CountingLoop final : public script::WaitLoop {
public:
    // Passes each turn on to the sleeping loop, which is what moves the virtual time. The closing
    // answer comes before that, so the turn that ends a wait takes no time: with closeAt at 3, two
    // turns sleep and the third returns false.
    bool Turn(long double seconds) override
    {
        ++turns;
        longest = std::max(longest, seconds);
        if (closeAt > 0 && turns >= closeAt)
            return false;
        return script::SleepingWaitLoop().Turn(seconds);
    }
    int turns = 0;
    int closeAt = 0;
    long double longest = 0;
};

// The clock stands on a counter and a system time that the test sets itself, so a wait of an hour
// finishes at once and its length can still be measured. Globals point to this fixture's members
// while a test runs.
class TimeBuiltins : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        platform::InstallNotifier(&notifier);
        // The local time and the counter are set before the clock is made, and the rate before
        // InitFromSystemTimer, since the clock takes its start from them. It begins on 14 March
        // 2009 at 21:30:00.
        system.SetLocalNow(test_support::Calendar(2009, 3, 14, 21, 30, 0), 0);
        counter.Set(100 * kRate);
        clock = std::make_unique<core::TimeDate>(counter, system);
        clock->SetFrequencyCPU(kRate);
        clock->InitFromSystemTimer();
        core::MainTimeDate = clock.get();
        Sett1 = &settings;
        FileInfo1 = &header;
        script::InstallWaitLoop(&loop);
    }
    void TearDown() override
    {
        // The globals are cleared here, while the members they point to still exist.
        script::InstallWaitLoop(nullptr);
        FileInfo1 = nullptr;
        Sett1 = nullptr;
        core::MainTimeDate = nullptr;
        platform::InstallNotifier(nullptr);
    }
    std::string Eval(const std::string& text)
    {
        queued_line::Immediate(*engine, text);
        return engine->LastResult;
    }
    long double Seconds() { return clock->GetCounterSeconds(); }
    // The telescope reference: `ra` now, in the clock's time scale.
    void ReferenceNow(long double ra)
    {
        settings.RightAscensionBegin = static_cast<double>(ra);
        settings.Declination = 20;
        header.SetDeclination(20);
        // The time, date and offset all come from the same clock at one moment, so no time has
        // passed since the reference and RaNow gives back ra.
        settings.RATime = clock->GetTimeStringHundredths();
        settings.RADate = clock->GetDateString();
        settings.RAMinAheadUT = clock->GetMinutesAheadUT();
    }
    long double RaNow()
    {
        long double dec = 0;
        // Asks the header to carry the reference forward to the clock's present time. Both ends
        // bring their own minutes ahead of UT, so the two texts may be in different time scales;
        // dec is only there to be filled in.
        return header.GetRAAtDateTime(settings.RightAscensionBegin, settings.RATime, settings.RADate,
                                      clock->GetTimeStringHundredths(), clock->GetDateString(), dec,
                                      settings.RAMinAheadUT, clock->GetMinutesAheadUT());
    }

    platform::VirtualCounter counter{kRate};
    // Declared after counter, to which it refers, so it is built later and destroyed earlier. The
    // order of these two members matters.
    platform::ScopedCounter counterScope{counter};
    platform::FakeSystemClock system;
    platform::RecordingNotifier notifier;
    std::unique_ptr<core::TimeDate> clock;
    TSetting settings;
    TFileInfo header;
    CountingLoop loop;
};

TEST_F(TimeBuiltins, ArithmeticOnTheTexts)
{
    // Dates are month/day/year, and each sum is asked for twice because one built-in gives the
    // time and the other the date. One second after 12/31/08 23:59:59.50 is 00:00:00.50 on
    // 01/01/09. A day before 03/01/08 is 02/29/08, as 2008 is a leap year. Julian days begin at
    // noon, so midnight ends in .5 and noon is a whole number.
    const struct {
        std::string line;
        std::string result;
    } cases[] = {
        {"AddSecondsTime 12/31/08 23:59:59.50 1", "00:00:00.50"},
        {"AddSecondsDate 12/31/08 23:59:59.50 1", "01/01/09"},
        {"AddSecondsTime 01/01/09 00:00:00.50 -1", "23:59:59.50"},
        {"AddSecondsDate 01/01/09 00:00:00.50 -1", "12/31/08"},
        {"AddSecondsTime 03/01/08 00:00:10 -86400", "00:00:10.00"},
        {"AddSecondsDate 03/01/08 00:00:10 -86400", "02/29/08"},
        {"AddSecondsTime 01/01/09 10:00:00 1,25", "10:00:01.25"},
        {"GetJulianDay 01/01/05 00:00:00", "2453371.500000"},
        {"GetJulianDay 01/01/05 12:00:00.00", "2453372.000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.line), c.result) << c.line;
}

TEST_F(TimeBuiltins, WaitsThatDoNotWait)
{
    const long double start = Seconds();
    const std::string past = clock->GetTimeStringHundredths();
    Eval("AddSecondsTime 01/01/09 00:00:00 0");  // nothing on the clock
    // The moment lies in January and the clock stands in March, so the wait is over at once and
    // gives the present time.
    EXPECT_EQ(Eval("WaitDTime_Sync2 01/01/09 00:00:00"), clock->GetTimeStringHundredths());
    for (const char* line : {"WaitSec_Sync1 0", "WaitSec_Sync1 -5", "WaitSec_Sync1 NULL", "WaitSec_Sync1 abc"})
        Eval(line);
    EXPECT_EQ(Eval("WaitSec_Sync1 \"0\""), "0");
    EXPECT_EQ(Seconds(), start);
    // The loop is not turned even once, so a wait that is not needed runs no events either.
    EXPECT_EQ(loop.turns, 0);
    // In spite of its name, past holds the clock's time from the start of the test, which must not
    // have moved.
    EXPECT_EQ(clock->GetTimeStringHundredths(), past);
}

TEST_F(TimeBuiltins, WaitsEndOnTheirMomentTurningTheLoop)
{
    const long double start = Seconds();
    EXPECT_EQ(Eval("WaitSec_Sync1 2.5"), "2.5");
    EXPECT_GE(Seconds() - start, 2.5L);
    // A wait must not end early and may run over by less than a hundredth of a second.
    EXPECT_LT(Seconds() - start, 2.51L);
    EXPECT_GT(loop.turns, 100) << "the events ran throughout";
    EXPECT_LE(loop.longest, script::kWaitTurnSeconds);

    // A minute and a half ahead, on the clock's texts.
    std::string date = clock->GetDateString();
    std::string time = clock->GetTimeStringHundredths();
    // Changes date and time in place, so the two texts passed to the wait below are the moment 90
    // seconds ahead.
    engine->TimeCalc->AddSecondsHundredths(date, time, 90);
    const long double before = Seconds();
    const std::string ended = Eval("WaitDTime_Sync2 " + date + " " + time);
    EXPECT_EQ(ended, time);
    // The texts carry hundredths only, so the measured wait can differ from 90 by about 0.01
    // seconds.
    EXPECT_NEAR(static_cast<double>(Seconds() - before), 90.0, 0.011);
}

TEST_F(TimeBuiltins, RightAscensionStepsOffsetsAndStepZero)
{
    // From 100.2, the next multiple of 15 is 105, and an offset of 5 makes it 110. A step of 0 has
    // no multiples, so the offset is added to the present value: 105.2.
    const struct {
        std::string line;
        long double target;
    } cases[] = {
        {"WaitRaMod_Sync2 15 0", 105.0L},
        {"WaitRaMod_Sync2 15 5", 110.0L},
        {"WaitRaMod_Sync2 0 5", 105.2L},
    };
    for (const auto& c : cases) {
        // Set again for each case, because the wait before it has moved the sky on to its own
        // target.
        ReferenceNow(100.2L);
        const long double start = Seconds();
        const std::string result = Eval(c.line);
        EXPECT_NEAR(std::stod(result), static_cast<double>(c.target), 1e-5) << c.line;
        // Seven characters from the point to the end: the point itself and six decimals.
        EXPECT_EQ(result.size() - result.find('.'), 7u) << "six decimals: " << result;
        EXPECT_NEAR(static_cast<double>(RaNow()), static_cast<double>(c.target), 0.0002) << c.line;
        // Sky turns 360 degrees per sidereal day.
        const long double expected = (c.target - 100.2L) / 360.0L * 86164.0905L;
        // For the first case the way is 4.8 degrees, which takes about 1149 seconds.
        EXPECT_NEAR(static_cast<double>(Seconds() - start), static_cast<double>(expected), 1.0) << c.line;
    }
    ReferenceNow(100.2L);
    EXPECT_EQ(Eval("WaitRa_Sync1 100.3"), "100.300000");
    EXPECT_NEAR(static_cast<double>(RaNow()), 100.3, 0.0002);
}

TEST_F(TimeBuiltins, TheReferenceCountsInItsOwnTimeScale)
{
    // The reference time was written an hour ahead of UT; the clock is at
    // UT: the reference moment lies an hour earlier than its text says.
    ReferenceNow(100.2L);
    // The texts of the reference stay as they are; only the offset grows by 60 minutes, which
    // moves its moment in UT back by an hour.
    settings.RAMinAheadUT = clock->GetMinutesAheadUT() + 60;
    const long double raNow = RaNow();
    // An hour of clock time turns the sky by 360 * 3600 / 86164.09, about 15.041 degrees.
    EXPECT_NEAR(static_cast<double>(raNow), 100.2 + 15.041, 0.05);
    const long double start = Seconds();
    Eval("WaitRa_Sync1 " + core::FormatFixed(raNow + 0.1L, 16, 6));
    EXPECT_NEAR(static_cast<double>(RaNow()), static_cast<double>(raNow + 0.1L), 0.0002);
    // A tenth of a degree takes about 23.9 seconds. Leaving out the offset would have made the
    // wait wrong by about an hour.
    EXPECT_NEAR(static_cast<double>(Seconds() - start), 0.1 / 360.0 * 86164.09, 0.5);
}

TEST_F(TimeBuiltins, NoReferenceNoWait)
{
    // No right ascension reaches 1000 degrees, and the waits treat this value as a reference that
    // is not set.
    settings.RightAscensionBegin = 1000;
    const long double start = Seconds();
    const int before = engine->Errors.Count();
    EXPECT_EQ(Eval("WaitRa_Sync1 50"), "50.000000");
    // The target is still worked out from the 1000, giving the next multiple of 15, but no time
    // passes.
    EXPECT_EQ(Eval("WaitRaMod_Sync2 15 0"), "1005.000000");
    EXPECT_EQ(Seconds(), start);
    ASSERT_EQ(engine->Errors.Count() - before, 2);
    EXPECT_NE(engine->Errors[before].find("not set"), std::string::npos) << engine->Errors[before];
}

TEST_F(TimeBuiltins, TheProgramsEndBreaksAWaitOff)
{
    loop.closeAt = 3;
    const long double start = Seconds();
    const int before = engine->Errors.Count();
    // The result is the requested number of seconds even though the wait was cut short; only the
    // error tells the two apart.
    EXPECT_EQ(Eval("WaitSec_Sync1 3600"), "3600");
    EXPECT_LT(Seconds() - start, 1.0L);
    ASSERT_EQ(engine->Errors.Count() - before, 1);
    EXPECT_NE(engine->LastError.find("closing"), std::string::npos) << engine->LastError;
}

TEST(RaModTargets, NextMultipleOfTheStepPlusTheOffset)
{
    EXPECT_NEAR(static_cast<double>(script::RaModTarget(100.2L, 15, 0)), 105.0, 1e-12);
    // A value already on a multiple goes on to the next one, so a wait that follows straight after
    // another does not end at once on the same target.
    EXPECT_NEAR(static_cast<double>(script::RaModTarget(105.0L, 15, 0)), 120.0, 1e-12);
    // The multiple after 355 is 360, and the offset of 10 makes 370.
    EXPECT_NEAR(static_cast<double>(script::RaModTarget(355.0L, 15, 10)), 370.0, 1e-12) << "not reduced";
    EXPECT_NEAR(static_cast<double>(script::RaModTarget(100.2L, 0, 5)), 105.2, 1e-12);
}

} // namespace

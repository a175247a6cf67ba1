#include "core/program_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>

#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/counter.h"
#include "platform/due_wait.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"

using core::TimeDate;
using core::TimeDateRecord;

namespace {

// 1024000 Hz with lines of 1/1024 s: every line is exactly 1000 ticks and
// every time is a binary fraction, so stamps compare exactly.
constexpr int64_t kRate = 1'024'000;
constexpr long double kLine = 1.0L / 1024;

using test_support::Calendar;

// A clock on the virtual counter and the fake system clock, showing
// 2000-01-01 12:00:00 local time in a zone one hour east of Greenwich,
// with its frequency set to the counter's exact rate.
class ProgramClockTest : public ::testing::Test {
protected:
    ProgramClockTest() : notifierScope(notifier)
    {
        core::InterpreterActive = 0;
        system.SetLocalNow(Calendar(2000, 1, 1, 12, 0, 0), 60);
        clock = std::make_unique<TimeDate>(counter, system);
        clock->SetFrequencyCPU(kRate);
        // Whole seconds on the counter, so run times are exact.
        counter.Set(100 * kRate);
        clock->InitFromSystemTimer();
    }

    long double Seconds(long double jdDifference) { return jdDifference * 86400.0L; }

    // An exact time source's offset from the clock, from now on: the true
    // seconds the counter ran since now less the clock's.
    std::function<long double()> ExactSourceOffset()
    {
        const long double start = clock->GetJulianDay();
        const int64_t startTicks = counter.Peek();
        return [this, start, startTicks] {
            const long double trueSeconds = static_cast<long double>(counter.Peek() - startTicks) / kRate;
            return trueSeconds - Seconds(clock->GetJulianDay() - start);
        };
    }

    platform::VirtualCounter counter{kRate};
    platform::FakeSystemClock system;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier notifierScope;
    std::unique_ptr<TimeDate> clock;
};

// ---- reading and the conversions ------------------------------------------------------

TEST_F(ProgramClockTest, ConstructionMeasuresTheCounterAndTakesTheSystemClock)
{
    TimeDate fresh(counter, system);
    EXPECT_NEAR(static_cast<double>(fresh.GetFrequencyCPU()), kRate, 1e-6);
    EXPECT_EQ(fresh.GetIsAtUT(), 0);
    EXPECT_EQ(fresh.GetStampCapacity(), 100005);
    EXPECT_EQ(fresh.LineStamps.size(), 100010u);
    EXPECT_EQ(fresh.GetDecimals(), 2);
    EXPECT_EQ(fresh.GetTimeString(), "12:00:00");
    EXPECT_EQ(fresh.GetLineInterval(), 0.1L);
}

TEST_F(ProgramClockTest, JulianDay2451545IsNoonOfTheFirstDayOf2000)
{
    EXPECT_EQ(clock->GetJulianDay(), 2451545.0L);
    TimeDateRecord r;
    clock->RecordOfJulianDay(2451545.0L, r);
    EXPECT_EQ(r.Year, 2000);
    EXPECT_EQ(r.Month, 1);
    EXPECT_EQ(r.Day, 1);
    EXPECT_EQ(r.Hour, 12);
    EXPECT_EQ(r.Minute, 0);
    EXPECT_EQ(r.Second, 0);
    EXPECT_EQ(r.Hundredths, 0);
    EXPECT_EQ(r.JulianDay, 2451545.0L);
    EXPECT_EQ(clock->JulianDayOfRecord(r), 2451545.0L);
}

TEST_F(ProgramClockTest, CalendarConversionsAcrossTheGregorianReform)
{
    struct Case {
        long double jd;
        int year, month, day;
    };
    const Case cases[] = {
        {2299160.5L, 1582, 10, 15},
        {2299159.5L, 1582, 10, 4},
        {2415020.5L, 1900, 1, 1},
        {2451603.5L, 2000, 2, 29},
    };
    for (const Case& c : cases) {
        TimeDateRecord r;
        clock->RecordOfJulianDay(c.jd, r);
        EXPECT_EQ(r.Year, c.year) << static_cast<double>(c.jd);
        EXPECT_EQ(r.Month, c.month) << static_cast<double>(c.jd);
        EXPECT_EQ(r.Day, c.day) << static_cast<double>(c.jd);
        EXPECT_EQ(r.Hour, 0);
        EXPECT_EQ(clock->JulianDayOfRecord(r), c.jd);
    }
}

TEST_F(ProgramClockTest, TimeOfDayIsTruncatedNotRounded)
{
    TimeDateRecord r;
    // A hair below 12:00:00.00 shows 11:59:59.99.
    TimeDate::TimeOfDayFromFraction(0.5L - 1e-12L, r);
    EXPECT_EQ(r.Hour, 11);
    EXPECT_EQ(r.Minute, 59);
    EXPECT_EQ(r.Second, 59);
    EXPECT_EQ(r.Hundredths, 99);
}

TEST_F(ProgramClockTest, SecondsSince1900AndFrameworkDateValues)
{
    TimeDateRecord at1900 = clock->GetReference();
    at1900.JulianDay = TimeDate::JulianDay1900;
    clock->SetTimeDateRecord(at1900);
    EXPECT_EQ(clock->GetSecondsSince1900(), 0.0L);
    double value = 0;
    clock->GetTDateTime(value);
    EXPECT_EQ(value, 2.0);

    // A framework date value of system time comes back in the clock's time.
    clock->SetToUT();
    clock->SetMinutesAheadSystemTimer(-60);
    clock->SetFromTDateTime(36526.5);  // 2000-01-01 12:00 system time
    clock->GetTDateTime(value);
    EXPECT_NEAR(value, 36526.5 - 60.0 / 1440, 1e-9);
}

TEST_F(ProgramClockTest, AddSecondsMovesEveryLaterReading)
{
    long double before = clock->GetJulianDay();
    clock->AddSeconds(2);
    EXPECT_NEAR(static_cast<double>(Seconds(clock->GetJulianDay() - before)), 2.0, 1e-6);
    clock->AddSeconds(-2);
    EXPECT_NEAR(static_cast<double>(Seconds(clock->GetJulianDay() - before)), 0.0, 1e-6);
}

// ---- UT bookkeeping -------------------------------------------------------------------

TEST_F(ProgramClockTest, UtSwitchesKeepTheJulianDayAndEstablishTheInvariant)
{
    clock->SetMinutesAheadUT(60);  // system time, one hour east
    counter.AdvanceSeconds(30.5L);  // away from whole minutes: texts truncate
    long double jd = clock->GetJulianDay();
    EXPECT_EQ(clock->GetTimeString(), "12:00:30");

    clock->SetToUT();
    EXPECT_EQ(clock->GetIsAtUT(), 1);
    EXPECT_EQ(clock->GetMinutesAheadUT(), 0);
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), -60);
    EXPECT_EQ(clock->GetJulianDay(), jd);
    EXPECT_EQ(clock->GetTimeString(), "11:00:30");

    clock->SetToUT();  // already at UT: nothing changes
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), -60);

    clock->SetToSystemTime();
    EXPECT_EQ(clock->GetIsAtUT(), 0);
    EXPECT_EQ(clock->GetMinutesAheadUT(), 60);
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), 0);
    EXPECT_EQ(clock->GetJulianDay(), jd);
    clock->SetToSystemTime();
    EXPECT_EQ(clock->GetMinutesAheadUT(), 60);
}

TEST_F(ProgramClockTest, OffsetSettersRefuseInTheWrongStateOnlyWhenMessagesAreOn)
{
    long double jd = clock->GetJulianDay();
    clock->SetToUT();
    clock->SetMinutesAheadUT(30);  // NoMessages is 1: taken
    EXPECT_EQ(clock->GetMinutesAheadUT(), 30);
    EXPECT_NEAR(static_cast<double>(Seconds(jd - clock->GetJulianDay())), 1800.0, 1e-6);
    EXPECT_TRUE(notifier.Texts().empty());

    clock->SetNoMessages(0);
    clock->SetMinutesAheadUT(45);
    EXPECT_EQ(clock->GetMinutesAheadUT(), 30);
    clock->SetToSystemTime();
    clock->SetMinutesAheadSystemTimer(10);
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), 0);
    EXPECT_EQ(notifier.Texts(),
              (std::vector<std::string>{
                  " Can not set minutes ahead UT, is set to UT ",
                  " Is not set to UT, can not set minutes ahead system timer "}));
}

// ---- frequency ------------------------------------------------------------------------

// A new frequency is a new anchor: the time goes on from where it was, at
// the new rate, however long the host has run. Values outside 1 % of the
// counter's measured rate (or no frequency at all) are refused and change
// nothing.
TEST_F(ProgramClockTest, SetFrequencyGoesOnWithoutAStepAndRefusesValuesOutsideItsBand)
{
    // A host up for eleven days: counter seconds since its start are many.
    counter.AdvanceSeconds(946000);
    const long double jd = clock->GetJulianDay();
    for (long double bad : {0.0L, -5.0L, 1.0L, kRate * 0.98L, kRate * 1.02L, 1e30L, (long double)NAN,
                            (long double)INFINITY}) {
        EXPECT_FALSE(clock->SetFrequencyCPU(bad)) << static_cast<double>(bad);
        EXPECT_FALSE(clock->FrequencyRefusal(bad).empty());
        EXPECT_EQ(clock->GetFrequencyCPU(), kRate);
        EXPECT_EQ(clock->GetJulianDay(), jd);
    }
    EXPECT_EQ(clock->FrequencyRefusal(kRate * 1.02L),
              "lies outside 1013760 to 1034240 Hz, 1 % about the rate this computer's counter was measured at");
    // 1 ppm up: the time now stays; 10 s on it shows 10 s less 10 us.
    EXPECT_TRUE(clock->SetFrequencyCPU(kRate * (1 + 1e-6L)));
    EXPECT_NEAR(static_cast<double>(Seconds(clock->GetJulianDay() - jd)), 0.0, 1e-6);
    counter.AdvanceSeconds(10);
    EXPECT_NEAR(static_cast<double>(Seconds(clock->GetJulianDay() - jd)), 10 / (1 + 1e-6), 1e-6);
}

// Minutes ahead UT or of the system timer lie within a day; a value beyond
// is refused and changes nothing.
TEST_F(ProgramClockTest, MinutesAheadBeyondADayAreRefused)
{
    const long double jd = clock->GetJulianDay();
    for (long double bad : {1441.0L, -1441.0L, 1e300L, (long double)NAN, (long double)INFINITY}) {
        EXPECT_FALSE(clock->SetMinutesAheadUT(bad));
        EXPECT_EQ(clock->GetMinutesAheadUT(), 0);
        EXPECT_EQ(clock->GetJulianDay(), jd);
    }
    EXPECT_TRUE(clock->SetMinutesAheadUT(-1440));
    clock->SetToUT();
    EXPECT_FALSE(clock->SetMinutesAheadSystemTimer(1e4));
    EXPECT_TRUE(clock->SetMinutesAheadSystemTimer(60));
}

// The calibration rule: a rate only from two sets by a time source whose
// error bounds, over the true seconds between them, are within 1 ppm. The
// first set after a start calibrates nothing, nor does a set 20 s after it;
// one 10 minutes after the first, against an exact source, gives the
// counter's rate within the bound. Each set moves the time by its offset.
TEST_F(ProgramClockTest, ARateOnlyFromABaselineThatCanGiveIt)
{
    // The counter runs at kRate true ticks a second; the clock thinks
    // 50 ppm more. The exact source's time: true seconds since the start.
    clock->SetFrequencyCPU(kRate * (1 + 50e-6L));
    const auto offset = ExactSourceOffset();
    const long double bound = 100e-6L;  // a loopback server's round trip

    counter.AdvanceSeconds(1.2L);
    TimeDate::SourceRate first = clock->SetFromSource(offset(), bound, true, {});
    EXPECT_TRUE(first.set);
    EXPECT_FALSE(first.taken);
    EXPECT_EQ(first.why, "no earlier set by a time source to calibrate from");
    EXPECT_NEAR(static_cast<double>(offset()), 0.0, 1e-7);  // a Julian day resolves 23 ns

    counter.AdvanceSeconds(20);
    const long double before = offset();
    TimeDate::SourceRate second = clock->SetFromSource(before, bound, true, {});
    EXPECT_FALSE(second.taken);
    EXPECT_EQ(second.why.rfind("its error bound 10.000 ppm over 20.0 s is beyond the limit of 1.0 ppm", 0), 0u)
        << second.why;
    EXPECT_EQ(clock->GetFrequencyCPU(), kRate * (1 + 50e-6L));

    counter.AdvanceSeconds(580);
    TimeDate::SourceRate third = clock->SetFromSource(offset(), bound, true, {});
    EXPECT_TRUE(third.taken) << third.why;
    EXPECT_LE(third.relativeBound, TimeDate::kCalibrationLimit);
    EXPECT_NEAR(static_cast<double>(clock->GetFrequencyCPU() / kRate - 1), 0.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(offset()), 0.0, 1e-7);  // a Julian day resolves 23 ns
    counter.AdvanceSeconds(3600);
    EXPECT_NEAR(static_cast<double>(offset()), 0.0, 1e-6);
}

// A poor first set (a server 0.15 s off its bound) is no base once a set
// known better comes: two good sets 250 s apart calibrate the rate, where
// the poor base would hold calibration off for some 43 hours.
TEST_F(ProgramClockTest, ABetterSetReplacesAPoorCalibrationBase)
{
    clock->SetFrequencyCPU(kRate * (1 + 50e-6L));
    const auto offset = ExactSourceOffset();
    counter.AdvanceSeconds(1);
    EXPECT_TRUE(clock->SetFromSource(offset(), 0.15L, true, {}).set);
    EXPECT_EQ(clock->GetCalibrationBaseBound(), 0.15L);
    counter.AdvanceSeconds(10);
    const TimeDate::SourceRate good = clock->SetFromSource(offset(), 100e-6L, true, {});
    EXPECT_FALSE(good.taken);
    EXPECT_EQ(clock->GetCalibrationBaseBound(), 100e-6L);
    // One no better than the base leaves it.
    counter.AdvanceSeconds(10);
    EXPECT_FALSE(clock->SetFromSource(offset(), 0.01L, true, {}).taken);
    EXPECT_EQ(clock->GetCalibrationBaseBound(), 100e-6L);
    counter.AdvanceSeconds(240);
    const TimeDate::SourceRate later = clock->SetFromSource(offset(), 100e-6L, true, {});
    EXPECT_TRUE(later.taken) << later.why;
    EXPECT_NEAR(static_cast<double>(clock->GetFrequencyCPU() / kRate - 1), 0.0, 1e-6);
}

TEST_F(ProgramClockTest, CorrectTimeAndFrequencyScalesByElapsedOverElapsedPlusOffset)
{
    counter.AdvanceSeconds(100);
    long double jd = clock->GetJulianDay();
    long double expected = kRate * 100.0L / 100.01L;

    EXPECT_NEAR(static_cast<double>(clock->CorrectTimeAndFrequency(0.01L, 0, 0)),
                static_cast<double>(expected), 1e-6);
    EXPECT_EQ(clock->GetFrequencyCPU(), kRate);
    EXPECT_EQ(clock->GetJulianDay(), jd);

    EXPECT_NEAR(static_cast<double>(clock->CorrectTimeAndFrequency(0.01L, 0, 1)),
                static_cast<double>(expected), 1e-6);
    EXPECT_NEAR(static_cast<double>(clock->GetFrequencyCPU()), static_cast<double>(expected), 1e-6);
    EXPECT_NEAR(static_cast<double>(Seconds(clock->GetJulianDay() - jd)), 0.01, 1e-7);

    // The given frequency wins; offset 0 leaves the time where it was.
    jd = clock->GetJulianDay();
    EXPECT_EQ(clock->CorrectTimeAndFrequency(0, 2000000, 1), 2000000);
    EXPECT_EQ(clock->GetFrequencyCPU(), 2000000);
    EXPECT_NEAR(static_cast<double>(Seconds(clock->GetJulianDay() - jd)), 0.0, 1e-7);

    // An offset that cancels the elapsed time gives no frequency: kept.
    counter.AdvanceSeconds(1);
    long double elapsed = clock->GetCounterSeconds() - clock->GetReference().CounterSeconds;
    EXPECT_EQ(clock->CorrectTimeAndFrequency(-elapsed, 0, 1), 2000000);
}

// The clock follows the rate of the synchronised system clock: a frequency
// 7 ppm off (a start's short measurement, a stored value) is replaced by the
// counter's rate against the system clock's, with no step, from the first
// seconds on; from then on the clock keeps within 1 ms of the system clock
// for an hour. Never while the system clock says it is unsynchronised (it
// then runs at its oscillator's rate), while held, while AlwaysSameFrequency
// stands, over a rate set by hand, nor over a calibration younger than the
// span it was worked out over.
TEST_F(ProgramClockTest, FollowsOnlyASynchronisedSystemClockAndNeverOverAChosenRate)
{
    struct Row {
        const char* name;
        bool synchronised;
        bool held;
        int alwaysSame;
        core::RateOrigin origin;
        long double span;  // of a calibration
        bool follows;
    };
    using core::RateOrigin;
    const Row rows[] = {
        {"measured", true, false, 0, RateOrigin::Measured, 0, true},
        {"measured, system clock unsynchronised", false, false, 0, RateOrigin::Measured, 0, false},
        {"held by an image", true, true, 0, RateOrigin::Measured, 0, false},
        {"always the same frequency", true, false, 1, RateOrigin::Measured, 0, false},
        {"set by hand", true, false, 0, RateOrigin::User, 0, false},
        {"set by hand, system clock unsynchronised", false, false, 0, RateOrigin::User, 0, false},
        {"calibrated over 600 s", true, false, 0, RateOrigin::Calibrated, 600, false},
        {"calibrated over 20 s", true, false, 0, RateOrigin::Calibrated, 20, true},
        {"calibrated over 20 s, system clock unsynchronised", false, false, 0, RateOrigin::Calibrated, 20, false},
    };
    const long double wrong = kRate * (1 + 7e-6L);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The system clock's rate: 1 GHz of true seconds; the counter runs at
        // exactly kRate per true second, the clock thinks 7 ppm more.
        platform::VirtualCounter systemRate{1'000'000'000};
        system.SetSynchronisation({row.synchronised, 0.001L});
        clock = std::make_unique<TimeDate>(counter, system);
        clock->SetRateReference(systemRate);
        clock->SetFrequencyCPU(wrong, row.origin, row.span);
        clock->InitFromSystemTimer();
        clock->SetAlwaysSameFrequency(row.alwaysSame);
        clock->SetStepHold([&row] { return row.held; }, " An image is being taken ");
        const long double start = clock->GetJulianDay();
        const auto advance = [&](long double seconds) {
            counter.AdvanceSeconds(seconds);
            systemRate.AdvanceSeconds(seconds);
        };
        // Off by the clock's error after `seconds` true seconds from the start.
        const auto error = [&](long double seconds) {
            return static_cast<double>(Seconds(clock->GetJulianDay() - start) - seconds);
        };

        advance(1);
        EXPECT_FALSE(clock->FollowSystemRate());  // not the first span yet
        advance(60);
        const long double before = clock->GetJulianDay();
        EXPECT_EQ(clock->FollowSystemRate(), row.follows);
        EXPECT_EQ(clock->GetJulianDay(), before);  // no step
        if (!row.follows) {
            EXPECT_EQ(clock->GetFrequencyCPU(), wrong);
            EXPECT_EQ(clock->GetRateOrigin(), row.origin);
            continue;
        }
        EXPECT_EQ(clock->GetRateOrigin(), RateOrigin::Followed);
        EXPECT_NEAR(static_cast<double>(clock->GetFrequencyCPU() / kRate - 1), 0.0, 1e-8);
        EXPECT_FALSE(clock->FollowSystemRate());  // nothing new
        // A rate set by hand after a follow stands from then on.
        advance(3600);
        EXPECT_LT(std::fabs(error(3661)), 0.001);
        ASSERT_TRUE(clock->SetFrequencyCPU(wrong));
        advance(600);
        EXPECT_FALSE(clock->FollowSystemRate());
        EXPECT_EQ(clock->GetFrequencyCPU(), wrong);
    }
}

// The first follow comes within seconds of the start, so a start's rate
// 14 ppm off (a stored frequency, a short measurement) leaves less than
// 0.1 ms over the next ten minutes, asked once a second as the main window
// asks it.
TEST_F(ProgramClockTest, TheStartsRateErrorLeavesLessThanATenthOfAMillisecond)
{
    for (const long double ppm : {-14.0L, 8.0L}) {
        SCOPED_TRACE(static_cast<double>(ppm));
        platform::VirtualCounter systemRate{1'000'000'000};
        system.SetSynchronisation({true, 0.001L});
        clock = std::make_unique<TimeDate>(counter, system);
        clock->SetRateReference(systemRate);
        clock->SetFrequencyCPU(kRate * (1 + ppm * 1e-6L), core::RateOrigin::Measured);
        clock->InitFromSystemTimer();
        const long double start = clock->GetJulianDay();
        long double largest = 0;
        for (int second = 1; second <= 600; ++second) {
            counter.AdvanceSeconds(1);
            systemRate.AdvanceSeconds(1);
            clock->FollowSystemRate();
            largest = std::max(largest, std::fabs(Seconds(clock->GetJulianDay() - start) - second));
        }
        EXPECT_LT(static_cast<double>(largest), 1e-4);
    }
}

// ---- holding the clock while an image is read ---------------------------------------

// Every way of stepping the clock or its offsets, each refused alone while
// the clock is held: the time, the offsets, the frequency and the UT state
// stay as they were, and the hold's text is shown once per refusal.
TEST_F(ProgramClockTest, EveryStepIsRefusedWhileHeldAndTakenOnceReleased)
{
    bool imageRunning = true;
    const std::string held = " An image is being taken, \n wait until it has ended ";
    clock->SetStepHold([&] { return imageRunning; }, held);
    counter.AdvanceSeconds(100);
    TimeDateRecord record;
    clock->GetTimeDateRecord(record);
    record.Hour = 6;

    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"InitFromSystemTimer", [&] { clock->InitFromSystemTimer(); }},
        {"SetToSystemTimer", [&] { clock->SetToSystemTimer(); }},
        {"SetToUT", [&] { clock->SetToUT(); }},
        {"SetMinutesAheadUT", [&] { clock->SetMinutesAheadUT(120); }},
        {"SetMinutesAheadSystemTimer", [&] { clock->SetMinutesAheadSystemTimer(120); }},
        {"SetFrequencyCPU", [&] { EXPECT_FALSE(clock->SetFrequencyCPU(kRate * 1.001L)); }},
        {"SetFromSource", [&] { EXPECT_FALSE(clock->SetFromSource(12, 0.001L, true, {}).set); }},
        {"SetReferenceJulianDay", [&] { EXPECT_FALSE(clock->SetReferenceJulianDay(2451000)); }},
        {"AddSeconds", [&] { EXPECT_FALSE(clock->AddSeconds(12)); }},
        {"CorrectTimeAndFrequency", [&] { clock->CorrectTimeAndFrequency(12, 0, 1); }},
        {"SetFromSecondsSince1900", [&] { EXPECT_FALSE(clock->SetFromSecondsSince1900(0)); }},
        {"SetFromTDateTime", [&] { EXPECT_FALSE(clock->SetFromTDateTime(1)); }},
        {"SetTimeDateRecord", [&] { EXPECT_FALSE(clock->SetTimeDateRecord(record)); }},
        {"SetReferenceFromRecord", [&] { EXPECT_FALSE(clock->SetReferenceFromRecord(record)); }},
    };
    for (const Step& step : steps) {
        notifier.Clear();
        const long double jd = clock->GetJulianDay();
        step.act();
        EXPECT_EQ(clock->GetJulianDay(), jd) << step.name;
        EXPECT_EQ(clock->GetFrequencyCPU(), kRate) << step.name;
        EXPECT_EQ(clock->GetMinutesAheadUT(), 0) << step.name;
        EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), 0) << step.name;
        EXPECT_EQ(clock->GetIsAtUT(), 0) << step.name;
        EXPECT_EQ(notifier.Texts(), std::vector<std::string>{held}) << step.name;
    }

    // Measuring goes on: the correction's frequency is still worked out.
    notifier.Clear();
    EXPECT_NEAR(static_cast<double>(clock->CorrectTimeAndFrequency(0.01L, 0, 0)),
                static_cast<double>(kRate * 100.0L / 100.01L), 1e-6);
    EXPECT_TRUE(notifier.Texts().empty());

    // The image's own set before its first line passes the hold.
    {
        TimeDate::StepRelease release(*clock);
        const long double jd = clock->GetJulianDay();
        EXPECT_TRUE(clock->AddSeconds(2));
        EXPECT_NEAR(static_cast<double>(Seconds(clock->GetJulianDay() - jd)), 2.0, 1e-6);
    }
    EXPECT_FALSE(clock->AddSeconds(2));

    // The image ended: steps are taken again.
    imageRunning = false;
    notifier.Clear();
    EXPECT_TRUE(clock->SetFrequencyCPU(kRate * 1.001L));
    clock->SetMinutesAheadUT(60);
    EXPECT_EQ(clock->GetMinutesAheadUT(), 60);
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(ProgramClockTest, ACopyOfAHeldClockIsNotHeld)
{
    clock->SetStepHold([] { return true; }, " held ");
    TimeDate copy(*clock);
    EXPECT_TRUE(copy.AddSeconds(1));
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(ProgramClockTest, SetFromSecondsSince1900TakesSystemTime)
{
    clock->SetToUT();
    clock->SetMinutesAheadSystemTimer(-60);
    clock->SetFromSecondsSince1900((2451545.0L - TimeDate::JulianDay1900) * 86400.0L);
    EXPECT_NEAR(static_cast<double>(Seconds(clock->GetJulianDay() - 2451545.0L)), -3600.0, 1e-6);
}

// ---- stamp store ----------------------------------------------------------------------

TEST_F(ProgramClockTest, StampCapacityRule)
{
    EXPECT_EQ(clock->SetStampCapacity(5000), 1);
    EXPECT_EQ(clock->GetStampCapacity(), 10005);
    EXPECT_EQ(clock->LineStamps.size(), 10010u);
    EXPECT_EQ(clock->StampKinds.size(), 10010u);

    EXPECT_EQ(clock->SetStampCapacity(200000), 1);
    EXPECT_EQ(clock->GetStampCapacity(), 200005);
    clock->LineStamps[7] = 1.5;
    EXPECT_EQ(clock->SetStampCapacity(200005), 1);  // the capacity itself: nothing
    EXPECT_EQ(clock->LineStamps[7], 1.5);
    EXPECT_EQ(clock->SetStampCapacity(200000), 1);  // reallocated, stamps gone
    EXPECT_EQ(clock->GetStampCapacity(), 200005);
    EXPECT_EQ(clock->LineStamps[7], 0.0);
}

TEST_F(ProgramClockTest, AssignmentGivesFreshArraysAndKeepsTheTargetsTimingMode)
{
    clock->SetStampCapacity(20000);
    clock->StartRun();
    clock->WaitNextLine(2);
    clock->SetMinutesAheadUT(60);
    TimeDate camera(counter, system);
    camera.SetLineTimingMode(1);
    camera = *clock;
    EXPECT_EQ(camera.GetStampCapacity(), 20005);
    EXPECT_EQ(camera.LineStamps.size(), 20010u);
    EXPECT_EQ(camera.LineStamps[0], 0.0);
    EXPECT_EQ(camera.GetLineTimingMode(), 1);
    EXPECT_EQ(camera.GetMinutesAheadUT(), 60);
    EXPECT_EQ(camera.GetJulianDay(), clock->GetJulianDay());
}

// ---- line timing ----------------------------------------------------------------------

// Runs 1000 lines of 1000 ticks; lines 100 and 500 come 1500 ticks after
// the line before (a slow read-out). Returns the stamps in ticks.
std::vector<int64_t> RunThousandLines(TimeDate& clock, platform::VirtualCounter& counter, int mode)
{
    clock.SetLineInterval(kLine);
    clock.StartRun();
    clock.SetLineTimingMode(mode);
    std::vector<int64_t> ticks;
    for (int line = 1; line <= 1000; ++line) {
        if (line == 100 || line == 500)
            counter.Advance(1500);
        clock.WaitNextLine(2);
    }
    for (int i = 0; i < clock.StampCount; ++i) {
        long double t = static_cast<long double>(clock.LineStamps[i]) * kRate;
        EXPECT_EQ(t, std::floor(t)) << "stamp " << i << " is not on a tick";
        ticks.push_back(static_cast<int64_t>(t));
    }
    return ticks;
}

TEST_F(ProgramClockTest, FixedGridAgainstRelativeTimingOverAThousandLines)
{
    std::vector<int64_t> fixed = RunThousandLines(*clock, counter, 0);
    ASSERT_EQ(fixed.size(), 1000u);
    for (int line = 1; line <= 1000; ++line) {
        // A late line is stamped when its wait began; it does not move the grid.
        int64_t expected = line * 1000 + (line == 100 || line == 500 ? 500 : 0);
        EXPECT_EQ(fixed[line - 1], expected) << "line " << line;
    }
    EXPECT_EQ(clock->GetLineCount(), 1000);

    std::vector<int64_t> relative = RunThousandLines(*clock, counter, 1);
    ASSERT_EQ(relative.size(), 1000u);
    for (int line = 1; line <= 1000; ++line) {
        // Each late line moves every later one by its lateness.
        int64_t expected = line * 1000 + (line >= 100 ? 500 : 0) + (line >= 500 ? 500 : 0);
        EXPECT_EQ(relative[line - 1], expected) << "line " << line;
    }
}

TEST_F(ProgramClockTest, StartRunSetsTheTimingModeBackToTheGrid)
{
    clock->SetLineTimingMode(1);
    clock->StartRun();
    EXPECT_EQ(clock->GetLineTimingMode(), 0);
}

TEST_F(ProgramClockTest, WaitsUseTheDueTimeWaitAndStampWhenItEnds)
{
    clock->SetLineInterval(0.1L);
    clock->StartRun();
    int waits = counter.WaitCount();
    clock->WaitNextLine(0);
    EXPECT_EQ(counter.WaitCount(), waits + 1);
    EXPECT_EQ(clock->StampCount, 0);  // kind 0: counted, not stored
    EXPECT_EQ(clock->GetLineCount(), 1);
    EXPECT_NEAR(static_cast<double>(clock->GetLastStampElapsed()), 0.1, 2.0 / kRate);
    for (int i = 0; i < 9; ++i)
        clock->WaitNextLine(0);
    EXPECT_NEAR(static_cast<double>(clock->GetLastStampElapsed()), 1.0, 2.0 / kRate);

    clock->StampNow(0);
    EXPECT_EQ(clock->StampCount, 0);
    counter.AdvanceSeconds(2.5L);
    clock->MarkStampTime();
    EXPECT_NEAR(static_cast<double>(clock->GetLastStampElapsed()), 3.5, 2.0 / kRate);

    long double before = clock->GetCounterSeconds();
    clock->WaitSeconds(0.5);
    EXPECT_NEAR(static_cast<double>(clock->GetCounterSeconds() - before), 0.5, 2.0 / kRate);
}

TEST_F(ProgramClockTest, AStopBeforeTheLineIsDueEndsItsWaitWithNoLineCountedNorStamped)
{
    struct Wait {
        const char* name;
        std::function<bool(TimeDate&)> wait;
    };
    const Wait waits[] = {
        {"WaitNextLine", [](TimeDate& c) { return c.WaitNextLine(2); }},
        {"WaitNextLineAt", [](TimeDate& c) { return c.WaitNextLineAt(1); }},
        {"WaitNextLineIndexed", [](TimeDate& c) { return c.WaitNextLineIndexed(); }},
    };
    for (const bool endAsked : {false, true}) {
        for (const Wait& w : waits) {
            SCOPED_TRACE(std::string(w.name) + (endAsked ? ", the end asked" : ", the image's stop"));
            // A line of 60 s; the first one is taken whole.
            clock->SetLineInterval(60.0L);
            clock->StartRun();
            ASSERT_TRUE(w.wait(*clock));
            const long double count = clock->GetLineCount();
            const int stamps = clock->StampCount;
            const long double stamped = clock->GetLastStampElapsed();
            const int counterWaits = counter.WaitCount();
            if (endAsked)
                platform::SetEndAsked(true);
            else
                core::StopFlag = 1;
            EXPECT_FALSE(w.wait(*clock));
            platform::SetEndAsked(false);
            core::StopFlag = 0;
            // No wait was made, no line counted nor stamped.
            EXPECT_EQ(counter.WaitCount(), counterWaits);
            EXPECT_EQ(clock->GetLineCount(), count);
            EXPECT_EQ(clock->StampCount, stamps);
            EXPECT_EQ(clock->GetLastStampElapsed(), stamped);
            // The next line after the stop is due where it was.
            ASSERT_TRUE(w.wait(*clock));
            EXPECT_NEAR(static_cast<double>(clock->GetLastStampElapsed()), 120.0, 2.0 / kRate);
        }
    }
}

TEST_F(ProgramClockTest, ResetStampOffsetCountsFromTheDueTimeOfThatLine)
{
    clock->SetLineInterval(kLine);
    clock->StartRun();
    for (int i = 0; i < 5; ++i)
        clock->WaitNextLineAt(i);
    EXPECT_EQ(clock->StampCount, 5);
    clock->ResetStampOffset();
    EXPECT_EQ(clock->StampCount, 0);
    EXPECT_EQ(clock->GetStampOffset(), 5 * kLine);
    clock->WaitNextLineAt(0);
    EXPECT_EQ(static_cast<long double>(clock->LineStamps[0]), kLine);
    EXPECT_EQ(clock->StampKinds[0], 1);
}

// The kernel's clock at the counter's rate, and a counter that runs on it
// until it is stepped: a hold passes on both, a step on the counter only.
class KernelPacedCounter final : public platform::Counter {
public:
    int64_t Ticks() override { return kernel.Peek() + offset; }
    int64_t TicksPerSecond() const override { return kRate; }
    std::string Name() const override { return "virtual"; }
    int64_t WaitUntil(int64_t due) override
    {
        if (due > Ticks())
            kernel.Advance(due - Ticks());
        return Ticks();
    }
    int64_t WaitUntilSpinning(int64_t due, int64_t, const std::function<void()>* prime) override
    {
        if (prime != nullptr && *prime && Ticks() < due)
            (*prime)();
        return WaitUntil(due);
    }
    platform::VirtualCounter kernel{kRate, 100 * kRate};
    int64_t offset = 0;
};

TEST_F(ProgramClockTest, AStampMovesToItsCommandWhenTheThreadWasHeldHoweverLong)
{
    // kRate ticks a second: one tick is just under a microsecond, a line
    // (kLine) is 1000 ticks. Between the stamp and the command the thread
    // is held (the kernel's clock goes on with the counter) or the counter
    // steps (the kernel's clock does not).
    struct Case {
        const char* what;
        int64_t heldTicks;
        int64_t steppedTicks;
        bool moves;
    };
    const Case cases[] = {
        {"the usual step to the command", 2, 0, false},
        {"just under the hold threshold", 4, 0, false},
        {"a hold of the machine", 30, 0, true},
        {"a hold a line long", 1000, 0, true},
        {"a hold of twelve lines", 12'000, 0, true},
        {"a hold of a second", kRate, 0, true},
        {"a counter step of a line", 0, 1001, false},
        {"a counter step during a hold", 30, 5000, false},
        {"a counter that went back", 0, -50, false},
    };
    KernelPacedCounter paced;
    TimeDate pacedClock(paced, system);
    pacedClock.SetFrequencyCPU(kRate);
    pacedClock.SetRateReference(paced.kernel);
    pacedClock.SetLineInterval(kLine);
    pacedClock.StartRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int index = pacedClock.StampCount;
        ASSERT_TRUE(pacedClock.WaitNextLineAt(index));
        const double stamp = pacedClock.LineStamps[static_cast<std::size_t>(index)];
        const double neighbour = pacedClock.LineStamps[static_cast<std::size_t>(index) + 1];
        paced.kernel.Advance(c.heldTicks);
        paced.offset += c.steppedTicks;
        const int64_t command = paced.Ticks();
        pacedClock.MoveStampToCommand(index, command, pacedClock.KernelTicks());
        const double expected = c.moves ? stamp + static_cast<double>(c.heldTicks) / kRate : stamp;
        EXPECT_NEAR(pacedClock.LineStamps[static_cast<std::size_t>(index)], expected, 1e-12);
        EXPECT_EQ(pacedClock.LineStamps[static_cast<std::size_t>(index) + 1], neighbour);
        // The step is the counter check's to find, before the next line.
        pacedClock.CheckCounter();
        pacedClock.StartRun();
    }
    // An index outside the store changes nothing.
    const std::vector<double> before = pacedClock.LineStamps;
    pacedClock.MoveStampToCommand(-1, paced.Ticks() + 30, pacedClock.KernelTicks() + 30);
    pacedClock.MoveStampToCommand(static_cast<int>(before.size()), paced.Ticks() + 30, pacedClock.KernelTicks() + 30);
    EXPECT_EQ(pacedClock.LineStamps, before);
}

// The line grid is not moved by a stamp that moved: the next line is still
// due a line after the last one's due instant.
TEST_F(ProgramClockTest, AMovedStampLeavesTheLineGrid)
{
    clock->SetLineInterval(kLine);
    clock->StartRun();
    ASSERT_TRUE(clock->WaitNextLineAt(0));
    clock->MoveStampToCommand(0, counter.Peek() + 300, clock->KernelTicks() + 300);
    EXPECT_NEAR(clock->LineStamps[0], static_cast<double>(kLine) + 300.0 / kRate, 1e-12);
    ASSERT_TRUE(clock->WaitNextLineAt(1));
    EXPECT_NEAR(clock->LineStamps[1], 2 * static_cast<double>(kLine), 2.0 / kRate);
}

TEST_F(ProgramClockTest, IndexedWaitNeverWritesEntryZero)
{
    clock->SetLineInterval(kLine);
    clock->StartRun();
    clock->LineStamps[0] = -7.0;
    for (int i = 0; i < 3; ++i)
        clock->WaitNextLineIndexed();
    EXPECT_EQ(clock->LineStamps[0], -7.0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(static_cast<long double>(clock->LineStamps[i]), i * kLine);
        EXPECT_EQ(clock->StampKinds[i], 1);
    }
    EXPECT_EQ(clock->StampCount, 0);
}

TEST_F(ProgramClockTest, StoresBeyondTheCapacityAreDroppedAndCounted)
{
    clock->SetStampCapacity(10000);
    clock->SetLineInterval(kLine);
    clock->StartRun();
    clock->StampCount = clock->GetStampCapacity();
    clock->WaitNextLine(2);
    clock->StampNow(2);
    EXPECT_EQ(clock->StampCount, 10005);
    clock->WaitNextLineAt(10005);
    EXPECT_EQ(clock->StampCount, 10005);
    clock->ReadoutStampCount = clock->GetStampCapacity();
    clock->StampNowSecondArray();
    EXPECT_EQ(clock->ReadoutStampCount, 10005);
    EXPECT_EQ(clock->GetDroppedStampCount(), 4);
    clock->StartRun();
    EXPECT_EQ(clock->GetDroppedStampCount(), 0);
}

// ---- time texts -----------------------------------------------------------------------

TEST_F(ProgramClockTest, TimeTextsOfNoon2000)
{
    EXPECT_EQ(clock->GetDateString(), "01/01/00");
    EXPECT_EQ(clock->GetTimeString(), "12:00:00");
    EXPECT_EQ(clock->GetTimeStringHundredths(), "12:00:00.00");
    EXPECT_EQ(clock->GetDateTimeString(), "01/01/00   12:00:00");
    EXPECT_EQ(clock->GetDateDirectoryName(), "000101p");
    EXPECT_EQ(clock->GetWeekdayName(), "Saturday");
    EXPECT_EQ(clock->TimeNumbersAt(2451545.0L), "12 0 0");
    EXPECT_EQ(clock->DateNumbersAt(2451545.0L), "2000 1 1");
    EXPECT_EQ(clock->GetRunStartDateNumbers(), "2000 1 1");
    EXPECT_EQ(clock->GetRunStartTimeNumbers(), "12 0 0");
    EXPECT_EQ(clock->GetUpdatedDateString(), "01/01/00");
    EXPECT_EQ(clock->GetUpdatedTimeStringHundredths(), "12:00:00.00");
}

TEST_F(ProgramClockTest, DirectoryNameAndWeekdayAroundNoonAndMidnight)
{
    clock->AddSeconds(-0.005L);
    EXPECT_EQ(clock->GetTimeStringHundredths(), "11:59:59.99");
    EXPECT_EQ(clock->GetDateDirectoryName(), "000101a");
    clock->AddSeconds(0.005L);
    clock->AddSeconds(34560);  // JD 2451545.4
    EXPECT_EQ(clock->GetWeekdayName(), "Saturday");
    clock->AddSeconds(8640);  // JD 2451545.5
    EXPECT_EQ(clock->GetWeekdayName(), "Sunday");
}

TEST_F(ProgramClockTest, DisplayTimeAgainstUtNumbers)
{
    clock->SetMinutesAheadUT(120);  // system time, display two hours ahead of UT
    counter.AdvanceSeconds(30.5L);
    long double jd = clock->GetJulianDay();
    EXPECT_EQ(clock->GetTimeString(), "12:00:30");
    EXPECT_EQ(clock->TimeNumbersAt(jd).substr(0, 8), "10 0 30.");
}

TEST_F(ProgramClockTest, FineTextsStayInTheDisplayScaleWithTwoDigitSeconds)
{
    // 21:30:05.123 display time at system time, 120 minutes ahead of UT.
    system.SetLocalNow(Calendar(2009, 4, 26, 21, 30, 5, 123'000'000), 120);
    clock->InitFromSystemTimer();
    clock->SetMinutesAheadUT(120);
    clock->StartRun();
    EXPECT_EQ(clock->GetUpdatedTimeStringHundredths(), "21:30:05.12");
    EXPECT_EQ(clock->GetUpdatedDateString(), "04/26/09");

    clock->SetDecimals(3);
    clock->StartRun();
    EXPECT_EQ(clock->GetUpdatedTimeStringHundredths(), "21:30:05.123");
    EXPECT_EQ(clock->GetUpdatedTimeString(), "21:30:05");
    clock->MarkStampTime();
    clock->UpdateLastStampStrings();
    EXPECT_EQ(clock->GetLastStampTimeString(), "21:30:05.123");
    EXPECT_EQ(clock->GetLastStampDateString(), "04/26/09");

    // The UT texts keep UT.
    EXPECT_EQ(clock->IsoStringAt(clock->GetJulianDay()), "19:30:05.123");
    EXPECT_EQ(clock->RunSecondsToIsoString(1.5L), "2009-04-26T19:30:06.623");
    EXPECT_EQ(clock->GetRunStartDateNumbers(), "2009 4 26");
}

TEST_F(ProgramClockTest, TextsOfTheSystemClock)
{
    system.SetLocalNow(Calendar(2009, 4, 26, 9, 5, 7, 250'000'000), 60);
    EXPECT_EQ(clock->GetSystemDateText(), "4/26/2009");
    EXPECT_EQ(clock->GetSystemTimeTextRounded(), "9:5:8");
    system.SetLocalNow(Calendar(2009, 4, 26, 9, 5, 59, 500'000'000), 60);
    EXPECT_EQ(clock->GetSystemTimeTextRounded(), "9:5:59");
}

TEST_F(ProgramClockTest, TwoDigitYearsOutsideTheFourDigitRangeStayWellFormed)
{
    TimeDateRecord r;
    r.Year = 10123;
    r.Month = 3;
    r.Day = 4;
    std::string date, time;
    TimeDate::FormatRecordTexts(r, date, time);
    EXPECT_EQ(date, "03/04/23");
    r.Year = 999;
    TimeDate::FormatRecordTexts(r, date, time);
    EXPECT_EQ(date, "03/04/99");
}

// ---- setting the system clock ---------------------------------------------------------

TEST_F(ProgramClockTest, SetSystemTimerSetsTheLocalTimeInOneCallAtFullResolution)
{
    // At UT; the system clock is one hour ahead of UT.
    clock->SetToUT();
    clock->SetMinutesAheadSystemTimer(-60);
    counter.Advance(kRate / 8 + 3);  // 0.125 s and 3 ticks later
    platform::ClockSetResult result = clock->SetSystemTimer();
    EXPECT_EQ(result.status, platform::ClockSetStatus::Set);
    ASSERT_EQ(system.Records().size(), 1u);
    const timespec& utc = system.Records()[0].utc;
    // The clock reads 12:00 UT, so the system clock shows 13:00 local, the
    // instant 2000-01-01 12:00:00 UTC; + 0.125 s + 3 ticks.
    EXPECT_EQ(utc.tv_sec, 946728000);
    EXPECT_NEAR(utc.tv_nsec, 125'000'000 + 2930, 2);
}

TEST_F(ProgramClockTest, ImplicitSetsFollowTheSettingAndRefusalsAreReported)
{
    platform::SetSystemClockFollowsProgramClock(false);
    EXPECT_EQ(clock->SetSystemTimer(platform::ClockSetRequest::Implicit).status,
              platform::ClockSetStatus::Skipped);
    EXPECT_TRUE(system.Records().empty());

    clock->SetSystemClockFollowsProgramClock(1);
    EXPECT_EQ(clock->SetSystemTimer(platform::ClockSetRequest::Implicit).status,
              platform::ClockSetStatus::Set);
    clock->SetSystemClockFollowsProgramClock(0);
    EXPECT_FALSE(platform::SystemClockFollowsProgramClock());

    core::StringList log;
    clock->SetClockLog(&log);
    system.RefuseWith("Operation not permitted");
    platform::ClockSetResult result = clock->SetSystemTimer();
    EXPECT_EQ(result.status, platform::ClockSetStatus::Refused);
    EXPECT_FALSE(result.Ok());
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], " Can not set the system timer: Operation not permitted ");
    ASSERT_EQ(log.Count(), 1);
}

// ---- on the machine's counter ---------------------------------------------------------

long double MonotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return t.tv_sec + t.tv_nsec / 1e9L;
}

TEST(ProgramClockRealCounter, AdvancesOneSecondPerSecondAfterItsMeasurement)
{
    platform::FakeSystemClock system;
    std::unique_ptr<platform::Counter> counter = platform::MakeSystemCounter();
    TimeDate clock(*counter, system);
    // Each pair of readings is taken between two monotonic readings; a pair
    // the scheduler split apart is taken again, so only the clock is judged.
    auto pair = [&](long double& jd, long double& t) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const long double before = MonotonicSeconds();
            jd = clock.GetJulianDay();
            const long double after = MonotonicSeconds();
            t = (before + after) / 2;
            if (after - before < 50e-6L)
                return;
        }
    };
    long double jd0 = 0, t0 = 0, jd1 = 0, t1 = 0;
    pair(jd0, t0);
    timespec second{1, 0};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &second, &second) != 0) {
    }
    pair(jd1, t1);
    long double clockSeconds = (jd1 - jd0) * 86400.0L;
    EXPECT_NEAR(static_cast<double>(clockSeconds - (t1 - t0)), 0.0, 1e-3)
        << "counter " << counter->Name() << ", frequency "
        << static_cast<double>(clock.GetFrequencyCPU());
}

} // namespace

// A fast read-out's line wait spins at most a quarter of its line, so even
// a time-critical thread sleeps most of each line; slow lines keep the full
// spin that covers a late wake-up.
TEST(LineSpin, AQuarterOfAShortLineAndTwoMillisecondsOfALongOne)
{
    struct {
        long double interval;
        int64_t spin;
    } cases[] = {{0.002L, 500'000}, {0.004L, 1'000'000}, {0.008L, 2'000'000}, {0.1L, 2'000'000}, {0.0L, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(core::LineSpinNanoseconds(c.interval), c.spin) << static_cast<double>(c.interval);
}

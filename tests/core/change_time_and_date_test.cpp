// The time and date window's operations on the program clock: the display
// tick, the minutes ahead, the time-zone rule and setting from typed fields.

#include "core/change_time_and_date.h"

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

#include <functional>

#include "core/number_format.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"

using core::ChangeTimeAndDate;
using core::TimeDate;

namespace {

// At 1,024,000 counts a second the quarter and half seconds used below are whole counts: 41.25 s
// is exactly 42,240,000.
constexpr int64_t kRate = 1'024'000;

// The clock at system time showing 2000-01-01 12:00:00 local time in a
// zone one hour east of Greenwich (Julian day 2451545 - 1/24).
class ChangeTimeAndDateTest : public ::testing::Test {
protected:
    ChangeTimeAndDateTest() : notifierScope(notifier)
    {
        // This global outlives a fixture, so each test starts by clearing what an earlier one may
        // have left in it.
        core::InterpreterActive = 0;
        system.SetLocalNow(test_support::Calendar(2000, 1, 1, 12, 0, 0), 60);
        clock = std::make_unique<TimeDate>(counter, system);
        // The rate and the counter's position must be in place before InitFromSystemTimer, which
        // ties the clock's time to the counter.
        clock->SetFrequencyCPU(kRate);
        counter.Set(100 * kRate);
        clock->InitFromSystemTimer();
        // With 0 the clock may show its messages; the checks for an empty notifier would prove
        // little if they were held back.
        clock->SetNoMessages(0);
        change = std::make_unique<ChangeTimeAndDate>(*clock);
    }

    // Parts are not padded with zeros, so noon reads "12:0:0".
    std::string ShownTime()
    {
        core::TimeDateRecord r;
        clock->GetTimeDateRecord(r);
        return std::to_string(r.Hour) + ":" + std::to_string(r.Minute) + ":" + std::to_string(r.Second);
    }

    // Order matters: members are destroyed from the last up, so change goes before the clock it
    // refers to, and notifierScope before the notifier it installed.
    platform::VirtualCounter counter{kRate};
    platform::FakeSystemClock system;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier notifierScope;
    std::unique_ptr<TimeDate> clock;
    std::unique_ptr<ChangeTimeAndDate> change;
};

TEST_F(ChangeTimeAndDateTest, ParisAtUTGoesToMinutesAheadSystemTimer)
{
    change->SetToUT();
    // The second pass starts from the -60 the first one left, so summer time moves the reference
    // by another -60/1440 day, not by -120/1440.
    for (bool dst : {false, true}) {
        // At UT the sign is turned round: zone 60 gives "-60", and with daylight saving 60 + 60
        // gives "-120".
        const core::TimeZoneChoice c = change->ChooseTimeZone(60, dst);
        EXPECT_FALSE(c.minutesAheadUTField);
        EXPECT_EQ(c.text, dst ? "-120" : "-60");
        const long double jd = clock->GetReferenceJulianDay();
        const long double before = clock->GetMinutesAheadSystemTimer();
        ASSERT_TRUE(change->ChangeMinutesAheadSystemTimer(c.text));
        EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), dst ? -120 : -60);
        EXPECT_NEAR(double(clock->GetReferenceJulianDay() - jd),
                    double((clock->GetMinutesAheadSystemTimer() - before) / 1440), 1e-12);
    }
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST_F(ChangeTimeAndDateTest, ParisAtSystemTimeMovesTheJulianDayNotTheShownTime)
{
    const core::TimeZoneChoice c = change->ChooseTimeZone(60, false);
    EXPECT_TRUE(c.minutesAheadUTField);
    EXPECT_EQ(c.text, "60");
    // Starting from 0 makes the next change exactly 60 minutes, whatever the clock held before.
    change->ChangeMinutesAheadUT("0");
    const long double jd = clock->GetJulianDay();
    ASSERT_TRUE(change->ChangeMinutesAheadUT(c.text));
    EXPECT_EQ(clock->GetMinutesAheadUT(), 60);
    EXPECT_EQ(ShownTime(), "12:0:0");
    // The shown time is UT plus the minutes ahead. It stays at 12:00, so raising the minutes from
    // 0 to 60 puts UT back an hour.
    EXPECT_NEAR(double(clock->GetJulianDay() - jd), -60.0 / 1440, 1e-9);
}

// A change of the zone or the minutes ahead that keeps UT moves the clock by
// nothing (below a microsecond, at a moment between two hundredths), one
// that moves UT by exactly the change: the window's texts, in sequences.
TEST_F(ChangeTimeAndDateTest, ChangesThatKeepUTMoveTheClockByNothingAndOthersByTheChange)
{
    struct Row {
        const char* name;
        std::vector<std::function<bool()>> steps;
        long double moved;  // seconds UT moves by
    };
    // The inner lambda copies the text pointer, because the outer parameter is gone by the time
    // the step runs.
    const auto ut = [&](const char* text) { return [this, text] { return change->ChangeMinutesAheadUT(text); }; };
    const auto sys = [&](const char* text) {
        return [this, text] { return change->ChangeMinutesAheadSystemTimer(text); };
    };
    // The comma yields true after the call, so these steps fit the same bool signature as those
    // that can be refused.
    const auto toUT = [this] { return change->SetToUT(), true; };
    const auto toSystem = [this] { return change->SetToSystemTime(), true; };
    // Moves are counted from 0 minutes ahead. More minutes ahead UT put UT back (20 * 60 gives
    // -1200 s), while more minutes ahead system time put it forward (30 * 60 gives 1800 s).
    const Row rows[] = {
        {"the same minutes ahead UT three times", {ut("0"), ut("0"), ut("0")}, 0},
        {"20 minutes ahead UT, then 0 again", {ut("20"), ut("0")}, 0},
        {"to UT and back", {toUT, toSystem}, 0},
        {"the same minutes ahead system time at UT", {toUT, sys("0"), sys("0"), toSystem}, 0},
        {"20 minutes ahead UT", {ut("20")}, -1200},
        {"a fraction of a minute ahead UT", {ut("0.5")}, -30},
        {"30 minutes ahead system time at UT", {toUT, sys("30"), toSystem}, 1800},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A moment 3.7 ms after a hundredth.
        counter.Set(100 * kRate + 3789);
        // Each row needs this fresh start: carried over from the row that ends at 20 minutes,
        // "0.5" would move UT by +1170 s instead of -30 s.
        clock->InitFromSystemTimer();
        const long double before = clock->GetJulianDay();
        for (const auto& step : row.steps) ASSERT_TRUE(step());
        // The days are subtracted as long double before the cast. Near day 2451545 a double steps
        // by about 40 microseconds, far coarser than the limit of one.
        EXPECT_LT(std::fabs(static_cast<double>((clock->GetJulianDay() - before) * 86400.0L - row.moved)), 1e-6);
    }
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST_F(ChangeTimeAndDateTest, ScriptNumbersThatAreNoNumberChangeNothing)
{
    const long double jd = clock->GetJulianDay();
    const long double ahead = clock->GetMinutesAheadUT();
    const long double hz = clock->GetFrequencyCPU();
    EXPECT_FALSE(change->ChangeMinutesAheadUT("abc"));
    EXPECT_FALSE(change->ChangeMinutesAheadSystemTimer("1,5"));
    EXPECT_FALSE(change->SetFrequencyCPU(std::string("abc")));
    // "0" parses as a number but is no usable rate; it is refused with a message too, which makes
    // the four counted below.
    EXPECT_FALSE(change->SetFrequencyCPU(std::string("0")));
    // Exact comparison works because the virtual counter stands still unless a test moves it.
    EXPECT_EQ(clock->GetJulianDay(), jd);
    EXPECT_EQ(clock->GetMinutesAheadUT(), ahead);
    EXPECT_EQ(clock->GetFrequencyCPU(), hz);
    ASSERT_EQ(notifier.Calls().size(), 4u);
    EXPECT_EQ(notifier.Calls()[0].text, " ChangeMinutesAheadUT: \"abc\" is not a number, nothing changed ");
    // A frequency far from the counter's rate is refused the same way.
    EXPECT_FALSE(change->SetFrequencyCPU(std::string("900000000.5")));
    EXPECT_EQ(clock->GetFrequencyCPU(), hz);
    // About 489 ppm above the counter's rate is still accepted, and the .5 is exact in binary, so
    // the value can be compared with ==.
    EXPECT_TRUE(change->SetFrequencyCPU(std::string("1024500.5")));
    EXPECT_EQ(clock->GetFrequencyCPU(), 1024500.5L);
}

TEST_F(ChangeTimeAndDateTest, TickRoundsTheSecondAndRewritesSlowFieldsOncePerMinute)
{
    counter.Advance(int64_t(41.25 * kRate));
    // No minute equals -1, so the first refresh counts as a new minute and fills the slow fields;
    // RefreshDisplay then stores the minute here for the next call.
    int lastMinute = -1;
    core::ClockDisplay d = change->RefreshDisplay(lastMinute);
    // The next whole second is shown, not the nearest: 41.25 and 41.75 both give 42.
    EXPECT_EQ(d.second, "42");
    EXPECT_TRUE(d.minuteChanged);
    EXPECT_TRUE(d.refillChangeFields);
    EXPECT_EQ(d.year, "2000");
    EXPECT_EQ(d.hour, "12");
    EXPECT_EQ(d.minute, "0");
    EXPECT_EQ(d.minutesAheadUT, core::FormatGeneral(clock->GetMinutesAheadUT()));
    EXPECT_EQ(lastMinute, 0);
    EXPECT_FALSE(d.julianDay.empty());

    counter.Advance(int64_t(0.5 * kRate));
    d = change->RefreshDisplay(lastMinute);
    EXPECT_FALSE(d.minuteChanged);
    EXPECT_FALSE(d.refillChangeFields);
    // Within the same minute the slow fields come back empty, meaning there is nothing to rewrite.
    EXPECT_EQ(d.year, "");
    EXPECT_EQ(d.second, "42");  // 41.75

    counter.Advance(int64_t(18.0 * kRate));  // 59.75: no rounding past 59
    d = change->RefreshDisplay(lastMinute);
    // The next whole second would be 60, which no clock shows, so it stays at 59 until the minute
    // turns.
    EXPECT_EQ(d.second, "59");
}

TEST_F(ChangeTimeAndDateTest, FillsAndSetsFromTypedFields)
{
    core::TypedTime t{2024, 2, 29, 23, 59, 30, 60.0L};
    // An empty text means the clock was set; otherwise the text is the reason for the refusal.
    EXPECT_EQ(change->SetClockFromEdits(t), "");
    const core::ChangeFields f = change->FillEditsFromClock();
    EXPECT_EQ(f.year + "-" + f.month + "-" + f.day + " " + f.hour + ":" + f.minute + ":" + f.second,
              "2024-2-29 23:59:30");
    EXPECT_EQ(f.minutesAheadUT, "60");
}

TEST_F(ChangeTimeAndDateTest, ATimeThatDoesNotExistIsRefusedAndTheClockStays)
{
    // A typed field without a value stands for text that is no number, which gets its own message
    // apart from the range ones.
    struct Case { core::TypedTime typed; const char* message; };
    // Each row has one wrong field. The day's limit follows month and year: 29 February passes in
    // 2024 but 2023 allows only 28.
    const Case cases[] = {
        {{2024, 13, 1, 12, 0, 0, 0.0L}, " The clock is not set: the month (Edit5) must be 1 to 12 "},
        {{2024, 1, 32, 12, 0, 0, 0.0L}, " The clock is not set: the day (Edit6) must be 1 to 31 "},
        {{2023, 2, 29, 12, 0, 0, 0.0L}, " The clock is not set: the day (Edit6) must be 1 to 28 "},
        {{2024, 1, 1, 25, 0, 0, 0.0L}, " The clock is not set: the hour (Edit10) must be 0 to 24 "},
        {{2024, 1, 1, 12, 60, 0, 0.0L}, " The clock is not set: the minute (Edit11) must be 0 to 59 "},
        {{2024, 1, 1, 12, 0, 60, 0.0L}, " The clock is not set: the second (Edit12) must be 0 to 59 "},
        {{2024, std::nullopt, 1, 12, 0, 0, 0.0L}, " The clock is not set: the month (Edit5) is no valid number "},
        {{2024, 1, 1, 12, 0, 0, std::nullopt},
         " The clock is not set: the minutes ahead UT (Edit15) are no valid number "},
    };
    // One baseline serves all rows, since no refused set may move the reference.
    const long double jd = clock->GetReferenceJulianDay();
    for (const Case& c : cases) {
        EXPECT_EQ(change->SetClockFromEdits(c.typed), c.message);
        EXPECT_EQ(clock->GetReferenceJulianDay(), jd) << c.message;
    }
}

TEST(TimeZones, MenuHoldsTheTwentyNineZones)
{
    // The first, fifteenth and last entries pin the order; minutes count positive to the east, as
    // in Paris at 60.
    EXPECT_STREQ(core::kTimeZones[0].caption, "- 720 Eniwetok");
    EXPECT_EQ(core::kTimeZones[14].minutes, 60);
    EXPECT_STREQ(core::kTimeZones[14].caption, "60 Paris");
    EXPECT_EQ(core::kTimeZones[28].minutes, 720);
}

}  // namespace

/*
 * Checks the conversion between calendar fields and instants, a fake clock, and the Linux clock.
 * Each set names its kind of request: explicit ones go ahead, implicit ones only while a
 * process-wide switch lets the system clock follow the program's. The fake changes its own time
 * and records the set, while the Linux clock is kept in dry run by an environment variable and
 * records only. The switch, the environment and the current clock outlast a test, so guards put
 * them back at the end of a scope and must be created before the change.
 */
#include "platform/system_clock.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace platform {
namespace {

using test_support::Calendar;

// Uses EXPECT so that one run reports all wrong fields. The failure points into this helper, so
// callers in a loop add a trace. The day of the week is not compared here.
void ExpectFields(const CalendarTime& c, int y, int mo, int d, int h, int mi, int s, int ns)
{
    EXPECT_EQ(c.year, y);
    EXPECT_EQ(c.month, mo);
    EXPECT_EQ(c.day, d);
    EXPECT_EQ(c.hour, h);
    EXPECT_EQ(c.minute, mi);
    EXPECT_EQ(c.second, s);
    EXPECT_EQ(c.nanosecond, ns);
}

// Restores a variable of the environment after a test.
class EnvGuard {
public:
    // Keeps the name's pointer, so the name must outlive the guard, as a literal does. The value
    // is copied, because a later setenv may invalidate what getenv returned.
    explicit EnvGuard(const char* name) : name_(name)
    {
        if (const char* v = std::getenv(name)) {
            had_ = true;
            value_ = v;
        }
    }
    ~EnvGuard()
    {
        // had_ tells a variable that was not set from one set to an empty text; the first has to
        // be removed again, not set to "".
        if (had_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
        // Makes the C library read TZ again, otherwise local times could go on using the test's
        // zone after the variable is restored.
        tzset();
    }

private:
    const char* name_;
    bool had_ = false;
    std::string value_;
};

// Saves the follow switch when created and puts it back when destroyed, also when a failed ASSERT
// leaves the test early.
class FollowGuard {
public:
    FollowGuard() : saved_(SystemClockFollowsProgramClock()) {}
    ~FollowGuard() { SetSystemClockFollowsProgramClock(saved_); }

private:
    bool saved_;
};

TEST(CalendarFields, UtcFieldsAndBack)
{
    struct Case {
        time_t seconds;
        CalendarTime fields;
        // Counted from Sunday as 0: 1970-01-01 was a Thursday, so 4, and 2009-04-26 a Sunday, so
        // 0. The 2024 row is the last second of a leap day.
        int dayOfWeek;
    } cases[] = {
        {0, Calendar(1970, 1, 1, 0, 0, 0), 4},
        {1104537600, Calendar(2005, 1, 1, 0, 0, 0), 6},
        {1709251199, Calendar(2024, 2, 29, 23, 59, 59), 4},
        {1240749296, Calendar(2009, 4, 26, 12, 34, 56), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // The same fraction goes with every row and must survive both directions; 780,000,000 ns
        // read as 780 ms.
        timespec t{c.seconds, 780'000'000};
        CalendarTime f = UtcFields(t);
        ExpectFields(f, c.fields.year, c.fields.month, c.fields.day, c.fields.hour,
                     c.fields.minute, c.fields.second, 780'000'000);
        EXPECT_EQ(f.Millisecond(), 780);
        EXPECT_EQ(f.dayOfWeek, c.dayOfWeek);
        timespec back = InstantOfUtcFields(f);
        EXPECT_EQ(back.tv_sec, c.seconds);
        EXPECT_EQ(back.tv_nsec, 780'000'000);
    }
}

TEST(CalendarFields, SecondsCountIsCutNotRoundedToTheNextSecond)
{
    ExpectFields(UtcFieldsOfSeconds(1240749296.25L), 2009, 4, 26, 12, 34, 56, 250'000'000);
    // A hair below the next second stays in this one.
    ExpectFields(UtcFieldsOfSeconds(1240749296.0L + 0.9999999999L), 2009, 4, 26, 12, 34, 56,
                 999'999'999);
    // Before 1970 the cut goes towards the earlier second: -0.5 is second -1 plus 500,000,000 ns,
    // so the nanoseconds stay positive.
    ExpectFields(UtcFieldsOfSeconds(-0.5L), 1969, 12, 31, 23, 59, 59, 500'000'000);
}

TEST(FakeSystemClock, ShowsTheChosenLocalTimeAndZone)
{
    FakeSystemClock clock;
    // 2009-04-26 12:34:56.78 in Central European summer time.
    clock.SetLocalNow(Calendar(2009, 4, 26, 12, 34, 56, 780'000'000), 120);
    // The offset counts minutes east of Greenwich, so UTC is the local time less 120 minutes:
    // 12:34:56 becomes 10:34:56.
    ExpectFields(clock.LocalTime(), 2009, 4, 26, 12, 34, 56, 780'000'000);
    ExpectFields(clock.UtcTime(), 2009, 4, 26, 10, 34, 56, 780'000'000);
    EXPECT_EQ(clock.ZoneOffsetMinutes(), 120);

    // West of Greenwich the local date may lag behind UTC's.
    clock.SetLocalNow(Calendar(2009, 12, 31, 22, 0, 0), -300);
    // Taking away -300 minutes adds five hours: 22:00 on the last day of 2009 is 03:00 on the
    // first day of 2010, so day, month and year all carry.
    ExpectFields(clock.UtcTime(), 2010, 1, 1, 3, 0, 0, 0);

    clock.AdvanceNanoseconds(1'500'000'000);
    ExpectFields(clock.LocalTime(), 2009, 12, 31, 22, 0, 1, 500'000'000);
    // From 22:00:01.5 back by 1.6 s is 21:59:59.9: a second is borrowed so that the nanoseconds
    // stay between 0 and 999,999,999.
    clock.AdvanceNanoseconds(-1'600'000'000);
    ExpectFields(clock.LocalTime(), 2009, 12, 31, 21, 59, 59, 900'000'000);
}

TEST(FakeSystemClock, ExplicitSetsAreRecordedAtFullResolution)
{
    FollowGuard follow;
    // Following is off, which shows that an explicit request does not depend on the switch.
    SetSystemClockFollowsProgramClock(false);
    FakeSystemClock clock;
    clock.SetZoneOffsetMinutes(60);

    ClockSetResult result =
        clock.SetLocal(Calendar(2010, 3, 1, 1, 0, 0, 123'456'789), ClockSetRequest::Explicit);
    EXPECT_EQ(result.status, ClockSetStatus::Set);
    EXPECT_TRUE(result.Ok());
    ASSERT_EQ(clock.Records().size(), 1u);
    // 01:00 local time at 60 minutes east is recorded as midnight UTC, with all nine digits of the
    // fraction kept.
    ExpectFields(UtcFields(clock.Records()[0].utc), 2010, 3, 1, 0, 0, 0, 123'456'789);
    EXPECT_EQ(clock.Records()[0].request, ClockSetRequest::Explicit);
    // The clock now shows what was set.
    ExpectFields(clock.LocalTime(), 2010, 3, 1, 1, 0, 0, 123'456'789);
}

TEST(FakeSystemClock, ImplicitSetsOnlyWhileFollowingIsOn)
{
    FollowGuard follow;
    FakeSystemClock clock;
    timespec instant{1300000000, 5};

    SetSystemClockFollowsProgramClock(false);
    ClockSetResult skipped = clock.SetUtc(instant, ClockSetRequest::Implicit);
    EXPECT_EQ(skipped.status, ClockSetStatus::Skipped);
    // A skipped set counts as Ok, since leaving the clock alone is what the switch asks for.
    // Nothing is recorded for it.
    EXPECT_TRUE(skipped.Ok());
    EXPECT_TRUE(clock.Records().empty());

    SetSystemClockFollowsProgramClock(true);
    EXPECT_EQ(clock.SetUtc(instant, ClockSetRequest::Implicit).status, ClockSetStatus::Set);
    ASSERT_EQ(clock.Records().size(), 1u);
    EXPECT_EQ(clock.Records()[0].utc.tv_sec, instant.tv_sec);
    EXPECT_EQ(clock.Records()[0].utc.tv_nsec, 5);
    EXPECT_EQ(clock.Records()[0].request, ClockSetRequest::Implicit);
}

TEST(FakeSystemClock, ARefusalComesBackWithItsText)
{
    FakeSystemClock clock;
    // A refused set is the case that is not Ok. It carries the given text back and leaves no
    // record.
    clock.RefuseWith("Operation not permitted");
    ClockSetResult result = clock.SetUtc({1300000000, 0}, ClockSetRequest::Explicit);
    EXPECT_EQ(result.status, ClockSetStatus::Refused);
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.error, "Operation not permitted");
    EXPECT_TRUE(clock.Records().empty());
}

TEST(CurrentSystemClock, CanBeReplacedForAScope)
{
    SystemClock& real = CurrentSystemClock();
    EXPECT_NE(dynamic_cast<LinuxSystemClock*>(&real), nullptr);
    // Declared outside the block so that it outlives the scoped replacement, which puts the
    // earlier clock back when the block ends.
    FakeSystemClock fake;
    {
        ScopedSystemClock scoped(fake);
        EXPECT_EQ(&CurrentSystemClock(), &fake);
    }
    EXPECT_EQ(&CurrentSystemClock(), &real);
}

class LinuxSystemClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never the machine's clock: every set below must be a dry run.
        setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
        // A fatal failure in SetUp keeps the test body from running, so no set is tried unless the
        // dry run is in force.
        ASSERT_TRUE(LinuxSystemClock::DryRunRequested());
    }

    // The members are built before SetUp runs, so the guards save the values from before the
    // test's own changes. tzGuard_ serves the test that changes TZ.
    EnvGuard dryGuard_{"TARVELO_SYSTEM_CLOCK"};
    EnvGuard tzGuard_{"TZ"};
    FollowGuard follow_;
    LinuxSystemClock clock_;
};

TEST_F(LinuxSystemClockTest, DryRunRecordsAndNeverSets)
{
    // A request far from now, so a set that slipped through would show.
    timespec requested = InstantOfUtcFields(Calendar(2001, 2, 3, 4, 5, 6, 7));
    ClockSetResult result = clock_.SetUtc(requested, ClockSetRequest::Explicit);
    EXPECT_EQ(result.status, ClockSetStatus::DryRun);
    EXPECT_TRUE(result.Ok());
    ASSERT_EQ(clock_.DryRecords().size(), 1u);
    EXPECT_EQ(clock_.DryRecords()[0].utc.tv_sec, requested.tv_sec);
    EXPECT_EQ(clock_.DryRecords()[0].utc.tv_nsec, 7);
    // The request was for 2001, so a present-day year shows that the machine's clock was left
    // alone.
    EXPECT_GT(clock_.UtcTime().year, 2020);

    SetSystemClockFollowsProgramClock(false);
    EXPECT_EQ(clock_.SetUtc(requested, ClockSetRequest::Implicit).status, ClockSetStatus::Skipped);
    SetSystemClockFollowsProgramClock(true);
    EXPECT_EQ(clock_.SetLocal(Calendar(2001, 2, 3, 4, 5, 6), ClockSetRequest::Implicit).status,
              ClockSetStatus::DryRun);
    // Of the three sets, the skipped one leaves no record; the explicit one and the implicit one
    // made while following do.
    EXPECT_EQ(clock_.DryRecords().size(), 2u);
}

TEST_F(LinuxSystemClockTest, OnlyTheWordDryMeansDry)
{
    // Wrong case and a trailing blank both count as a different word. From here on no dry run is
    // requested, so this test must not go on to set the clock.
    setenv("TARVELO_SYSTEM_CLOCK", "DRY ", 1);
    EXPECT_FALSE(LinuxSystemClock::DryRunRequested());
    unsetenv("TARVELO_SYSTEM_CLOCK");
    EXPECT_FALSE(LinuxSystemClock::DryRunRequested());
    // No set is attempted here.
}

TEST_F(LinuxSystemClockTest, ReadsUtcAndTheZoneOfTheProcess)
{
    // A POSIX rule spelled out in full, so no zone database is needed. The 1 after CET means one
    // hour east, as POSIX counts westward offsets as positive. Summer time runs from the last
    // Sunday in March to the last Sunday in October. tzset makes the process use it.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    struct Case {
        CalendarTime utc;
        int offset;
        CalendarTime local;
    } cases[] = {
        {Calendar(2009, 1, 15, 12, 0, 0), 60, Calendar(2009, 1, 15, 13, 0, 0)},
        {Calendar(2009, 7, 15, 23, 30, 0), 120, Calendar(2009, 7, 16, 1, 30, 0)},
        // Summer time begins 2009-03-29 at 01:00 UTC.
        {Calendar(2009, 3, 29, 0, 59, 59), 60, Calendar(2009, 3, 29, 1, 59, 59)},
        {Calendar(2009, 3, 29, 1, 0, 0), 120, Calendar(2009, 3, 29, 3, 0, 0)},
    };
    for (const auto& c : cases) {
        // Month and day as one number, such as 715 for 15 July. Both rows for 29 March show 329.
        SCOPED_TRACE(c.utc.month * 100 + c.utc.day);
        timespec instant = InstantOfUtcFields(c.utc);
        EXPECT_EQ(clock_.ZoneOffsetMinutesAt(instant.tv_sec), c.offset);
        // Across the change, 00:59:59 UTC is 01:59:59 local and one second later it is 03:00:00,
        // so the local hour from 2 to 3 does not occur.
        CalendarTime local = clock_.LocalFields(instant);
        ExpectFields(local, c.local.year, c.local.month, c.local.day, c.local.hour,
                     c.local.minute, c.local.second, 0);
        // The way back is unique because none of the local times falls in the autumn hour that
        // occurs twice.
        EXPECT_EQ(clock_.InstantOfLocalFields(local).tv_sec, instant.tv_sec);
    }

    timespec now = clock_.Now();
    EXPECT_LE(now.tv_sec - time(nullptr), 1);
    EXPECT_GE(clock_.UtcTime().year, 2020);
}

} // namespace
} // namespace platform

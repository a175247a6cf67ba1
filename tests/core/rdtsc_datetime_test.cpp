/*
 * Checks the conversion of counter values to date and time, the setting of the system clock from
 * them, and the sorting of timed samples. The fixture puts a virtual counter and a fake clock in
 * place of the real ones, so expected values can be worked out exactly. Time is a start in seconds
 * plus counter divided by frequency; with the counter at 5e9 and 1 GHz, that adds 5 s in the clock
 * tests.
 */
#include "core/rdtsc_datetime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/counter.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"

using core::MyRDTSC_DateTime;
using core::MyRDTSC_DateTime_Compare;
using core::MyTimeDate;

namespace {

using test_support::Calendar;

// The current counter and system clock replaced by the virtual counter
// (1 GHz) and the fake clock in a zone one hour east of Greenwich.
class RdtscDateTimeTest : public ::testing::Test {
protected:
    RdtscDateTimeTest() : counterScope(counter), clockScope(system)
    {
        system.SetLocalNow(Calendar(2009, 4, 26, 12, 34, 56, 789'000'000), 60);
    }

    platform::VirtualCounter counter{1'000'000'000, 5'000'000'000};
    platform::FakeSystemClock system;
    // Members are built in declaration order and destroyed in reverse, so both scopes must stay
    // below the counter and clock they are given.
    platform::ScopedCounter counterScope;
    platform::ScopedSystemClock clockScope;
};

TEST_F(RdtscDateTimeTest, TimeAtACounterValue)
{
    // Start 100 plus 5e9 counts at 1e9 per second gives 105.
    MyRDTSC_DateTime record(0, MyTimeDate(), 100, 1e9L, 0);
    MyTimeDate t = record.TimeAtCounter(5'000'000'000.0L);
    EXPECT_EQ(t.GetSeconds(), 105.0L);
    EXPECT_EQ(t.GetDecimals(), 3);
    EXPECT_EQ(record.GetCounterSeconds(), 5.0L);
    EXPECT_EQ(MyRDTSC_DateTime::ReadCounter(), 5e9L);

    // A record whose frequency was never set stays at its start.
    MyRDTSC_DateTime empty;
    EXPECT_EQ(empty.TimeAtCounter(1e9L).GetSeconds(), 0.0L);
}

TEST_F(RdtscDateTimeTest, SystemTimerTimeIsTakenToHundredths)
{
    MyTimeDate t = MyRDTSC_DateTime::GetSystemTimerTime();
    // The fake clock stands at 56.789 s and 56.78 is expected: the thousandths are cut off, since
    // rounding would give 56.79.
    EXPECT_NEAR(static_cast<double>(t.GetSeconds() -
                                    MyTimeDate(2009, 4, 26, 12, 34, 56.78L).GetSeconds()),
                0.0, 1e-9);
}

TEST_F(RdtscDateTimeTest, MeasuresTheCounterAgainstItsTimeBase)
{
    EXPECT_NEAR(static_cast<double>(MyRDTSC_DateTime::MeasureFrequency()), 1e9, 1e-3);
}

TEST_F(RdtscDateTimeTest, SetSystemTimerInOneCallAtFullResolution)
{
    // The counter clock: 2009-04-26 10:00:00.123456789 UT at the counter now
    // (5 s after the start); local time is one hour ahead.
    long double start = MyTimeDate(2009, 4, 26, 10, 0, 0.123456789L).GetSeconds() - 5;
    MyRDTSC_DateTime record(0, MyTimeDate(), start, 1e9L, 60);

    // The second argument selects the time and the third the date; with neither chosen the clock
    // is left alone.
    EXPECT_EQ(record.SetSystemTimer(60, 0, 0, 0).status, platform::ClockSetStatus::Skipped);
    EXPECT_TRUE(system.Records().empty());

    ASSERT_EQ(record.SetSystemTimer(60, 1, 1, 0.5L).status, platform::ClockSetStatus::Set);
    ASSERT_EQ(system.Records().size(), 1u);
    platform::CalendarTime utc = platform::UtcFields(system.Records()[0].utc);
    EXPECT_EQ(utc.day, 26);
    EXPECT_EQ(utc.hour, 10);
    EXPECT_EQ(utc.minute, 0);
    EXPECT_EQ(utc.second, 0);
    // The last argument is a correction in seconds: 0.123456789 + 0.5 = 0.623456789. The tolerance
    // of 1000 ns would expose a result cut to hundredths.
    EXPECT_NEAR(utc.nanosecond, 623'456'789, 1000);
}

TEST_F(RdtscDateTimeTest, SettingTheTimeAloneKeepsTheDateAndTheOtherWayRound)
{
    long double start = MyTimeDate(2010, 1, 2, 3, 4, 5.5L).GetSeconds() - 5;
    MyRDTSC_DateTime record(0, MyTimeDate(), start, 1e9L, 0);

    // With an offset of 0 the counter's 03:04:05.5 is taken as local time, while the date stays at
    // the fixture's 26 April 2009.
    ASSERT_TRUE(record.SetSystemTimer(0, 1, 0, 0).Ok());
    platform::CalendarTime local = system.LocalTime();
    EXPECT_EQ(local.year, 2009);
    EXPECT_EQ(local.day, 26);
    EXPECT_EQ(local.hour, 3);
    EXPECT_EQ(local.minute, 4);
    EXPECT_EQ(local.second, 5);

    // This builds on the call before: 03:04 must survive while the date moves to 2 January 2010.
    ASSERT_TRUE(record.SetSystemTimer(0, 0, 1, 0).Ok());
    local = system.LocalTime();
    EXPECT_EQ(local.year, 2010);
    EXPECT_EQ(local.month, 1);
    EXPECT_EQ(local.day, 2);
    EXPECT_EQ(local.hour, 3);
    EXPECT_EQ(local.minute, 4);
    EXPECT_EQ(system.Records().size(), 2u);

    system.RefuseWith("Operation not permitted");
    platform::ClockSetResult refused = record.SetSystemTimer(0, 1, 1, 0);
    EXPECT_EQ(refused.status, platform::ClockSetStatus::Refused);
    EXPECT_EQ(refused.error, "Operation not permitted");
}

TEST_F(RdtscDateTimeTest, SamplesSortByStart)
{
    std::vector<MyRDTSC_DateTime_Compare> samples(3);
    const long double starts[] = {3.0L, 1.0L, 2.0L};
    for (int i = 0; i < 3; ++i) {
        samples[i].SetStart(starts[i]);
        samples[i].SetIndex(i);
    }
    EXPECT_EQ(samples[0].GetVariance(), 0.0L);
    std::sort(samples.begin(), samples.end(), MyRDTSC_DateTime_Compare::StartLess);
    EXPECT_EQ(samples[0].GetStart(), 1.0L);
    EXPECT_EQ(samples[1].GetStart(), 2.0L);
    EXPECT_EQ(samples[2].GetStart(), 3.0L);
    // The index travels with its sample: the smallest start, 1.0, was stored at position 1.
    EXPECT_EQ(samples[0].GetIndex(), 1);

    MyRDTSC_DateTime_Compare sample;
    sample.SetTime(MyTimeDate(12.5L, 5));
    EXPECT_EQ(sample.GetTime().GetDecimals(), 5);
    sample.SetCounter(42);
    EXPECT_EQ(sample.GetCounter(), 42);
}

} // namespace

// GPS sample statistics: the estimators, suspect removal, the sample times
// taken from the sentences and the start estimate.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/my_time_date.h"
#include "timesync/gps_statistics.h"
#include "tests/timesync/nmea_sentence.h"

using timesync::CNMEAParser;
using timesync::GPS_TimeDate;

namespace {

// Checks how GPS samples become a frequency and a clock. AddSample takes a frequency, a counter
// reading and a parser, and stores a sample only if the parser holds a usable time. CalcFrequency
// then reduces the stored frequencies to one value, and CalcStart fits ResultClock to the sample
// times, called in that order here. The inputs are small or exact, so that nearly all results can
// be compared for equality.
constexpr auto Sentence = gps_test::NmeaSentence;

// The text must already be framed, and may be several sentences joined together. A new parser for
// each call keeps fields of an earlier sample from leaking into the next.
CNMEAParser Parsed(const std::string& text)
{
    CNMEAParser p;
    p.FeedBuffer(text.data(), static_cast<int>(text.size()));
    return p;
}

long double S2005(int y, int mo, int d, int h, int mi, long double s)
{
    return core::TimeUtility::SecondsSince2005(y, mo, d, h, mi, s);
}

} // namespace

TEST(GpsStatistics, Estimators)
{
    GPS_TimeDate st;
    // The plain mean would be 209.2. Pulling one value at each end in to its neighbour gives 11,
    // 11, 12, 13, 13, whose mean is 12.
    EXPECT_EQ(st.FrequencyWinsorizedMean({10, 11, 12, 13, 1000}, 40, false), 12.0L);
    // The input need not be sorted. With an even count the two middle values are averaged, here 2
    // and 3.
    EXPECT_EQ(GPS_TimeDate::FrequencyMedian({4, 1, 3, 2}), 2.5L);
    EXPECT_EQ(GPS_TimeDate::FrequencyMedian({5, 1, 3}), 3.0L);
    EXPECT_EQ(GPS_TimeDate::FrequencyMedian({}), 0.0L);
    EXPECT_EQ(st.FrequencyMean({}, false), 0.0L);
    EXPECT_EQ(st.FrequencyWinsorizedMean({}, 10, false), 0.0L);
    // Two values are never replaced; 100 % replaces all but the middle.
    EXPECT_EQ(st.FrequencyWinsorizedMean({1, 9}, 100, false), 5.0L);
    EXPECT_EQ(st.FrequencyWinsorizedMean({1, 2, 100}, 100, false), 2.0L);

    // The mean is 28 and the standard deviation 36, so the limit is 1.5 * 36 = 54. The value 100
    // is 72 away and goes, while the tens are 18 away and stay. A factor of 2 would put 100
    // exactly on the limit.
    std::vector<long double> v{10, 10, 10, 10, 100};
    st.RemoveSuspectFrequencies(v, 1.5L);
    EXPECT_EQ(v, (std::vector<long double>{10, 10, 10, 10}));
    std::vector<long double> same{7, 7, 7};
    st.RemoveSuspectFrequencies(same, 1.5L); // s = 0 removes nothing
    EXPECT_EQ(same.size(), 3u);

    // Without samples the deviation is -1, which keeps "unknown" apart from a true spread of 0.
    EXPECT_EQ(st.StdDevFrequency(), -1.0L);
    EXPECT_EQ(st.StdDevTime(), -1.0L);
}

TEST(GpsStatistics, SampleTimesFromSentences)
{
    // The expected time is read only when a sample is due; the other cases leave it 0.
    struct Case {
        const char* name;
        std::string text;
        bool sample;
        long double expected;
    };
    // The fraction in 120000.50 is dropped from the sample time. When GGA supplies the time, the
    // date is the default one, not the 311224 of the RMC beside it. Hour 99 makes the last case
    // unusable.
    const std::vector<Case> cases = {
        {"RMC with date", Sentence("GPRMC,120000.50,A,,,,,,,311224,,"), true,
         S2005(2024, 12, 31, 12, 0, 0)},
        {"RMC without date takes the default date",
         Sentence("GPRMC,120000,A,,,,,,,,,"), true, S2005(2025, 3, 4, 12, 0, 0)},
        {"RMC at midnight is a time", Sentence("GPRMC,000000,A,,,,,,,010125,,"), true,
         S2005(2025, 1, 1, 0, 0, 0)},
        {"GGA when RMC has none",
         Sentence("GPRMC,,V,,,,,,,311224,,") + Sentence("GPGGA,101010,,,,,0,,,,,,,,"), true,
         S2005(2025, 3, 4, 10, 10, 10)},
        {"GLL", Sentence("GPGLL,,,,,111111,A,A"), true, S2005(2025, 3, 4, 11, 11, 11)},
        {"ZDA with its date", Sentence("GPZDA,000000,02,01,2025,00,00"), true,
         S2005(2025, 1, 2, 0, 0, 0)},
        {"no time at all", Sentence("GPGSA,A,3,,,,,,,,,,,,,1,1,1"), false, 0},
        {"a bad time is no time", Sentence("GPRMC,996000,A,,,,,,,311224,,"), false, 0},
    };
    for (const Case& c : cases) {
        GPS_TimeDate st;
        st.SetDefaultDate(2025, 3, 4);
        EXPECT_EQ(st.AddSample(1e9L, 5e9L, Parsed(c.text), true), c.sample) << c.name;
        // A refused sentence must add to neither list. These checks stop the test on a mismatch,
        // so the index below is valid.
        ASSERT_EQ(st.Samples.size(), c.sample ? 1u : 0u) << c.name;
        ASSERT_EQ(st.Frequencies.size(), c.sample ? 1u : 0u) << c.name;
        if (c.sample) {
            EXPECT_EQ(st.Samples[0].GetTime().GetSeconds(), c.expected) << c.name;
        }
    }
}

TEST(GpsStatistics, TimeOnlySentencesRollTheDateAtMidnight)
{
    GPS_TimeDate st;
    st.SetDefaultDate(2024, 12, 31);
    // GGA has no date, so the day follows from this reference. 235959 is half a second after it;
    // 000000 on the default date would lie almost a day before it and therefore belongs to
    // 2025-01-01.
    st.SetReferenceTime(S2005(2024, 12, 31, 23, 59, 58.5L));
    for (const char* t : {"235959", "000000", "000001"})
        ASSERT_TRUE(st.AddSample(1e9L, 0, Parsed(Sentence(std::string("GPGGA,") + t + ",,,,,1,,,,,,,,")),
                                 true));
    EXPECT_EQ(st.Samples[0].GetTime().GetSeconds(), S2005(2024, 12, 31, 23, 59, 59));
    EXPECT_EQ(st.Samples[1].GetTime().GetSeconds(), S2005(2025, 1, 1, 0, 0, 0));
    EXPECT_EQ(st.Samples[2].GetTime().GetSeconds(), S2005(2025, 1, 1, 0, 0, 1));

    // The default date taken just before midnight, the first second just after.
    GPS_TimeDate late;
    late.SetDefaultDate(2024, 12, 31);
    late.SetReferenceTime(S2005(2024, 12, 31, 23, 59, 59.9L));
    ASSERT_TRUE(late.AddSample(1e9L, 0, Parsed(Sentence("GPGGA,000000,,,,,1,,,,,,,,")), true));
    EXPECT_EQ(late.Samples[0].GetTime().GetSeconds(), S2005(2025, 1, 1, 0, 0, 0));
}

TEST(GpsStatistics, ExactSamplesGiveExactFrequencyAndStart)
{
    // The samples agree perfectly, so the choice of method must make no difference, and suspect
    // removal has no spread to act on.
    for (int method : {0, 1, 2}) {
        GPS_TimeDate st;
        st.FrequencySettings.Method = method;
        st.TimeSettings.Method = method;
        st.TimeSettings.RemoveSuspects = true;
        st.FrequencySettings.RemoveSuspects = true;
        const long double f = 2.5e9L;
        const long double start = S2005(2025, 6, 1, 11, 59, 0);
        for (int i = 0; i < 8; ++i) {
            long double t = S2005(2025, 6, 1, 12, 0, i);
            char body[64];
            std::snprintf(body, sizeof body, "GPRMC,1200%02d,A,,,,,,,010625,,", i);
            // The counter reading is the time since start in ticks: the first sample, 60 s after
            // start, is at 60 * 2.5e9 = 1.5e11. Counter 0 therefore corresponds to start.
            ASSERT_TRUE(st.AddSample(f, (t - start) * f, Parsed(Sentence(body)), true));
        }
        EXPECT_EQ(st.CalcFrequency(), f) << method;
        ASSERT_TRUE(st.CalcStart());
        // The subtraction is done in long double before the cast, since the macro compares doubles
        // and the full seconds since 2005 would lose digits.
        EXPECT_NEAR(static_cast<double>(st.ResultClock.TimeAtCounter(0).GetSeconds() - start), 0,
                    1e-6)
            << method;
        EXPECT_NEAR(static_cast<double>(st.StdDevTime()), 0, 1e-6);
        EXPECT_EQ(st.StdDevFrequency(), 0.0L);
    }
}

TEST(GpsStatistics, StartEstimateWithoutSamplesLeavesTheClock)
{
    GPS_TimeDate st;
    // The frequency and zone are recognisable values, so a failed estimate that overwrote the
    // clock would show. The 0 that CalcFrequency returns must not reach it either.
    st.ResultClock = core::MyRDTSC_DateTime(0, core::MyTimeDate(5.0L, 3), 5.0L, 1e6L, 60);
    EXPECT_EQ(st.CalcFrequency(), 0.0L);
    EXPECT_FALSE(st.CalcStart());
    EXPECT_EQ(st.ResultClock.GetFrequency(), 1e6L);
    EXPECT_EQ(st.ResultClock.GetMinutesAheadUT(), 60);
}

TEST(GpsStatistics, TraceListsTheSteps)
{
    core::StringList trace;
    GPS_TimeDate st;
    // The statistics keep a pointer to the list, which is declared first and so outlives them.
    st.TraceList = &trace;
    st.FrequencySettings.Trace = true;
    st.FrequencySettings.RemoveSuspects = true;
    st.FrequencySettings.SigmaFactor = 1.5L;
    st.FrequencySettings.Method = 1;
    // Frequencies are filled directly, as CalcFrequency needs no samples. Removing 100 leaves four
    // tens, whose median is 10.
    st.Frequencies = {10, 10, 10, 10, 100};
    EXPECT_EQ(st.CalcFrequency(), 10.0L);
    EXPECT_GE(trace.IndexOf("removed 100"), 0);
    EXPECT_GE(trace.IndexOf(" Standard dev : 36"), 0);
    // The method and the result must be the last two lines, in this order, after the removal
    // steps.
    EXPECT_EQ(trace[trace.Count() - 2], " Calculated by Median: ");
    EXPECT_EQ(trace[trace.Count() - 1], " Frequency CPU set to: 10");
}

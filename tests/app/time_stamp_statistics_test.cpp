// The statistics of the line stamps: thresholds, texts, histogram pages.

#include <gtest/gtest.h>

#include <cmath>

#include "app/time_stamp_statistics.h"
#include "core/program_clock.h"
#include "platform/counter.h"
#include "platform/system_clock.h"

namespace {

// Checks the calculation behind the statistics command without a window: Stamps() writes regular
// line times, with one late if wanted, into the clock that input points to, and
// CalculateStandardDevation returns its texts and values as a result. The first message is the
// refusal or the summary, and histogram pages follow it. As input keeps pointing to the same
// clock, a test can change the stamps or single input fields and calculate again.
class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_unique<core::TimeDate>(counter, system);
        clock->SetStampCapacity(10000);
        clock->SetLineInterval(0.1);
        input.TimeDate2a = clock.get();
        input.KindOfImage = 1;
    }
    // n stamps 0.1 s apart; `late` makes stamp i that much later.
    void Stamps(int n, int lateIndex = -1, double late = 0)
    {
        // Moving one stamp changes two differences: 0.0201 s at index 50 makes the step into it
        // 0.1201 s and the step out of it 0.0799 s. The default index -1 matches no stamp.
        for (int i = 0; i < n; ++i) clock->LineStamps[size_t(i)] = 0.1 * i + (i == lateIndex ? late : 0.0);
        clock->StampCount = n;
    }

    // The clock is built from counter and system, so both are declared before it and destroyed
    // after it.
    platform::VirtualCounter counter{10'000'000, 1'000'000};
    platform::FakeSystemClock system;
    std::unique_ptr<core::TimeDate> clock;
    TTimeStampStatisticsInput input;
};

TEST_F(StatisticsTest, RefusesTooFewStampsAtBothChecks)
{
    struct Case {
        int n;
        const char* text;
    };
    for (const Case c : {Case{0, " No time stamp information saved "},
                         Case{19, " Not enough lines read, can not calculate"},
                         Case{20, " Not enough lines read, can not calculate"}}) {
        Stamps(c.n);
        const auto r = CalculateStandardDevation(input);
        ASSERT_EQ(r.Messages.size(), 1u) << c.n;
        EXPECT_EQ(r.Messages[0], c.text);
        EXPECT_FALSE(r.Edit2.has_value());
    }
    // The smallest count that is accepted: 21 stamps have 20 differences, and leaving out the
    // first 10 keeps 10.
    Stamps(21);
    const auto r = CalculateStandardDevation(input);
    ASSERT_TRUE(r.Edit2.has_value());
    EXPECT_EQ(r.Messages[0].rfind("  Calculatet from number of lines: 10 \n First line, regarded: 10 \n ", 0), 0u);
}

TEST_F(StatisticsTest, FirstRegardedLineGrowsWithTheCount)
{
    // The step lies between 90 and 91 stamps, where the first regarded line goes from 10 to 15.
    for (auto [n, f] : {std::pair{91, 15}, std::pair{191, 30}, std::pair{90, 10}}) {
        Stamps(n);
        const auto r = CalculateStandardDevation(input);
        EXPECT_NE(r.Messages[0].find("First line, regarded: " + std::to_string(f) + " \n"), std::string::npos) << n;
    }
}

TEST_F(StatisticsTest, SummaryValuesAndOneHistogramPage)
{
    input.UnitText = " ms";
    Stamps(100, 50, 0.0201);
    const auto r = CalculateStandardDevation(input);
    // 84 differences from index 15: one 20.1 ms long, the next 20.1 ms short.
    ASSERT_EQ(r.Messages.size(), 2u);
    const std::string& s = r.Messages[0];
    EXPECT_NE(s.find(" max deviation: "), std::string::npos);
    // 100 ms plus the 20.1 ms of delay; the shortest step is 100 - 20.1 = 79.9 ms.
    EXPECT_NE(s.find(" max read out time: 120.100"), std::string::npos) << s;
    EXPECT_NE(s.find(" ms  in line 50 \n min read out time: 79.9000"), std::string::npos) << s;
    const std::string& page = r.Messages[1];
    EXPECT_EQ(page.rfind(" number of errors  \n ", 0), 0u);
    // Bin 0 holds 82 deviations, bin 1 the two of 20.1 ms.
    EXPECT_NE(page.find(PadHistogramLabel("0") + " ms   " + PadHistogramCount("82") + "         " +
                        PadHistogramLabel("500") + " ms   " + PadHistogramCount("0") + " \n"),
              std::string::npos)
        << page;
    // Deviations count by size without sign, so the long and the short step share the bin that
    // starts at 20 ms.
    EXPECT_NE(page.find(PadHistogramLabel("20") + " ms   " + PadHistogramCount("2")), std::string::npos);
    // The long and the short step cancel in the mean, so only sigma lifts this value above 0.1.
    ASSERT_TRUE(r.Edit2.has_value());
    // Mean 0.1 s + 3 sigma, sigma = 20.1 ms x sqrt(2 / 84).
    EXPECT_EQ(r.Edit2->substr(0, 12), "0.1093044920") << *r.Edit2;
    // "0." and twelve decimals.
    EXPECT_EQ(r.Edit2->size(), 14u);
    EXPECT_DOUBLE_EQ(double(*r.TimePerLine), 0.1);
}

TEST_F(StatisticsTest, PagesFollowTheLargestDeviation)
{
    struct Case {
        double late;
        size_t boxes;
    };
    // The box count includes the summary, so 10 ms gives no histogram page and 3.5 s gives four.
    // 5.0 s gives no more than that, though the step after the late stamp is then -4.9 s.
    for (const Case c : {Case{0.010, 1}, Case{0.9, 2}, Case{1.5, 3}, Case{2.5, 4}, Case{3.5, 5}, Case{5.0, 5}}) {
        Stamps(100, 50, c.late);
        EXPECT_EQ(CalculateStandardDevation(input).Messages.size(), c.boxes) << c.late;
    }
}

TEST_F(StatisticsTest, PaddingAddsBlanksForTheBlanksAdded)
{
    EXPECT_EQ(PadHistogramLabel("0"), std::string(4 + 3, ' ') + "0");     // k 4: ceil(4 / 1.8) = 3
    // Five characters already fill the label, so no blanks are added.
    EXPECT_EQ(PadHistogramLabel("12345"), "12345");
    EXPECT_EQ(PadHistogramCount("7"), std::string(6 + 5, ' ') + "7");     // k 6: ceil(6 / 1.4) = 5
}

TEST_F(StatisticsTest, SpeckleLeavesOutEachFramesFirstStep)
{
    input.KindOfImage = 6;
    input.IsFastScan = 0;
    input.LinesPerFrame = 2;
    Stamps(40);
    auto r = CalculateStandardDevation(input);
    // Indexes 10 .. 38, every second one left out: 14 differences.
    EXPECT_EQ(r.Messages[0].rfind("  Calculatet from number of lines: 14 \n ", 0), 0u) << r.Messages[0];
    // With 0 lines per frame nothing is left out, and all 29 differences from 10 to 38 count.
    input.LinesPerFrame = 0;
    r = CalculateStandardDevation(input);
    EXPECT_EQ(r.Messages[0].rfind("  Calculatet from number of lines: 29 \n ", 0), 0u);
    // For this kind there is no text at all, not even a refusal, although the 40 stamps are still
    // there.
    input.KindOfImage = 4;
    EXPECT_TRUE(CalculateStandardDevation(input).Messages.empty());
}

} // namespace

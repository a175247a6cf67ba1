#include "timesync/sntp_offset_list.h"

#include <gtest/gtest.h>

#include <cmath>

using timesync::TOffsetList;

TEST(SntpOffsetList, BestOffsetByCountOfAnswers)
{
    struct Answer {
        long double offset, roundTrip, frequency;
    };
    struct Case {
        std::vector<Answer> answers;
        long double offset, frequency;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{{5, 9, 100}}, 5, 100},                        // one answer, however slow
        {{{1, 0.25L, 100}, {1.25L, 0.25L, 300}}, 1.125L, 200},  // two alike that agree: means
        {{{1, 0.1L, 100}, {2, 0.5L, 300}}, 0, 0},  // two that contradict: nothing
        {{{1, 0.5L, 10}, {2, 0.1L, 20}, {3, 0.2L, 30}}, 0, 0},  // no two agree: nothing
        {{{10, 0.25L, 1}, {-50, 0.0625L, 2}, {10.125L, 0.25L, 3}}, 10.0625L, 2},  // outlier left out
        {{{10, 0.25L, 1}, {10.125L, 0.25L, 3}, {10.0625L, 0.25L, 8}}, 10.0625L, 4},  // all agree: means
        // A slow answer agrees only because it knows little: it weighs next
        // to nothing beside a fast one (a 3.5 s round trip beside 0.2 ms).
        {{{0, 0.0002L, 100}, {1.75L, 3.5L, 300}}, 0, 100},
        {{{0, 0.0002L, 100}, {0.0001L, 0.0002L, 100}, {1.75L, 3.5L, 300}}, 0.00005L, 100},
        // Bounds of 1 and 3 half-widths: weights 9 to 1.
        {{{0, 2 - 0.001L, 100}, {1, 6 - 0.001L, 200}}, 0.1L, 110},
    };
    for (const Case& c : cases) {
        TOffsetList list;
        for (const Answer& a : c.answers) list.Add(a.offset, a.roundTrip, "host", a.frequency);
        list.CalcBestOffset();
        EXPECT_NEAR(static_cast<double>(list.GetOffset()), static_cast<double>(c.offset), 1e-6) << c.answers.size();
        EXPECT_NEAR(static_cast<double>(list.GetFrequency()), static_cast<double>(c.frequency), 1e-3)
            << c.answers.size();
    }
}

// The bound of an answer takes in what its server says of itself: a server
// far from its reference (root delay and dispersion) agrees more widely and
// weighs less; the clock is then known to the least bound of the answers
// taken.
TEST(SntpOffsetList, BoundsTakeInTheServersOwnDistance)
{
    TOffsetList list;
    list.Add(0, 0.0002L, "near", 0);
    list.Add(0.9L, 0.0002L, "far", 0);
    list.CalcBestOffset();
    EXPECT_FALSE(list.Decided());  // 0.9 s apart, each known to 0.1 ms

    list.Records[1]->RootDelay = 0.2L;
    list.Records[1]->RootDispersion = 0.8L;
    EXPECT_NEAR(static_cast<double>(list.Records[1]->Bound()), 0.9001, 1e-9);
    list.CalcBestOffset();
    ASSERT_TRUE(list.Decided());
    EXPECT_LT(std::fabs(static_cast<double>(list.GetOffset())), 1e-6);
    EXPECT_EQ(list.BestRecord()->Host, "near");
    EXPECT_NEAR(static_cast<double>(list.BestBound()), 0.0001, 1e-6);
}

TEST(SntpOffsetList, ScoresAreListedInScoreOrder)
{
    TOffsetList list;
    list.Add(1, 0.5L, "a.example", 0);
    list.Add(2, 0.1L, "b.example", 0);
    list.Add(3, 0.2L, "c.example", 0);
    std::vector<std::string> before;
    list.ShowInListBox(&before);
    EXPECT_EQ(before[0], "Offset 1.00000 RoundTrip 0.50000Sum1 0.00000Host a.example");
    list.CalcBestOffset();
    std::vector<std::string> lines;
    list.ShowInListBox(&lines);
    // No two of them agree within their round trips: the results say so.
    const std::string none = " disagrees: no group of the servers agrees beyond the round trips";
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Offset 2.00000 RoundTrip 0.10000Sum1 0.10000Host b.example" + none);
    EXPECT_EQ(lines[1], "Offset 3.00000 RoundTrip 0.20000Sum1 1.20000Host c.example" + none);
    EXPECT_EQ(lines[2], "Offset 1.00000 RoundTrip 0.50000Sum1 1.50000Host a.example" + none);
    // Nothing is taken.
    EXPECT_FALSE(list.Decided());
    EXPECT_EQ(list.GetOffset(), 0);
    EXPECT_EQ(list.BestRecord(), nullptr);

    list.Clear();
    list.Add(5, 0.5L, "a.example", 0);
    list.Add(5.25L, 0.5L, "b.example", 0);
    list.Add(900, 0.5L, "c.example", 0);
    list.CalcBestOffset();
    EXPECT_TRUE(list.Decided());
    EXPECT_EQ(list.AgreeingCount(), 2);
    lines.clear();
    list.ShowInListBox(&lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Offset 900.00000 RoundTrip 0.50000Sum1 895.25000Host c.example left out: "
                        "disagrees with the servers taken beyond the round trips");
    EXPECT_EQ(list.BestRecord()->Host, "b.example");
    list.Clear();
    EXPECT_NEAR(static_cast<double>(list.GetOffset()), 5.125, 1e-12);  // results stay until the next selection
    list.CalcBestOffset();
    EXPECT_EQ(list.GetOffset(), 0);
}

#include "timesync/sntp_offset_list.h"

#include <gtest/gtest.h>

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
        {{{1, 0.125L, 100}, {1.25L, 0.5L, 300}}, 1.125L, 200},  // two that agree: means
        {{{1, 0.1L, 100}, {2, 0.5L, 300}}, 0, 0},  // two that contradict: nothing
        {{{1, 0.5L, 10}, {2, 0.1L, 20}, {3, 0.2L, 30}}, 0, 0},  // no two agree: nothing
        {{{10, 0.125L, 1}, {-50, 0.0625L, 2}, {10.125L, 0.25L, 3}}, 10.0625L, 2},  // outlier left out
        {{{10, 0.125L, 1}, {10.125L, 0.25L, 3}, {10.0625L, 0, 8}}, 10.0625L, 4},  // all agree: means
    };
    for (const Case& c : cases) {
        TOffsetList list;
        for (const Answer& a : c.answers) list.Add(a.offset, a.roundTrip, "host", a.frequency);
        list.CalcBestOffset();
        EXPECT_EQ(list.GetOffset(), c.offset) << c.answers.size();
        EXPECT_EQ(list.GetFrequency(), c.frequency) << c.answers.size();
    }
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
    EXPECT_EQ(list.GetOffset(), 5.125L);  // results stay until the next selection
    list.CalcBestOffset();
    EXPECT_EQ(list.GetOffset(), 0);
}

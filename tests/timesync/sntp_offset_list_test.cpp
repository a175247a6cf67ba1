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
        {{{1, 0.1L, 100}, {2, 0.5L, 300}}, 1.5L, 200},  // two: means
        {{{1, 0.5L, 10}, {2, 0.1L, 20}, {3, 0.2L, 30}}, 2, 20},
        {{{10, 0.1L, 1}, {-50, 0.01L, 2}, {11, 0.3L, 3}}, 10, 1},  // outlier loses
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
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Offset 2.00000 RoundTrip 0.10000Sum1 0.10000Host b.example");
    EXPECT_EQ(lines[1], "Offset 3.00000 RoundTrip 0.20000Sum1 1.20000Host c.example");
    EXPECT_EQ(lines[2], "Offset 1.00000 RoundTrip 0.50000Sum1 1.50000Host a.example");
    list.Clear();
    EXPECT_EQ(list.GetOffset(), 2);  // results stay until the next selection
    list.CalcBestOffset();
    EXPECT_EQ(list.GetOffset(), 0);
}

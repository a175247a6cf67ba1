// The reference position's texts, list entries, planetarium files and the
// right ascension now.

#include "setup/ra_time.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/string_list.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "tests/test_support.h"

using namespace setup;

namespace {

// The digits after the point are a decimal fraction and not a count: .5 is 500 ms, .15 is 150 ms
// and .045 is 45 ms.
TEST(RaTimeTexts, TimeFractionsBecomeMilliseconds) {
    struct Case { const char* text; int h, m, s, ms; };
    const Case cases[] = {
        {"09:09:09.999", 9, 9, 9, 999},
        {"21:12:01.15", 21, 12, 1, 150},
        {"21:12:01.5", 21, 12, 1, 500},
        {"21:12:01", 21, 12, 1, 0},
        {"00:00:00.000", 0, 0, 0, 0},
        {"21:05:07.045", 21, 5, 7, 45},
    };
    for (const auto& c : cases) {
        TimeParts t;
        ASSERT_TRUE(ParseTimeHMS(c.text, t)) << c.text;
        EXPECT_EQ(t.hour, c.h) << c.text;
        EXPECT_EQ(t.minute, c.m) << c.text;
        EXPECT_EQ(t.second, c.s) << c.text;
        EXPECT_EQ(t.millisecond, c.ms) << c.text;
    }
    // Each part is filled with zeros to its full width; without them 45 ms would be written as .45
    // and read back as 450.
    EXPECT_EQ(FormatTimeHMS({9, 5, 7, 45}), "09:05:07.045");
    TimeParts t;
    // A one-digit hour, a letter among the seconds and a fraction without digits are each refused.
    EXPECT_FALSE(ParseTimeHMS("9:05:07", t));
    EXPECT_FALSE(ParseTimeHMS("09:05:0x", t));
    EXPECT_FALSE(ParseTimeHMS("09:05:07.a", t));
}

TEST(RaTimeTexts, DatesKeepTheirYearBothWays) {
    // Written with the year's last two digits and read back by the
    // program's one rule, so every date of 1960..2059 comes back unchanged.
    struct Case { int y, m, d; const char* text; };
    // 2059 and 1960 stand at the border of the rule: 59 is read as 2059 and 60 as 1960.
    const Case cases[] = {
        {2000, 1, 1, "01/01/00"}, {2001, 2, 3, "02/03/01"}, {1999, 12, 31, "12/31/99"},
        {2009, 12, 29, "12/29/09"}, {2049, 5, 6, "05/06/49"}, {2059, 1, 1, "01/01/59"},
        {1960, 1, 1, "01/01/60"}, {1989, 9, 9, "09/09/89"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateMDY({c.y, c.m, c.d}), c.text);
        DateParts d;
        ASSERT_TRUE(ParseDateMDY(c.text, d)) << c.text;
        EXPECT_EQ(d.year, c.y) << c.text;
        EXPECT_EQ(d.month, c.m) << c.text;
        EXPECT_EQ(d.day, c.d) << c.text;
    }
    // Stored by earlier versions with years since 1900.
    DateParts d;
    // Three digits are added to 1900 and bypass the two-digit rule: 1900 + 101 = 2001.
    ASSERT_TRUE(ParseDateMDY("01/01/100", d));
    EXPECT_EQ(d.year, 2000);
    ASSERT_TRUE(ParseDateMDY("02/03/101", d));
    EXPECT_EQ(d.year, 2001);
    // Month and day need two digits each; a shorter or non-numeric one is refused.
    EXPECT_FALSE(ParseDateMDY("1/1/09", d));
    EXPECT_FALSE(ParseDateMDY("ab/01/09", d));

    ASSERT_TRUE(ParseIsoDate("2004-02-10", d));
    EXPECT_EQ(d.year, 2004);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 10);
    // The ISO form is just as strict about its width: the month has to be 02.
    EXPECT_FALSE(ParseIsoDate("2004-2-10", d));
}

// The sign takes one of the three places before the point, so -5.8 becomes -05.8 and then gets
// zeros up to eleven characters. Longer whole parts push the point along, as in 1234.500000, and
// further decimals are dropped.
TEST(RaTimeList, NumbersAreElevenCharactersThatReadBack) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"12", "012.0000000"},       {"123.456789012", "123.4567890"},
        {"1234.5", "1234.500000"},   {"5.8", "005.8000000"},
        {"-5.8", "-05.8000000"},     {"0", "000.0000000"},
        {"-123.4", "-123.400000"},
    };
    for (const auto& c : cases) {
        const std::string s = NormalizeListNumber(c.in);
        EXPECT_EQ(s, c.out) << c.in;
        // The input is cut to eleven characters first because surplus digits are cut off, not
        // rounded: 123.456789012 is stored as 123.4567890.
        EXPECT_DOUBLE_EQ(std::stod(s), std::stod(std::string(c.in).substr(0, 11))) << c.in;
    }
    // The form earlier versions stored for a negative declination.
    EXPECT_EQ(RepairListNumber("0-5.8000000"), "-05.8000000");
    // Numbers already in the right form pass unchanged, so old and new entries can go through the
    // same repair.
    EXPECT_EQ(RepairListNumber("-05.8000000"), "-05.8000000");
    EXPECT_EQ(RepairListNumber("005.8000000"), "005.8000000");
}

TEST(RaTimeList, EntriesSplitAtTheFirstMarkers) {
    // The declination comes first in the entry although the right ascension does in most other
    // calls here; R, D, T, M and / then start the right ascension, date, time, minutes ahead of UT
    // and comment.
    const std::string entry =
        BuildListEntry("5.8", "123.456", {2004, 2, 10}, {0, 0, 0, 0}, "0", "position 1");
    EXPECT_EQ(entry, "005.8000000R123.4560000D2004-02-10T00:00:00.000M0/position 1");

    const std::string tricky =
        BuildListEntry("-5.8", "12", {2009, 12, 31}, {21, 5, 7, 45}, "60", "M31 R/D T/M");
    // The comment holds R, D, T, M and / itself. Splitting still works because the fields before
    // it are made of digits, signs, points, colons and dashes, so the first marker found is the
    // real one.
    auto e = SplitListEntry(tricky);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->declination, "-05.8000000");
    EXPECT_EQ(e->rightAscension, "012.0000000");
    EXPECT_EQ(e->isoDate, "2009-12-31");
    EXPECT_EQ(e->time, "21:05:07.045");
    EXPECT_EQ(e->minutesAheadUT, "60");
    EXPECT_EQ(e->comment, "M31 R/D T/M");

    auto old = SplitListEntry("0-5.8000000R123.4560000D2004-02-10T00:00:00.000M0/x");
    ASSERT_TRUE(old);
    // Without the repair std::stod would stop at the minus inside 0-5.8000000 and return 0.
    EXPECT_DOUBLE_EQ(std::stod(RepairListNumber(old->declination)), -5.8);

    EXPECT_FALSE(SplitListEntry("no markers here"));
    // The slash has to follow the M; here it stands before the R, so the entry is refused although
    // each marker occurs in it.
    EXPECT_FALSE(SplitListEntry("005.8/R123D2004-02-10T00:00:00.000M0"));
}

TEST(RaTimeList, ListFilesRoundTripWithCrLf) {
    const std::string folder = test_support::FreshOutputFolder("RaTimeList.Files");
    core::StringList list;
    list.Add(BuildListEntry("5.8", "123.456", {2004, 2, 10}, {0, 0, 0, 0}, "0", "position 1"));
    list.Add(BuildListEntry("-5.8", "10", {2009, 1, 1}, {1, 2, 3, 4}, "-60", "south"));
    ASSERT_TRUE(list.SaveToFile(folder + "ra_time.dat"));
    const std::string bytes = test_support::ReadBytes(folder + "ra_time.dat");
    // The line ends exist only in the file; the list read back has the same lines without them.
    // The offset may carry a sign, as in M-60.
    EXPECT_EQ(bytes,
              "005.8000000R123.4560000D2004-02-10T00:00:00.000M0/position 1\r\n"
              "-05.8000000R010.0000000D2009-01-01T01:02:03.004M-60/south\r\n");
    core::StringList back;
    ASSERT_TRUE(back.LoadFromFile(folder + "ra_time.dat"));
    EXPECT_EQ(back.Lines(), list.Lines());
}

TEST(PlanetariumExchange, SlewOutBytes) {
    struct Case { const char* ra; long double r; const char* dec; long double d; std::string bytes; };
    // Each number fills a field of nine bytes, its leading blanks depending on its size: 5.5 gets
    // three, 0.5 gets four and 123.456 one. What does not fit is cut, so 123.456789 ends as
    // 123.4567. The explicit length 9 is needed for texts with zero bytes, which would otherwise
    // end the literal early.
    const Case cases[] = {
        {"123.456", 123.456L, "5.5", 5.5L, std::string(" 123.456 ") + "   5.5   "},
        {"5.5", 5.5L, "5.5", 5.5L, std::string("   5.5   ") + "   5.5   "},
        {"0.5", 0.5L, "20", 20, std::string("    0.5  ") + std::string("  20    \0", 9)},
        {"123.456789", 123.456789L, "-5", -5, std::string(" 123.4567") + "    -5   "},
        // A right ascension of 0 gives the declination one blank less, and
        // a short text ends its field with zero bytes.
        {"0", 0, "5", 5, std::string("    0    ") + std::string("  5    \0\0", 9)},
    };
    for (const auto& c : cases) {
        // The declination text is given the right ascension as well, because a right ascension of
        // 0 changes its blanks.
        const std::string bytes = SlewOutBytes(SlewRaText(c.ra, c.r), SlewDecText(c.dec, c.d, c.r));
        EXPECT_EQ(bytes, c.bytes) << c.ra << " " << c.dec;
        // Two fields of nine bytes; the file writer relies on this size when it overwrites the
        // start of a file.
        EXPECT_EQ(bytes.size(), 18u);
    }
}

TEST(PlanetariumExchange, SlewFilesOnDisk) {
    const std::string folder = test_support::FreshOutputFolder("PlanetariumExchange.Files");
    // An existing file keeps what follows the first 18 bytes.
    std::string forty;
    // Changing letters make a shifted or shortened tail visible: byte 18, the first one to
    // survive, is an S.
    for (int i = 0; i < 40; ++i) forty += static_cast<char>('A' + i % 26);
    test_support::WriteBytes(folder + "slew_out.dat", forty);
    const std::string bytes = SlewOutBytes(SlewRaText("123.456", 123.456L), SlewDecText("5.5", 5.5L, 123.456L));
    ASSERT_TRUE(WriteSlewOutFile(folder + "slew_out.dat", bytes));
    EXPECT_EQ(test_support::ReadBytes(folder + "slew_out.dat"), bytes + forty.substr(18));
    // A missing one is created with the 18 bytes.
    ASSERT_TRUE(WriteSlewOutFile(folder + "new_slew_out.dat", bytes));
    EXPECT_EQ(test_support::ReadBytes(folder + "new_slew_out.dat"), bytes);
    // A missing folder is not created; the write reports failure instead.
    EXPECT_FALSE(WriteSlewOutFile(folder + "no/such/folder/slew_out.dat", bytes));

    struct Case { std::string file; const char* ra; const char* dec; };
    // In the first file the right ascension stands in the first 11 bytes, eight x are passed over
    // and the declination starts at byte 19 and ends at its zero byte, so zz is ignored. The
    // second file has only 12 bytes and so yields no declination.
    const Case cases[] = {
        {std::string("R 10.5     ") + "xxxxxxxx" + std::string("  -5.25\0zz", 10), "10.5", "-5.25"},
        {std::string("R\t10.5\r\n\0\0\0\0", 12), "10.5", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        test_support::WriteBytes(folder + "slew.dat", c.file);
        // Starting from "old" shows that both texts are cleared when the file has nothing for
        // them.
        std::string ra = "old", dec = "old";
        ASSERT_TRUE(ReadSlewFile(folder + "slew.dat", ra, dec));
        EXPECT_EQ(ra, c.ra);
        EXPECT_EQ(dec, c.dec);
    }
    std::string ra, dec;
    // Unlike an empty file, which is read successfully as two empty texts, a missing one is a
    // failure.
    EXPECT_FALSE(ReadSlewFile(folder + "missing.dat", ra, dec));

    // A folder that does not exist here (the Windows default) counts as none.
    EXPECT_EQ(GuideFolder(""), "");
    EXPECT_EQ(GuideFolder("c:\\Guide7"), "");
    // The result ends in exactly one slash, added here and left alone in the next line, so a file
    // name can be appended directly.
    EXPECT_EQ(GuideFolder(folder.substr(0, folder.size() - 1)), folder);
    EXPECT_EQ(GuideFolder(folder), folder);
}

// The notifier is declared before scoped, which holds on to it: members are built in this order
// and destroyed in reverse, so it outlives its user. Each test also starts with a fresh header.
class RaNowTest : public ::testing::Test {
protected:
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped{notifier};
    TFileInfo header;
};

TEST_F(RaNowTest, ReferenceMomentGivesReferenceAndBack) {
    RaReference ref{100.0L, "01/01/09", "00:00:00.000", 0.0L, 20.0L};
    // The reference holds its date before its time, but ComputeRANow takes the time first; both
    // are texts, so the compiler would not notice a swap.
    EXPECT_NEAR(static_cast<double>(ComputeRANow(header, ref, "00:00:00.00", "01/01/09", 0)), 100,
                1e-6);
    std::string time, date;
    // The way back: asking when 100 is reached from a reference of 100 has to give the reference
    // moment itself. The time comes back with two decimals, although the reference has three.
    header.GetDateTimeOfRA(100, 100, ref.time, ref.date, ref.time, ref.date, time, date, 0, 0);
    EXPECT_EQ(date, "01/01/09");
    EXPECT_EQ(time, "00:00:00.00");
}

TEST_F(RaNowTest, BothOffsetsAndTheSettingsDeclinationCount) {
    // The reference kept one hour ahead of UT, the clock two hours ahead:
    // the clock's 02:00 is 00:00 UT, the reference moment itself.
    RaReference ref{100.0L, "01/01/09", "01:00:00.000", 60.0L, 40.0L};
    // The clock's offset, 120, is passed as an argument, while the reference carries its own, 60.
    // Leaving either out would put the two moments an hour or more apart, about 15 degrees or
    // more.
    EXPECT_NEAR(static_cast<double>(ComputeRANow(header, ref, "02:00:00.00", "01/01/09", 120)),
                100, 1e-6);
    // One UT hour later the sky turned by about 15.04 degrees.
    const long double later = ComputeRANow(header, ref, "03:00:00.00", "01/01/09", 120);
    // From 00:00 to 01:00 UT. The sky turns 360 degrees in a sidereal day of about 23 h 56 min,
    // and the tolerance of 0.01 is narrow enough to tell 15.041 from the 15 of a solar day.
    EXPECT_NEAR(static_cast<double>(later), 100 + 15.041, 0.01);
    // The declination of the settings is the one precessed with, not the
    // header's unset 1000.
    EXPECT_NEAR(header.GetDeclination(), 40.0, 1e-9);
    // An unknown reference stays unknown.
    ref.rightAscension = 1000;
    // Checked against 750 and not for exactly 1000, since the turning of the sky may still be
    // added; a real right ascension stays within 360 and cannot reach that.
    EXPECT_GT(ComputeRANow(header, ref, "03:00:00.00", "01/01/09", 120), 750);
}

} // namespace

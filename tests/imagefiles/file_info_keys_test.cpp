// The header keys: the text each setter writes, what each getter makes of
// missing or odd values, dates, times and the line time.

#include "file_info_fixture.h"

namespace {

// Each key has its own fixed number of decimals, so 0.009 is written "0.0090". The declination is
// first rounded to 45.12345679 and then filled up with zeros to ten decimals.
TEST_F(FileInfoTest, SettersWriteTheKeysFixedFormats) {
    info.SetFocalLength(30);
    info.SetXPixelSize(0.009);
    info.SetEGain(2.3);
    info.SetTemperature(-20.123);
    info.SetAperture(12.5);
    info.SetResponseFactor(1);
    info.SetDeclination(45.123456789012);
    info.SetCROTA1(1.5L);
    info.SetExposure(5120);
    struct Case {
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"Focal_length", "30.000"},     {"X_pixel_size", "0.0090"},
        {"E_gain", "2.30"},             {"Temperature", "-20.12"},
        {"Aperture", "12.5000"},        {"Response_factor", "1.000"},
        {"Declination", "45.1234567900"}, {"Exposure", "5120"},
    };
    for (const auto& c : cases) EXPECT_EQ(info.GetValue(c.key), c.text) << c.key;
    // CROTA1 is kept in the separate list of FITS-only keys, with twelve decimals.
    EXPECT_EQ(info.FitsOnlyKeys().Values("CROTA1"), "1.500000000000");
    EXPECT_EQ(info.GetCROTA1(), 1.5);
}

TEST_F(FileInfoTest, RightAscensionIsNormalisedUnlessUnknown) {
    struct Case {
        double ra;
        const char* text;
    };
    // Whole turns are added or taken off until the value lies in the circle: 739 - 720 = 19 and
    // -370 + 720 = 350. 1000 is the mark for an unknown position and must pass unchanged; as an
    // angle it would turn into 280.
    const Case cases[] = {{-10, "350.0000000000"},  {370, "10.0000000000"},
                          {1000, "1000.0000000000"}, {739, "19.0000000000"},
                          {-370, "350.0000000000"}};
    for (const auto& c : cases) {
        info.SetRightAscension(c.ra);
        EXPECT_EQ(info.GetValue("Right_ascension"), c.text) << c.ra;
    }
    // SetValue stores the text as it is, so the getter has to normalise too: -90 + 360 = 270. An
    // empty key reads as the unknown mark 1000, not as position 0.
    info.SetValue("Right_ascension", "-90");
    EXPECT_EQ(info.GetRightAscension(), 270);
    info.SetValue("Right_ascension", "");
    EXPECT_EQ(info.GetRightAscension(), 1000);
    info.SetValue("Declination", "");
    EXPECT_EQ(info.GetDeclination(), 1000);
}

TEST_F(FileInfoTest, IntegerGettersFallBackOnOddValues) {
    struct Case {
        const char* key;
        const char* value;
        // A pointer to the getter lets one loop run over all keys.
        int (TFileInfo::*getter)() const;
        int expected;
    };
    // The fallback belongs to the key: 0, 99, 999, 99999 or 509. Blanks are not treated alike
    // either: Exposure accepts a leading blank but falls back on a trailing one, while Background
    // accepts both. "$64" is read as hexadecimal, 6 * 16 + 4 = 100.
    const Case cases[] = {
        {"Exposure", " 100", &TFileInfo::GetExposure, 100},
        {"Exposure", "100 ", &TFileInfo::GetExposure, 0},
        {"Exposure", "$64", &TFileInfo::GetExposure, 100},
        {"Background", "abc", &TFileInfo::GetBackground, 99},
        {"Background", " 150 ", &TFileInfo::GetBackground, 150},
        {"Range", "x", &TFileInfo::GetRange, 999},
        {"Height", "", &TFileInfo::GetHeight, 0},
        {"Sat_level", "", &TFileInfo::GetSatLevel, 99999},
        {"Track_time", "?", &TFileInfo::GetTrackTime, 99},
        {"Pedestal", "?", &TFileInfo::GetPedestal, 999},
        {"CCDHeight", "512 ", &TFileInfo::GetCCDHeight, 509},
        {"RampStart", "-", &TFileInfo::GetRampStart, 0},
    };
    for (const auto& c : cases) {
        info.SetValue(c.key, c.value);
        // The inner parentheses are needed, because a call binds tighter than the member pointer
        // operator.
        EXPECT_EQ((info.*c.getter)(), c.expected) << c.key << "=" << c.value;
    }
}

// Unlike the integer getters, these throw on text that is no number, so a caller has to expect
// HeaderNumberError. Whether an empty value throws depends on the key: Temperature does, Shiftime
// and CROTA2 give 0.
TEST_F(FileInfoTest, NumberGettersRaiseOnOddValuesButKnowTheirEmptyDefaults) {
    info.SetValue("Focal_length", "abc");
    EXPECT_THROW(info.GetFocalLength(), HeaderNumberError);
    info.SetValue("Temperature", "");
    EXPECT_THROW(info.GetTemperature(), HeaderNumberError);
    info.SetValue("Focal_length", " 29.5 ");
    EXPECT_EQ(info.GetFocalLength(), 29.5);
    info.SetValue("Shiftime", "");
    EXPECT_EQ(info.GetShiftime(), 0);
    EXPECT_EQ(info.GetCROTA2(), 0);
    // The decimal sign must be a point; a comma is not accepted.
    info.SetValue("Shiftime", "1,5");
    EXPECT_THROW(info.GetShiftime(), HeaderNumberError);
}

TEST_F(FileInfoTest, SettingAKeyFollowsTheListRules) {
    // Keys are matched without regard to case: the existing line is replaced in its place and
    // takes over the new spelling.
    info.SetValue("observer", "Me");
    EXPECT_EQ(info.Lines()[19], "observer=Me");
    info.SetValue("NewKey", "1");
    EXPECT_EQ(info.Lines()[info.Lines().Count() - 1], "NewKey=1");  // behind "End"
    // An empty value removes the whole line, which is why "End" is the last line again.
    info.SetValue("NewKey", "");
    EXPECT_EQ(info.GetValue("NewKey"), "");
    EXPECT_EQ(info.Lines()[info.Lines().Count() - 1], "End");
    // The value contains "=" itself, so a line is split at its first "=" only.
    EXPECT_EQ(info.GetValue("User_4"), "Y2KYear=2002");
}

TEST_F(FileInfoTest, LineTimeFromShiftimeOrTheNote) {
    EXPECT_DOUBLE_EQ(info.GetSecondsPerLine(), 0.17140030555676);
    // A Shiftime of zero counts as missing, and the number behind the phrase in the note is used
    // instead. With neither of them the line time is 0.
    info.SetValue("Shiftime", "0.0000000000");
    info.SetNote("Sekunden je Reihe 0.25");
    EXPECT_EQ(info.GetSecondsPerLine(), 0.25);
    info.SetNote("no line time");
    EXPECT_EQ(info.GetSecondsPerLine(), 0);

    // The setter writes both places: the note gets the short form of the number, Shiftime fourteen
    // decimals.
    info.SetSecondsPerLine(0.5);
    EXPECT_EQ(info.GetNote(), "Sekunden je Reihe 0.5");
    EXPECT_EQ(info.GetValue("Shiftime"), "0.50000000000000");

    // Shiftime is written only where the header has it.
    info.SetValue("Shiftime", "");
    info.SetSecondsPerLine(0.17140030555676);
    EXPECT_EQ(info.GetValue("Shiftime"), "");
    EXPECT_EQ(info.GetNote(), "Sekunden je Reihe 0.17140030555676");
}

// The date text is kept as given, and the full year goes into User_4. A three-digit year counts
// from 1900, so "100" means 2000; of the two-digit years, 59 gives 2059 and 60 gives 1960.
TEST_F(FileInfoTest, DateKeepsTheFourDigitYear) {
    struct Case {
        const char* date;
        const char* year;
    };
    const Case cases[] = {{"12/06/01", "Y2KYear=2001"},  {"12/06/99", "Y2KYear=1999"},
                          {"06/15/100", "Y2KYear=2000"}, {"06/15/00", "Y2KYear=2000"},
                          {"06/15/59", "Y2KYear=2059"},  {"06/15/60", "Y2KYear=1960"}};
    for (const auto& c : cases) {
        info.SetDate(c.date);
        EXPECT_EQ(info.GetDate(), c.date);
        EXPECT_EQ(info.GetUser4(), c.year) << c.date;
    }
    EXPECT_TRUE(notifier.Texts().empty());
    // Without leading zeros the date cannot be read: this is reported, and the year noted is 2000,
    // not 2001.
    info.SetDate("1/6/01");
    EXPECT_EQ(info.GetUser4(), "Y2KYear=2000");
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{" Error reading Date "});

    // User_4 is rewritten when it holds a year note; other text in it is left alone.
    info.SetUser4("camera 2");
    info.SetDate("12/06/01");
    EXPECT_EQ(info.GetUser4(), "camera 2");
}

TEST_F(FileInfoTest, TimeNotesTheOffsetFromUT) {
    info.SetTime("20:00:00");
    EXPECT_EQ(info.GetUser2(), "-");
    // The offset is noted when the time is set and is not applied to it: Time stays 21:00:00.
    info.SetMinutesAheadUT(60);
    info.SetTime("21:00:00");
    EXPECT_EQ(info.GetTime(), "21:00:00");
    EXPECT_EQ(info.GetUser2(), "MinutesAheadUT=60.0000");
}

TEST_F(FileInfoTest, TimeObsSetsTimeRoundedWithinTheDay) {
    struct Case {
        const char* obs;
        const char* time;
    };
    // Time is TIME_OBS rounded to whole seconds, with halves going up and carrying into minutes
    // and hours. 23:59:59.80 would round to 24:00:00 and need the next date, so it stays at
    // 23:59:59 and the date is not touched.
    const Case cases[] = {{"21:12:01.50", "21:12:02"}, {"21:12:01.49", "21:12:01"},
                          {"21:59:59.50", "22:00:00"}, {"23:59:59.80", "23:59:59"},
                          {"23:59:59.75", "23:59:59"}, {"00:00:00.00", "00:00:00"}};
    for (const auto& c : cases) {
        info.SetTimeObs(c.obs);
        EXPECT_EQ(info.GetTimeObs(), c.obs);
        EXPECT_EQ(info.GetTime(), c.time) << c.obs;
        EXPECT_EQ(info.GetDate(), "12/06/01");
    }
    info.SetValue("TIME_OBS", "");
    EXPECT_EQ(info.GetTimeObs(), "00:00:00.00");
}

TEST_F(FileInfoTest, FitsDatesAndBack) {
    struct Case {
        const char* sbig;
        const char* fits;
    };
    // Year 2000 is written "00" and read back as 2000 by the one rule of
    // the program: below 60 is 20yy.
    const Case roundTrip[] = {{"12/06/01", "2001-12-06"}, {"04/26/49", "2049-04-26"},
                              {"04/26/59", "2059-04-26"}, {"04/26/60", "1960-04-26"},
                              {"06/15/00", "2000-06-15"}, {"04/26/09", "2009-04-26"},
                              {"12/31/99", "1999-12-31"}};
    for (const auto& c : roundTrip) {
        EXPECT_EQ(SbigDateToFitsDate(c.sbig), c.fits) << c.sbig;
        EXPECT_EQ(FitsDateToSbigDate(c.fits), c.sbig) << c.fits;
    }
    EXPECT_EQ(SbigDateToFitsDate("06/15/100"), "2000-06-15");
    // A date that is already in the header's own form passes through unchanged.
    EXPECT_EQ(FitsDateToSbigDate("12/06/01"), "12/06/01");
    EXPECT_THROW(SbigDateToFitsDate("ab/06/01"), HeaderNumberError);
    EXPECT_EQ(FitsDateToSbigDate("garbage"), "01/01/00");
    // Exactly one message is expected, so it comes from the unreadable text; the date that throws
    // above is not reported as well.
    EXPECT_EQ(notifier.Texts(),
              std::vector<std::string>{" Can not find DATE-OBS, set it to 2000-01-01 "});
}

} // namespace

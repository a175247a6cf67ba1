// SBIG header to FITS keywords and back, with the world coordinates and
// the two number formatters of the FITS header.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/sbig_fits_conversion.h"
#include "imagefiles/world_coordinates.h"
#include "platform/notifier.h"
#include "tests/test_support.h"

namespace {

// In these rows the number of decimals equals the length of the shortest text of the value, sign
// and point included, with two as the least: 1000 has four characters and gives 1000.0000, -20 has
// three and gives -20.000, 381.5 has five and gives 381.50000.
TEST(FormatFitsNumberTest, GivesFixedTextsOfAtMost18Characters) {
    struct Case {
        long double value;
        const char* text;
    } cases[] = {
        {32768, "32768.00000"},       {1, "1.00"},      {2000, "2000.0000"},
        {0, "0.00"},                  {-20, "-20.000"}, {0.17140030555676L, "0.1714003055567600"},
        {381.5, "381.50000"},           {1000, "1000.0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFitsNumber(c.value), c.text) << c.text;
    EXPECT_LE(FormatFitsNumber(-0.000123456789012345L).size(), 18u);
}

TEST(FormatSexagesimalTest, GivesThreeFieldsAndATrailingBlank) {
    // The fraction is carried down in steps of 60: 0.5 becomes 30 minutes and 0 seconds. For
    // -12.25 the sign stands on the first field and the minutes stay positive.
    EXPECT_EQ(FormatSexagesimal(5.5), " 5 30  0.000 ");
    EXPECT_EQ(FormatSexagesimal(-12.25), "-12 15  0.000 ");
    EXPECT_EQ(FormatSexagesimal(10.0 + 5.0 / 60 + 30.5 / 3600), "10  5 30.500 ");
    // The mark for an unknown place, 1000, is formatted like any number and widens the first
    // field. It is for the caller to leave such a card out, as SbigToFits does.
    EXPECT_EQ(FormatSexagesimal(1000), "1000  0  0.000 ");
}

TEST(TCxxTest, ComputeWcsTakesTheLineScaleFromTheDriftOrThePixelHeight) {
    TCxx cxx;
    // Pixel sizes are in millimetres and the focal length is in inches, hence the 25.4 further
    // down. Height comes before width in this call, which is easy to swap.
    cxx.SetGeometry(0.009, 0.009, 40, 2865, 765);
    cxx.SetPointing(0.17140030555676L, 150.25, 30);
    cxx.ComputeWcs();
    // The reference pixel is the image centre: half the width 765, then half the height 2865.
    EXPECT_EQ(cxx.CRPIX1, 382.5L);
    EXPECT_EQ(cxx.CRPIX2, 1432.5L);
    EXPECT_EQ(cxx.CRVAL1, 150.25L);
    EXPECT_EQ(cxx.CRVAL2, 30.0L);
    EXPECT_EQ(cxx.CTYPE1, "RA---CAR");
    EXPECT_EQ(cxx.CTYPE2, "DEC--CAR");
    EXPECT_EQ(cxx.CROTA1, 90.0L);
    // The sky turns 15.04108444 degrees an hour, and the cosine shortens that path away from the
    // equator. For 0.1714 s a line at 30 degrees this gives about 0.00062 degrees a line.
    const long double drift = 0.17140030555676L / 3600 * 15.04108444L * std::cos(30 * cxx.pi / 180);
    EXPECT_NEAR(static_cast<double>(cxx.CDELT1), static_cast<double>(drift), 1e-15);
    EXPECT_GT(cxx.CDELT1, 0);
    const long double size = 0.009;  // as the header gives it, a double
    const long double pixel = -(2 * std::atan(size * 0.5L / (40 * 25.4L)) * 180 / cxx.pi);
    // The comparison is exact, so even a formula that is equal on paper but rounds in another
    // order may differ in the last bits. The value is about -0.000507 degrees.
    EXPECT_EQ(cxx.CDELT2, pixel);

    // Unknown declination or no line time: the pixel height, negative.
    for (auto [lineTime, dec] : {std::pair{0.1L, 1000.0L}, std::pair{0.0L, 30.0L}}) {
        // The object is used again on purpose: the positive drift scale of the earlier call must
        // be replaced and not kept when the drift can no longer be computed.
        cxx.SetPointing(lineTime, 150.25, dec);
        cxx.ComputeWcs();
        EXPECT_EQ(cxx.CDELT1, pixel);
    }
}

TEST(TCxxTest, ComputeCentreGivesTheReferenceValuesForTheProgramsHeaders) {
    TCxx cxx;
    cxx.SetGeometry(0.009, 0.009, 40, 2865, 765);
    cxx.SetAll("RA---CAR", "DEC--CAR", 150.25, 30, 382.5, 1432.5, 0.000621, -0.000507, 90, 90);
    // The reference pixel given above is the centre of a 765 x 2865 image, so the centre must come
    // out as CRVAL1 and CRVAL2 without any shift.
    cxx.ComputeCentre();
    EXPECT_EQ(cxx.Declination, 30.0L);
    EXPECT_EQ(cxx.RightAscension, 150.25L);
    // A new object has no line time: it comes from CDELT1.
    EXPECT_NEAR(static_cast<double>(cxx.LineTime),
                static_cast<double>(cxx.DegreesToSeconds(0.000621, 30)), 1e-12);
    // The two conversions must undo each other: 0.000621 degrees at declination 30 are about
    // 0.1716 s, and those seconds give the same degrees back.
    EXPECT_NEAR(static_cast<double>(cxx.SecondsToDegrees(cxx.LineTime, 30)), 0.000621, 1e-15);
    // Near the pole one line time is almost no drift.
    EXPECT_LT(std::fabs(static_cast<double>(cxx.SecondsToDegrees(1, 90))), 1e-12);
}

class FitsConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        // With the flag set, messages would go to the error list, and the checks on the notifier
        // would miss them.
        core::InterpreterActive = 0;
    }

    // A drift scan with every value known.
    static void FillDriftScan(TFileInfo& h) {
        h.SetCameraModel("ST-9");
        h.SetKindImg("ZivorOrod");
        h.SetWidth(765);
        h.SetHeight(4);
        // The header date is month/day/year with two digits each; the FITS side writes it as
        // 2009-04-26.
        h.SetDate("04/26/09");
        h.SetTimeObs("21:12:01.15");
        // The exposure is held twice, in hundredths of a second and in seconds, so 12000 and 120
        // must be changed together.
        h.SetExposure(12000);
        h.SetExposureSeconds(120);
        h.SetNumberExposures(1);
        h.SetEachExposure(12000);
        h.SetFocalLength(40);
        h.SetAperture(100);
        h.SetResponseFactor(1.5);
        h.SetTemperature(-20.5);
        h.SetXPixelSize(0.009);
        h.SetYPixelSize(0.009);
        h.SetPedestal(100);
        h.SetEGain(2.3);
        h.SetTrackTime(5);
        h.SetSatLevel(65535);
        h.SetFilter("R");
        h.SetObserver("O'Brien");
        h.SetHistory("R");
        h.SetBackground(200);
        h.SetRange(1000);
        h.SetSecondsPerLine(0.17140030555676);
        h.SetDeclination(30.5);
        h.SetRightAscension(157.5);
        h.SetObject("M 42");
        h.SetTelescope("C14");
        h.SetCROTA1(90);
        h.SetCROTA2(90);
        h.SetComment6("sixth");
        h.SetUser1("Tarvelo_2.33");
        h.SetUser2("second user");
        h.SetUser3("third user");
        h.SetUser4("Y2KYear=2009");
        h.SetAnOtherNote("another note");
        h.SetCCDHeight(512);
        h.SetRampStart(512);
        h.SetRampEnd(512);
    }

    // The keyword list has to be filled by SbigToFits first, because the size of the file is taken
    // from its NAXIS cards.
    std::string WriteFits(const std::string& name) {
        const std::string path = folder + name;
        // The reserved header space, then the pixel rows the cards promise.
        const long long pixels = std::atoll(fits.KeyList.Values("NAXIS1").c_str()) *
                                 std::atoll(fits.KeyList.Values("NAXIS2").c_str());
        // For 765 x 4 pixels this makes 5760 + 2 * 3060 = 11880 bytes. The cast comes before the
        // sum so that the size is computed unsigned.
        test_support::WriteBytes(path, std::string(5760 + 2 * static_cast<std::size_t>(pixels), '\0'));
        // An ASSERT would not compile here, since it returns without a value and this helper gives
        // back the path. A failed save is recorded and the test goes on.
        EXPECT_EQ(fits.SaveFileInfo(path), 0);
        return path;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < fits.KeyList.Count(); ++i) names.push_back(fits.KeyList.Names(i));
        return names;
    }
    // The index tells an absent keyword from one that is present with an empty value. It looks at
    // the fixture's own list; tests with a local TFitsFileInfo need their own check.
    bool Has(const std::string& name) const { return fits.KeyList.IndexOfName(name) >= 0; }

    platform::RecordingNotifier notifier;
    // Members are built in this order and destroyed in reverse, so the recorder exists before it
    // is put in place and outlives its use. The header objects below come later and already report
    // to it.
    platform::ScopedNotifier scoped{notifier};
    std::string folder;
    TFileInfo info;
    TFitsFileInfo fits;
    TCxx cxx;
};

TEST_F(FitsConversionTest, AFullDriftScanGivesEveryKeywordInOrder) {
    FillDriftScan(info);
    // This value has no keyword of its own and travels as text in COMMENT8.
    info.SetMinutesAheadUT(-60);

    ASSERT_EQ(SbigToFits(info, fits, cxx), 0);
    const std::vector<std::string> expected = {
        "SIMPLE",   "BITPIX",   "NAXIS",    "NAXIS1",   "NAXIS2",   "BZERO",    "BSCALE",
        "OBJECT",   "DATE",     "DATE-OBS", "TIME-OBS", "COMMENTA", "COMMENTB", "INSTRUME",
        "TELESCOP", "OBSERVER", "ORIGIN",   "EXPTIME",  "EXPOSURE", "COMMENTC", "SNAPSHOT",
        "EACHSNAP", "PIXWIDTH", "PIXHEIGH", "CCD-TEMP", "RESPONSE", "GAIN",     "FOCALLEN",
        "FL",       "APERTURE", "FILTER",   "BACKGRND", "RANGE",    "HISTORY1", "PEDESTAL",
        "TRAKTIME", "DATAMAX",  "DRIFTSCN", "SHIFTIME", "DECLINAT", "RIGHTACE", "CTYPE1",
        "CTYPE2",   "CRVAL1",   "CRVAL2",   "CRPIX1",   "CRPIX2",   "CDELT1",   "CDELT2",
        "CROTA1",   "CROTA2",   "EQUINOX",  "COMMENTD", "COMMENTE", "COMMENTF", "COMMENTG",
        "COMMENTH", "COMMENTI", "OBJCTRA",  "OBJCTDEC", "KINDIMG",  "CCDHEIGH", "RAMPSTAR",
        "RAMPEND",  "COMMENT1", "COMMENT2", "COMMENT3", "COMMENT4", "COMMENT5", "COMMENT6",
        "COMMENT7", "COMMENT8", "END"};
    // The whole list is compared, so a card that is added, lost, doubled or moved shows up here.
    EXPECT_EQ(Names(), expected);
    const auto& k = fits.KeyList;
    EXPECT_EQ(k.Values("SIMPLE"), "T");
    // FITS has no unsigned 16-bit type. The pixels are stored signed, and this offset brings them
    // back to 0 to 65535.
    EXPECT_EQ(k.Values("BZERO"), "32768.00000");
    EXPECT_EQ(k.Values("DATE"), "2009-04-26");
    EXPECT_EQ(k.Values("DATE-OBS"), "2009-04-26T21:12:01.15");
    EXPECT_EQ(k.Values("TIME-OBS"), "21:12:01.15");
    EXPECT_EQ(k.Values("COMMENTB"), ",   was read out from the CCD");
    EXPECT_EQ(k.Values("INSTRUME"), "SBIG ST-9");
    EXPECT_EQ(k.Values("EXPTIME"), "120.000");
    // FL is the focal length in millimetres, 40 inches * 25.4 = 1016, while FOCALLEN is a separate
    // card.
    EXPECT_EQ(k.Values("FL"), "1016.0000");
    // Track_time is multiplied by 100 on the way out, so 5 becomes 500, and the way back has to
    // divide again.
    EXPECT_EQ(k.Values("TRAKTIME"), "500");
    EXPECT_EQ(k.Values("DRIFTSCN"), "+Y");
    EXPECT_EQ(k.Values("CRPIX1"), "382.50000");
    EXPECT_EQ(k.Values("CROTA1"), "90.00");
    EXPECT_EQ(k.Values("EQUINOX"), "2000.0000");
    // Right ascension is written in hours: 157.5 degrees / 15 = 10.5, which is 10 h 30 m. The
    // declination stays in degrees, so 30.5 gives 30 30.
    EXPECT_EQ(k.Values("OBJCTRA"), "10 30  0.000 ");
    EXPECT_EQ(k.Values("OBJCTDEC"), "30 30  0.000 ");
    EXPECT_EQ(k.Values("COMMENT8"), "MinutesAheadUT=-60.0000");
    EXPECT_EQ(k.Values("END"), " ");
    // The signs differ because the scales have different sources: the drift of one line time is
    // positive, the pixel size enters negative.
    EXPECT_GT(std::stod(k.Values("CDELT1")), 0);
    EXPECT_LT(std::stod(k.Values("CDELT2")), 0);
}

TEST_F(FitsConversionTest, TheHeadersOwnKindOfImageDecidesTheConditionalCards) {
    struct Case {
        const char* kind;
        double crota1;
        // The rotation notes need both the kind ZivorOrod and an angle of 90; 80 and 100 lose them
        // although the kind is the same. Standard and SubArray have none of the four groups, and
        // the remaining kinds lack RAMPEND and the rotation notes.
        bool explained, shiftime, rampEnd, rotation;
    } cases[] = {
        {"ZivorOrod", 90, true, true, true, true},
        {"ZivorOrod", 80, true, true, true, false},
        {"ZivorOrod", 100, true, true, true, false},
        {"Part_TDI", 90, true, true, false, false},
        {"Standard", 90, false, false, false, false},
        {"SubArray", 90, false, false, false, false},
        {"FastScan", 90, true, true, false, false},
        {"Speckle", 90, true, true, false, false},
        {"SubFrame", 90, true, true, false, false},
    };
    for (const auto& c : cases) {
        TFileInfo h;
        FillDriftScan(h);
        h.SetKindImg(c.kind);
        h.SetCROTA1(c.crota1);
        // A new list for each case, since cards from the case before could otherwise pass for
        // cards of this one.
        TFitsFileInfo f;
        ASSERT_EQ(SbigToFits(h, f, cxx), 0);
        const auto has = [&](const char* name) { return f.KeyList.IndexOfName(name) >= 0; };
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.crota1));
        EXPECT_EQ(has("COMMENTA"), c.explained);
        EXPECT_EQ(has("COMMENTC"), c.explained);
        // One column stands for SHIFTIME, DRIFTSCN and RAMPSTAR, which come and go together, while
        // RAMPEND has its own condition.
        EXPECT_EQ(has("SHIFTIME"), c.shiftime);
        EXPECT_EQ(has("DRIFTSCN"), c.shiftime);
        EXPECT_EQ(has("RAMPSTAR"), c.shiftime);
        EXPECT_EQ(has("RAMPEND"), c.rampEnd);
        EXPECT_EQ(has("COMMENTD"), c.rotation);
        EXPECT_EQ(has("COMMENTI"), c.rotation);
    }
}

TEST_F(FitsConversionTest, UnknownValuesLeaveTheirKeywordsOut) {
    info.SetTemperature(-999);
    info.SetExposure(0);
    info.SetObserver("");
    info.SetFilter("");

    ASSERT_EQ(SbigToFits(info, fits, cxx), 0);
    EXPECT_FALSE(Has("CCD-TEMP"));
    EXPECT_FALSE(Has("OBSERVER"));
    EXPECT_FALSE(Has("FILTER"));
    // The focal length was not set here: it is still the -999 of a new header, and both cards made
    // from it must stay out.
    EXPECT_FALSE(Has("FOCALLEN"));
    EXPECT_FALSE(Has("FL"));
    // An exposure of zero is a known value, unlike -999, so its card is written.
    EXPECT_EQ(fits.KeyList.Values("EXPTIME"), "0.00");
}

// An unknown right ascension or declination (the header's 1000) is never
// written as a place on the sky: the cards that state it are left out, the
// world-coordinate set (axes, reference values and pixels, scales,
// rotations) stands whole or not at all, and reading the file back gives
// the unknown mark again.
TEST_F(FitsConversionTest, AnUnknownPlaceLeavesItsWorldCoordinateCardsOut) {
    // The last row guards the edges: a right ascension of 0 is a real place and must not be taken
    // for a missing one, and at -89.5 degrees the cosine is small but positive, so CDELT1 is still
    // above zero.
    struct Case {
        double ra, dec;
        bool raCards, decCards;
    } cases[] = {
        {157.5, 30.5, true, true},
        {1000, 30.5, false, true},
        {157.5, 1000, true, false},
        {1000, 1000, false, false},
        {0, -89.5, true, true},
    };
    const char* worldCoordinates[] = {"CTYPE1", "CTYPE2", "CRVAL1", "CRVAL2", "CRPIX1",
                                      "CRPIX2", "CDELT1", "CDELT2", "CROTA1", "CROTA2"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ra) + " " + std::to_string(c.dec));
        TFileInfo h;
        FillDriftScan(h);
        h.SetRightAscension(c.ra);
        h.SetDeclination(c.dec);
        // A header converted before with both known: its cards go when
        // the place becomes unknown.
        TFileInfo known;
        FillDriftScan(known);
        TFitsFileInfo f;
        ASSERT_EQ(SbigToFits(known, f, cxx), 0);
        // The second conversion goes into the list the first one filled, so leaving a card
        // unwritten is not enough; an old one has to be deleted.
        ASSERT_EQ(SbigToFits(h, f, cxx), 0);
        const auto has = [&](const char* name) { return f.KeyList.IndexOfName(name) >= 0; };
        for (const char* name : {"RIGHTACE", "OBJCTRA"}) EXPECT_EQ(has(name), c.raCards) << name;
        for (const char* name : {"DECLINAT", "OBJCTDEC"}) EXPECT_EQ(has(name), c.decCards) << name;
        const bool place = c.raCards && c.decCards;
        for (const char* name : worldCoordinates) EXPECT_EQ(has(name), place) << name;
        // Exact equality works because 157.5, 30.5 and -89.5 have exact forms both in decimal text
        // and in binary.
        if (c.raCards) EXPECT_EQ(std::stod(f.KeyList.Values("RIGHTACE")), c.ra);
        if (c.decCards) EXPECT_EQ(std::stod(f.KeyList.Values("DECLINAT")), c.dec);
        if (place) {
            EXPECT_EQ(std::stod(f.KeyList.Values("CRVAL1")), c.ra);
            EXPECT_EQ(std::stod(f.KeyList.Values("CRVAL2")), c.dec);
            // The lines step by the sky drift of one line time.
            EXPECT_GT(std::stod(f.KeyList.Values("CDELT1")), 0);
        }

        TFileInfo back;
        TCxx backCxx;
        ASSERT_EQ(FitsToSbig(f, backCxx, back), 0);
        // A missing card leaves the 1000 that a new header starts with, so an unknown place stays
        // unknown after the round.
        EXPECT_EQ(back.GetRightAscension(), c.raCards ? c.ra : 1000);
        EXPECT_EQ(back.GetDeclination(), c.decCards ? c.dec : 1000);
        // The line time can also be derived from CDELT1, but that card is absent in three of the
        // rows. It has to come back from SHIFTIME there.
        EXPECT_EQ(back.GetValue("Shiftime"), h.GetValue("Shiftime"));
    }
}

// The keys of a header survive the way to a FITS file and back.
TEST_F(FitsConversionTest, RoundTripKeepsTheHeaderKeys) {
    FillDriftScan(info);
    info.SetComment6("");  // an empty note before a later one
    ASSERT_EQ(SbigToFits(info, fits, cxx), 0);
    const std::string path = WriteFits("round.fit");

    TFitsFileInfo readFits;
    // The cards are read into a new object, so each value checked below has passed through the
    // bytes of the file and not just through memory.
    ASSERT_EQ(readFits.LoadFileInfo(path), 0);
    EXPECT_EQ(readFits.GetHeaderSize(), 5760);
    TFileInfo back;
    TCxx backCxx;
    ASSERT_EQ(FitsToSbig(readFits, backCxx, back), 0);

    const char* sameKeys[] = {"Width", "Height", "Date", "TIME_OBS", "Observer", "X_pixel_size",
                              "Y_pixel_size", "Temperature", "Focal_length", "Aperture",
                              "Filter", "Background", "Range", "History", "Pedestal",
                              "Sat_level", "Track_time", "Shiftime", "KindImg", "CCDHeight",
                              "RampStart", "RampEnd", "Right_ascension", "Declination",
                              "Exposure", "Each_exposure", "Number_exposures", "E_gain",
                              "Response_factor", "User_1", "User_2", "User_3", "User_4",
                              "An_other_note", "Note"};
    // The values are compared as text, so a number must return with the same digits and format,
    // not merely with an equal value.
    for (const char* key : sameKeys) EXPECT_EQ(back.GetValue(key), info.GetValue(key)) << key;
    EXPECT_EQ(back.GetTrackTime(), 5);
    // An empty note must come back empty and must not take over the text of the one behind it.
    EXPECT_EQ(back.GetComment6(), "");
    EXPECT_EQ(back.GetObject(), "M 42");
    EXPECT_EQ(back.GetTelescope(), "C14");
    EXPECT_EQ(back.GetCameraModel(), "ST-9");
    EXPECT_EQ(back.GetExposureSeconds(), 120);
    EXPECT_DOUBLE_EQ(back.GetCROTA1(), 90);
    EXPECT_TRUE(notifier.Texts().empty());

    // A second round keeps Track_time where it is.
    TFitsFileInfo again;
    ASSERT_EQ(SbigToFits(back, again, backCxx), 0);
    // If the way back did not divide by 100, the second round would give 50000.
    EXPECT_EQ(again.KeyList.Values("TRAKTIME"), "500");
}

TEST_F(FitsConversionTest, AFailedReadLeavesTheCurrentHeaderAsItWas) {
    // The current image's header, read from its own file.
    FillDriftScan(info);
    ASSERT_EQ(SbigToFits(info, fits, cxx), 0);
    const std::string own = WriteFits("own.fit");
    TFileInfo current;
    ASSERT_EQ(current.ReadFileInfo(own), 0);
    const std::vector<std::string> lines = current.Lines().Lines();
    // The FITS part is kept beside the header lines and has to survive a failed read as well:
    // BZERO is the offset added to the stored pixels, so a foreign value would shift the whole
    // current image.
    const double bzero = current.FitsFileInfo.BZERO;

    // A FITS card is exactly 80 characters without a line end, so the blanks decide where the next
    // card begins.
    auto card = [](std::string text) {
        text.resize(80, ' ');
        return text;
    };
    // A float image without BZERO, a 16-bit one with a bad number, and a
    // file that only carries the name of a FITS file.
    std::string floats = card("SIMPLE  =                    T") + card("BITPIX  =                  -32") +
                         card("NAXIS   =                    2") + card("NAXIS1  =                 4000") +
                         card("NAXIS2  =                 3000") + card("END");
    std::string badNumber = card("SIMPLE  =                    T") + card("BITPIX  =                   16") +
                            card("NAXIS   =                    2") + card("NAXIS1  =                 4000") +
                            card("NAXIS2  =                 3000") + card("DATE-OBS= '2020-01-02T03:04:05'") +
                            card("PIXWIDTH= 'wide'") + card("END");
    // A FITS header fills whole blocks of 2880 bytes, 36 cards, and is padded with blanks. The few
    // cards above take up just the start of one.
    floats.resize(2880, ' ');
    badNumber.resize(2880, ' ');
    test_support::WriteBytes(folder + "floats.fit", floats);
    test_support::WriteBytes(folder + "bad.fit", badNumber);
    // There are 120 blocks here and no END card in them, so the search for the end of the header
    // has to give up by itself.
    test_support::WriteBytes(folder + "pixels.fit", std::string(120 * 2880, 'x'));

    // The three reads share one object, so damage left by one of them would also show in the
    // checks of the next.
    for (const char* name : {"floats.fit", "bad.fit", "pixels.fit"}) {
        EXPECT_EQ(current.ReadFileInfo(folder + name), -1) << name;
        EXPECT_EQ(current.GetFileName(), own) << name;
        EXPECT_EQ(current.Lines().Lines(), lines) << name;
        EXPECT_EQ(current.FitsFileInfo.BZERO, bzero) << name;
    }
}

TEST_F(FitsConversionTest, ForeignHeadersGiveTimeExposureAndInstrument) {
    fits.KeyList.SetText(
        "SIMPLE=T\nBITPIX=16\nNAXIS=2\nNAXIS1=10\nNAXIS2=20\n"
        "DATE-OBS=2009-04-26T21:12:01\nEXPTIME=120/ note\nINSTRUME=Other Camera\nEND=");
    // There is no TIME-OBS card; the part of DATE-OBS behind the T has to give the time. The
    // exposure is read up to the slash, and 120 s become 12000 hundredths.
    ASSERT_EQ(FitsToSbig(fits, cxx, info), 0);
    EXPECT_EQ(info.GetDate(), "04/26/09");
    EXPECT_EQ(info.GetTimeObs(), "21:12:01");
    EXPECT_EQ(info.GetExposure(), 12000);
    EXPECT_EQ(info.GetExposureSeconds(), 120);
    // Without a card for the single exposure, the whole exposure is taken for it.
    EXPECT_EQ(info.GetEachExposure(), 12000);
    EXPECT_EQ(info.GetCameraModel(), "xxx");
    EXPECT_EQ(info.GetInstrument(), "Other Camera");
    // These angles come from the conversion itself, since the list has no CROTA cards. They differ
    // from the exact 90 on which the rotation notes depend.
    EXPECT_DOUBLE_EQ(info.GetCROTA1(), 90.009);
    EXPECT_DOUBLE_EQ(info.GetCROTA2(), 90.009);
    EXPECT_TRUE(notifier.Texts().empty());

    // The same note as some writers quote it inside the value.
    TFileInfo quoted;
    fits.KeyList.SetValue("EXPTIME", "'120/ note'");
    ASSERT_EQ(FitsToSbig(fits, cxx, quoted), 0);
    EXPECT_EQ(quoted.GetExposure(), 12000);

    // Written again, the foreign instrument keeps its own name.
    fits.State = 3;
    ASSERT_EQ(SbigToFits(info, fits, cxx), 0);
    // The name must come from the stored instrument and not be built from the model, which would
    // give "SBIG xxx".
    EXPECT_EQ(fits.KeyList.Values("INSTRUME"), "Other Camera");
}

TEST_F(FitsConversionTest, MissingDateAndTimeAreSetWithTheirMessages) {
    fits.KeyList.SetText("NAXIS1=10\nNAXIS2=20\nEND=");
    // A missing date or time is not an error: each gets a fixed value and its own message, and the
    // result is still 0. A missing NAXIS1, in contrast, ends the conversion.
    ASSERT_EQ(FitsToSbig(fits, cxx, info), 0);
    EXPECT_EQ(info.GetDate(), "01/01/00");
    EXPECT_EQ(info.GetValue("TIME_OBS"), "00:00:00");
    EXPECT_EQ(notifier.Texts(),
              (std::vector<std::string>{" Can not find DATE-OBS , set it to 2000-01-01 ",
                                        " Can not find TIME-OBS , set it to 00:00:00 "}));
}

TEST_F(FitsConversionTest, ABadNumberEndsTheConversionWithAnError) {
    fits.KeyList.SetText("NAXIS1=10\nNAXIS2=20\nDATE-OBS=2009-04-26\nTIME-OBS=01:00:00\n"
                         "PIXWIDTH=wide\nEND=");
    EXPECT_EQ(FitsToSbig(fits, cxx, info), -1);
    // The width was taken over before the bad card was met, so a failed FitsToSbig leaves a partly
    // changed header. A caller that must keep the old one, as ReadFileInfo does, has to protect
    // it.
    EXPECT_EQ(info.GetWidth(), 10);
    ASSERT_EQ(notifier.Texts().size(), 1u);
    // The message has to name the keyword, since the result -1 alone does not tell which card was
    // bad.
    EXPECT_NE(notifier.Texts()[0].find("PIXWIDTH"), std::string::npos);
    // The header stays usable: every key it needs is there.
    EXPECT_EQ(info.GetKindImg(), "AnImage");

    notifier.Clear();
    fits.KeyList.SetText("NAXIS2=20\nEND=");
    EXPECT_EQ(FitsToSbig(fits, cxx, info), -1);
    // The call to at throws when no message was recorded, where plain indexing into an empty
    // vector would be undefined.
    EXPECT_NE(notifier.Texts().at(0).find("NAXIS1"), std::string::npos);
}

} // namespace

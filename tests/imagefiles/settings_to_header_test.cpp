// The settings of an image carried into its header.

#include "core/settings.h"
#include "file_info_fixture.h"
#include "imagefiles/settings_to_header.h"

namespace {

// Checks how CopyToFileInfo carries a setting into an image header. SetUp fills one setting for a
// drift scan, and each test alters the few fields its rule depends on, copies again and reads the
// header back. The kind of image decides which fields supply exposure, height, note and shift
// time; the right ascension depends on its chosen source as well. The same setting, and mostly the
// same header, is reused within a test, so values changed earlier still hold in later steps.
class SettingsToHeader : public FileInfoTest {
protected:
    void SetUp() override {
        // The base class has to set up first, as it prepares the header the tests copy into.
        FileInfoTest::SetUp();
        setting = std::make_unique<TSetting>();
        TSetting& s = *setting;
        // Kind 1 is the drift scan, which the tests that don't set a kind rely on.
        s.KindOfImage = 1;
        s.BinnedCCDRows = 512;
        s.BinnedDumpExtra = 4;
        s.NumberOfLines_AreRead_FirstLines = 600;
        s.NumberOfLines_AreRead = 1000;
        s.SecPerLine = 0.1;
        s.StoreFirstLines = 1;
        s.ReadLastLines = 0;
        s.NrOfLinesStored = 3000;
        s.ReadoutRows = 512;
        s.ExposureTimeStandardImage_Is = 12.5L;
        s.NumberOfLines_AreRead_Standard = 510;
        s.ExposureTimePerSubArray = 0.03L;
        s.NumberOfLines_AreRead_SubArray = 100;
        s.ReadOutTimeSpeckle = 0.25L;
        s.NumberOfLinesReadSpeckle = 200;
        s.FocalLength = 750;
        s.Aperture = 12.5;
        s.PlanetaryModePixelLength = 765;
        s.CCDTempIs = -20.123;
        s.Observer = "Obs";
        s.CameraNumber = "Cam1";
        s.Filter = "R";
        s.ReadOutMode = 1;
        s.ANote = "A note";
        s.Declination = 20;
        s.Telescope = "Scope";
        s.Object = "M31";
        s.Comment6 = "c6";
        s.MinutesAheadUT = 60;
        s.Rota = 1.5;
        s.RA_From = 0;
        s.RA_Stare = 42;
        s.PixelWidthMicrons = 9;
        s.PixelHeightMicrons = 9;
    }

    std::unique_ptr<TSetting> setting;
};

TEST_F(SettingsToHeader, DriftScanExposureAndRamps) {
    ASSERT_EQ(CopyToFileInfo(*setting, info), 1);
    // Exposure is in hundredths of a second: a star crosses 512 rows at 0.1 s each, which is 51.2
    // s or 5120.
    EXPECT_EQ(info.GetExposure(), 5120);
    EXPECT_NEAR(static_cast<double>(info.GetExposureSeconds()), 51.2, 1e-12);
    // The start ramp is the 512 rows plus the 4 extra dumped ones; the 600 first lines read are
    // enough to cover it.
    EXPECT_EQ(info.GetRampStart(), 516);
    EXPECT_EQ(info.GetRampEnd(), 0);
    EXPECT_EQ(info.GetKindImg(), "ZivorOrod");
    EXPECT_EQ(info.GetCCDHeight(), 512);
    EXPECT_EQ(info.GetHeight(), 3000);
    EXPECT_EQ(info.GetEachExposure(), 5120);
    // In a drift scan Note holds the seconds per line, so the user's own note goes to AnOtherNote,
    // checked further down.
    EXPECT_EQ(info.GetNote(), "Sekunden je Reihe 0.1");
    EXPECT_EQ(info.GetValue("Shiftime"), "0.10000000000000");
    // The setting has millimetres and the header inches: 750 / 25.4 = 29.528. The aperture is
    // carried over unconverted.
    EXPECT_EQ(info.GetValue("Focal_length"), "29.528");
    EXPECT_EQ(info.GetValue("Aperture"), "12.5000");
    EXPECT_EQ(info.GetValue("Width"), "765");
    EXPECT_EQ(info.GetValue("Temperature"), "-20.12");
    // Microns become millimetres, so 9 is stored as 0.0090.
    EXPECT_EQ(info.GetValue("X_pixel_size"), "0.0090");
    EXPECT_EQ(info.GetUser4(), "Cam1");
    EXPECT_EQ(info.GetValue("Readout_mode"), "1");
    EXPECT_EQ(info.GetAnOtherNote(), "A note");
    EXPECT_EQ(info.GetValue("Declination"), "20.0000000000");
    EXPECT_EQ(info.GetObject(), "M31");
    EXPECT_EQ(info.GetTelescope(), "Scope");
    EXPECT_EQ(info.GetComment6(), "c6");
    EXPECT_EQ(info.GetCROTA2(), 1.5);
    EXPECT_EQ(info.GetMinutesAheadUT(), 60);
    EXPECT_EQ(info.GetValue("Right_ascension"), "1000.0000000000");  // RA_From 0: unchanged
}

TEST_F(SettingsToHeader, DriftScanWithFewFirstLines) {
    setting->NumberOfLines_AreRead_FirstLines = 300;
    CopyToFileInfo(*setting, info);
    // With fewer first lines than the full ramp, only those lines less the 4 dumped ones count:
    // (300 - 4) * 0.1 s = 29.6 s. The ramp is then the 300 lines themselves.
    EXPECT_EQ(info.GetExposure(), 2960);
    EXPECT_EQ(info.GetRampStart(), 300);

    setting->NumberOfLines_AreRead_FirstLines = 2;
    CopyToFileInfo(*setting, info);
    // 2 lines are fewer than the 4 dumped, so the exposure stops at 0 instead of going negative.
    EXPECT_EQ(info.GetExposure(), 0);
    EXPECT_EQ(info.GetExposureSeconds(), 0);

    // If the first lines are not stored, the image has no start ramp, however many were read.
    setting->StoreFirstLines = 0;
    CopyToFileInfo(*setting, info);
    EXPECT_EQ(info.GetRampStart(), 0);
}

// With 600 first lines the end ramp is what was read beyond them, 1000 - 600 = 400, and 0 rather
// than -100 when only 500 were read. With 300 it is 1000 + 512 - 4 = 1508. Without reading the
// last lines it is 0.
TEST_F(SettingsToHeader, EndRampRules) {
    struct Case {
        int readLast, read, first, rampEnd;
    };
    // With first lines below R + X the second rule gives A + R - X.
    const Case cases[] = {{1, 1000, 600, 400}, {1, 1000, 300, 1508}, {1, 500, 600, 0},
                          {0, 1000, 300, 0}};
    for (const auto& c : cases) {
        setting->ReadLastLines = c.readLast;
        setting->NumberOfLines_AreRead = c.read;
        setting->NumberOfLines_AreRead_FirstLines = c.first;
        CopyToFileInfo(*setting, info);
        EXPECT_EQ(info.GetRampEnd(), c.rampEnd) << c.readLast << " " << c.read << " " << c.first;
    }
}

TEST_F(SettingsToHeader, EachKindOfImage) {
    struct Case {
        int kind;
        const char* kindImg;
        int exposure;
        double seconds;
        int height;
        const char* shiftime;
    };
    // Speckle and FastScan both take height and shift time from the speckle fields, but only
    // FastScan exposes for that time, 0.25 s; Speckle uses the subarray's 0.03 s. Kind 8 gets a
    // general name and numbers that SetUp does not supply, and its exposure of 9 is not its
    // seconds in hundredths.
    const Case cases[] = {
        {2, "DarkLine", 5120, 51.2, 1, "0.10000000000000"},
        {3, "FlatLine", 5120, 51.2, 1, "0.10000000000000"},
        {4, "Standard", 1250, 12.5, 510, "(unchanged)"},
        {5, "SubArray", 3, 0.03, 100, "(unchanged)"},
        {6, "Speckle", 3, 0.03, 200, "0.25000000000000"},
        {7, "FastScan", 25, 0.25, 200, "0.25000000000000"},
        {10, "Part_TDI", 5120, 51.2, 3000, "0.10000000000000"},
        {11, "SubFrame", 3, 0.03, 3000, "0.00000000000000"},
        {8, "AnImage", 9, 9.99999, 2865, "9.99999000000000"},
    };
    for (const auto& c : cases) {
        // A new header for each kind, so that "(unchanged)" means the value a header starts with
        // and not one left by the kind before.
        TFileInfo header;
        setting->KindOfImage = c.kind;
        ASSERT_EQ(CopyToFileInfo(*setting, header), 1);
        EXPECT_EQ(header.GetKindImg(), c.kindImg) << c.kind;
        EXPECT_EQ(header.GetExposure(), c.exposure) << c.kind;
        EXPECT_NEAR(static_cast<double>(header.GetExposureSeconds()), c.seconds, 1e-9) << c.kind;
        EXPECT_EQ(header.GetHeight(), c.height) << c.kind;
        if (std::string(c.shiftime) == "(unchanged)") {
            // Without a seconds per line text to store, Note itself takes the user's note.
            EXPECT_EQ(header.GetNote(), "A note") << c.kind;
            EXPECT_EQ(header.GetValue("Shiftime"), "0.17140030555676") << c.kind;
        } else {
            EXPECT_EQ(header.GetValue("Shiftime"), c.shiftime) << c.kind;
        }
    }
}

TEST_F(SettingsToHeader, RightAscensionBySource) {
    setting->RightAscensionBegin = 100;
    setting->RATime = "21:12:01.15";
    setting->RADate = "12/06/01";
    // Date and time equal the reference moment, so no time difference enters the drift scan result
    // at the end.
    info.SetDate("12/06/01");
    info.SetTimeObs("21:12:01.15");
    info.SetValue("Declination", "20");

    // Source 3 takes the stare position even for a drift scan.
    setting->RA_From = 3;
    CopyToFileInfo(*setting, info);
    EXPECT_EQ(info.GetRightAscension(), 42);

    // Automatic: a standard image takes the stare position ...
    setting->RA_From = 2;
    setting->KindOfImage = 4;
    // Clears the 42 from the step above, which would otherwise pass the next check without any
    // copy.
    info.SetRightAscension(0);
    CopyToFileInfo(*setting, info);
    EXPECT_EQ(info.GetRightAscension(), 42);

    // ... a drift scan computes it from the reference: at the reference
    // moment the middle line lies (H - C) / 2 lines after it.
    setting->KindOfImage = 1;
    CopyToFileInfo(*setting, info);
    // 1244 lines at 0.1 s are 124.4 s; as hours times the sky's turn of about 15.04 degrees per
    // hour that is about 0.52 degrees, so roughly 100.52 is expected.
    const double drift = (3000 - 512) / 2.0 * 0.1 / 3600 * 15.04108444;
    EXPECT_NEAR(info.GetRightAscension(), 100 + drift, 1e-6);
}

} // namespace

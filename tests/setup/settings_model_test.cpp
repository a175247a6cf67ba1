// The settings window's model: the recompute of the derived values, the
// couplings of its edits, the script setters and the faults they used to
// have (zero divisors, line counts outside their type).

#include "tests/setup/settings_model_fixture.h"

#include <cmath>
#include <functional>
#include <limits>

#include "core/number_format.h"
#include "core/settings_keys.h"

namespace setup_test {
namespace {

using Model = SettingsModelTest;

TEST_F(Model, PixelScaleAndLineTimeFollowOpticsAndDeclination)
{
    PlainOptics();
    const double atEquator = model->CalcSecPerLine();
    EXPECT_NEAR(main->PixelScaleVertical, 2.47518, 5e-6);
    EXPECT_NEAR(atEquator, 0.164561, 5e-7);
    EXPECT_NEAR(main->SecPerLineAtEquator, 0.164561, 5e-7);
    EXPECT_EQ(main->ReadoutRows, 510);
    EXPECT_EQ(main->ReadoutColumns, 765);
    EXPECT_EQ(model->Display.Edit9, "510");
    EXPECT_EQ(model->Display.Label52, core::FormatFixed(0, 12, 8));

    // The header takes the line time, the declination and the camera values.
    EXPECT_NEAR(header->GetSecondsPerLine(), atEquator, 1e-12);
    EXPECT_EQ(header->GetNote(), "Sekunden je Reihe " + core::FormatGeneral(main->SecPerLine));
    EXPECT_EQ(header->GetBackground(), 200);
    EXPECT_EQ(header->GetRange(), 1000);
    EXPECT_NEAR(header->GetEGain(), 2.8, 1e-9);

    ASSERT_TRUE(model->SetDeclinationAndCalcSecPerLine(60));
    EXPECT_NEAR(main->SecPerLine, 2 * atEquator, 1e-9);
    EXPECT_NEAR(header->GetDeclination(), 60, 1e-12);
}

// Every settings key's text, and the radios and displays a trial must
// leave as they were.
std::string Everything(TSetting& s, const TSettingsModel& m, const TFileInfo& header)
{
    std::string all;
    for (const TSettingKey& key : SettingKeys)
        all += std::string(key.key) + "=" + s.GetKeyText(key.key) + "\n";
    const TBinningRadios& r = m.Radios;
    for (const TRadioState* radio : {&r.Bin1, &r.Bin2, &r.Bin3, &r.Bin9, &r.OnChip, &r.OffChip, &r.Vertical,
                                     &r.ImagingCCD, &r.TrackingCCD})
        all += radio->Checked ? "x" : "-";
    for (const TRadioState& radio : r.Mode)
        all += radio.Checked ? "x" : "-";
    return all + r.Edit5 + " " + m.Display.Edit1 + " " + m.Display.Edit6 + " " +
           core::FormatPlain(header.GetSecondsPerLine()) + " " + header.GetNote();
}

// What a script command would set besides is what the command then sets:
// the line time after a setter or a radio command is found by running the
// very command on a trial, which changes nothing; the command layer checks
// it against the line time's range before the command runs.
TEST_F(Model, TheDerivedLineTimeIsWhatTheCommandSetsAndAskingChangesNothing)
{
    struct Case {
        const char* what;
        std::function<void(TSettingsModel&)> change;
    };
    const Case cases[] = {
        {"focal length 0.001 mm", [](TSettingsModel& m) { m.SetFocalLengthAndCalcSecPerLine(0.001L); }},
        {"focal length 1e6 mm", [](TSettingsModel& m) { m.SetFocalLengthAndCalcSecPerLine(1e6L); }},
        {"declination 89.9", [](TSettingsModel& m) { m.SetDeclinationAndCalcSecPerLine(89.9L); }},
        {"declination -45", [](TSettingsModel& m) { m.SetDeclinationAndCalcSecPerLine(-45); }},
        {"rate 500", [](TSettingsModel& m) { m.SetSideralRate(500); }},
        {"rate 0.0001", [](TSettingsModel& m) { m.SetSideralRate(0.0001L); }},
        {"1 x 1", [](TSettingsModel& m) { m.Set1Binning(); }},
        {"3 x 3", [](TSettingsModel& m) { m.Set3Binning(); }},
        {"9 x 9", [](TSettingsModel& m) { m.Set9Binning(); }},
        {"off chip", [](TSettingsModel& m) { m.SetOffChipBinning(); }},
        {"vertical", [](TSettingsModel& m) { m.SetVerticalBinning(); }},
        {"vertical height 4", [](TSettingsModel& m) { m.SetVerticalBinningHeight(4); }},
        {"tracking CCD", [](TSettingsModel& m) { m.SetTrackingCCD(); }},
    };
    for (const Case& c : cases) {
        PlainOptics();
        main->ReadOutMode = 4;  // vertical 2 x 3: the binning height counts
        main->VerticalBinning = 3;
        model->ApplyCameraRules();
        model->CalcSecPerLine();
        const std::string before = Everything(*main, *model, *header);
        const auto derived = model->LineTimeAfter(c.change);
        ASSERT_TRUE(derived) << c.what;
        EXPECT_EQ(Everything(*main, *model, *header), before) << c.what;
        c.change(*model);
        EXPECT_NE(Everything(*main, *model, *header), before) << c.what << " changed nothing";
        EXPECT_EQ(*derived, static_cast<long double>(main->SecPerLine)) << c.what;
    }
    // The lines of a time: what the time setter stores.
    PlainOptics();
    main->SelectedLines_Time = 2;
    model->CalcSecPerLine();
    const long double lines = model->LinesForTime(3600);
    ASSERT_TRUE(model->SetTimeWholeImage(3600));
    EXPECT_EQ(lines, static_cast<long double>(main->NumberOfLinesToRead));
    // A fixed line time is set by no focal length; asking changes nothing.
    main->SelectedSecPerLineFixed = 1;
    const double fixed = main->SecPerLine;
    EXPECT_FALSE(model->LineTimeAfter([](TSettingsModel& m) { m.SetFocalLengthAndCalcSecPerLine(1); }));
    EXPECT_EQ(main->SecPerLine, fixed);
}

TEST_F(Model, AFixedLineTimeStaysButTheTimesFollowIt)
{
    PlainOptics();
    main->SelectedLines_Time = 1;
    main->NumberOfLinesToRead = 1000;
    model->CalcSecPerLine();
    const double fixedTime = main->SecPerLine;
    const std::string edit1 = model->Display.Edit1;

    notifier.QueueAnswer(platform::IDYES);
    EXPECT_TRUE(model->FixedClicked(true));
    EXPECT_TRUE(model->Display.CheckBox5Yellow);
    model->FocalLengthMmTyped(1500.0);
    EXPECT_EQ(main->SecPerLine, fixedTime);
    EXPECT_EQ(model->Display.Edit1, edit1);

    ASSERT_TRUE(model->SetSecPerLine(0.5L));
    EXPECT_EQ(main->SecPerLine, 0.5);
    EXPECT_EQ(model->Display.Edit14, "500");
    EXPECT_EQ(model->Display.Edit11, core::FormatFixed(main->BinnedCCDRows * 0.5L, 10, 2));

    // Answering No leaves the line time computed.
    notifier.QueueAnswer(platform::IDNO);
    EXPECT_FALSE(model->FixedClicked(true));
    EXPECT_EQ(main->SelectedSecPerLineFixed, 0);
}

TEST_F(Model, ATypedTimeChangesTheLinesOnlyBeyondOneLine)
{
    PlainOptics();
    main->NumberOfLinesToRead = 1000;
    main->SelectedLines_Time = 2;
    model->CalcSecPerLine();
    ASSERT_NEAR(main->SecPerLine, 0.164561, 5e-7);

    struct Step {
        long double seconds;
        int lines;
    };
    for (const Step step : {Step{100, 607}, Step{100.05L, 607}, Step{101, 613}}) {
        model->TimeTyped(step.seconds);
        EXPECT_EQ(main->NumberOfLinesToRead, step.lines) << static_cast<double>(step.seconds);
        EXPECT_EQ(model->Display.Edit13, core::FormatInt(step.lines));
    }
    // A failed check stores nothing but still recomputes.
    model->TimeTyped(std::nullopt);
    EXPECT_EQ(main->NumberOfLinesToRead, 613);
}

TEST_F(Model, TypedLinesRememberTheOldTimeAndShowTheNew)
{
    PlainOptics();
    main->SelectedSecPerLineFixed = 1;
    main->SecPerLine = 0.1;
    main->SelectedLines_Time = 1;
    main->NumberOfLinesToRead = 300;
    model->LinesTyped(1200.7);
    EXPECT_EQ(main->NumberOfLinesToRead, 1200);
    EXPECT_NEAR(static_cast<double>(model->TimeWholeImage), 30.0, 1e-12);
    EXPECT_EQ(model->Display.Edit14, "120");
}

TEST_F(Model, FocalLengthInInchesWritesTheMillimetresOnce)
{
    PlainOptics();
    model->Display.Edit15 = "typed";
    model->FocalLengthInchTyped(29.52755905511811L);
    EXPECT_EQ(model->Display.Edit2, "750.000000");
    EXPECT_NEAR(main->FocalLength, 750, 1e-9);
    EXPECT_EQ(model->Display.Edit15, "typed");  // not written back

    model->Display.Edit2 = "typed";
    model->FocalLengthMmTyped(1000.5);
    EXPECT_EQ(model->Display.Edit15, "39.389764");
    EXPECT_EQ(model->Display.Edit2, "typed");
    EXPECT_EQ(main->FocalLength, 1000.5);

    // While one edit writes the other, the other only colours itself.
    model->FocalFromMm = 1;
    model->FocalLengthInchTyped(10.0L);
    EXPECT_EQ(main->FocalLength, 1000.5);
}

TEST_F(Model, PlanetaryColumnsStayWithinTheLine)
{
    PlainOptics();
    main->PlanetaryModeYesNo = 0;
    model->CalcSecPerLine();
    EXPECT_EQ(model->Display.Edit22, "0");
    EXPECT_EQ(model->Display.Edit23, "765");

    main->PlanetaryModePixelLength = 200;
    model->PlanetaryYesClick();
    EXPECT_EQ(main->PlanetaryModeYesNo, 1);
    main->PlanetaryModePixelLength = 200;
    model->PlanetStartTyped(700);
    EXPECT_EQ(main->PlanetaryModePixelStart, 700);
    EXPECT_EQ(main->PlanetaryModePixelLength, 65);
    EXPECT_EQ(model->Display.Edit21, "65");

    // A file's start and length that do not fit give the whole line.
    main->PlanetaryModePixelStart = 700;
    main->PlanetaryModePixelLength = 200;
    model->CalcSecPerLine();
    EXPECT_EQ(main->PlanetaryModePixelStart, 0);
    EXPECT_EQ(main->PlanetaryModePixelLength, 765);
}

// A scan started without the settings window (a command file) derives the
// chip before it starts: the planetary columns follow the same rule as the
// window's recompute, so a main settings file that holds another file's
// window (a new program folder's 40 columns) with planetary mode off still
// reads the whole line.
TEST_F(Model, TheChipDerivationBeforeAScanSetsThePlanetaryColumns)
{
    struct Case {
        int yesNo, start, length, wantStart, wantLength;
    };
    const Case cases[] = {
        {0, 40, 40, 0, 765},     // off: the whole line, whatever the file held
        {1, 40, 40, 40, 40},     // on and fitting: kept
        {1, 700, 200, 0, 765},   // on but beyond the line: the whole line
    };
    for (const Case& c : cases) {
        main->PlanetaryModeYesNo = c.yesNo;
        main->PlanetaryModePixelStart = c.start;
        main->PlanetaryModePixelLength = c.length;
        RecomputeDerivedValues(*main, nullptr);
        EXPECT_EQ(main->PlanetaryModePixelStart, c.wantStart) << c.yesNo << " " << c.start;
        EXPECT_EQ(main->PlanetaryModePixelLength, c.wantLength) << c.yesNo << " " << c.start;
    }
}

TEST_F(Model, ImageHeightFollowsTheRampChoices)
{
    PlainOptics();
    main->ImagingCCDRows = 510;
    main->ImagingCCDDumpExtra = 3;
    model->CalcSecPerLine();
    struct Case {
        int first, last, lines;
        const char* height;
    };
    const Case cases[] = {
        {1, 1, 1000, "1513"}, {0, 1, 1000, "1000"}, {0, 1, 100, "513"},
        {1, 0, 100, "100"},   {0, 0, 1000, "487"},  {0, 0, 100, "0"},
    };
    for (const Case& c : cases) {
        main->StoreFirstLines = c.first;
        main->ReadLastLines = c.last;
        main->NumberOfLinesToRead = c.lines;
        model->ShowImageHeight();
        EXPECT_EQ(model->Display.Edit29, c.height) << c.first << c.last << " " << c.lines;
        EXPECT_EQ(model->Display.Edit29Purple, std::string(c.height) == "0");
    }
    EXPECT_EQ(model->Display.CheckBox2Caption, "+Read last 513 lines");
    EXPECT_EQ(model->Display.CheckBox3Caption, " Store first 513 lines");
}

TEST_F(Model, PartialTDIRampFollowsTheTrackingChipHeight)
{
    PlainOptics();
    main->ImagingOrTrackingCCD = 1;
    for (const auto& [rows, excluded] : {std::pair{165, 0}, std::pair{170, 1}}) {
        CCDInfoTracking.readoutInfo[0].height = static_cast<uint16_t>(rows);
        model->CalcSecPerLine();
        EXPECT_EQ(main->NoRampInPartialTDI, excluded) << rows;
    }
    main->ImagingOrTrackingCCD = 0;
    for (const auto& [camera, excluded] : {std::pair{"ST-5", 1}, std::pair{"ST-237", 1}, std::pair{"ST-7", 0}}) {
        UseCamera(camera);
        model->CalcSecPerLine();
        EXPECT_EQ(main->NoRampInPartialTDI, excluded) << camera;
    }
}

TEST_F(Model, TooHighAPixelRateColoursTheFocalLength)
{
    PlainOptics();
    main->SelectedSecPerLineFixed = 1;
    for (const auto& [seconds, yellow] : {std::pair{0.03, true}, std::pair{0.031, false}}) {
        main->SecPerLine = seconds;
        model->CalcSecPerLine();
        EXPECT_EQ(main->PlanetaryModePixelLength, 765);
        EXPECT_EQ(model->Display.FocalYellow, yellow) << seconds;
        EXPECT_EQ(model->PixelRateTooHigh(), yellow ? 1 : 0);
    }
}

TEST_F(Model, ScriptSettersConvertStoreAndRecompute)
{
    PlainOptics();
    main->SelectedLines_Time = 1;
    model->CalcSecPerLine();

    EXPECT_TRUE(model->SetFocalLengthAndCalcSecPerLine(1000.5L));
    EXPECT_EQ(main->FocalLength, 1000.5);
    EXPECT_EQ(model->Display.Edit15, "39.389764");
    EXPECT_NEAR(main->SecPerLine, 0.164561 * 750 / 1000.5, 1e-6);

    EXPECT_TRUE(model->SetNumberOfLines(1500.9L));
    EXPECT_EQ(main->NumberOfLinesToRead, 1500);
    EXPECT_EQ(model->Display.Edit14, core::FormatGeneral(1500.0L * main->SecPerLine));

    const long double nearTime = 1500.5L * main->SecPerLine;
    main->SelectedLines_Time = 2;
    EXPECT_TRUE(model->SetTimeWholeImage(nearTime));
    EXPECT_EQ(main->NumberOfLinesToRead, 1500);

    EXPECT_TRUE(model->SetSideralRate(2));
    EXPECT_TRUE(model->Display.Edit12Yellow);

    EXPECT_TRUE(model->SetNumberLinesSpeckle(3000.7L));
    EXPECT_EQ(main->NumberOfLinesSpeckle, 3000);
    EXPECT_TRUE(model->SetHeightSubArray(9));
    EXPECT_EQ(main->HeightSubArray, 9);
    EXPECT_EQ(model->Display.Edit33, core::FormatFixed(3000 / 9, 9, 4));  // the speckle times follow
    EXPECT_TRUE(model->SetExpTimeSubArray(0.25L));
    EXPECT_EQ(main->ExposureTimePerSubArray, 0.25L);
    EXPECT_TRUE(model->SetExpTimeLineSpeckle(0.002L));
    EXPECT_EQ(main->ReadOutTimeSpeckle, 0.002L);
    // What a settings file refuses is refused here: it stays as it was.
    EXPECT_FALSE(model->SetExpTimeSubArray(5000));
    EXPECT_FALSE(model->SetExpTimeLineSpeckle(100));
    EXPECT_FALSE(model->SetNumberLinesSpeckle(0));
    EXPECT_FALSE(model->SetHeightSubArray(-1));
    EXPECT_EQ(main->ExposureTimePerSubArray, 0.25L);
    EXPECT_EQ(main->ReadOutTimeSpeckle, 0.002L);
    EXPECT_EQ(main->NumberOfLinesSpeckle, 3000);
    EXPECT_EQ(main->HeightSubArray, 9);
    // A flag stores what it says, false as 0.
    model->SetStoreRampPartTDI(false);
    EXPECT_EQ(main->StoreRampPartialTDI, 0);
    model->SetStoreRampPartTDI(true);
    EXPECT_EQ(main->StoreRampPartialTDI, 1);

    main->StoreFirstLines = 1;
    main->ReadLastLines = 1;
    model->SetStoreLastLines(false);
    EXPECT_EQ(main->ReadLastLines, 0);
    EXPECT_EQ(main->StoreFirstLines, 1);
    EXPECT_EQ(model->Display.Edit29, "1500");

    // A value no setting can hold stores nothing and says so to the caller.
    const double focal = main->FocalLength;
    EXPECT_FALSE(model->SetFocalLengthAndCalcSecPerLine(std::numeric_limits<long double>::quiet_NaN()));
    EXPECT_FALSE(model->SetDeclinationAndCalcSecPerLine(std::numeric_limits<long double>::infinity()));
    EXPECT_FALSE(model->SetNumberOfLines(std::numeric_limits<long double>::quiet_NaN()));
    EXPECT_FALSE(model->SetDeclinationAndCalcSecPerLine(1e498L));  // beyond a double
    EXPECT_EQ(main->FocalLength, focal);
    // The line time keeps its key's range.
    EXPECT_FALSE(model->SetSecPerLine(0));
    EXPECT_NE(main->SecPerLine, 0);
}

TEST_F(Model, GuardsKeepTheSettersFromStoringAgain)
{
    PlainOptics();
    main->NumberOfLinesToRead = 400;
    model->TimeBusy = 1;
    EXPECT_TRUE(model->SetNumberOfLines(10));
    EXPECT_EQ(main->NumberOfLinesToRead, 400);
    model->TimeBusy = 0;

    main->VerticalBinning = 2;
    model->VerticalBinningGuard = 1;
    model->SetVerticalBinningHeight(5);
    EXPECT_EQ(main->VerticalBinning, 2);
}

// ---- faults that the model mends ------------------------------------------------

TEST_F(Model, AVerticalBinningOfZeroIsNeverADivisor)
{
    PlainOptics();
    main->ReadOutMode = 4;
    main->VerticalBinning = 1;
    // Outside the key's range nothing is stored: no 0 becomes a divisor, no
    // 259 wraps to 3.
    for (long double rows : {0.0L, 256.0L, 512.0L, 259.0L, -1.0L}) {
        EXPECT_FALSE(model->SetVerticalBinningHeight(rows)) << static_cast<double>(rows);
        EXPECT_EQ(main->VerticalBinning, 1) << static_cast<double>(rows);
    }
    EXPECT_TRUE(model->SetVerticalBinningHeight(3));
    EXPECT_EQ(main->VerticalBinning, 3);
    EXPECT_EQ(model->Radios.Edit5, "3");  // the edit the vertical radio reads again
    main->VerticalBinning = 1;

    main->VerticalBinning = 0;  // as a file may hold it
    model->CalcSecPerLine();
    EXPECT_EQ(main->BinnedCCDRows, 510);
    EXPECT_EQ(main->VerticalBinning, 1);

    main->ReadOutMode_Guiding = 4;
    main->ImagingOrTrackingCCD_Guiding = 0;
    main->VerticalBinning_Guiding = 0;
    DeriveGuideGeometry(*main);
    EXPECT_EQ(main->GuideBinnedRows, 510);
    EXPECT_EQ(main->GuideReadoutRows, 510);
    EXPECT_EQ(main->VerticalBinning_Guiding, 0);  // the setting itself stays
}

TEST_F(Model, AChipOfNoRowsIsNeverADivisor)
{
    PlainOptics();
    main->ImagingCCDRows = 0;
    main->NumberOfLinesToRead = 0;
    model->CalcSecPerLine();
    EXPECT_EQ(main->BinnedCCDRows, 0);
    EXPECT_EQ(model->Display.Edit35, "0");
    EXPECT_TRUE(model->Display.Edit34Red);
}

TEST_F(Model, LineCountsStayInsideTheirType)
{
    PlainOptics();
    main->SelectedSecPerLineFixed = 1;
    main->SecPerLine = 0.1;
    const std::int64_t most = MaxLinesToRead();
    EXPECT_EQ(most, std::numeric_limits<decltype(main->NumberOfLinesToRead)>::max());

    struct Case {
        long double value;
        std::int64_t lines;
    };
    for (const Case c : {Case{1e12L, most}, Case{-5, 0}, Case{4294967296.0L, most}, Case{12.9L, 12}}) {
        EXPECT_TRUE(model->SetNumberOfLines(c.value));
        EXPECT_EQ(main->NumberOfLinesToRead, c.lines) << static_cast<double>(c.value);
    }
    model->LinesTyped(1e12);
    EXPECT_EQ(main->NumberOfLinesToRead, most);

    // A time whose quotient is not finite leaves the count as it was.
    main->NumberOfLinesToRead = 77;
    main->SecPerLine = 1e-300;
    EXPECT_TRUE(model->SetTimeWholeImage(1e4930L));
    EXPECT_EQ(main->NumberOfLinesToRead, 77);
    EXPECT_FALSE(LineCountOf(std::numeric_limits<long double>::infinity()).has_value());
    EXPECT_EQ(LineCountOf(1e30L), most);
}

TEST_F(Model, ABadLineTimeBecomesATinyPositiveOne)
{
    PlainOptics();
    main->SideralRate = -1;  // a negative rate gives a negative line time
    model->CalcSecPerLine();
    EXPECT_EQ(main->SecPerLine, 1e-15);
    main->FocalLength = std::nan("");
    main->SideralRate = 1;
    model->CalcSecPerLine();
    EXPECT_EQ(main->SecPerLine, 1e-15);
}

TEST_F(Model, SpeckleDefaultsAndTimes)
{
    PlainOptics();
    main->ReadOutMode = 5;
    model->SetSpeckleDefaults();
    EXPECT_EQ(main->ExposureTimePerSubArray, 0.03L);
    EXPECT_EQ(main->ReadOutTimeSpeckle, 0.0015L);
    EXPECT_EQ(main->NumberOfLinesSpeckle, 3000);
    EXPECT_EQ(main->MemStore, 1);
    EXPECT_EQ(main->PlanetaryModeYesNo, 1);
    EXPECT_EQ(main->HeightSubArray, 10);
    EXPECT_EQ(main->ImagingOrTrackingCCD, 1);  // the ST-7 has a tracking CCD
    EXPECT_EQ(main->ReadOutMode, 0);
    EXPECT_EQ(main->VerticalBinning, 1);  // the recompute of the activation
    EXPECT_EQ(main->EnableBreak, 0);

    main->PlanetaryModePixelLength = 10;
    model->ShowSpeckleTimes();
    EXPECT_EQ(model->Display.Edit31, core::FormatFixed(300 * 0.03L + 3000 * 0.0015L, 9, 4));
    EXPECT_EQ(model->Display.Edit33, core::FormatFixed(300, 9, 4));
    EXPECT_EQ(model->Display.Edit28, core::FormatFixed(4.5L, 9, 4));
    EXPECT_EQ(model->Display.CheckBox1Caption, "store first to memory(0.06MB)");

    main->HeightSubArray = 0;
    model->ShowSpeckleTimes();
    EXPECT_EQ(main->HeightSubArray, 1);
}

TEST_F(Model, BreakModesAskNothingWhileStartingOrActivating)
{
    model->StartupTicks = 4;
    main->EnableBreak = 1;
    model->DisableBreakClick();
    EXPECT_EQ(main->EnableBreak, 1);
    EXPECT_TRUE(notifier.Texts().empty());
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_TRUE(model->Timer1Timer());
    EXPECT_FALSE(model->Timer1Timer());
    model->OnlyEscBreakClick();
    EXPECT_EQ(main->EnableBreak, 0);
    EXPECT_EQ(main->UseEscBreak, 1);
    EXPECT_EQ(model->Display.Label47, "only Esc Key");
    ASSERT_EQ(notifier.Texts().size(), 1u);
}

} // namespace
} // namespace setup_test

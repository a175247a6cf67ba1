// Pages and files of the settings window: the Fast Focus and Fast Search
// swaps with their working files, leaving on deactivation, the
// common-settings rule of the menu loads, the defaults, printing and the
// guiding sub-frame list.

#include "tests/setup/settings_model_fixture.h"

#include <fstream>

#include "core/ini_file.h"

namespace setup_test {
namespace {

using Pages = SettingsModelTest;

// Reads the ini file afresh from disk, so a test sees what was written there and not what a
// settings object still holds in memory. Callers compare only the leading characters of a
// floating-point value, because the stored text may go on with further digits.
std::string KeyOf(const std::string& path, const std::string& key)
{
    core::StringList list;
    list.LoadFromFile(path);
    return list.Values(key);
}

TEST_F(Pages, FastFocusIsSwappedInAndWrittenBackOnLeaving)
{
    PlainOptics();
    main->ExposureTimeStandardImage = 5;
    model->PageControl1Change(pgStandard);
    // The swap changes the contents of *main, not the object: from here until the page is left,
    // main holds the Fast Focus settings, and kind 9 marks that.
    model->PageControl1Change(pgFastFocus);
    EXPECT_EQ(model->FastFocusActive, 1);
    EXPECT_EQ(main->KindOfSettingsFile, 9);
    EXPECT_EQ(main->SelectedPageCongrolPage, pgFastFocus);
    EXPECT_TRUE(std::filesystem::exists(folder_ + "set/MainTempSett.ini"));

    // Written through main while it stands for Fast Focus. On leaving, this 0.25 has to reach
    // fastFocus and its working file, while the 5 set before the swap returns to main.
    main->ExposureTimeStandardImage = 0.25;  // the focus exposure
    model->PageControl1Change(pgStandard);
    EXPECT_EQ(model->FastFocusActive, 0);
    EXPECT_EQ(main->ExposureTimeStandardImage, 5);
    EXPECT_EQ(main->KindOfSettingsFile, 1);
    EXPECT_EQ(main->SelectedPageCongrolPage, pgStandard);
    EXPECT_EQ(model->Display.Label72, "Drift Scan");
    EXPECT_EQ(fastFocus->ExposureTimeStandardImage, 0.25);
    EXPECT_EQ(KeyOf(folder_ + "set/FocusTempSett.ini", "ExposureTimeStandardImage").substr(0, 4), "0.25");
    EXPECT_EQ(KeyOf(folder_ + "set/FocusTempSett.ini", "SelectedPageCongrolPage"), "5");
}

TEST_F(Pages, FastSearchStraightAfterFastFocusWritesFocusBackFirst)
{
    PlainOptics();
    main->FocalLength = 700;
    model->PageControl1Change(pgFastFocus);
    main->FocalLength = 111;  // a Fast Focus change
    int activations = 0;
    // Set only after Fast Focus came in, so that entry is not counted; the counter sees just the
    // direct change to Fast Search and the later deactivation.
    model->Activate = [&] { ++activations; };
    model->PageControl1Change(pgFastSearch);
    EXPECT_EQ(model->FastFocusActive, 0);
    EXPECT_EQ(model->FastSearchActive, 1);
    // The order matters here: had the main settings been saved while main still held Fast Focus,
    // 111 would have replaced the 700 in MainTempSett.ini, and the user's own focal length would
    // be lost.
    EXPECT_EQ(fastFocus->FocalLength, 111);
    EXPECT_EQ(main->KindOfSettingsFile, 8);
    // The main settings were saved again before Fast Search came in.
    EXPECT_EQ(KeyOf(folder_ + "set/MainTempSett.ini", "FocalLength").substr(0, 3), "700");
    EXPECT_EQ(activations, 1);  // Fast Focus left without a recompute or activation

    main->FocalLength = 222;
    // Deactivation leaves the swapped page as a page change would: 222 goes back to fastSearch,
    // 700 returns to main, and the window falls back to the standard page.
    model->FormDeactivate();  // another window became active
    EXPECT_EQ(model->FastSearchActive, 0);
    EXPECT_EQ(main->FocalLength, 700);
    EXPECT_EQ(fastSearch->FocalLength, 222);
    EXPECT_EQ(model->ShownPage, pgStandard);
    EXPECT_EQ(main->SelectedPageCongrolPage, pgStandard);
    EXPECT_EQ(model->CurrentPage, 2);
    EXPECT_EQ(activations, 1);  // no activation on leaving
}

TEST_F(Pages, MenuLoadsFollowTheCommonSettingsRule)
{
    PlainOptics();
    main->Observer = "Me";
    const std::string path = folder_ + "other.ini";
    {
        TSetting other;
        other.Observer = "Someone else";
        other.FocalLength = 1234;
        ASSERT_EQ(other.SaveToFile(path), 1);
    }
    // With 1 the observer in main survives the load, with 0 the file's observer comes in. The
    // focal length is taken from the file either way, and UseCommon itself is never replaced by
    // the file's value.
    for (const int useCommon : {1, 0}) {
        main->Observer = "Me";
        // Put back in each round, since the load before left 1234 here and the check would then
        // pass without any load.
        main->FocalLength = 750;
        main->UseCommon = useCommon;
        popups.clear();
        model->LoadMainSettings(path);
        EXPECT_EQ(main->FocalLength, 1234);
        EXPECT_EQ(main->UseCommon, useCommon);
        EXPECT_EQ(main->Observer, useCommon ? "Me" : "Someone else");
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_NE(popups[0].find(useCommon ? "is checked" : "is not checked"), std::string::npos);
    }
    // One camera read for each of the two loads.
    EXPECT_EQ(cameraReads, 2);
}

TEST_F(Pages, PageDefaultsAreLoadedAndSavedByPage)
{
    PlainOptics();
    main->FocalLength = 321;
    model->SavePageDefault(pgSpeckle);
    EXPECT_TRUE(std::filesystem::exists(folder_ + "set/SpeckleDefaultSett.ini"));
    // Moved away from the saved value, so the 321 below can only come from the default file.
    main->FocalLength = 750;
    model->LoadPageDefault(pgSpeckle);
    EXPECT_EQ(main->FocalLength, 321);
    EXPECT_EQ(cameraReads, 1);
    EXPECT_EQ(TSettingsModel::PageDefaultFile(pgDriftScan), "set\\ZivorOrodDefaultSett.ini");
    // A page without a default file gives an empty name.
    EXPECT_EQ(TSettingsModel::PageDefaultFile(pgGuideList), "");

    main->EnableBreak = 0;
    model->SavePageDefault(pgFastFocus);
    model->LoadPageDefault(pgFastFocus);
    // The Fast Focus default is looked up in fastFocus, and its break is on after the load
    // although main had it off when the default was saved.
    EXPECT_EQ(fastFocus->EnableBreak, 1);
}

TEST_F(Pages, AllDefaultsOnlyAfterYes)
{
    PlainOptics();
    main->FocalLength = 999;
    // The question is asked inside the call, so its answer has to be queued beforehand, one for
    // each call.
    notifier.QueueAnswer(platform::IDNO);
    EXPECT_FALSE(model->SetAllDefaults());
    EXPECT_EQ(main->FocalLength, 999);
    notifier.QueueAnswer(platform::IDYES);
    EXPECT_TRUE(model->SetAllDefaults());
    EXPECT_EQ(main->FocalLength, 750);
    EXPECT_EQ(notifier.Texts().back(), " All the settings are replaced by the default settings");
}

TEST_F(Pages, PrintTakesTheKeyListAsLastLoadedOrSaved)
{
    // Saving fills the key list that PrintLines returns.
    main->SaveToExeDirFile("set\\printed.ini");
    const auto lines = model->PrintLines();
    // Keeps the comparison below from passing on two empty lists.
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines, main->KeyList().Lines());
}

TEST_F(Pages, TheSimulationGetsTheChipOfTheSettings)
{
    PlainOptics();
    model->CalcSecPerLine();
    const TTrailParams p = model->TrailParamsForSimulation(DefaultTrailParams());
    EXPECT_EQ(p.W, 765);
    EXPECT_EQ(p.H, 510);
    // The pixel size is passed in millimetres: 9 microns become 0.009.
    EXPECT_NEAR(static_cast<double>(p.YPixelSize), 0.009, 1e-12);
    EXPECT_EQ(p.FocalLength, 750);
    EXPECT_EQ(p.Scaling, 40);
}

// ---- the guiding sub-frame list -------------------------------------------------------

struct ApplyCase {
    const char* key;
    const char* value;
    const char* refusal;  // "" when stored
};

TEST_F(Pages, ApplyChecksEachKeyByItsRule)
{
    PlainOptics();
    // The cases run in order on one list and one settings object, so accepted values add up:
    // vertical binning 3 and then mode 4 together give the geometry checked after the loop.
    const ApplyCase cases[] = {
        {"ImagingOrTracking", "3", "Value must be 0 or 1 or 2 (2 only ST-L Camera)"},
        {"ImagingOrTracking", "0", ""},
        {"ReadOutMode", "12", "Imaging CCD 0 to 9, Tracking 0 or 1 "},
        {"VerticalBinning", "0", "1-255, Imaging CCD only, ReadOutMode 3,4,5"},
        {"VerticalBinning", "3", ""},
        {"ReadOutMode", "4", ""},
        {"X_Start", "-1", "Left"},
        {"Width", "-1", "Width of the sub frame"},
        {"Y_Start", "-2", "Top"},
        {"Height", "-3", "Height (about 30) "},
        {"Exposure", "-0.5", "Exposure time in sec "},
        {"Exposure", "0.5", ""},
        {"SaveImages_Guiding", "yes", ""},
        {"Aggressiveness_Guiding", "-7.5", ""},
        {"xmFactor_Guiding", "-2", ""},
    };
    TGuideList& list = model->GuideList;
    EXPECT_EQ(list.RefreshAndApply(*main), "");  // appends the keys the list lacked
    for (const ApplyCase& c : cases) {
        int index = -1;
        for (int i = 0; i < static_cast<int>(list.Lines().size()); ++i)
            if (list.Key(i) == c.key)
                index = i;
        ASSERT_GE(index, 0) << c.key;
        // Apply works on the selected line and takes no key, so the line is found by its key and
        // selected first.
        list.Select(index);
        const std::string before = list.Value(index);
        EXPECT_EQ(list.Apply(c.value, *main), c.refusal) << c.key << "=" << c.value;
        // A refusal text that is not empty means the old value must still stand in the list;
        // otherwise the list shows the text exactly as typed.
        EXPECT_EQ(list.Value(index), *c.refusal ? before : std::string(c.value)) << c.key;
    }
    EXPECT_EQ(main->ImagingOrTrackingCCD_Guiding, 0);
    EXPECT_EQ(main->ReadOutMode_Guiding, 4);
    EXPECT_EQ(main->VerticalBinning_Guiding, 3);
    EXPECT_EQ(main->ExposureTimePerSubArray_Guiding, 0.5L);
    // The list keeps the text "yes", but the setting behind it is 0.
    EXPECT_EQ(main->SaveImages_Guiding, 0);
    EXPECT_EQ(main->Aggressiveness_Guiding, -7.5L);
    EXPECT_EQ(main->xmFactor_Guiding, -2.0L);
    // The geometry of mode 4 on the imaging CCD: lines of mode 0 / 3.
    EXPECT_EQ(main->GuideReadoutRows, 510 / 3);
    EXPECT_EQ(main->GuideBinnedRows, 510 / 3);
    // Three rows of 9 microns each are binned into one of 27.
    EXPECT_NEAR(static_cast<double>(main->GuidePixelHeightMicrons), 27.0, 1e-9);

    // A text that is no number ends Apply with the conversion error.
    list.Select(1);
    EXPECT_EQ(list.Apply("x", *main), "'x' is not a valid integer value");
}

TEST_F(Pages, HintsAndActivationRefreshTheList)
{
    // A hint key is the list key, with or without a number after it. Height0 has no text and gives
    // no line, and Width3 counts although no lower number exists.
    std::ofstream(folder_ + "set/set_guide_hint.ini") << "Height=first\r\nHeight0=\r\nHeight1=second\r\nWidth3=w\r\n";
    TGuideList& list = model->GuideList;
    ASSERT_TRUE(list.LoadHints(folder_ + "set/set_guide_hint.ini"));
    EXPECT_EQ(list.HintLines("Height"), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(list.HintLines("Width"), (std::vector<std::string>{"w"}));
    // A failed load also drops the hints loaded before, as the next check shows.
    EXPECT_FALSE(list.LoadHints(folder_ + "set/none.ini"));
    EXPECT_TRUE(list.HintLines("Height").empty());

    ASSERT_EQ(list.Lines().size(), 17u);
    EXPECT_EQ(list.Lines()[8], "SaveImages_Guiding=0 ");
    PlainOptics();
    main->HeightSubArray_Guiding = 44;
    main->ImagingOrTrackingCCD_Guiding = 1;
    main->ReadOutMode_Guiding = 0;
    model->ActivateModel();
    EXPECT_EQ(list.Value(6), "44");
    EXPECT_EQ(main->GuideReadoutRows, 162);  // the tracking CCD's mode 0
    EXPECT_EQ(main->GuideCCDRows, main->TrackingCCDRows);
}

} // namespace
} // namespace setup_test

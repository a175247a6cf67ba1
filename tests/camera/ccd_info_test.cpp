// The camera-information block: reading it from the simulated camera, the
// camera-type rules, set\cameras.ini, the window's texts and the dummy
// cameras that stand in for a camera.

#include <gtest/gtest.h>

#include <cstring>

#include "camera/camera_setting_info.h"
#include "camera/ccd_info.h"
#include "camera/driver_info.h"
#include "camera/dummy_cameras.h"
#include "driver_layer_fixture.h"
#include "core/bcd.h"

namespace {

using CCDInfoTest = CameraTest;

// The count is a running total for the command, whichever request was sent, so tests take it
// before and after ReadCCDInfo() and compare the difference.
int64_t CcdInfoCalls()
{
    return driver::CurrentSimDriver().CallCount(sbig::CC_GET_CCD_INFO);
}

// Clears the whole field first, so nothing of a longer earlier name stays behind the new one. The
// copy has no bound: the name and its terminator must fit the field.
void SetName(const char* name)
{
    std::memset(CCDInfoImaging.name, 0, sizeof CCDInfoImaging.name);
    std::strcpy(CCDInfoImaging.name, name);
}

TEST(DoubleToBcd, RoundsToTheNearestWholeHundredth)
{
    // Each decimal digit takes four bits, so 230 becomes 0x230. 2.3 * 100 lies just below 230 in
    // binary floating point, and cutting it off would give 0x229. A half rounds up, negative
    // values become 0, and of 123456789 only the lowest eight digits fit into 32 bits.
    const std::pair<double, uint32_t> cases[] = {
        {2.3 * 100, 0x230},     {9.0 * 100, 0x900},   {6.8 * 9 * 100, 0x6120}, {99.99 * 100, 0x9999},
        {1.3 * 100, 0x130},     {0.4, 0},             {0.5, 1},                {-5, 0},
        {123456789, 0x23456789}, {0, 0},
    };
    for (const auto& [value, bcd] : cases)
        EXPECT_EQ(DoubleToBcd(value), bcd) << value;
    // The way back divides by 100 again: 0x230 is read as 2.30.
    EXPECT_DOUBLE_EQ(core::BcdToDouble(DoubleToBcd(2.3 * 100)), 2.3);
}

TEST_F(CCDInfoTest, DualCcdCameraIsReadWithEveryRequest)
{
    Link();
    // Taken after Link(), so requests that linking may send are not counted.
    const int64_t before = CcdInfoCalls();
    ASSERT_EQ(ReadCCDInfo(), 1);

    EXPECT_EQ(CcdInfoCalls() - before, 5);  // requests 0, 1, 2, 4, 5
    EXPECT_EQ(DummyCamera, 0);
    EXPECT_EQ(CCDInfoImaging.cameraType, 4);
    // BCD in hundredths of a micrometre: 0x900 is 9.00.
    EXPECT_EQ(CCDInfoImaging.readoutInfo[0].pixelWidth, 0x900u);
    EXPECT_TRUE(Sett1->DualCCD);
    EXPECT_FALSE(Sett1->RemoteHead);
    EXPECT_FALSE(Sett1->ColorCCD);
    EXPECT_EQ(Sett1->NumberOfReadOutModesImg, 10);
    EXPECT_EQ(Sett1->NumberOfReadOutModesTra, 2);
    EXPECT_EQ(Sett1->KindInternFilter, -1);
    EXPECT_EQ(WheelModel, 0);
    // No set\cameras.ini: each chip as high as the camera's mode 0, and 3
    // extra lines, for both CCDs.
    EXPECT_EQ(Sett1->ImagingCCDRows, 510);
    EXPECT_EQ(Sett1->SelectedCCDRows, 510);
    EXPECT_EQ(Sett1->ImagingCCDDumpExtra, 3);
    EXPECT_EQ(Sett1->TrackingCCDRows, 162);
    EXPECT_EQ(Sett1->TrackingCCDDumpExtra, 3);
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST_F(CCDInfoTest, CameraWithoutTrackingCcdNeverGetsRequestsOneAndFive)
{
    UseCamera("ST-1001");
    Link();
    // This 2 turns up again in NumberOfReadOutModesTra below: the count is taken from the block
    // even when the tracking request was not sent. Whether there is a tracking CCD is therefore
    // told by DualCCD and HasTrackingCCD(), not by that count.
    CCDInfoTracking.readoutModes = 2;  // whatever the block held before
    const int64_t before = CcdInfoCalls();
    ASSERT_EQ(ReadCCDInfo(), 1);

    EXPECT_EQ(CcdInfoCalls() - before, 3);  // requests 0, 2, 4
    EXPECT_FALSE(HasTrackingCCD());
    EXPECT_FALSE(Sett1->DualCCD);
    EXPECT_EQ(Sett1->NumberOfReadOutModesTra, 2);
    EXPECT_EQ(Sett1->TrackingCCDRows, 0);
    EXPECT_EQ(Sett1->TrackingCCDDumpExtra, 0);
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST_F(CCDInfoTest, FailedFirstRequestLeavesBlockAndSettingsAlone)
{
    Link();
    // Fills the block with values that differ from the simulated camera's, such as the "(DUMMY)"
    // in the name, so that an overwritten block would show. The two settings below are likewise
    // set to values a successful read would change: it would give true and 10.
    SetDummyST7();
    Sett1->DualCCD = false;
    Sett1->NumberOfReadOutModesImg = 7;
    FailNext(sbig::CC_GET_CCD_INFO, sbig::CE_RX_TIMEOUT);

    EXPECT_EQ(ReadCCDInfo(), 0);
    // Still 1, because the block still describes the dummy and not a camera that was read.
    EXPECT_EQ(DummyCamera, 1);
    EXPECT_STREQ(CCDInfoImaging.name, "SBIG ST-7 Dual CCD Camera (DUMMY)");
    EXPECT_FALSE(Sett1->DualCCD);
    EXPECT_EQ(Sett1->NumberOfReadOutModesImg, 7);
    EXPECT_EQ(LastDriverResult, sbig::CE_RX_TIMEOUT);
    ASSERT_EQ(notifier.Calls().size(), 1u);
    // rfind() with position 0 can match only at the very start, so this checks the beginning of
    // the message and leaves the rest open.
    EXPECT_EQ(notifier.Calls()[0].text.rfind(" Error :  8 = ", 0), 0u);
}

TEST_F(CCDInfoTest, LaterRequestFailuresAreReportedAndSkipped)
{
    Link();
    SetDummyST7();  // serial number "123456789"
    // The third request of a dual-CCD camera is request 2 (bad columns, serial).
    driver::FaultRule rule;
    rule.command = sbig::CC_GET_CCD_INFO;
    rule.call = 3;
    rule.error = sbig::CE_BAD_LENGTH;
    driver::CurrentSimDriver().AddFault(rule);

    EXPECT_EQ(ReadCCDInfo(), 1);
    // The serial number comes with the request that failed, so the dummy's number is still there.
    // A failed later request leaves its own part of the block as it was, while the return value
    // stays 1 and DummyCamera goes to 0.
    EXPECT_STREQ(CCDInfoExtended.badColumns.serialNumber, "123456789");
    EXPECT_EQ(DummyCamera, 0);
    EXPECT_EQ(notifier.Calls().size(), 1u);
}

TEST_F(CCDInfoTest, InternalWheelPositionNamesTheFilter)
{
    UseCamera("ST-237");
    Link();
    // Turn the internal wheel to position 3 and let it arrive.
    sbig::CFWParams go{};
    go.cfwModel = sbig::kCfwModelInternal5;
    go.cfwCommand = sbig::kCfwGoto;
    go.cfwParam1 = 3;
    sbig::CFWResults moved{};
    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_CFW, &go, &moved), 0);
    // The goto command only starts the wheel. Moving the test's counter on replaces a real wait,
    // and the idle status expected below depends on it.
    counter.AdvanceSeconds(30);

    const int64_t before = CcdInfoCalls();
    ASSERT_EQ(ReadCCDInfo(), 1);
    EXPECT_EQ(CcdInfoCalls() - before, 3);  // requests 0, 3, 4: no bad-column request
    EXPECT_EQ(WheelModel, sbig::kCfwModelInternal5);
    EXPECT_EQ(Sett1->KindInternFilter, 3);
    EXPECT_EQ(Sett1->Filter, "Red");
    EXPECT_EQ(CCDInfoSelectedFilter, "Red");
    EXPECT_EQ(CCDInfoFilterWheelLines, (std::vector<std::string>{" Position: 3", " Status: Idle "}));
    EXPECT_TRUE(Sett1->Interline);
    EXPECT_EQ(Sett1->DumpExtra, 480);
}

TEST_F(CCDInfoTest, CamerasIniSectionFollowsTypeAndWidth)
{
    // The sections differ in their numbers, so the rows and extra lines show which one was used.
    // STL_6303XE has an unreadable height and no DumpExtra, and there is no ST8 section; in both
    // cases the table below expects 509 rows and 3 extra lines.
    WriteProgramFile("set/cameras.ini",
                     "[ST7]\r\nHeight=510\r\nDumpExtra=4\r\n"
                     "[STL_1001XE]\r\nHeight=1024\r\nDumpExtra=5\r\n"
                     "[STL_1301XE]\r\nHeight=1030\r\nDumpExtra=6\r\n"
                     "[STL_6303XE]\r\nHeight=abc\r\n"
                     "[ST4]\r\nHeight=165\r\nDumpExtra=0\r\n"
                     "[ST237]\r\nHeight=495\r\nDumpExtra=2\r\n");
    // Type 15 is split by the width of mode 0: 1024, 1300 and 3000 each lead to a section of their
    // own, while 1260 and 1399 end at ST7. The tracking rows are looked up separately by height:
    // 162 takes the 165 of ST4, 480 takes the 495 of ST237, and 0 means no tracking CCD and 0
    // rows.
    struct Case {
        int type, width, trackingHeight;
        const char* section;
        int rows, dumpExtra, trackingRows;
    } cases[] = {
        {15, 1024, 162, "STL_1001XE", 1024, 5, 165}, {15, 1300, 480, "STL_1301XE", 1030, 6, 495},
        {15, 1260, 480, "ST7", 510, 4, 495},         {15, 1399, 480, "ST7", 510, 4, 495},
        {15, 3000, 480, "STL_6303XE", 509, 3, 495},  {4, 765, 162, "ST7", 510, 4, 165},
        {5, 1530, 162, "ST8", 509, 3, 165},          {11, 500, 0, "ST7", 510, 4, 0},
    };
    for (const Case& c : cases) {
        // The loop sets by hand the fields that ReadCCDInfo() would have filled, so no camera is
        // linked here.
        CCDInfoImaging.cameraType = static_cast<uint16_t>(c.type);
        CCDInfoImaging.readoutInfo[0].width = static_cast<uint16_t>(c.width);
        CCDInfoTracking.readoutInfo[0].height = static_cast<uint16_t>(c.trackingHeight);
        Sett1->DualCCD = c.trackingHeight != 0;
        // The return value is the name of the chosen section, even if the file has no such
        // section, as with ST8.
        EXPECT_EQ(ReadCamerasIni(), c.section) << c.type << " " << c.width;
        EXPECT_EQ(Sett1->ImagingCCDRows, c.rows) << c.section;
        EXPECT_EQ(Sett1->SelectedCCDDumpExtra, c.dumpExtra) << c.section;
        EXPECT_EQ(Sett1->TrackingCCDRows, c.trackingRows) << c.section;
    }
}

TEST_F(CCDInfoTest, ColourIsFoundInTheNameWithCase)
{
    SetDummyST7();
    SetName("SBIG ST-2000XCM Color CCD");
    TCCDInfoDisplay d = UpdateCCDInfo();
    EXPECT_EQ(d.colorLabel, "Color CCD");
    EXPECT_TRUE(Sett1->ColorCCD);

    // The first name left ColorCCD true, so this also shows that UpdateCCDInfo() clears the
    // setting again and does not only set it.
    SetName("SBIG color camera");
    d = UpdateCCDInfo();
    EXPECT_EQ(d.colorLabel, "-------");
    EXPECT_FALSE(Sett1->ColorCCD);
}

TEST_F(CCDInfoTest, UpdateInfoShowsTheDummyST7)
{
    SetDummyST7();
    // No camera is linked: UpdateCCDInfo() makes its texts from the block as it stands.
    const TCCDInfoDisplay d = UpdateCCDInfo();
    EXPECT_EQ(d.camera, "ST-7");
    EXPECT_EQ(d.firmwareVersion, "256");
    EXPECT_EQ(d.cameraTyp, "4");
    EXPECT_EQ(d.cameraName, "SBIG ST-7 Dual CCD Camera (DUMMY)");
    EXPECT_EQ(d.readoutModesImg, "10");
    ASSERT_EQ(d.imagingLines.size(), 60u);
    EXPECT_EQ(std::vector<std::string>(d.imagingLines.begin(), d.imagingLines.begin() + 6),
              (std::vector<std::string>{"Nr 0 mode 0", "   gain 2.8", "   width 765", "   height 510",
                                        "   pixelWidth 9", "   pixelHeight 9"}));
    EXPECT_EQ(d.imagingLines[54], "Nr 9 mode 9");
    EXPECT_EQ(d.imagingLines[58], "   pixelWidth 81");
    EXPECT_EQ(d.dualLabel, " Dual CCD ");
    EXPECT_EQ(d.readoutModesTra, "2");
    EXPECT_EQ(d.trackingLines[2], "   width 190");
    EXPECT_EQ(d.trackingLines[11], "   pixelHeight 32");
    EXPECT_EQ(d.badColumns, "0");
    // Four lines are listed although the count above is 0.
    EXPECT_EQ(d.badColumnLines, std::vector<std::string>(4, " Bad columns 0"));
    EXPECT_EQ(d.serialNumber, "123456789");
    EXPECT_FALSE(d.adAndFilterVisible);
    EXPECT_TRUE(d.dummyCameraVisible);
    EXPECT_EQ(d.interline, "-------");
    EXPECT_EQ(d.frameTransfer, "Is Full Frame CCD");
    EXPECT_EQ(d.dumpExtra, "Dump extra 0");
    EXPECT_EQ(d.trackingFrameTransfer, "Is Full Frame CCD");
    EXPECT_EQ(d.state, "ready");
}

TEST_F(CCDInfoTest, UpdateInfoWithoutTrackingCcdAndWithInternalFilter)
{
    SelectDummyCamera("ST-5");
    const TCCDInfoDisplay d = UpdateCCDInfo();
    EXPECT_EQ(d.dualLabel, " --- ");
    EXPECT_EQ(d.trackingFrameTransfer, " --- ");
    EXPECT_EQ(d.trackingDumpExtra, " --- ");
    EXPECT_TRUE(d.trackingLines.empty());
    EXPECT_TRUE(d.adAndFilterVisible);
    EXPECT_TRUE(d.internFilterCamera);
    EXPECT_EQ(d.adSize, "16 Bits");
    EXPECT_EQ(d.filterType, "2 Position");
    EXPECT_EQ(WheelModel, sbig::kCfwModelVane2);
    EXPECT_EQ(d.frameTransfer, "Is Frame Transfer CCD");
    EXPECT_EQ(d.dumpExtra, "Dump extra 240");
    // UpdateCCDInfo() does more than format: it also stores the figure in the settings.
    EXPECT_EQ(Sett1->DumpExtra, 240);

    SetInternFilterWheel();
    // The change of wheel is seen in a fresh call; d is a copy made earlier and still says "2
    // Position".
    EXPECT_EQ(UpdateCCDInfo().filterType, "5 Position");
    EXPECT_EQ(WheelModel, sbig::kCfwModelInternal5);
}

TEST_F(CCDInfoTest, ReadoutModeCountIsBoundedByTheTable)
{
    SetDummyST7();
    // Both counts are larger than the table of 20 readout modes. Without the limit the loops over
    // the modes would run past its end. The limit holds for the lines, 20 * 6 = 120 for each CCD,
    // and for the counts kept in the settings.
    CCDInfoImaging.readoutModes = 25;
    CCDInfoTracking.readoutModes = 60000;
    const TCCDInfoDisplay d = UpdateCCDInfo();
    EXPECT_EQ(d.imagingLines.size(), 20u * 6);
    EXPECT_EQ(d.trackingLines.size(), 20u * 6);
    EXPECT_EQ(Sett1->NumberOfReadOutModesImg, 20);
    EXPECT_EQ(Sett1->NumberOfReadOutModesTra, 20);
}

TEST_F(CCDInfoTest, SettingsFileRecordsTheCameraAndDriver)
{
    // Has to come before PutToList(), which takes the camera and driver entries from the installed
    // source. The last line of the test removes the source again, so that it does not stay in
    // force for later tests.
    InstallCameraSettingInfo();
    SelectDummyCamera("ST-8");
    ReadDriverInfoStandard();  // no driver open: the presets
    // Drops the messages that reading without an open driver produces.
    notifier.Clear();
    Sett1->PutToList();
    EXPECT_EQ(Sett1->GetKeyText("CameraName"), "SBIG ST-8 Dual CCD Camera (DUMMY)");
    EXPECT_EQ(Sett1->GetKeyText("serialNumber"), "123456789");
    EXPECT_EQ(Sett1->GetKeyText("readoutModesImgCCD"), "10");
    EXPECT_EQ(Sett1->GetKeyText("DriverInfo_name"), "name");
    SetSettingInfoSource(nullptr);
}

// ---- dummy cameras ---------------------------------------------------------------

TEST_F(CCDInfoTest, EveryDummyCameraBlocksImages)
{
    for (const std::string& entry : DummyCameraEntries()) {
        // Reset for every entry; otherwise the 1 left by the entry before would hide one that does
        // not set it.
        DummyCamera = 0;
        SelectDummyCamera(entry);  // "An other camera" takes the proposals
        EXPECT_EQ(DummyCamera, 1) << entry;
        EXPECT_GT(CCDInfoImaging.readoutModes, 0) << entry;
    }
    EXPECT_EQ(DummyCameraEntries().back(), "An other camera");
}

TEST_F(CCDInfoTest, DummyST10XMEBinsNineWithRoundedPixelSize)
{
    SelectDummyCamera("ST-10XME");
    EXPECT_EQ(CCDInfoImaging.cameraType, 12);
    EXPECT_EQ(CCDInfoImaging.readoutModes, 10);
    const sbig::ReadoutInfo& mode9 = CCDInfoImaging.readoutInfo[9];
    EXPECT_EQ(mode9.width, 242);
    EXPECT_EQ(mode9.height, 163);
    EXPECT_EQ(mode9.pixelWidth, 0x6120u);  // 61.20, not 61.19
    EXPECT_EQ(mode9.pixelHeight, 0x6120u);
    EXPECT_EQ(CCDInfoTracking.readoutModes, 2);
    EXPECT_EQ(CCDInfoTracking.readoutInfo[0].width, 640);
    EXPECT_EQ(CCDInfoTracking.readoutInfo[0].height, 480);
    EXPECT_EQ(CCDInfoTracking.readoutInfo[1].width, 320);
    EXPECT_EQ(CCDInfoTracking.readoutInfo[1].height, 240);
    // 14.80 micrometres, while the width and height are half those of mode 0: the second tracking
    // mode bins two by two.
    EXPECT_EQ(CCDInfoTracking.readoutInfo[1].pixelWidth, 0x1480u);
}

TEST_F(CCDInfoTest, DummyModelsFollowTheirData)
{
    SelectDummyCamera("ST-9");
    EXPECT_EQ(CCDInfoImaging.readoutModes, 9);
    // With nine modes the last index is 8.
    EXPECT_EQ(CCDInfoImaging.readoutInfo[8].width, 170);
    EXPECT_EQ(CCDInfoImaging.readoutInfo[8].height, 170);
    EXPECT_EQ(CCDInfoImaging.readoutInfo[2].pixelWidth, 0x6000u);
    EXPECT_EQ(CCDInfoImaging.readoutInfo[4].height, 0);  // modes 3-5 read whole columns

    SelectDummyCamera("ST-8");
    EXPECT_EQ(CCDInfoImaging.readoutInfo[0].gain, 0x230);
    EXPECT_EQ(CCDInfoTracking.readoutInfo[1].width, 95);
    EXPECT_EQ(CCDInfoTracking.readoutInfo[1].height, 81);
    // Read as 27.50 by 32.00 micrometres: the tracking pixels are not square, so width and height
    // have to be kept apart.
    EXPECT_EQ(CCDInfoTracking.readoutInfo[1].pixelWidth, 0x2750u);
    EXPECT_EQ(CCDInfoTracking.readoutInfo[1].pixelHeight, 0x3200u);

    SelectDummyCamera("ST-L-6303");
    // 1.50 here and 2.80 in the next mode: the gain belongs to the mode, not to the camera as a
    // whole.
    EXPECT_EQ(CCDInfoImaging.readoutInfo[8].gain, 0x150);
    EXPECT_EQ(CCDInfoImaging.readoutInfo[9].gain, 0x280);

    SelectDummyCamera("ST-237A");
    EXPECT_EQ(CCDInfoImaging.readoutModes, 3);
    EXPECT_EQ(CCDInfoImaging.readoutInfo[2].width, 219);
    EXPECT_EQ(CCDInfoExtended.imagingCapabilities.dumpExtra, 495);
    EXPECT_EQ(CCDInfoExtended.adAndFilter.adSize, 2);

    SelectDummyCamera(" ");  // no entry: the ST-7
    EXPECT_EQ(CCDInfoImaging.cameraType, 4);
}

TEST_F(CCDInfoTest, DummyST1001ShowsNineTimesModeZeroForTheStandInSize)
{
    SelectDummyCamera("ST-1001");
    // Nine times the 24 micrometres of mode 0 is 216.00, which needs five BCD digits, 0x21600. The
    // dummy holds the four-digit 99.99 in its place until UpdateCCDInfo() runs, so this check must
    // come before that call.
    EXPECT_EQ(CCDInfoImaging.readoutInfo[9].pixelWidth, 0x9999u);
    EXPECT_EQ(CCDInfoImaging.readoutInfo[5].width, 256);
    EXPECT_EQ(CCDInfoImaging.readoutInfo[5].height, 0);

    const TCCDInfoDisplay d = UpdateCCDInfo();
    EXPECT_EQ(d.imagingLines[58], "   pixelWidth 216");
    EXPECT_EQ(d.imagingLines[59], "   pixelHeight 216");
    // UpdateCCDInfo() writes the computed size back into the block as well, so the block and the
    // texts agree afterwards.
    EXPECT_EQ(CCDInfoImaging.readoutInfo[9].pixelWidth, 0x21600u);
    EXPECT_EQ(CCDInfoImaging.readoutInfo[9].pixelHeight, 0x21600u);
    EXPECT_EQ(d.imagingLines[14], "   width 256");
}

TEST_F(CCDInfoTest, OtherCameraTakesTypedValues)
{
    // One answer for each prompt, in the order gain, width, height, pixel width, pixel height.
    // "abc" is not a whole number; the proposed width of 765 is used and the questions go on.
    notifier.QueueInput("2.3");
    notifier.QueueInput("abc");
    notifier.QueueInput("300");
    notifier.QueueInput("6.8");
    notifier.QueueInput("7.4");
    SelectDummyCamera("An other camera");

    const auto calls = notifier.Calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].caption, "Input ");
    EXPECT_EQ(calls[0].text, "E-Gain ");
    EXPECT_EQ(calls[0].defaultValue, "2.3");
    EXPECT_EQ(calls[1].text, "Width, number of pixels ");
    EXPECT_EQ(calls[4].text, "Height of a pixel in micro meter");
    EXPECT_EQ(DummyCamera, 1);
    EXPECT_EQ(CCDInfoImaging.cameraType, 13);
    EXPECT_STREQ(CCDInfoImaging.name, "DUMMY-  XX  ?? CCD- Camera");
    EXPECT_EQ(CCDInfoImaging.readoutModes, 1);
    const sbig::ReadoutInfo& mode = CCDInfoImaging.readoutInfo[0];
    EXPECT_EQ(mode.gain, 0x230);
    EXPECT_EQ(mode.width, 765);
    EXPECT_EQ(mode.height, 300);
    EXPECT_EQ(mode.pixelWidth, 0x680u);
    EXPECT_EQ(mode.pixelHeight, 0x740u);
    EXPECT_STREQ(CCDInfoExtended.badColumns.serialNumber, "123456789");
}

TEST_F(CCDInfoTest, OtherCameraStopsAtAnUnreadableReal)
{
    // Gives the block known values first, so that the fields the stopped input never reaches can
    // be checked at the end.
    SetDummyST7();
    notifier.QueueInput("1.5");
    notifier.QueueInput("1000");
    notifier.QueueInput("800");
    // A comma is not accepted as the decimal separator. Unlike an unreadable whole number, an
    // unreadable real ends the input: four prompts and the error message make the five texts, and
    // the pixel height is never asked for.
    notifier.QueueInput("9,0");
    SelectDummyCamera("An other camera");

    const auto texts = notifier.Texts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[4], "'9,0' is not a valid floating point value");
    EXPECT_EQ(DummyCamera, 1);
    const sbig::ReadoutInfo& mode = CCDInfoImaging.readoutInfo[0];
    // The three answers given before the stop are kept, so the block is then a mixture of typed
    // values and those of the ST-7.
    EXPECT_EQ(mode.gain, 0x150);
    EXPECT_EQ(mode.width, 1000);
    EXPECT_EQ(mode.height, 800);
    EXPECT_EQ(mode.pixelWidth, 0x900u);  // as the ST-7 left it
}

} // namespace

/*
 * Drives the TSetting object through real ini files in a program folder made for the running test,
 * and checks its members, its list of key=value lines, the saved bytes and the messages it raises.
 * Constructing a TSetting already reads set/settings.ini when there is one, so a test writes that
 * file first and constructs afterwards. Without the file the object holds default lines that reach
 * the members only through GetFromList. Values travel from file to list to members on loading and
 * back on saving, and many tests check two of these stages against each other. Refused values
 * arrive in the errors list and user messages in the recording notifier, both hooked up through
 * globals by the fixture.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::ReadBytes;

// The parent folders are made first, so a test can place a file in set/ before anything has
// created that folder.
void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    test_support::WriteBytes(path, bytes);
}

// The path is built from the source tree given at build time, so the working directory of the test
// run does not matter. The expected data is taken as bytes, which makes line ends part of the
// comparison.
std::string Golden(const std::string& name)
{
    return ReadBytes(std::string(TARVELO_SOURCE_DIR) + "/tests/core/data/settings/" + name);
}

// A camera as the camera layer would describe it.
class FakeInfoSource : public TSettingInfoSource {
public:
    // Both structs are returned by value at each call, so a test may change them after installing
    // the source and the next question gets the new state. The camera test relies on this when it
    // switches to another camera type.
    TSettingCameraInfo camera;
    TSettingDriverInfo driver;
    TSettingCameraInfo CameraInfo() const override { return camera; }
    TSettingDriverInfo DriverInfo() const override { return driver; }
};

class SettingsTest : public ::testing::Test {
protected:
    // The program folder has to be set before the test body constructs a TSetting, because the
    // constructor looks for set/settings.ini there. The globals receive pointers to members of
    // this fixture, which is why TearDown must take them back.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = test_support::FreshOutputFolder(std::string("settings_test/") + info->name());
        platform::SetProgramFolder(folder);
        core::InterpreterActive = 0;
        core::InterpreterErrors = &errors;
        platform::InstallNotifier(&notifier);
    }

    // The hooks point to objects that end with the test: the error list and the notifier die with
    // the fixture, and an info source is a local of the test body that is already gone here.
    // Leaving one installed would give the next test a dangling pointer.
    void TearDown() override
    {
        SetSettingInfoSource(nullptr);
        platform::InstallNotifier(nullptr);
        core::InterpreterErrors = nullptr;
        core::InterpreterActive = 0;
    }

    std::string SetFile(const std::string& name) { return folder + "set/" + name; }

    // Must end with a separator, since file names are appended to it directly.
    std::string folder;
    core::StringList errors;
    platform::RecordingNotifier notifier;
};

// Separates the two stages of a start without a file: the list is filled at once, the members
// change only in GetFromList. CCDTempIs shows it best, being 9 from the constructor and 5 once its
// default line has been parsed.
TEST_F(SettingsTest, NoSettingsFileGivesExactlyTheDefaultLines)
{
    TSetting s;
    EXPECT_EQ(s.Valid, 1234);
    EXPECT_EQ(s.KeyList().Count(), 166);
    EXPECT_EQ(s.KeyList().Text(), Golden("default_list.ini"));
    // The members keep their built-in values until the list is parsed.
    EXPECT_EQ(s.FocalLength, 750);
    EXPECT_EQ(s.KindInternFilter, -1);
    EXPECT_EQ(s.CCDTempIs, 9);
    EXPECT_EQ(s.PathGuide, "c:\\Guide7");
    EXPECT_EQ(s.GParam.a, 0.0L);

    ASSERT_EQ(s.GetFromList(), 1);
    // The member is signed, so the same bits read as -1062731775 there. The cast allows comparison
    // with the unsigned hex constant.
    EXPECT_EQ(static_cast<std::uint32_t>(s.EthAdr), 0xC0A80001u);
    EXPECT_EQ(s.PortBaseAddress, 888);
    EXPECT_EQ(s.Aggressiveness_Guiding, 50.0L);
    EXPECT_EQ(s.xmFactor_Guiding, -1.0L);
    EXPECT_EQ(s.HeightSubArray, 32);
    EXPECT_EQ(s.CCDTempIs, 5);
    EXPECT_EQ(s.PathGuide, "PathGuide");
    EXPECT_EQ(s.GParam.GetText(), "1.000000000;0.000000000;0.000000000;1.000000000");
    EXPECT_EQ(s.InitialDir, "93721");
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_TRUE(notifier.Calls().empty());
}

// A file that exists but lacks a key gives that key its fallback, which may differ from both the
// built-in value and the default line: SecPerLine is 0.1 from the default lines but 0.099 here. No
// GetFromList call is needed, because the constructor parses a file it has found.
TEST_F(SettingsTest, FocalLengthOnlyFileGivesTheFallbacks)
{
    WriteFile(SetFile("settings.ini"), "FocalLength=500\r\n");
    TSetting s;
    EXPECT_EQ(s.LastLoadedFile, SetFile("settings.ini"));
    EXPECT_EQ(s.FocalLength, 500);
    EXPECT_EQ(s.Declination, 9.99);
    EXPECT_EQ(s.SecPerLine, 0.099);
    EXPECT_EQ(s.NumberOfLinesToRead, 999);
    EXPECT_EQ(s.Aperture, 9);
    EXPECT_EQ(s.RightAscensionBegin, 999.99);
    EXPECT_EQ(s.FrequencyCPU, 233000009.0L);
    EXPECT_EQ(s.DeviceType, 0);
    EXPECT_EQ(s.Observer, "");
    EXPECT_EQ(s.InitialDir, "");
    EXPECT_EQ(s.ReadOutTimeSpeckle, 0.0015L);  // kept, not a fallback

    ASSERT_EQ(s.SaveSettings(), 1);
    const std::string saved = ReadBytes(SetFile("settings.ini"));
    const std::string settingLines = Golden("focal_length_only_saved.ini");
    // Stops the test when the file is too short, because the substr call below that starts at
    // settingLines.size() would throw if that position lay beyond the end.
    ASSERT_GE(saved.size(), settingLines.size());
    EXPECT_EQ(saved.substr(0, settingLines.size()), settingLines);
    // The information lines follow the settings.
    EXPECT_EQ(saved.substr(settingLines.size(), 16), "OperatingSystem=");
    EXPECT_NE(saved.find("\r\nTarveloVersion=_2.33\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\n_osmajor="), std::string::npos);
}

// The cases run in order on one object, so the value left by one case is the starting point of the
// next. That lets a refused value prove that the fallback was really assigned: "0x3BG" follows a
// stored 956 and must give 888, not leave 956.
TEST_F(SettingsTest, IntegerValuesAndTheirWidths)
{
    // A value that is no 32-bit number, or that its member's type or its
    // key's range cannot hold, takes the fallback and is named.
    struct Case {
        const char* key;
        const char* text;
        std::int64_t expected;
        // True when the value is refused, which shows in two ways: SetKeyText returns 0 and
        // exactly one line is added to the error list.
        bool named;
    };
    // Text is refused as a whole, never cut or wrapped: "0x3BG" does not become 0x3B, and 65537
    // does not become 1 in a 16-bit member. The range of a key can be narrower than its type, as
    // ReadOutMode takes 9 but not 10. A leading blank is accepted, a trailing one is not. Some
    // values are adjusted without an error: VerticalBinning 0 becomes 1, DualCCD 7 becomes 1, and
    // empty text gives Y_Start_Pos its 99.
    const Case cases[] = {
        {"PortBaseAddress", "$3BC", 956, false},
        {"PortBaseAddress", "0x3bc", 956, false},
        {"PortBaseAddress", "0x3BG", 888, true},
        {"PortBaseAddress", " -12", -12, false},
        {"PortBaseAddress", "12 ", 888, true},
        {"EthAdr", "0xC0A80001", -1062731775, false},
        {"EthAdr", "99999999999", 0, true},
        {"ReadOutMode", "9", 9, false},
        {"ReadOutMode", "65537", 0, true},
        {"ReadOutMode", "10", 0, true},
        {"VerticalBinning", "255", 255, false},
        {"VerticalBinning", "256", 1, true},
        {"VerticalBinning", "-3", 1, true},
        {"VerticalBinning", "0", 1, false},
        {"VerticalBinning_Guiding", "0", 1, false},
        {"DualCCD", "7", 1, false},
        {"DualCCD", "0", 0, false},
        {"OpSys", "-128", -128, false},
        {"OpSys", "200", 0, true},
        {"Y_Start_Pos", "", 99, false},
    };
    TSetting s;
    // Widens members of different size and sign to one type so the table can hold a single
    // expected column. A key without its own line here falls through to Y_Start_Pos, so a case for
    // a new key needs a line as well.
    auto member = [&](const std::string& key) -> std::int64_t {
        if (key == "PortBaseAddress") return s.PortBaseAddress;
        if (key == "EthAdr") return s.EthAdr;
        if (key == "ReadOutMode") return s.ReadOutMode;
        if (key == "VerticalBinning") return s.VerticalBinning;
        if (key == "VerticalBinning_Guiding") return s.VerticalBinning_Guiding;
        if (key == "DualCCD") return s.DualCCD;
        if (key == "OpSys") return s.OpSys;
        return s.Y_Start_Pos;
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the count below belongs to this case alone and errors[0]
        // is its own message.
        errors.Clear();
        EXPECT_EQ(s.SetKeyText(c.key, c.text), c.named ? 0 : 1) << c.key << "=" << c.text;
        EXPECT_EQ(member(c.key), c.expected) << c.key << "=" << c.text;
        ASSERT_EQ(errors.Count(), c.named ? 1 : 0) << c.key << "=" << c.text;
        if (c.named) {
            EXPECT_NE(errors[0].find(std::string(" ") + c.key + "=" + c.text + " is "), std::string::npos)
                << errors[0];
        }
    }
}

// Members are assigned directly and read back through GetKeyText, so the text must come from the
// present member and not from the line parsed earlier. The number of decimals belongs to the key:
// SetPoint is written with six, FModeSett_Exposure with four.
TEST_F(SettingsTest, ValuesAreWrittenInTheirFormats)
{
    TSetting s;
    s.GetFromList();
    s.FrequencyCPU = 233000001;
    s.SetPoint = 5;
    s.ZoomH = 2.5;
    s.FModeSett_Exposure = 0.25L;
    s.ExtendedRangeControlImage = 1.5L;
    s.VerticalBinning = 0;
    s.FanOff = 1;
    s.PortBaseAddress = 0x378;
    s.OpSys = -3;
    s.ReadOutMode = 65535;
    s.CCDTempIs = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(s.GetKeyText("FrequencyCPU"), "233000001.00000000000000");
    EXPECT_EQ(s.GetKeyText("FocalLength"), "750.000000000000");
    EXPECT_EQ(s.GetKeyText("SecPerLine"), "0.100000000000");
    EXPECT_EQ(s.GetKeyText("SetPoint"), "5.000000");
    EXPECT_EQ(s.GetKeyText("ZoomH"), "2.500000");
    EXPECT_EQ(s.GetKeyText("FModeSett_Exposure"), "0.2500");
    EXPECT_EQ(s.GetKeyText("ExtendedRangeControlImage"), "1.5000");
    EXPECT_EQ(s.GetKeyText("EthAdr"), "-1062731775");
    EXPECT_EQ(s.GetKeyText("PortBaseAddress"), "888");
    EXPECT_EQ(s.GetKeyText("OpSys"), "-3");
    EXPECT_EQ(s.GetKeyText("ReadOutMode"), "65535");
    // Two members are corrected on writing: a binning of 0 goes out as 1, and FanOff goes out as 0
    // although the member is 1.
    EXPECT_EQ(s.GetKeyText("VerticalBinning"), "1");
    EXPECT_EQ(s.GetKeyText("FanOff"), "0");
    EXPECT_EQ(s.GetKeyText("CCDTempIs"), "NAN");
}

// Covers keys that depart from the plain rule. SetPoint=NAN and an empty CCDTempIs both give the
// fallback 9, FanOff=1 is read as 0, and the DifftimeWait line is dropped from the list, unlike
// other unknown keys, which are kept.
TEST_F(SettingsTest, SpecialReadingRules)
{
    WriteFile(SetFile("settings.ini"),
              "DifftimeWait=5\r\nSetPoint=NAN\r\nCCDTempIs=\r\nFanOff=1\r\nFocalLength=600\r\n");
    TSetting s;
    EXPECT_EQ(s.SetPoint, 9);
    EXPECT_EQ(s.CCDTempIs, 9);
    EXPECT_EQ(s.FanOff, 0);
    EXPECT_EQ(s.ReadOutTimeSpeckle, 0.0015L);
    EXPECT_EQ(s.KeyList().IndexOfName("DifftimeWait"), -1);

    // Values that differ from the built-in ones are set first, since otherwise a key left alone
    // could not be told from one that was reset. These two keys have no line in the file and must
    // keep what the object held.
    s.ReadOutTimeSpeckle = 0.002L;
    s.RAMinAheadUT = 60;
    ASSERT_EQ(s.LoadFromFile(SetFile("settings.ini")), 1);
    EXPECT_EQ(s.ReadOutTimeSpeckle, 0.002L);  // missing: left as it was
    EXPECT_EQ(s.RAMinAheadUT, 60.0L);

    // Sets the member again after the load had cleared it, to show that the saved line is 0
    // because of the writing rule and not because the member happened to be 0.
    s.FanOff = 1;
    ASSERT_EQ(s.SaveSettings(), 1);
    const std::string saved = ReadBytes(SetFile("settings.ini"));
    EXPECT_NE(saved.find("\r\nFanOff=0\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("DifftimeWait"), std::string::npos);
}

// A key in the file is matched without regard to case. On saving, its line keeps its position but
// takes the table's spelling and number format, so no second FocalLength line appears, and the
// unknown line before it stays where it was.
TEST_F(SettingsTest, KeyInAnotherCaseIsReplacedInPlace)
{
    WriteFile(SetFile("settings.ini"), "Foreign=1\r\nfocallength=700\r\n");
    TSetting s;
    EXPECT_EQ(s.FocalLength, 700);
    ASSERT_EQ(s.SaveSettings(), 1);
    core::StringList saved;
    ASSERT_TRUE(saved.LoadFromFile(SetFile("settings.ini")));
    EXPECT_EQ(saved[0], "Foreign=1");
    EXPECT_EQ(saved[1], "FocalLength=700.000000000000");
}

// One bad line must not stop the rest from being read. "12,5" is taken as 12.5, while "1,5.0"
// mixes both marks and is refused. What a refused key ends up with differs: FocalLength goes to
// its fallback 999, whereas GParam and ReadOutTimeSpeckle keep their built-in values.
TEST_F(SettingsTest, BadRealValueFallsBackWithAnErrorLine)
{
    WriteFile(SetFile("settings.ini"),
              "FocalLength=1,5.0\r\nDeclination=12,5\r\nGParam=1,0;0;0;1\r\n"
              "ReadOutTimeSpeckle=fast\r\nObserver=Anna\r\n");
    TSetting s;
    EXPECT_EQ(s.Valid, 1234);
    EXPECT_EQ(s.FocalLength, 999);           // the fallback
    EXPECT_EQ(s.Declination, 12.5);          // keys after the bad one are read, a lone ',' as the decimal mark
    EXPECT_EQ(s.Observer, "Anna");
    EXPECT_EQ(s.GParam.a, 0.0L);             // the constants stay
    EXPECT_EQ(s.ReadOutTimeSpeckle, 0.0015L);
    // Three of the five lines are refused. The count is asserted because the checks below index
    // the list, and they also fix the order of the messages.
    ASSERT_EQ(errors.Count(), 3);
    EXPECT_NE(errors[0].find("FocalLength=1,5.0"), std::string::npos);
    EXPECT_NE(errors[1].find("GParam"), std::string::npos);
    EXPECT_NE(errors[2].find("ReadOutTimeSpeckle"), std::string::npos);

    // A script setting a bad value learns it was refused.
    errors.Clear();
    EXPECT_EQ(s.SetKeyText("Aperture", "2,5,0"), 0);
    EXPECT_EQ(s.Aperture, 9);
    EXPECT_EQ(errors.Count(), 1);
}

// Scripts reach settings by name. A known key updates its member, and GetKeyText finds it in
// another case too. Empty text is a valid value for Observer and returns 1, and an unknown key
// such as MyOwnKey is kept and can be read back.
TEST_F(SettingsTest, ScriptKeyAccess)
{
    TSetting s;
    s.GetFromList();
    EXPECT_EQ(s.SetKeyText("FocalLength", "600"), 1);
    EXPECT_EQ(s.FocalLength, 600);
    EXPECT_EQ(s.GetKeyText("focallength"), "600.000000000000");
    EXPECT_EQ(s.SetKeyText("Observer", ""), 1);
    EXPECT_EQ(s.Observer, "");
    EXPECT_EQ(s.GetKeyText("Observer"), "");
    EXPECT_EQ(s.SetKeyText("MyOwnKey", "abc"), 1);
    EXPECT_EQ(s.GetKeyText("MyOwnKey"), "abc");
}

// An empty text member writes no line at all, so reading has to turn the missing line back into
// empty text. PathTo is set to "x" before the load to prove that the load clears it and does not
// merely leave it alone.
TEST_F(SettingsTest, EmptyTextLeavesNoLineAndReadsBackEmpty)
{
    TSetting s;
    s.GetFromList();
    s.PathTo = "";
    s.CameraNumber = "";
    ASSERT_EQ(s.SaveToFile(folder + "empty.ini"), 1);
    const std::string saved = ReadBytes(folder + "empty.ini");
    EXPECT_EQ(saved.find("PathTo="), std::string::npos);
    EXPECT_EQ(saved.find("CameraNumber="), std::string::npos);
    s.PathTo = "x";
    ASSERT_EQ(s.LoadFromFile(folder + "empty.ini"), 1);
    EXPECT_EQ(s.PathTo, "");
}

// The first save may tidy the input, which has a bare line feed after FocalLength, so a.ini is
// compared with b.ini and not with the original. Camera and driver lines are in play too: they are
// read back as lines and written again, and must neither double nor move. The bytes above 0x7F
// show that text passes through without conversion.
TEST_F(SettingsTest, LoadSaveLoadIsByteIdentical)
{
    FakeInfoSource source;
    source.camera.cameraType = 4;
    source.camera.cameraName = "ST-7 Color";
    source.camera.hasTrackingCCD = true;
    source.camera.imagingModes = {{0, 765, 510, 0x0230, 0x0900, 0x0900},
                                  {1, 382, 255, 0x0145, 0x1800, 0x1800}};
    source.camera.trackingModes = {{0, 192, 165, 0x0100, 0x1375, 0x1600}};
    source.driver = {0x0440, "SBIG Universal Driver", 38};
    SetSettingInfoSource(&source);

    WriteFile(SetFile("settings.ini"), "Foreign=\xE9t\xE9\r\nFocalLength=500\n");
    TSetting first;
    first.Observer = "J\xFCrgen";
    ASSERT_EQ(first.SaveToFile(folder + "a.ini"), 1);
    TSetting second;
    ASSERT_EQ(second.LoadFromFile(folder + "a.ini"), 1);
    ASSERT_EQ(second.SaveToFile(folder + "b.ini"), 1);
    const std::string a = ReadBytes(folder + "a.ini");
    EXPECT_EQ(a, ReadBytes(folder + "b.ini"));
    // 13 is the length of the first line: 8 for "Foreign=", 3 for the value and 2 for the line
    // end.
    EXPECT_EQ(a.substr(0, 13), "Foreign=\xE9t\xE9\r\n");
    EXPECT_EQ(second.Observer, "J\xFCrgen");
}

TEST_F(SettingsTest, CameraAndDriverInformationLines)
{
    FakeInfoSource source;
    source.camera.cameraType = 4;
    source.camera.cameraName = "ST-7 Color";
    source.camera.hasTrackingCCD = true;
    source.camera.imagingCapabilities = 3;
    source.camera.imagingDumpExtra = 4;
    source.camera.imagingModes = {{0, 765, 510, 0x0230, 0x0900, 0x0900}};
    source.camera.trackingModes = {{0, 192, 165, 0x0100, 0x1375, 0x1600}};
    source.driver = {0x0440, "SBIG Universal Driver", 38};
    SetSettingInfoSource(&source);

    TSetting s;
    s.GetFromList();
    ASSERT_EQ(s.PutToList(), 1);
    const core::StringList& list = s.KeyList();
    EXPECT_EQ(list.Values("cameraType"), "4");
    EXPECT_EQ(list.Values("CameraName"), "ST-7 Color");
    EXPECT_EQ(list.Values("readoutModesImgCCD"), "1");
    // Gains, pixel sizes and the driver version come as decimal digits packed in hex with two
    // places after the point, and trailing zeros are dropped: 0x0230 gives 2.3, 0x0900 gives 9,
    // 0x1375 gives 13.75 and 0x0440 gives 4.4.
    EXPECT_EQ(list.Values("ReadOutModeNr_ImgCCD_0_gain_"), "2.3");
    EXPECT_EQ(list.Values("ReadOutModeNr_ImgCCD_0_pixelWidth_"), "9");
    EXPECT_EQ(list.Values("ReadOutModeNr_TraCCD_0_pixelWidth_"), "13.75");
    EXPECT_EQ(list.Values("DriverInfo_version"), "4.4");
    EXPECT_EQ(list.Values("DriverInfo_maxRequest"), "38");
    EXPECT_EQ(list.IndexOfName("adSize"), -1);
    // The camera members follow the camera; their lines do at the next write.
    EXPECT_TRUE(s.DualCCD);
    EXPECT_TRUE(s.ColorCCD);
    EXPECT_TRUE(s.Interline);
    EXPECT_EQ(s.DumpExtra, 4);
    EXPECT_EQ(list.Values("DualCCD"), "0");
    s.PutToList();
    EXPECT_EQ(s.KeyList().Values("DualCCD"), "1");

    // A camera with its own filter wheel: A/D size and filter type, and no
    // tracking CCD lines.
    source.camera.cameraType = 6;
    // trackingModes still holds its entry from above, so the missing lines below show that this
    // flag decides and not the mode table. The fresh object matters as well, because its list has
    // no lines from the first camera.
    source.camera.hasTrackingCCD = false;
    TSetting t;
    t.PutToList();
    EXPECT_EQ(t.KeyList().Values("adSize"), "0");
    EXPECT_EQ(t.KeyList().IndexOfName("readoutModesTraCCD"), -1);
}

// With UseCommon set, a working file may change only what lies outside the common subset:
// FocalLength is taken from it, while Observer, EthAdr and InitialDir stay as the object had them.
// UseCommon and OpSys are kept whichever way the switch stands.
TEST_F(SettingsTest, WorkingFileKeepsTheCommonSubset)
{
    WriteFile(SetFile("MainTempSett.ini"),
              "Observer=Bob\r\nEthAdr=5\r\nFocalLength=600\r\nUseCommon=0\r\nOpSys=1\r\n"
              "InitialDir=/elsewhere\r\n");
    TSetting s;
    s.GetFromList();
    s.UseCommon = 1;
    s.Observer = "Anna";
    s.EthAdr = 77;
    s.InitialDir = "/data/img";
    s.OpSys = 0;
    ASSERT_EQ(s.LoadFromExeDirFile(s.MainTempFile), 1);
    EXPECT_EQ(s.FocalLength, 600);
    EXPECT_EQ(s.Observer, "Anna");
    EXPECT_EQ(s.EthAdr, 77);
    EXPECT_EQ(s.InitialDir, "/data/img");
    EXPECT_EQ(s.UseCommon, 1);
    EXPECT_EQ(s.OpSys, 0);
    EXPECT_EQ(s.LastLoadedFile, SetFile("MainTempSett.ini"));

    // Without UseCommon the file wins, except UseCommon and OpSys.
    WriteFile(SetFile("MainTempSett.ini"), "Observer=Bob\r\nUseCommon=1\r\nOpSys=1\r\n");
    s.UseCommon = 0;
    ASSERT_EQ(s.LoadFromExeDirFile(s.MainTempFile), 1);
    EXPECT_EQ(s.Observer, "Bob");
    EXPECT_EQ(s.UseCommon, 0);
    EXPECT_EQ(s.OpSys, 0);

    // A missing file changes nothing.
    s.Observer = "Carl";
    // The name is given with a backslash and relative to the program folder, not to the current
    // directory.
    EXPECT_EQ(s.LoadFromExeDirFile("set\\NoSuchFile.ini"), 0);
    EXPECT_EQ(s.Observer, "Carl");
}

// 93721 in InitialDir means that no folder has been chosen. If neither the object nor the file
// names one, loading settles on images/ in the program folder. If the object already has a folder,
// the placeholder in the file does not replace it, even with UseCommon off, where the file would
// otherwise win.
TEST_F(SettingsTest, ImageFolderNotChosenYet)
{
    WriteFile(SetFile("FocusTempSett.ini"), "InitialDir=93721\r\n");
    TSetting fresh;
    fresh.GetFromList();
    ASSERT_EQ(fresh.InitialDir, "93721");
    ASSERT_EQ(fresh.LoadFromExeDirFile(fresh.FocusTempFile), 1);
    EXPECT_EQ(fresh.InitialDir, folder + "images");

    TSetting chosen;
    chosen.GetFromList();
    chosen.UseCommon = 0;
    chosen.InitialDir = "/data/d";
    ASSERT_EQ(chosen.LoadFromExeDirFile(chosen.FocusTempFile), 1);
    EXPECT_EQ(chosen.InitialDir, "/data/d");
}

// One images folder whatever the current directory: a relative folder
// lies in the program folder, none chosen is its images/; a number where a
// folder's name stands (a damaged value) names none and is refused.
TEST_F(SettingsTest, TheImageFolderIsAFullPathAndADamagedOneIsRefused)
{
    // Digits alone do not make a name invalid: "2026" is an ordinary folder, and only 93721 and
    // empty text lead to images/. Backslashes become slashes, and an absolute path is left
    // unchanged.
    const struct {
        const char* named;
        std::string full;
    } folders[] = {
        {"nightimgs", folder + "nightimgs"},
        {"night\\imgs", folder + "night/imgs"},
        {"2026", folder + "2026"},
        {"/data/d", "/data/d"},
        {"93721", folder + "images"},
        {"", folder + "images"},
    };
    for (const auto& f : folders) {
        EXPECT_EQ(FullImageFolder(f.named), f.full) << f.named;
        TSetting s;
        s.GetFromList();
        s.InitialDir = f.named;
        if (*f.named != 0 && std::string(f.named) != "93721") EXPECT_EQ(ShownImageFolder(s), f.full) << f.named;
    }
    const TSettingKey& key = *FindSettingKey("InitialDir");
    // These texts read as numbers but are not plain digits like 2026. ReadSettingValue reports
    // OutOfRange and overwrites the earlier "/data/d" with the placeholder, which the load of a
    // working file then turns into images/.
    for (const char* damaged : {"NaN", "nan", "1e300", "-inf", "0.5", "-2"}) {
        TSettingValues values;
        values.InitialDir = "/data/d";
        EXPECT_EQ(ReadSettingValue(key, damaged, values), TSettingRead::OutOfRange) << damaged;
        EXPECT_EQ(values.InitialDir, "93721") << damaged;
        WriteFile(SetFile("FocusTempSett.ini"), std::string("InitialDir=") + damaged + "\r\n");
        TSetting loaded;
        loaded.GetFromList();
        ASSERT_EQ(loaded.LoadFromExeDirFile(loaded.FocusTempFile), 1);
        EXPECT_EQ(loaded.InitialDir, folder + "images") << damaged;
    }
}

// The first save has nothing to back up and must not leave a backup file. The second one puts the
// previous content, byte for byte, into settings.bak.ini.
TEST_F(SettingsTest, SecondSaveLeavesTheBackup)
{
    TSetting s;
    s.GetFromList();
    s.Observer = "first";
    ASSERT_EQ(s.SaveSettings(), 1);
    const std::string first = ReadBytes(SetFile("settings.ini"));
    EXPECT_FALSE(fs::exists(SetFile("settings.bak.ini")));
    s.Observer = "second";
    ASSERT_EQ(s.SaveSettings(), 1);
    EXPECT_EQ(ReadBytes(SetFile("settings.bak.ini")), first);
    EXPECT_NE(ReadBytes(SetFile("settings.ini")).find("Observer=second"), std::string::npos);

    // Mode default and working files go to the program's set folder too.
    ASSERT_EQ(s.SaveToExeDirFile(s.ZivorOrodDefaultFile), 1);
    EXPECT_TRUE(fs::exists(SetFile("ZivorOrodDefaultSett.ini")));
}

// The mark goes before the extension, so stamps.tsf is backed up as stamps.bak.tsf, and an older
// backup is overwritten. A missing file counts as success, since there is nothing to keep, and
// creates nothing.
TEST_F(SettingsTest, BackupNameKeepsTheExtension)
{
    WriteFile(folder + "x/stamps.tsf", "old");
    WriteFile(folder + "x/stamps.bak.tsf", "older");
    EXPECT_TRUE(BackupSettingsFile(folder + "x/stamps.tsf"));
    // The file keeps its name and content until its writer replaces it.
    EXPECT_EQ(ReadBytes(folder + "x/stamps.tsf"), "old");
    EXPECT_EQ(ReadBytes(folder + "x/stamps.bak.tsf"), "old");
    EXPECT_FALSE(fs::exists(folder + "x/stamps.bak.tsf.tmp"));
    EXPECT_TRUE(BackupSettingsFile(folder + "x/missing.ini"));
    EXPECT_FALSE(fs::exists(folder + "x/missing.bak.ini"));
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile)
{
    TSetting s;
    s.GetFromList();
    // SaveToFile does not create the folder it writes to, whereas SaveSettings makes set/ itself.
    ASSERT_EQ(s.SaveToFile(folder + "ro/keep.ini"), 0);  // no such folder
    fs::create_directories(folder + "ro");
    ASSERT_EQ(s.SaveToFile(folder + "ro/keep.ini"), 1);
    const std::string old = ReadBytes(folder + "ro/keep.ini");
    s.Observer = "changed";
    notifier.Clear();

    // A superuser is not stopped by the permission bits, so this check would fail when run as
    // root. The rights are given back at once because the steps below need to write in the folder
    // again.
    if (geteuid() != 0) {
        fs::permissions(folder + "ro", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(s.SaveToFile(folder + "ro/keep.ini"), 0);
        fs::permissions(folder + "ro", fs::perms::owner_all);
    }
    // A write that runs out of room (here: the file-size limit) fails the
    // same way, also for a superuser.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the file-size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that the save can handle.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again without special rights.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are restored,
    // because a failure message written to a log file could hit the same limit.
    const int result = s.SaveToFile(folder + "ro/keep.ini");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(folder + "ro/keep.ini"), old);
    EXPECT_FALSE(fs::exists(folder + "ro/keep.bak.ini"));
    ASSERT_FALSE(notifier.Texts().empty());
    EXPECT_EQ(notifier.Texts().back().rfind("Cannot create file \"", 0), 0u);
    // Only the settings file and its sibling remain: no temporary files.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder + "ro"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

// A folder that cannot be made is named with the system's reason, not
// hidden behind "No such file or directory" for the file that would go in it.
TEST_F(SettingsTest, AFolderThatCannotBeMadeIsNamedWithItsReason)
{
    // A regular file in the middle of the path makes creating the folder fail for any user, root
    // included, which permission bits would not achieve.
    WriteFile(folder + "plain", "a file where a folder should be");
    platform::SetProgramFolder(folder + "plain/program/");
    TSetting s;
    notifier.Clear();
    EXPECT_EQ(s.SaveSettings(), 0);
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], "Cannot create file \"" + folder + "plain/program/set/settings.ini\". Not a directory: folder \"" +
                                       folder + "plain/program/set/\"");
}

// The settings file takes the name of the image with its extension changed to .ini. The image need
// not exist, but its folder must.
TEST_F(SettingsTest, SettingsFileBesideAnImage)
{
    TSetting s;
    fs::create_directories(folder + "img");
    ASSERT_EQ(s.SaveImageIniFile(folder + "img/image0007.fit"), 1);
    EXPECT_TRUE(fs::exists(folder + "img/image0007.ini"));
}

// "nul" in either case stands for the null device. Saving normally replaces the target, which with
// enough rights would put a regular file in place of /dev/null, so the test checks that the device
// node is still there and has no backup beside it.
TEST_F(SettingsTest, NullDeviceIsNeverReplaced)
{
    TSetting s;
    EXPECT_EQ(s.SaveToFile("nul"), 1);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists("/dev/null.bak"));
    EXPECT_EQ(s.LoadFromFile("NUL"), 0);
}

// A copy takes over members and lines, including the unknown "Own", but not LastLoadedFile.
// Binning is corrected on the way, as when writing: the source holds 0 and the copy gets 1.
TEST_F(SettingsTest, CopiesAndAssignments)
{
    WriteFile(SetFile("settings.ini"), "FocalLength=500\r\nOwn=1\r\n");
    TSetting source;
    source.VerticalBinning = 0;
    source.SecPerLineAtEquator = 0.25;
    source.KeepCommonSettings();

    TSetting copy(source);
    EXPECT_EQ(copy.Valid, 1234);
    EXPECT_EQ(copy.FocalLength, 500);
    EXPECT_EQ(copy.VerticalBinning, 1);
    EXPECT_EQ(copy.SecPerLineAtEquator, 0.25);
    EXPECT_EQ(copy.KeyList().Text(), source.KeyList().Text());
    EXPECT_EQ(copy.LastLoadedFile, "");

    TSetting target;
    target.FocalLength = 1;
    target = source;
    EXPECT_EQ(target.FocalLength, 500);
    EXPECT_EQ(target.KeyList().Values("Own"), "1");

    // Self-assignment: a note, nothing else; quiet while a script runs.
    target = *&target;
    EXPECT_EQ(target.Valid, 1234);
    EXPECT_EQ(notifier.Calls().size(), 1u);
    core::InterpreterActive = 1;
    target = *&target;
    EXPECT_EQ(notifier.Calls().size(), 1u);
    core::InterpreterActive = 0;

    // An invalid source leaves the target as it was, still valid.
    TSetting broken;
    broken.Valid = 0;
    target.FocalLength = 321;
    target = broken;
    EXPECT_EQ(target.Valid, 1234);
    EXPECT_EQ(target.FocalLength, 321);
    EXPECT_EQ(target.GetKeyText("FocalLength"), "321.000000000000");

    // Copying an invalid object gives a valid one with an empty list and the built-in values, such
    // as 750 for FocalLength. The invalid object itself refuses GetFromList with 0 and a message.
    TSetting fromBroken(broken);
    EXPECT_EQ(fromBroken.Valid, 1234);
    EXPECT_EQ(fromBroken.KeyList().Count(), 0);
    EXPECT_EQ(fromBroken.FocalLength, 750);
    EXPECT_EQ(broken.GetFromList(), 0);
    EXPECT_EQ(notifier.Texts().back(), " No valid object in TSetting ");
    broken.Valid = 1234;
}

// KeepCommonSettings takes a snapshot inside the object, and RestoreCommonSettings writes it back
// over later changes. FocalLength is changed as well, to show that a restore leaves other settings
// alone.
TEST_F(SettingsTest, KeepAndRestoreTheCommonSubset)
{
    TSetting s;
    s.GetFromList();
    s.Observer = "Anna";
    s.SetPoint = -10;
    s.ThreadPriority = "THREAD_PRIORITY_HIGHEST";
    s.FocalLength = 600;
    s.KeepCommonSettings();
    s.Observer = "Bob";
    s.SetPoint = 0;
    s.ThreadPriority = "";
    s.FocalLength = 700;
    s.RestoreCommonSettings();
    EXPECT_EQ(s.Observer, "Anna");
    EXPECT_EQ(s.SetPoint, -10);
    EXPECT_EQ(s.ThreadPriority, "THREAD_PRIORITY_HIGHEST");
    EXPECT_EQ(s.FocalLength, 700);  // not in the common subset
}

TEST_F(SettingsTest, ClockStateComesFromTheProgramClock)
{
    // This local type is related to no other class, so SetFromTimeDate accepts whatever offers
    // these four getters. The differing signs of the two offsets would reveal swapped members.
    struct Clock {
        long double GetFrequencyCPU() const { return 2.5e9L; }
        long double GetMinutesAheadUT() const { return 60; }
        long double GetMinutesAheadSystemTimer() const { return -60; }
        int GetIsAtUT() const { return 0; }
    } clock;
    TSetting s;
    s.SetFromTimeDate(clock);
    EXPECT_EQ(s.FrequencyCPU, 2.5e9L);
    EXPECT_EQ(s.FrequencyCPU_Current, 2.5e9L);
    EXPECT_EQ(s.MinutesAheadUT, 60.0L);
    EXPECT_EQ(s.MinutesAheadSystemTimer, -60.0L);
    EXPECT_EQ(s.IsAtUT, 0);
}

// Guards the table against unnoticed edits: a key that joins or leaves the common subset changes
// the count of 46. SettingWriteOrder yields indexes into SettingKeys, and two neighbouring
// positions are pinned. FindSettingKey needs the exact spelling, unlike the lookup of keys in a
// file.
TEST_F(SettingsTest, KeyTableIsComplete)
{
    int common = 0;
    for (const TSettingKey& key : SettingKeys)
        common += (key.flags & kCommon) ? 1 : 0;
    EXPECT_EQ(common, 46);
    EXPECT_EQ(std::string(SettingKeys[SettingWriteOrder()[60]].key), "DateTimeEndImage");
    EXPECT_EQ(std::string(SettingKeys[SettingWriteOrder()[61]].key), "DateTimeStartImage");
    ASSERT_NE(FindSettingKey("EthAdr"), nullptr);
    EXPECT_EQ(FindSettingKey("ethadr"), nullptr);
}

} // namespace

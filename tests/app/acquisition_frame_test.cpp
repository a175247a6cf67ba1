// The acquisition frame: readiness, read-out blocks and the creation of the
// image file with its name, header space and last-image records.

#include "tests/app/acquisition_fixture.h"

#include <sys/file.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/acquisition_frame.h"
#include "app/growing_image.h"
#include "app/image_file_names.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/header_rewrite.h"

namespace {

class ReadinessTest : public AcquisitionFixture {};

TEST_F(ReadinessTest, LineLengthLimitAndCameraState)
{
    settings->PlanetaryModePixelLength = 4099;
    settings->ReadoutColumns = 4100;
    EXPECT_EQ(CheckReadyForImage(*settings, 0, 1), 0);
    EXPECT_TRUE(notifier.Calls().empty());

    settings->PlanetaryModePixelLength = 4100;
    EXPECT_EQ(CheckReadyForImage(*settings, 0, 1), 1);
    const std::string head = " Number of Pixels for one line is too large, fatal error,";
    const std::string tail = "maybe it is used a camera with >2500 pixels width, use binning, planetary mode  or contact me ";
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], head + std::string(17, ' ') + tail);
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors[0], head + std::string(21, ' ') + tail);

    settings->PlanetaryModePixelLength = 765;
    EXPECT_EQ(CheckReadyForImage(*settings, 1, 1), 1);  // a dummy camera, even when linked
    EXPECT_EQ(notifier.Texts().back().rfind(" CCD-Info is set to a dummy cam, \n", 0), 0u);
    EXPECT_EQ(errors.Count(), 1);

    EXPECT_EQ(CheckReadyForImage(*settings, 0, 0), 1);
    EXPECT_EQ(notifier.Texts().back().rfind(" No camera found, try to establish link first", 0), 0u);
    EXPECT_EQ(errors.Count(), 2);
}

TEST_F(ReadinessTest, SettingsThatCannotBeReadOutAreRefused)
{
    struct Case {
        int length, start, columns;
        double secPerLine;
        int kind, height;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 765, 0.1, 1, 1, " Number of Pixels for one line is 0, it must be at least 1"},
        {100, -1, 765, 0.1, 1, 1, " First pixel of the line is -1, it must not be below 0"},
        {700, 66, 765, 0.1, 1, 1, " First pixel + Number of Pixels for one line (66 + 700) is beyond the width"},
        {765, 0, 765, 0.0, 1, 1, " Seconds per line is 0, it must be greater than 0"},
        {765, 0, 765, -2.0, 4, 1, " Seconds per line is -2, it must be greater than 0"},
        {765, 0, 765, 0.1, 5, 0, " Height of the sub array is 0, it must be at least 1"},
        {765, 0, 765, 0.1, 6, -3, " Height of the sub array is -3, it must be at least 1"},
    };
    for (const auto& c : cases) {
        settings->PlanetaryModePixelLength = c.length;
        settings->PlanetaryModePixelStart = c.start;
        settings->ReadoutColumns = static_cast<std::uint16_t>(c.columns);
        settings->SecPerLine = c.secPerLine;
        settings->KindOfImage = c.kind;
        settings->HeightSubArray = c.height;
        notifier.Clear();
        EXPECT_EQ(CheckReadyForImage(*settings, 0, 1), 1) << c.text;
        ASSERT_EQ(notifier.Texts().size(), 1u) << c.text;
        EXPECT_EQ(notifier.Texts()[0].rfind(c.text, 0), 0u) << notifier.Texts()[0];
    }
    // A standard image does not need a sub-array height.
    settings->KindOfImage = 4;
    settings->HeightSubArray = 0;
    EXPECT_EQ(CheckReadyForImage(*settings, 0, 1), 0);
    // A line that ends exactly at the read-out width fits.
    settings->PlanetaryModePixelStart = 65;
    settings->PlanetaryModePixelLength = 700;
    EXPECT_EQ(CheckReadyForImage(*settings, 0, 1), 0);
}

TEST_F(ReadinessTest, ALineReadoutNeedsALineCountInsideItsRange)
{
    // A script or the settings form can still set what a load refuses.
    struct Case {
        int kind;
        std::int32_t lines;
        bool refused;
    };
    const Case cases[] = {
        {1, 0, true}, {1, -5, true}, {10, -5, true}, {1, 2000000000, true},
        {1, 1, false}, {1, 100000000, false}, {4, 0, false},  // a standard image reads no drift lines
    };
    for (const Case& c : cases) {
        settings->KindOfImage = c.kind;
        settings->NumberOfLinesToRead = c.lines;
        notifier.Clear();
        EXPECT_EQ(CheckReadyForImage(*settings, 0, 1), c.refused ? 1 : 0) << c.kind << " " << c.lines;
        if (c.refused) {
            ASSERT_EQ(notifier.Texts().size(), 1u);
            EXPECT_EQ(notifier.Texts()[0], " Number of lines to read is " + std::to_string(c.lines) +
                                               ", it must be 1 to 100000000, check Settings ");
        }
    }
}

TEST_F(ReadinessTest, QuietRefusalGoesToTheErrorListOnly)
{
    core::InterpreterActive = 1;
    EXPECT_EQ(CheckReadyForImage(*settings, 1, 1), 1);
    EXPECT_TRUE(notifier.Calls().empty());
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors[0].rfind(" CCD-Info is set to a dummy cam, ", 0), 0u);
}

TEST_F(ReadinessTest, ReadoutBlocksCarryTheBinningInTheHighByteOfModesThreeToFive)
{
    settings->ImagingOrTrackingCCD = 1;
    settings->PlanetaryModePixelStart = 10;
    settings->PlanetaryModePixelLength = 500;
    settings->VerticalBinning = 2;
    for (std::uint16_t mode : {0, 1, 3, 4, 5, 6}) {
        settings->ReadOutMode = mode;
        sbig::ReadoutLineParams readout{};
        sbig::EndReadoutParams end{};
        sbig::DumpLinesParams dump{};
        SetReadoutParams(*settings, readout, end, dump);
        const std::uint16_t expected = (mode >= 3 && mode <= 5) ? mode + 512 : mode;
        EXPECT_EQ(readout.readoutMode, expected);
        EXPECT_EQ(dump.readoutMode, expected);
        EXPECT_EQ(readout.ccd, 1);
        EXPECT_EQ(end.ccd, 1);
        EXPECT_EQ(dump.ccd, 1);
        EXPECT_EQ(readout.pixelStart, 10);
        EXPECT_EQ(readout.pixelLength, 500);
    }
}

class CreateImageFileTest : public AcquisitionFixture {
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        frame = std::make_unique<TAcquisitionFrame>(*settings, *clock, info, extList);
        frame->Hooks.RunScriptEvent = [this](const std::string& event) { events.push_back(event); };
        images = folder + "images/";
    }
    int Create()
    {
        const int result = frame->CreateImageFile(4);  // an ST-7
        frame->ImageFileHandle.Close();
        return result;
    }

    std::unique_ptr<TAcquisitionFrame> frame;
    std::vector<std::string> events;
    std::string images;
};

TEST_F(CreateImageFileTest, StxFileGetsItsZeroHeaderAndIsRecordedAsTheLastImage)
{
    core::InterpreterActive = 1;
    ASSERT_EQ(Create(), 0);
    const std::string name = images + "image000.st7";
    EXPECT_EQ(frame->CurrentImageName, name);
    // The header of no lines yet, in the file growing beside the name: the
    // name is the end's to give.
    EXPECT_FALSE(Exists(name));
    const std::string growing = GrowingFileName(name);
    EXPECT_EQ(ReadAll(growing).size(), 2048u);
    TFileInfo read;
    read.SetQuiet(1);
    ASSERT_EQ(read.ReadFileInfo(growing), 0);
    EXPECT_EQ(read.GetHeight(), 0);
    EXPECT_EQ(info.IsFits(), 0);
    EXPECT_EQ(ReadAll(folder + "set/lastfile.ini"), name + std::string(1, '\0'));
    // "StartImage" is the image's to raise, with its own start event, from
    // where its start waits for their routines.
    EXPECT_TRUE(events.empty());
    frame->RaiseStartImage();
    EXPECT_EQ(events, std::vector<std::string>{"StartImage"});
    EXPECT_TRUE(notifier.Calls().empty());

    ASSERT_EQ(Create(), 0);  // the next image takes the next free name
    EXPECT_EQ(frame->CurrentImageName, images + "image001.st7");
}

TEST_F(CreateImageFileTest, ScriptNameIsNumberedOnlyWhenTaken)
{
    core::InterpreterActive = 1;
    settings->NextFileName = "m31";
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(frame->CurrentImageName, images + "m31.st7");
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(frame->CurrentImageName, images + "m032.st7");
}

// Settings lost, the counter starts again at image000 and the format may
// differ: any file of an older image of that base name (its image in either
// format, its settings, time-stamp, offset or journal files) keeps the name
// taken, so nothing of the older image is replaced.
TEST_F(CreateImageFileTest, ANameIsFreeOnlyWhenNoFileOfTheImageHasIt)
{
    core::InterpreterActive = 1;
    // Every side file its writers name, and the image in every format, its
    // extension in either case.
    std::vector<std::string> left = ImageSideFileSuffixes();
    for (const char* fits : {".fit", ".fits", ".fts"}) left.push_back(fits);
    for (const std::string& model : CameraModelExtensions) left.push_back("." + model);
    for (std::size_t i = 0, n = left.size(); i < n; ++i) {
        std::string upper = left[i];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        left.push_back(upper);
    }
    for (const int fits : {0, 1})
        for (const std::string& ext : left) {
            std::filesystem::remove_all(images);
            std::filesystem::create_directories(images);
            WriteAll(images + "image000" + ext, "older");
            settings->UseFit = fits;
            ASSERT_EQ(Create(), 0);
            EXPECT_EQ(frame->CurrentImageName, images + (fits ? "image001.fit" : "image001.st7")) << ext;
            EXPECT_EQ(ReadAll(images + "image000" + ext), "older") << ext;
        }
    // A series too: a member's settings file takes its series' name.
    std::filesystem::remove_all(images);
    std::filesystem::create_directories(images);
    WriteAll(images + "image000_2.tsf.txt", "older");
    settings->UseFit = 0;
    settings->AutoGrabNumberOfImages = 3;
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(frame->CurrentImageName, images + "image001_0.st7");
}

// Another program writing to the same folder may take a name between the
// look at the folder and the create: its running image (its journal held
// locked), a file it made under the name, or an image of the name in another
// format. The create never takes the name from it, nor removes anything of
// it (the frame then takes the next free number). Only the user's
// agreement to replace a file lets an image take its name, and never from a
// running image.
TEST_F(CreateImageFileTest, ANameAnotherImageHoldsIsNeverTakenFromIt)
{
    struct Case {
        const char* name;
        const char* file;  // made under the image's base name before the create ("" none)
        bool running;      // another program's image of the name runs: its journal is held
        bool replace;      // the user agreed to replace the file of the name
        int result;
    };
    const Case cases[] = {
        {"AnotherProgramsRunningImage", "", true, false, kImageNameTaken},
        {"AFileUnderTheName", "image000.fit", false, false, kImageNameTaken},
        {"AnImageOfTheNameInAnotherFormat", "image000.st7", false, false, kImageNameTaken},
        {"ItsSettingsFileLeftByAnEnd", "image000.ini", false, false, kImageNameTaken},
        {"AFileTheUserAgreedToReplace", "image000.fit", false, true, 0},
        {"ARunningImageTheUserAgreedToReplace", "image000.fit", true, true, kImageNameTaken},
    };
    settings->UseFit = 1;
    settings->PlanetaryModePixelLength = 64;
    for (const Case& c : cases) {
        std::filesystem::remove_all(images);
        std::filesystem::create_directories(images);
        const std::string name = images + "image000.fit";
        const std::string journal = images + "image000.tsf.journal";
        if (*c.file != '\0') WriteAll(images + c.file, "another's");
        FileHandle held;
        if (c.running) {
            WriteAll(journal, "another's stamps");
            held = FileHandle::OpenReadWrite(journal);
            ASSERT_EQ(::flock(held.Fd(), LOCK_EX | LOCK_NB), 0) << c.name;
        }
        FileHandle file;
        TGrowingImage growing;
        int headerSpace = 0;
        std::string error;
        const int result = CreateJournaledImageFile(name, c.replace, *settings, *clock, info, 4, file, growing,
                                                    headerSpace, error);
        EXPECT_EQ(result, c.result) << c.name << " " << error;
        if (c.running) EXPECT_EQ(ReadAll(journal), "another's stamps") << c.name;
        if (result == kImageNameTaken) {
            // Nothing of the other image changed, nothing of this one made.
            if (*c.file != '\0') EXPECT_EQ(ReadAll(images + c.file), "another's") << c.name;
            EXPECT_FALSE(FileExists(images + "image000.ini.journal")) << c.name;
            if (!c.running) EXPECT_FALSE(FileExists(journal)) << c.name;
            EXPECT_EQ(growing.Active(), false) << c.name;
        } else {
            // The file grows beside the name; the file there keeps it until
            // the image's end.
            EXPECT_EQ(ReadAll(GrowingFileName(name)).substr(0, 6), "SIMPLE") << c.name;
            if (*c.file != '\0') EXPECT_EQ(ReadAll(images + c.file), "another's") << c.name;
            growing.Finish(false);
            // An image given up takes nothing.
            EXPECT_FALSE(FileExists(GrowingFileName(name))) << c.name;
            EXPECT_FALSE(FileExists(journal)) << c.name;
        }
    }
}

TEST_F(CreateImageFileTest, FitsFileReservesBlocksForItsWholeHeader)
{
    core::InterpreterActive = 1;
    settings->UseFit = 1;
    ASSERT_EQ(Create(), 0);
    const std::string growing = GrowingFileName(images + "image000.fit");
    const std::string bytes = ReadAll(growing);
    EXPECT_EQ(info.IsFits(), 1);
    ASSERT_GE(bytes.size(), 5760u);
    ASSERT_EQ(bytes.size() % 2880, 0u);
    EXPECT_EQ(static_cast<int>(bytes.size()), frame->HeaderSpace);
    EXPECT_EQ(frame->HeaderSpace, FitsHeaderSpaceFor(info, *settings));
    // A FITS header of no lines from the start, with the image's settings
    // in it: the program may end during the exposure, before the end writes
    // the image's header. Its END card lies in the reserved space.
    const char* const cards[] = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                 "NAXIS   =                    2", "NAXIS1  =                  765",
                                 "NAXIS2  =                    0"};
    for (std::size_t i = 0; i < std::size(cards); ++i) EXPECT_EQ(bytes.substr(i * 80, 30), cards[i]);
    bool end = false;
    for (std::size_t at = 0; at < bytes.size() && !end; at += 80) end = bytes.compare(at, 80, "END" + std::string(77, ' ')) == 0;
    EXPECT_TRUE(end);
    TFileInfo read;
    read.SetQuiet(1);
    ASSERT_EQ(read.ReadFileInfo(growing), 0);
    EXPECT_EQ(read.GetHeight(), 0);
#ifdef TARVELO_FITSVERIFY_EXE
    const std::string check = std::string(TARVELO_FITSVERIFY_EXE) + " -q " + growing + " > " + images +
                              "fitsverify.txt 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << ReadAll(images + "fitsverify.txt");
#endif
}

TEST_F(CreateImageFileTest, HeaderSpaceBytes)
{
    EXPECT_EQ(HeaderSpaceBytes(false, 0), std::string(2048, '\0'));
    EXPECT_EQ(HeaderSpaceBytes(true, 100).size(), 5760u);
    EXPECT_EQ(HeaderSpaceBytes(true, 5761).size(), 8640u);
}

TEST_F(CreateImageFileTest, SecondSeriesInAScriptDoesNotOverwriteTheFirst)
{
    core::InterpreterActive = 1;
    settings->AutoGrabNumberOfImages = 10;
    std::vector<std::string> names;
    for (int series = 0; series < 2; ++series)
        for (int i = 0; i < 3; ++i) {
            settings->AutoGrabNumberOfImagesAreTaken = i;
            ASSERT_EQ(Create(), 0);
            names.push_back(frame->CurrentImageName);
        }
    const std::vector<std::string> expected = {
        images + "image000_00.st7", images + "image000_01.st7", images + "image000_02.st7",
        images + "image001_00.st7", images + "image001_01.st7", images + "image001_02.st7"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST_F(CreateImageFileTest, SeriesOverwriteIsAskedOnceBeforeTheFirstImage)
{
    settings->AutoGrabNumberOfImages = 3;
    WriteAll(images + "mine_0.st7", "x");
    notifier.QueueFile(images + "mine_");
    notifier.QueueAnswer(platform::IDNO);
    EXPECT_EQ(Create(), 1);
    ASSERT_EQ(notifier.Calls().size(), 2u);
    EXPECT_EQ(notifier.Calls()[1].text,
              " Auto Grab, will overwrite existing files, overwrite ? \n  You may press \"No\" and choose an other "
              "filename like \"image_b_\" ");
}

TEST_F(CreateImageFileTest, DialogCancelAndRefusedOverwriteDecline)
{
    notifier.QueueFile("", false);
    EXPECT_EQ(Create(), 1);
    EXPECT_TRUE(events.empty());

    WriteAll(images + "taken.st7", "keep");
    notifier.QueueFile(images + "taken.st7");
    notifier.QueueAnswer(platform::IDNO);
    EXPECT_EQ(Create(), 1);
    EXPECT_EQ(ReadAll(images + "taken.st7"), "keep");
    EXPECT_EQ(notifier.Texts().back(), images + "taken.st7 \n File exists, overwrite ?");

    // The proposal skipped the names in use.
    EXPECT_EQ(notifier.Calls()[0].file.fileName, images + "image000");
    notifier.QueueFile(images + "new");
    EXPECT_EQ(Create(), 0);
    EXPECT_EQ(frame->CurrentImageName, images + "new.st7");
    EXPECT_EQ(notifier.Texts().back(), " Start Image \n FileName " + images + "new.st7");
}

TEST_F(CreateImageFileTest, FileThatCannotBeCreatedIsReported)
{
    core::InterpreterActive = 1;
    // A missing folder is made with its whole path; one below a plain file
    // cannot be.
    WriteAll(folder + "plain", "x");
    settings->InitialDir = folder + "plain/deeper";
    EXPECT_EQ(Create(), 3);
    ASSERT_GE(errors.Count(), 2);
    EXPECT_EQ(errors[0], " Can not create directory: " + folder + "plain/deeper");
    EXPECT_EQ(errors[errors.Count() - 1].rfind("Can not create File " + folder + "plain/deeper/", 0), 0u);
    EXPECT_NE(errors[errors.Count() - 1].find(": Not a directory"), std::string::npos);
    EXPECT_TRUE(events.empty());
}

// A set\lastfile.ini that cannot be written (no set folder, a folder in
// the way of its temporary file, a plain file where the set folder should
// be) costs no image: the image is made and started, and the message names
// the file and why.
TEST_F(CreateImageFileTest, ALastFileThatCannotBeWrittenIsNamedAndTheImageGoesOn)
{
    struct Case {
        const char* name;
        void (*spoil)(const std::string& set);
        const char* why;
    };
    const Case cases[] = {
        {"NoSetFolder", [](const std::string& set) { std::filesystem::remove_all(set); }, "No such file or directory"},
        {"FolderAtTheTemporaryName",
         [](const std::string& set) {
             std::filesystem::create_directories(set + "/lastfile.ini.tmp/in");
         },
         "lastfile.ini.tmp is a directory"},
        {"SetIsAFile",
         [](const std::string& set) {
             std::filesystem::remove_all(set);
             std::ofstream(set) << "x";
         },
         "Not a directory"},
    };
    core::InterpreterActive = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string set = folder + "set";
        std::filesystem::remove_all(set);
        std::filesystem::create_directories(set);
        c.spoil(set);
        errors.Clear();
        events.clear();
        EXPECT_EQ(Create(), 0);
        EXPECT_TRUE(Exists(GrowingFileName(frame->CurrentImageName))) << frame->CurrentImageName;
        ASSERT_GE(errors.Count(), 1);
        const std::string said = errors[errors.Count() - 1];
        EXPECT_EQ(said.rfind(" The last image's name is not kept: " + set + "/lastfile.ini cannot be written: ", 0), 0u)
            << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_NE(said.find("images go on"), std::string::npos) << said;
        std::filesystem::remove_all(set);
    }
    std::filesystem::create_directories(folder + "set");
}

TEST_F(CreateImageFileTest, FocusModeWritesToTheNullDeviceAndGivesTheNameBack)
{
    notifier.QueueFile(images + "first");
    ASSERT_EQ(Create(), 0);
    settings->Focus = 1;
    notifier.Clear();
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(frame->CurrentImageName, "nul");
    EXPECT_TRUE(notifier.Calls().empty());
    EXPECT_EQ(frame->SavedFileName, images + "first.st7");
    settings->Focus = 0;
    core::InterpreterActive = 1;
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(frame->CurrentImageName, images + "image000.st7");
}

TEST_F(CreateImageFileTest, NewFolderOfTheDay)
{
    core::InterpreterActive = 1;
    settings->CreateNewDir = 1;
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(frame->CurrentImageName, images + clock->GetDateDirectoryName() + "/image000.st7");
}

} // namespace

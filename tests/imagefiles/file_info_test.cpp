// The header object and its ST-x file: defaults, bytes written and read,
// file errors, the camera-model line, file names and the template.

#include <cstdlib>
#include <filesystem>

#include "core/shared_ini_file.h"
#include "file_info_fixture.h"
#include "imagefiles/sbig_header.h"

namespace {

// The default header as it stands in a file.
const std::string DefaultHeaderText =
    "SBIG ST-7 Image\n\r"
    "File_version = 3\n\r"
    "Data_version = 1\n\r"
    "Exposure = -999\n\r"
    "Focal_length = -999\n\r"
    "Aperture = -999\n\r"
    "Response_factor = -999\n\r"
    "Note = Sekunden je Reihe 0.17140030555676\n\r"
    "Background = 200\n\r"
    "Range = 1000\n\r"
    "Height = 2865\n\r"
    "Width = 765\n\r"
    "Date = 12/06/01\n\r"
    "Time = 21:12:01\n\r"
    "Exposure_state = -999\n\r"
    "Temperature = -999\n\r"
    "Number_exposures = -999\n\r"
    "Each_exposure = -999\n\r"
    "History = R\n\r"
    "Observer = Observer\n\r"
    "X_pixel_size = -999\n\r"
    "Y_pixel_size = -999\n\r"
    "Pedestal = -999\n\r"
    "E_gain = -999\n\r"
    "User_1 = -_\n\r"
    "User_2 = -\n\r"
    "User_3 = -\n\r"
    "User_4 = Y2KYear = 2002\n\r"
    "Filter = None\n\r"
    "Readout_mode = -999\n\r"
    "Track_time = -999\n\r"
    "Sat_level = 65535\n\r"
    "Shiftime = 0.17140030555676\n\r"
    "An_other_note = An other note\n\r"
    "Declination = 1000.0000000000\n\r"
    "Right_ascension = 1000.0000000000\n\r"
    "TIME_OBS = 21:12:01.15\n\r"
    "KindImg = AnImage\n\r"
    "CCDHeight = -999\n\r"
    "RampStart = -999\n\r"
    "RampEnd = -999\n\r"
    "End\n\r";

// The fill count is unsigned, so text longer than SbigHeaderSize would wrap to a huge number and
// the string constructor would throw. The fill is real zero bytes, which lets a comparison cover
// the whole header block and not just its text.
std::string ZeroFilled(const std::string& text) {
    return text + std::string(SbigHeaderSize - text.size(), '\0');
}

TEST_F(FileInfoTest, DefaultHeaderIsWrittenByteExactly) {
    const std::string name = folder + "image.st7";
    // With 0 an existing file would raise the overwrite question, so the name has to be new here.
    // A successful write also gives the object that name, and with it the FITS flag and the header
    // size.
    ASSERT_EQ(info.WriteFileInfo(name, 0), 0);
    EXPECT_EQ(ReadAll(name), ZeroFilled(DefaultHeaderText));
    EXPECT_EQ(info.GetFileName(), name);
    EXPECT_EQ(info.IsFits(), 0);
    EXPECT_EQ(info.GetHeaderSize(), 2048);
}

TEST_F(FileInfoTest, ReadBackGivesTheSameLinesAndExposure) {
    const std::string name = folder + "image.st7";
    WriteAll(name, ZeroFilled(DefaultHeaderText));
    // The rows the header's 2865 x 765 promise (a sparse file).
    std::filesystem::resize_file(name, 2048 + 2865 * 765 * 2);
    TFileInfo defaults;
    // The exposure is moved off its default first, so equal lines afterwards show that the read
    // replaced it.
    info.SetExposure(250);
    ASSERT_EQ(info.ReadFileInfo(name), 0);
    EXPECT_EQ(info.Lines().Lines(), defaults.Lines().Lines());
    EXPECT_EQ(info.Lines().Count(), 42);
    // In the file each equals sign stands between blanks, in memory it does not. That holds for
    // the second sign of a line too: "User_4 = Y2KYear = 2002" becomes the value "Y2KYear=2002".
    EXPECT_EQ(info.GetUser4(), "Y2KYear=2002");
    // Exposure counts hundredths of a second, so the unset mark -999 comes out as -9.99 seconds;
    // the getter does not filter the mark.
    EXPECT_NEAR(static_cast<double>(info.GetExposureSeconds()), -9.99, 1e-12);
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(FileInfoTest, WritingIntoAnImageKeepsItsPixelRows) {
    const std::string name = folder + "image.st8";
    std::string pixels;
    // Neighbouring bytes differ by 7 and the pattern repeats after 256, so rows moved by a few
    // bytes would not compare equal.
    for (int i = 0; i < 1000; ++i) pixels += static_cast<char>(i * 7);
    WriteAll(name, std::string(2048, '\0') + pixels);
    // One row of 500 pixels at two bytes each makes the 1000 bytes appended above, and is also
    // what GetDataSize must give.
    info.SetHeight(1);
    info.SetWidth(500);
    // The write has to replace the first 2048 bytes in place; emptying the file on opening would
    // lose the rows.
    ASSERT_EQ(info.WriteFileInfo(name, 1), 0);
    const std::string bytes = ReadAll(name);
    ASSERT_EQ(bytes.size(), 2048u + 1000u);
    EXPECT_EQ(bytes.substr(2048), pixels);
    EXPECT_EQ(bytes.substr(0, 16), "SBIG ST-7 Image\n");
    EXPECT_EQ(static_cast<double>(info.GetDataSize()), 1000.0);
}

TEST_F(FileInfoTest, OverwriteQuestionCancelLeavesTheFileAlone) {
    const std::string name = folder + "image.st7";
    WriteAll(name, "old bytes");
    // The answer must be queued before the call that asks. Cancel gives -2, which a caller can
    // tell from the -1 of a file error.
    notifier.QueueAnswer(platform::IDCANCEL);
    EXPECT_EQ(info.WriteFileInfo(name, 0), -2);
    EXPECT_EQ(ReadAll(name), "old bytes");
    ASSERT_EQ(notifier.Calls().size(), 1u);
    EXPECT_EQ(notifier.Calls()[0].text, "File exists, overwrite? ");
    EXPECT_EQ(notifier.Calls()[0].caption, "Overwrite?");

    notifier.QueueAnswer(platform::IDOK);
    EXPECT_EQ(info.WriteFileInfo(name, 0), 0);
    EXPECT_EQ(ReadAll(name).substr(0, 15), "SBIG ST-7 Image");
}

TEST_F(FileInfoTest, FailedReadKeepsLinesNameAndFlags) {
    const std::string good = folder + "good.st7";
    ASSERT_EQ(info.WriteFileInfo(good, 1), 0);
    info.SetObserver("Kept");
    // The auto makes a copy. A reference would follow later changes of the object, and the
    // comparison below would prove nothing.
    const auto lines = info.Lines().Lines();

    const std::string shortFile = folder + "short.st7";
    // One byte less than a header: the file opens but the read comes up short, which gives another
    // message than the missing file.
    WriteAll(shortFile, std::string(2047, 'x'));
    EXPECT_EQ(info.ReadFileInfo(shortFile), -1);
    EXPECT_EQ(info.ReadFileInfo(folder + "missing.st7"), -1);
    EXPECT_EQ(info.Lines().Lines(), lines);
    EXPECT_EQ(info.GetFileName(), good);
    EXPECT_EQ(notifier.Texts(), (std::vector<std::string>{" Can not read File", "Can not open File"}));

    // The object's quiet flag keeps the file errors away.
    notifier.Clear();
    info.SetQuiet(1);
    EXPECT_EQ(info.ReadFileInfo(shortFile), -1);
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(FileInfoTest, HeaderWithoutEndAsksOnceAfterYesToAll) {
    const std::string name = folder + "other.st7";
    // Height 10 times Width 2 at two bytes a pixel gives the 40 bytes behind the header.
    WriteAll(name, ZeroFilled("ST-7 Image\n\rHeight = 10\n\rWidth = 2\n\r") + std::string(40, '\0'));
    // One answer serves two reads: after IDYES the second read does not ask again, so a single
    // text is recorded.
    notifier.QueueAnswer(platform::IDYES);
    ASSERT_EQ(info.ReadFileInfo(name), 0);
    ASSERT_EQ(info.ReadFileInfo(name), 0);
    EXPECT_EQ(notifier.Texts(),
              std::vector<std::string>{" Is this really a *.st? file (SBIG file format?)"});
    EXPECT_EQ(info.GetHeight(), 10);
    // The missing keys were added; without "End" in the file one is added too.
    EXPECT_EQ(info.GetValue("RampStart"), "509");
    EXPECT_EQ(info.GetValue("TIME_OBS"), "00:00:00.00");
    EXPECT_GE(info.Lines().IndexOf("End"), 2);
}

TEST_F(FileInfoTest, MissingKeysAreAddedBeforeEnd) {
    const std::string name = folder + "old.st7";
    // End has index 6 in these lines, and the added keys go in from there because End must stay
    // last. The one pixel accounts for the two bytes after the header.
    WriteAll(name, ZeroFilled("ST-7 Image\n\rUser_1 = \n\rTime = 20:00:01\n\r"
                              "Note = Sekunden je Reihe 0.25\n\rHeight = 1\n\rWidth = 1\n\rEnd\n\r") +
                       std::string(2, '\0'));
    ASSERT_EQ(info.ReadFileInfo(name), 0);
    const auto& l = info.Lines();
    EXPECT_EQ(l[1], "User_1=");
    // The empty User_1 counts as missing, so its default goes in as a second line, at the index
    // End had. GetUser1 finds the earlier line first and still gives the empty text.
    EXPECT_EQ(l.IndexOf("User_1=-_"), 6);
    EXPECT_EQ(info.GetUser1(), "");
    // Time has whole seconds, so TIME_OBS is made from it with .00 appended. Where the file has no
    // Time either, as in the test before, it becomes 00:00:00.00.
    EXPECT_EQ(info.GetValue("TIME_OBS"), "20:00:01.00");
    // Shiftime takes the line time from the Note.
    EXPECT_EQ(info.GetValue("Shiftime"), "0.25000000000000");
    EXPECT_EQ(l[l.Count() - 1], "End");
}

TEST_F(FileInfoTest, FitsNamesAreToldByTheirExtensionOnly) {
    struct Case {
        const char* name;
        bool fits;
    };
    // The comparison is not free of case: .fIt is refused although .FIT, .fit and .Fits pass. A
    // match inside a folder name does not count, nor does a bare name without a dot.
    const Case cases[] = {
        {"image.FIT", true},      {"image.fit", true},        {"image.Fits", true},
        {"image.fts", true},      {"image.fIt", false},       {"image.st7", false},
        {"/data.fit/image", false}, {"c:\\img.fits\\night", false}, {"fit", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TFileInfo::IsFitsFileName(c.name), c.fits) << c.name;

    // SetFileName changes the flag and the header size together: 5760 bytes are two FITS blocks of
    // 2880, against 2048 for an ST-x header. The pixel rows begin behind that size, so the two
    // must agree.
    info.SetFileName("c:\\img\\a.FTS");
    EXPECT_EQ(info.IsFits(), 1);
    EXPECT_EQ(info.GetHeaderSize(), 5760);
    info.SetFileName("c:\\img\\a.st7");
    EXPECT_EQ(info.IsFits(), 0);
    EXPECT_EQ(info.GetHeaderSize(), 2048);
}

TEST_F(FileInfoTest, FitsFilesReportFailureUntilTheFitsPartIsThere) {
    info.SetFileName(folder + "keep.st7");
    // Neither FITS file is created beforehand, and both calls give -1. The object must keep its
    // old name and flag, so nothing may be taken over before the file work has succeeded.
    EXPECT_EQ(info.ReadFileInfo(folder + "image.fit"), -1);
    EXPECT_EQ(info.WriteFileInfo(folder + "image.fit", 1), -1);
    EXPECT_EQ(info.GetFileName(), folder + "keep.st7");
    EXPECT_EQ(info.IsFits(), 0);
}

TEST_F(FileInfoTest, WriteToHandleClosesItAndNeverLeavesZero) {
    const std::string name = folder + "open.st7";
    WriteAll(name, std::string(2048 + 4, '\0'));
    FileHandle handle = FileHandle::OpenReadWrite(name);
    ASSERT_TRUE(handle.IsOpen());
    // The caller's own handle is closed by the call. The header goes in although the four bytes
    // behind it are far fewer than 2865 x 765 pixels need, and those four must stay.
    EXPECT_EQ(info.WriteFileInfoToHandle(handle), 0);
    EXPECT_FALSE(handle.IsOpen());
    // Zero is a valid descriptor, standard input, so a closed handle has to hold -1; a later close
    // could otherwise hit the wrong file.
    EXPECT_EQ(handle.Fd(), -1);
    EXPECT_EQ(ReadAll(name), ZeroFilled(DefaultHeaderText) + std::string(4, '\0'));

    EXPECT_EQ(info.WriteFileInfoToHandle(handle), -1);
    EXPECT_EQ(notifier.Texts(),
              std::vector<std::string>{"File is not open (to write File Header)"});
}

TEST_F(FileInfoTest, CameraTypeSetsModelAndSaturation) {
    struct Case {
        int code;
        const char* first;
        int sat;
    };
    // Codes 2 and 17 get the general ST-X name. 16383 is the top of a 14-bit range, 65535 that of
    // 16 bits. The new header of each pass already holds 65535, so the PixCel rows are the ones
    // that show Sat_level being changed.
    const Case cases[] = {{4, "ST-7 Image", 65535},     {12, "ST-10 Image", 65535},
                          {6, "PixCel255 Image", 16383}, {8, "PixCel237 Image", 16383},
                          {2, "ST-X Image", 65535},      {17, "ST-X Image", 65535}};
    for (const auto& c : cases) {
        TFileInfo h;
        h.SetCameraType(c.code);
        EXPECT_EQ(h.Lines()[0], c.first) << c.code;
        EXPECT_EQ(h.GetSatLevel(), c.sat) << c.code;
    }
}

TEST_F(FileInfoTest, CameraModelAndCompressedMark) {
    // The model is cut to six characters: "SBIG ST-7" gives "SBIG S", and "PixCel255" further down
    // gives "PixCel".
    EXPECT_EQ(info.GetCameraModel(), "SBIG S");
    info.SetCameraModel("ST-8");
    EXPECT_EQ(info.Lines()[0], "ST-8 Image");
    EXPECT_EQ(info.GetCameraModel(), "ST-8");
    info.SetCompressed(1);
    EXPECT_EQ(info.Lines()[0], "ST-8 Compressed Image");
    EXPECT_EQ(info.GetCameraModel(), "ST-8");
    // Setting the mark twice must not insert the word twice, and clearing it once has to restore
    // the plain line.
    info.SetCompressed(1);
    EXPECT_EQ(info.Lines()[0], "ST-8 Compressed Image");
    info.SetCompressed(0);
    EXPECT_EQ(info.Lines()[0], "ST-8 Image");
    info.SetCameraModel("PixCel255");
    EXPECT_EQ(info.GetCameraModel(), "PixCel");
}

TEST_F(FileInfoTest, FileNameParts) {
    info.SetFileName("c:\\img\\night");
    EXPECT_EQ(info.GetFileNameWithoutExt(), "night");
    EXPECT_EQ(info.GetFileExt(), "");
    info.SetFileName("c:\\img\\night.fit");
    EXPECT_EQ(info.GetFileNameWithoutExt(), "night");
    EXPECT_EQ(info.GetFilePath(), "c:\\img\\");
    EXPECT_EQ(info.GetFileExt(), ".fit");
    EXPECT_EQ(info.GetFileNameAndExt(), "night.fit");
    EXPECT_EQ(info.GetFileDrive(), "c:");
    info.SetFileExt(".st7");
    EXPECT_EQ(info.GetFileName(), "c:\\img\\night.st7");
    EXPECT_EQ(info.IsFits(), 1);  // the name helpers leave the flags alone
    info.SetFileNameWithoutExt("day");
    EXPECT_EQ(info.GetFileName(), "c:\\img\\day.st7");
    info.SetFileNameAndExt("x.st8");
    EXPECT_EQ(info.GetFileName(), "c:\\img\\x.st8");
    // The path includes the drive, so "c:\img\" gives way to "/data/" as a whole.
    info.SetFilePath("/data/");
    EXPECT_EQ(info.GetFileName(), "/data/x.st8");
    // The dot in data.2009 belongs to a folder, so it must not be taken for the start of the
    // extension. There is no drive to replace, and SetFileDrive puts its text in front of the
    // unchanged path.
    info.SetFileName("/data.2009/img/x.st8");
    EXPECT_EQ(info.GetFileDrive(), "");
    EXPECT_EQ(info.GetFileNameWithoutExt(), "x");
    info.SetFileDrive("/mnt");
    EXPECT_EQ(info.GetFileName(), "/mnt/data.2009/img/x.st8");
}

TEST_F(FileInfoTest, MissingTemplateIsWrittenFromTheDefaults) {
    info.SetObserver("Someone");
    // A missing template gives -1 and a message, and the defaults are written as the new template.
    // The changed observer must not get into that file.
    EXPECT_EQ(info.LoadTemplateFile(), -1);
    const std::string name = folder + "set/filest7.ini";
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], " Can not open file " + name + " Set all to default ");
    EXPECT_EQ(ReadAll(name), ZeroFilled(DefaultHeaderText));

    // Changed again, so that the default observer can come back only through the second load. The
    // template is a header alone, without pixel rows, and loads all the same.
    info.SetObserver("Someone");
    EXPECT_EQ(info.LoadTemplateFile(), 0);
    EXPECT_EQ(info.GetObserver(), "Observer");
}

TEST_F(FileInfoTest, FullHeaderRefusesGrowthAndKeepsEnd) {
    // One item takes about 70 bytes in the file: the key, these 60 characters, the blanks around
    // the equals sign and two line-end bytes. AddItem gives 1 while the whole text still fits, so
    // the loop ends at the first refusal.
    const std::string big(60, 'n');
    int added = 0;
    while (info.AddItem("Extra" + std::to_string(added) + "=" + big) == 1) ++added;
    EXPECT_GT(added, 10);
    EXPECT_EQ(notifier.Texts().back(), " Can add an item, fileinfo must be < 2048 bytes ");

    notifier.Clear();
    const auto before = info.Lines().Lines();
    // After the refusal less than one such item is free. The default Note has 34 characters, so
    // 400 would add 366; the setter must refuse and leave the lines as they were, not cut the text
    // to fit.
    info.SetNote(std::string(400, 'z'));
    EXPECT_EQ(info.Lines().Lines(), before);
    EXPECT_EQ(notifier.Texts(),
              std::vector<std::string>{" Can add an item, fileinfo must be < 2048 bytes "});
    info.SetNote("short");  // shrinking is always allowed
    EXPECT_EQ(info.GetNote(), "short");

    const std::string name = folder + "full.st7";
    ASSERT_EQ(info.WriteFileInfo(name, 1), 0);
    std::filesystem::resize_file(name, 2048 + 2865 * 765 * 2);  // the rows, sparse
    TFileInfo back;
    ASSERT_EQ(back.ReadFileInfo(name), 0);
    EXPECT_EQ(back.Lines().Lines(), info.Lines().Lines());
}

TEST_F(FileInfoTest, QuietFlagSendsBoxesToTheErrorList) {
    // This flag is global and has to go back to 0, since other tests expect their messages in the
    // notifier. The 3000 characters exceed a header by themselves, so the refusal is certain.
    core::InterpreterActive = 1;
    info.SetNote(std::string(3000, 'z'));
    core::InterpreterActive = 0;
    EXPECT_TRUE(notifier.Texts().empty());
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors[0], " Can add an item, fileinfo must be < 2048 bytes ");
}

TEST_F(FileInfoTest, AssignmentCopiesTheHeaderButNotTheQuietFlag) {
    info.SetObserver("A");
    info.SetObject("M31");
    info.SetFileName("/x/a.fit");
    info.SetMinutesAheadUT(60);
    info.SetExposureSeconds(12.5L);
    TFileInfo copy;
    copy.SetQuiet(1);
    // Object and the minutes ahead of UT have no key in the default header, so their getters are
    // checked besides the lines. The quiet flag belongs to the target and must survive the copy.
    copy = info;
    EXPECT_EQ(copy.Lines().Lines(), info.Lines().Lines());
    EXPECT_EQ(copy.GetObject(), "M31");
    EXPECT_EQ(copy.GetFileName(), "/x/a.fit");
    EXPECT_EQ(copy.IsFits(), 1);
    EXPECT_EQ(copy.GetMinutesAheadUT(), 60);
    EXPECT_EQ(copy.GetExposureSeconds(), 12.5L);
    EXPECT_EQ(copy.GetQuiet(), 1);

    const auto lines = info.Lines().Lines();
    TFileInfo& self = info;
    // An assignment that cleared its lines before copying them would empty the header here.
    info = self;
    EXPECT_TRUE(info.HasValidMagic());
    EXPECT_EQ(info.Lines().Lines(), lines);
}

TEST_F(FileInfoTest, EveryHeaderWriteAppendsADateRARecordWhenAsked) {
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    const std::string records = folder + "DateRA.dat";
    WriteAll(folder + "TR_PM_V1.ini", "[Files1]\r\nDataFileVembra=" + records + "\r\n");
    // The ini object gets no path; the folder reaches it through XDG_CONFIG_HOME. The variable and
    // the ini file must therefore both be in place before it is built.
    TMyIniFile ini;
    SharedIniFile = &ini;
    info.SetRightAscension(100);
    info.SetDeclination(-5.25);
    info.SetSecondsPerLine(1);
    info.SetHeight(1000);
    info.SetExposureSeconds(60);
    EXPECT_EQ(info.WriteFileInfo(folder + "a.st7", 1), 0);
    EXPECT_EQ(info.WriteFileInfo(folder + "b.st7", 1), 0);
    // The global points to a local object, so it is cleared before the first ASSERT that could
    // leave the test early. Otherwise a later header write would use a destroyed object.
    SharedIniFile = nullptr;
    unsetenv("XDG_CONFIG_HOME");

    const std::string text = ReadAll(records);
    // A record has 142 bytes: four number fields of 20, the file name in 40, another 20 and the
    // line end. The second write must append, which gives two records.
    ASSERT_EQ(text.size(), 2u * 142u);
    // 2001-12-06 21:12:01.15 UT, the right ascension of line 0.
    EXPECT_EQ(text.substr(0, 20), "  2452250.383346644 ");
    EXPECT_EQ(text.substr(20, 20), "       97.910960494 ");
    EXPECT_EQ(text.substr(40, 20), "       -5.250000000 ");
    EXPECT_EQ(text.substr(60, 20), "       60.000000000 ");
    std::string name = folder + "a.st7";
    // The name field has a fixed width, so resize pads a short path with blanks and cuts a long
    // one at 40 characters.
    name.resize(40, ' ');
    EXPECT_EQ(text.substr(80, 40), name);
    EXPECT_EQ(text.substr(140, 2), "\r\n");
}

TEST_F(FileInfoTest, NoRecordFileMeansNoRecord) {
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    TMyIniFile ini;
    SharedIniFile = &ini;
    EXPECT_EQ(info.WriteFileInfo(folder + "a.st7", 1), 0);
    SharedIniFile = nullptr;
    unsetenv("XDG_CONFIG_HOME");
    // A bare file name would land in the working directory, so both places are checked.
    EXPECT_FALSE(std::filesystem::exists(folder + "DateRA2.dat"));
    EXPECT_FALSE(std::filesystem::exists("DateRA2.dat"));
}

} // namespace

// The end of an image: header, settings file, time-stamp files and the copy
// to a second folder, beside an image made by the acquisition frame.

#include "tests/app/acquisition_fixture.h"

#include <vector>

#include "app/acquisition_frame.h"
#include "core/copy_to_folder.h"
#include "app/end_of_image.h"
#include "app/image_ledger.h"
#include "app/time_stamp_files.h"
#include "camera/temperature.h"

namespace {

class EndOfImageTest : public AcquisitionFixture {
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        core::InterpreterActive = 1;  // no dialogs
        images = folder + "images/";
        settings->SaveAlwaysIniFile = 1;
        settings->SaveAlwaysTimeStampData = 1;
        settings->CopyFiles = 0;
        settings->AsFastScan = 0;
        settings->SecPerLine = 2.0;
        frame = std::make_unique<TAcquisitionFrame>(*settings, *clock, info, extList);
    }

    // An image of `lines` lines of 765 pixels with one stamp per line.
    std::string TakeImage(int lines)
    {
        EXPECT_EQ(frame->CreateImageFile(4), 0);
        clock->StartRun();
        std::vector<std::uint16_t> line(765, 1000);
        for (int i = 0; i < lines; ++i) {
            frame->ImageFileHandle.Append(line.data(), line.size() * 2);
            clock->LineStamps[static_cast<std::size_t>(i)] = 3600.123456789 + i * 2.0;
        }
        clock->StampCount = lines;
        clock->SetLineCount(lines);
        clock->UpdateLastStampStrings();
        return frame->CurrentImageName;
    }

    void End(const std::string& name)
    {
        TEndOfImage end{*settings, *clock, info, stamps};
        end.ExtraLines = 4;
        end.RunScriptEvent = [this](const std::string& e) { events.push_back(e); };
        // As every image kind ends: its journal and growing file taken.
        end.TakeJournal(frame->Growing);
        EndOfImage(end, frame->ImageFileHandle, name);
    }

    std::string images;
    std::unique_ptr<TAcquisitionFrame> frame;
    TTimeStampFiles stamps;
    std::vector<std::string> events;
};

TEST_F(EndOfImageTest, HeaderSettingsAndTimeStampFilesBesideTheImage)
{
    settings->KindOfImage = 5;
    stamps.KindOfImage = 1;
    const std::string name = TakeImage(3);
    End(name);

    const std::string bytes = ReadAll(name);
    ASSERT_EQ(bytes.size(), 2048u + 3 * 765 * 2);
    EXPECT_NE(bytes.find("User_1 = Tarvelo_2.33\n\r"), std::string::npos);
    EXPECT_NE(bytes.find("\n\rEnd"), std::string::npos);
    EXPECT_EQ(info.GetUser1(), "Tarvelo_2.33");
    EXPECT_EQ(info.GetFileName(), name);

    EXPECT_EQ(ImageFolder, images);
    EXPECT_EQ(TimeStampFileName, images + "image000.tsf");
    EXPECT_TRUE(Exists(images + "image000.ini"));
    const std::string raw = ReadAll(images + "image000.tsf");
    EXPECT_EQ(raw.rfind("Shiftime=", 0), 0u);
    EXPECT_NE(raw.find("\r\nNumberOfLines=3\r\nKindOfImage=1\r\nIsFastScan=0\r\n3600.123456790000\r\n"),
              std::string::npos);
    EXPECT_TRUE(Exists(images + "image000.tsf.txt"));
    EXPECT_FALSE(Exists(images + "image000.tsf.t2t"));
    EXPECT_EQ(stamps.AutoSave, 0);
    EXPECT_EQ(stamps.TimeDate2a, clock.get());
    EXPECT_EQ(events, std::vector<std::string>{"EndImage"});
    EXPECT_EQ(settings->DateTimeStartImage, clock->GetUpdatedDateString() + "T" + clock->GetUpdatedTimeStringHundredths());
    // The clock's record at the image's end.
    EXPECT_EQ(settings->TimeSource, clock->SettingText());
    EXPECT_NE(ReadAll(images + "image000.ini").find("\r\nTimeSource=" + settings->TimeSource + "\r\n"),
              std::string::npos);
}

// The settings file beside the image names what the clock was last set
// from with the bound grown to the image's end: an SNTP set 1000 s before
// it is written with 15 ms more, and one grown past the limit of a sync is
// written as none, as the time server would serve it then.
TEST_F(EndOfImageTest, TheTimeSourceGivesTheBoundAtTheImagesEnd)
{
    core::ClockSetting sntp;
    sntp.Source = core::TimeSource::Sntp;
    sntp.Synchronised = true;
    sntp.Stratum = 2;
    sntp.RootDispersion = 0.0005L;
    struct Row {
        long double age;  // seconds from the set to the image's end
        const char* written;
    };
    const Row rows[] = {
        {1000, "SNTP, synchronised, bound 0.015500 s, set "},
        {100000, "SNTP, not synchronised, bound 1.500500 s, set "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        clock->SetFromSource(0, 0.0005L, false, sntp);
        counter.AdvanceSeconds(row.age);
        const std::string name = TakeImage(3);
        End(name);
        EXPECT_EQ(settings->TimeSource.rfind(row.written, 0), 0u) << settings->TimeSource;
        const std::string ini = name.substr(0, name.rfind('.')) + ".ini";
        EXPECT_NE(ReadAll(ini).find("\r\nTimeSource=" + std::string(row.written)), std::string::npos) << ini;
    }
}

// A cooler that gives no reading (no camera linked) leaves no temperature:
// the FITS header carries no CCD-TEMP card, never the failure value.
TEST_F(EndOfImageTest, NoCoolerReadingNoCcdTemperature)
{
    settings->UseFit = 1;
    settings->CCDTempIs = -12.5;
    const std::string name = TakeImage(3);
    TTemperatureClass cooler;
    TEndOfImage end{*settings, *clock, info, stamps};
    end.Cooler = &cooler;
    EndOfImage(end, frame->ImageFileHandle, name);
    ASSERT_EQ(cooler.CCDTemperature(), TTemperatureClass::kFailedTemperature);
    const std::string header = ReadAll(name).substr(0, 2880);
    EXPECT_EQ(header.find("CCD-TEMP"), std::string::npos) << header;
    EXPECT_EQ(header.find("-9999"), std::string::npos) << header;
}

TEST_F(EndOfImageTest, DriftScanStartsItsExtraLinesEarlierAtThisImagesLinePeriod)
{
    // The header still holds another image's line period.
    info.SetSecondsPerLine(0.5);
    settings->KindOfImage = 1;
    const std::string name = TakeImage(2);
    End(name);
    std::string date = clock->GetUpdatedDateString(), time = clock->GetUpdatedTimeString();
    info.CalcTimeDate().AddSecondsChecked(date, time, -8.0L);
    EXPECT_EQ(info.GetTime(), time);
    EXPECT_EQ(info.GetDate(), date);

    // Drift scans marked as fast scans keep the clock's start.
    settings->AsFastScan = 1;
    End(TakeImage(2));
    EXPECT_EQ(info.GetTime(), clock->GetUpdatedTimeString());
}

TEST_F(EndOfImageTest, StandardImageWritesNoStampFile)
{
    settings->KindOfImage = 4;
    End(TakeImage(2));
    EXPECT_FALSE(Exists(images + "image000.tsf"));
    EXPECT_TRUE(Exists(images + "image000.ini"));
}

TEST_F(EndOfImageTest, CopyToTheSecondFolderAndItsFailureIsReported)
{
    std::filesystem::create_directories(folder + "second");
    settings->KindOfImage = 4;
    settings->CopyFiles = 1;
    settings->PathTo = folder + "second";
    const std::string name = TakeImage(2);
    End(name);
    EXPECT_EQ(ReadAll(folder + "second/image000.st7"), ReadAll(name));

    // A second folder that cannot be made: the image stays whole and named,
    // and the line that took it fails, saying what was not made.
    std::filesystem::create_directories(folder + "blocked");
    WriteAll(folder + "blocked/file", "");
    settings->PathTo = folder + "blocked/file/second";
    errors.Clear();
    ImageLedger().Clear();
    const std::string kept = TakeImage(1);
    End(kept);
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors[0].rfind(" Can not copy the image ", 0), 0u);
    EXPECT_EQ(ImageLedger().FirstFailureSince(0),
              "is kept, but its copy to the second folder " + folder + "blocked/file/second was not made");
    EXPECT_EQ(ImageLedger().FirstStoppedSince(0), "");
    ASSERT_EQ(ImageLedger().Images().size(), 1u);
    EXPECT_EQ(TImageLedger::Line(ImageLedger().Images()[0]), "Image: " + kept);
    EXPECT_TRUE(Exists(kept));
    ImageLedger().Clear();
}

class CopyToFolderTest : public AcquisitionFixture {};

TEST_F(CopyToFolderTest, ExistingCopyMovesToTheFirstFreeBackupName)
{
    const std::string target = folder + "images/";
    WriteAll(folder + "image000.st7", "new");
    WriteAll(target + "image000.st7", "old");
    WriteAll(target + "image000.st7.b0", "older");
    EXPECT_EQ(CopyFileToFolder(target, folder + "image000.st7"), 1);
    EXPECT_EQ(ReadAll(target + "image000.st7"), "new");
    EXPECT_EQ(ReadAll(target + "image000.st7.b1"), "old");
    EXPECT_EQ(ReadAll(target + "image000.st7.b0"), "older");
}

TEST_F(CopyToFolderTest, NothingIsOverwrittenWhenEveryBackupNameIsTaken)
{
    const std::string target = folder + "images/";
    WriteAll(folder + "image000.st7", "new");
    WriteAll(target + "image000.st7", "old");
    for (int i = 0; i <= 30; ++i) WriteAll(target + "image000.st7.b" + std::to_string(i), "b");
    EXPECT_EQ(CopyFileToFolder(target, folder + "image000.st7"), 0);
    EXPECT_EQ(ReadAll(target + "image000.st7"), "old");
    EXPECT_EQ(CopyFileToFolder(folder + "missing", folder + "image000.st7"), 0);
    EXPECT_EQ(CopyFileToFolder(target, folder + "absent.st7"), 0);
}

} // namespace

// The session's ledger of images: every file named is an image line, as its
// end left it; an image whose end never came counts as stopped at the whole
// lines its file holds; the null device (focus mode) is no image; an image
// whose name a later one takes says it is lost.
TEST_F(EndOfImageTest, TheLedgerListsEveryImageAsItsEndLeftIt)
{
    ImageLedger().Clear();
    settings->KindOfImage = 5;
    stamps.KindOfImage = 1;
    const std::string whole = TakeImage(3);
    End(whole);
    const std::string cut = TakeImage(2);
    TEndOfImage end{*settings, *clock, info, stamps};
    end.Stopped = "stopped at 2 of 9 lines: why";
    EndOfImage(end, frame->ImageFileHandle, cut);
    const std::string unended = TakeImage(4);
    frame->ImageFileHandle.Close();
    settings->Focus = 1;
    TakeImage(1);
    End(frame->CurrentImageName);
    settings->Focus = 0;

    const std::vector<TLedgerImage> images = ImageLedger().Images();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(TImageLedger::Line(images[0]), "Image: " + whole);
    EXPECT_EQ(TImageLedger::Line(images[1]), "Image (stopped at 2 of 9 lines: why): " + cut);
    EXPECT_EQ(images[2].File, unended);
    EXPECT_EQ(images[2].Stopped.rfind("stopped at 4 lines: the image was not ended", 0), 0u) << images[2].Stopped;
    EXPECT_EQ(ImageLedger().LastFile(), unended);
    EXPECT_EQ(ImageLedger().FirstStoppedSince(0), "stopped at 2 of 9 lines: why");
    EXPECT_EQ(ImageLedger().FirstStoppedSince(1), "stopped at 2 of 9 lines: why");
    EXPECT_EQ(ImageLedger().FirstFailureSince(0), "is not whole (stopped at 2 of 9 lines: why)");

    const int mark = ImageLedger().Named();
    ImageLedger().Created(whole, 2048, 765 * 2);
    ImageLedger().Ended(whole, "");
    EXPECT_EQ(ImageLedger().Named(), mark + 1);
    EXPECT_EQ(ImageLedger().FirstStoppedSince(mark), "");
    EXPECT_EQ(ImageLedger().FirstFailureSince(mark), "");
    const std::vector<TLedgerImage> again = ImageLedger().Images();
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(TImageLedger::Line(again[0]),
              "Image (lost: a later image of the session took its file name): " + whole);
    EXPECT_EQ(TImageLedger::Line(again.back()), "Image: " + whole);
    ImageLedger().Clear();
}

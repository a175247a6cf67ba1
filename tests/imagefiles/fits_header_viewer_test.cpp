// The FITS header viewer's file work: reading cards, the header check with
// the shipped reference lists, the block-rule check, and saves that never
// leave a damaged or half-written file.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/fits_header_viewer.h"
#include "imagefiles/sbig_fits_conversion.h"
#include "imagefiles/world_coordinates.h"
#include "platform/notifier.h"
#include "tests/test_support.h"

namespace {

using imagefiles::FitsHeaderViewer;

// Tests FitsHeaderViewer on FITS files put together byte by byte. Helpers turn card texts into
// whole files with a known data pattern; a test writes such a file, opens it, edits the lines of
// the view, saves, and compares the resulting bytes with the original. Open has to come before
// Save, because the data behind the header are taken from the opened file even when the target is
// another one. The header check works on a view alone, while the block check looks at the file on
// disk. Failing writes are provoked in a child process with a file size limit, after which the old
// file must be unchanged.
std::string Card(const std::string& text)
{
    std::string card = text;
    card.resize(80, ' ');
    return card;
}

// Right-justifies the value so that it ends in column 30, the fixed FITS format: 8 columns of
// keyword, 2 for "= " and 20 for the value. T thus gets 19 blanks before it.
std::string Value(const std::string& key, const std::string& value)
{
    std::string card = key;
    card.resize(8, ' ');
    card += "= ";
    // The test against 20 comes first because the sizes are unsigned: for a longer value the
    // subtraction would wrap to a huge count.
    card += std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
    return Card(card);
}

// A 16-bit image's cards: the mandatory ones, `extra` more, END.
std::vector<std::string> ImageCards(int width, int height, int extra)
{
    // Five mandatory cards and END make 6 plus extra, so extra = 30 fills one block of 36 cards
    // exactly.
    std::vector<std::string> cards = {Value("SIMPLE", "T"), Value("BITPIX", "16"),
                                      Value("NAXIS", "2"), Value("NAXIS1", std::to_string(width)),
                                      Value("NAXIS2", std::to_string(height))};
    for (int i = 0; i < extra; ++i)
        cards.push_back(Card("COMMENT card " + std::to_string(i)));
    cards.push_back(Card("END"));
    return cards;
}

// Header blocks (blank padded), pixel bytes i % 251 + 1, zeros to a block.
std::string FitsBytes(const std::vector<std::string>& cards, std::size_t dataBytes)
{
    std::string bytes;
    for (const auto& c : cards)
        bytes += c;
    // Rounds up to whole blocks: 37 cards are 2960 bytes, (2960 + 2879) / 2880 is 2, so 5760. A
    // multiple of 2880 stays as it is.
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, ' ');
    // The values run from 1 to 251, so no data byte looks like zero padding. 2880 is no multiple
    // of 251, so data moved by one block differ from data in place.
    for (std::size_t i = 0; i < dataBytes; ++i)
        bytes += static_cast<char>(i % 251 + 1);
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    return bytes;
}

// Maps a list name to the data folder of the source tree, keeping what follows the first
// backslash. Without a backslash find gives npos, npos + 1 wraps to 0 and the whole name is used.
std::string ShippedList(const std::string& name)
{
    return std::string(TARVELO_SOURCE_DIR) + "/data/" + name.substr(name.find('\\') + 1);
}

// Looks for names with .tem or .tmp anywhere in them, in this folder but not in those below it. A
// finished or refused save should leave none.
std::vector<std::string> LeftoverFiles(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tem") != std::string::npos || name.find(".tmp") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

// Runs `work` in a child whose files may not grow past `limit` bytes (a
// full disk, whoever runs the test); returns the child's exit code.
template <typename Work>
int WithFileSizeLimit(rlim_t limit, Work work)
{
    // The limit is set in a child because a lowered hard limit can't be raised again without
    // privilege and would hit later tests. With SIGXFSZ ignored, a write past the limit fails with
    // an error instead of ending the process. The child leaves through _exit, so it runs none of
    // the exit handlers inherited from the test program.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit code 0 means that work returned true, 1 that it returned false; -1 stands for a child
    // that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FitsHeaderViewerTest : public ::testing::Test {
protected:
    void SetUp() override { folder = test_support::FreshOutputFolder(test_support::CurrentTestName()); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        test_support::WriteBytes(folder + name, bytes);
        return folder + name;
    }

    static std::string Check(const std::vector<std::string>& view)
    {
        // The check needs no opened file: it gets the view and a function that turns the name of a
        // reference list into a path.
        return FitsHeaderViewer::CheckHeader(view, ShippedList);
    }

    std::string folder;
    FitsHeaderViewer viewer;
};

TEST_F(FitsHeaderViewerTest, EndAsThirtySixthOrThirtySeventhCardSetsTheHeaderSize)
{
    // One card decides: 36 cards with END fill a block, and a 37th brings a second one, of which
    // 35 cards are blank. Those blanks are not part of LineCount.
    struct Case {
        int extra;
        int lines;
        int headerSize;
    } cases[] = {{30, 36, 2880}, {31, 37, 5760}};
    for (const Case& c : cases) {
        // 10 by 10 pixels of 2 bytes are the 200 data bytes that the block check expects from the
        // cards.
        const std::string path = Write("end.fit", FitsBytes(ImageCards(10, 10, c.extra), 200));
        ASSERT_EQ(viewer.Open(path), "");
        EXPECT_EQ(viewer.LineCount(), c.lines);
        EXPECT_EQ(viewer.HeaderSize(), c.headerSize);
        EXPECT_EQ(viewer.Naxis1(), 10);
        EXPECT_EQ(viewer.Bitpix(), 16);
        EXPECT_EQ(viewer.CheckFitsFile(), " Fits file ok ");
    }
    EXPECT_EQ(viewer.Open(folder + "none.fit"), "Can not read file " + folder + "none.fit");
}

TEST_F(FitsHeaderViewerTest, FileOfOneHundredByFiftyPixelsAndItsCut)
{
    // 10000 data bytes after a header of 40 cards (2 blocks): 17280 bytes.
    const std::string bytes = FitsBytes(ImageCards(100, 50, 34), 10000);
    ASSERT_EQ(bytes.size(), 17280u);
    const std::string path = Write("image.fit", bytes);
    ASSERT_EQ(viewer.Open(path), "");
    EXPECT_EQ(viewer.CheckFitsFile(), " Fits file ok ");

    // 17000 leaves a remainder of 2600 and is short of 17280, so two messages come. The file is
    // not opened again: the check takes the size from the disk as it is now.
    std::filesystem::resize_file(path, 17000);
    EXPECT_EQ(viewer.CheckFitsFile(),
              " File size mod 2880  <> 0      \n\n File size  smaller :17000 then it should be "
              "17280 , trailer missing? \n\n");

    // Data in the trailer and a header pad that is not blank.
    std::string bad = bytes;
    bad[17279] = 'x';
    // Card 39 is END, so byte 3205 lies in the blank fill behind it; the byte changed before it is
    // the last of the file. Each spoils one padding rule, and the size stays right.
    bad[40 * 80 + 5] = '\0';
    Write("image.fit", bad);
    EXPECT_EQ(viewer.CheckFitsFile(),
              " Trailer is not 0 padded  \n\n  Header is not 0x20 padded  \n\n ");
}

TEST_F(FitsHeaderViewerTest, HeaderCheckReportsEachRule)
{
    // The cases below pick from these by index: 0 SIMPLE, 1 BITPIX, 2 NAXIS, 3 NAXIS1, 4 NAXIS2, 5
    // END.
    const std::vector<std::string> good = ImageCards(1024, 10, 0);
    EXPECT_EQ(Check(good), " Header ok ");

    struct Case {
        const char* what;
        std::vector<std::string> view;
        // The whole report, compared exactly, so an extra message or another order fails too. In
        // the case with two faults the OBJECT message comes before that for NAXIS, although its
        // card stands later.
        std::string report;
    } cases[] = {
        {"empty view", {}, "missing:\"SIMPLE  \"\n\nmissing:\"BITPIX  \"\n\nmissing:\"NAXIS   \"\n\n"
                           "missing:\"NAXIS1  \"\n\nmissing:\"NAXIS2  \"\n\nmissing:\"END     \"\n\n"
                           "Line 1, SIMPLE, must be \"T\" or \"F\" \n\n"},
        {"X in column 30",
         {Value("SIMPLE", "X"), good[1], good[2], good[3], good[4], good[5]},
         "Line 1, SIMPLE, must be \"T\" or \"F\" \n\n"},
        {"NAXIS1 1024.5",
         {good[0], good[1], good[2], Value("NAXIS1", "1024.5"), good[4], good[5]},
         "Should be an integer value: \n" + Value("NAXIS1", "1024.5") + "\n\n"},
        {"BSCALE 1",
         {good[0], good[1], good[2], good[3], good[4], Value("BSCALE", "1"), good[5]},
         "Should be a floating point value with a decimal separator \".\" \n" +
             Value("BSCALE", "1") + "\n\n"},
        {"BZERO no number",
         {good[0], good[1], good[2], good[3], good[4], Card("BZERO   = 'a'"), good[5]},
         "Should be a floating point value: \n" + Card("BZERO   = 'a'") + "\n\n"},
        {"OBJECT without quote, NAXIS without =",
         {good[0], good[1], Card("NAXIS     2"), good[3], good[4], Card("OBJECT  = M42"),
          good[5]},
         "String:chars 9-11 differ, should be:\"OBJECT  = '\" are:\"OBJECT  = M\"\n\n"
         "NAXIS   should be followed by \"= \" \n"},
        {"long line",
         {good[0], good[1], good[2], good[3], good[4], good[5] + "x"},
         " line 5 to long, will be cut: \n" + good[5] + "x\n \n "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Check(c.view), c.report) << c.what;

    // A reference list that can't be read ends the check with its path in the report, even for a
    // header that is in order.
    EXPECT_EQ(FitsHeaderViewer::CheckHeader(good, [&](const std::string&) { return folder + "x.fit"; }),
              "Can not read file " + folder + "x.fit");
}

// The program's own FITS images, a standard one and a drift scan, as the
// acquisition writes them.
std::string ProgramImage(const std::string& path, const char* kind)
{
    TFileInfo info;
    TFitsFileInfo fits;
    TCxx cxx;
    info.SetKindImg(kind);
    info.SetWidth(7);
    info.SetHeight(5);
    info.SetDate("04/26/09");
    info.SetTimeObs("23:40:01.15");
    info.SetCameraModel("ST-8");
    info.SetExposure(12000);
    info.SetFocalLength(40);
    info.SetAperture(100);
    info.SetTemperature(-20.5);
    info.SetXPixelSize(0.009);
    info.SetYPixelSize(0.009);
    info.SetObserver("Observer");
    info.SetSecondsPerLine(0.1714);
    info.SetDeclination(-5.25);
    info.SetRightAscension(83.8);
    info.SetObject("M 42");
    info.SetCCDHeight(512);
    info.SetRampStart(512);
    info.SetRampEnd(512);
    std::string pixels;
    // 7 by 5 pixels of 2 bytes. They are not put into FITS form, because the checks look at the
    // size and the padding and not at pixel values.
    for (int i = 0; i < 35 * 2; ++i)
        pixels += static_cast<char>(i * 7 + 1);
    // The file has to be there before SaveFileInfo, which writes the cards into the space reserved
    // in front of the pixels.
    test_support::WriteBytes(path, std::string(static_cast<std::size_t>(fits.GetHeaderSize()), '\0') + pixels);
    // The conversion fills fits from info and so must run first; if it fails, the save is skipped.
    // An empty path tells the caller that either step failed.
    if (SbigToFits(info, fits, cxx) != 0 || fits.SaveFileInfo(path) != 0)
        return "";
    return path;
}

TEST_F(FitsHeaderViewerTest, ProgramImagesPassBothChecks)
{
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped{notifier};
    core::InterpreterActive = 0;
    for (const char* kind : {"Standard", "ZivorOrod"}) {
        const std::string path = ProgramImage(folder + kind + ".fit", kind);
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(viewer.Open(path), "");
        EXPECT_EQ(Check(viewer.Lines()), " Header ok ") << kind;
        EXPECT_EQ(viewer.CheckFitsFile(), " Fits file ok ") << kind;
    }
}

TEST_F(FitsHeaderViewerTest, SaveGrowsTheHeaderByWholeBlocksAndKeepsTheData)
{
    // 31 cards in one block and 10000 data bytes, which makes 14400 bytes with the padding.
    const std::string original = FitsBytes(ImageCards(100, 50, 25), 10000);
    const std::string path = Write("grow.fit", original);
    ASSERT_EQ(viewer.Open(path), "");
    std::vector<std::string> view = viewer.Lines();
    // 31 cards; 6 more need a second block.
    for (int i = 0; i < 6; ++i)
        view.insert(view.end() - 1, Card("HISTORY added " + std::to_string(i)));
    std::vector<std::int64_t> progress;
    // The number stored counts the blank cards that fill the last block: 37 cards need 2 blocks,
    // so 72.
    EXPECT_EQ(viewer.Save(view, path, [&](std::int64_t done, std::int64_t) { progress.push_back(done); }),
              "Lines Stored 72");
    std::string saved = test_support::ReadBytes(path);
    ASSERT_EQ(saved.size(), original.size() + 2880);
    EXPECT_TRUE(saved.substr(5760) == original.substr(2880));
    EXPECT_EQ(saved.substr(36 * 80, 80), Card("END"));
    // The last progress value is the size of everything behind the old header, padding included:
    // 14400 - 2880 = 11520.
    EXPECT_EQ(progress.back(), static_cast<std::int64_t>(original.size() - 2880));

    // A second save from the same open takes the header size from the file
    // as it now is, not from the open: the data stay where they are.
    EXPECT_EQ(viewer.Save(view, path), "Lines Stored 72");
    EXPECT_TRUE(test_support::ReadBytes(path) == saved);

    // Lines after END neither count nor get written; a view without END
    // gets one.
    std::vector<std::string> shorter = ImageCards(100, 50, 0);
    shorter.push_back(Card("AFTER   = 1"));
    // Back to 6 cards, so the header shrinks from two blocks to one and the data move forward from
    // 5760 to 2880.
    EXPECT_EQ(viewer.Save(shorter, path), "Lines Stored 36");
    // Takes off both the line after END and END itself, leaving the five mandatory cards.
    shorter.erase(shorter.end() - 2, shorter.end());
    EXPECT_EQ(viewer.Save(shorter, path), "Lines Stored 36");
    saved = test_support::ReadBytes(path);
    EXPECT_TRUE(saved.substr(2880) == original.substr(2880));
    EXPECT_EQ(saved.substr(5 * 80, 80), Card("END"));
    EXPECT_EQ(saved.find("AFTER"), std::string::npos);
    EXPECT_TRUE(LeftoverFiles(folder).empty());
}

TEST_F(FitsHeaderViewerTest, SaveAsLeavesTheOpenedFileAsItWas)
{
    // An odd number of data bytes, more than the cards call for, must be copied as it is.
    const std::string original = FitsBytes(ImageCards(100, 50, 2), 10001);
    const std::string path = Write("a.fit", original);
    ASSERT_EQ(viewer.Open(path), "");
    std::vector<std::string> view = viewer.Lines();
    view[5] = Card("OBSERVER= 'New'");
    // The data come from the opened a.fit, as b.fit does not exist yet.
    EXPECT_EQ(viewer.Save(view, folder + "b.fit"), "Lines Stored 36");
    EXPECT_TRUE(test_support::ReadBytes(path) == original);
    EXPECT_TRUE(test_support::ReadBytes(folder + "b.fit").substr(2880) == original.substr(2880));
}

TEST_F(FitsHeaderViewerTest, SaveRefusesWhatWouldDamageAFile)
{
    const std::string original = FitsBytes(ImageCards(100, 50, 2), 10000);
    const std::string path = Write("c.fit", original);
    ASSERT_EQ(viewer.Open(path), "");
    std::vector<std::string> view = viewer.Lines();

    std::vector<std::string> latin = view;
    latin[5] = Card("OBSERVER= 'M\xfcller'");
    EXPECT_EQ(viewer.Save(latin, path),
              " Line 6 holds a character a FITS header can not hold (only printable ASCII), "
              "nothing saved ");
    // The new file is first built beside its target, so a missing folder already shows when the
    // temporary file is created.
    EXPECT_EQ(viewer.Save(view, folder + "missing/c.fit"),
              "Can not create a temporary file beside " + folder + "missing/c.fit , nothing saved");

    // A full disk in the middle of the copy, and under a text export.
    view.insert(view.begin() + 5, 40, Card("HISTORY grow"));
    const std::string nothing = "Can not write file " + path + " , nothing saved";
    // 48 cards need 5760 bytes and the data another 11520, so the limit of 9000 is met after the
    // header, within the data. The child compares the message itself; the parent then looks at the
    // file both share on disk.
    EXPECT_EQ(WithFileSizeLimit(9000, [&] { return viewer.Save(view, path) == nothing; }), 0);
    EXPECT_TRUE(test_support::ReadBytes(path) == original);
    // An export that fails must leave the earlier text too. 200 bytes are too few for the 48 lines
    // in either form of export.
    const std::string text = Write("c.txt", "earlier text\r\n");
    EXPECT_EQ(WithFileSizeLimit(200, [&] {
                  return viewer.SaveAsText(view, text) ==
                         "Can not write file " + text + " , nothing saved";
              }),
              0);
    EXPECT_EQ(test_support::ReadBytes(text), "earlier text\r\n");
    EXPECT_TRUE(LeftoverFiles(folder).empty());

    // The opened file gone: nothing is written anywhere.
    std::filesystem::rename(path, folder + "moved.fit");
    // The target is a new name, but header size and data are read from the opened path at each
    // save, and that path no longer exists.
    EXPECT_EQ(viewer.Save(view, folder + "d.fit"), "Can not read file " + path);
    EXPECT_FALSE(std::filesystem::exists(folder + "d.fit"));
    // A viewer that has opened nothing answers with an empty text, without an error or a count of
    // lines.
    EXPECT_EQ(FitsHeaderViewer().Save(view, folder + "d.fit"), "");
}

TEST_F(FitsHeaderViewerTest, TextExportWritesKeywordsOrCardTexts)
{
    std::vector<std::string> cards = ImageCards(4, 4, 0);
    cards.push_back(Card("AFTER   = 1"));  // after END: never read
    const std::string path = Write("t.fit", FitsBytes(cards, 32));
    ASSERT_EQ(viewer.Open(path), "");
    // The case of the extension chooses the form: .t8t writes keywords alone, .T8T the card texts.
    EXPECT_EQ(viewer.SaveAsText(viewer.Lines(), folder + "x.t8t"), "Lines Stored 6");
    EXPECT_EQ(test_support::ReadBytes(folder + "x.t8t"),
              "SIMPLE\r\nBITPIX\r\nNAXIS\r\nNAXIS1\r\nNAXIS2\r\nEND\r\n");
    EXPECT_EQ(viewer.SaveAsText(viewer.Lines(), folder + "x.T8T"), "Lines Stored 6");
    const std::string text = test_support::ReadBytes(folder + "x.T8T");
    // The card's blank fill is dropped and three blanks are put before the line end: 30
    // characters, 3 blanks and CR LF make 35.
    EXPECT_EQ(text.substr(0, 35), "SIMPLE  =                    T   \r\n");
    EXPECT_EQ(text.substr(text.size() - 8), "END   \r\n");
}

// A header of any number of blocks is read whole, and its data start where
// the END card's block ends: a save writes every card back and moves no
// pixel. A header without END is shown, but never saved.
TEST_F(FitsHeaderViewerTest, HeaderOfManyBlocksIsReadWholeAndSavedWithoutLoss)
{
    std::vector<std::string> cards = ImageCards(100, 50, 0);
    // Placed before END, giving 606 cards. 16 blocks hold 576, so the header takes 17 with room
    // for 612.
    cards.insert(cards.end() - 1, 600, Card("HISTORY a long history"));
    ASSERT_EQ(cards.size(), 606u);
    const std::string original = FitsBytes(cards, 10000);
    const std::string path = Write("history.fit", original);
    ASSERT_EQ(viewer.Open(path), "");
    EXPECT_TRUE(viewer.Whole());
    EXPECT_EQ(viewer.LineCount(), 606);
    EXPECT_EQ(viewer.HeaderSize(), 17 * 2880);
    EXPECT_EQ(viewer.Lines().back(), Card("END"));
    EXPECT_EQ(viewer.CheckFitsFile(), imagefiles::FitsFileOk);
    // 612 are the cards of the 17 blocks, including 6 blank ones. Nothing was edited, so the file
    // must come out byte for byte the same.
    EXPECT_EQ(viewer.Save(viewer.Lines(), path), "Lines Stored 612");
    EXPECT_TRUE(test_support::ReadBytes(path) == original);

    // One card more than the blocks hold: the header grows, the data move
    // whole behind it.
    std::vector<std::string> view = viewer.Lines();
    view.insert(view.end() - 1, 7, Card("HISTORY more"));
    EXPECT_EQ(viewer.Save(view, path), "Lines Stored 648");
    const std::string saved = test_support::ReadBytes(path);
    EXPECT_TRUE(saved.substr(18 * 2880) == original.substr(17 * 2880));
}

TEST_F(FitsHeaderViewerTest, HeaderWithoutEndIsShownButNeverSaved)
{
    std::string bytes;
    for (int i = 0; i < 600; ++i)
        bytes += Card("COMMENT " + std::to_string(i));
    // 600 cards are 48000 bytes; blanks bring them to 17 blocks, or 612 cards. With no END to stop
    // at, the blank cards count as lines as well.
    bytes.resize(17 * 2880, ' ');
    const std::string path = Write("noend.fit", bytes);
    ASSERT_EQ(viewer.Open(path), "");
    EXPECT_FALSE(viewer.Whole());
    EXPECT_EQ(viewer.LineCount(), 17 * 36);
    EXPECT_EQ(viewer.NotWholeText(), " The header of " + path + " has no END card in its 612 cards: where its data "
                                     "start is unknown, it is shown read-only and can not be saved ");
    std::vector<std::string> view = viewer.Lines();
    // An END added to the view does not help: it says nothing about where the data start in the
    // opened file, and the refusal rests on that.
    view.push_back(Card("END"));
    EXPECT_EQ(viewer.Save(view, path), " The header of " + path +
                                           " has no END card in its 612 cards: where its data start is unknown, "
                                           "nothing saved ");
    // Position 0 means that the text begins with the refusal. Saving under another name is refused
    // too, since the data would still have to come from the opened file.
    EXPECT_EQ(viewer.Save(view, folder + "other.fit").find(" The header of "), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder + "other.fit"));
    EXPECT_TRUE(test_support::ReadBytes(path) == bytes);

    // 85 bytes: one full card and a rest of 5, which is shown as a line of its own and not filled
    // up to 80.
    ASSERT_EQ(viewer.Open(Write("short.fit", Card("SIMPLE  =") + "NAXIS")), "");
    EXPECT_FALSE(viewer.Whole());
    ASSERT_EQ(viewer.Lines().size(), 2u);
    EXPECT_EQ(viewer.Lines()[1], "NAXIS");
    EXPECT_EQ(viewer.Naxis1(), 0);  // not kept from the earlier file
}

} // namespace

// The editor's save into an existing FITS image: a header that needs more
// blocks grows the file by whole blocks with the data unchanged; a failure
// (a full disk, whoever runs the test) leaves the file as it was.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "imagefiles/editor_header_save.h"
#include "tests/imagefiles/file_info_fixture.h"

namespace {

std::string Card(const std::string& text)
{
    std::string card = text;
    card.resize(80, ' ');
    return card;
}

// A 16-bit 20 x 10 image whose header fills one block only.
std::string SmallImage()
{
    std::string bytes = Card("SIMPLE  =                    T") + Card("BITPIX  =                   16") +
                        Card("NAXIS   =                    2") + Card("NAXIS1  =                   20") +
                        Card("NAXIS2  =                   10") + Card("DATE-OBS= '2009-04-26T00:40:01.15'") +
                        Card("END");
    bytes.resize(2880, ' ');
    for (int i = 0; i < 400; ++i)
        bytes += static_cast<char>(i % 200 + 3);
    bytes.resize(2 * 2880, '\0');
    return bytes;
}

class EditorHeaderSaveTest : public FileInfoTest {};

TEST_F(EditorHeaderSaveTest, HeaderNeedingMoreBlocksGrowsTheFileAndKeepsTheData)
{
    const std::string path = folder + "small.fit";
    const std::string original = SmallImage();
    WriteAll(path, original);
    ASSERT_EQ(info.ReadFileInfo(path), 0);
    info.SetObserver("Edited by the header editor");
    // A known place adds its world-coordinate cards: the header needs a
    // second block.
    info.SetRightAscension(123.456);
    info.SetDeclination(5.5);

    // A full disk: nothing changes.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{4000, 4000};
        ::setrlimit(RLIMIT_FSIZE, &r);
        ::_exit(imagefiles::WriteHeaderKeepingData(info, path) == -1 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(ReadAll(path) == original);

    ASSERT_EQ(imagefiles::WriteHeaderKeepingData(info, path), 0);
    const std::string saved = ReadAll(path);
    ASSERT_GT(saved.size(), original.size());
    EXPECT_EQ((saved.size() - original.size()) % 2880, 0u);
    EXPECT_TRUE(saved.substr(saved.size() - 2880) == original.substr(2880));
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tem"), std::string::npos);
    TFileInfo back;
    ASSERT_EQ(back.ReadFileInfo(path), 0);
    EXPECT_EQ(back.GetObserver(), "Edited by the header editor");

    // Saving again fits the grown header space: only the header changes.
    info.SetObserver("Second edit");
    ASSERT_EQ(imagefiles::WriteHeaderKeepingData(info, path), 0);
    EXPECT_EQ(ReadAll(path).size(), saved.size());
    EXPECT_TRUE(ReadAll(path).substr(saved.size() - 2880) == original.substr(2880));
}

// A header of many blocks (600 HISTORY cards) is read whole: the editor's
// save finds the data where the END card's block ends and moves no pixel.
// A header without END is never saved over.
TEST_F(EditorHeaderSaveTest, HeaderOfManyBlocksKeepsItsDataAndOneWithoutEndIsNotSaved)
{
    std::string bytes = Card("SIMPLE  =                    T") + Card("BITPIX  =                   16") +
                        Card("NAXIS   =                    2") + Card("NAXIS1  =                   20") +
                        Card("NAXIS2  =                   10");
    for (int i = 0; i < 600; ++i)
        bytes += Card("HISTORY step " + std::to_string(i));
    bytes += Card("END");
    bytes.resize(17 * 2880, ' ');
    std::string pixels;
    for (int i = 0; i < 400; ++i)
        pixels += static_cast<char>(i % 200 + 3);
    pixels.resize(2880, '\0');
    const std::string path = folder + "history.fit";
    WriteAll(path, bytes + pixels);
    ASSERT_EQ(info.ReadFileInfo(path), 0);
    info.SetObserver("Edited by the header editor");
    ASSERT_EQ(imagefiles::WriteHeaderKeepingData(info, path), 0);
    const std::string saved = ReadAll(path);
    ASSERT_EQ(saved.size() % 2880, 0u);
    std::size_t end = 0;
    while (end < saved.size() && saved.substr(end, 80) != Card("END"))
        end += 80;
    ASSERT_LT(end, saved.size());
    const std::size_t dataStart = (end / 2880 + 1) * 2880;
    EXPECT_TRUE(saved.substr(dataStart) == pixels);

    std::string noEnd = bytes.substr(0, 605 * 80);
    noEnd.resize(17 * 2880, ' ');
    WriteAll(path, noEnd + pixels);
    notifier.Clear();
    EXPECT_EQ(imagefiles::WriteHeaderKeepingData(info, path), -1);
    EXPECT_TRUE(ReadAll(path) == noEnd + pixels);
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], " The header of " + path +
                                       " has no END card: where its data start is unknown, nothing saved ");
}

} // namespace

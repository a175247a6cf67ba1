// A header rewritten in place, for every header writer (FITS and ST-x):
// whole, it leaves no side copy; cut by a kill (its side copy whole, the
// image holding a part of the new header), the next start puts the new
// header in place whole; a side copy cut before the image was touched is
// removed and the old header stays; another program folder's is left alone.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "imagefiles/file_handle.h"
#include "imagefiles/file_info.h"
#include "imagefiles/header_rewrite.h"
#include "tests/imagefiles/file_info_fixture.h"

namespace {

class HeaderRewriteTest : public FileInfoTest {
protected:
    // An image of `name` with 10 rows of 20 pixels, and its header as its
    // writer writes it with `observer` as the observer.
    std::string Image(const std::string& name, const std::string& observer)
    {
        const std::string path = folder + name;
        TFileInfo header;
        header.SetQuiet(1);
        header.FitsFileInfo.Quiet = 1;
        header.SetWidth(20);
        header.SetHeight(10);
        header.SetObserver(observer);
        const bool fits = TFileInfo::IsFitsFileName(path);
        std::string bytes(fits ? 2 * 2880 : 2048, fits ? ' ' : '\0');
        for (int i = 0; i < 400; ++i) bytes += static_cast<char>(i % 200 + 3);
        if (fits) bytes.resize(3 * 2880, '\0');
        WriteAll(path, bytes);
        EXPECT_EQ(header.WriteFileInfo(path, 1), 0) << name;
        return ReadAll(path);
    }
    static std::string SideCopy(const std::string& programFolder, const std::string& header)
    {
        return "TarveloHeader " + std::to_string(header.size()) + "\nProgramFolder=" + programFolder + "\n" + header;
    }
};

TEST_F(HeaderRewriteTest, EveryHeaderWriterRewritesWholeOrIsFinishedByTheNextStart)
{
    for (const std::string name : {"image.fit", "image.ST7"}) {
        const std::string path = folder + name;
        const std::string side = path + kHeaderRewriteSuffix;
        const bool fits = TFileInfo::IsFitsFileName(path);
        const std::size_t headerBytes = fits ? 2 * 2880 : 2048;
        const std::string fresh = Image(name, "M13");
        const std::string old = Image(name, "M31");
        // Whole: the side copy is gone, only the header changed.
        EXPECT_FALSE(std::filesystem::exists(side)) << name;
        ASSERT_EQ(fresh.size(), old.size()) << name;
        EXPECT_EQ(fresh.substr(headerBytes), old.substr(headerBytes)) << name;
        EXPECT_NE(fresh.substr(0, headerBytes), old.substr(0, headerBytes)) << name;

        // Cut at a page: half the new header over the old one.
        const std::string header = fresh.substr(0, headerBytes);
        std::string cut = old;
        cut.replace(0, headerBytes / 2, header.substr(0, headerBytes / 2));
        WriteAll(path, cut);
        WriteAll(side, SideCopy(folder, header));
        EXPECT_NE(FinishHeaderRewrite(side, folder).find("rewritten whole"), std::string::npos) << name;
        EXPECT_EQ(ReadAll(path), fresh) << name;
        EXPECT_FALSE(std::filesystem::exists(side)) << name;

        // The side copy itself cut: the image was never touched.
        WriteAll(path, old);
        const std::string whole = SideCopy(folder, header);
        WriteAll(side, whole.substr(0, whole.size() - 100));
        EXPECT_NE(FinishHeaderRewrite(side, folder).find("keeps its previous header"), std::string::npos) << name;
        EXPECT_EQ(ReadAll(path), old) << name;
        EXPECT_FALSE(std::filesystem::exists(side)) << name;

        // Another program folder's (this folder is a copy of it).
        WriteAll(path, cut);
        WriteAll(side, SideCopy("/elsewhere/tarvelo", header));
        EXPECT_NE(FinishHeaderRewrite(side, folder).find("left alone"), std::string::npos) << name;
        EXPECT_EQ(ReadAll(path), cut) << name;
        EXPECT_EQ(ReadAll(side), SideCopy("/elsewhere/tarvelo", header)) << name;
        std::filesystem::remove(side);
    }
}

// An image is made without a name and linked in once its header is whole:
// its side copy is named after the name it took, never after the
// "#<inode> (deleted)" the system keeps for it, and a file without a name
// (or one removed) has none.
TEST_F(HeaderRewriteTest, TheSideCopyIsNamedAfterTheImagesName)
{
    const std::string path = std::filesystem::absolute(folder + "linked.st7").lexically_normal().string();
    FileHandle file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
    if (!file.IsOpen()) GTEST_SKIP() << "no unnamed files in " << folder;
    ASSERT_EQ(file.WriteAt(0, std::string(2048, '\0').data(), 2048), 2048u);
    EXPECT_EQ(HeaderSideCopyName(file), "");
    const std::string own = "/proc/self/fd/" + std::to_string(file.Fd());
    ASSERT_EQ(::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW), 0);
    file.SetPath(path);
    EXPECT_EQ(HeaderSideCopyName(file), path + kHeaderRewriteSuffix);
    // Rewritten whole: no side copy stays, under any name.
    ASSERT_TRUE(RewriteHeader(file, std::string(2048, 'h')));
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(kHeaderRewriteSuffix), std::string::npos) << entry.path();
    std::filesystem::remove(path);
    EXPECT_EQ(HeaderSideCopyName(file), "");
}

TEST_F(HeaderRewriteTest, OnlyAWholeSideCopyReads)
{
    std::string folderRead, header;
    EXPECT_TRUE(ReadHeaderSideCopy(SideCopy("/a", "abc"), folderRead, header));
    EXPECT_EQ(folderRead, "/a");
    EXPECT_EQ(header, "abc");
    for (const std::string bad : {std::string(""), std::string("TarveloHeader 3\nProgramFolder=/a\nab"),
                                  std::string("TarveloHeader 3\nProgramFolder=/a\nabcd"),
                                  std::string("TarveloHeader x\nProgramFolder=/a\nabc"),
                                  std::string("TarveloHeader 0\nProgramFolder=/a\n"),
                                  std::string("TarveloHeader 3\nFolder=/a\nabc"),
                                  std::string("SIMPLE  =                    T")})
        EXPECT_FALSE(ReadHeaderSideCopy(bad, folderRead, header)) << bad;
}

} // namespace

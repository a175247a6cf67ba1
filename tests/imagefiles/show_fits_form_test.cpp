// The FITS header viewer window: opened on a program-written image it shows
// the cards and reports both checks as passed; cards added so the header
// needs one block more are saved with the data unchanged. The files stay
// under test-output/fits_header_editor/ for fitsverify and astropy.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>
#include <string>

#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/sbig_fits_conversion.h"
#include "imagefiles/show_fits_form.h"
#include "imagefiles/world_coordinates.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/imagefiles/program_image.h"
#include "tests/test_support.h"

namespace {

// Drives the FITS header viewer without a user: file choices are queued in a recording notifier,
// button handlers are called directly, and results are read from widget texts, recorded messages
// and the files on disk. Each test starts with a fresh home folder holding the four FITS files
// copied from the data folder, set as the program folder. The first test opens, checks, lengthens
// and saves an image, keeping its results in a shared output folder. The second opens a header
// without END, then a whole one in the same form, so state left by the first file would show.
class ShowFitsFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static rather than locals of the set-up.
        static int argc = 1;
        static char name[] = "show_fits_form_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override
    {
        home = test_support::FreshOutputFolder(test_support::CurrentTestName());
        std::filesystem::create_directories(home + "set");
        for (const char* list : {"min.fit", "strings1.fit", "int1.fit", "float1.fit"})
            std::filesystem::copy_file(std::string(TARVELO_SOURCE_DIR) + "/data/" + list,
                                       home + "set/" + list);
        platform::SetProgramFolder(home);
        core::InterpreterActive = 0;
        out = test_support::OutputFolder("fits_header_editor");
    }

    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        // Keeps the texts of message calls only, in call order, so recorded calls of another type
        // do not upset the comparisons.
        for (const auto& call : notifier.Calls())
            if (call.type == platform::NotifierCall::Type::Message)
                texts.push_back(call.text);
        return texts;
    }

    platform::RecordingNotifier notifier;
    // Declared after notifier, so it is built after the object it refers to and destroyed before
    // it.
    platform::ScopedNotifier scoped{notifier};
    std::string home;
    std::string out;
};

TEST_F(ShowFitsFormTest, OpensChecksAndSavesAProgramImage)
{
    ASSERT_TRUE(test_support::WriteProgramImage(out + "source.fit"));
    // The edits go to this copy; source.fit stays as written and gives the size to compare with
    // after saving.
    std::filesystem::copy_file(out + "source.fit", out + "viewer_save.fit",
                               std::filesystem::copy_options::overwrite_existing);

    TShowFitsForm form;
    form.resize(1100, 700);
    form.ShowFromMainWindow(out + "source.fit");
    EXPECT_EQ(form.OpenDialogInitialDir + "/", out);
    // isVisibleTo asks whether the button would show if the form did, so the check does not depend
    // on the window being on screen.
    EXPECT_FALSE(form.Button2->isVisibleTo(&form));

    notifier.QueueFile(out + "viewer_save.fit");
    form.Button1Click();
    EXPECT_EQ(Messages(), (std::vector<std::string>{" Header ok ", " Fits file ok "}));
    EXPECT_TRUE(form.Button2->isVisibleTo(&form));
    const int lines = form.Viewer().LineCount();
    EXPECT_EQ(form.Label1->text(), " lines: " + QString::number(lines));
    EXPECT_EQ(form.Label3->text(), " Header Size 5760");
    // 5760 bytes are two blocks of 2880, each 36 cards of 80 characters, so 72 cards fit. The edit
    // below relies on starting within that limit.
    ASSERT_LE(lines, 72);

    // Enough cards before END that the header needs one block more.
    std::vector<std::string> view = form.ViewLines();
    ASSERT_EQ(view.size(), std::size_t(lines));
    QString text;
    // Stops one short of the last line, which is put back after the added cards so that it stays
    // last.
    for (int i = 0; i + 1 < lines; ++i)
        text += QString::fromLatin1(view[std::size_t(i)].c_str()) + "\n";
    // Fills up to 73 cards whatever the start: with 60 lines, 59 are kept, 13 added and the last
    // one put back. One card over 72 makes a third block, hence 108 lines stored.
    for (int i = lines; i <= 72; ++i)
        text += QString("HISTORY edited in the header viewer, card %1\n").arg(i);
    text += QString::fromLatin1(view.back().c_str());
    form.Memo1->setPlainText(text);
    notifier.Clear();
    form.Button4Click();
    form.Button2Click();
    EXPECT_EQ(Messages(), (std::vector<std::string>{" Header ok ", "Lines Stored 108"}));
    EXPECT_EQ(std::filesystem::file_size(out + "viewer_save.fit"),
              std::filesystem::file_size(out + "source.fit") + 2880);

    form.Memo1->moveCursor(QTextCursor::Start);
    form.Memo1->moveCursor(QTextCursor::Down);
    form.Memo1->moveCursor(QTextCursor::Right);
    // The label counts lines from 1 but columns from 0: one step right of the line's start is
    // column 1.
    EXPECT_EQ(form.Label2->text(), " caret: line 2, column 1");
    EXPECT_TRUE(form.grab().toImage().save(QString::fromStdString(out + "viewer.png")));

    form.Button8Click();
    EXPECT_TRUE(form.isMinimized());
}

// A header without its END card cannot be saved without guessing where the
// data start: the window shows it read-only, says so, and offers no save.
// The next whole header is editable again.
TEST_F(ShowFitsFormTest, HeaderWithoutEndIsShownReadOnly)
{
    std::string bytes;
    for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                   16"}) {
        std::string c = card;
        c.resize(80, ' ');
        bytes += c;
    }
    // Blanks fill one whole block, 2880 / 80 = 36 cards, the number the message gives.
    bytes.resize(2880, ' ');
    const std::string path = home + "noend.fit";
    test_support::WriteBytes(path, bytes);

    TShowFitsForm form;
    notifier.QueueFile(path);
    form.Button1Click();
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages()[0], " The header of " + path +
                                 " has no END card in its 36 cards: where its data start is unknown, it is shown "
                                 "read-only and can not be saved ");
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_FALSE(form.Button2->isVisibleTo(&form));
    EXPECT_FALSE(form.Button3->isVisibleTo(&form));
    notifier.Clear();
    // The handler is called although its button is hidden, so the refusal must come from the
    // handler itself: one message and an unchanged file.
    form.Button2Click();
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(test_support::ReadBytes(path) == bytes);

    ASSERT_TRUE(test_support::WriteProgramImage(home + "whole.fit"));
    notifier.QueueFile(home + "whole.fit");
    form.Button1Click();
    EXPECT_FALSE(form.Memo1->isReadOnly());
    EXPECT_TRUE(form.Button2->isVisibleTo(&form));
}

} // namespace

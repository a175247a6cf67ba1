// The file-header editor window on a program-written FITS image: a change
// reaches the file only through "save"; add minutes moves date, time and
// TIME_OBS together; typed non-numbers change nothing; the test password.
// editor_save.fit and editor.png stay under test-output/fits_header_editor/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>
#include <string>

#include "core/command_line.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "imagefiles/file_info_form.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/sbig_fits_conversion.h"
#include "imagefiles/world_coordinates.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/imagefiles/program_image.h"
#include "tests/test_support.h"

namespace {

// The tests work on two globals: FileInfoForm, the window that ShowFileInfoWindow opens, and
// EditorHeader, the header being edited. Handlers are mostly called directly, and the answers to
// their boxes are queued beforehand.
class FileInfoFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv, so both have to live as long as the
        // application object; locals would be gone after this function.
        static int argc = 1;
        static char name[] = "file_info_form_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, and it must exist before the first widget
        // is built.
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override
    {
        home = test_support::FreshOutputFolder(test_support::CurrentTestName());
        std::filesystem::create_directories(home + "set");
        platform::SetProgramFolder(home);
        core::InterpreterActive = 0;
        out = test_support::OutputFolder("fits_header_editor");
    }
    // The command line is process-wide. The hidden-mode test adds a word to it, which must not
    // reach the next test.
    void TearDown() override { core::SetCommandLine(std::vector<std::string>{"tarvelo"}); }

    // Index of the first header line that starts with the name and "=", in exactly this spelling,
    // or -1 if there is none. The result is meant for SelectLine.
    int LineOf(const std::string& name)
    {
        const core::StringList& lines = EditorHeader->Lines();
        for (int i = 0; i < lines.Count(); ++i)
            if (lines[i].rfind(name + "=", 0) == 0)
                return i;
        return -1;
    }

    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped{notifier};
    std::string home;
    std::string out;
};

// Before the first image the header holds only built-in sample lines (a
// 2001 date, a 765 x 2865 image): the window shows none of them and no
// designer names in its fields, and says there is no image yet.
TEST_F(FileInfoFormTest, BeforeAnyImageItShowsNoSampleHeaderAndNoPlaceholders)
{
    TFileInfo none;
    QWidget owner;
    ShowFileInfoWindow(&owner, &none);
    ASSERT_NE(FileInfoForm, nullptr);
    TFileInfoForm& form = *FileInfoForm;
    EXPECT_EQ(form.RichEdit1->toPlainText(), "");
    ASSERT_FALSE(notifier.Texts().empty());
    EXPECT_EQ(notifier.Texts().front().rfind(" No image has been taken yet", 0), 0u) << notifier.Texts().front();
    for (QLineEdit* edit : form.findChildren<QLineEdit*>())
        EXPECT_FALSE(edit->text().startsWith("Edit")) << edit->objectName().toStdString();
    for (QLabel* label : form.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().startsWith("Label")) << label->objectName().toStdString();
    EXPECT_EQ(form.windowTitle(), " File Info ");

    // "Load Default file" asks for the defaults: then they show.
    form.Button("Button17")->click();
    EXPECT_TRUE(form.RichEdit1->toPlainText().contains("Observer="));
    delete FileInfoForm;
}

TEST_F(FileInfoFormTest, EditsTheLastImageHeaderAndSavesItIntoItsFile)
{
    const std::string path = out + "editor_save.fit";
    ASSERT_TRUE(test_support::WriteProgramImage(path));
    // The untouched bytes serve twice: to show that closing writes nothing, and that saving leaves
    // the image data alone.
    const std::string original = test_support::ReadBytes(path);
    TFileInfo last;
    ASSERT_EQ(last.ReadFileInfo(path), 0);

    QWidget owner;
    ShowFileInfoWindow(&owner, &last);
    ASSERT_NE(FileInfoForm, nullptr);
    TFileInfoForm& form = *FileInfoForm;
    EXPECT_EQ(notifier.Texts().front().substr(0, 42), " The File Info of the last image will be s");
    // The update button stays hidden while the last image's header is edited. After SetFileInfo
    // with another header it is shown, as the last test checks.
    EXPECT_FALSE(form.Button("Button35")->isVisible());
    EXPECT_TRUE(form.RichEdit1->toPlainText().contains("Observer=Night observer"));

    // An edit takes three steps: SelectLine puts the key into Edit13, the new value goes into
    // Edit14, and Button40Click carries it into EditorHeader. The file is not involved yet.
    form.SelectLine(LineOf("Observer"));
    EXPECT_EQ(form.Edit13->text(), "Observer");
    form.Edit14->setText("Edited by the header editor");
    form.Button40Click();
    EXPECT_EQ(EditorHeader->GetObserver(), "Edited by the header editor");
    form.SelectLine(0);
    EXPECT_EQ(form.Edit13->text(), "CameraTyp");
    EXPECT_EQ(form.Label5->text(), " The ST-? will be ST-4X, ST-5, ST-6, ST-7, ST-8 or ST-9 ");

    // Typed non-numbers change nothing.
    const std::string date = EditorHeader->GetDate();
    const std::string time = EditorHeader->GetTime();
    // The answer has to be queued before the click, because the handler asks for the minutes while
    // it runs.
    notifier.QueueInput("abc");
    form.Button9Click();
    EXPECT_EQ(notifier.Texts().back(), "'abc' is not a valid floating point value");
    EXPECT_EQ(EditorHeader->GetDate(), date);
    EXPECT_EQ(EditorHeader->GetTime(), time);

    // Nothing reached the file yet.
    form.close();
    EXPECT_TRUE(test_support::ReadBytes(path) == original);

    // Going back 60 minutes crosses midnight, so the date has to move with the time. The start was
    // 00:40:01.15 on 04/26/09; TIME_OBS keeps its hundredths, while Time holds whole seconds.
    notifier.QueueInput("-60");
    form.Button9Click();
    EXPECT_EQ(EditorHeader->GetDate(), "04/25/09");
    EXPECT_EQ(EditorHeader->GetTime(), "23:40:01");
    EXPECT_EQ(EditorHeader->GetValue("TIME_OBS"), "23:40:01.15");

    // Edit4 "abc" gives line 0's time.
    form.Edit4->setText("0");
    form.Button13Click();
    const QString line0 = form.Edit6->text();
    form.Edit4->setText("abc");
    form.Button13Click();
    EXPECT_EQ(form.Edit6->text(), line0);

    // Saving asks first, and this is the queued consent.
    notifier.QueueAnswer(platform::IDYES);
    form.Button39Click();
    EXPECT_EQ(std::filesystem::file_size(path), original.size());
    // FITS files are built from blocks of 2880 bytes. 5760 is two of them, and from there on the
    // file must be the same byte for byte.
    EXPECT_TRUE(test_support::ReadBytes(path).substr(5760) == original.substr(5760));
    // A fresh header read from disk shows that the edit is in the file and not just in
    // EditorHeader.
    TFileInfo back;
    ASSERT_EQ(back.ReadFileInfo(path), 0);
    EXPECT_EQ(back.GetObserver(), "Edited by the header editor");

    form.resize(1200, 800);
    // The window was closed above, so it is shown again before its picture is taken.
    form.showNormal();
    EXPECT_TRUE(form.grab().toImage().save(QString::fromStdString(out + "editor.png")));
}

TEST_F(FileInfoFormTest, TestControlsNeedTheHiddenModeAndItsPassword)
{
    {
        // Built before the extra command line word is set, and destroyed before the second form is
        // made.
        TFileInfoForm plain;
        EXPECT_FALSE(plain.Button("Button36")->isVisibleTo(&plain));
    }
    core::SetCommandLine(std::vector<std::string>{"tarvelo", "vaxor"});
    TFileInfoForm form;
    // This form is never shown, so isVisible would be false for every button. isVisibleTo tells
    // whether the button would appear together with the form.
    EXPECT_TRUE(form.Button("Button36")->isVisibleTo(&form));
    // The comparison is exact: neither a leading blank nor a capital letter is forgiven, and the
    // test controls stay hidden after each wrong answer.
    for (const char* answer : {" vaxor", "Vaxor"}) {
        notifier.QueueInput(answer);
        form.Button36Click();
        EXPECT_EQ(notifier.Texts().back(), " Wrong password ");
        EXPECT_FALSE(form.Button("Button30")->isVisibleTo(&form));
    }
    notifier.QueueInput("vaxor");
    form.Button36Click();
    EXPECT_TRUE(form.Button("Button30")->isVisibleTo(&form));
    EXPECT_TRUE(form.Button("Button15")->isVisibleTo(&form));
    EXPECT_TRUE(form.Button("Button11")->isVisibleTo(&form));
    form.Button27Click();
    EXPECT_EQ(notifier.Texts().back(),
              " Size of File Info in Bytes " + std::to_string(EditorHeader->GetTextSize()));
    EditorHeader->SetFileName("/data/night/sat01.st7");
    // Just the name part is typed; the folder and the extension ".st7" are kept from the old name.
    notifier.QueueInput("sat02");
    form.Button22Click();
    EXPECT_EQ(EditorHeader->GetFileName(), "/data/night/sat02.st7");

    // Without the last image the update button is there and copies back.
    TFileInfo target;
    form.SetFileInfo(target);
    // Called by hand, since a form that is never shown gets no activation. It runs after
    // SetFileInfo, so that the button state is checked with the target in place.
    form.FormActivate();
    EXPECT_TRUE(form.Button("Button35")->isVisibleTo(&form));
    // The change is made in EditorHeader and reaches the target through the button's handler.
    EditorHeader->SetObserver("copied back");
    form.Button35Click();
    EXPECT_EQ(target.GetObserver(), "copied back");
}

} // namespace
